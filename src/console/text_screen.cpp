// The screen model: cells, the print position, the colours, and the character, wrap and scroll
// rules of the print path. A view is told after every change; nothing here talks to a terminal.
#include "console/text_screen.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <optional>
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

// The codes that act on the screen instead of showing as a glyph.
constexpr std::array<bool, 256> screenControlTable = [] {
  std::array<bool, 256> table{};
  for (int code : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) table[code] = true;
  return table;
}();

constexpr bool screenControls(uint8_t code) { return screenControlTable[code]; }

bool coloursValid(int foreground, int background) {
  return foreground >= 0 && foreground <= 31 && background >= 0 && background <= 15;
}

uint8_t attributeOf(int foreground, int background) {
  return static_cast<uint8_t>((foreground & 15) | ((background & 7) << 4) |
                              (foreground >= 16 ? 0x80 : 0));
}

// Characters a number takes as a print item: the sign position, the digits, the blank.
int numberItemLength(int32_t value) {
  static constexpr uint32_t powersOfTen[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
  const uint32_t magnitude =
      value < 0 ? 0U - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // bit_width times log10(2), from below; one compare puts it right.
  const int guess = (std::bit_width(magnitude | 1U) * 1233) >> 12;
  const int digits = guess + ((magnitude | 1U) >= powersOfTen[guess] ? 1 : 0);
  return digits + 2;
}

// Colours and places alike; the labels are compared apart.
bool samePlaces(const CountedRow& a, const CountedRow& b) {
  return a.labelForeground == b.labelForeground && a.labelBackground == b.labelBackground &&
         a.labelRow == b.labelRow && a.labelColumn == b.labelColumn &&
         a.numberForeground == b.numberForeground && a.numberBackground == b.numberBackground &&
         a.numberRow == b.numberRow && a.numberColumn == b.numberColumn;
}

}  // namespace

TextScreen::TextScreen(RunError& run) : run_(run) { dirtyRows_ = allRows; }

void ScreenPrint::beginStatement(const CallSite& where) { screen_.run_.enterStatement(where); }

// --- what the dialog calls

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

void TextScreen::printCounted(const CountedRow& row, int32_t first, int32_t last,
                              CallSite where) {
  if (first > last) return;
  run_.enterStatement(where);
  out_->printCounted(row, first, last, where);
}

// On the stream every statement goes out. Once a statement has ended the stream stands at
// column 1, and from there each one gives the same bytes but for the number's digits.
void TextScreen::printCountedOnStream(StreamWriter& stream, const CountedRow& row, int32_t first,
                                      int32_t last, CallSite where) {
  if (!countedArgumentsValid(row)) {
    printCountedOneByOne(row, first, last, where);  // fails where the first statement does
    return;
  }
  settle();
  if (stream.column() != 1) {
    printCountedOneByOne(row, first, first, where);
    if (first == last) return;
    ++first;
  }
  stream.writeNumberedLines(row.label, first, last);
  // What the model keeps of the statements: the colours and the place of the last number.
  takeCountedPlace(row, row.numberRow, row.numberColumn);
  notify();
}

// On the display only the last statement shows: kept, and put into the cells when a frame or
// anything else looks. What it leaves besides the cells (colours, print position) is taken now.
void TextScreen::printCountedOnDisplay(const CountedRow& row, int32_t first, int32_t last,
                                       CallSite where) {
  CountedOnDisplay& c = counted_;
  // Widths grow with the numbers from 0 on; below 0 they shrink towards it.
  const int longest =
      first >= 0 ? numberItemLength(last) : std::max(numberItemLength(first), numberItemLength(last));
  const bool continues = c.waiting && static_cast<int64_t>(c.last) + 1 == first &&
                         samePlaces(c.row, row) && c.label == row.label;
  if (continues) {
    // The same row as the one waiting, already found to fit: only a wider number may not.
    if (row.numberColumn - 1 + longest > screenColumns) {
      printCountedOneByOne(row, first, last, where);
      return;
    }
  } else {
    if (!countedArgumentsValid(row) || !countedFitsDisplay(row, longest)) {
      printCountedOneByOne(row, first, last, where);
      return;
    }
    settle();
    c.label.assign(row.label);
    c.row = row;
    c.row.label = {};  // the label is kept in c.label
    c.longest = longest;
  }
  c.longest = std::max(c.longest, longest);
  c.last = last;
  c.waiting = true;
  takeCountedPlace(row, row.numberRow + 1, 1);
  notify();
}

// The colours of the last number, and the print position its statement leaves.
void TextScreen::takeCountedPlace(const CountedRow& row, int afterRow, int afterColumn) {
  foreground_ = row.numberForeground;
  background_ = row.numberBackground;
  attribute_ = attributeOf(foreground_, background_);
  row_ = afterRow;
  column_ = afterColumn;
  cursorVisible_ = false;
}

