// The entry screen, its prompts and the word count as a user sees them in a terminal.
#include <signal.h>

#include <sstream>
#include <vector>

#include "support/dialog_steps.h"

namespace e2e {
namespace {

// The entry screen as it waits for the list code, before anything is typed.
const std::vector<Span> entrySpans = {
    {3, 25, "WELCOME TO DRAVSEEK Version 2.1", 14, 4},
    {5, 10, "PLEASE INPUT THE DATE OF THE DRAVLIST YOU WISH TO BE SEARCHED.", 7, 4},
    {6, 3, "   EXAMPLE: IF THE FILENAME OF THE DRAVLIST IS DRAV", 7, 4},
    {6, 54, "0494", 3, 4},
    {6, 58, ".NAM TYPE IN ", 7, 4},
    {6, 71, "0494", 3, 4},
    {7, 36, "? ", 10, 4},
    {7, 38, "░░░░", 14, 4},
    {7, 54, "▀▀▀▀", 3, 4},
    {7, 71, "▀▀▀▀", 3, 4},
};

// Every cell of the top-left 80x25: the spans where they stand, blanks on red in rows 1 to 24
// and blanks on row25Background in row 25 everywhere else.
::testing::AssertionResult showsScreen(const PtySession& s, const std::vector<Span>& spans,
                                       int row25Background) {
  std::vector<std::vector<Cell>> expected(25, std::vector<Cell>(80, Cell{" ", -1, 4}));
  for (Cell& cell : expected[24]) cell.bg = row25Background;
  for (const Span& span : spans) {
    int col = span.col;
    for (const std::string& glyph : codePoints(span.text)) {
      expected[span.row - 1][col++ - 1] = Cell{glyph, span.fg, span.bg};
    }
  }
  std::ostringstream wrong;
  int faults = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell want = expected[r - 1][c - 1];
      const Cell got = s.cellAt(r, c);
      const bool fgSeen = want.glyph != " ";
      if (got.glyph != want.glyph || got.bg != want.bg || (fgSeen && got.fg != want.fg)) {
        if (++faults <= 12) {
          wrong << "(" << r << ", " << c << "): \"" << got.glyph << "\" " << got.fg << " on "
                << got.bg << ", expected \"" << want.glyph << "\" "
                << (fgSeen ? std::to_string(want.fg) : std::string("any")) << " on " << want.bg
                << "\n";
        }
      }
    }
  }
  if (faults == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults << " cells differ:\n" << wrong.str() << s.dump();
}

class EntryScreen : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(EntryScreen, ShowsTheExampleMarksAndPromptOnRedWithRow25Black) {
  // The same colours whether or not the terminal says it takes 24-bit colour.
  for (bool colorTerm : {true, false}) {
    SCOPED_TRACE(colorTerm ? "COLORTERM=truecolor" : "COLORTERM unset");
    TempDir run;
    PtyOptions options;
    options.env.colorTerm = colorTerm;
    PtySession s(run, options);
    ASSERT_TRUE(atListCode(s));
    EXPECT_TRUE(showsScreen(s, entrySpans, 0));
    const Cursor c = s.cursor();
    EXPECT_EQ(c.row, 7);
    EXPECT_EQ(c.col, 38);
    EXPECT_TRUE(c.visible);
  }
}

TEST_F(EntryScreen, ListCodeGivesThanksAndTheCountPrompt) {
  PtySession s(dir);
  ASSERT_TRUE(answerListCode(s, "0494"));
  std::vector<Span> spans = entrySpans;
  spans.push_back({7, 38, "0494", 10, 4});  // typed over the shade marks
  spans.push_back({8, 36, "THANKS", 15, 4});
  spans.push_back({9, 2,
                   " NOW PLEASE INPUT THE NUMBER OF ITEMS THAT YOU WANT TO SEARCH FOR. LIMIT = 50",
                   7, 4});
  spans.push_back({10, 37, "? ", 10, 4});
  spans.push_back({10, 39, "░░", 14, 4});
  EXPECT_TRUE(showsScreen(s, spans, 0));
}

TEST_F(EntryScreen, RefusedCountIsAskedAgainBelowWithRow11Untouched) {
  PtySession s(dir);
  ASSERT_TRUE(answerListCode(s, "0494"));
  s.sendKeys("abc\r");
  ASSERT_TRUE(s.waitForText(12, 1, "Redo from start"));
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_TRUE(shows(s, {10, 37, "? abc", 10, 4}));
  EXPECT_TRUE(blankFrom(s, 11, 1, 4));
  EXPECT_TRUE(shows(s, {12, 1, "Redo from start", 10, 4}));
  EXPECT_TRUE(blankFrom(s, 12, 16, 4));
  EXPECT_TRUE(shows(s, {13, 1, "? ", 10, 4}));
  EXPECT_TRUE(blankFrom(s, 13, 3, 4));
  const Cursor c = s.cursor();
  EXPECT_EQ(c.row, 13);
  EXPECT_EQ(c.col, 3);
  EXPECT_TRUE(c.visible);

  s.sendKeys("5\r");
  ASSERT_TRUE(atWord(s, 1));
  EXPECT_TRUE(shows(s, {11, 36, "THANKS", 15, 4}));
  EXPECT_TRUE(shows(s, {12, 1, "Redo from start", 10, 4}));
  EXPECT_TRUE(shows(s, {12, 28, "TYPE IN ITEM NUMBER:", 14, 4}));
  EXPECT_TRUE(shows(s, {12, 48, " 1 ", 15, 4}));
}

TEST_F(EntryScreen, CtrlTShowsTheFunctionKeyLineAndHidesItAgain) {
  PtySession s(dir);
  ASSERT_TRUE(atListCode(s));
  s.sendKeys("\x14");
  const std::string labels =
      "1       2       3       4       5       6       7       8       9       10      ";
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(25) == labels; }, "the function-key line"));
  // Drawn in the colours of the prompt, 10 on 4.
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(shows(s, {25, 1 + 8 * (k - 1), std::to_string(k), 10, 4}));
  }
  EXPECT_TRUE(shows(s, {25, 75, "      ", 10, 4}));

  s.sendKeys("\x14");
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(25) == std::string(80, ' '); }, "row 25 blank"));
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_TRUE(blankFrom(s, 25, 1, 4));
  const Cursor c = s.cursor();
  EXPECT_EQ(c.row, 7);
  EXPECT_EQ(c.col, 38);
}

