// The character rules of the screen: displayable characters into the cells at the print
// position, the control codes that act on the screen, the wrap at column 80 and the scroll of
// the text window above the key line.
#include "console/text_screen.h"

#include <algorithm>
#include <string>

#include "console/screen_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace console {

namespace {

constexpr uint32_t textWindowMask = (1U << textWindowRows) - 1;
constexpr int tabWidth = 8;
constexpr int keyLabelWidth = 8;
constexpr int keyLabels = 10;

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

void TextScreen::writeCharacter(uint8_t ch) {
  switch (ch) {
    case 7: ++pendingBells_; return;
    case 9: do { putDisplayable(screenBlank);
      } while ((column_ - 1) % tabWidth != 0);
      return;
    case 10:
    case 13: lineBreak(); return;
    case 11:
      row_ = 1;
      column_ = 1;
      return;
    case 12: clearCells(); return;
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
    default: putDisplayable(ch); return;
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
  cells_[row - 1].fill(Cell{screenBlank, attribute_});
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

}  // namespace console
