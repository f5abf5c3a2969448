// The screen model: cells, the print position, the colours, and the character, wrap and scroll
// rules of the print path. A view is told after every change; nothing here talks to a terminal.
#include "console/text_screen.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <string>

#include "console/stream_writer.h"
#include "runerror/run_error.h"

namespace {

constexpr uint8_t blank = ' ';
constexpr uint32_t allRows = (1U << screenRows) - 1;
constexpr uint32_t textWindowMask = (1U << textWindowRows) - 1;
constexpr int tabWidth = 8;
constexpr int keyLabelWidth = 8;
constexpr int keyLabels = 10;
constexpr int illegalFunctionCall = 5;

}  // namespace

TextScreen& textScreen() {
  static TextScreen instance;
  return instance;
}

TextScreen::TextScreen() { dirtyRows_ = allRows; }

// --- what the dialog calls

void TextScreen::clear(CallSite where) {
  runError().enterStatement(where);
  cursorVisible_ = false;
  clearCells();
  notify();
}

void TextScreen::setColours(int16_t foreground, int16_t background, CallSite where) {
  runError().enterStatement(where);
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    runError().raiseError(illegalFunctionCall);
  }
  foreground_ = foreground;
  background_ = background;
  attribute_ = static_cast<uint8_t>((foreground & 15) | ((background & 7) << 4) |
                                    (foreground >= 16 ? 0x80 : 0));
  cursorVisible_ = false;
  notify();
}

void TextScreen::moveCursor(int16_t row, int16_t column, CallSite where) {
  runError().enterStatement(where);
  // Row 25 belongs to the key line while it is shown.
  const int lastRow = keyLineShown_ ? textWindowRows : screenRows;
  if (row < 1 || row > lastRow || column < 1 || column > screenColumns) {
    runError().raiseError(illegalFunctionCall);
  }
  row_ = row;
  column_ = column;
  cursorVisible_ = false;
  notify();
}

void TextScreen::printCounted(const CountedRow& row, int32_t first, int32_t last,
                              CallSite where) {
  for (int64_t number = first; number <= last; ++number) {
    setColours(row.labelForeground, row.labelBackground, where);
    moveCursor(row.labelRow, row.labelColumn, where);
    printItem(*this, row.label, ItemEnd::EndLine, where);
    setColours(row.numberForeground, row.numberBackground, where);
    moveCursor(row.numberRow, row.numberColumn, where);
    printItem(*this, static_cast<int32_t>(number), ItemEnd::EndLine, where);
  }
}

// --- the print path

int TextScreen::column() const { return stream_ != nullptr ? stream_->column() : column_; }

void TextScreen::writeText(std::string_view text) {
  if (stream_ != nullptr) {
    stream_->writeText(text);
    return;
  }
  cursorVisible_ = false;
  writeDisplay(text);
}

void TextScreen::endLine() {
  if (stream_ != nullptr) {
    stream_->endLine();
    return;
  }
  cursorVisible_ = false;
  displayLineBreak();
}

// --- the display side, whatever the stream does

namespace {

// The codes that act on the screen instead of showing as a glyph.
constexpr std::array<bool, 256> screenControls = [] {
  std::array<bool, 256> table{};
  for (int code : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) table[code] = true;
  return table;
}();

// How many of the first `length` bytes from p, at least one, show as glyphs before a control
// code that acts on the screen.
size_t displayableRun(const uint8_t* p, size_t length) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time while no byte is below 32: only those can be control codes.
  const __m128i highestControl = _mm_set1_epi8(31);
  while (length - i >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes)) != 0) break;
    i += 16;
  }
#endif
  while (i < length && !screenControls[p[i]]) ++i;
  return i;
}

}  // namespace

void TextScreen::writeDisplay(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    if (screenControls[*p]) {
      writeCharacter(*p++);
      continue;
    }
    // A run of displayable characters goes into its row as one block, up to the row's end; the
    // progress rows of the list scan are rewritten this way after every list line.
    if (column_ > screenColumns) lineBreak();
    const auto room = static_cast<size_t>(screenColumns + 1 - column_);
    const size_t run = displayableRun(p, std::min(room, static_cast<size_t>(end - p)));
    Cell* cells = &cells_[row_ - 1][column_ - 1];
    const uint8_t attribute = attribute_;
    for (size_t i = 0; i < run; ++i) cells[i] = Cell{p[i], attribute};
    p += run;
    column_ += static_cast<int>(run);
    markDirty(row_);
  }
  notify();
}

void TextScreen::displayLineBreak() {
  lineBreak();
  notify();
}

void TextScreen::putCell(int row, int column, uint8_t ch) {
  cells_[row - 1][column - 1] = Cell{ch, attribute_};
  markDirty(row);
  notify();
}

void TextScreen::setPrintPosition(int row, int column) {
  row_ = row;
  column_ = column;
  notify();
}

void TextScreen::setKeyLine(bool shown) {
  keyLineShown_ = shown;
  drawRow25();
  notify();
}

void TextScreen::showCursor(CursorShape shape) {
  cursorVisible_ = true;
  cursorShape_ = shape;
  notify();
}

