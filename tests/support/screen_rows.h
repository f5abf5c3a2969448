#pragma once
// The screen model read back as text, for the tests of what writes on it.
#include <string>

#include "console/text_screen.h"

// The characters of a row from column `from` to column `to`, both 1-based and included.
inline std::string rowText(const TextScreen& screen, int row, int from = 1,
                           int to = screenColumns) {
  std::string text;
  for (int c = from; c <= to; ++c) text.push_back(static_cast<char>(screen.cell(row, c).ch));
  return text;
}
