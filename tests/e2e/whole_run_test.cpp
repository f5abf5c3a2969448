// Whole runs in a terminal: words typed, the scan's progress rows, the print question, printing
// and the farewell, with the files they leave behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/dialog_steps.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

const std::string line1 = "555-123-4567   The Red Dragon BBS             KESTREL!  24H   1991";
const std::string line2 = "555-222-3333   Modem Madness                  LANTERN   9600  1990";
const std::string line3 = "555-987-6543   dragon's lair                  REED      2400  1989";
// Exactly as wide as the printer: on paper an empty line follows it.
const std::string line4 = "555-444-1111   DragonFly Hub" + std::string(52, '.');

std::string smallList() {
  return line1 + "\r\n" + line2 + "\r\n" + line3 + "\r\n" + line4 + "\r\n";
}

// RESULTS.TXT for the words "dragon" and "zzz" over smallList().
std::string expectedResults() {
  return std::string(resultsHeading) + "\r\n" + "\x0b\r\nRESULTS FROM dragon\r\n\x0b\r\n" + line1 +
         "\r\n" + line3 + "\r\n" + line4 + "\r\n" + "\x0b\r\nRESULTS FROM zzz\r\n\x0b\r\n" +
         "\x0c\r\n";
}

class WholeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(line4.size(), 80U);
    dir.writeFile("DRAV0494.NAM", smallList());
  }
  TempDir dir;
};

TEST_F(WholeRun, WordPromptShowsItemNumberAndShadeField) {
  PtySession s(dir);
  ASSERT_TRUE(answerCount(s, "0494", 2));
  ASSERT_TRUE(atWord(s, 1));
  EXPECT_TRUE(shows(s, {11, 36, "THANKS", 15, 4}));
  EXPECT_TRUE(shows(s, {12, 28, "TYPE IN ITEM NUMBER:", 14, 4}));
  EXPECT_TRUE(shows(s, {12, 48, " 1 ", 15, 4}));
  EXPECT_TRUE(shows(s, {13, 1, "? ", 10, 4}));
  std::string marks;
  for (int i = 0; i < 75; ++i) marks += "░";
  EXPECT_TRUE(shows(s, {13, 3, marks, 14, 4}));
  EXPECT_TRUE(shows(s, {13, 78, "   ", 14, 4}));

  // The typed word is wiped and the field drawn again for the next item.
  s.sendKeys("dragon\r");
  ASSERT_TRUE(atWord(s, 2));
  EXPECT_TRUE(shows(s, {12, 48, " 2 ", 15, 4}));
  EXPECT_TRUE(shows(s, {13, 1, "? ", 10, 4}));
  EXPECT_TRUE(shows(s, {13, 3, marks, 14, 4}));
}

