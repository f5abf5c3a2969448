// The renderer judged by its effect: its bytes are fed into a real terminal emulator and every
// cell's glyph and colours and the cursor are compared with the screen model.
#include "console/terminal_renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>
#include <string>

#include "console/console_writer.h"
#include "console/terminal_display.h"
#include "console/text_screen.h"
#include "print/glyphs.h"
#include "support/run_end.h"
#include "support/terminal_emulator.h"

using console::ByteSink;
using console::Cell;
using console::ColourMode;
using console::ConsoleWriter;
using console::CursorShape;
using console::FramePacer;
using console::GlyphMode;
using console::ScreenCells;
using console::screenColumns;
using console::ScreenFrame;
using console::screenRows;
using console::ScreenView;
using console::TerminalDisplay;
using console::TerminalProfile;
using console::TerminalRenderer;
using console::TerminalVocabulary;
using console::TextScreen;
using console::textWindowRows;
using console::ViewOrigin;
using console::viewOrigin;
using print::glyph;
using print::glyphCodePoint;
using print::ItemEnd;
using print::printItem;
namespace signals = runerror::signals;

namespace {

struct Rgb {
  uint8_t r, g, b;
};
// The PC palette, brown and all; a theme must not turn it into something else.
constexpr Rgb pcColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// PC colour number to the terminal's colour index: blue and red change places, and so do
// cyan and brown (ANSI yellow).
constexpr int ansiIndex[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The emulator as the renderer's byte sink, counting what it was sent.
class VirtualTerminal final : public ByteSink, public support::TerminalEmulator {
 public:
  explicit VirtualTerminal(int rows = screenRows, int columns = screenColumns)
      : TerminalEmulator(rows, columns) {}

  void write(std::string_view bytes) override {
    // The qualified name calls the emulator's own write; unqualified, this function would call
    // itself without end.
    TerminalEmulator::write(bytes);
    received += bytes.size();
  }

  // A cell outside the screen reads as an empty one.
  VTermScreenCell cell(int row, int column) const {
    return TerminalEmulator::cell(row, column).value_or(VTermScreenCell{});
  }
  // Rows and columns count from 1 here, unlike the emulator's cursor, which counts from 0. A cell
  // that was not written holds 0 and reads as a blank, so it can be compared with the model's
  // blank cells.
  char32_t glyphAt(int row, int column) const {
    const uint32_t ch = cell(row, column).chars[0];
    return ch == 0 ? U' ' : static_cast<char32_t>(ch);
  }
  std::string rowText(int row, int from, int to) const {
    std::string text;
    for (int c = from; c <= to; ++c) text.push_back(static_cast<char>(glyphAt(row, c)));
    return text;
  }

  size_t received = 0;
};

// Throws the bytes away. The renderer still takes the frame as drawn, so an emulator used earlier
// with the same renderer falls behind from then on.
class CountingSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override {
    total += bytes.size();
    ++writes;
  }
  size_t total = 0;
  int writes = 0;
};

// Passes bytes on and keeps them, to look for what must never be sent.
class RecordingSink final : public ByteSink {
 public:
  explicit RecordingSink(ByteSink& next) : next_(next) {}
  void write(std::string_view bytes) override {
    bytes_ += bytes;
    next_.write(bytes);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  ByteSink& next_;
  std::string bytes_;
};

// Terminal descriptions as their terminfo entries spell them: no terminal database is read.
TerminalVocabulary xtermVocabulary() {
  TerminalVocabulary v;
  v.cup = "\x1b[%i%p1%d;%p2%dH";
  v.clear = "\x1b[H\x1b[2J";
  v.sgr0 = "\x1b(B\x1b[m";
  // Three ranges: below 8 gives 30 up, 8 to 15 gives 90 up, the rest the 256-colour form. Colour 4
  // becomes ESC[34m, 12 becomes ESC[94m and 124 becomes ESC[38;5;124m.
  v.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  v.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  v.bold = "\x1b[1m";
  v.blink = "\x1b[5m";
  v.rev = "\x1b[7m";
  v.smul = "\x1b[4m";
  v.civis = "\x1b[?25l";
  v.cnorm = "\x1b[?12l\x1b[?25h";
  v.cvvis = "\x1b[?12;25h";
  v.ss = "\x1b[%p1%d q";
  v.smacs = "\x1b(0";
  v.rmacs = "\x1b(B";
  // Pairs of a VT100 line-drawing letter and the character to send for it; here both are the same,
  // so q goes out as q while the set is switched on.
  v.acsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  v.bel = "\a";
  v.colours = 256;
  return v;
}

// The Linux console: eight colours, no cursor styles, a very visible cursor of its own.
TerminalVocabulary linuxVocabulary() {
  TerminalVocabulary v = xtermVocabulary();
  v.sgr0 = "\x1b[m\x0f";
  // Takes 0 to 7: a colour of 8 would give 38, which starts the extended form and names no colour
  // by itself.
  v.setaf = "\x1b[3%p1%dm";
  v.setab = "\x1b[4%p1%dm";
  v.civis = "\x1b[?25l\x1b[?1c";
  v.cnorm = "\x1b[?25h\x1b[?0c";
  v.cvvis = "\x1b[?25h\x1b[?8c";
  // Without cursor styles the renderer has cvvis as the other way to show a second cursor shape.
  v.ss.clear();
  v.smacs = "\x0e";
  v.rmacs = "\x0f";
  v.colours = 8;
  return v;
}

// The VT100: no colours, no cursor hiding, padding in its sequences, line drawing through G1.
TerminalVocabulary vt100Vocabulary() {
  // What is not set below stays at its default, among it setaf, setab, civis and ss, so the
  // renderer has to do without colours and without hiding the cursor.
  TerminalVocabulary v;
  v.cup = "\x1b[%i%p1%d;%p2%dH$<5>";
  v.clear = "\x1b[H\x1b[J$<50>";
  v.sgr0 = "\x1b[m\x0f$<2>";
  v.bold = "\x1b[1m$<2>";
  v.blink = "\x1b[5m$<2>";
  v.rev = "\x1b[7m$<2>";
  v.smul = "\x1b[4m$<2>";
  v.smacs = "\x0e";
  v.rmacs = "\x0f";
  // Puts ASCII into G0 and line drawing into G1; the shift characters in smacs and rmacs then
  // choose between the two, and smacs would do nothing useful without it.
  v.enacs = "\x1b(B\x1b)0";
  v.acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  v.bel = "\a";
  return v;
}

TerminalProfile profile(ColourMode mode, GlyphMode glyphs = GlyphMode::Utf8,
                        TerminalVocabulary caps = xtermVocabulary()) {
  return TerminalProfile{std::move(caps), mode, glyphs};
}

const char* nameOf(ColourMode mode) {
  switch (mode) {
    case ColourMode::Monochrome: return "monochrome";
    case ColourMode::Ansi8: return "8 colours";
    case ColourMode::Ansi16: return "16 colours";
    case ColourMode::Palette256: return "256 colours";
    case ColourMode::TrueColour: return "exact colours";
  }
  return "?";
}

constexpr ColourMode colourModes[] = {ColourMode::Ansi8, ColourMode::Ansi16, ColourMode::Palette256,
                                      ColourMode::TrueColour};

// The palette entry of 16 to 255 nearest to a PC colour, on the palette terminals share
// (xterm, VTE, tmux, ...): a cube of the levels 0, 95, 135, 175, 215, 255 and greys 8 + 10 i.
// libvterm's own cube has other levels, so its RGB for these entries is not asked.
int nearestEntry(int pcColour) {
  // Tries all 240 entries and keeps the one with the smallest squared distance. For colour 4,
  // (170, 0, 0), the cube entry (175, 0, 0) wins with 5 * 5 = 25: i is 3 * 36 = 108, so the result
  // is 16 + 108 = 124.
  static constexpr int level[6] = {0, 95, 135, 175, 215, 255};
  const Rgb& want = pcColours[pcColour];
  int best = 16;
  long bestDistance = -1;
  for (int index = 16; index < 256; ++index) {
    const int i = index - 16;
    const int grey = 8 + 10 * (index - 232);
    // The cube has 6 * 6 * 6 = 216 entries, 16 to 231, with red changing slowest. From 232 on the
    // grey is taken and level is not read, which matters because i / 36 would be 6, one past its
    // end.
    const int r = index >= 232 ? grey : level[i / 36];
    const int g = index >= 232 ? grey : level[(i / 6) % 6];
    const int b = index >= 232 ? grey : level[i % 6];
    const long dr = r - want.r, dg = g - want.g, db = b - want.b;
    const long d = dr * dr + dg * dg + db * db;
    // A strict comparison, so of two equally near entries the lower number is kept.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = index;
    }
  }
  return best;
}

// Asks for the kind of colour as well as its value: an index that happens to look like the exact
// RGB value does not pass as true colour, nor the other way round.
bool colourIs(const VTermColor& got, int pcColour, ColourMode mode) {
  switch (mode) {
    case ColourMode::TrueColour: {
      const Rgb& want = pcColours[pcColour];
      return VTERM_COLOR_IS_RGB(&got) && got.rgb.red == want.r && got.rgb.green == want.g &&
             got.rgb.blue == want.b;
    }
    case ColourMode::Palette256:
      return VTERM_COLOR_IS_INDEXED(&got) && got.indexed.idx == nearestEntry(pcColour);
    case ColourMode::Ansi8:
      // The eight-colour terminal has no bright half, so 12 is looked up as 12 & 7 = 4, index 1;
      // that it was bright shows as bold, which the caller checks.
      return VTERM_COLOR_IS_INDEXED(&got) && got.indexed.idx == ansiIndex[pcColour & 7];
    default: return VTERM_COLOR_IS_INDEXED(&got) && got.indexed.idx == ansiIndex[pcColour];
  }
}

// Where the terminal differs from the model, cells and cursor; empty when it shows the model.
std::string differences(const VirtualTerminal& vt, TextScreen& s, ColourMode mode) {
  // Taken from the model anew, so the renderer must already have drawn the latest change;
  // otherwise the pending change is reported as a difference.
  const ScreenFrame shown = s.frames().takeFrame();
  std::ostringstream out;
  int cells = 0;
  for (int r = 1; r <= screenRows; ++r) {
    for (int c = 1; c <= screenColumns; ++c) {
      const Cell& want = shown.cell(r, c);
      const VTermScreenCell got = vt.cell(r, c);
      // An attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and
      // blinking in bit 7: 0xCE is 14 on 4, blinking.
      const int foreground = want.attr & 0x0F;
      const bool bold = mode == ColourMode::Ansi8 && foreground >= 8;
      const bool same =
          vt.glyphAt(r, c) == glyphCodePoint(want.ch) && colourIs(got.fg, foreground, mode) &&
          colourIs(got.bg, (want.attr >> 4) & 0x07, mode) &&
          (got.attrs.blink != 0) == ((want.attr & 0x80) != 0) && (got.attrs.bold != 0) == bold;
      if (!same && ++cells <= 3) {
        out << "cell (" << r << "," << c << "): model code " << int(want.ch) << " attr 0x"
            << std::hex << int(want.attr) << ", terminal U+" << uint32_t(vt.glyphAt(r, c))
            << std::dec << "; ";
      }
    }
  }
  if (cells > 0) out << cells << " cells differ; ";
  if (vt.cursorVisible() != shown.cursorVisible) out << "cursor visibility differs; ";
  // A hidden cursor may stand anywhere, so its place and shape are compared just when the model
  // shows it. The emulator counts from 0 and the frame from 1, hence the + 1.
  if (shown.cursorVisible) {
    if (vt.cursor().row + 1 != shown.cursorRow || vt.cursor().col + 1 != shown.cursorColumn) {
      out << "cursor at (" << vt.cursor().row + 1 << "," << vt.cursor().col + 1 << "); ";
    }
    // The half block has no shape of its own in the emulator and is expected as a full block.
    const int shape = shown.cursorShape == CursorShape::Underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                                                                  : VTERM_PROP_CURSORSHAPE_BLOCK;
    if (vt.cursorShape() != shape) out << "cursor shape " << vt.cursorShape() << "; ";
  }
  return out.str();
}

void expectShows(const VirtualTerminal& vt, TextScreen& s, ColourMode mode) {
  EXPECT_EQ(differences(vt, s, mode), "");
}

// Every code and every attribute somewhere on the screen.
void paintEverything(TextScreen& s) {
  for (int r = 1; r <= screenRows; ++r) {
    for (int c = 1; c <= screenColumns; ++c) {
      const int attr = (r * 37 + c * 11) % 256;
      // setColours takes blinking as 16 added to the foreground: attribute 0xCE is split into 14 +
      // 16 = 30 and background 4.
      s.print().setColours(static_cast<int16_t>((attr & 15) | ((attr & 0x80) != 0 ? 16 : 0)),
                           static_cast<int16_t>((attr >> 4) & 7));
      // putCell stores a code as a picture. writeText would act on control codes instead: code 7
      // would ring the bell.
      s.editing().putCell(r, c, static_cast<uint8_t>(((r - 1) * screenColumns + c - 1) % 256));
    }
  }
  s.editing().setPrintPosition(12, 40);
  s.editing().showCursor(CursorShape::HalfBlock);
}

TEST(Glyphs, PcCharactersAsUnicode) {
  struct Case {
    uint8_t code;
    std::string_view utf8;
  };
  // Codes below 32 are pictures here, not controls; 0, 32 and 255 all come out as a blank.
  const Case cases[] = {
      {0, " "},        {1, "\u263A"},   {7, "\u2022"},   {13, "\u266A"},  {31, "\u25BC"},
      {32, " "},       {65, "A"},       {127, "\u2302"}, {128, "\u00C7"}, {158, "\u20A7"},
      {176, "\u2591"}, {179, "\u2502"}, {201, "\u2554"}, {219, "\u2588"}, {223, "\u2580"},
      {224, "\u03B1"}, {227, "\u03C0"}, {254, "\u25A0"}, {255, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    EXPECT_EQ(glyph(c.code), c.utf8);
  }
}

TEST(TerminalRenderer, FullRedrawShowsEveryCodeInEveryColour) {
  for (ColourMode mode : colourModes) {
    SCOPED_TRACE(nameOf(mode));
    TextScreen s{endBeforeTheRun()};
    paintEverything(s);
    VirtualTerminal vt;
    TerminalRenderer renderer(profile(mode));
    // The first frame of a new renderer has nothing to build on and draws the whole screen.
    renderer.render(s.frames().takeFrame(), vt);
    expectShows(vt, s, mode);
  }
}

TEST(TerminalRenderer, UpdatesMatchTheModelStepByStep) {
  struct Step {
    const char* name;
    std::function<void(TextScreen&)> change;
  };
  const std::vector<Step> steps = {
      {"paint red",
       [](TextScreen& s) {
         s.print().setColours(14, 4);
         for (int i = 0; i < textWindowRows; ++i)
           printItem(s.print(), std::string(81, ' '), ItemEnd::EndLine);
       }},
      {"a line of text",
       [](TextScreen& s) {
         s.print().moveCursor(3, 25);
         printItem(s.print(), "WELCOME TO DRAVSEEK Version 2.1", ItemEnd::EndLine);
       }},
      {"colours change inside a row",
       [](TextScreen& s) {
         s.print().moveCursor(12, 28);
         s.print().setColours(15, 4);
         printItem(s.print(), "ITEM", ItemEnd::Continue);
         // 27 is colour 11 with 16 added for blinking.
         s.print().setColours(27, 1);
         // The blank after \xDF ends the escape; a b directly behind it would be read as another
         // hexadecimal digit.
         printItem(s.print(), "\xB0\xDF blink", ItemEnd::Continue);
       }},
      {"cursor shown at a full row",
       [](TextScreen& s) {
         // Column 81 is the place after a full row. There is no such cell, so the cursor is shown
         // in column 80.
         s.editing().setPrintPosition(13, 81);
         s.editing().showCursor(CursorShape::Underline);
       }},
      {"cursor as a block elsewhere",
       [](TextScreen& s) {
         s.editing().setPrintPosition(13, 5);
         s.editing().showCursor(CursorShape::HalfBlock);
       }},
      {"the text window scrolls",
       [](TextScreen& s) {
         // Eleven characters from column 70 end exactly in column 80, so the text stays on row 24
         // and the line end after it scrolls.
         s.print().moveCursor(24, 70);
         printItem(s.print(), "scrolled up", ItemEnd::EndLine);
       }},
      {"the key line", [](TextScreen& s) { s.editing().setKeyLine(true); }},
      {"last cell of the screen", [](TextScreen& s) { s.editing().putCell(25, 80, 'Z'); }},
      {"clear in green",
       [](TextScreen& s) {
         s.print().setColours(10, 2);
         s.print().clear();
       }},
      {"report at the bottom scrolls everything",
       [](TextScreen& s) {
         s.editing().setPrintPosition(25, 1);
         ConsoleWriter report(s.report());
         report.write("File not found");
         report.lineEnd();
         report.write("Hit any key to return to system");
         report.lineEnd();
       }},
      {"end of run", [](TextScreen& s) { s.report().endOfRun(); }},
  };
  for (ColourMode mode : colourModes) {
    SCOPED_TRACE(nameOf(mode));
    TextScreen s{endBeforeTheRun()};
    VirtualTerminal updated;
    TerminalRenderer renderer(profile(mode));
    renderer.render(s.frames().takeFrame(), updated);
    // The long-lived renderer sends the change of one step; a new one then draws the same frame
    // from nothing. Both emulators must show the model, and the update must not cost more bytes
    // than the full drawing.
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.change(s);
      const size_t before = updated.received;
      renderer.render(s.frames().takeFrame(), updated);
      const size_t updateBytes = updated.received - before;
      expectShows(updated, s, mode);

      VirtualTerminal redrawn;
      TerminalRenderer fresh(profile(mode));
      fresh.render(s.frames().takeFrame(), redrawn);
      expectShows(redrawn, s, mode);
      EXPECT_LE(updateBytes, redrawn.received);
    }
  }
}

TEST(TerminalRenderer, AnUnchangedFrameSendsNothingAndASmallChangeLittle) {
  TextScreen s{endBeforeTheRun()};
  paintEverything(s);
  VirtualTerminal vt;
  TerminalRenderer renderer(profile(ColourMode::Ansi16));
  renderer.render(s.frames().takeFrame(), vt);
  CountingSink quiet;
  // A different sink with the same renderer: what it remembers is the last frame, so an unchanged
  // one yields no bytes at all.
  renderer.render(s.frames().takeFrame(), quiet);
  EXPECT_EQ(quiet.total, 0U);

  s.editing().setPrintPosition(22, 40);
  // Six cells change, as the number is printed with a blank on either side.
  printItem(s.print(), 1234, ItemEnd::Continue);
  CountingSink small;
  renderer.render(s.frames().takeFrame(), small);
  EXPECT_EQ(small.writes, 1) << "a frame is one write";
  EXPECT_LT(small.total, 60U);
}

TEST(TerminalRenderer, EachBellRingsOnce) {
  TextScreen s{endBeforeTheRun()};
  VirtualTerminal vt;
  TerminalRenderer renderer(profile(ColourMode::Ansi16));
  renderer.render(s.frames().takeFrame(), vt);
  // Two ways to the same bell, a direct call and code 7 in printed text; one frame carries both.
  s.editing().bell();
  s.print().writeText("\a");
  renderer.render(s.frames().takeFrame(), vt);
  EXPECT_EQ(vt.bells(), 2);
  // Taking the frame above also took its bells, so this one carries none.
  renderer.render(s.frames().takeFrame(), vt);
  EXPECT_EQ(vt.bells(), 2);
}

// A frame made by hand, without a screen model: the renderer looks only at the rows the frame
// marks as changed, and a frame rings at most four bells however many it carries.
TEST(TerminalRenderer, APlainFrameIsDrawnByItsChangedRowsAndItsBells) {
  ScreenCells cells{};
  ScreenFrame frame;
  frame.cells = &cells;
  VirtualTerminal vt;
  TerminalRenderer renderer(profile(ColourMode::Ansi16));
  renderer.render(frame, vt);

  // Both rows change but one is marked. Indices count from 0, so cells[2] is row 3, and bit 4 of
  // dirtyRows stands for cells[4], row 5.
  cells[2][0].ch = 'A';
  cells[4][0].ch = 'B';
  frame.dirtyRows = 1U << 4;  // row 5 only
  frame.bells = 6;
  renderer.render(frame, vt);
  EXPECT_EQ(vt.glyphAt(5, 1), U'B');
  EXPECT_EQ(vt.glyphAt(3, 1), U' ');
  EXPECT_EQ(vt.bells(), 4);

  // The change made earlier was not lost: row 3 still differs from what the renderer last drew and
  // comes out once its bit is set.
  frame.dirtyRows = 1U << 2;  // row 3, later
  frame.bells = 0;
  renderer.render(frame, vt);
  EXPECT_EQ(vt.glyphAt(3, 1), U'A');
  EXPECT_EQ(vt.bells(), 4);
}

TEST(TerminalRenderer, FinishGivesTheCursorBackAtThePrintPosition) {
  TextScreen s{endBeforeTheRun()};
  s.print().setColours(14, 4);
  s.print().clear();
  s.editing().setPrintPosition(24, 81);
  s.editing().showCursor(CursorShape::Underline);
  VirtualTerminal vt;
  TerminalRenderer renderer(profile(ColourMode::Ansi16));
  renderer.render(s.frames().takeFrame(), vt);
  // The model hides the cursor at the end, yet finish has to show it, at (24, 1), which is row 23
  // and column 0 as the emulator counts.
  s.editing().hideCursor();
  s.editing().setPrintPosition(24, 1);
  renderer.finish(s.frames().takeFrame(), vt);
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.cursor().row, 23);
  EXPECT_EQ(vt.cursor().col, 0);
  // Style 0: the terminal's own default, a blinking block here.
  EXPECT_EQ(vt.cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_TRUE(vt.cursorBlink());
  // Whatever the shell writes next comes in the terminal's own colours.
  vt.write("x");
  const VTermScreenCell written = vt.cell(24, 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&written.bg));
}

