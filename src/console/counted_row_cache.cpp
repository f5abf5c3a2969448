// The counted row, made once for every list line: on a redirected output every statement goes
// out; on the display only the last one is kept, and put into the cells when somebody looks.
#include "console/text_screen.h"

#include <algorithm>
#include <optional>
#include <string>

#include "console/screen_rules.h"
#include "console/stream_writer.h"
#include "runerror/run_error.h"

using print::decimalDigits;
using print::ItemEnd;
using print::numberText;
using print::printItem;
using runerror::CallSite;

namespace console {

namespace {

// Characters a number takes as a print item: the sign position, the digits, the blank.
int numberItemLength(int32_t value) {
  const uint32_t magnitude =
      value < 0 ? 0U - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  return decimalDigits(magnitude) + 2;
}

// Colours and places alike; the labels are compared apart.
bool samePlaces(const CountedRow& a, const CountedRow& b) {
  return a.labelForeground == b.labelForeground && a.labelBackground == b.labelBackground &&
         a.labelRow == b.labelRow && a.labelColumn == b.labelColumn &&
         a.numberForeground == b.numberForeground && a.numberBackground == b.numberBackground &&
         a.numberRow == b.numberRow && a.numberColumn == b.numberColumn;
}

}  // namespace

void TextScreen::printCounted(const CountedRow& row, int32_t first, int32_t last, CallSite where) {
  if (first > last) return;
  run_.enterStatement(where);
  if (stream_ != nullptr) {
    printCountedOnStream(*stream_, row, first, last, where);
  } else {
    printCountedOnDisplay(row, first, last, where);
  }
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
  const int longest = first >= 0 ? numberItemLength(last)
                                 : std::max(numberItemLength(first), numberItemLength(last));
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
    numberCells[i] = Cell{screenBlank, numberAttribute};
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
    std::optional<ReportSurface::OneChange> statement;
    if (whole) statement.emplace(*this);
    setColours(row.labelForeground, row.labelBackground, where);
    moveCursor(row.labelRow, row.labelColumn, where);
    printItem(*this, row.label, ItemEnd::EndLine, where);
    setColours(row.numberForeground, row.numberBackground, where);
    moveCursor(row.numberRow, row.numberColumn, where);
    printItem(*this, static_cast<int32_t>(number), ItemEnd::EndLine, where);
    if (!whole) notify();
  }
}

}  // namespace console
