// The terminal renderer. Everything a frame sends is collected in one buffer and handed to the
// sink in one piece, so the terminal never shows half a frame.
//
// Every sequence comes from the terminal's description (TerminalVocabulary): cup to place the
// cursor, clear, sgr0 for the plain pen, then setaf/setab, bold, blink, rev and smul for a cell's
// pen, civis/cnorm/cvvis and Ss for the cursor, smacs/rmacs for line drawing, bel for the bell.
// The one sequence of our own is 24-bit colour, CSI 38;2;r;g;b m and CSI 48;2;r;g;b m, which
// terminfo has no common name for; it is sent only where COLORTERM says the terminal takes it.
// The main screen is drawn on directly; the screen stays as it is when the program ends.
#include "console/terminal_renderer.h"

#include <algorithm>

#include "print/glyphs.h"

using print::asciiStandIn;
using print::glyph;
using print::lineDrawingLetter;

namespace console {

namespace {

// PC colour numbers to ANSI colour numbers: the PC puts blue in bit 0 and red in bit 2, ANSI
// the other way round.
constexpr std::array<int, 8> ansiOf = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int r, g, b;
};

// The PC palette as the colour text screen shows it; brown is its own colour, not dark yellow.
// clang-format off
constexpr std::array<Rgb, 16> pcPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
// clang-format on

// Entries 16 to 255 of the 256-colour palette: a 6 x 6 x 6 cube and a ramp of 24 greys. These
// are the same on every terminal; entries 0 to 15 follow the user's theme and are never used.
Rgb paletteEntry(int index) {
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  static constexpr int level[6] = {0, 95, 135, 175, 215, 255};
  const int i = index - 16;
  return {level[i / 36], level[(i / 6) % 6], level[i % 6]};
}

int nearestPaletteEntry(const Rgb& c) {
  int best = 16;
  long bestDistance = -1;
  for (int index = 16; index < 256; ++index) {
    const Rgb e = paletteEntry(index);
    const long dr = e.r - c.r, dg = e.g - c.g, db = e.b - c.b;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = index;
    }
  }
  return best;
}

// A held key can ring faster than any terminal sounds a bell; more in one frame is noise.
constexpr int maxBellsPerFrame = 4;

std::string rgbText(const Rgb& c) {
  return std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
}

bool isBlank(uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

}  // namespace

ViewOrigin viewOrigin(const ScreenFrame& frame, int columns, int rows) {
  ViewOrigin origin;
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows < screenRows) {
    const int lowest = screenRows - rows + 1;  // the top row of a window that shows row 25
    int top = std::max(1, frame.focusRow - rows + 1);
    if (frame.keyLineShown) top = std::max(top, std::min(lowest, frame.cursorRow));
    origin.row = std::min(top, lowest);
  }
  if (columns < screenColumns) {
    const int left = std::max(1, frame.cursorColumn - columns + 1);
    origin.column = std::min(left, screenColumns - columns + 1);
  }
  return origin;
}

TerminalRenderer::TerminalRenderer(TerminalProfile profile) : profile_(std::move(profile)) {
  TerminalVocabulary& caps = profile_.caps;
  for (std::string* plain :
       {&caps.clear, &caps.sgr0, &caps.bold, &caps.blink, &caps.rev, &caps.smul, &caps.civis,
        &caps.cnorm, &caps.cvvis, &caps.smacs, &caps.rmacs, &caps.enacs, &caps.bel}) {
    *plain = withoutPadding(*plain);
  }
  buildTables();
  out_.reserve(largestFrame());
}