// The cells of a window onto the screen from `origin`, and the cursor in it, against the model.
std::string windowDifferences(const VirtualTerminal& vt, TextScreen& s, ViewOrigin origin,
                              int columns, int rows) {
  const ScreenFrame shown = s.frames().takeFrame();
  std::ostringstream out;
  int cells = 0;
  // Terminal cell (r, c) shows screen cell (origin.row + r - 1, origin.column + c - 1): with
  // origin (4, 1), terminal row 19 shows row 22. Terminal cells beyond the edge of the screen are
  // left out.
  for (int r = 1; r <= rows && origin.row + r - 1 <= screenRows; ++r) {
    for (int c = 1; c <= columns && origin.column + c - 1 <= screenColumns; ++c) {
      const Cell& want = shown.cell(origin.row + r - 1, origin.column + c - 1);
      const VTermScreenCell got = vt.cell(r, c);
      if (vt.glyphAt(r, c) != glyphCodePoint(want.ch) ||
          !colourIs(got.bg, (want.attr >> 4) & 7, ColourMode::Ansi16)) {
        if (++cells <= 3) out << "terminal cell (" << r << "," << c << "); ";
      }
    }
  }
  if (cells > 0) out << cells << " cells differ; ";
  if (vt.cursorVisible() != shown.cursorVisible) out << "cursor visibility differs; ";
  // The emulator's 0 and the origin's 1 cancel out: terminal row 0 with origin row 4 is screen row
  // 4.
  if (shown.cursorVisible && (vt.cursor().row + origin.row != shown.cursorRow ||
                              vt.cursor().col + origin.column != shown.cursorColumn)) {
    out << "cursor at terminal (" << vt.cursor().row + 1 << "," << vt.cursor().col + 1 << "); ";
  }
  return out.str();
}