// Colours and places that none of the statement's operations refuses.
bool TextScreen::countedArgumentsValid(const CountedRow& row) const {
  const int lastRow = keyLineShown_ ? textWindowRows : screenRows;
  const auto placeValid = [&](int r, int c) {
    return r >= 1 && r <= lastRow && c >= 1 && c <= screenColumns;
  };
  return coloursValid(row.labelForeground, row.labelBackground) &&
         coloursValid(row.numberForeground, row.numberBackground) &&
         placeValid(row.labelRow, row.labelColumn) && placeValid(row.numberRow, row.numberColumn);
}

// A statement that writes the same cells whatever was there before: the label and the number
// each inside its row, no control character, and no line end that scrolls.
bool TextScreen::countedFitsDisplay(const CountedRow& row, int longest) const {
  const auto placed = [](int r, int c, size_t length) {
    return r >= 1 && r < textWindowRows && c >= 1 &&
           static_cast<size_t>(c) - 1 + length <= static_cast<size_t>(screenColumns);
  };
  if (!placed(row.labelRow, row.labelColumn, row.label.size())) return false;
  if (!placed(row.numberRow, row.numberColumn, static_cast<size_t>(longest))) return false;
  for (char ch : row.label) {
    if (screenControls(static_cast<uint8_t>(ch))) return false;
  }
  return true;
}

void TextScreen::applyCounted() {
  CountedOnDisplay& c = counted_;
  c.waiting = false;
  const CountedRow& row = c.row;
  const uint8_t labelAttribute = attributeOf(row.labelForeground, row.labelBackground);
  const uint8_t numberAttribute = attributeOf(row.numberForeground, row.numberBackground);
  const std::string number = numberText(c.last) + ' ';
  Cell* numberCells = &cells_[row.numberRow - 1][row.numberColumn - 1];
  // A wider number earlier in the run (a negative one) left its last blank beyond this one's.
  for (int i = static_cast<int>(number.size()); i < c.longest; ++i) {
    numberCells[i] = Cell{blank, numberAttribute};
  }
  Cell* labelCells = &cells_[row.labelRow - 1][row.labelColumn - 1];
  for (size_t i = 0; i < c.label.size(); ++i) {
    labelCells[i] = Cell{static_cast<uint8_t>(c.label[i]), labelAttribute};
  }
  if (!c.label.empty()) markDirty(row.labelRow);
  for (size_t i = 0; i < number.size(); ++i) {
    numberCells[i] = Cell{static_cast<uint8_t>(number[i]), numberAttribute};
  }
  markDirty(row.numberRow);
}

// The statements as the dialog would make them, each shown to the view only once it is whole.
// A statement that is refused ends the run in the middle: then the view is told as usual.
void TextScreen::printCountedOneByOne(const CountedRow& row, int32_t first, int32_t last,
                                      CallSite where) {
  settle();
  const bool whole = countedArgumentsValid(row);
  for (int64_t number = first; number <= last; ++number) {
    std::optional<ScreenSide::OneChange> statement;
    if (whole) statement.emplace(print_);
    setColours(row.labelForeground, row.labelBackground, where);
    moveCursor(row.labelRow, row.labelColumn, where);
    printItem(print_, row.label, ItemEnd::EndLine, where);
    setColours(row.numberForeground, row.numberBackground, where);
    moveCursor(row.numberRow, row.numberColumn, where);
    printItem(print_, static_cast<int32_t>(number), ItemEnd::EndLine, where);
    if (!whole) notify();
  }
}

// --- the print path

void TextScreen::writeText(std::string_view text) {
  settle();
  out_->writeText(text);
}

void TextScreen::endLine() {
  settle();
  out_->endLine();
}

void TextScreen::CellPrint::writeText(std::string_view text) {
  screen_.cursorVisible_ = false;
  screen_.writeDisplay(text);
}

void TextScreen::CellPrint::endLine() {
  screen_.cursorVisible_ = false;
  screen_.displayLineBreak();
}

int TextScreen::StreamPrint::column() const { return stream_.column(); }
void TextScreen::StreamPrint::writeText(std::string_view text) { stream_.writeText(text); }
void TextScreen::StreamPrint::endLine() { stream_.endLine(); }
void TextScreen::StreamPrint::flush() { stream_.flush(); }

void TextScreen::redirectTo(StreamWriter* stream) {
  if (stream != nullptr) {
    out_ = &streamPrint_.emplace(*this, *stream);
  } else {
    streamPrint_.reset();
    out_ = &cellPrint_;
  }
}

// --- the display side, whatever the stream does

namespace {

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
  while (i < length && !screenControls(p[i])) ++i;
  return i;
}

}  // namespace

void TextScreen::writeDisplay(std::string_view text) {
  settle();
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    if (screenControls(*p)) {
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
  settle();
  lineBreak();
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

void TextScreen::sync() {
  settle();
  if (view_ != nullptr) view_->sync();
  out_->flush();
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

// --- program end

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
  for (Cell& cell : cells_[screenRows - 1]) cell.ch = blank;
  dirtyRows_ |= allRows;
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
