// The scan of a list for a run of words gives, whichever way it goes, exactly what reading the
// list line by line for every word gives: the same RESULTS.TXT, the same progress stream, the
// same failure at the same line and word, whatever the list holds, wherever the block edges fall
// and however little memory the kept matches may take.
#include "scan/list_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/stream_writer.h"
#include "console/text_screen.h"
#include "dialog/results_sink.h"
#include "dialog/search_dialog.h"
#include "files/capitals.h"
#include "files/file_table.h"
#include "files/file_test_support.h"
#include "files/text_reader.h"
#include "runerror/run_error.h"
#include "runerror/signals.h"
#include "scan/changing_list.h"
#include "scan/kept_matches.h"
#include "scan/literal_set_probe.h"
#include "support/address_sanitizer.h"
#include "support/run_end.h"

using console::StreamWriter;
using console::TextScreen;
using files::capitals;
using files::FileMode;
using files::FileTable;
using files::TextReader;
using files::WriteAhead;
using print::ItemEnd;
using print::printItem;
using runerror::CallSite;
using runerror::ConsolePort;
using runerror::Failure;
using runerror::RunError;
namespace signals = runerror::signals;

namespace {

using scan::ScanOptions;
using scan::ScanPath;

// What a scan left: its exit status, the redirected standard output (progress rows and any
// failure report) and RESULTS.TXT; and the bytes the scan read, all files together, where the
// run counts them.
struct Outcome {
  int status = -1;
  std::string stream;
  std::string results;
  uint64_t bytesRead = 0;
};

// The bytes this process has read so far, from every file.
uint64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return 0;
}

// Program end as the console gives it: the report on the stream, the stream written out.
class StreamConsole final : public ConsolePort {
 public:
  explicit StreamConsole(StreamWriter& stream) : stream_(stream) {}
  void writeReport(std::string_view text) override { stream_.writeRaw(text); }
  void reportLineEnd() override { stream_.writeRaw("\r\n"); }
  void discardKeys() override {}
  void waitForAnyKey() override {}
  void restore() override { stream_.flush(); }

 private:
  StreamWriter& stream_;
};

// How one run of the scan is made.
struct ScanRun {
  ScanOptions options;
  size_t blockSize = TextReader::defaultBlockSize;
  WriteAhead plan = {};
  std::string results = "RESULTS.TXT";
  int16_t resultsNumber = 6;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  // Another program's hand on the list: before the pass of a word opens it, or while a word's
  // pass hands over its lines (after the line given, from 1).
  std::function<void(size_t word)> beforePass;
  std::function<void()> whileHandingOver;
  size_t handOverWord = 0;
  size_t handOverLine = 0;
  bool sinkCanTakeBack = true;
  bool countReads = false;
  // Where the progress rows go: the stream of a million-line scan is gigabytes.
  std::string stream = "STREAM";
  // A hang-up or SIGTERM ends the run at its next safe point, as in the program.
  bool endOnSignals = false;
};

// Every word read the list itself, line by line: what every other way must give.
ScanRun lineByLine(int32_t firstLine = 1) {
  ScanRun run;
  run.options.path = ScanPath::Lines;
  run.options.twoReads = false;
  run.options.firstLine = firstLine;
  return run;
}

struct TwoReadWay {
  ScanPath path;
  scan::SetChoice set;
  std::string how;
};

// The exact reader, and each kernel over blocks: the pair filters, and where a literal set can be
// had, every word through it and the words sorted by their first 300 bytes' matches into the
// set and the pair filters.
std::vector<TwoReadWay> twoReadWays() {
  std::vector<TwoReadWay> ways = {
      {ScanPath::Lines, {}, "by lines"},
      {ScanPath::Blocks, {.kernel = scan::SetKernel::Pairs}, "pair filters"}};
  if (scanTests::literalSetCanBeHad()) {
    constexpr scan::SetKernel kernel = scan::SetKernel::Literals;
    ways.push_back({ScanPath::Blocks,
                    {.kernel = kernel, .sampleBytes = 0, .literalSetFrom = 0},
                    "literal set"});
    ways.push_back({ScanPath::Blocks,
                    {.kernel = kernel, .sampleBytes = 300, .literalSetFrom = 0},
                    "literal set for the rare words"});
  }
  return ways;
}

class ListScanTest : public TempDirTest {
 protected:
  static void writeList(const std::string& bytes) { writeFile("DRAV0494.NAM", bytes); }

