// The terminal renderer. Everything a frame sends is collected in one buffer and handed to the
// sink in one piece, so the terminal never shows half a frame.
//
// Escape vocabulary (ESC is 0x1B, CSI is ESC [):
//   CSI r ; c H        move the cursor to row r, column c (1-based)
//   CSI 2 J            clear the whole terminal, in the colours of the last SGR (here always 0)
//   CSI 0 ; ... m      SGR: reset, then 5 (blink), 30-37 / 90-97 foreground and 40-47
//                      background, or 38;2;r;g;b and 48;2;r;g;b for exact colours
//   CSI ? 25 l / h     hide / show the cursor
//   CSI 3 SP q         blinking underline cursor (insert mode off)
//   CSI 1 SP q         blinking block cursor (insert mode on)
//   CSI 0 SP q         the terminal's own cursor shape, given back at the end
//   BEL (0x07)         the bell
//   CR LF              only after the small-terminal notice, at the very end
// The main screen is drawn on directly; the screen stays as it is when the program ends.
#include "console/terminal_renderer.h"

#include <cstdlib>
#include <cstring>

#include "console/glyphs.h"

namespace {

// PC colour numbers to ANSI colour numbers: the PC puts blue in bit 0 and red in bit 2, ANSI
// the other way round.
constexpr std::array<int, 8> ansiOf = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int r, g, b;
};

// The PC palette as the colour text screen shows it; brown is its own colour, not dark yellow.
constexpr std::array<Rgb, 16> pcPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// A held key can ring faster than any terminal sounds a bell; more in one frame is noise.
constexpr int maxBellsPerFrame = 4;

constexpr std::string_view clearTerminal = "\x1b[0m\x1b[H\x1b[2J";

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

void appendRgb(std::string& out, const Rgb& c) {
  appendNumber(out, c.r);
  out.push_back(';');
  appendNumber(out, c.g);
  out.push_back(';');
  appendNumber(out, c.b);
}

}  // namespace

ColourMode colourModeFromEnvironment() {
  const char* value = std::getenv("COLORTERM");
  if (value != nullptr && (std::strcmp(value, "truecolor") == 0 || std::strcmp(value, "24bit") == 0)) {
    return ColourMode::TrueColour;
  }
  return ColourMode::Ansi16;
}

std::string TerminalRenderer::noticeText(int columns, int rows) {
  return "DRAVSEEK needs a terminal of at least 80 x 25; this one is " + std::to_string(columns) +
         " x " + std::to_string(rows);
}

void TerminalRenderer::redrawAll() { full_ = true; }

void TerminalRenderer::render(const TextScreen& screen, ByteSink& sink) {
  const bool full = full_;
  if (full) {
    out_ += clearTerminal;
    row_ = 1;
    column_ = 1;
    attribute_ = unknown;
    full_ = false;
    noticeColumns_ = noticeRows_ = unknown;
  }
  bool drawing = false;
  for (int r = 1; r <= screenRows; ++r) {
    if (!full && !screen.rowDirty(r)) continue;
    for (int c = 1; c <= screenColumns; ++c) {
      const Cell& cell = screen.cell(r, c);
      if (!full && shown_[r - 1][c - 1] == cell) continue;
      if (!drawing && cursorShown_ != 0) {
        // The cursor would flash along the cells as they are drawn.
        out_ += "\x1b[?25l";
        cursorShown_ = 0;
      }
      drawing = true;
      drawCell(r, c, cell);
    }
  }
  screen.clearDirty();
  const int bells = screen.takeBells();
  for (int i = 0; i < bells && i < maxBellsPerFrame; ++i) out_.push_back('\a');
  placeCursor(screen);
  send(sink);
}

void TerminalRenderer::renderNotice(int columns, int rows, ByteSink& sink) {
  if (columns != noticeColumns_ || rows != noticeRows_) {
    out_ += clearTerminal;
    out_ += noticeText(columns, rows);
    noticeColumns_ = columns;
    noticeRows_ = rows;
    row_ = column_ = attribute_ = shape_ = cursorShown_ = unknown;
    full_ = true;  // the screen comes back whole once the terminal is big enough
  }
  send(sink);
}

void TerminalRenderer::finish(const TextScreen& screen, ByteSink& sink) {
  render(screen, sink);
  out_ += "\x1b[0m";
  attribute_ = unknown;
  row_ = unknown;
  moveTo(screen.visibleCursorRow(), screen.visibleCursorColumn());
  out_ += "\x1b[?25h\x1b[0 q";
  cursorShown_ = 1;
  shape_ = unknown;
  send(sink);
}

void TerminalRenderer::finishBelowNotice(ByteSink& sink) {
  out_ += "\x1b[0m\x1b[?25h\x1b[0 q\r\n";
  row_ = column_ = attribute_ = shape_ = unknown;
  cursorShown_ = 1;
  send(sink);
}

void TerminalRenderer::drawCell(int row, int column, const Cell& cell) {
  moveTo(row, column);
  setAttribute(cell.attr);
  out_ += glyph(cell.ch);
  shown_[row - 1][column - 1] = cell;
  // After the last column terminals differ on where the cursor stands (a pending wrap).
  column_ = column < screenColumns ? column + 1 : unknown;
}

void TerminalRenderer::moveTo(int row, int column) {
  if (row == row_ && column == column_) return;
  out_ += "\x1b[";
  appendNumber(out_, row);
  out_.push_back(';');
  appendNumber(out_, column);
  out_.push_back('H');
  row_ = row;
  column_ = column;
}

void TerminalRenderer::setAttribute(uint8_t attr) {
  if (attr == attribute_) return;
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  out_ += "\x1b[0;";
  if ((attr & 0x80) != 0) out_ += "5;";
  if (mode_ == ColourMode::TrueColour) {
    out_ += "38;2;";
    appendRgb(out_, pcPalette[foreground]);
    out_ += ";48;2;";
    appendRgb(out_, pcPalette[background]);
  } else {
    // Bright colours as 90-97, not as bold: bold would also change the letters on many terminals.
    appendNumber(out_, (foreground < 8 ? 30 : 90) + ansiOf[foreground & 7]);
    out_.push_back(';');
    appendNumber(out_, 40 + ansiOf[background]);
  }
  out_.push_back('m');
  attribute_ = attr;
}

void TerminalRenderer::placeCursor(const TextScreen& screen) {
  if (!screen.cursorVisible()) {
    if (cursorShown_ != 0) out_ += "\x1b[?25l";
    cursorShown_ = 0;
    return;
  }
  moveTo(screen.visibleCursorRow(), screen.visibleCursorColumn());
  const int shape = static_cast<int>(screen.cursorShape());
  if (shape != shape_) {
    out_ += screen.cursorShape() == CursorShape::Underline ? "\x1b[3 q" : "\x1b[1 q";
    shape_ = shape;
  }
  if (cursorShown_ != 1) out_ += "\x1b[?25h";
  cursorShown_ = 1;
}

void TerminalRenderer::send(ByteSink& sink) {
  if (out_.empty()) return;
  sink.write(out_);
  out_.clear();
}
