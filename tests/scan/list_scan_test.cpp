// The scan of a list for a run of words gives, whichever way it goes, exactly what reading the
// list line by line for every word gives: the same RESULTS.TXT, the same progress stream, the
// same failure at the same line and word, whatever the list holds, wherever the block edges fall
// and however little memory the kept matches may take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "console/stream_writer.h"
#include "console/text_screen.h"
#include "dialog/results_sink.h"
#include "dialog/search_dialog.h"
#include "files/file_table.h"
#include "files/file_test_support.h"
#include "files/text_reader.h"
#include "runerror/run_error.h"
#include "scan/kept_matches.h"
#include "scan/list_scan.h"

namespace {

using scan::ScanOptions;
using scan::ScanPath;

// What a scan left: its exit status, the redirected standard output (progress rows and any
// failure report) and RESULTS.TXT.
struct Outcome {
  int status = -1;
  std::string stream;
  std::string results;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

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
};

// The results sink of the dialog, with the list changed under it where the run asks.
class WatchedSink final : public scan::ScanSink {
 public:
  WatchedSink(scan::ScanSink& results, const ScanRun& how) : results_(results), how_(how) {}
  void startWord(size_t word) {
    word_ = word;
    lines_ = 0;
  }
  void matchingLine(std::string_view line) override {
    results_.matchingLine(line);
    handedOver();
  }
  bool takeLine(std::string_view line) override {
    if (!results_.takeLine(line)) return false;
    handedOver();
    return true;
  }
  void linesPassed(int32_t first, int32_t last) override { results_.linesPassed(first, last); }
  uint64_t place() override { return results_.place(); }
  bool takeBack(uint64_t place) override { return how_.sinkCanTakeBack && results_.takeBack(place); }
  bool layOut(std::span<const Section> sections) override { return results_.layOut(sections); }
  bool atSection(size_t section) override { return results_.atSection(section); }
  void placeLine(size_t section, std::string_view line) override { results_.placeLine(section, line); }
  void placeLines(size_t section, std::string_view lines) override { results_.placeLines(section, lines); }
  void placed() override { results_.placed(); }
  void passPlaced(uint64_t lines, uint64_t textBytes) override {
    results_.passPlaced(lines, textBytes);
    handedOver(lines);
  }
  void dropLayout() override { results_.dropLayout(); }