void TerminalRenderer::buildTables() {
  const TerminalVocabulary& caps = profile_.caps;
  const ColourMode mode = profile_.colours;
  for (int colour = 0; colour < 16; ++colour) {
    std::string& fg = foregroundText_[colour];
    const bool isBackground = colour < 8;
    std::string* bg = isBackground ? &backgroundText_[colour] : nullptr;
    switch (mode) {
      case ColourMode::TrueColour:
        fg = "\x1b[38;2;" + rgbText(pcPalette[colour]) + "m";
        if (bg) *bg = "\x1b[48;2;" + rgbText(pcPalette[colour]) + "m";
        break;
      case ColourMode::Palette256:
        fg = expandCapability(caps.setaf, nearestPaletteEntry(pcPalette[colour]));
        if (bg) *bg = expandCapability(caps.setab, nearestPaletteEntry(pcPalette[colour]));
        break;
      case ColourMode::Ansi16:
        // Bright colours as colours 8 to 15, not as bold: bold would also change the letters on
        // many terminals.
        fg = expandCapability(caps.setaf, (colour & 8) + ansiOf[colour & 7]);
        if (bg) *bg = expandCapability(caps.setab, ansiOf[colour]);
        break;
      case ColourMode::Ansi8:
        fg = expandCapability(caps.setaf, ansiOf[colour & 7]);
        if (bg) *bg = expandCapability(caps.setab, ansiOf[colour]);
        break;
      case ColourMode::Monochrome: break;
    }
  }
  for (int attr = 0; attr < 256; ++attr) {
    const int foreground = attr & 0x0F;
    const int background = (attr >> 4) & 0x07;
    std::string& extras = attributeExtras_[attr];
    if ((attr & 0x80) != 0) extras += caps.blink;
    if (mode == ColourMode::Ansi8 && foreground >= 8) extras += caps.bold;
    if (mode == ColourMode::Monochrome) {
      // Attributes in place of colours, so that what the colours set apart stays apart: the
      // light grey background of a highlight in reverse, bright letters in bold, letters in a
      // colour (not black, grey or white) underlined.
      const int hue = foreground & 7;
      if (background == 7) extras += caps.rev;
      if (foreground >= 8) extras += caps.bold;
      if (hue != 0 && hue != 7) extras += caps.smul;
    }
  }

  // Style 0 is the shape the user has set for the terminal; a description's Se is often a fixed
  // shape of its own (a steady block), which is not what the user had before the run.
  if (!caps.ss.empty()) {
    userCursorStyle_ = expandCapability(caps.ss, 0);
    underlineStyle_ = expandCapability(caps.ss, 3);
    blockStyle_ = expandCapability(caps.ss, 1);
  }

  // The plain pen of most terminals also selects the ordinary character set again.
  penResetsCharset_ = !caps.rmacs.empty() && caps.sgr0.find(caps.rmacs) != std::string::npos;
  for (int code = 0; code < 256; ++code) {
    const auto ch = static_cast<uint8_t>(code);
    if (profile_.glyphs == GlyphMode::Utf8) {
      glyphText_[code] = std::string(glyph(ch));
      continue;
    }
    glyphText_[code] = std::string(1, asciiStandIn(ch));
    const char letter = lineDrawingLetter(ch);
    if (letter == 0 || caps.smacs.empty()) continue;
    // acsc pairs each line-drawing letter with the byte this terminal takes for it.
    for (size_t i = 0; i + 1 < caps.acsc.size(); i += 2) {
      if (caps.acsc[i] == letter) {
        glyphText_[code] = std::string(1, caps.acsc[i + 1]);
        glyphInLineDrawing_[code] = true;
        break;
      }
    }
  }
}

void TerminalRenderer::redrawAll() { full_ = true; }

void TerminalRenderer::setTerminalSize(int columns, int rows) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  full_ = true;
}