TEST_F(WholeRun, AnswerNoShowsTheFarewellAndRemovesTheTemporaryFiles) {
  PtySession s(dir);
  ASSERT_TRUE(answerUpToPrintQuestion(s, "0494", {"dragon", "zzz"}));
  // The repainted screen: only the welcome line and the question remain.
  EXPECT_TRUE(shows(s, {3, 25, "WELCOME TO DRAVSEEK Version 2.1", 14, 4}));
  EXPECT_TRUE(shows(s, {10, 20, " WOULD YOU LIKE TO PRINT OUT THE RESULTS?", 11, 4}));
  EXPECT_TRUE(shows(s, {11, 25, "   Hit Y for Yes And N for No", 3, 4}));
  EXPECT_TRUE(shows(s, {12, 35, "  (Y/N)? ", 10, 4}));
  for (int row : {1, 2, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(blankFrom(s, row, 1, 4));
  }
  EXPECT_TRUE(blankFrom(s, 3, 56, 4));
  EXPECT_TRUE(blankFrom(s, 25, 1, 0));

  s.sendKeys("N\r");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_TRUE(
      shows(s, {13, 11, "THANX FOR USING DRAVSEEK v2.1! PLEASE READ DSEEK2_1.DOC! L8R", 9, 7}));
  const Cursor c = s.cursor();
  EXPECT_EQ(c.row, 24);
  EXPECT_EQ(c.col, 1);
  EXPECT_TRUE(c.visible);
  EXPECT_EQ(dir.listFiles(), (std::vector<std::string>{"DRAV0494.NAM", "RESULTS.TXT"}));
  EXPECT_EQ(dir.readFile("RESULTS.TXT"), expectedResults());
}

TEST_F(WholeRun, AnswerYesSendsEveryResultsLineToThePrinter) {
  PtyOptions options;
  options.env.printer = "|cat > printed.bin";
  PtySession s(dir, options);
  ASSERT_TRUE(answerUpToPrintQuestion(s, "0494", {"dragon", "zzz"}));
  s.sendKeys("y\r");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_TRUE(
      shows(s, {13, 11, "THANX FOR USING DRAVSEEK v2.1! PLEASE READ DSEEK2_1.DOC! L8R", 9, 7}));
  const std::string printed = std::string(resultsHeading) + "\r\n" +
                              "\x0b\r\nRESULTS FROM dragon\r\n\x0b\r\n" + line1 + "\r\n" + line3 +
                              "\r\n" + line4 + "\r\n\r\n" + "\x0b\r\nRESULTS FROM zzz\r\n\x0b\r\n" +
                              "\x0c\r\n";
  EXPECT_EQ(dir.readFile("printed.bin"), printed);
  EXPECT_EQ(dir.readFile("RESULTS.TXT"), expectedResults());
  EXPECT_FALSE(dir.exists("TEMPLIST.DAT"));
  EXPECT_FALSE(dir.exists("A.INF"));
}

// Shows the progress rows at most once a frame, not for every line: a long list must not
// flood a slow terminal line.
TEST_F(WholeRun, LongScanSendsTheTerminalFewBytes) {
  std::string list = line1 + "\r\n";
  char buffer[96];
  for (int i = 0; i < 90000; ++i) {
    std::snprintf(buffer, sizeof buffer,
                  "555-%03d-%04d   FILLER BOARD %05d              KESTREL   2400  1990\r\n",
                  i / 10000, i % 10000, i);
    list += buffer;
  }
  dir.writeFile("DRAV0494.NAM", list);
  PtySession s(dir);
  ASSERT_TRUE(answerCount(s, "0494", 1));
  ASSERT_TRUE(atWord(s, 1));
  const size_t before = s.bytesReceived();
  s.sendKeys("dragon\r");
  ASSERT_TRUE(atPrintQuestion(s));
  // Drawn for every line, the line numbers alone would take over a megabyte.
  EXPECT_LT(s.bytesReceived() - before, 200'000U);
}

// The list as a named pipe that the test writes line by line: the scan waits for each line, so
// its progress rows stand on the screen for as long as the test looks at them.
class HeldList {
 public:
  explicit HeldList(const TempDir& dir) {
    const std::string path = dir.path("DRAV0494.NAM");
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    // Read and write: the open does not wait for a reader, and the program never meets the end
    // of the list until close().
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the list pipe");
  }
  ~HeldList() { close(); }
  void writeLine(const std::string& line) {
    const std::string bytes = line + "\r\n";
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("cannot write the list pipe");
    }
  }
  // Gives the scan line after line until the screen shows what is asked for.
  ::testing::AssertionResult feedUntil(PtySession& s, const std::function<bool()>& shown,
                                       std::string_view what) {
    char line[96];
    for (int i = 0; i < 200; ++i) {
      std::snprintf(line, sizeof line,
                    "555-000-%04d   FILLER BOARD %04d               KESTREL   2400  1990", i, i);
      writeLine(line);
      if (s.waitFor(shown, what, 50ms)) return ::testing::AssertionSuccess();
    }
    return s.waitFor(shown, what, 0ms);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Lines that arrive faster than a frame, then nothing: while the program waits for more of the
// list, the terminal must show the line it has reached, not an older frame.
TEST_F(WholeRun, ScanWaitingForTheListShowsTheLineReached) {
  TempDir run;
  HeldList list(run);
  PtySession s(run);
  ASSERT_TRUE(answerWords(s, "0494", {"dragon"}));
  list.writeLine(line1 + "\r\n" + line2 + "\r\n" + line3);
  EXPECT_TRUE(s.waitFor([&] { return s.textAt(22, 39, 4) == " 3  "; },
                        "line 3 on row 22 while the list waits"));
}

TEST_F(WholeRun, ScanShowsTheWordAndTheLineNumberWhileItRuns) {
  struct Case {
    std::string word;
    int row, col;  // where the word stands
  };
  const Case cases[] = {
      {"dragon", 20, 48},
      // 34 characters do not fit from (20, 48): the word starts on the next row.
      {"abcdefghijklmnopqrstuvwxyz01234567", 21, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    TempDir run;
    HeldList list(run);
    PtySession s(run);
    ASSERT_TRUE(answerWords(s, "0494", {c.word}));

    list.writeLine(line1);
    ASSERT_TRUE(list.feedUntil(
        s,
        [&] {
          const std::string digit = s.cellAt(22, 41).glyph;
          return s.textAt(c.row, c.col, cellCount(c.word)) == c.word &&
                 s.textAt(22, 18, 20) == "NOW SEARCHING LINE #" && digit >= "0" && digit <= "9";
        },
        "the progress rows at line 10 or later"));
    EXPECT_TRUE(shows(s, {20, 25, "NOW SCANING FOR ITEM:", 9, 4}));
    EXPECT_TRUE(shows(s, {c.row, c.col, c.word, 1, 4}));
    if (c.row == 21) {
      EXPECT_TRUE(blankFrom(s, 20, 46, 4));
    }
    EXPECT_TRUE(shows(s, {22, 18, "NOW SEARCHING LINE # ", 10, 4}));
    const Cell tens = s.cellAt(22, 40);
    EXPECT_GE(tens.glyph, "1");
    EXPECT_LE(tens.glyph, "9");
    EXPECT_EQ(tens.fg, 2) << s.dump();
    EXPECT_EQ(tens.bg, 4);
    EXPECT_TRUE(shows(s, {22, 46, "OF THE DRAVLIST", 10, 4}));

    list.close();
    ASSERT_TRUE(atPrintQuestion(s));
    s.sendKeys("n\r");
    EXPECT_EQ(s.waitExit(), 0);
    const std::string found = c.word == "dragon" ? line1 + "\r\n" : "";
    EXPECT_EQ(run.readFile("RESULTS.TXT"), std::string(resultsHeading) +
                                               "\r\n\x0b\r\nRESULTS FROM " + c.word +
                                               "\r\n\x0b\r\n" + found + "\x0c\r\n");
  }
}

// Sampled all through a long scan, row 22 never shows the line label without its number: the
// terminal is only ever shown whole statements.
TEST_F(WholeRun, LongScanNeverShowsTheLineLabelWithoutItsNumber) {
  // Frames come at most 60 times a second: when the scan is over too soon to be seen in several
  // of them, a longer list with more words follows. Words that match nowhere are all searched in
  // the first read of the list, so it is the list's length that makes the scan last: 6 million
  // lines give a handful of frames, a busy machine fewer, and then the longest list follows.
  struct Size {
    long lines;
    int words;
  };
  const Size sizes[] = {{200'000, 10}, {1'000'000, 50}, {6'000'000, 50}, {24'000'000, 50}};
  std::set<std::string> numbersSeen;
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.lines);
    TempDir run;
    writeRepeatedList(run.path("DRAV0494.NAM"), size.lines, 1'000, line2, line1);
    std::vector<std::string> words;
    for (int i = 1; i <= size.words; ++i) words.push_back("qqq" + std::to_string(i));
    PtySession s(run);
    ASSERT_TRUE(answerWords(s, "0494", words));
    std::string halfShown;
    ASSERT_TRUE(s.waitFor(
        [&] {
          if (s.textAt(22, 18, 20) == "NOW SEARCHING LINE #") {
            const std::string digit = s.cellAt(22, 40).glyph;
            if (digit >= "0" && digit <= "9") {
              numbersSeen.insert(s.textAt(22, 40, 8));
            } else if (halfShown.empty()) {
              halfShown = s.dump();
            }
          }
          return s.textAt(10, 20, 41) == " WOULD YOU LIKE TO PRINT OUT THE RESULTS?";
        },
        "the print question after the scan", std::chrono::minutes(2)));
    EXPECT_EQ(halfShown, "") << "the label without its number";
    ASSERT_TRUE(atPrintQuestion(s));
    s.sendKeys("n\r");
    EXPECT_EQ(s.waitExit(), 0);
    if (numbersSeen.size() >= 3) break;
  }
  EXPECT_GE(numbersSeen.size(), 3U) << "too few frames of the scan to judge it";
}

}  // namespace
}  // namespace e2e
