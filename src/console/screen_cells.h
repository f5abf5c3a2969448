#pragma once
// The shape of the 25 x 80 colour text screen, shared by every side of it: its size, the text
// window above the key line, a cell, and the cursor's shapes.
#include <array>
#include <cstdint>

namespace console {

constexpr int screenRows = 25;
constexpr int screenColumns = 80;
constexpr int textWindowRows = 24;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape { Underline, HalfBlock };

using ScreenCells = std::array<std::array<Cell, screenColumns>, screenRows>;

}  // namespace console