  // The dialog's scan for `words` over the list, in a child process that ends as the program
  // ends: per word its heading line, the list opened, the word's pass and the list closed.
  static Outcome scanAll(const std::vector<std::string>& words, const ScanRun& how) {
    std::filesystem::remove(how.results);
    const pid_t child = ::fork();
    if (child == 0) {
      if (how.fileSizeLimit != RLIM_INFINITY) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{how.fileSizeLimit, how.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      const int fd = ::open(how.stream.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      StreamWriter stream(fd);
      StreamConsole console(stream);
      RunError end;
      TextScreen screen{end};
      screen.redirectTo(&stream);
      FileTable files(end, {.inputBlockSize = how.blockSize, .writeAhead = how.plan});
      signals::Dispositions dispositions;
      if (how.endOnSignals) dispositions.takeForRun();
      end.start({.console = &console, .files = &files.closer(), .signals = &dispositions});
      files.openFile(how.results, 6, FileMode::Output);
      dialog::ResultsSink results(screen.print(), files, how.resultsNumber, end);
      scanTests::ChangingSink sink(results, {.word = how.handOverWord,
                                             .line = how.handOverLine,
                                             .change = how.whileHandingOver,
                                             .canTakeBack = how.sinkCanTakeBack});
      std::vector<std::string> keys;
      for (const std::string& word : words) keys.push_back(capitals(word));
      scan::ListScan scan(files, 5, keys, how.options);
      const uint64_t readBefore = bytesReadSoFar();
      for (size_t i = 0; i < words.size(); ++i) {
        dialog::writeWordHeading(files, 6, words[i]);
        if (how.beforePass) how.beforePass(i);
        files.openFile("DRAV0494.NAM", 5, FileMode::Input);
        sink.startWord(i);
        // As the dialog does: a failure the pass returns is reported at once.
        if (runerror::Outcome passed = scan.pass(keys[i], sink); !passed) end.raise(passed.fault());
        files.closeFile(5);
      }
      if (how.countReads) std::ofstream("READS") << bytesReadSoFar() - readBefore;
      printItem(files.fileDestination(6), dialog::formFeed, ItemEnd::EndLine);
      files.closeFile(6);
      end.endProgram();
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw),
                    how.stream == "STREAM" ? readFile("STREAM") : "", readFile(how.results)};
    if (how.countReads) std::ifstream("READS") >> outcome.bytesRead;
    return outcome;
  }

  // Files of megabytes: where they first differ, not all of them.
  static void expectSameBytes(const char* what, const std::string& got, const std::string& want) {
    if (got == want) return;
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    const size_t from = at < 60 ? 0 : at - 60;
    ADD_FAILURE() << what << " differ from byte " << at << " of " << got.size() << " (want "
                  << want.size() << "): got [" << got.substr(from, 160) << "], want ["
                  << want.substr(from, 160) << "]";
  }

  static void expectSame(const Outcome& got, const Outcome& want) {
    EXPECT_EQ(got.status, want.status);
    expectSameBytes("the results", got.results, want.results);
    expectSameBytes("the streams", got.stream, want.stream);
  }

  // Each word alone by blocks of every size, and all of them in two reads with budgets from none
  // to plenty, against every word read line by line.
  static void expectSameScans(const std::vector<std::string>& words,
                              const std::vector<size_t>& blockSizes, int32_t firstLine = 1) {
    const Outcome want = scanAll(words, lineByLine(firstLine));
    for (const size_t blockSize : blockSizes) {
      SCOPED_TRACE("block of " + std::to_string(blockSize));
      ScanRun perWord = lineByLine(firstLine);
      perWord.options.path = ScanPath::Blocks;
      perWord.blockSize = blockSize;
      {
        SCOPED_TRACE("every word by blocks");
        expectSame(scanAll(words, perWord), want);
      }
      // Room for every word, for a few (the others searched again in the second read), for one,
      // for none; the later words' blocks searched by every kernel the build has (by lines, the
      // exact reader searches them).
      constexpr size_t chunk = scan::KeptMatches::chunkSize;
      for (const size_t budget : {size_t{8} << 20, 3 * chunk, chunk, size_t{0}}) {
        for (const auto& [path, set, how] : twoReadWays()) {
          SCOPED_TRACE("two reads, budget " + std::to_string(budget) + ", " + how);
          ScanRun twoReads = perWord;
          twoReads.options.twoReads = true;
          twoReads.options.budget = budget;
          twoReads.options.path = path;
          twoReads.options.set = set;
          expectSame(scanAll(words, twoReads), want);
        }
      }
    }
  }
};

// Edges at every few bytes, at odd places, and the program's own block.
const std::vector<size_t> blockSizes = {1, 3, 7, 33, 100, 511, 4096, TextReader::defaultBlockSize};

std::string boardLines(int count, int from = 0) {
  std::string out;
  for (int i = from; i < from + count; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "555-%03d-%04d   %s Board %05d            %s  %04d\r\n",
                  i % 1000, i, i % 7 == 0 ? "Kettle" : "Copper", i,
                  i % 3 == 0 ? "WILDCAT" : "pcboard", 1980 + i % 20);
    out += line;
  }
  return out;
}

