#pragma once
// A terminal screen as an SVG picture: the cells' backgrounds as rectangles, their glyphs as
// text in a monospace font, in the PC text palette, with a mark where the cursor is shown.
// The same grid always gives the same bytes, so committed pictures can be compared with new ones.
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_harness.h"

namespace pictures {

struct ScreenGrid {
  int rows = 0;
  int cols = 0;
  std::vector<e2e::Cell> cells;  // row by row
  e2e::Cursor cursor;

  const e2e::Cell& at(int row, int col) const { return cells[(row - 1) * cols + (col - 1)]; }
  e2e::Cell& at(int row, int col) { return cells[(row - 1) * cols + (col - 1)]; }
};

// What the session's terminal shows now.
ScreenGrid grabScreen(const e2e::PtySession& session);

// "#RRGGBB" of a PC colour 0 to 15; -1, the terminal's own default, is taken as white (7) for a
// foreground and black (0) for a background, as a PC console starts.
std::string colourHex(int colour, bool foreground);

// The SVG document, with `title` as its accessible name.
std::string screenSvg(const ScreenGrid& grid, std::string_view title);

}  // namespace pictures
