/*
 * Drives console line input with keys typed ahead and checks the value returned, the cells and
 * cursor left on a screen model, and the bytes sent to a redirected output. A test places the
 * cursor and gives LineInput the screen's print and editing sides with a key source, so a read
 * takes keys from the queue and shows them on that screen. When the queue runs dry the source
 * reports the end of input, which ends the process; scripts that expect an answer back therefore
 * put a carriage return after it.
 */
#include "console/line_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>

#include "console/stream_writer.h"
#include "support/run_end.h"
#include "support/screen_rows.h"

using console::Key;
using console::KeySource;
using console::LineInput;
using console::StreamWriter;
using console::TextScreen;
using runerror::ConsoleFlags;

namespace {

// Keys typed ahead of the read; the input ends when they run out.
class ScriptedKeys final : public KeySource {
 public:
  explicit ScriptedKeys(std::string_view typed) {
    for (char c : typed) keys_.push_back(Key::character(static_cast<uint8_t>(c)));
  }
  void add(Key key) { keys_.push_back(key); }
  bool keyWaiting() override { return !keys_.empty(); }
  bool nextKey(Key& key) override {
    // False leaves key untouched and stands for the end of input, not for a pause; a read that
    // still needs keys then ends the run.
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
  }
  void discardWaiting() override { keys_.clear(); }

 private:
  std::deque<Key> keys_;
};

// A redirected standard output captured in a temporary file.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()), writer_(fileno(file_)) {}
  ~CapturedStream() { std::fclose(file_); }
  StreamWriter& writer() { return writer_; }
  std::string bytes() {
    // The writer holds bytes back until a flush, so reading first could miss the latest ones.
    // pread takes its own offset and leaves the file position alone, so later output still goes to
    // the end.
    writer_.flush();
    std::string s;
    char buffer[512];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(fileno(file_), buffer, sizeof buffer, at)) > 0) {
      s.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    return s;
  }

 private:
  // Has to stand before writer_: members are initialised in declaration order, and writer_ takes
  // its descriptor from file_.
  FILE* file_;
  StreamWriter writer_;
};

// Enter on row 10 and one more line end leave row 11 untouched, so the message comes on row 12,
// the second question on row 13 and the cursor on row 14.
TEST(LineInput, RefusedNumberIsAskedAgainTwoRowsBelow) {
  TextScreen screen{endBeforeTheRun()};
  screen.print().setColours(10, 4);
  screen.editing().putCell(11, 1, 'M');
  screen.print().moveCursor(10, 37);
  ScriptedKeys keys("abc\r5\r");
  LineInput input(endBeforeTheRun(), screen.print(), screen.editing(), keys);
  EXPECT_EQ(input.readWholeNumber(""), 5);
  EXPECT_EQ(rowText(screen, 10, 37, 41), "? abc");
  EXPECT_EQ(shownCell(screen, 11, 1).ch, 'M') << "row 11 keeps what it showed";
  EXPECT_EQ(rowText(screen, 12, 1, 16), "Redo from start ");
  // Background 4 in the high four bits and foreground 10 in the low four: 4 * 16 + 10 = 0x4A.
  EXPECT_EQ(shownCell(screen, 12, 1).attr, 0x4A);
  EXPECT_EQ(rowText(screen, 13, 1, 3), "? 5");
  EXPECT_EQ(screen.state().row, 14);
  EXPECT_EQ(screen.state().column, 1);
  EXPECT_FALSE(screen.state().cursorVisible);
}

TEST(LineInput, ErrorTextStandsBeforeRedoFromStart) {
  struct Case {
    const char* typed;
    const char* message;
  };
  // 32768 is one above the largest int16_t. The error text takes row 12 and pushes the rest down a
  // row: Redo from start on 13, the new question on 14, the cursor on 15.
  for (const Case& c : {Case{"32768\r7\r", "Overflow"}, Case{"5.0%\r7\r", "Type mismatch"}}) {
    SCOPED_TRACE(c.typed);
    TextScreen screen{endBeforeTheRun()};
    screen.print().moveCursor(10, 37);
    ScriptedKeys keys(c.typed);
    LineInput input(endBeforeTheRun(), screen.print(), screen.editing(), keys);
    EXPECT_EQ(input.readWholeNumber(""), 7);
    const std::string message = c.message;
    EXPECT_EQ(rowText(screen, 12, 1, static_cast<int>(message.size()) + 1), message + " ");
    EXPECT_EQ(rowText(screen, 13, 1, 15), "Redo from start");
    EXPECT_EQ(rowText(screen, 14, 1, 3), "? 7");
    EXPECT_EQ(screen.state().row, 15);
  }
}

TEST(LineInput, PromptQuestionMarkAndAnswerFollowTheCursor) {
  TextScreen screen{endBeforeTheRun()};
  screen.print().moveCursor(12, 35);
  ScriptedKeys keys("y\r");
  LineInput input(endBeforeTheRun(), screen.print(), screen.editing(), keys);
  EXPECT_EQ(input.readText("  (Y/N)"), "y");
  EXPECT_EQ(rowText(screen, 12, 35, 44), "  (Y/N)? y");
  EXPECT_EQ(screen.state().row, 13);
  EXPECT_EQ(screen.state().column, 1);
}