// A screen with a different text on every row, so that a window shifted by one row shows.
void paintRows(TextScreen& s) {
  s.print().setColours(14, 4);
  s.print().clear();
  for (int r = 1; r <= screenRows; ++r) {
    // Neighbouring rows differ in background too, as r % 8 changes with each row; the longest
    // text, 6 + 25 = 31 characters, stays within its row.
    s.print().setColours(static_cast<int16_t>(r % 16), static_cast<int16_t>(r % 8));
    s.editing().setPrintPosition(r, 1);
    s.print().writeText("row " + std::to_string(r) + std::string(r, '.'));
  }
  s.print().setColours(14, 4);
}

TEST(TerminalRenderer, ASmallerTerminalShowsAWindowThatFollowsTheCursor) {
  struct Case {
    const char* name;
    int columns, rows;
    std::function<void(TextScreen&)> place;
    ViewOrigin origin;
  };
  // An origin is the smallest one that keeps the cursor in the window: position - size + 1, and at
  // least 1. Row 12 on 3 rows gives 10, column 40 on 10 columns gives 31. The key line on row 25
  // pulls the window further down, but not past the cursor.
  const Case cases[] = {
      {"24 rows, typing high up: rows 1 to 24",
       80,
       24,
       [](TextScreen& s) {
         s.editing().setPrintPosition(7, 38);
         s.editing().showCursor(CursorShape::Underline);
       },
       {1, 1}},
      {"24 rows, typing on row 24",
       80,
       24,
       [](TextScreen& s) {
         s.editing().setPrintPosition(24, 5);
         s.editing().showCursor(CursorShape::Underline);
       },
       {1, 1}},
      {"24 rows, the closing prompt run off onto row 25",
       80,
       24,
       [](TextScreen& s) {
         // From row 24 the first line end goes to row 25 and the second scrolls there, so the
         // prompt stands on row 25 and 25 - 24 + 1 = 2 is the first row shown.
         s.editing().setPrintPosition(24, 1);
         ConsoleWriter report(s.report());
         report.write("File not found");
         report.lineEnd();
         report.lineEnd();
         report.write("Hit any key to return to system");
       },
       {2, 1}},
      {"24 rows, the key line shown below the cursor",
       80,
       24,
       [](TextScreen& s) {
         s.editing().setKeyLine(true);
         s.editing().setPrintPosition(7, 38);
         s.editing().showCursor(CursorShape::Underline);
       },
       {2, 1}},
      {"20 rows, the key line as far as the cursor row allows",
       70,
       20,
       [](TextScreen& s) {
         // Showing row 25 on 20 rows would need origin 25 - 20 + 1 = 6 and lose the cursor on row
         // 3, so the window stops at row 3.
         s.editing().setKeyLine(true);
         s.editing().setPrintPosition(3, 10);
         s.editing().showCursor(CursorShape::Underline);
       },
       {3, 1}},
      {"20 rows, the progress row with the print position below it",
       70,
       20,
       [](TextScreen& s) { s.editing().setPrintPosition(23, 1); },
       {4, 1}},
      {"70 columns, a long answer past column 70",
       70,
       20,
       [](TextScreen& s) {
         s.editing().setPrintPosition(13, 77);
         s.editing().showCursor(CursorShape::HalfBlock);
       },
       {1, 8}},
      {"a full row shows its cursor at column 80",
       70,
       20,
       [](TextScreen& s) {
         // The cursor of a full row stands in column 80, not 81, so the origin is 80 - 70 + 1 =
         // 11.
         s.editing().setPrintPosition(13, 81);
         s.editing().showCursor(CursorShape::Underline);
       },
       {1, 11}},
      {"bigger than the screen: all of it from the top left",
       100,
       30,
       [](TextScreen& s) {
         s.editing().setPrintPosition(25, 80);
         s.editing().showCursor(CursorShape::Underline);
       },
       {1, 1}},
      {"a tiny terminal",
       10,
       3,
       [](TextScreen& s) {
         s.editing().setPrintPosition(12, 40);
         s.editing().showCursor(CursorShape::Underline);
       },
       {10, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s{endBeforeTheRun()};
    paintRows(s);
    c.place(s);
    const ViewOrigin origin = viewOrigin(s.frames().takeFrame(), c.columns, c.rows);
    EXPECT_EQ(origin.row, c.origin.row);
    EXPECT_EQ(origin.column, c.origin.column);

    // Drawn first as for a full-size terminal, then told the size: the window is drawn anew.
    VirtualTerminal vt(c.rows, c.columns);
    TerminalRenderer renderer(profile(ColourMode::Ansi16));
    renderer.render(s.frames().takeFrame(), vt);
    // The model does not change between the two renders, so a renderer that merely compared frames
    // would send nothing here.
    renderer.setTerminalSize(c.columns, c.rows);
    renderer.render(s.frames().takeFrame(), vt);
    EXPECT_EQ(windowDifferences(vt, s, origin, c.columns, c.rows), "");
  }
}

TEST(TerminalRenderer, AWindowMovedByTheCursorIsDrawnAnewAndTheEndLeavesItsLastFrame) {
  TextScreen s{endBeforeTheRun()};
  paintRows(s);
  s.editing().setPrintPosition(7, 38);
  s.editing().showCursor(CursorShape::Underline);
  VirtualTerminal vt(20, 70);
  TerminalRenderer renderer(profile(ColourMode::Ansi16));
  renderer.setTerminalSize(70, 20);
  renderer.render(s.frames().takeFrame(), vt);
  ASSERT_EQ(windowDifferences(vt, s, {1, 1}, 70, 20), "");

  // Text further down, and the cursor with it.
  s.editing().setPrintPosition(22, 1);
  s.print().writeText("NOW SEARCHING LINE # 42");
  // Row 23 is the last of 20 rows when the window starts at 23 - 20 + 1 = 4; the text on row 22
  // then shows on terminal row 19.
  s.editing().setPrintPosition(23, 1);
  s.editing().hideCursor();
  renderer.render(s.frames().takeFrame(), vt);
  EXPECT_EQ(windowDifferences(vt, s, {4, 1}, 70, 20), "");
  EXPECT_EQ(vt.rowText(19, 1, 23), "NOW SEARCHING LINE # 42");

  // A change on a row that is out of sight, then the cursor back up: the window follows and
  // shows that row as it is now.
  s.editing().setPrintPosition(2, 1);
  s.print().writeText("changed out of sight");
  s.editing().setPrintPosition(5, 1);
  renderer.render(s.frames().takeFrame(), vt);
  EXPECT_EQ(windowDifferences(vt, s, {1, 1}, 70, 20), "");

  // The closing prompt below the report, and the end: the last frame stays, the cursor shown
  // below it at the print position.
  s.editing().setPrintPosition(19, 1);
  ConsoleWriter report(s.report());
  report.write("Hit any key to return to system");
  report.lineEnd();
  s.report().endOfRun();
  // No render came since the report, so finish has to draw the prompt itself before it places the
  // cursor.
  renderer.finish(s.frames().takeFrame(), vt);
  EXPECT_EQ(vt.rowText(19, 1, 31), "Hit any key to return to system");
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.cursor().row + 1, 20);
  EXPECT_EQ(vt.cursor().col + 1, 1);
}

TEST(TerminalRenderer, MonochromeTellsColoursApartByAttributes) {
  // The colours the dialog puts side by side, and what each must look like without colour.
  struct Case {
    int foreground, background;
    bool reverse, bold, underline;
  };
  // In these cases bold goes with a foreground of 8 or more, reverse with background 7, and
  // underline with a foreground other than 0, 7, 8 and 15.
  const Case cases[] = {
      {7, 4, false, false, false},  // plain text on the red screen
      {10, 4, false, true, true},   // the answer field and the typed answer
      {3, 4, false, false, true},   // the example codes
      {15, 4, false, true, false},  // THANKS
      {14, 1, false, true, true},   // the rejection
      {9, 7, true, true, true},     // the farewell on grey
      {0, 7, true, false, false},   // black on grey: a highlight
      {8, 0, false, true, false},   // grey on black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.foreground) + " on " + std::to_string(c.background));
    TextScreen s{endBeforeTheRun()};
    s.print().setColours(static_cast<int16_t>(c.foreground), static_cast<int16_t>(c.background));
    s.print().clear();
    s.editing().setPrintPosition(5, 10);
    s.print().writeText("AB C");
    // One terminal that could set colours and one that cannot: in this mode both must leave the
    // default colours alone.
    for (const auto& vocabulary : {xtermVocabulary(), vt100Vocabulary()}) {
      VirtualTerminal vt;
      TerminalRenderer renderer(profile(ColourMode::Monochrome, GlyphMode::Utf8, vocabulary));
      renderer.render(s.frames().takeFrame(), vt);
      for (int column : {10, 11, 13}) {
        SCOPED_TRACE(column);
        const VTermScreenCell letter = vt.cell(5, column);
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&letter.fg) && VTERM_COLOR_IS_DEFAULT_BG(&letter.bg));
        EXPECT_EQ(letter.attrs.reverse != 0, c.reverse);
        EXPECT_EQ(letter.attrs.bold != 0, c.bold);
        EXPECT_EQ(letter.attrs.underline != 0, c.underline);
      }
      // A blank keeps only what shows of it: its background.
      for (int column : {12, 1, 80}) {
        const VTermScreenCell blank = vt.cell(5, column);
        EXPECT_EQ(blank.attrs.reverse != 0, c.reverse);
        // An underlined blank would show as a line, whereas reverse has to cover it or the
        // highlight would have gaps.
        EXPECT_EQ(blank.attrs.underline, 0U);
      }
    }
  }
}