TEST_F(ListScanTest, EveryKindOfListGivesWhatTheLineByLineScanGives) {
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> words;
  };
  const std::string board = boardLines(60);
  const Case cases[] = {
      {"board lines, matches at the start, inside and at the end of lines and of the list",
       board,
       {"555", "kettle", "WILDCAT", "pcBoard", "1999", "D 00059", "4", "no such board"}},
      {"the last line without a line end",
       board + "Kettle at the end",
       {"kettle", "end", "Copper"}},
      {"NUL bytes, dropped from the lines they are in",
       std::string("AB\0C\r\n\0\0\r\nX\0\r\n", 13) + board,
       {"abc", "b", "x", "555"}},
      {"a byte 26 ends the list", board.substr(0, 700) + "\x1A" + board, {"kettle", "555"}},
      {"a byte 26 right after a line end", "one\r\ntwo\r\x1Athree\r\n", {"o", "three"}},
      {"lines that end in a bare LF make one line", "alpha\nbeta\ngamma\n", {"beta", "a"}},
      {"a CR after an LF is line text",
       board.substr(0, 300) + "A\n\rB\r\nC\r\n" + board,
       {"b", "c", "a"}},
      {"a CR without an LF ends a line", "one\rtwo\r\nthree\r\rfour\r", {"o", "t", "four"}},
      {"empty lines, CR CR LF and CR LF LF", "\r\n\r\nA\r\r\nB\r\n\nC\r\n\r\n", {"a", "b", "c"}},
      {"a long line among short ones",
       board.substr(0, 500) + std::string(3000, 'x') + "Kettle\r\n" + board,
       {"kettle", "xx"}},
      {"the longest line a read returns",
       "first\r\n" + std::string(32760, 'y') + "Copper\r\nlast\r\n",
       {"copper", "last"}},
      {"one byte more than the longest line",
       board + std::string(32761, 'y') + "Copper\r\nlast\r\n",
       {"copper", "555"}},
      {"an empty list", "", {"a"}},
      {"a list that ends before its first byte",
       "\x1A"
       "ABC\r\n",
       {"a"}},
      {"bytes above 127 and the neighbours of the letters are compared exactly",
       // NOLINTBEGIN(bugprone-suspicious-missing-comma): each split ends a \x escape
       "\xE1"
       "bc\r\n\xC1"
       "BC\r\na`b{c@\r\nA@B[C`\r\n",
       {"\xE1"
        "bc",
        "\xC1"
        "bc",
        "@", "`", "{", "[", "b{C"}},
      // NOLINTEND(bugprone-suspicious-missing-comma)
      {"keys holding a line end, or nothing",
       board.substr(0, 400) + "a\nb\r\n\r\n",
       {"", "\n", "a\nB", "\r"}},
      {"the last byte a CR", "one\r\ntwo\r", {"two", "o"}},
      {"many blocks of lines", boardLines(3000), {"kettle", "5-123", "2\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeList(c.list);
    expectSameScans(c.words, blockSizes);
  }
}

TEST_F(ListScanTest, DenseRareRepeatedAndEmptyWordsInOneRead) {
  writeList(boardLines(2500));
  expectSameScans({"board", "kettle", "555", "", "no such board", "KETTLE", "board", "5-12", "\r"},
                  {64, 4096, TextReader::defaultBlockSize});
}

TEST_F(ListScanTest, ALineMatchesWhenItHoldsTheKeyInCapitals) {
  struct Case {
    const char* name;
    std::string word;
    std::string matches;  // the lines written under the word
  };
  writeList(
      "KETTLE BBS\r\nThe Copper Kettle\r\nAB\r\n\r\n\x81"
      "bc\r\n");
  const Case cases[] = {
      {"at the start and inside, ignoring case", "kettle", "KETTLE BBS\r\nThe Copper Kettle\r\n"},
      {"at the very end", "bs", "KETTLE BBS\r\n"},
      {"absent", "lakes", ""},
      {"longer than the line that starts it", "abc", ""},
      {"an empty word is in every line but the empty one", "",
       "KETTLE BBS\r\nThe Copper Kettle\r\nAB\r\n\x81"
       "bc\r\n"},
      {"bytes above 127 are compared exactly",
       "\x9A"
       "bc",
       ""},
      {"only the letters a to z become capitals",
       "\x81"
       "BC",
       "\x81"
       "bc\r\n"},
  };
  const ScanRun byLines = lineByLine();
  const ScanRun asTheRunScans;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want =
        "\x0B\r\nRESULTS FROM " + c.word + "\r\n\x0B\r\n" + c.matches + "\x0C\r\n";
    EXPECT_EQ(scanAll({c.word}, byLines).results, want);
    EXPECT_EQ(scanAll({c.word}, asTheRunScans).results, want);
  }
}