TEST(LineInput, RefusedTextAndAnswerEndingInColumnEighty) {
  TextScreen screen{endBeforeTheRun()};
  screen.print().moveCursor(7, 36);
  ScriptedKeys keys("04,94\r\"04,94\"\r");
  LineInput input(endBeforeTheRun(), screen.print(), screen.editing(), keys);
  EXPECT_EQ(input.readText(""), "04,94");
  EXPECT_EQ(rowText(screen, 9, 1, 15), "Redo from start");

  // 78 characters from column 3 end in column 80: the line break comes two rows below.
  screen.print().moveCursor(3, 1);
  ScriptedKeys wide(std::string(78, 'w') + "\r");
  LineInput wideInput(endBeforeTheRun(), screen.print(), screen.editing(), wide);
  EXPECT_EQ(wideInput.readText(""), std::string(78, 'w'));
  EXPECT_EQ(shownCell(screen, 3, 80).ch, 'w');
  EXPECT_EQ(screen.state().row, 5);
  EXPECT_EQ(screen.state().column, 1);
}

TEST(LineInput, RedirectedInputBytesAreKeysAndALeftOverLineFeedDoesNothing) {
  TextScreen screen{endBeforeTheRun()};
  screen.print().moveCursor(7, 36);
  // The line feed after the first carriage return is still queued when the second read starts,
  // which has to pass over it to reach the 5.
  ScriptedKeys keys("0494\r\n5\r\n");
  const ConsoleFlags flags{false, true};
  LineInput input(endBeforeTheRun(), screen.print(), screen.editing(), keys, flags);
  EXPECT_EQ(input.readText(""), "0494");
  screen.print().moveCursor(10, 37);
  EXPECT_EQ(input.readWholeNumber(""), 5);
  EXPECT_EQ(rowText(screen, 10, 37, 40), "? 5 ");
}

TEST(LineInput, RedirectedOutputGetsPromptAndAnswerOnEnter) {
  struct Case {
    const char* name;
    bool stdinConsole;
    std::string typed;
    int16_t value;
    std::string stream;
    std::string echoed;  // cells from (10, 37) on the display
  };
  // Two of these after 123 put the cursor on the 2. The expected stream then has 23, the digits
  // from the cursor on, ahead of the whole answer, hence ? 23123.
  const std::string left = "\x1d";  // code 29, one to the left
  const std::vector<Case> cases{
      {"keyboard, answer echoed on the display", true, "abc\r5\r", 5,
       "? abc\r\n\r\nRedo from start\r\n? 5\r\n", "abc"},
      {"enter inside the answer", true, "123" + left + left + "\r", 123, "? 23123\r\n", "123"},
      {"neither side the console, nothing echoed", false, "42\r", 42, "? 42\r\n", "   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen{endBeforeTheRun()};
    CapturedStream stream;
    screen.redirectTo(&stream.writer());
    screen.print().moveCursor(10, 37);
    ScriptedKeys keys(c.typed);
    const ConsoleFlags flags{c.stdinConsole, false};
    LineInput input(endBeforeTheRun(), screen.print(), screen.editing(), keys, flags);
    EXPECT_EQ(input.readWholeNumber(""), c.value);
    EXPECT_EQ(stream.bytes(), c.stream);
    // Both columns are included, so three characters from 37 end at 36 + 3 = 39; three blanks mean
    // that nothing was echoed.
    EXPECT_EQ(rowText(screen, 10, 37, 36 + static_cast<int>(c.echoed.size())), c.echoed);
  }
}

// The run is never started here, so what the end writes goes to standard output alone; each
// child moves standard output onto the standard error that the death test reads.
TEST(LineInputDeathTest, ReadsThatEndTheRun) {
  struct Case {
    const char* name;
    const char* typed;
    ConsoleFlags flags;
    bool wholeNumber;  // else a text
    int exitStatus;
    const char* output;
  };
  const Case cases[] = {
      {.name = "the break key",
       .typed = "ab\x03",
       .flags = {true, true},
       .wholeNumber = false,
       .exitStatus = 0,
       .output = "^\\*Break\\*$"},
      {.name = "the input ending during a read",
       .typed = "12",
       .flags = {},
       .wholeNumber = true,
       .exitStatus = 255,
       .output = "^Input past end of file$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          TextScreen screen{endBeforeTheRun()};
          ScriptedKeys keys(c.typed);
          LineInput input(endBeforeTheRun(), screen.print(), screen.editing(), keys, c.flags);
          if (c.wholeNumber) {
            input.readWholeNumber("");
          } else {
            input.readText("");
          }
        },
        ::testing::ExitedWithCode(c.exitStatus), c.output);
  }
}

}  // namespace
