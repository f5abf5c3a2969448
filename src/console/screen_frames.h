#pragma once
// ScreenFrames: the view's side of the screen. A frame is the model as a view draws it, at one
// moment, with what changed since the view last took one; a ScreenView is what shows it.
#include <cstdint>

#include "console/screen_cells.h"

namespace console {

struct ScreenFrame {
  const ScreenCells* cells = nullptr;
  int cursorRow = 1;  // the cell the cursor shows in: column 81 shows at column 80
  int cursorColumn = 1;
  bool cursorVisible = false;
  CursorShape cursorShape = CursorShape::Underline;
  // The lowest row the user must see: the print position's, or, while program end writes its
  // report and prompt, the row that output has reached (row 25 when it ran off the bottom).
  int focusRow = 1;
  bool keyLineShown = false;
  uint32_t dirtyRows = 0;  // bit r - 1 for row r
  int bells = 0;

  const Cell& cell(int row, int column) const { return (*cells)[row - 1][column - 1]; }
  bool rowDirty(int row) const { return (dirtyRows >> (row - 1)) & 1U; }
};

// Something that shows the model: the terminal, in the program.
class ScreenView {
 public:
  virtual ~ScreenView() = default;
  // The model changed; show it soon (at most one frame late while the program is busy).
  virtual void changed() = 0;
  // Show it exactly, now: before the program waits for a key, and at the end.
  virtual void sync() = 0;
};

class ScreenFrames {
 public:
  ScreenFrames(const ScreenFrames&) = delete;
  ScreenFrames& operator=(const ScreenFrames&) = delete;

  // The model made whole (a counted row still waiting goes into the cells first), with the rows
  // changed and the bells rung since the last frame, which are taken with it.
  virtual ScreenFrame takeFrame() = 0;

 protected:
  ScreenFrames() = default;
  ~ScreenFrames() = default;
};

}  // namespace console