TEST_F(ListScanTest, TheLineCounterOverflowsAtTheSameLine) {
  // Started a few lines short of the largest line number, and far enough from it that the
  // block pass runs on stretches of lines before it reaches the end.
  writeList(boardLines(10));
  expectSameScans({"kettle", "copper"}, {3, 64, TextReader::defaultBlockSize}, INT32_MAX - 4);
  writeList(boardLines(4000));
  expectSameScans({"kettle", "board"}, {4096, TextReader::defaultBlockSize}, INT32_MAX - 3000);
  ScanRun twoReads;
  twoReads.options.firstLine = INT32_MAX - 3000;
  const Outcome overflow = scanAll({"kettle", "board"}, twoReads);
  EXPECT_EQ(overflow.status, 255);
  EXPECT_NE(overflow.stream.find("Overflow"), std::string::npos)
      << overflow.stream.substr(overflow.stream.size() - 200);
}

// The line counter running out is the pass's own failure: it comes back from the pass, after the
// progress row of the last line it can number, at one statement whichever way the list is read.
TEST_F(ListScanTest, TheLineCounterRunningOutComesBackFromThePass) {
  writeList(boardLines(10));
  std::optional<CallSite> site;
  for (const scan::ScanPath path : {scan::ScanPath::Lines, scan::ScanPath::Blocks}) {
    SCOPED_TRACE(path == scan::ScanPath::Lines ? "by lines" : "by blocks");
    TextScreen screen{endBeforeTheRun()};
    FileTable files{endBeforeTheRun()};
    files.openFile("RESULTS.TXT", 6, FileMode::Output);
    dialog::ResultsSink results(screen.print(), files, 6, endBeforeTheRun());
    scan::ListScan scan(files, 5, {"KETTLE"}, {.path = path, .firstLine = INT32_MAX - 4});
    files.openFile("DRAV0494.NAM", 5, FileMode::Input);
    const runerror::Outcome passed = scan.pass("KETTLE", results);
    ASSERT_FALSE(passed.ok());
    EXPECT_EQ(passed.fault().failure, Failure::Overflow);
    ASSERT_TRUE(passed.fault().site.has_value());
    if (site) {
      EXPECT_EQ(RunError::locationText(*site), RunError::locationText(*passed.fault().site));
    }
    site = passed.fault().site;
    // The list is read up to the line after the last one numbered, and no further.
    EXPECT_FALSE(files.atEnd(5));
  }
}

TEST_F(ListScanTest, ResultsUnderANumberNotOpenForOutputFailAtTheFirstMatchAsLineByLine) {
  // The list's own number (open for input) and a number never opened: the first matching line
  // fails its print statement, after the progress rows of the lines before it.
  writeList(boardLines(40, 1));
  for (const int16_t number : {int16_t{5}, int16_t{7}}) {
    SCOPED_TRACE("results under #" + std::to_string(number));
    ScanRun want = lineByLine();
    want.resultsNumber = number;
    ScanRun twoReads;
    twoReads.resultsNumber = number;
    const Outcome byLines = scanAll({"kettle", "copper"}, want);
    EXPECT_EQ(byLines.status, 255);
    expectSame(scanAll({"kettle", "copper"}, twoReads), byLines);
  }
}

