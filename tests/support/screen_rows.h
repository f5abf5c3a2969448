#pragma once
// The screen read back as a view finds it, for the tests of what writes on it. Each read takes a
// frame, as a view would: the rows changed and the bells rung so far are taken with it.
#include <string>

#include "console/text_screen.h"

// The characters of a row from column `from` to column `to`, both 1-based and included.
inline std::string rowText(const console::ScreenFrame& frame, int row, int from = 1,
                           int to = console::screenColumns) {
  std::string text;
  for (int c = from; c <= to; ++c) text.push_back(static_cast<char>(frame.cell(row, c).ch));
  return text;
}

inline std::string rowText(console::TextScreen& screen, int row, int from = 1,
                           int to = console::screenColumns) {
  return rowText(screen.frames().takeFrame(), row, from, to);
}

inline console::Cell shownCell(console::TextScreen& screen, int row, int column) {
  return screen.frames().takeFrame().cell(row, column);
}