TEST_F(EntryScreen, CountAbove50OrZeroShowsTheRejectionAndEndsNormally) {
  for (const char* count : {"51", "0"}) {
    SCOPED_TRACE(count);
    TempDir run;
    PtySession s(run);
    ASSERT_TRUE(answerListCode(s, "0494"));
    s.sendKeys(std::string(count) + "\r");
    // No closing prompt: the program ends without a key.
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_TRUE(showsScreen(
        s, {{13, 15, "YOU INPUT INCORRECT INFO. PLEASE RUN DRAVSEEK AGAIN", 14, 1}}, 4));
    EXPECT_TRUE(run.listFiles().empty());
  }
}

TEST_F(EntryScreen, BiggerTerminalShowsTheSameCellsAndAResizeRedrawsThem) {
  PtyOptions options;
  options.rows = 30;
  options.cols = 100;
  PtySession s(dir, options);
  ASSERT_TRUE(atListCode(s));
  s.sendKeys("04");
  ASSERT_TRUE(s.waitFor([&] { return s.cursor().col == 40; }, "04 typed"));
  ASSERT_TRUE(s.waitForKeyWait());
  std::vector<Span> spans = entrySpans;
  spans.push_back({7, 38, "04", 10, 4});
  EXPECT_TRUE(showsScreen(s, spans, 0));

  // A terminal may lose what it showed when its window changes; the program must draw it anew.
  // The cursor and the pen stay as the program left them, as they do in a real terminal.
  s.writeAfter(
      "\x1b"
      "7\x1b[0m\x1b[H\x1b[2J\x1b"
      "8");
  s.resize(28, 90);
  ASSERT_TRUE(s.waitForText(3, 25, "WELCOME TO DRAVSEEK Version 2.1"));
  ASSERT_TRUE(s.waitFor([&] { return s.cursor().row == 7 && s.cursor().col == 40; },
                        "the cursor back after 04"));
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_TRUE(showsScreen(s, spans, 0));
  EXPECT_TRUE(s.cursor().visible);
}

TEST_F(EntryScreen, TooSmallATerminalShowsTheScreenOnceMadeBigEnough) {
  PtyOptions options;
  options.rows = 20;
  options.cols = 70;
  PtySession s(dir, options);
  ASSERT_TRUE(s.waitForKeyWait());
  s.resize(25, 80);
  // The window showed the welcome line and the cursor's cell already: only the cells beyond it
  // tell that the program has drawn the whole screen.
  ASSERT_TRUE(s.waitFor([&] { return static_cast<bool>(showsScreen(s, entrySpans, 0)); },
                        "the whole entry screen"));
  ASSERT_TRUE(s.waitFor([&] { return s.cursor().row == 7 && s.cursor().col == 38; },
                        "the cursor at the list-code field"));
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_TRUE(showsScreen(s, entrySpans, 0));
  EXPECT_TRUE(s.cursor().visible);
}

}  // namespace
}  // namespace e2e