TEST_F(ListScanTest, AFullDiskAnywhereInTheScanLeavesWhatTheLineByLineScanLeaves) {
  // The results go to a small disk of their own; the scans over blocks, with their output held
  // back in reserved room, against every word read line by line and written block by block.
  // The disk fills in the first word's pass or in a later word's.
  writeList(boardLines(3000));
  const std::vector<std::string> words = {"copper", "kettle", "555", "wildcat"};
  bool sawFull = false;
  for (size_t pages = 1; pages <= 160; pages += pages < 48 ? 1 : 7) {
    SCOPED_TRACE("a disk of " + std::to_string(pages) + " pages");
    ScanRun want = lineByLine();
    want.plan = blockByBlock;
    want.results = "DISK/RESULTS.TXT";
    ScanRun perWord;
    perWord.options.twoReads = false;
    perWord.plan = heldBackSoon;
    perWord.results = want.results;
    ScanRun twoReads = perWord;
    twoReads.options.twoReads = true;
    Outcome outcomes[3];
    const ScanRun* runs[] = {&want, &perWord, &twoReads};
    for (int way = 0; way < 3; ++way) {
      const bool mounted =
          withSmallDisk(pages, [&] { outcomes[way] = scanAll(words, *runs[way]); });
      if (!mounted) GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    expectSame(outcomes[1], outcomes[0]);
    expectSame(outcomes[2], outcomes[0]);
    sawFull |= outcomes[0].stream.find("Disk full") != std::string::npos;
  }
  EXPECT_TRUE(sawFull);
}

TEST_F(ListScanTest, AFileSizeLimitAnywhereInTheScanLeavesWhatTheLineByLineScanLeaves) {
  writeList(boardLines(2000));
  const std::vector<std::string> words = {"kettle", "555", "board", "wildcat"};
  // Limits from the first blocks to past the whole results, and a byte below, at and past their
  // length, where the results can just not and just be laid out.
  const auto total = static_cast<rlim_t>(scanAll(words, {}).results.size());
  std::vector<rlim_t> limits = {total - 1, total, total + 1};
  for (rlim_t limit = 700; limit < 600'000; limit = limit * 5 / 4 + 513) limits.push_back(limit);
  bool sawLimit = false;
  for (const rlim_t limit : limits) {
    SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes");
    ScanRun want = lineByLine();
    want.plan = blockByBlock;
    want.fileSizeLimit = limit;
    ScanRun twoReads;
    twoReads.plan = heldBackSoon;
    twoReads.fileSizeLimit = limit;
    const Outcome byLines = scanAll(words, want);
    expectSame(scanAll(words, twoReads), byLines);
    sawLimit |= byLines.status != 0;
  }
  EXPECT_TRUE(sawLimit);
}

// The list as another program leaves it, with the time of its data put back as a copy that
// keeps times does; a change the system's own change time always tells.
void changeList(const std::string& bytes, bool byRename) {
  struct stat before {};
  ASSERT_EQ(::stat("DRAV0494.NAM", &before), 0);
  ASSERT_TRUE(scanTests::clockPastChangeOf("DRAV0494.NAM"));
  const char* target = byRename ? "DRAV.NEW" : "DRAV0494.NAM";
  {
    // In place: the same file, opened for writing and cut, as a copy onto it does.
    const int fd = ::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
  }
  if (byRename) {
    ASSERT_EQ(::rename("DRAV.NEW", "DRAV0494.NAM"), 0);
  }
}

TEST_F(ListScanTest, AChangedListNeverGivesLinesItDidNotHoldWhenTheyWereRead) {
  // Whenever another program changes the list, each word's lines are those of one state of the
  // list: as it was, or as it is when the change is seen, read again for that word and the later
  // ones. The words' passes: the first read (board), the second (copper), then two whose lines
  // the second placed (555, kettle). A change between words is seen before the word's lines are
  // written; one while they are written, by the line found changed or by the stamp at the word's
  // end. With the budget of the run every word is kept; with one chunk most are only counted,
  // and the second read searches them again.
  struct Change {
    const char* what;
    std::string changedTo;
    bool byRename;
  };
  struct Moment {
    const char* what;
    bool whileWritten;  // else before the word's pass
    size_t word;
  };
  const std::string before = boardLines(1500);
  std::string sameSize = before;
  // Lines of the same length that hold other words, and more with the later word.
  for (size_t at = 0; (at = sameSize.find("Copper", at)) != std::string::npos; at += 6) {
    sameSize.replace(at, 6, at % 3 == 0 ? "Kettle" : "Wombat");
  }
  const Change changes[] = {
      {"other bytes, the same size, its times put back", sameSize, false},
      {"cut to nothing", "", false},
      {"cut short", before.substr(0, 20'000), false},
      {"lines added", before + boardLines(700, 1500), false},
      // The file a pass has open keeps its bytes, but its stamp tells that it lost its name.
      {"replaced by another file, times kept", sameSize, true},
  };
  const Moment moments[] = {
      {"between the first read and the second", false, 1},
      {"between the second read and a placed pass", false, 2},
      {"while the second read writes", true, 1},
      {"while a placed pass passes its lines", true, 3},
  };
  struct Case {
    std::string what;
    const Change* change;
    Moment moment;
  };
  std::vector<Case> cases;
  for (const Change& change : changes) {
    for (const Moment& moment : moments)
      cases.push_back({std::string(moment.what) + ": " + change.what, &change, moment});
  }
  // Only the stamp can tell: the word's own lines are as they were.
  const Change ownLinesKept = {
      "the same size, its times put back, the word's own lines as they were", sameSize, false};
  cases.push_back(
      {"before a placed pass: " + std::string(ownLinesKept.what), &ownLinesKept, {"", false, 3}});
  cases.push_back({"while a placed pass passes its lines: " + std::string(ownLinesKept.what),
                   &ownLinesKept,
                   {"", true, 3}});

  const std::vector<std::string> words = {"board", "copper", "555", "kettle"};
  for (const size_t budget : {ScanOptions{}.budget, scan::KeptMatches::chunkSize}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + ", a budget of " + std::to_string(budget));
      writeList(before);
      ScanRun want = lineByLine();
      want.beforePass = [&](size_t word) {
        if (word == c.moment.word) changeList(c.change->changedTo, c.change->byRename);
      };
      const Outcome byLines = scanAll(words, want);

      writeList(before);
      ScanRun twoReads;
      twoReads.options.budget = budget;
      if (c.moment.whileWritten) {
        twoReads.handOverWord = c.moment.word;
        twoReads.handOverLine = 3;
        twoReads.whileHandingOver = [&] { changeList(c.change->changedTo, c.change->byRename); };
      } else {
        twoReads.beforePass = [&](size_t word) {
          if (word == c.moment.word) changeList(c.change->changedTo, c.change->byRename);
        };
      }
      const Outcome got = scanAll(words, twoReads);
      EXPECT_EQ(got.status, byLines.status)
          << got.stream.substr(got.stream.size() > 300 ? got.stream.size() - 300 : 0);
      expectSameBytes("the results", got.results, byLines.results);
      // Seen before a word's lines are written, the change leaves no trace in the progress rows
      // either.
      if (!c.moment.whileWritten) expectSameBytes("the streams", got.stream, byLines.stream);
    }
  }
}

TEST_F(ListScanTest, AChangeTheResultsCannotUndoEndsTheRun) {
  // Lines of the old list already in the results, and no way to take them back: the run ends
  // with the list named, never with two lists' lines under one heading.
  writeList(boardLines(1500));
  ScanRun twoReads;
  twoReads.handOverWord = 1;
  twoReads.handOverLine = 3;
  twoReads.whileHandingOver = [] { changeList(boardLines(1500, 7), false); };
  twoReads.sinkCanTakeBack = false;
  const Outcome got = scanAll({"board", "copper", "kettle"}, twoReads);
  EXPECT_EQ(got.status, 255);
  EXPECT_NE(got.stream.find("Disk-media error"), std::string::npos)
      << got.stream.substr(got.stream.size() - 200);
}

// The lines of a word file of the bench, each a word.
std::vector<std::string> wordsIn(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> words;
  for (std::string word; std::getline(in, word);) {
    if (!word.empty() && word.back() == '\r') word.pop_back();
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// Whether two files hold the same bytes, without holding either whole.
bool sameFiles(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  for (;;) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount()) return false;
    if (first.gcount() == 0) return true;
    if (!std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) return false;
  }
}

TEST_F(ListScanTest, AListIsReadAtMostTwiceWhateverTheWords) {
  // The bench's list of a million lines with its fifty words, its rare words and its dense ones:
  // at most the list twice over and a block, all files the scan reads together, whether the
  // words' lines are all kept or (with no budget) all searched again in the second read; and
  // the results those of every word's own read. Under the address sanitizer, whose every read
  // and write is checked, a tenth of the list keeps the fifty words' own reads within the time
  // a test has.
  const std::string lines = underAddressSanitizer ? "100000" : "1000000";
  ASSERT_EQ(std::system((DRAVSEEK_GEN_DRAVLIST " " + lines +
                         " 1994 DRAV0494.NAM BENCHWORDS.TXT > /dev/null")
                            .c_str()),
            0);
  const uint64_t size = sizeOf("DRAV0494.NAM");
  struct Case {
    const char* what;
    std::vector<std::string> words;
    size_t budget;
  };
  const Case cases[] = {
      {"the fifty words", wordsIn("BENCHWORDS.TXT"), ScanOptions{}.budget},
      {"the fifty words, no budget", wordsIn("BENCHWORDS.TXT"), 0},
      {"the rare words", wordsIn(DRAVSEEK_BENCH_DIR "/rarewords.txt"), ScanOptions{}.budget},
      {"the dense words", wordsIn(DRAVSEEK_BENCH_DIR "/densewords.txt"), ScanOptions{}.budget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.words.size(), 10U);
    ScanRun perWord;
    perWord.options.twoReads = false;
    perWord.stream = "/dev/null";
    perWord.results = "PERWORD.TXT";
    ASSERT_EQ(scanAll(c.words, perWord).status, 0);
    ScanRun twoReads;
    twoReads.options.budget = c.budget;
    twoReads.stream = "/dev/null";
    twoReads.countReads = true;
    const Outcome got = scanAll(c.words, twoReads);
    EXPECT_EQ(got.status, 0);
    EXPECT_LE(got.bytesRead, 2 * size + TextReader::defaultBlockSize)
        << "a list of " << size << " bytes";
    EXPECT_TRUE(sameFiles("RESULTS.TXT", "PERWORD.TXT"));
  }
}

TEST_F(ListScanTest, AListThatIsNotARegularFileIsReadForEachWord) {
  // A named pipe cannot be read again as it was: each word reads it from its writer, as before.
  const std::string list = boardLines(3000);
  const std::vector<std::string> words = {"kettle", "555", "board", "copper"};
  ASSERT_EQ(::mkfifo("DRAV0494.NAM", 0644), 0);
  // A writer for every open of the pipe, which gives the list and goes.
  const auto writer = [&list](size_t) {
    if (::fork() != 0) return;
    const int fd = ::open("DRAV0494.NAM", O_WRONLY);
    for (size_t at = 0; fd >= 0 && at < list.size();) {
      const ssize_t n = ::write(fd, list.data() + at, list.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  };
  ScanRun byLines = lineByLine();
  byLines.beforePass = writer;
  const Outcome want = scanAll(words, byLines);
  ScanRun twoReads;
  twoReads.beforePass = writer;
  twoReads.countReads = true;
  const Outcome got = scanAll(words, twoReads);
  expectSame(got, want);
  EXPECT_GE(got.bytesRead, words.size() * list.size());
  EXPECT_LE(got.bytesRead, words.size() * (list.size() + TextReader::defaultBlockSize));
}

TEST_F(ListScanTest, TheRoomTakenForTheResultsStaysTheirsWhenTheDiskFills) {
  // Laid out, the results have their room before the second read: another program filling the
  // disk while it reads takes none of it, and the run ends well, where words read one by one
  // into that disk meet a full disk.
  writeList(boardLines(3000));
  const std::vector<std::string> words = {"copper", "kettle", "555", "wildcat"};
  const std::string ample = scanAll(words, {}).results;
  const auto fillTheDisk = [] {
    std::ofstream filler("DISK/FILLER", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
           filler.flush()) {
    }
  };
  for (const bool twoReads : {true, false}) {
    SCOPED_TRACE(twoReads ? "two reads" : "every word its own read");
    ScanRun run;
    run.options.twoReads = twoReads;
    run.results = "DISK/RESULTS.TXT";
    run.handOverWord = 1;
    run.handOverLine = 3;
    run.whileHandingOver = fillTheDisk;
    Outcome got;
    // Room for the results and a little more.
    const size_t pages = ample.size() / static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + 8;
    if (!withSmallDisk(pages, [&] { got = scanAll(words, run); }))
      GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (twoReads) {
      EXPECT_EQ(got.status, 0) << got.stream.substr(
          got.stream.size() > 300 ? got.stream.size() - 300 : 0);
      expectSameBytes("the results", got.results, ample);
    } else {
      EXPECT_NE(got.stream.find("Disk full"), std::string::npos);
    }
  }
}

// The list on a disk of its own, through a link: a file system on a loop device over LOOP.IMG.
// `giveOut`, called in the scan's process, makes the medium give out under the list: its pages
// dropped from memory and the device cut to nothing, so that every later read of the list fails
// as a bad medium's do.
class FailingDisk {
 public:
  // False where this process cannot make one (it needs root and the loop device tools).
  bool make(const std::string& list) {
    if (std::system("truncate -s 32M LOOP.IMG && mkfs.ext4 -q -F LOOP.IMG > /dev/null 2>&1") != 0)
      return false;
    FILE* found = ::popen("losetup -f --show LOOP.IMG 2>/dev/null", "r");
    if (found == nullptr) return false;
    char name[64] = {};
    const bool named = std::fgets(name, sizeof name, found) != nullptr;
    ::pclose(found);
    if (!named) return false;
    device_ = std::string(name, std::strcspn(name, "\n"));
    std::filesystem::create_directory("LOOP");
    if (::mount(device_.c_str(), "LOOP", "ext4", 0, nullptr) != 0) return false;
    mounted_ = true;
    std::ofstream("LOOP/DRAV0494.NAM", std::ios::binary) << list;
    ::sync();
    std::filesystem::create_symlink("LOOP/DRAV0494.NAM", "DRAV0494.NAM");
    return true;
  }
  void giveOut() const {
    const int fd = ::open("LOOP/DRAV0494.NAM", O_RDONLY);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    const std::string cut = "truncate -s 0 LOOP.IMG && losetup -c " + device_;
    if (std::system(cut.c_str()) != 0) std::abort();
  }
  ~FailingDisk() {
    if (mounted_) ::umount2("LOOP", MNT_DETACH);
    if (!device_.empty()) {
      const int detached = std::system(("losetup -d " + device_).c_str());
      static_cast<void>(detached);
    }
    std::filesystem::remove("DRAV0494.NAM");
    std::filesystem::remove("LOOP.IMG");
  }

 private:
  std::string device_;
  bool mounted_ = false;
};

TEST_F(ListScanTest, AListThatCanNoLongerBeReadFailsTheSecondReadAsItsOwnRead) {
  // The medium gives out after the first read: the second read fails where the word's own read
  // of the list would, with what that leaves, whether it re-reads the kept lines (the budget of
  // the run) or reads the whole list again (no budget).
  const std::string list = boardLines(3000);
  const std::vector<std::string> words = {"copper", "kettle", "555", "wildcat"};
  for (const size_t budget : {ScanOptions{}.budget, size_t{0}}) {
    SCOPED_TRACE("a budget of " + std::to_string(budget));
    Outcome outcomes[2];
    for (int way = 0; way < 2; ++way) {
      FailingDisk disk;
      if (!disk.make(list)) GTEST_SKIP() << "a loop device needs root and losetup";
      ScanRun run = way == 0 ? lineByLine() : ScanRun{};
      run.options.budget = budget;
      run.beforePass = [&disk](size_t word) {
        if (word == 1) disk.giveOut();
      };
      outcomes[way] = scanAll(words, run);
    }
    EXPECT_EQ(outcomes[0].status, 255);
    EXPECT_NE(outcomes[0].stream.find("Device I/O error"), std::string::npos)
        << outcomes[0].stream.substr(
               outcomes[0].stream.size() > 300 ? outcomes[0].stream.size() - 300 : 0);
    expectSame(outcomes[1], outcomes[0]);
  }
}

TEST_F(ListScanTest, AnEndInAPlacedPassLeavesTheLinesBeforeItsLastProgressRow) {
  // SIGTERM while a pass whose lines were placed makes its rows: the run ends at a checkpoint,
  // and RESULTS.TXT holds the word's lines up to the last row made, whole, and nothing after.
  constexpr int lines = 100'000;
  writeList(boardLines(lines));
  const std::vector<std::string> words = {"kettle", "copper", "555", "wildcat"};
  const Outcome complete = scanAll(words, {});
  ScanRun ended;
  ended.endOnSignals = true;
  ended.handOverWord = 2;
  ended.handOverLine = 1;
  ended.whileHandingOver = [] { ::kill(::getpid(), SIGTERM); };
  const Outcome got = scanAll(words, ended);
  EXPECT_EQ(got.status, 128 + SIGTERM);
  const size_t lastRow = got.stream.rfind("DRAVLIST\r\n");
  ASSERT_NE(lastRow, std::string::npos);
  const int reached = std::atoi(got.stream.c_str() + lastRow + 10);
  ASSERT_GT(reached, 1);
  ASSERT_LT(reached, lines) << "the pass was to be cut short";
  // The word's heading, then one line of it for each list line up to the row.
  const size_t section = complete.results.find("RESULTS FROM 555\r\n\x0B\r\n") + 21;
  std::string want = complete.results.substr(0, section);
  for (size_t line = 0, at = section; line < static_cast<size_t>(reached); ++line) {
    const size_t end = complete.results.find("\r\n", at) + 2;
    want += complete.results.substr(at, end - at);
    at = end;
  }
  expectSameBytes("the results", got.results, want);
}

}  // namespace
