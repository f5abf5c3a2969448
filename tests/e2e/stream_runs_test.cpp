// Whole runs with standard input read from a file of answers and standard output written to a
// file: the output stream, RESULTS.TXT, TEMPLIST.DAT, A.INF, the printer's bytes, standard error
// and the exit status, each compared byte for byte with what the run must produce. And the
// command-line options, which answer without a run.
//
// On a redirected standard output nothing positions the text: every print statement is its text
// and CR LF, cursor moves write nothing, a number is its sign position, digits and a blank, and a
// prompt writes "?" and a blank, with the answer and CR LF following when Enter ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process_harness.h"
#include "support/version_text.h"

namespace {

using e2e::Environment;
using e2e::TempDir;

constexpr std::chrono::seconds runTimeout{60};

// ---- The pieces of the output stream

const std::string crlf = "\r\n";
// Where a failure report names its location; any four upper hex digits, a colon, four more.
const std::string location = "<location>";

std::string line(const std::string& text) { return text + crlf; }
std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}
std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
// A number printed as an item: sign position, digits, one blank.
std::string numberItem(int value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}
// One read: the prompt, "?" and a blank, then on Enter the answer as typed and the line end.
std::string answered(const std::string& typed, const std::string& prompt = "") {
  return prompt + "? " + typed + crlf;
}
// A refused answer: one more line end, the error text if any, "Redo from start".
std::string refusal(const std::string& errorText = "") {
  return crlf + (errorText.empty() ? "" : line(errorText)) + line("Redo from start");
}
std::string report(const std::string& text) {
  return crlf + text + " in " + "module " + "DS2_1NEW" + " at address " + location + crlf;
}

const std::string shade = "\xB0";
const std::string underline = "\xDF";

// The 81-blank line printed 24 times: an item longer than the width at column 1 gets no line end
// before it, so each is just the blanks and CR LF.
std::string paint() { return repeat(line(blanks(81)), 24); }

std::string welcome() { return line("WELCOME TO DRAVSEEK Version 2.1"); }

// From the start to the word-count prompt, the list code answered.
std::string entryUpToCount(const std::string& code) {
  return paint() + welcome() +
         line("PLEASE INPUT THE DATE OF THE DRAVLIST YOU WISH TO BE SEARCHED.") +
         line("   EXAMPLE: IF THE FILENAME OF THE DRAVLIST IS DRAV0494.NAM TYPE IN 0494") +
         line("0494") + line("0494") + line(repeat(underline, 4)) + line(repeat(underline, 4)) +
         line(repeat(shade, 4)) + answered(code) + line("THANKS") +
         line(" NOW PLEASE INPUT THE NUMBER OF ITEMS THAT YOU WANT TO SEARCH FOR. LIMIT = 50") +
         line(repeat(shade, 2));
}

std::string countAccepted() { return line("THANKS"); }

std::string wordAsked(int item, const std::string& typed) {
  return line("TYPE IN ITEM NUMBER:") + line(numberItem(item)) + line(repeat(shade, 76)) +
         answered(typed) + line(blanks(78));
}

std::string scanStart(const std::string& word) {
  return line("NOW SCANING FOR ITEM:") + line(word);
}
// The progress rows once per list line, then the wipe of the word's row.
std::string scanned(const std::string& word, int listLines) {
  std::string all = scanStart(word);
  for (int n = 1; n <= listLines; ++n) {
    all += line("NOW SEARCHING LINE #        OF THE DRAVLIST") + line(numberItem(n));
  }
  return all + line(blanks(62));
}

std::string printQuestion(const std::string& typed) {
  return line(" WOULD YOU LIKE TO PRINT OUT THE RESULTS?") + line("   Hit Y for Yes And N for No") +
         answered(typed, "  (Y/N)");
}
std::string repaint() { return paint() + welcome(); }
std::string farewell() {
  return line("THANX FOR USING DRAVSEEK v2.1! PLEASE READ DSEEK2_1.DOC! L8R");
}
std::string rejection() { return line("YOU INPUT INCORRECT INFO. PLEASE RUN DRAVSEEK AGAIN"); }