 private:
  // The change comes when the word's lines handed over, one at a time or placed ones passed
  // many at once, reach the line asked for.
  void handedOver(uint64_t lines = 1) {
    const bool reached = lines_ < how_.handOverLine && lines_ + lines >= how_.handOverLine;
    lines_ += lines;
    if (reached && word_ == how_.handOverWord && how_.whileHandingOver) how_.whileHandingOver();
  }
  scan::ScanSink& results_;
  const ScanRun& how_;
  size_t word_ = 0;
  uint64_t lines_ = 0;
};

// Every word read the list itself, line by line: what every other way must give.
ScanRun lineByLine(int32_t firstLine = 1) {
  ScanRun run;
  run.options.path = ScanPath::Lines;
  run.options.onePass = false;
  run.options.firstLine = firstLine;
  return run;
}

struct OneReadWay {
  ScanPath path;
  scan::SetChoice set;
  std::string how;
};

// The exact reader, and each kernel over blocks: the pair filters, and where the build has the
// literal set, every word through it and the words sorted by their first 300 bytes' matches
// into the set and the pair filters.
std::vector<OneReadWay> oneReadWays() {
  std::vector<OneReadWay> ways = {{ScanPath::Lines, {}, "by lines"},
                                  {ScanPath::Blocks, {.kernel = scan::SetKernel::Pairs}, "pair filters"}};
  for (const scan::SetKernel kernel : scan::setKernels()) {
    if (kernel != scan::SetKernel::Literals) continue;
    ways.push_back({ScanPath::Blocks, {.kernel = kernel, .sampleBytes = 0, .literalSetFrom = 0}, "literal set"});
    ways.push_back({ScanPath::Blocks, {.kernel = kernel, .sampleBytes = 300, .literalSetFrom = 0},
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
      const int fd = ::open("STREAM", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      StreamWriter stream(fd);
      StreamConsole console(stream);
      TextScreen screen;
      screen.redirectTo(&stream);
      FileTable files({.inputBlockSize = how.blockSize, .writeAhead = how.plan});
      const RunError end({.console = &console, .files = &files});
      files.openFile(how.results, 6, FileMode::Output);
      dialog::ResultsSink results(screen.print(), files, how.resultsNumber);
      WatchedSink sink(results, how);
      std::vector<std::string> keys;
      for (const std::string& word : words) keys.push_back(dialog::capitals(word));
      scan::ListScan scan(files, 5, keys, how.options);
      for (size_t i = 0; i < words.size(); ++i) {
        dialog::writeWordHeading(files, 6, words[i]);
        if (how.beforePass) how.beforePass(i);
        files.openFile("DRAV0494.NAM", 5, FileMode::Input);
        sink.startWord(i);
        scan.pass(keys[i], sink);
        files.closeFile(5);
      }
      files.closeFile(6);
      runError().endProgram();
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw), readFile("STREAM"), readFile(how.results)};
  }

  // Files of megabytes: where they first differ, not all of them.
  static void expectSameBytes(const char* what, const std::string& got, const std::string& want) {
    if (got == want) return;
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    const size_t from = at < 60 ? 0 : at - 60;
    ADD_FAILURE() << what << " differ from byte " << at << " of " << got.size() << " (want " << want.size()
                  << "): got [" << got.substr(from, 160) << "], want [" << want.substr(from, 160) << "]";
  }

  static void expectSame(const Outcome& got, const Outcome& want) {
    EXPECT_EQ(got.status, want.status);
    expectSameBytes("the results", got.results, want.results);
    expectSameBytes("the streams", got.stream, want.stream);
  }

  // Each word alone by blocks of every size, and all of them in as few reads as the budget allows
  // (from none to plenty), against every word read line by line.
  static void expectSameScans(const std::vector<std::string>& words, const std::vector<size_t>& blockSizes,
                              int32_t firstLine = 1) {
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
      // Room for every word, for a few (the others kept by later reads), for one, for none; the
      // kept words' blocks searched by every kernel the build has (by lines, the exact reader
      // searches them).
      constexpr size_t chunk = scan::KeptMatches::chunkSize;
      for (const size_t budget : {size_t{8} << 20, 3 * chunk, chunk, size_t{0}}) {
        for (const auto& [path, set, how] : oneReadWays()) {
          SCOPED_TRACE("one read, budget " + std::to_string(budget) + ", " + how);
          ScanRun onePass = perWord;
          onePass.options.onePass = true;
          onePass.options.budget = budget;
          onePass.options.path = path;
          onePass.options.set = set;
          expectSame(scanAll(words, onePass), want);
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
    std::snprintf(line, sizeof line, "555-%03d-%04d   %s Board %05d            %s  %04d\r\n", i % 1000, i,
                  i % 7 == 0 ? "Kettle" : "Copper", i, i % 3 == 0 ? "WILDCAT" : "pcboard", 1980 + i % 20);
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
      {"board lines, matches at the start, inside and at the end of lines and of the list", board,
       {"555", "kettle", "WILDCAT", "pcBoard", "1999", "D 00059", "4", "no such board"}},
      {"the last line without a line end", board + "Kettle at the end", {"kettle", "end", "Copper"}},
      {"NUL bytes, dropped from the lines they are in",
       std::string("AB\0C\r\n\0\0\r\nX\0\r\n", 13) + board, {"abc", "b", "x", "555"}},
      {"a byte 26 ends the list", board.substr(0, 700) + "\x1A" + board, {"kettle", "555"}},
      {"a byte 26 right after a line end", "one\r\ntwo\r\x1Athree\r\n", {"o", "three"}},
      {"lines that end in a bare LF make one line", "alpha\nbeta\ngamma\n", {"beta", "a"}},
      {"a CR after an LF is line text", board.substr(0, 300) + "A\n\rB\r\nC\r\n" + board, {"b", "c", "a"}},
      {"a CR without an LF ends a line", "one\rtwo\r\nthree\r\rfour\r", {"o", "t", "four"}},
      {"empty lines, CR CR LF and CR LF LF", "\r\n\r\nA\r\r\nB\r\n\nC\r\n\r\n", {"a", "b", "c"}},
      {"a long line among short ones", board.substr(0, 500) + std::string(3000, 'x') + "Kettle\r\n" + board,
       {"kettle", "xx"}},
      {"the longest line a read returns", "first\r\n" + std::string(32760, 'y') + "Copper\r\nlast\r\n",
       {"copper", "last"}},
      {"one byte more than the longest line", board + std::string(32761, 'y') + "Copper\r\nlast\r\n",
       {"copper", "555"}},
      {"an empty list", "", {"a"}},
      {"a list that ends before its first byte", "\x1A" "ABC\r\n", {"a"}},
      {"bytes above 127 and the neighbours of the letters are compared exactly",
       "\xE1" "bc\r\n\xC1" "BC\r\na`b{c@\r\nA@B[C`\r\n", {"\xE1" "bc", "\xC1" "bc", "@", "`", "{", "[", "b{C"}},
      {"keys holding a line end, or nothing", board.substr(0, 400) + "a\nb\r\n\r\n",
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
  writeList("KETTLE BBS\r\nThe Copper Kettle\r\nAB\r\n\r\n\x81" "bc\r\n");
  const Case cases[] = {
      {"at the start and inside, ignoring case", "kettle", "KETTLE BBS\r\nThe Copper Kettle\r\n"},
      {"at the very end", "bs", "KETTLE BBS\r\n"},
      {"absent", "lakes", ""},
      {"longer than the line that starts it", "abc", ""},
      {"an empty word is in every line but the empty one", "",
       "KETTLE BBS\r\nThe Copper Kettle\r\nAB\r\n\x81" "bc\r\n"},
      {"bytes above 127 are compared exactly", "\x9A" "bc", ""},
      {"only the letters a to z become capitals", "\x81" "BC", "\x81" "bc\r\n"},
  };
  const ScanRun byLines = lineByLine();
  const ScanRun asTheRunScans;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = "\x0B\r\nRESULTS FROM " + c.word + "\r\n\x0B\r\n" + c.matches;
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
  ScanRun onePass;
  onePass.options.firstLine = INT32_MAX - 3000;
  const Outcome overflow = scanAll({"kettle", "board"}, onePass);
  EXPECT_EQ(overflow.status, 255);
  EXPECT_NE(overflow.stream.find("Overflow"), std::string::npos) << overflow.stream.substr(overflow.stream.size() - 200);
}

TEST_F(ListScanTest, ResultsUnderANumberNotOpenForOutputFailAtTheFirstMatchAsLineByLine) {
  // The list's own number (open for input) and a number never opened: the first matching line
  // fails its print statement, after the progress rows of the lines before it.
  writeList(boardLines(40, 1));
  for (const int16_t number : {int16_t{5}, int16_t{7}}) {
    SCOPED_TRACE("results under #" + std::to_string(number));
    ScanRun want = lineByLine();
    want.resultsNumber = number;
    ScanRun onePass;
    onePass.resultsNumber = number;
    const Outcome byLines = scanAll({"kettle", "copper"}, want);
    EXPECT_EQ(byLines.status, 255);
    expectSame(scanAll({"kettle", "copper"}, onePass), byLines);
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
    perWord.options.onePass = false;
    perWord.plan = heldBackSoon;
    perWord.results = want.results;
    ScanRun onePass = perWord;
    onePass.options.onePass = true;
    Outcome outcomes[3];
    const ScanRun* runs[] = {&want, &perWord, &onePass};
    for (int way = 0; way < 3; ++way) {
      const bool mounted = withSmallDisk(pages, [&] { outcomes[way] = scanAll(words, *runs[way]); });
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
  bool sawLimit = false;
  for (rlim_t limit = 700; limit < 600'000; limit = limit * 5 / 4 + 513) {
    SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes");
    ScanRun want = lineByLine();
    want.plan = blockByBlock;
    want.fileSizeLimit = limit;
    ScanRun onePass;
    onePass.plan = heldBackSoon;
    onePass.fileSizeLimit = limit;
    const Outcome byLines = scanAll(words, want);
    expectSame(scanAll(words, onePass), byLines);
    sawLimit |= byLines.status != 0;
  }
  EXPECT_TRUE(sawLimit);
}

// The list as another program leaves it, with the time of its data put back as a copy that
// keeps times does; a change the system's own change time always tells.
void changeList(const std::string& bytes, bool byRename) {
  struct stat before {};
  ASSERT_EQ(::stat("DRAV0494.NAM", &before), 0);
  // The system's clock past the list's change time, so that the change is seen in the stamp on
  // every file system, whatever the grain of its times.
  for (struct stat probe {}; ; ) {
    std::ofstream("PROBE", std::ios::trunc) << 'x';
    ASSERT_EQ(::stat("PROBE", &probe), 0);
    if (probe.st_ctim.tv_sec != before.st_ctim.tv_sec || probe.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
  }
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
  // ones. A change between words is seen before the word's lines are written; one while they are
  // written, by the line found changed or by the stamp at the word's end.
  struct Case {
    const char* what;
    std::string changedTo;
    bool byRename;
    // Changed before this word's pass, or while this word's lines are handed over; the word-by-
    // word reading that must be matched has the change before the pass of `seenFrom`.
    bool whileWritten;
    size_t word;
    size_t seenFrom;
  };
  const std::string before = boardLines(1500);
  std::string sameSize = before;
  // Lines of the same length that hold other words, and one more line with the later word.
  for (size_t at = 0; (at = sameSize.find("Copper", at)) != std::string::npos; at += 6) {
    sameSize.replace(at, 6, at % 3 == 0 ? "Kettle" : "Wombat");
  }
  const std::string shorter = before.substr(0, 20'000);
  const std::string longer = before + boardLines(700, 1500);
  const Case cases[] = {
      {"between words: other bytes, the same size, its times put back", sameSize, false, false, 1, 1},
      // Only the stamp can tell: the later word's lines stay, others take the word.
      {"between words: the same size, its times put back, the word's own lines as they were", sameSize, false,
       false, 3, 3},
      {"between words: cut to nothing", "", false, false, 1, 1},
      {"between words: cut short", shorter, false, false, 2, 2},
      {"between words: lines added", longer, false, false, 1, 1},
      {"between words: replaced by another file, times kept", sameSize, true, false, 2, 2},
      {"while written: other bytes, the same size, its times put back", sameSize, false, true, 1, 1},
      {"while written: the same size, its times put back, the word's own lines as they were", sameSize, false,
       true, 3, 3},
      {"while written: cut to nothing", "", false, true, 1, 1},
      {"while written: cut short", shorter, false, true, 2, 2},
      {"while written: lines added", longer, false, true, 1, 1},
      // The file the pass has open keeps its bytes, but its stamp tells that it lost its name.
      {"while written: replaced by another file", sameSize, true, true, 1, 1},
  };
  const std::vector<std::string> words = {"board", "copper", "555", "kettle"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeList(before);
    ScanRun want = lineByLine();
    want.beforePass = [&](size_t word) {
      if (word == c.seenFrom) changeList(c.changedTo, c.byRename);
    };
    const Outcome byLines = scanAll(words, want);

    writeList(before);
    ScanRun onePass;
    if (c.whileWritten) {
      onePass.handOverWord = c.word;
      onePass.handOverLine = 3;
      onePass.whileHandingOver = [&] { changeList(c.changedTo, c.byRename); };
    } else {
      onePass.beforePass = [&](size_t word) {
        if (word == c.word) changeList(c.changedTo, c.byRename);
      };
    }
    const Outcome got = scanAll(words, onePass);
    EXPECT_EQ(got.status, byLines.status) << got.stream.substr(got.stream.size() > 200 ? got.stream.size() - 200 : 0);
    expectSameBytes("the results", got.results, byLines.results);
    // Seen before a word's lines are written, the change leaves no trace in the progress rows
    // either.
    if (!c.whileWritten) expectSameBytes("the streams", got.stream, byLines.stream);
  }
}

TEST_F(ListScanTest, AChangeTheResultsCannotUndoEndsTheRun) {
  // Lines of the old list already in the results, and no way to take them back: the run ends
  // with the list named, never with two lists' lines under one heading.
  writeList(boardLines(1500));
  ScanRun onePass;
  onePass.handOverWord = 1;
  onePass.handOverLine = 3;
  onePass.whileHandingOver = [] { changeList(boardLines(1500, 7), false); };
  onePass.sinkCanTakeBack = false;
  const Outcome got = scanAll({"board", "copper", "kettle"}, onePass);
  EXPECT_EQ(got.status, 255);
  EXPECT_NE(got.stream.find("Disk-media error"), std::string::npos) << got.stream.substr(got.stream.size() - 200);
}

}  // namespace