// The set has single lines and one shade, so the double corner 201 comes out as the single one and
// 176 as the checkerboard; codes without a counterpart fall back to ASCII, such as 219 to # and
// 130 to e.
TEST(TerminalRenderer, WithoutUtf8LinesAndShadesComeFromTheLineDrawingSet) {
  struct Case {
    uint8_t code;
    char32_t shown;
  };
  // The emulator shows the line-drawing set as the Unicode characters of its lines.
  const Case cases[] = {
      {'A', U'A'},      {196, U'\u2500'}, {179, U'\u2502'}, {201, U'\u250C'}, {188, U'\u2518'},
      {197, U'\u253C'}, {176, U'\u2592'}, {219, U'#'},      {248, U'\u00B0'}, {130, U'e'},
      {223, U'^'},      {225, U'B'},      {1, U'o'},        {'q', U'q'},      {0, U' '},
  };
  for (const auto& [name, vocabulary] :
       {std::pair{"xterm", xtermVocabulary()}, std::pair{"vt100", vt100Vocabulary()}}) {
    SCOPED_TRACE(name);
    TextScreen s{endBeforeTheRun()};
    s.print().setColours(14, 4);
    s.print().clear();
    // Each code twice after a letter: the set is switched on and off again where needed.
    int column = 1;
    for (const Case& c : cases) {
      // The x shows whether the set was switched off again; 15 codes of three cells each take 45
      // columns.
      s.editing().putCell(3, column++, 'x');
      s.editing().putCell(3, column++, c.code);
      s.editing().putCell(3, column++, c.code);
    }
    VirtualTerminal vt;
    TerminalRenderer renderer(profile(ColourMode::Monochrome, GlyphMode::LineDrawing, vocabulary));
    renderer.render(s.frames().takeFrame(), vt);
    column = 1;
    for (const Case& c : cases) {
      SCOPED_TRACE(int(c.code));
      EXPECT_EQ(vt.glyphAt(3, column), U'x');
      EXPECT_EQ(vt.glyphAt(3, column + 1), c.shown);
      EXPECT_EQ(vt.glyphAt(3, column + 2), c.shown);
      column += 3;
    }
    // The end leaves the ordinary set on for the shell.
    const ScreenFrame last = s.frames().takeFrame();
    renderer.finish(last, vt);
    // If the line-drawing set were still on, q would appear as a horizontal line.
    vt.write("q");
    EXPECT_EQ(vt.glyphAt(last.cursorRow, last.cursorColumn), U'q');
  }
}