// What one frame can send at most: every cell drawn, each with a cursor move, the whole pen and
// a change of character set, then everything a frame and the end add once.
size_t TerminalRenderer::largestFrame() const {
  const TerminalVocabulary& caps = profile_.caps;
  size_t pen = 0;
  for (int attr = 0; attr < 256; ++attr) {
    pen = std::max(pen, caps.sgr0.size() + attributeExtras_[attr].size() +
                            foregroundText_[attr & 0x0F].size() +
                            backgroundText_[(attr >> 4) & 0x07].size());
  }
  size_t glyphBytes = 0;
  for (const std::string& text : glyphText_) glyphBytes = std::max(glyphBytes, text.size());
  // The widest place on the screen has the most digits; the cursor is placed once by the frame
  // and once by the end.
  const size_t move = expandCapability(caps.cup, screenRows - 1, screenColumns - 1).size();
  const size_t cell = move + pen + std::max(caps.smacs.size(), caps.rmacs.size()) + glyphBytes;
  const size_t cursor =
      move + caps.civis.size() + caps.cnorm.size() + caps.cvvis.size() +
      std::max({userCursorStyle_.size(), underlineStyle_.size(), blockStyle_.size()});
  const size_t once = caps.enacs.size() + caps.sgr0.size() + caps.clear.size() + caps.civis.size() +
                      maxBellsPerFrame * caps.bel.size() + caps.sgr0.size() + caps.rmacs.size();
  return static_cast<size_t>(screenRows * screenColumns) * cell + 2 * cursor + once;
}

std::string TerminalRenderer::releaseBytes() const {
  const TerminalVocabulary& caps = profile_.caps;
  std::string text = caps.sgr0;
  if (profile_.glyphs == GlyphMode::LineDrawing && !penResetsCharset_) text += caps.rmacs;
  text += caps.cnorm;
  text += userCursorStyle_;
  return text;
}

void TerminalRenderer::render(const ScreenFrame& frame, ByteSink& sink) {
  const ViewOrigin origin = viewOrigin(frame, columns_, rows_);
  const bool all = full_ || origin != origin_;
  if (full_) {
    const TerminalVocabulary& caps = profile_.caps;
    if (profile_.glyphs == GlyphMode::LineDrawing && !charsetEnabled_) out_ += caps.enacs;
    charsetEnabled_ = true;
    // In the plain pen, so that cells beyond the screen are the terminal's own blank.
    out_ += caps.sgr0;
    lineDrawing_ = penResetsCharset_ ? 0 : unknown;
    if (!caps.clear.empty()) {
      out_ += caps.clear;
      row_ = 1;
      column_ = 1;
    } else {
      row_ = column_ = unknown;
    }
    attribute_ = unknown;
    full_ = false;
  }
  origin_ = origin;
  const int lastRow = std::min(screenRows, origin.row + rows_ - 1);
  const int lastColumn = std::min(screenColumns, origin.column + columns_ - 1);
  bool drawing = false;
  for (int r = origin.row; r <= lastRow; ++r) {
    if (!all && !frame.rowDirty(r)) continue;
    for (int c = origin.column; c <= lastColumn; ++c) {
      const Cell& cell = frame.cell(r, c);
      if (!all && shown_[r - 1][c - 1] == cell) continue;
      // The cursor would flash along the cells as they are drawn.
      if (!drawing) hideCursor();
      drawing = true;
      drawCell(r, c, cell);
    }
  }
  for (int i = 0; i < frame.bells && i < maxBellsPerFrame; ++i) out_ += profile_.caps.bel;
  placeCursor(frame);
  send(sink);
}

void TerminalRenderer::finish(const ScreenFrame& frame, ByteSink& sink) {
  render(frame, sink);
  const TerminalVocabulary& caps = profile_.caps;
  out_ += caps.sgr0;
  if (profile_.glyphs == GlyphMode::LineDrawing && !penResetsCharset_ && lineDrawing_ != 0) {
    out_ += caps.rmacs;
  }
  attribute_ = unknown;
  lineDrawing_ = unknown;
  row_ = unknown;
  const int row = std::clamp(frame.cursorRow - origin_.row + 1, 1, rows_);
  const int column = std::clamp(frame.cursorColumn - origin_.column + 1, 1, columns_);
  moveTo(row, column);
  out_ += caps.cnorm;
  out_ += userCursorStyle_;
  cursorShown_ = 1;
  shape_ = unknown;
  send(sink);
}

