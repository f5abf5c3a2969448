#pragma once
// What the parts of the screen model share: the blank, the codes that act on the screen, and
// the colour numbers and the attribute byte they make.
#include <array>
#include <cstdint>

#include "console/screen_cells.h"

namespace console {

constexpr uint8_t screenBlank = ' ';
constexpr uint32_t allScreenRows = (1U << screenRows) - 1;

// The codes that act on the screen instead of showing as a glyph.
inline constexpr std::array<bool, 256> screenControlTable = [] {
  std::array<bool, 256> table{};
  for (int code : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) table[code] = true;
  return table;
}();

constexpr bool screenControls(uint8_t code) { return screenControlTable[code]; }

constexpr bool coloursValid(int foreground, int background) {
  return foreground >= 0 && foreground <= 31 && background >= 0 && background <= 15;
}

constexpr uint8_t attributeOf(int foreground, int background) {
  return static_cast<uint8_t>((foreground & 15) | ((background & 7) << 4) |
                              (foreground >= 16 ? 0x80 : 0));
}

}  // namespace console