void TextScreen::hideCursor() {
  cursorVisible_ = false;
  notify();
}

void TextScreen::bell() {
  ++pendingBells_;
  notify();
}

void TextScreen::sync() {
  if (view_ != nullptr) view_->sync();
  if (stream_ != nullptr) stream_->flush();
}

int TextScreen::visibleCursorRow() const { return row_; }

int TextScreen::visibleCursorColumn() const {
  return column_ > screenColumns ? screenColumns : column_;
}

// --- program end: a plain console that knows no text window and sets no colours

void TextScreen::startConsoleOutput() {
  if (consoleActive_) return;
  consoleActive_ = true;
  consoleRow_ = row_;
  consoleColumn_ = column_;
}

void TextScreen::writeConsole(std::string_view text) {
  startConsoleOutput();
  for (char c : text) {
    if (consoleColumn_ > screenColumns) {
      consoleColumn_ = 1;
      if (consoleRow_ == screenRows) {
        consoleScroll();
      } else {
        ++consoleRow_;
      }
    }
    // The character goes into the cell and keeps the colours already there.
    cells_[consoleRow_ - 1][consoleColumn_ - 1].ch = static_cast<uint8_t>(c);
    markDirty(consoleRow_);
    ++consoleColumn_;
  }
  notify();
}

void TextScreen::consoleLineEnd() {
  startConsoleOutput();
  consoleColumn_ = 1;
  if (consoleRow_ == screenRows) {
    consoleScroll();
  } else {
    ++consoleRow_;
  }
  // The print position follows below the report, so that the cursor shown at the end stands
  // under it; it stays inside the text window and the window itself does not scroll.
  column_ = 1;
  if (row_ < textWindowRows) {
    ++row_;
  } else {
    row_ = textWindowRows;
  }
  notify();
}

void TextScreen::endOfRun() {
  if (keyLineShown_) {
    keyLineShown_ = false;
    drawRow25();
  }
  cursorVisible_ = true;
  notify();
}

// Like any plain output at the bottom of a console: the whole screen moves up, row 25 included,
// and the new bottom row is blank in the colours its cells had.
void TextScreen::consoleScroll() {
  for (int r = 0; r + 1 < screenRows; ++r) cells_[r] = cells_[r + 1];
  for (Cell& cell : cells_[screenRows - 1]) cell.ch = blank;
  dirtyRows_ |= allRows;
}

// --- the character rules

void TextScreen::writeCharacter(uint8_t ch) {
  switch (ch) {
    case 7:
      ++pendingBells_;
      return;
    case 9:
      do {
        putDisplayable(blank);
      } while ((column_ - 1) % tabWidth != 0);
      return;
    case 10:
    case 13:
      lineBreak();
      return;
    case 11:
      row_ = 1;
      column_ = 1;
      return;
    case 12:
      clearCells();
      return;
    case 28:
      if (column_ < screenColumns) {
        ++column_;
      } else if (row_ < textWindowRows) {
        ++row_;
        column_ = 1;
      }
      return;
    case 29:
      if (column_ > 1) {
        // From a full row (column 81) one step left is the last cell of the row.
        column_ = column_ > screenColumns ? screenColumns : column_ - 1;
      } else if (row_ > 1 && row_ <= textWindowRows) {
        --row_;
        column_ = screenColumns;
      }
      return;
    case 30:
      if (row_ > 1 && row_ <= textWindowRows) --row_;
      return;
    case 31:
      if (row_ < textWindowRows) ++row_;
      return;
    default:
      putDisplayable(ch);
      return;
  }
}

// A full row keeps its cursor in column 81 until something more is printed: text that ends
// exactly at column 80 followed by a line end must not leave an empty row.
void TextScreen::putDisplayable(uint8_t ch) {
  if (column_ > screenColumns) lineBreak();
  cells_[row_ - 1][column_ - 1] = Cell{ch, attribute_};
  markDirty(row_);
  ++column_;
}

void TextScreen::lineBreak() {
  column_ = 1;
  if (row_ == screenRows) row_ = textWindowRows;
  if (row_ == textWindowRows) {
    scrollTextWindow();
  } else {
    ++row_;
  }
}

void TextScreen::scrollTextWindow() {
  for (int r = 0; r + 1 < textWindowRows; ++r) cells_[r] = cells_[r + 1];
  blankRow(textWindowRows);
  dirtyRows_ |= textWindowMask;
}

void TextScreen::blankRow(int row) {
  cells_[row - 1].fill(Cell{blank, attribute_});
  markDirty(row);
}

void TextScreen::drawRow25() {
  blankRow(screenRows);
  if (!keyLineShown_) return;
  for (int key = 1; key <= keyLabels; ++key) {
    const std::string label = std::to_string(key);
    const int start = (key - 1) * keyLabelWidth;
    for (size_t i = 0; i < label.size(); ++i) {
      cells_[screenRows - 1][start + i].ch = static_cast<uint8_t>(label[i]);
    }
  }
}

void TextScreen::clearCells() {
  for (int r = 1; r <= textWindowRows; ++r) blankRow(r);
  drawRow25();
  row_ = 1;
  column_ = 1;
}
