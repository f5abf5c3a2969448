#pragma once
// TerminalRenderer: shows the screen model on a character terminal. It remembers what the
// terminal shows and sends only the difference, as one block of bytes per frame.
#include <array>
#include <string>
#include <string_view>

#include "console/text_screen.h"

// Where a frame's bytes go: the terminal, or a test that reads them.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

enum class ColourMode {
  Ansi16,      // the terminal's own 16 colours, in whatever shades its theme gives them
  TrueColour,  // the exact PC palette
};

// TrueColour when COLORTERM says the terminal takes 24-bit colour, else Ansi16.
ColourMode colourModeFromEnvironment();

class TerminalRenderer {
 public:
  explicit TerminalRenderer(ColourMode mode = ColourMode::Ansi16) : mode_(mode) {}

  // The next frame clears the terminal and draws every cell (the first frame, after a resize).
  void redrawAll();
  // Sends what changed since the last frame: cells, bells, the cursor. Takes the screen's
  // dirty rows and bells.
  void render(const TextScreen& screen, ByteSink& sink);
  // Shown instead of the screen while the terminal is smaller than 80 x 25.
  void renderNotice(int columns, int rows, ByteSink& sink);
  // The last frame, then default colours and the cursor shown at the print position in the
  // terminal's own shape.
  void finish(const TextScreen& screen, ByteSink& sink);
  // The same for a terminal that still shows the notice: the shell continues below it.
  void finishBelowNotice(ByteSink& sink);

  static std::string noticeText(int columns, int rows);

 private:
  static constexpr int unknown = -1;

  void drawCell(int row, int column, const Cell& cell);
  void moveTo(int row, int column);
  void setAttribute(uint8_t attr);
  void placeCursor(const TextScreen& screen);
  void send(ByteSink& sink);

  ColourMode mode_;
  std::array<std::array<Cell, screenColumns>, screenRows> shown_{};
  bool full_ = true;
  int noticeColumns_ = unknown;
  int noticeRows_ = unknown;
  // What the terminal is known to be in; unknown forces the next sequence out.
  int row_ = unknown;
  int column_ = unknown;
  int attribute_ = unknown;
  int cursorShown_ = unknown;  // 0 hidden, 1 shown
  int shape_ = unknown;        // a CursorShape
  std::string out_;
};
