// The screen model's statements and sides: the dialog's clear, colours and cursor moves, the
// line editor's and program end's operations on the display, and the frames a view takes.
// Every change is told to the view; nothing here talks to a terminal.
#include "console/text_screen.h"

#include <algorithm>

#include "console/screen_rules.h"
#include "runerror/run_error.h"

using runerror::CallSite;
using runerror::Failure;
using runerror::RunError;

namespace console {

TextScreen::TextScreen(RunError& run) : run_(run), dirtyRows_(allScreenRows) {}

void TextScreen::beginStatement(const CallSite& where) { run_.enterStatement(where); }

void TextScreen::clear(CallSite where) {
  run_.enterStatement(where);
  settle();
  cursorVisible_ = false;
  clearCells();
  notify();
}

void TextScreen::setColours(int16_t foreground, int16_t background, CallSite where) {
  run_.enterStatement(where);
  if (!coloursValid(foreground, background)) run_.raiseError(Failure::IllegalFunctionCall);
  settle();
  foreground_ = foreground;
  background_ = background;
  attribute_ = attributeOf(foreground, background);
  cursorVisible_ = false;
  notify();
}

void TextScreen::moveCursor(int16_t row, int16_t column, CallSite where) {
  run_.enterStatement(where);
  settle();
  // Row 25 belongs to the key line while it is shown.
  const int lastRow = keyLineShown_ ? textWindowRows : screenRows;
  if (row < 1 || row > lastRow || column < 1 || column > screenColumns) {
    run_.raiseError(Failure::IllegalFunctionCall);
  }
  row_ = row;
  column_ = column;
  cursorVisible_ = false;
  notify();
}

void TextScreen::putCell(int row, int column, uint8_t ch) {
  settle();
  cells_[row - 1][column - 1] = Cell{ch, attribute_};
  markDirty(row);
  notify();
}

void TextScreen::setPrintPosition(int row, int column) {
  settle();
  row_ = row;
  column_ = column;
  notify();
}

void TextScreen::setKeyLine(bool shown) {
  settle();
  keyLineShown_ = shown;
  drawRow25();
  notify();
}

void TextScreen::showCursor(CursorShape shape) {
  settle();
  cursorVisible_ = true;
  cursorShape_ = shape;
  notify();
}

void TextScreen::hideCursor() {
  settle();
  cursorVisible_ = false;
  notify();
}

void TextScreen::bell() {
  settle();
  ++pendingBells_;
  notify();
}

void TextScreen::writeOver(int row, int column, std::string_view text) {
  settle();
  Cell* cells = &cells_[row - 1][column - 1];
  for (size_t i = 0; i < text.size(); ++i) cells[i].ch = static_cast<uint8_t>(text[i]);
  markDirty(row);
  notify();
}

// Like any plain output at the bottom of a console: the whole screen moves up, row 25 included,
// and the new bottom row is blank in the colours its cells had.
void TextScreen::scrollScreen() {
  settle();
  for (int r = 0; r + 1 < screenRows; ++r) cells_[r] = cells_[r + 1];
  for (Cell& cell : cells_[screenRows - 1]) cell.ch = screenBlank;
  dirtyRows_ |= allScreenRows;
  notify();
}

void TextScreen::endOfRun() {
  settle();
  if (keyLineShown_) {
    keyLineShown_ = false;
    drawRow25();
  }
  cursorVisible_ = true;
  notify();
}

void TextScreen::releaseChanges() {
  --held_;
  notify();
}

ScreenState TextScreen::state() const {
  return {.row = row_,
          .column = column_,
          .foreground = foreground_,
          .background = background_,
          .attribute = attribute_,
          .cursorVisible = cursorVisible_,
          .cursorShape = cursorShape_,
          .keyLineShown = keyLineShown_};
}

ScreenFrame TextScreen::takeFrame() {
  settle();
  ScreenFrame frame;
  frame.cells = &cells_;
  frame.cursorRow = row_;
  frame.cursorColumn = state().visibleColumn();
  frame.cursorVisible = cursorVisible_;
  frame.cursorShape = cursorShape_;
  frame.focusRow = std::max(row_, reportRow_);
  frame.keyLineShown = keyLineShown_;
  frame.dirtyRows = dirtyRows_;
  frame.bells = pendingBells_;
  dirtyRows_ = 0;
  pendingBells_ = 0;
  return frame;
}

}  // namespace console