TEST(TerminalRenderer, CursorShapesOnlyInTheTerminalsOwnWords) {
  struct Case {
    const char* name;
    TerminalVocabulary vocabulary;
    bool styles;  // the terminal has cursor styles (Ss)
  };
  const Case cases[] = {{"xterm", xtermVocabulary(), true}, {"linux", linuxVocabulary(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s{endBeforeTheRun()};
    VirtualTerminal vt;
    RecordingSink sink(vt);
    TerminalRenderer renderer(profile(ColourMode::Ansi8, GlyphMode::Utf8, c.vocabulary));
    s.editing().setPrintPosition(7, 38);
    s.editing().showCursor(CursorShape::Underline);
    renderer.render(s.frames().takeFrame(), sink);
    EXPECT_TRUE(vt.cursorVisible());
    s.editing().showCursor(CursorShape::HalfBlock);
    renderer.render(s.frames().takeFrame(), sink);
    if (c.styles) {
      EXPECT_EQ(vt.cursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    } else {
      // Insert mode as the console's very visible cursor.
      EXPECT_NE(sink.bytes().find(c.vocabulary.cvvis), std::string::npos);
    }
    s.editing().hideCursor();
    renderer.render(s.frames().takeFrame(), sink);
    EXPECT_FALSE(vt.cursorVisible());
    renderer.finish(s.frames().takeFrame(), sink);
    EXPECT_TRUE(vt.cursorVisible());
    // CSI n SP q is xterm's: a terminal without styles must never see it.
    const bool sentStyle = sink.bytes().find(" q") != std::string::npos;
    EXPECT_EQ(sentStyle, c.styles);
    // The bytes from releaseBytes follow the same rule: they hold a cursor style just where the
    // terminal has styles.
    EXPECT_EQ(renderer.releaseBytes().find(" q") != std::string::npos, c.styles);
    if (c.styles) {
      // The user's own shape back, not a fixed one.
      EXPECT_EQ(sink.bytes().substr(sink.bytes().rfind("\x1b[")), "\x1b[0 q");
    }
  }
}

TEST(TerminalRenderer, PaddingInTheDescriptionIsNotSent) {
  TextScreen s{endBeforeTheRun()};
  // Background 7 comes out as reverse in monochrome, so the padded rev sequence is really used.
  s.print().setColours(15, 7);
  s.print().clear();
  s.editing().setPrintPosition(3, 3);
  s.print().writeText("VT");
  VirtualTerminal vt;
  RecordingSink sink(vt);
  TerminalRenderer renderer(
      profile(ColourMode::Monochrome, GlyphMode::LineDrawing, vt100Vocabulary()));
  renderer.render(s.frames().takeFrame(), sink);
  renderer.finish(s.frames().takeFrame(), sink);
  // The vocabulary spells its delays as $<n>; sent as they stand, they would appear on the screen
  // as text.
  EXPECT_EQ(sink.bytes().find("$<"), std::string::npos);
  EXPECT_EQ(vt.rowText(3, 3, 4), "VT");
  EXPECT_NE(vt.cell(3, 3).attrs.reverse, 0U);
}

// A view paced as the terminal display paces itself, on a clock the test moves.
class PacedView final : public ScreenView {
 public:
  PacedView(TextScreen& s, ByteSink& sink) : screen_(s), sink_(sink) {}
  void changed() override {
    now_ += 1'000;  // every change costs the program a microsecond
    // A change between frames is dropped without loss: the model keeps it, and the next frame due
    // or a sync draws it.
    if (!pacer_.frameDue(now_)) return;
    pacer_.frameSent(now_);
    renderer_.render(screen_.frames().takeFrame(), sink_);
  }
  // Draws whatever the pacer says, so the last state reaches the terminal.
  void sync() override { renderer_.render(screen_.frames().takeFrame(), sink_); }
  int64_t elapsed() const { return now_; }

 private:
  TextScreen& screen_;
  ByteSink& sink_;
  TerminalRenderer renderer_{profile(ColourMode::Ansi16)};
  FramePacer pacer_;
  int64_t now_ = 0;
};

TEST(TerminalRenderer, ARowRewrittenTenThousandTimesCostsAFewFrames) {
  TextScreen s{endBeforeTheRun()};
  VirtualTerminal vt;
  PacedView view(s, vt);
  s.attachView(&view);
  s.print().setColours(14, 4);
  s.print().clear();
  s.sync();
  const size_t start = vt.received;
  for (int32_t line = 1; line <= 10'000; ++line) {
    s.print().moveCursor(22, 40);
    printItem(s.print(), line, ItemEnd::EndLine);
  }
  s.sync();
  // The 2 covers the part of a frame lost in the division and the sync at the end.
  const int64_t frames = view.elapsed() / FramePacer::frameNanoseconds + 2;
  // One frame of a rewritten number is a cursor move, a colour and a few glyphs.
  EXPECT_LE(vt.received - start, static_cast<size_t>(frames * 40));
  expectShows(vt, s, ColourMode::Ansi16);
  // The view is destroyed before the screen, being declared later, so the screen must let go of it
  // first.
  s.attachView(nullptr);
}

// The display on a real pseudo-terminal, read back through the emulator.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    // Both calls have to come before the other side is opened, as POSIX requires. O_NOCTTY keeps
    // the pair from becoming the controlling terminal of the test program.
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    resize(screenColumns, screenRows);
  }
  ~PseudoTerminal() {
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }
  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Feeds what the program sent into vt until `done` holds or five seconds pass.
  bool readUntil(VirtualTerminal& vt, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      // Waits at most 100 ms, so that the condition and the deadline are looked at again even when
      // nothing arrives; an interrupted poll goes round as well.
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[8192];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      // A read can end in the middle of an escape sequence or character; the emulator carries on
      // with the next piece.
      if (n > 0) vt.write(std::string_view(buffer, static_cast<size_t>(n)));
    }
    return true;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(TerminalDisplay, ShowsTheModelFollowsResizesAndGivesTheTerminalBack) {
  PseudoTerminal pty;
  VirtualTerminal vt;
  TextScreen s{endBeforeTheRun()};
  struct sigaction before {};
  sigaction(SIGWINCH, nullptr, &before);
  {
    signals::Dispositions signals;
    // Declared after the signal dispositions, which it uses, and so destroyed before them.
    TerminalDisplay display(s.frames(), pty.slave(), profile(ColourMode::Ansi16), signals);
    s.attachView(&display);
    s.print().setColours(14, 4);
    s.print().clear();
    s.print().moveCursor(3, 25);
    printItem(s.print(), "WELCOME TO DRAVSEEK Version 2.1", ItemEnd::EndLine);
    s.sync();
    EXPECT_TRUE(pty.readUntil(vt, [&] { return differences(vt, s, ColourMode::Ansi16).empty(); }))
        << differences(vt, s, ColourMode::Ansi16);

    pty.resize(60, 20);
    // The pseudo-terminal does not control this process, so a new size brings no signal by itself;
    // the test raises it once the size is set.
    raise(SIGWINCH);
    s.sync();
    // The window onto the screen, on a terminal cleared of what lay beyond it.
    EXPECT_TRUE(pty.readUntil(vt,
                              [&] {
                                // The emulator keeps its 80 columns while the display is told 60,
                                // so column 61 shows whether the old picture was cleared there.
                                // The text ends in column 55 and fits the window.
                                const VTermScreenCell beyond = vt.cell(3, 61);
                                return vt.rowText(3, 25, 55) == "WELCOME TO DRAVSEEK Version 2.1" &&
                                       VTERM_COLOR_IS_DEFAULT_BG(&beyond.bg);
                              }))
        << "row 3 shows: " << vt.rowText(3, 1, 80);

    pty.resize(100, 30);
    raise(SIGWINCH);
    s.print().moveCursor(5, 1);
    printItem(s.print(), "after the resize", ItemEnd::EndLine);
    s.sync();
    EXPECT_TRUE(pty.readUntil(vt, [&] { return differences(vt, s, ColourMode::Ansi16).empty(); }))
        << differences(vt, s, ColourMode::Ansi16);

    // Stopped from outside: the pen and cursor given back; continued: every cell drawn again.
    s.editing().setPrintPosition(6, 1);
    s.editing().showCursor(CursorShape::Underline);
    display.suspend();
    EXPECT_TRUE(pty.readUntil(vt, [&] { return vt.cursorVisible() && vt.cursor().row == 5; }));
    // Wipes the emulator behind the display's back, as another program might; redrawAll must
    // therefore not rely on the cells it remembers.
    vt.write("\x1b[H\x1b[2J");
    display.redrawAll();
    EXPECT_TRUE(pty.readUntil(vt, [&] { return differences(vt, s, ColourMode::Ansi16).empty(); }))
        << differences(vt, s, ColourMode::Ansi16);

    s.editing().hideCursor();
    s.editing().setPrintPosition(24, 1);
    display.finish();
    // A second call has to leave the cursor on row 24 as well.
    display.finish();
    EXPECT_TRUE(pty.readUntil(vt, [&] { return vt.cursorVisible() && vt.cursor().row == 23; }))
        << "cursor at row " << vt.cursor().row + 1;
    // The screen outlives the display, so it must drop the pointer before the block ends.
    s.attachView(nullptr);
  }
  struct sigaction after {};
  sigaction(SIGWINCH, nullptr, &after);
  // With display and dispositions gone, the handler for SIGWINCH has to be the one found at the
  // start.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
