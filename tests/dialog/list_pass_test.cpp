// A pass of the list scan over whole blocks gives exactly what the line-by-line pass gives:
// the same RESULTS.TXT, the same progress stream, the same failure at the same line, whatever
// the list holds and wherever the block edges fall.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "console/stream_writer.h"
#include "console/text_screen.h"
#include "dialog/list_pass.h"
#include "dialog/search_dialog.h"
#include "files/file_table.h"
#include "files/file_test_support.h"
#include "files/text_reader.h"
#include "runerror/run_error.h"

namespace {

using dialog::ScanPath;

// What a pass left: its exit status, the redirected standard output (progress rows and any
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

class ListPassTest : public TempDirTest {
 protected:
  static void writeList(const std::string& bytes) { writeFile("DRAV0494.NAM", bytes); }

  // One pass for `word` over the list, in a child process that ends as the program ends.
  Outcome pass(const std::string& word, ScanPath path, size_t blockSize, int32_t firstLine = 1,
               const WriteAhead& plan = {}, const std::string& results = "RESULTS.TXT",
               int16_t resultsNumber = 6) {
    std::filesystem::remove(results);
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open("STREAM", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      StreamWriter stream(fd);
      StreamConsole console(stream);
      TextScreen screen;
      screen.redirectTo(&stream);
      FileTable files;
      const RunError end({.console = &console, .files = &files});
      files.setInputBlockSize(blockSize);
      files.setWriteAhead(plan);
      files.openFile("DRAV0494.NAM", 5, FileMode::Input);
      files.openFile(results, 6, FileMode::Output);
      const CountedRow progress{.labelForeground = 10, .labelBackground = 4, .labelRow = 22,
                                .labelColumn = 18, .label = "NOW SEARCHING LINE #        OF THE DRAVLIST",
                                .numberForeground = 2, .numberBackground = 4, .numberRow = 22,
                                .numberColumn = 39};
      dialog::scanListPass(files, screen, 5, resultsNumber, dialog::capitals(word), progress, firstLine, path, sites_);
      files.closeFile(5);
      files.closeFile(6);
      runError().endProgram();
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw), readFile("STREAM"), readFile(results)};
  }

  // Every word over the list, by blocks of every size, against the line-by-line pass.
  void expectSamePasses(const std::vector<std::string>& words, const std::vector<size_t>& blockSizes,
                        int32_t firstLine = 1) {
    for (const std::string& word : words) {
      SCOPED_TRACE("word [" + word + "]");
      const Outcome byLines = pass(word, ScanPath::Lines, TextReader::defaultBlockSize, firstLine);
      for (const size_t blockSize : blockSizes) {
        SCOPED_TRACE("block of " + std::to_string(blockSize));
        const Outcome byBlocks = pass(word, ScanPath::Blocks, blockSize, firstLine);
        EXPECT_EQ(byBlocks.status, byLines.status);
        EXPECT_EQ(byBlocks.results, byLines.results);
        if (byBlocks.stream != byLines.stream) {
          // The stream is long: show where it first differs.
          size_t at = 0;
          while (at < byBlocks.stream.size() && at < byLines.stream.size() && byBlocks.stream[at] == byLines.stream[at]) ++at;
          ADD_FAILURE() << "the streams differ from byte " << at << ": by blocks ["
                        << byBlocks.stream.substr(at, 120) << "], by lines [" << byLines.stream.substr(at, 120) << "]";
        }
      }
    }
  }

  const dialog::ScanSites sites_{.readLine = CallSite::current(), .writeLine = CallSite::current(),
                                 .progress = CallSite::current(), .nextLine = CallSite::current(),
                                 .endTest = CallSite::current()};
};

// Edges at every few bytes, at odd places, and the program's own block.
const std::vector<size_t> blockSizes = {1, 2, 3, 7, 16, 33, 64, 100, 511, 4096, TextReader::defaultBlockSize};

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

TEST_F(ListPassTest, EveryKindOfListGivesWhatTheLineByLinePassGives) {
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
    expectSamePasses(c.words, blockSizes);
  }
}

TEST_F(ListPassTest, TheLineCounterOverflowsAtTheSameLine) {
  // Started a few lines short of the largest line number, and far enough from it that the
  // block pass runs on stretches of lines before it reaches the end.
  writeList(boardLines(10));
  expectSamePasses({"kettle", "copper"}, {3, 64, TextReader::defaultBlockSize}, INT32_MAX - 4);
  writeList(boardLines(4000));
  expectSamePasses({"kettle"}, {4096, TextReader::defaultBlockSize}, INT32_MAX - 3000);
  const Outcome overflow = pass("kettle", ScanPath::Blocks, TextReader::defaultBlockSize, INT32_MAX - 3000);
  EXPECT_EQ(overflow.status, 255);
  EXPECT_NE(overflow.stream.find("Overflow"), std::string::npos) << overflow.stream.substr(overflow.stream.size() - 200);
}

TEST_F(ListPassTest, ResultsUnderANumberNotOpenForOutputFailAtTheFirstMatchAsLineByLine) {
  // The list's own number (open for input) and a number never opened: the first matching line
  // fails its print statement, after the progress rows of the lines before it.
  writeList(boardLines(40, 1));
  for (const int16_t number : {int16_t{5}, int16_t{7}}) {
    SCOPED_TRACE("results under #" + std::to_string(number));
    const Outcome byLines = pass("kettle", ScanPath::Lines, TextReader::defaultBlockSize, 1, {}, "RESULTS.TXT", number);
    const Outcome byBlocks = pass("kettle", ScanPath::Blocks, TextReader::defaultBlockSize, 1, {}, "RESULTS.TXT", number);
    EXPECT_EQ(byLines.status, 255);
    EXPECT_EQ(byBlocks.status, byLines.status);
    EXPECT_EQ(byBlocks.stream, byLines.stream);
    EXPECT_EQ(byBlocks.results, byLines.results);
  }
}

TEST_F(ListPassTest, AFullDiskAnywhereInTheScanLeavesWhatTheLineByLinePassLeaves) {
  // The results go to a small disk of their own; the pass over blocks, with its output held back
  // in reserved room, against the line-by-line pass writing block by block.
  writeList(boardLines(3000));
  bool sawFull = false;
  for (size_t pages = 1; pages <= 48; ++pages) {
    SCOPED_TRACE("a disk of " + std::to_string(pages) + " pages");
    Outcome outcomes[2];
    for (int way = 0; way < 2; ++way) {
      const bool mounted = withSmallDisk(pages, [&] {
        outcomes[way] = way == 0 ? pass("copper", ScanPath::Lines, TextReader::defaultBlockSize, 1, blockByBlock, "DISK/RESULTS.TXT")
                                 : pass("copper", ScanPath::Blocks, TextReader::defaultBlockSize, 1, heldBackSoon, "DISK/RESULTS.TXT");
      });
      if (!mounted) GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    EXPECT_EQ(outcomes[1].status, outcomes[0].status);
    EXPECT_EQ(outcomes[1].results, outcomes[0].results);
    EXPECT_TRUE(outcomes[1].stream == outcomes[0].stream) << "the progress stream and the report differ";
    sawFull |= outcomes[0].stream.find("Disk full") != std::string::npos;
  }
  EXPECT_TRUE(sawFull);
}

}  // namespace