// ---- RESULTS.TXT and the other files

const std::string resultsHeading =
    line("###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-");
std::string resultsBlock(const std::string& word, const std::vector<std::string>& matches) {
  std::string all = line("\x0B") + line("RESULTS FROM " + word) + line("\x0B");
  for (const std::string& m : matches) all += line(m);
  return all;
}
const std::string resultsEnd = line("\x0C");

std::string answers(const std::vector<std::string>& typed) {
  std::string all;
  for (const std::string& t : typed) all += t + crlf;
  return all;
}

// ---- The list fixture

const std::string blueBoard = "555-123-4567   The Blue Board                 Kestrel!  24H  1990";
const std::string redPlanet = "555-987-6543   Red Planet bbs                 Boardly   NITE 1991";
const std::string greenAcres = "555-222-3333   GREEN ACRES                    Fern      24H  1989";
const std::string standardList = line(blueBoard) + line(redPlanet) + line(greenAcres);

// ---- Comparing

std::string shown(const std::string& bytes, size_t from, size_t count) {
  std::string out;
  for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b < 32 || b >= 127 || b == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

bool isLocation(const std::string& text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (size_t i = 0; i < 9; ++i) {
    if (i == 4) continue;
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Byte-for-byte equality, where each location marker in expected stands for one location in
// actual; the locations found are appended to found.
::testing::AssertionResult sameBytes(const std::string& expected, const std::string& actual,
                                     std::vector<std::string>* found = nullptr) {
  size_t e = 0;
  size_t a = 0;
  while (e < expected.size()) {
    if (expected.compare(e, location.size(), location) == 0) {
      const std::string here = actual.substr(a, 9);
      if (!isLocation(here)) {
        return ::testing::AssertionFailure()
               << "at byte " << a << " expected a location (XXXX:XXXX), seen \""
               << shown(actual, a, 40) << "\"";
      }
      if (found != nullptr) found->push_back(here);
      e += location.size();
      a += 9;
      continue;
    }
    if (a >= actual.size() || actual[a] != expected[e]) {
      const size_t from = a >= 60 ? a - 60 : 0;
      return ::testing::AssertionFailure()
             << "first difference at byte " << a << " of " << actual.size() << "\n  before: \""
             << shown(actual, from, a - from) << "\"\n  expected next: \"" << shown(expected, e, 80)
             << "\"\n  seen next:     \"" << shown(actual, a, 80) << "\"";
    }
    ++e;
    ++a;
  }
  if (a != actual.size()) {
    return ::testing::AssertionFailure()
           << "expected the end at byte " << a << ", seen more: \"" << shown(actual, a, 80) << "\"";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult fileIs(const std::string& name,
                                  const std::optional<std::string>& expected,
                                  const std::optional<std::string>& actual) {
  if (!expected && !actual) return ::testing::AssertionSuccess();
  if (!expected) {
    return ::testing::AssertionFailure()
           << name << " should not exist; it holds \"" << shown(*actual, 0, 120) << "\"";
  }
  if (!actual) return ::testing::AssertionFailure() << name << " does not exist";
  ::testing::AssertionResult same = sameBytes(*expected, *actual);
  if (!same) return ::testing::AssertionFailure() << name << ": " << same.message();
  return same;
}

// ---- The cases

// A file left unset is one the run must not leave behind.
struct StreamCase {
  std::string name;
  std::map<std::string, std::string> listFiles = {};  // written into the working directory first
  std::string input;
  std::string out;
  std::optional<std::string> results = std::nullopt;
  std::optional<std::string> templist = std::nullopt;
  std::optional<std::string> aInf = std::nullopt;
  int exitStatus = 0;
  std::optional<std::string> printed = std::nullopt;  // set: the printer is captured
  std::string errors = "";  // standard error: a failure's "dravseek: NAME: message" line
};

std::vector<StreamCase> cases() {
  std::vector<StreamCase> all;
  const std::map<std::string, std::string> listed = {{"DRAV0494.NAM", standardList}};
  const auto afterCount = [](const std::string& count) {
    return entryUpToCount("0494") + answered(count);
  };

  all.push_back({.name = "a normal run answered N",
                 .listFiles = listed,
                 .input = answers({"0494", "2", "blue", "zzz", "N"}),
                 .out = afterCount("2") + countAccepted() + wordAsked(1, "blue") +
                        wordAsked(2, "zzz") + scanned("blue", 3) + scanned("zzz", 3) + repaint() +
                        printQuestion("N") + farewell(),
                 .results = resultsHeading + resultsBlock("blue", {blueBoard}) +
                            resultsBlock("zzz", {}) + resultsEnd});

  {
    // 80 and 85 printable bytes: the printer breaks after the 80th, and a line of exactly 80
    // is followed by an empty line.
    const std::string eighty = "555-080-0080   Print Shop " + std::string(80 - 26, '.');
    const std::string eightyFive = "555-085-0085   print palace " + std::string(85 - 28, '-');
    const std::string list = line(eighty) + line(blueBoard) + line(eightyFive);
    const std::string results =
        resultsHeading + resultsBlock("PRINT", {eighty, eightyFive}) + resultsEnd;
    const std::string printed =
        resultsHeading + line("\x0B") + line("RESULTS FROM PRINT") + line("\x0B") + line(eighty) +
        crlf + line(eightyFive.substr(0, 80)) + line(eightyFive.substr(80)) + line("\x0C");
    all.push_back({.name = "answered y, the results printed",
                   .listFiles = {{"DRAV0494.NAM", list}},
                   .input = answers({"0494", "1", "PRINT", "y"}),
                   .out = afterCount("1") + countAccepted() + wordAsked(1, "PRINT") +
                          scanned("PRINT", 3) + repaint() + printQuestion("y") + farewell(),
                   .results = results,
                   .printed = printed});
  }

  {
    std::vector<std::string> typed = {"0494", "50"};
    std::string out = afterCount("50") + countAccepted();
    std::string scans;
    std::string results = resultsHeading;
    for (int i = 1; i <= 50; ++i) {
      const std::string word = "w" + std::to_string(i);
      typed.push_back(word);
      out += wordAsked(i, word);
      scans += scanned(word, 3);
      results += resultsBlock(word, {});
    }
    typed.push_back("N");
    all.push_back({.name = "count 50 asks for 50 words",
                   .listFiles = listed,
                   .input = answers(typed),
                   .out = out + scans + repaint() + printQuestion("N") + farewell(),
                   .results = results + resultsEnd});
  }

  all.push_back({.name = "count -3 asks for one word",
                 .listFiles = listed,
                 .input = answers({"0494", "-3", "blue", "N"}),
                 .out = afterCount("-3") + countAccepted() + wordAsked(1, "blue") +
                        scanned("blue", 3) + repaint() + printQuestion("N") + farewell(),
                 .results = resultsHeading + resultsBlock("blue", {blueBoard}) + resultsEnd});

  all.push_back(
      {.name = "an empty word matches every non-empty line",
       .listFiles = {{"DRAV0494.NAM", line(blueBoard) + line("") + line(greenAcres)}},
       .input = answers({"0494", "1", "", "N"}),
       .out = afterCount("1") + countAccepted() + wordAsked(1, "") + scanned("", 3) + repaint() +
              printQuestion("N") + farewell(),
       .results = resultsHeading + resultsBlock("", {blueBoard, greenAcres}) + resultsEnd});

  all.push_back({.name = "a line holding two words is written under both",
                 .listFiles = listed,
                 .input = answers({"0494", "2", "blue", "BOARD", "N"}),
                 .out = afterCount("2") + countAccepted() + wordAsked(1, "blue") +
                        wordAsked(2, "BOARD") + scanned("blue", 3) + scanned("BOARD", 3) +
                        repaint() + printQuestion("N") + farewell(),
                 .results = resultsHeading + resultsBlock("blue", {blueBoard}) +
                            resultsBlock("BOARD", {blueBoard, redPlanet}) + resultsEnd});

  all.push_back({.name = "a quoted word with a comma comes back as two words",
                 .listFiles = listed,
                 .input = answers({"0494", "1", "\"blue,planet\"", "N"}),
                 .out = afterCount("1") + countAccepted() + wordAsked(1, "\"blue,planet\"") +
                        scanned("blue", 3) + scanned("planet", 3) + repaint() + printQuestion("N") +
                        farewell(),
                 .results = resultsHeading + resultsBlock("blue", {blueBoard}) +
                            resultsBlock("planet", {redPlanet}) + resultsEnd});

  all.push_back({.name = "a byte 26 ends the list",
                 .listFiles = {{"DRAV0494.NAM",
                                line(blueBoard) + line(redPlanet) + "\x1A" + line(greenAcres)}},
                 .input = answers({"0494", "1", "acres", "N"}),
                 .out = afterCount("1") + countAccepted() + wordAsked(1, "acres") +
                        scanned("acres", 2) + repaint() + printQuestion("N") + farewell(),
                 .results = resultsHeading + resultsBlock("acres", {}) + resultsEnd});

  all.push_back({.name = "a last line without a line end is read",
                 .listFiles = {{"DRAV0494.NAM", line(blueBoard) + line(redPlanet) + greenAcres}},
                 .input = answers({"0494", "1", "acres", "N"}),
                 .out = afterCount("1") + countAccepted() + wordAsked(1, "acres") +
                        scanned("acres", 3) + repaint() + printQuestion("N") + farewell(),
                 .results = resultsHeading + resultsBlock("acres", {greenAcres}) + resultsEnd});

  {
    // 40 lines of 25 bytes and CR LF: the CR of line 19 is the last byte of the first 512-byte
    // block and its LF the first of the next; line 20 matches, so an LF taken for its start shows.
    std::string list;
    std::vector<std::string> matches;
    for (int i = 1; i <= 40; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "555-000-%04d   %s #%02d  ", i, i % 5 == 0 ? "Blue" : "Gray",
                    i);
      list += line(text);
      if (i % 5 == 0) matches.push_back(text);
    }
    all.push_back({.name = "a list of several blocks",
                   .listFiles = {{"DRAV0494.NAM", list}},
                   .input = answers({"0494", "1", "blue", "N"}),
                   .out = afterCount("1") + countAccepted() + wordAsked(1, "blue") +
                          scanned("blue", 40) + repaint() + printQuestion("N") + farewell(),
                   .results = resultsHeading + resultsBlock("blue", matches) + resultsEnd});
  }

  // Typed, a byte 26 is a character; read back from TEMPLIST.DAT it ends the data there.
  all.push_back({.name = "a byte 26 typed into a word cuts the words off",
                 .listFiles = listed,
                 // NOLINTBEGIN(bugprone-suspicious-missing-comma): the split ends the \x escape
                 .input = answers({"0494", "2",
                                   "ab\x1A"
                                   "cd",
                                   "blue", "N"}),
                 // NOLINTEND(bugprone-suspicious-missing-comma)
                 .out = afterCount("2") + countAccepted() +
                        wordAsked(1,
                                  "ab\x1A"
                                  "cd") +
                        wordAsked(2, "blue") + scanned("ab", 3) + repaint() + printQuestion("N") +
                        farewell(),
                 .results = resultsHeading + resultsBlock("ab", {}) + resultsEnd});

  // Every byte of standard input is a key: Tab types blanks to the next multiple of 8, Esc
  // erases the answer, Backspace the character before the cursor. Only the answer goes out.
  all.push_back({.name = "editing keys from standard input",
                 .listFiles = listed,
                 .input = answers({"0494", "\t1",
                                   "zap\x1B"
                                   "bluz\b"
                                   "e",
                                   "N"}),
                 .out = afterCount(blanks(8) + "1") + countAccepted() + wordAsked(1, "blue") +
                        scanned("blue", 3) + repaint() + printQuestion("N") + farewell(),
                 .results = resultsHeading + resultsBlock("blue", {blueBoard}) + resultsEnd});

  {
    const std::string lfOnly = blueBoard + "\n" + redPlanet + "\n" + greenAcres + "\n";
    all.push_back({.name = "a list with LF line ends is one line",
                   .listFiles = {{"DRAV0494.NAM", lfOnly}},
                   .input = answers({"0494", "1", "planet", "N"}),
                   .out = afterCount("1") + countAccepted() + wordAsked(1, "planet") +
                          scanned("planet", 1) + repaint() + printQuestion("N") + farewell(),
                   .results = resultsHeading + resultsBlock("planet", {lfOnly}) + resultsEnd});
  }

  {
    // 0x82 and 0x90 are the small and capital e with acute accent: no case folding between them.
    const std::string small = "555-444-5555   Caf\x82 Bleu";
    const std::string capital = "555-666-7777   CAF\x90 ROUGE";
    all.push_back({.name = "letters above 127 are compared exactly",
                   .listFiles = {{"DRAV0494.NAM", line(capital) + line(small)}},
                   .input = answers({"0494", "1", "caf\x82", "N"}),
                   .out = afterCount("1") + countAccepted() + wordAsked(1, "caf\x82") +
                          scanned("caf\x82", 2) + repaint() + printQuestion("N") + farewell(),
                   .results = resultsHeading + resultsBlock("caf\x82", {small}) + resultsEnd});
  }

  const std::string firstWordHeading = resultsHeading + resultsBlock("blue", {});
  all.push_back(
      {.name = "the missing list ends the run with File not found",
       .input = answers({"0494", "1", "blue"}),
       .out = afterCount("1") + countAccepted() + wordAsked(1, "blue") + report("File not found"),
       .results = firstWordHeading,
       .templist = line("blue"),
       .aInf = line("DRAV0494.NAM"),
       .exitStatus = 255,
       .errors = "dravseek: DRAV0494.NAM: File not found\n"});

  all.push_back({.name = "the empty list ends the run with Input past end of file",
                 .listFiles = {{"DRAV0494.NAM", ""}},
                 .input = answers({"0494", "1", "blue"}),
                 .out = afterCount("1") + countAccepted() + wordAsked(1, "blue") +
                        scanStart("blue") + report("Input past end of file"),
                 .results = firstWordHeading,
                 .templist = line("blue"),
                 .aInf = line("DRAV0494.NAM"),
                 .exitStatus = 255,
                 .errors = "dravseek: DRAV0494.NAM: Input past end of file\n"});

  all.push_back({.name = "a five-digit code ends the run with Bad file name",
                 .listFiles = listed,
                 .input = answers({"12345", "1", "blue"}),
                 .out = entryUpToCount("12345") + answered("1") + countAccepted() +
                        wordAsked(1, "blue") + report("Bad file name"),
                 .results = firstWordHeading,
                 .templist = line("blue"),
                 .aInf = line("DRAV12345.NAM"),
                 .exitStatus = 255,
                 .errors = "dravseek: DRAV12345.NAM: Bad file name\n"});

  for (const std::string count : {"51", "0"}) {
    all.push_back({.name = "count " + count + " is rejected",
                   .listFiles = listed,
                   .input = answers({"0494", count, "blue"}),
                   .out = afterCount(count) + rejection()});
  }

  all.push_back({.name = "standard input ending during a read",
                 .listFiles = listed,
                 .input = "0494\r\n12",
                 .out = entryUpToCount("0494") + "? " + report("Input past end of file"),
                 .exitStatus = 255,
                 .errors = "dravseek: standard input: Input past end of file\n"});

  all.push_back({.name = "refused answers are asked again",
                 .listFiles = listed,
                 .input = answers({"0494", "abc", "1", "blue", "y,n", "yes", "N"}),
                 .out = afterCount("abc") + refusal() + answered("1") + countAccepted() +
                        wordAsked(1, "blue") + scanned("blue", 3) + repaint() +
                        line(" WOULD YOU LIKE TO PRINT OUT THE RESULTS?") +
                        line("   Hit Y for Yes And N for No") + answered("y,n", "  (Y/N)") +
                        refusal() + answered("yes", "  (Y/N)") + printQuestion("N") + farewell(),
                 .results = resultsHeading + resultsBlock("blue", {blueBoard}) + resultsEnd});

  all.push_back({.name = "32768 is an overflow",
                 .listFiles = listed,
                 .input = answers({"0494", "32768", "-1", "blue", "N"}),
                 .out = afterCount("32768") + refusal("Overflow") + answered("-1") +
                        countAccepted() + wordAsked(1, "blue") + scanned("blue", 3) + repaint() +
                        printQuestion("N") + farewell(),
                 .results = resultsHeading + resultsBlock("blue", {blueBoard}) + resultsEnd});
  return all;
}

TEST(RedirectedRun, StreamFilesAndExitStatusAreExact) {
  std::map<std::string, std::vector<std::string>> locations;
  for (const StreamCase& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir work;
    for (const auto& [name, bytes] : c.listFiles) work.writeFile(name, bytes);
    Environment env;
    if (c.printed) env.printer = "|cat > printed.bin";

    const e2e::StreamResult run = e2e::runWithStreams(work, c.input, env, runTimeout);
    ASSERT_NE(run.status, e2e::timedOut)
        << "still running after " << runTimeout.count() << " s; output so far ends with \""
        << shown(run.output, run.output.size() > 200 ? run.output.size() - 200 : 0, 200) << "\"";
    EXPECT_LT(run.status, e2e::killedBySignal)
        << "ended by a signal; standard error: " << run.errors;
    EXPECT_EQ(run.status, c.exitStatus) << "standard error: " << run.errors;
    EXPECT_TRUE(sameBytes(c.out, run.output, &locations[c.name])) << "standard output";
    EXPECT_EQ(run.errors, c.errors) << "standard error";
    EXPECT_TRUE(fileIs("RESULTS.TXT", c.results, work.readFile("RESULTS.TXT")));
    EXPECT_TRUE(fileIs("TEMPLIST.DAT", c.templist, work.readFile("TEMPLIST.DAT")));
    EXPECT_TRUE(fileIs("A.INF", c.aInf, work.readFile("A.INF")));
    if (c.printed) {
      // The program waits for the printer command before its farewell: the file is complete.
      EXPECT_TRUE(fileIs("printed.bin", c.printed, work.readFile("printed.bin")));
    }
  }

  // The location names the failing statement: the missing list and the bad name fail at the
  // same open, the empty list at the first read.
  const auto& missing = locations["the missing list ends the run with File not found"];
  const auto& badName = locations["a five-digit code ends the run with Bad file name"];
  const auto& empty = locations["the empty list ends the run with Input past end of file"];
  if (missing.size() == 1 && badName.size() == 1 && empty.size() == 1) {
    EXPECT_EQ(missing[0], badName[0]);
    EXPECT_NE(missing[0], empty[0]);
  }
}

// A closed standard error gets no line, and nothing of it lands in the program's files: the run
// is the same as with standard error in a file, less that line.
TEST(RedirectedRun, ClosedStandardErrorChangesNothingElse) {
  struct Outcome {
    e2e::StreamResult run;
    std::vector<std::string> files;
    std::vector<std::optional<std::string>> contents;
  };
  const auto runMissingList = [](e2e::ErrorStream errorStream) {
    TempDir work;
    Outcome o{
        e2e::runWithStreams(work, answers({"0494", "1", "blue"}), {}, runTimeout, errorStream),
        work.listFiles(),
        {}};
    for (const std::string& name : o.files) o.contents.push_back(work.readFile(name));
    return o;
  };
  const Outcome toFile = runMissingList(e2e::ErrorStream::File);
  const Outcome closed = runMissingList(e2e::ErrorStream::Closed);
  ASSERT_EQ(toFile.run.errors, "dravseek: DRAV0494.NAM: File not found\n");
  EXPECT_EQ(closed.run.status, 255);
  EXPECT_EQ(closed.run.status, toFile.run.status);
  EXPECT_TRUE(sameBytes(toFile.run.output, closed.run.output)) << "standard output";
  EXPECT_EQ(closed.files, toFile.files);
  EXPECT_EQ(closed.contents, toFile.contents);
}

// The printer is named by its device, or by its command without the "|"; a setting that holds
// bytes a terminal would act on is named quoted, and "|" alone as the empty command it is.
TEST(RedirectedRun, PrinterFailureLineNamesTheDeviceOrTheCommand) {
  TempDir work;
  work.writeFile("DRAV0494.NAM", standardList);
  // A regular file is no printer device; the commands run but fail.
  work.writeFile("NOTLPT", "");
  struct Case {
    std::string setting;
    std::string named;
  };
  const Case cases[] = {
      {work.path("NOTLPT"), work.path("NOTLPT")},
      {"|exit 3", "exit 3"},
      {"/x/\x1b]0;title\a\x1b[2J", "$'/x/\\e]0;title\\a\\e[2J'"},
      {"|exit 3 # \x1b[2J caf\xE9", "$'exit 3 # \\e[2J caf\\xE9'"},
      {"|", "''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("DRAVSEEK_PRINTER=" + ::testing::PrintToString(c.setting));
    Environment env;
    env.printer = c.setting;
    const e2e::StreamResult run =
        e2e::runWithStreams(work, answers({"0494", "1", "blue", "Y"}), env, runTimeout);
    EXPECT_EQ(run.status, 255) << "standard error: " << run.errors;
    // The message is the printer's error, whichever it is; the name is the point here.
    const std::string prefix = "dravseek: " + c.named + ": ";
    ASSERT_EQ(run.errors.rfind(prefix, 0), 0u)
        << "standard error: " << ::testing::PrintToString(run.errors);
    // One line, and the report in the stream names the same failure.
    const std::string message = run.errors.substr(prefix.size());
    ASSERT_GT(message.size(), 1u) << "standard error: " << run.errors;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "standard error: " << run.errors;
    const size_t tail = run.output.size() > 120 ? run.output.size() - 120 : 0;
    EXPECT_NE(run.output.find(crlf + message.substr(0, message.size() - 1) + " in module "),
              std::string::npos)
        << "standard output ends with \"" << shown(run.output, tail, 120) << "\"";
  }
}

// --help and --version answer on standard output, a wrong argument on standard error with a
// short usage; none of them reads the answers waiting on standard input or writes a file. The
// options as getopt_long takes them: a long one shortened to a prefix of its own, "--" ending
// the options.
TEST(CommandLine, OptionsAnswerWithoutARun) {
  struct OptionCase {
    std::vector<std::string> arguments;
    std::string output = "";                    // exactly, unless `outputHolds` is given
    std::vector<std::string> outputHolds = {};  // each somewhere in standard output
    std::string error = "";                     // the line that says what is wrong, if any
    int status = 0;
    bool runs = false;  // the run goes ahead
  };
  const std::string usage = "Usage: dravseek [-h | --help | --version]\n";
  std::string version;
  for (const std::string& line : e2e::versionLines()) version += line + "\n";
  const auto unexpected = [](const std::string& argument) {
    return "dravseek: unexpected argument '" + argument + "'\n";
  };
  const std::vector<OptionCase> cases = {
      {.arguments = {"--version"}, .output = version},
      {.arguments = {"--vers"}, .output = version},
      {.arguments = {"--v"}, .output = version},
      {.arguments = {"--help"},
       .outputHolds = {usage, "--help", "--version", "DRAVSEEK_PRINTER", "DRAVSEEK_PRINTER_TIMEOUT",
                       "NO_COLOR", "man dravseek"}},
      {.arguments = {"--he"}, .outputHolds = {usage, "DRAVSEEK_PRINTER"}},
      {.arguments = {"-h"},
       .outputHolds = {usage, "--help", "DRAVSEEK_PRINTER", "cups:NAME", "man dravseek",
                       "DSEEK2_1.DOC", "examples/DRAV0494.NAM"}},
      {.arguments = {"--"}, .runs = true},
      {.arguments = {"--", "--help"}, .error = unexpected("--help"), .status = 2},
      {.arguments = {"--bogus"}, .error = "dravseek: unrecognized option '--bogus'\n", .status = 2},
      {.arguments = {"-x"}, .error = "dravseek: invalid option -- 'x'\n", .status = 2},
      // The empty prefix is both options'.
      {.arguments = {"--="},
       .error = "dravseek: option '--=' is ambiguous; possibilities: '--help' '--version'\n",
       .status = 2},
      {.arguments = {"--help=yes"},
       .error = "dravseek: option '--help' doesn't allow an argument\n",
       .status = 2},
      {.arguments = {"-h", "--version"}, .error = unexpected("--version"), .status = 2},
      {.arguments = {"--version", "--help"}, .error = unexpected("--help"), .status = 2},
      {.arguments = {""}, .error = unexpected(""), .status = 2},
      {.arguments = {"0494"}, .error = unexpected("0494"), .status = 2},
      {.arguments = {"--help", "extra"}, .error = unexpected("extra"), .status = 2},
      {.arguments = {"extra", "--help"}, .error = unexpected("extra"), .status = 2},
  };
  for (const OptionCase& c : cases) {
    std::string shownArguments;
    for (const std::string& a : c.arguments) shownArguments += " '" + a + "'";
    SCOPED_TRACE("dravseek" + shownArguments);
    TempDir work;
    work.writeFile("DRAV0494.NAM", standardList);
    Environment env;
    env.arguments = c.arguments;
    const e2e::StreamResult run =
        e2e::runWithStreams(work, answers({"0494", "1", "blue", "N"}), env, runTimeout);
    EXPECT_EQ(run.status, c.status) << "standard error: " << run.errors;
    if (c.runs) {
      EXPECT_NE(run.output.find("WELCOME TO DRAVSEEK"), std::string::npos) << run.output;
      EXPECT_EQ(work.listFiles(), (std::vector<std::string>{"DRAV0494.NAM", "RESULTS.TXT"}));
      continue;
    }
    if (c.outputHolds.empty()) {
      EXPECT_EQ(run.output, c.output);
    } else {
      EXPECT_EQ(run.output.rfind(c.outputHolds.front(), 0), 0u) << run.output;
      for (const std::string& part : c.outputHolds) {
        EXPECT_NE(run.output.find(part), std::string::npos) << "no \"" << part << "\" in:\n"
                                                            << run.output;
      }
    }
    if (c.status == 0) {
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_EQ(run.errors, c.error + usage + "Try 'dravseek --help' for more information.\n");
    }
    EXPECT_EQ(work.listFiles(), std::vector<std::string>{"DRAV0494.NAM"});
  }
}

}  // namespace
