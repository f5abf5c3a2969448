// The screen model, read back cell by cell: wrap, scroll, the fit rule on the screen, the
// control characters, clear and the key line, and the plain console output of program end.
#include "console/text_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "console/console_writer.h"
#include "console/counted_rows.h"
#include "support/run_end.h"
#include "support/screen_rows.h"

using console::Cell;
using console::ConsoleWriter;
using console::CountedRow;
using console::screenColumns;
using console::ScreenFrame;
using console::screenRows;
using console::ScreenView;
using console::TextScreen;
using console::textWindowRows;
using print::ItemEnd;
using print::printItem;

namespace {

// An attribute byte holds the background in its high half and the foreground in its low half:
// setColours(14, 4) gives 4 * 16 + 14 = 0x4E. The second value, 7 on 0, is what the cells from
// fillRows carry on a new screen.
constexpr uint8_t yellowOnRed = 0x4E;
constexpr uint8_t whiteOnBlack = 0x07;

// Compares character and attribute of each cell from column `from` to column `to`, both included.
// It takes a frame to do so, and taking a frame resets the bell count, so check bells before
// calling this.
bool rowIs(TextScreen& s, int row, uint8_t ch, uint8_t attr, int from = 1, int to = screenColumns) {
  const ScreenFrame frame = s.frames().takeFrame();
  for (int c = from; c <= to; ++c) {
    if (frame.cell(row, c) != Cell{ch, attr}) return false;
  }
  return true;
}

// Every row filled with its own letter, so that a scroll shows which row went where.
void fillRows(TextScreen& s) {
  // Row 1 holds 'A', row 24 'X' and row 25 'Y'. After one scroll of the text window, row 1 reads
  // 'B' and row 23 reads 'X', while 'Y' stays put.
  for (int r = 1; r <= screenRows; ++r) {
    for (int c = 1; c <= screenColumns; ++c)
      s.editing().putCell(r, c, static_cast<uint8_t>('A' + r - 1));
  }
}

// The column may be 81, one past the last cell: the row is full and the break to the next row has
// not been made yet.
void expectCursor(const TextScreen& s, int row, int column) {
  EXPECT_EQ(s.state().row, row);
  EXPECT_EQ(s.state().column, column);
}

// Eighty blanks fill row 1, the 81st lands on row 2, and the line end goes on to row 3. The 'B'
// left at row 2, column 2 proves that a line end does not paint the rest of its row.
TEST(TextScreenPaint, EightyOneBlanksWrapOneBlankAndLeaveNoEmptyRow) {
  TextScreen s{endBeforeTheRun()};
  fillRows(s);
  s.print().setColours(14, 4);
  const std::string line(81, ' ');
  s.print().moveCursor(1, 1);
  printItem(s.print(), line, ItemEnd::EndLine);
  EXPECT_TRUE(rowIs(s, 1, ' ', yellowOnRed));
  EXPECT_EQ(shownCell(s, 2, 1), (Cell{' ', yellowOnRed}));
  EXPECT_EQ(shownCell(s, 2, 2), (Cell{'B', whiteOnBlack}));
  expectCursor(s, 3, 1);

  // With the first print this makes 24. The twelfth starts on row 23 and scrolls once; each of the
  // twelve after it starts on row 24 and scrolls twice, once for the wrap and once for the line
  // end. Those 25 scrolls push out every lettered row, so the window is left wholly in the current
  // colours.
  for (int i = 1; i < textWindowRows; ++i) printItem(s.print(), line, ItemEnd::EndLine);
  for (int r = 1; r <= textWindowRows; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_TRUE(rowIs(s, r, ' ', yellowOnRed));
  }
  EXPECT_TRUE(rowIs(s, 25, 'Y', whiteOnBlack));
  expectCursor(s, 24, 1);
}

// The fit rule: an item that would pass column 80 gets a line end first, unless it starts at
// column 1, where it wraps instead.
TEST(TextScreenPaint, ItemsAtSetPositions) {
  struct Case {
    const char* name;
    int row, column;
    std::string text;
    int firstRow, firstColumn;  // where the item's first character lands
    int lastRow, lastColumn;    // and its last
    int endRow, endColumn;      // the cursor after the line end
  };
  // From column 48, 33 characters end at 48 + 33 - 1 = 80 and stay; 34 would end at 81 and move
  // down whole. In the row 24 case, the early line end scrolls, the text goes on row 24, and the
  // closing line end scrolls it up to row 23.
  const Case cases[] = {
      {"62 blanks fill row 20 from 19", 20, 19, std::string(62, '#'), 20, 19, 20, 80, 21, 1},
      {"33 characters fit from column 48", 20, 48, std::string(33, '#'), 20, 48, 20, 80, 21, 1},
      {"34 characters get a line end first", 20, 48, std::string(34, '#'), 21, 1, 21, 34, 22, 1},
      {"81 characters from column 1 wrap", 5, 1, std::string(81, '#'), 5, 1, 6, 1, 7, 1},
      {"a long item on row 24 scrolls", 24, 60, std::string(30, '#'), 23, 1, 23, 30, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s{endBeforeTheRun()};
    s.print().moveCursor(static_cast<int16_t>(c.row), static_cast<int16_t>(c.column));
    printItem(s.print(), c.text, ItemEnd::EndLine);
    EXPECT_EQ(shownCell(s, c.firstRow, c.firstColumn).ch, '#');
    EXPECT_EQ(shownCell(s, c.lastRow, c.lastColumn).ch, '#');
    // The neighbours on both sides must still be blank, which catches text that begins too early
    // or runs on too long. At the screen's edges there is no neighbour to read.
    if (c.firstColumn > 1) {
      EXPECT_EQ(shownCell(s, c.firstRow, c.firstColumn - 1).ch, ' ');
    }
    if (c.lastColumn < screenColumns) {
      EXPECT_EQ(shownCell(s, c.lastRow, c.lastColumn + 1).ch, ' ');
    }
    expectCursor(s, c.endRow, c.endColumn);
  }
}

// A number takes a sign place, its digits and one blank. The sign place is blank for zero and
// above, so 7 covers columns 48 to 50 and leaves the dots at 51 and 52.
TEST(TextScreenPaint, NumbersPrintWithSignAndTrailingBlank) {
  struct Case {
    int16_t value;
    std::string cells;  // columns 48 to 52
  };
  const Case cases[] = {{7, " 7 .."}, {12, " 12 ."}, {-12, "-12 ."}, {0, " 0 .."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TextScreen s{endBeforeTheRun()};
    // Dots make the blanks that are printed visible; on an empty row a missing trailing blank
    // would go unnoticed.
    for (int col = 1; col <= screenColumns; ++col) s.editing().putCell(12, col, '.');
    s.print().moveCursor(12, 48);
    printItem(s.print(), c.value, ItemEnd::EndLine);
    EXPECT_EQ(rowText(s, 12, 48, 52), c.cells);
    expectCursor(s, 13, 1);
  }
}

// Ten characters from column 71 fill the row and leave the cursor at column 81. The pending break
// and the line end of the empty item must merge into one step, to row 4 and not row 5.
TEST(TextScreenPaint, EmptyTextOnAFullRowIsOneLineBreak) {
  TextScreen s{endBeforeTheRun()};
  s.print().moveCursor(3, 71);
  printItem(s.print(), std::string(10, 'x'), ItemEnd::Continue);
  expectCursor(s, 3, 81);
  EXPECT_EQ(s.print().column(), 81);
  printItem(s.print(), "", ItemEnd::EndLine);
  expectCursor(s, 4, 1);
}

// A line end on row 25 has no row below it, so it scrolls rows 1 to 24 and puts the cursor on row
// 24, just as one on row 24 does. The freed row takes the current colours and row 25 is untouched.
TEST(TextScreenPaint, LineEndsOnRows24And25ScrollOnlyTheTextWindow) {
  for (int16_t row : {24, 25}) {
    SCOPED_TRACE(row);
    TextScreen s{endBeforeTheRun()};
    fillRows(s);
    s.print().setColours(14, 4);
    s.print().moveCursor(row, 5);
    s.print().endLine();
    EXPECT_TRUE(rowIs(s, 1, 'B', whiteOnBlack));
    EXPECT_TRUE(rowIs(s, 23, 'X', whiteOnBlack));
    EXPECT_TRUE(rowIs(s, 24, ' ', yellowOnRed));
    EXPECT_TRUE(rowIs(s, 25, 'Y', whiteOnBlack));
    expectCursor(s, 24, 1);
  }
}

TEST(TextScreenPaint, NewColoursApplyToLaterCellsOnly) {
  TextScreen s{endBeforeTheRun()};
  s.print().setColours(14, 1);
  printItem(s.print(), "old", ItemEnd::Continue);
  // Foreground 20 is 16 + 4: the 16 becomes the blink bit 0x80 and the 4 stays. Background 12
  // loses its 8 in the attribute, giving 0x40, yet the state keeps 20 and 12 as they were passed.
  s.print().setColours(20, 12);  // blinking red, background 12 shows as 4
  printItem(s.print(), "new", ItemEnd::Continue);
  EXPECT_EQ(shownCell(s, 1, 1).attr, 0x1E);
  EXPECT_EQ(shownCell(s, 1, 4).attr, 0x80 | 0x40 | 0x04);
  EXPECT_EQ(s.state().foreground, 20);
  EXPECT_EQ(s.state().background, 12);
}

TEST(TextScreenControl, ControlCharactersActOnTheCursor) {
  struct Case {
    const char* name;
    int row, column;
    std::string text;
    int endRow, endColumn;
    int blanksWritten;  // on the start row, from the start column
  };
  // Tab stops lie at columns 1, 9, 17 and so on, and a tab writes blanks up to the next one: 3
  // from column 6, but a whole 8 from column 9. Cursor moves write nothing, and up and left do
  // nothing on row 25.
  const Case cases[] = {
      {"tab from column 1", 5, 1, "\t", 5, 9, 8},
      {"tab on a tab stop writes a whole stop", 5, 9, "\t", 5, 17, 8},
      {"tab from column 6", 5, 6, "\t", 5, 9, 3},
      {"tab on a full row breaks first", 5, 81, "\t", 6, 9, 0},
      {"line feed", 5, 30, "\n", 6, 1, 0},
      {"carriage return", 5, 30, "\r", 6, 1, 0},
      {"home", 7, 30, "\x0b", 1, 1, 0},
      {"right", 5, 30, "\x1c", 5, 31, 0},
      {"right at column 80 goes down", 5, 80, "\x1c", 6, 1, 0},
      {"right at column 80 of row 24 stays", 24, 80, "\x1c", 24, 80, 0},
      {"right on a full row goes down", 5, 81, "\x1c", 6, 1, 0},
      {"left", 5, 30, "\x1d", 5, 29, 0},
      {"left at column 1 goes up", 5, 1, "\x1d", 4, 80, 0},
      {"left at column 1 of row 1 stays", 1, 1, "\x1d", 1, 1, 0},
      {"left at column 1 of row 25 stays", 25, 1, "\x1d", 25, 1, 0},
      {"left on a full row", 5, 81, "\x1d", 5, 80, 0},
      {"up", 5, 30, "\x1e", 4, 30, 0},
      {"up on row 1 stays", 1, 30, "\x1e", 1, 30, 0},
      {"up on row 25 stays", 25, 30, "\x1e", 25, 30, 0},
      {"down", 5, 30, "\x1f", 6, 30, 0},
      {"down on row 24 stays", 24, 30, "\x1f", 24, 30, 0},
      {"bell does not move", 5, 30, "\a", 5, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s{endBeforeTheRun()};
    // The letters are needed for the blank count below: on an empty screen, blanks written by a
    // tab could not be told from untouched cells.
    fillRows(s);
    // Sets the position directly because some cases start at column 81, which moveCursor refuses.
    s.editing().setPrintPosition(c.row, c.column);
    s.print().writeText(c.text);
    expectCursor(s, c.endRow, c.endColumn);
    int blanks = 0;
    // The column test comes first, so a start at column 81 reads no cell and counts 0. The blanks
    // that tab writes on row 6 are not counted, since only the start row is looked at.
    for (int col = c.column; col <= screenColumns && shownCell(s, c.row, col).ch == ' '; ++col)
      ++blanks;
    EXPECT_EQ(blanks, c.blanksWritten);
  }
}

TEST(TextScreenControl, BellAndFormFeed) {
  TextScreen s{endBeforeTheRun()};
  fillRows(s);
  s.print().setColours(2, 1);
  s.editing().setPrintPosition(5, 5);
  s.print().writeText("\a\a\x0c");
  // Taking a frame hands over the bells rung so far and resets the count, hence 2 and then 0. This
  // has to come before the rowIs calls, which take frames themselves. The form feed that follows
  // the bells does not drop them.
  EXPECT_EQ(s.frames().takeFrame().bells, 2);
  EXPECT_EQ(s.frames().takeFrame().bells, 0);
  for (int r = 1; r <= screenRows; ++r) EXPECT_TRUE(rowIs(s, r, ' ', 0x12)) << "row " << r;
  expectCursor(s, 1, 1);
}

// Without the key line a clear blanks all 25 rows; with it, row 25 gets the key texts instead,
// also in the current colours.
TEST(TextScreenClear, ClearUsesTheCurrentColoursAndDrawsTheKeyLine) {
  TextScreen s{endBeforeTheRun()};
  fillRows(s);
  s.print().setColours(10, 4);
  s.print().moveCursor(10, 10);
  s.print().clear();
  for (int r = 1; r <= screenRows; ++r) EXPECT_TRUE(rowIs(s, r, ' ', 0x4A)) << "row " << r;
  expectCursor(s, 1, 1);

  s.editing().setKeyLine(true);
  s.print().setColours(14, 1);
  s.print().clear();
  // Ten fields of 8 columns each, 80 in all, so the comparison covers the whole row including the
  // padding.
  const std::string keys =
      "1       2       3       4       5       6       7       8       9       10      ";
  EXPECT_EQ(rowText(s, 25), keys);
  EXPECT_TRUE(rowIs(s, 24, ' ', 0x1E));
  for (int c = 1; c <= screenColumns; ++c) EXPECT_EQ(shownCell(s, 25, c).attr, 0x1E) << c;

  // The end of the run takes the key line away and blanks row 25, but keeps the colours the row
  // had.
  s.report().endOfRun();
  EXPECT_FALSE(s.state().keyLineShown);
  EXPECT_TRUE(rowIs(s, 25, ' ', 0x1E));
  EXPECT_TRUE(s.state().cursorVisible);
}

TEST(TextScreenClear, InBoundsArgumentsAreTaken) {
  TextScreen s{endBeforeTheRun()};
  // The largest values allowed: 31 gives the blink bit and foreground 15, and background 15 is cut
  // to 7, so the attribute is 0x80 + 0x70 + 0x0F = 0xFF.
  s.print().setColours(31, 15);
  EXPECT_EQ(s.state().attribute, 0xFF);
  s.print().setColours(0, 0);
  EXPECT_EQ(s.state().attribute, 0x00);
  s.print().moveCursor(25, 80);
  expectCursor(s, 25, 80);
  s.print().moveCursor(1, 1);
  expectCursor(s, 1, 1);
}

TEST(TextScreenDeathTest, BadArgumentsEndTheRunWithIllegalFunctionCall) {
  // The threadsafe style runs the test program anew for each death test instead of continuing in a
  // plain fork, so the child does not depend on threads of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*call)(TextScreen&);
  };
  const Case cases[] = {
      {"foreground 32", [](TextScreen& s) { s.print().setColours(32, 4); }},
      {"foreground -1", [](TextScreen& s) { s.print().setColours(-1, 4); }},
      {"background 16", [](TextScreen& s) { s.print().setColours(14, 16); }},
      {"row 0", [](TextScreen& s) { s.print().moveCursor(0, 1); }},
      {"row 26", [](TextScreen& s) { s.print().moveCursor(26, 1); }},
      {"column 0", [](TextScreen& s) { s.print().moveCursor(1, 0); }},
      {"column 81", [](TextScreen& s) { s.print().moveCursor(1, 81); }},
      {"row 25 under the key line",
       [](TextScreen& s) {
         // Row 25 is a valid target otherwise; it is the key line that makes the same call
         // illegal.
         s.editing().setKeyLine(true);
         s.print().moveCursor(25, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_EXIT matches its pattern against standard error only, so the child first points
    // standard output there. The pattern is anchored at both ends, so any additional output fails
    // the case.
    TextScreen s{endBeforeTheRun()};
    // Before the run has started the report is the message text alone, on standard output.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          c.call(s);
        },
        testing::ExitedWithCode(255), "^Illegal function call$");
  }
}

// Plain console output differs from printing: it may use row 25, scrolls all 25 rows, and takes
// over the colours already in the cells it writes to.
TEST(ConsoleWriter, ReportLinesScrollTheWholeScreenAndKeepTheColours) {
  TextScreen s{endBeforeTheRun()};
  s.print().setColours(14, 4);
  for (int i = 0; i < textWindowRows; ++i)
    printItem(s.print(), std::string(81, ' '), ItemEnd::EndLine);
  s.print().moveCursor(22, 1);
  printItem(s.print(), "LAST", ItemEnd::EndLine);
  expectCursor(s, 23, 1);

  // A report and the closing prompt, as program end writes them.
  ConsoleWriter report(s.report());
  // From row 23 the first line end leads to row 24, where the message goes. The next reaches row
  // 25, and the one after scrolls. The prompt is written on row 25 and its line end scrolls again.
  // Two scrolls in all take "LAST" from row 22 to 20 and the message from 24 to 22.
  report.lineEnd();
  report.write("File not found");
  expectCursor(s, 24, 1);
  report.lineEnd();
  report.lineEnd();
  report.write("Hit any key");
  report.lineEnd();

  EXPECT_EQ(rowText(s, 20, 1, 4), "LAST");
  EXPECT_EQ(rowText(s, 22, 1, 14), "File not found");
  EXPECT_EQ(shownCell(s, 22, 1).attr, yellowOnRed);
  EXPECT_TRUE(rowIs(s, 23, ' ', whiteOnBlack));  // row 25 as it was, moved up twice
  EXPECT_EQ(rowText(s, 24, 1, 11), "Hit any key");
  EXPECT_EQ(shownCell(s, 24, 1).attr, whiteOnBlack);  // it was written on row 25, never painted
  EXPECT_TRUE(rowIs(s, 25, ' ', whiteOnBlack));
  expectCursor(s, 24, 1);

  s.report().endOfRun();
  EXPECT_TRUE(s.state().cursorVisible);
  EXPECT_EQ(s.state().row, 24);
  EXPECT_EQ(s.state().visibleColumn(), 1);
}

TEST(ConsoleWriter, BreakIsWrittenRightAfterTheTypedText) {
  TextScreen s{endBeforeTheRun()};
  s.print().moveCursor(3, 71);
  s.print().writeText("0123456789");  // a full row: the console output wraps like a plain console
  // The text wraps to row 4 on the screen, but the write leaves the print position alone, so the
  // state still says row 3, column 81.
  ConsoleWriter(s.report()).write("*Break*");
  EXPECT_EQ(rowText(s, 3, 71, 80), "0123456789");
  EXPECT_EQ(rowText(s, 4, 1, 7), "*Break*");
  expectCursor(s, 3, 81);
}

// --- the counted row: statements made for a run of numbers at once

using counted::Call;
using counted::scanRow;
using counted::Then;
using counted::withPlaces;

// Done to both screens between runs, so a state that a counted run left wrong also shows in what
// the next output makes of it.
void doThen(TextScreen& s, Then then) {
  switch (then) {
    case Then::Nothing:
    case Then::Look:  // a look is what the comparison makes anyway
      return;
    case Then::Print: counted::otherPrint(s); return;
    case Then::Flush: s.sync(); return;
    case Then::Report: {
      ConsoleWriter report(s.report());
      report.write("Disk full");
      report.lineEnd();
      return;
    }
  }
}

// Compared as a view finds them: each is asked for a frame first.
::testing::AssertionResult sameModel(TextScreen& got, TextScreen& want) {
  // Both frames are taken before anything is compared, and each take uses up the bells gathered
  // since the last one. The cursor and colours below are therefore read after the frame was asked
  // for.
  const ScreenFrame gotFrame = got.frames().takeFrame();
  const ScreenFrame wantFrame = want.frames().takeFrame();
  for (int r = 1; r <= screenRows; ++r) {
    // Equal cells are not enough: both ways of printing must also mark the same rows as changed.
    if (gotFrame.rowDirty(r) != wantFrame.rowDirty(r)) {
      return ::testing::AssertionFailure() << "row " << r << " dirty " << gotFrame.rowDirty(r);
    }
    for (int c = 1; c <= screenColumns; ++c) {
      if (gotFrame.cell(r, c) != wantFrame.cell(r, c)) {
        // The attribute is turned into an int so that it prints as a number, while the character
        // prints as itself.
        return ::testing::AssertionFailure()
               << "cell (" << r << ", " << c << ") '" << gotFrame.cell(r, c).ch << "' "
               << int{gotFrame.cell(r, c).attr} << " instead of '" << wantFrame.cell(r, c).ch
               << "' " << int{wantFrame.cell(r, c).attr} << "; row " << r << ": \""
               << rowText(gotFrame, r) << "\" instead of \"" << rowText(wantFrame, r) << "\"";
      }
    }
  }
  if (got.state().row != want.state().row || got.state().column != want.state().column) {
    return ::testing::AssertionFailure()
           << "cursor (" << got.state().row << ", " << got.state().column << ") instead of ("
           << want.state().row << ", " << want.state().column << ")";
  }
  // The message names only the two colours, so if both sides of it read the same, the difference
  // lies in the attribute or in the cursor's visibility.
  if (got.state().foreground != want.state().foreground ||
      got.state().background != want.state().background ||
      got.state().attribute != want.state().attribute ||
      got.state().cursorVisible != want.state().cursorVisible) {
    return ::testing::AssertionFailure()
           << "colours " << got.state().foreground << " on " << got.state().background
           << " instead of " << want.state().foreground << " on " << want.state().background;
  }
  if (gotFrame.bells != wantFrame.bells) return ::testing::AssertionFailure() << "bells";
  return ::testing::AssertionSuccess();
}

// Each case makes the same calls on two screens, once through printCounted and once statement by
// statement, and the second serves as the expected result. No cell contents are spelled out here.
TEST(TextScreenCounted, RunsOfNumbersLeaveWhatTheStatementsOneByOneLeave) {
  // The number apart from the label, so that a shorter number leaves what a longer one wrote.
  const CountedRow apart = withPlaces(scanRow, 5, 10, 6, 30);
  const CountedRow onRow24 = withPlaces(scanRow, 24, 18, 24, 39);   // each line end scrolls
  const CountedRow onRow25 = withPlaces(scanRow, 23, 18, 25, 39);   // the line end moves up
  const CountedRow tooLong = withPlaces(scanRow, 10, 50, 11, 39);   // the label breaks first
  // A number needs a sign place, its digits and a blank: four digits take columns 75 to 80, five
  // would reach 81. The run from 9996 to 10002 crosses that limit at 10000, where the fit rule
  // starts to act.
  const CountedRow atTheEdge = withPlaces(scanRow, 10, 1, 10, 75);  // 5 digits do not fit
  CountedRow tab = scanRow;
  tab.label = "NOW SEARCHING LINE #\t\a      OF THE DRAVLIST";  // controls act
  CountedRow blinking = apart;
  blinking.labelForeground = 30;
  blinking.numberBackground = 12;
  CountedRow unlabelled = apart;
  unlabelled.label = "";
  struct Case {
    const char* name;
    std::vector<Call> calls;
    bool keyLine = false;
  };
  // Most ranges cross a change of width or sign. With the number apart, 1005 followed by 3 leaves
  // "05" standing in columns 33 and 34, which a shortcut that draws only the last number must
  // reproduce. The calls hold pointers to the rows above, so those must outlive this list.
  const std::vector<Case> cases = {
      {"one line", {{1, 1}}},
      {"9 to 10", {{1, 12}}},
      {"99999 to 100000", {{99'990, 100'010}}},
      {"up to the largest number", {{INT32_MAX - 12, INT32_MAX}}},
      {"runs that follow each other", {{1, 5}, {6, 9}, {10, 10}, {11, 1'000}}},
      {"a look between runs", {{1, 9, Then::Look}, {10, 12, Then::Look}, {13, 13}}},
      {"another print between runs", {{1, 9, Then::Print}, {10, 12}}},
      {"a key wait between runs", {{1, 9, Then::Flush}, {10, 12}}},
      {"a report after a run", {{1, 100, Then::Report}}},
      {"apart: a shorter number after a longer",
       {{995, 1'005, Then::Nothing, &apart}, {3, 4, Then::Nothing, &apart}}},
      {"apart: from below zero", {{-1'000, 3, Then::Nothing, &apart}}},
      {"apart: from below zero, looked at in between",
       {{-120, -100, Then::Look, &apart}, {-99, 7, Then::Nothing, &apart}}},
      {"apart: one row and then another",
       {{1, 3, Then::Nothing, &apart}, {4, 6}, {7, 1'200, Then::Nothing, &apart}}},
      {"apart: blinking colours", {{8, 11, Then::Nothing, &blinking}}},
      {"apart: no label", {{98, 101, Then::Nothing, &unlabelled}}},
      {"the key line shown", {{1, 12, Then::Print}, {13, 14}}, true},
      {"on row 24", {{1, 3, Then::Nothing, &onRow24}}},
      {"number on row 25", {{7, 12, Then::Nothing, &onRow25}}},
      {"label too long for its place", {{1, 2, Then::Nothing, &tooLong}}},
      {"number at the edge",
       {{9'990, 9'995, Then::Nothing, &atTheEdge}, {9'996, 10'002, Then::Nothing, &atTheEdge}}},
      {"controls in the label", {{5, 12, Then::Nothing, &tab}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen ranged{endBeforeTheRun()};
    TextScreen oneByOne{endBeforeTheRun()};
    for (TextScreen* s : {&ranged, &oneByOne}) {
      fillRows(*s);
      if (c.keyLine) s->editing().setKeyLine(true);
      s->print().setColours(7, 1);
      s->print().moveCursor(3, 3);
      // Clears the marks and bells left by the setup, so that the changed rows compared later come
      // from the calls alone.
      s->frames().takeFrame();  // what they show so far is seen
    }
    for (const Call& call : c.calls) {
      ranged.print().printCounted(*call.row, call.first, call.last);
      counted::statementsOneByOne(oneByOne, *call.row, call.first, call.last);
      // Only a look compares in the middle of a case. It asserts, because runs made on screens
      // that already differ would tell nothing more; a failure here ends the whole test, later
      // cases included.
      if (call.then == Then::Look) {
        ASSERT_TRUE(sameModel(ranged, oneByOne));
      }
      doThen(ranged, call.then);
      doThen(oneByOne, call.then);
    }
    EXPECT_TRUE(sameModel(ranged, oneByOne));
  }
}

// Told of every change, a view finds every statement whole: the label with its number.
TEST(TextScreenCounted, AViewNeverSeesALabelWithoutItsNumber) {
  class Watcher final : public ScreenView {
   public:
    explicit Watcher(TextScreen& s) : s_(s) {}
    void changed() override {
      s_.frames().takeFrame();
      // Notifications that come before the label is on the row count neither as whole nor as half.
      if (rowText(s_, 22, 18, 37) != "NOW SEARCHING LINE #") return;
      // Column 40 holds the first digit, after the sign place at 39. In the row with the tab, the
      // label ends its "#" at column 37 and the tab blanks columns 38 to 40, so a label shown
      // without its number has no digit here.
      const uint8_t digit = shownCell(s_, 22, 40).ch;
      if (digit >= '0' && digit <= '9') {
        ++whole;
      } else {
        ++half;
      }
    }
    void sync() override {}
    int whole = 0;
    int half = 0;

   private:
    TextScreen& s_;
  };
  CountedRow tab = scanRow;  // made statement by statement
  tab.label = "NOW SEARCHING LINE #\t       OF THE DRAVLIST";
  const CountedRow* rows[] = {&scanRow, &tab};
  for (const CountedRow* row : rows) {
    SCOPED_TRACE(row->label);
    TextScreen s{endBeforeTheRun()};
    Watcher watcher(s);
    s.attachView(&watcher);
    // Ten runs of four cover 1 to 40, and the single 41 makes eleven calls. Each has to show at
    // least one whole statement, hence the lower bound of 11; how many more are shown is left
    // open.
    for (int32_t n = 1; n <= 40; n += 4) s.print().printCounted(*row, n, n + 3);
    s.print().printCounted(*row, 41, 41);
    EXPECT_EQ(watcher.half, 0);
    EXPECT_GE(watcher.whole, 11);
  }
}

}  // namespace
