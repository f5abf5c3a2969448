/*
 * Feeds scripts of keys and idle moments to the line editor and compares the answer text, the
 * cursor and the screen cells with what they should be. Typed characters first collect in a
 * pending group, which enters the answer and the screen when the editor is idle, when another kind
 * of key arrives or when the group is full. The run helper therefore ends each script with an idle
 * moment, while tests about the pending group call feed directly. An editor starts at the print
 * position found when it is built, so the position has to be set before that.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_end.h"
#include "support/screen_rows.h"

using console::CursorShape;
using console::EditStep;
using console::Key;
using console::LineEditor;
using console::ScreenFrame;
using console::SpecialKey;
using console::TextScreen;

namespace {

using enum SpecialKey;

// One step of a script: a key, or a moment with no key waiting.
struct Step {
  // When this is set the key is ignored.
  bool idle = false;
  Key key{};
};

using Script = std::vector<Step>;

// There is no idle moment between the characters, so they count as typed ahead and go in by
// groups.
Script typed(std::string_view text) {
  Script s;
  for (char c : text) s.push_back({false, Key::character(static_cast<uint8_t>(c))});
  return s;
}
Script press(SpecialKey k) { return {{false, Key::of(k)}}; }
Script code(uint8_t c) { return {{false, Key::character(c)}}; }
Script idle() { return {{true, {}}}; }
// Typed at human speed: the group goes in after every character.
Script slowly(std::string_view text) {
  Script s;
  for (char c : text) {
    s.push_back({false, Key::character(static_cast<uint8_t>(c))});
    s.push_back({true, {}});
  }
  return s;
}
// The left script is taken by value and extended, so a chain of + leaves its named operands
// unchanged.
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Returns what the last key gave, or More if the script held no key. The closing idle() puts the
// last group in, so text() and cursorIndex() are complete afterwards.
EditStep run(LineEditor& editor, const Script& script) {
  EditStep last = EditStep::More;
  for (const Step& step : script) {
    if (step.idle) {
      editor.idle();
    } else {
      last = editor.feed(step.key);
    }
  }
  editor.idle();
  return last;
}

class LineEditorTest : public ::testing::Test {
 protected:
  // An editor whose answer starts at (row, column).
  LineEditor& startAt(int row, int column) {
    // Must come before the editor is built, because the editor takes its starting cell from the
    // print position at that moment.
    screen_.editing().setPrintPosition(row, column);
    editor_.emplace(screen_.editing(), true);
    return *editor_;
  }
  // Declared before editor_, so the screen outlives the editor built on it.
  TextScreen screen_{endBeforeTheRun()};
  std::optional<LineEditor> editor_;
};

struct EditCase {
  const char* name;
  Script keys;
  std::string text;
  size_t cursor;
  // Insert mode is not asked of the editor but seen in the cursor shape: a half block when on, an
  // underline when off.
  bool insert;
  int bells;
};

TEST_F(LineEditorTest, KeysChangeTheAnswerAsTheTableSays) {
  const std::string full(255, 'a');
  // Leaves room for five characters: "bcdef" fits exactly, while "bcdefg" is refused whole. A tab
  // from 250 needs six blanks to reach 256, the next multiple of 8, and is refused as well.
  const std::string almost(250, 'a');
  // The idle() between the long text and what follows keeps them in separate groups. 255
  // characters are 15 groups of 16 and 15 left over; without the pause the extra b would join
  // those 15, and the whole group of 16 would be refused, leaving 240. In the bell row the eleven
  // keys after "ab" ring once each.
  const std::vector<EditCase> cases{
      {"typing", typed("abc"), "abc", 3, false, 0},
      {"backspace", typed("abc") + code(8), "ab", 2, false, 0},
      {"backspace at the start takes the first character", typed("abc") + press(Home) + code(8),
       "bc", 0, false, 0},
      {"backspace on an empty answer, no bell", code(8), "", 0, false, 0},
      {"del at the cursor", typed("abc") + code(11) + press(Delete), "bc", 0, false, 0},
      {"del at the end does nothing", typed("abc") + press(Delete), "abc", 3, false, 0},
      {"right at the end appends a blank", typed("ab") + press(Right), "ab ", 3, false, 0},
      {"left at the start does nothing", press(Left), "", 0, false, 0},
      {"left and right with codes 29 and 28", typed("abc") + code(29) + code(29) + code(28), "abc",
       2, false, 0},
      {"tab from 3 types 5 blanks", typed("abc") + code(9), "abc     ", 8, false, 0},
      {"tab from 8 types 8 blanks", typed("abcdefgh") + code(9), "abcdefgh        ", 16, false, 0},
      {"tab overwrites in overwrite mode", typed("abcdefghij") + press(Home) + code(9),
       "        ij", 8, false, 0},
      {"overwrite", typed("abc") + press(Home) + typed("xy"), "xyc", 2, false, 0},
      {"insert", typed("abc") + press(Home) + press(Insert) + typed("xy"), "xyabc", 2, true, 0},
      {"ctrl-r switches insert mode", code(18), "", 0, true, 0},
      {"home switches insert off", press(Insert) + press(Home), "", 0, false, 0},
      {"backspace, del and tab keep insert mode",
       typed("ab") + press(Insert) + code(8) + press(Delete) + code(9), "a       ", 8, true, 0},
      {"code 10 does nothing but insert off", typed("ab") + press(Insert) + code(10), "ab", 2,
       false, 0},
      {"ctrl-e erases to the end", typed("abcd") + press(Home) + press(Right) + code(5), "a", 1,
       false, 0},
      {"ctrl-end erases to the end", typed("abcd") + press(Left) + press(CtrlEnd), "abc", 3, false,
       0},
      {"esc erases the answer", typed("abc") + press(Insert) + code(27), "", 0, false, 0},
      {"ctrl-u erases the answer", typed("abc") + code(21), "", 0, false, 0},
      {"code 127 is typed", code(127), "\x7f", 1, false, 0},
      {"bell keys",
       typed("ab") + press(Up) + press(Down) + press(PageUp) + press(Alt) + code(7) + code(0) +
           press(CtrlHome) + press(CtrlPageDown) + press(Other) + code(30) + press(NoGlyph),
       "ab", 2, false, 11},
      {"function keys do nothing", typed("ab") + press(Insert) + press(F1) + press(F12), "ab", 2,
       true, 0},
      {"the 255th character is accepted", typed(full), full, 255, false, 0},
      {"a 256th is refused", typed(full) + idle() + typed("b"), full, 255, false, 1},
      {"overwrite inside a full answer", typed(full) + press(Home) + typed("bb"),
       "bb" + full.substr(2), 2, false, 0},
      {"insert into a full answer is refused",
       typed(full) + press(Home) + press(Insert) + typed("b"), full, 0, true, 1},
      {"right at the end of a full answer", typed(full) + press(Right), full, 255, false, 1},
      {"a group typed ahead that does not fit is refused whole",
       typed(almost) + idle() + typed("bcdefg"), almost, 250, false, 1},
      {"a group that fits goes in", typed(almost) + idle() + typed("bcdef"), almost + "bcdef", 255,
       false, 0},
      {"a tab that does not fit is refused whole", typed(almost) + code(9), almost, 250, false, 1},
      {"overwrite group running past the end",
       typed(almost) + press(Left) + press(Left) + typed("xyzuvw"),
       std::string(248, 'a') + "xyzuvw", 254, false, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen{endBeforeTheRun()};
    // From column 39 the first row holds 42 characters, so even 255 of them end on row 13 and no
    // case scrolls the screen.
    screen.editing().setPrintPosition(10, 39);
    LineEditor editor(screen.editing(), true);
    EXPECT_EQ(run(editor, c.keys), EditStep::More);
    EXPECT_EQ(editor.text(), c.text);
    EXPECT_EQ(editor.cursorIndex(), c.cursor);
    // Has to come before the frame is taken, since the shape checked below is set when the cursor
    // is shown.
    editor.showCursor();
    const ScreenFrame shown = screen.frames().takeFrame();
    EXPECT_EQ(shown.cursorShape, c.insert ? CursorShape::HalfBlock : CursorShape::Underline);
    EXPECT_EQ(shown.bells, c.bells);
  }
}

TEST_F(LineEditorTest, WordMovesStopOnTheFirstCharacterOfAWord) {
  LineEditor& editor = startAt(10, 1);
  run(editor, typed("ab cd"));
  // In "ab cd" the words start at 0 and 3 and the end is 5. Moving left from 0 stays there, and
  // moving right from the last word goes to the end. Codes 2 and 6 act as Ctrl-Left and
  // Ctrl-Right.
  const std::vector<std::pair<Script, size_t>> moves{{press(CtrlLeft), 3}, {press(CtrlLeft), 0},
                                                     {press(CtrlLeft), 0}, {press(CtrlRight), 3},
                                                     {code(6), 5},         {code(2), 3}};
  for (size_t i = 0; i < moves.size(); ++i) {
    SCOPED_TRACE("move " + std::to_string(i));
    run(editor, moves[i].first);
    EXPECT_EQ(editor.cursorIndex(), moves[i].second);
  }
  // The tab fills 5 to 7 with blanks, the dots land on 8 and 9 and x on 10. From the end at 11,
  // one move left must reach x.
  run(editor, press(End) + code(9) + typed("..x"));
  run(editor, code(2));
  EXPECT_EQ(editor.cursorIndex(), 10U) << "separators are passed over first";
}

TEST_F(LineEditorTest, EnterAndBreakPutThePendingGroupInFirst) {
  LineEditor& editor = startAt(10, 39);
  // Keys are fed directly because run() would end with an idle moment and put the group in too
  // early.
  for (Step s : typed("ab")) editor.feed(s.key);
  EXPECT_EQ(rowText(screen_, 10, 39, 40), "  ") << "typed ahead, not shown yet";
  EXPECT_EQ(editor.feed(Key::character(13)), EditStep::Done);
  EXPECT_EQ(editor.text(), "ab");
  EXPECT_EQ(rowText(screen_, 10, 39, 40), "ab");

  LineEditor other(screen_.editing(), true);
  for (Step s : typed("xy")) other.feed(s.key);
  EXPECT_EQ(other.feed(Key::character(3)), EditStep::Break);
  EXPECT_EQ(other.text(), "xy");
}

TEST_F(LineEditorTest, GroupsOfSixteenGoInWhenTheSeventeenthArrives) {
  LineEditor& editor = startAt(10, 1);
  for (Step s : typed("abcdefghijklmnop")) editor.feed(s.key);
  // Sixteen characters fill the group but do not send it; it goes in only when one more needs the
  // room.
  EXPECT_EQ(editor.text(), "");
  EXPECT_EQ(rowText(screen_, 10, 1, 17), std::string(17, ' '));
  editor.feed(Key::character('q'));
  EXPECT_EQ(editor.text(), "abcdefghijklmnop");
  EXPECT_EQ(rowText(screen_, 10, 1, 17), "abcdefghijklmnop ") << "the seventeenth still pending";
}

TEST_F(LineEditorTest, ShorterAnswerBlanksTheFreedCellsAndEscReturnsToTheAnchor) {
  for (int c = 39; c <= 45; ++c) screen_.editing().putCell(10, c, 176);  // the caller's shade marks
  LineEditor& editor = startAt(10, 39);
  // With a pause after every character the answer grows cell by cell, so it has covered columns 39
  // to 42 and no more. The marks from 43 on must survive all the edits below.
  run(editor, slowly("abcd"));
  EXPECT_EQ(rowText(screen_, 10, 39, 45), "abcd\xb0\xb0\xb0");
  run(editor, code(8));
  EXPECT_EQ(rowText(screen_, 10, 39, 45), "abc \xb0\xb0\xb0");
  // Deleting the first character moves "bc" to columns 39 and 40, and the freed cell 41 must be
  // blanked along with 42.
  run(editor, press(Home) + press(Delete));
  EXPECT_EQ(rowText(screen_, 10, 39, 45), "bc  \xb0\xb0\xb0");
  EXPECT_EQ(screen_.state().column, 39);
  run(editor, press(End) + code(27));
  EXPECT_EQ(rowText(screen_, 10, 39, 45), "    \xb0\xb0\xb0");
  EXPECT_EQ(screen_.state().row, 10);
  EXPECT_EQ(screen_.state().column, 39);
}

// "ab" fills columns 79 and 80, which puts the cursor on row 11, column 1. The editor clears the X
// there because the cursor needs a cell of its own to show in.
TEST_F(LineEditorTest, CursorPastColumnEightyWritesTheNextCellAndShowsThere) {
  screen_.editing().putCell(11, 1, 'X');
  LineEditor& editor = startAt(10, 79);
  run(editor, typed("ab"));
  EXPECT_EQ(rowText(screen_, 10, 79, 80), "ab");
  EXPECT_EQ(shownCell(screen_, 11, 1).ch, ' ') << "a blank is written where the cursor shows";
  EXPECT_EQ(screen_.state().row, 11);
  EXPECT_EQ(screen_.state().column, 1);
  run(editor, press(Left));
  EXPECT_EQ(screen_.state().row, 10);
  EXPECT_EQ(screen_.state().column, 80);
  // The cursor is on b again, so c replaces it in column 80 and d goes on to the next row, leaving
  // the cursor on row 11.
  run(editor, typed("cd"));
  EXPECT_EQ(rowText(screen_, 10, 79, 80), "ac");
  EXPECT_EQ(shownCell(screen_, 11, 1).ch, 'd');
  editor.breakLine();
  EXPECT_EQ(screen_.state().row, 12) << "Enter breaks from the row of the cursor";
  EXPECT_EQ(screen_.state().column, 1);
}

TEST_F(LineEditorTest, EnterBreaksFromTheCursorRowAndBreakGoesPastTheEnd) {
  LineEditor& editor = startAt(5, 1);
  // A hundred characters fill row 5 and 20 cells of row 6, and Home brings the cursor back to row
  // 5. The break then leads to row 6, although the answer still has text there.
  run(editor, typed(std::string(100, 'x')) + press(Home));
  editor.breakLine();
  EXPECT_EQ(screen_.state().row, 6) << "Enter on the first row of a two-row answer";
  EXPECT_EQ(screen_.state().column, 1);

  screen_.editing().setPrintPosition(10, 39);
  LineEditor other(screen_.editing(), true);
  run(other, typed("abc") + press(Home));
  // Unlike breakLine(), this goes by the end of the answer and not by the cursor: three characters
  // from column 39 end before column 42.
  other.moveCursorPastEnd();
  EXPECT_EQ(screen_.state().row, 10);
  EXPECT_EQ(screen_.state().column, 42);
}

TEST_F(LineEditorTest, AnswerWrappingPastRowTwentyFourScrollsAndTheAnchorMovesUp) {
  // Marks on the first two rows make the scroll visible: after one row of scrolling the S from row
  // 2 stands in row 1.
  screen_.editing().putCell(1, 1, 'T');
  screen_.editing().putCell(2, 1, 'S');
  LineEditor& editor = startAt(24, 79);
  run(editor, typed("abc"));
  EXPECT_EQ(shownCell(screen_, 1, 1).ch, 'S') << "the text window scrolled up by one row";
  EXPECT_EQ(rowText(screen_, 23, 79, 80), "ab");
  EXPECT_EQ(shownCell(screen_, 24, 1).ch, 'c');
  EXPECT_EQ(screen_.state().row, 24);
  EXPECT_EQ(screen_.state().column, 2);
  // The c needs a row below 24, so the text moves up by one and the start of the answer is now row
  // 23. Home would land a row too low if the editor kept its old starting row.
  run(editor, press(Home));
  EXPECT_EQ(screen_.state().row, 23);
  EXPECT_EQ(screen_.state().column, 79);
}

TEST_F(LineEditorTest, AnswerStartingOnAFullRowStartsOnTheNextRow) {
  screen_.editing().putCell(11, 1, 'X');
  // Column 81 stands for a row that is already full. The editor moves to the next row while being
  // built, so the X is gone before any key is typed.
  LineEditor& editor = startAt(10, 81);
  EXPECT_EQ(shownCell(screen_, 11, 1).ch, ' ');
  run(editor, typed("ab"));
  EXPECT_EQ(rowText(screen_, 11, 1, 2), "ab");
}

TEST_F(LineEditorTest, CtrlTSwitchesTheKeyLineAndLeavesTheAnswer) {
  LineEditor& editor = startAt(10, 39);
  run(editor, typed("ab") + code(20));
  EXPECT_TRUE(screen_.state().keyLineShown);
  EXPECT_EQ(shownCell(screen_, 25, 1).ch, '1');
  EXPECT_EQ(shownCell(screen_, 25, 9).ch, '2');
  // The labels stand eight columns apart, so the tenth starts at 1 + 9 * 8 = 73.
  EXPECT_EQ(rowText(screen_, 25, 73, 74), "10");
  EXPECT_EQ(screen_.state().row, 10);
  // Drawing the key line on row 25 must not carry the cursor along: it stays after "ab", at 39 + 2
  // = 41.
  EXPECT_EQ(screen_.state().column, 41);
  run(editor, code(20) + typed("c"));
  EXPECT_FALSE(screen_.state().keyLineShown);
  EXPECT_EQ(rowText(screen_, 25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(editor.text(), "abc");
}

TEST_F(LineEditorTest, CursorShapeFollowsInsertMode) {
  LineEditor& editor = startAt(10, 39);
  editor.showCursor();
  EXPECT_TRUE(screen_.state().cursorVisible);
  EXPECT_EQ(screen_.state().cursorShape, CursorShape::Underline);
  editor.hideCursor();
  EXPECT_FALSE(screen_.state().cursorVisible);
  // Insert mode is switched while the cursor is hidden, and the new shape must show the next time
  // it appears.
  run(editor, press(Insert));
  editor.showCursor();
  EXPECT_EQ(screen_.state().cursorShape, CursorShape::HalfBlock);
}

// The answer is edited as usual, with Escape erasing "abc" before x is typed, but the cells stay
// blank and the print position stays at column 39.
TEST_F(LineEditorTest, WithoutEchoNothingIsWritten) {
  screen_.editing().setPrintPosition(10, 39);
  LineEditor editor(screen_.editing(), false);
  run(editor, typed("abc") + press(Left) + code(27) + typed("x"));
  EXPECT_EQ(editor.text(), "x");
  EXPECT_EQ(rowText(screen_, 10, 39, 41), "   ");
  EXPECT_EQ(screen_.state().column, 39);
}

}  // namespace
