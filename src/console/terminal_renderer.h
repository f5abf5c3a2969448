#pragma once
// TerminalRenderer: shows frames of the screen model on a character terminal, in the terminal's
// own vocabulary (a TerminalProfile). It remembers what the terminal shows and sends only the
// difference, as one block of bytes per frame.
//
// The buffer a frame is collected in is made, when the renderer is, large enough for the largest
// frame there can be: the last frames, with the failure report, are drawn when memory may have
// run out, and drawing one takes none.
//
// A terminal smaller than 80 x 25 shows a window onto the screen of its own size that follows
// the cursor: it shows rows 1 on down, unless the row the user must see (the frame's focus row)
// lies below; then that row is the window's
// last. While the function-key line is on, the window reaches down to it as far as it can without
// losing the cursor's row. Columns follow the cursor column the same way.
#include <array>
#include <string>
#include <string_view>

#include "console/screen_frames.h"
#include "console/terminal_profile.h"

namespace console {

// Where a frame's bytes go: the terminal, or a test that reads them.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

// The top-left screen cell a terminal of this size shows (1-based).
struct ViewOrigin {
  int row = 1;
  int column = 1;
  friend bool operator==(const ViewOrigin&, const ViewOrigin&) = default;
};
ViewOrigin viewOrigin(const ScreenFrame& frame, int columns, int rows);

class TerminalRenderer {
 public:
  explicit TerminalRenderer(TerminalProfile profile);

  // The next frame clears the terminal and draws every cell (the first frame, after a resize or
  // after the program was stopped and continued).
  void redrawAll();
  // The terminal's size; the next frame redraws everything.
  void setTerminalSize(int columns, int rows);
  // Sends what changed since the last frame: cells of the frame's dirty rows that differ from
  // what the terminal shows, its bells, the cursor.
  void render(const ScreenFrame& frame, ByteSink& sink);
  // The last frame, then the terminal's own pen and the cursor shown at the print position in
  // the terminal's own shape.
  void finish(const ScreenFrame& frame, ByteSink& sink);
  // The same, for a pause (the program stopped from outside); drawing later starts afresh.
  void release(const ScreenFrame& frame, ByteSink& sink) { finish(frame, sink); }
  // The bytes that give the terminal its own pen, character set and cursor back, wherever it is.
  std::string releaseBytes() const;

 private:
  static constexpr int unknown = -1;

  void buildTables();
  size_t largestFrame() const;
  void drawCell(int row, int column, const Cell& cell);
  void moveTo(int row, int column);  // terminal coordinates
  void setAttribute(uint8_t attr);
  void placeCursor(const ScreenFrame& frame);
  void showCursor(CursorShape shape);
  void hideCursor();
  void send(ByteSink& sink);

  TerminalProfile profile_;
  // The pen for each attribute: blink, bold, reverse, underline as it needs them; then the
  // colours, for each foreground and background.
  std::array<std::string, 256> attributeExtras_;
  std::array<std::string, 16> foregroundText_;
  std::array<std::string, 8> backgroundText_;
  std::array<std::string, 256> glyphText_;
  std::array<bool, 256> glyphInLineDrawing_{};
  // Ss for the shape the user has set, for the underline and for the block; empty without Ss.
  std::string userCursorStyle_;
  std::string underlineStyle_;
  std::string blockStyle_;
  bool penResetsCharset_ = false;
  int columns_ = screenColumns;
  int rows_ = screenRows;
  ViewOrigin origin_;
  ScreenCells shown_{};  // what the terminal shows
  bool full_ = true;
  bool charsetEnabled_ = false;
  // What the terminal is known to be in; unknown forces the next sequence out.
  int row_ = unknown;
  int column_ = unknown;
  int attribute_ = unknown;
  int lineDrawing_ = unknown;  // 0 off, 1 on
  int cursorShown_ = unknown;  // 0 hidden, 1 shown
  int shape_ = unknown;        // a CursorShape
  std::string out_;
};

}  // namespace console