void TerminalRenderer::drawCell(int row, int column, const Cell& cell) {
  const int terminalColumn = column - origin_.column + 1;
  moveTo(row - origin_.row + 1, terminalColumn);
  // A blank shows only its background: in monochrome its letter attributes would show as a bar.
  const bool plainBlank = profile_.colours == ColourMode::Monochrome && isBlank(cell.ch);
  setAttribute(plainBlank ? static_cast<uint8_t>(cell.attr & 0x70) : cell.attr);
  if (profile_.glyphs == GlyphMode::LineDrawing) {
    const int wanted = glyphInLineDrawing_[cell.ch] ? 1 : 0;
    if (wanted != lineDrawing_) {
      out_ += wanted == 1 ? profile_.caps.smacs : profile_.caps.rmacs;
      lineDrawing_ = wanted;
    }
  }
  out_ += glyphText_[cell.ch];
  shown_[row - 1][column - 1] = cell;
  // After the terminal's last column terminals differ on where the cursor stands (a pending
  // wrap); so they may after the screen's last.
  column_ = terminalColumn < columns_ && column < screenColumns ? terminalColumn + 1 : unknown;
}

void TerminalRenderer::moveTo(int row, int column) {
  if (row == row_ && column == column_) return;
  appendCapability(out_, profile_.caps.cup, row - 1, column - 1);
  row_ = row;
  column_ = column;
}

void TerminalRenderer::setAttribute(uint8_t attr) {
  if (attr == attribute_) return;
  // From a pen of colours alone the new attributes and whichever colour changed go on top;
  // anything to switch off needs the plain pen first.
  const bool plainFirst = attribute_ == unknown || !attributeExtras_[attribute_].empty();
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  if (plainFirst) {
    out_ += profile_.caps.sgr0;
    if (penResetsCharset_) lineDrawing_ = 0;
  }
  out_ += attributeExtras_[attr];
  if (plainFirst || foreground != (attribute_ & 0x0F)) out_ += foregroundText_[foreground];
  if (plainFirst || background != ((attribute_ >> 4) & 0x07)) out_ += backgroundText_[background];
  attribute_ = attr;
}

void TerminalRenderer::placeCursor(const ScreenFrame& frame) {
  const int row = frame.cursorRow - origin_.row + 1;
  const int column = frame.cursorColumn - origin_.column + 1;
  if (!frame.cursorVisible || row < 1 || row > rows_ || column < 1 || column > columns_) {
    hideCursor();
    return;
  }
  moveTo(row, column);
  showCursor(frame.cursorShape);
}

void TerminalRenderer::hideCursor() {
  if (cursorShown_ != 0) out_ += profile_.caps.civis;
  cursorShown_ = 0;
}

void TerminalRenderer::showCursor(CursorShape shape) {
  const TerminalVocabulary& caps = profile_.caps;
  const int wanted = static_cast<int>(shape);
  if (!caps.ss.empty()) {
    // Showing the cursor may also set its blinking; the style follows it.
    if (cursorShown_ != 1) {
      out_ += caps.cnorm;
      shape_ = unknown;
    }
    if (shape_ != wanted) {
      out_ += shape == CursorShape::Underline ? underlineStyle_ : blockStyle_;
    }
  } else if (cursorShown_ != 1 || shape_ != wanted) {
    // Without styles, a terminal that has a very visible cursor shows insert mode with it.
    const bool block = shape == CursorShape::HalfBlock && !caps.cvvis.empty();
    out_ += block ? caps.cvvis : caps.cnorm;
  }
  shape_ = wanted;
  cursorShown_ = 1;
}

void TerminalRenderer::send(ByteSink& sink) {
  if (out_.empty()) return;
  sink.write(out_);
  out_.clear();
}

}  // namespace console
