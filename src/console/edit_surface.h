#pragma once
// EditSurface: the line editor's side of the screen: the print position (its column may be 81,
// and it moves with no checks), the character rules on the display whatever the stream does,
// single cells in the current attribute, the key line, the cursor and the bell; and the display
// brought in line before a key is awaited.
#include <cstdint>

#include "console/screen_cells.h"

namespace console {

class EditSurface {
 public:
  EditSurface(const EditSurface&) = delete;
  EditSurface& operator=(const EditSurface&) = delete;

  virtual int row() const = 0;
  virtual int cursorColumn() const = 0;
  virtual void setPrintPosition(int row, int column) = 0;
  virtual void putCell(int row, int column, uint8_t ch) = 0;
  virtual void displayLineBreak() = 0;
  virtual bool keyLineShown() const = 0;
  virtual void setKeyLine(bool shown) = 0;
  virtual void showCursor(CursorShape shape) = 0;
  virtual void hideCursor() = 0;
  virtual void bell() = 0;
  virtual void sync() = 0;

 protected:
  EditSurface() = default;
  ~EditSurface() = default;
};

}  // namespace console
