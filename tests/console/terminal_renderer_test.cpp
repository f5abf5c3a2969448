// The renderer judged by its effect: its bytes are fed into a real terminal emulator and every
// cell's glyph and colours and the cursor are compared with the screen model.
#include "console/terminal_renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>
#include <string>

#include "console/glyphs.h"
#include "console/terminal_display.h"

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

class VirtualTerminal final : public ByteSink {
 public:
  explicit VirtualTerminal(int rows = screenRows, int columns = screenColumns)
      : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &VirtualTerminal::onProp;
    callbacks_.bell = &VirtualTerminal::onBell;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VirtualTerminal() override { vterm_free(vt_); }
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  void write(std::string_view bytes) override {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    received += bytes.size();
  }

  VTermScreenCell cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }
  char32_t glyphAt(int row, int column) const {
    const uint32_t ch = cell(row, column).chars[0];
    return ch == 0 ? U' ' : static_cast<char32_t>(ch);
  }
  std::string rowText(int row, int from, int to) const {
    std::string text;
    for (int c = from; c <= to; ++c) text.push_back(static_cast<char>(glyphAt(row, c)));
    return text;
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  bool cursorVisible = true;
  bool cursorBlink = false;
  int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells = 0;
  size_t received = 0;

 private:
  static int onProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VirtualTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape = value->number;
    return 1;
  }
  static int onBell(void* user) {
    ++static_cast<VirtualTerminal*>(user)->bells;
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
};

class CountingSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override {
    total += bytes.size();
    ++writes;
  }
  size_t total = 0;
  int writes = 0;
};

bool colourIs(const VTermColor& got, int pcColour, ColourMode mode) {
  if (mode == ColourMode::TrueColour) {
    const Rgb& want = pcColours[pcColour];
    return VTERM_COLOR_IS_RGB(&got) && got.rgb.red == want.r && got.rgb.green == want.g &&
           got.rgb.blue == want.b;
  }
  return VTERM_COLOR_IS_INDEXED(&got) && got.indexed.idx == ansiIndex[pcColour];
}

// Where the terminal differs from the model, cells and cursor; empty when it shows the model.
std::string differences(const VirtualTerminal& vt, const TextScreen& s, ColourMode mode) {
  std::ostringstream out;
  int cells = 0;
  for (int r = 1; r <= screenRows; ++r) {
    for (int c = 1; c <= screenColumns; ++c) {
      const Cell& want = s.cell(r, c);
      const VTermScreenCell got = vt.cell(r, c);
      const bool same = vt.glyphAt(r, c) == glyphCodePoint(want.ch) &&
                        colourIs(got.fg, want.attr & 0x0F, mode) &&
                        colourIs(got.bg, (want.attr >> 4) & 0x07, mode) &&
                        (got.attrs.blink != 0) == ((want.attr & 0x80) != 0) && got.attrs.bold == 0;
      if (!same && ++cells <= 3) {
        out << "cell (" << r << "," << c << "): model code " << int(want.ch) << " attr 0x"
            << std::hex << int(want.attr) << ", terminal U+" << uint32_t(vt.glyphAt(r, c))
            << std::dec << "; ";
      }
    }
  }
  if (cells > 0) out << cells << " cells differ; ";
  if (vt.cursorVisible != s.cursorVisible()) out << "cursor visibility differs; ";
  if (s.cursorVisible()) {
    if (vt.cursor().row + 1 != s.visibleCursorRow() ||
        vt.cursor().col + 1 != s.visibleCursorColumn()) {
      out << "cursor at (" << vt.cursor().row + 1 << "," << vt.cursor().col + 1 << "); ";
    }
    const int shape = s.cursorShape() == CursorShape::Underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                                                                 : VTERM_PROP_CURSORSHAPE_BLOCK;
    if (vt.cursorShape != shape) out << "cursor shape " << vt.cursorShape << "; ";
  }
  return out.str();
}

void expectShows(const VirtualTerminal& vt, const TextScreen& s, ColourMode mode) {
  EXPECT_EQ(differences(vt, s, mode), "");
}

// Every code and every attribute somewhere on the screen.
void paintEverything(TextScreen& s) {
  for (int r = 1; r <= screenRows; ++r) {
    for (int c = 1; c <= screenColumns; ++c) {
      const int attr = (r * 37 + c * 11) % 256;
      s.setColours(static_cast<int16_t>((attr & 15) | ((attr & 0x80) != 0 ? 16 : 0)),
                   static_cast<int16_t>((attr >> 4) & 7));
      s.putCell(r, c, static_cast<uint8_t>(((r - 1) * screenColumns + c - 1) % 256));
    }
  }
  s.setPrintPosition(12, 40);
  s.showCursor(CursorShape::HalfBlock);
}

TEST(Glyphs, PcCharactersAsUnicode) {
  struct Case {
    uint8_t code;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0, " "},          {1, "\u263A"},     {7, "\u2022"},  {13, "\u266A"}, {31, "\u25BC"},
      {32, " "},         {65, "A"},          {127, "\u2302"}, {128, "\u00C7"}, {158, "\u20A7"},
      {176, "\u2591"},   {179, "\u2502"},    {201, "\u2554"}, {219, "\u2588"}, {223, "\u2580"},
      {224, "\u03B1"},   {227, "\u03C0"},    {254, "\u25A0"}, {255, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    EXPECT_EQ(glyph(c.code), c.utf8);
  }
}

TEST(TerminalRenderer, FullRedrawShowsEveryCodeInEveryColour) {
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::TrueColour}) {
    SCOPED_TRACE(mode == ColourMode::Ansi16 ? "16 colours" : "exact colours");
    TextScreen s;
    paintEverything(s);
    VirtualTerminal vt;
    TerminalRenderer renderer(mode);
    renderer.render(s, vt);
    expectShows(vt, s, mode);
  }
}

TEST(TerminalRenderer, UpdatesMatchTheModelStepByStep) {
  struct Step {
    const char* name;
    std::function<void(TextScreen&)> change;
  };
  const std::vector<Step> steps = {
      {"paint red", [](TextScreen& s) {
         s.setColours(14, 4);
         for (int i = 0; i < textWindowRows; ++i) printItem(s, std::string(81, ' '), ItemEnd::EndLine);
       }},
      {"a line of text", [](TextScreen& s) {
         s.moveCursor(3, 25);
         printItem(s, "WELCOME TO DRAVSEEK Version 2.1", ItemEnd::EndLine);
       }},
      {"colours change inside a row", [](TextScreen& s) {
         s.moveCursor(12, 28);
         s.setColours(15, 4);
         printItem(s, "ITEM", ItemEnd::Continue);
         s.setColours(27, 1);
         printItem(s, "\xB0\xDF blink", ItemEnd::Continue);
       }},
      {"cursor shown at a full row", [](TextScreen& s) {
         s.setPrintPosition(13, 81);
         s.showCursor(CursorShape::Underline);
       }},
      {"cursor as a block elsewhere", [](TextScreen& s) {
         s.setPrintPosition(13, 5);
         s.showCursor(CursorShape::HalfBlock);
       }},
      {"the text window scrolls", [](TextScreen& s) {
         s.moveCursor(24, 70);
         printItem(s, "scrolled up", ItemEnd::EndLine);
       }},
      {"the key line", [](TextScreen& s) { s.setKeyLine(true); }},
      {"last cell of the screen", [](TextScreen& s) { s.putCell(25, 80, 'Z'); }},
      {"clear in green", [](TextScreen& s) {
         s.setColours(10, 2);
         s.clear();
       }},
      {"report at the bottom scrolls everything", [](TextScreen& s) {
         s.setPrintPosition(25, 1);
         s.writeConsole("File not found");
         s.consoleLineEnd();
         s.writeConsole("Hit any key to return to system");
         s.consoleLineEnd();
       }},
      {"end of run", [](TextScreen& s) { s.endOfRun(); }},
  };
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::TrueColour}) {
    TextScreen s;
    VirtualTerminal updated;
    TerminalRenderer renderer(mode);
    renderer.render(s, updated);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.change(s);
      const size_t before = updated.received;
      renderer.render(s, updated);
      const size_t updateBytes = updated.received - before;
      expectShows(updated, s, mode);

      VirtualTerminal redrawn;
      TerminalRenderer fresh(mode);
      fresh.render(s, redrawn);
      expectShows(redrawn, s, mode);
      EXPECT_LE(updateBytes, redrawn.received);
    }
  }
}

TEST(TerminalRenderer, AnUnchangedFrameSendsNothingAndASmallChangeLittle) {
  TextScreen s;
  paintEverything(s);
  VirtualTerminal vt;
  TerminalRenderer renderer;
  renderer.render(s, vt);
  CountingSink quiet;
  renderer.render(s, quiet);
  EXPECT_EQ(quiet.total, 0U);

  s.setPrintPosition(22, 40);
  printItem(s, 1234, ItemEnd::Continue);
  CountingSink small;
  renderer.render(s, small);
  EXPECT_EQ(small.writes, 1) << "a frame is one write";
  EXPECT_LT(small.total, 60U);
}

TEST(TerminalRenderer, EachBellRingsOnce) {
  TextScreen s;
  VirtualTerminal vt;
  TerminalRenderer renderer;
  renderer.render(s, vt);
  s.bell();
  s.writeDisplay("\a");
  renderer.render(s, vt);
  EXPECT_EQ(vt.bells, 2);
  renderer.render(s, vt);
  EXPECT_EQ(vt.bells, 2);
}

TEST(TerminalRenderer, FinishGivesTheCursorBackAtThePrintPosition) {
  TextScreen s;
  s.setColours(14, 4);
  s.clear();
  s.setPrintPosition(24, 81);
  s.showCursor(CursorShape::Underline);
  VirtualTerminal vt;
  TerminalRenderer renderer;
  renderer.render(s, vt);
  s.hideCursor();
  s.setPrintPosition(24, 1);
  renderer.finish(s, vt);
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_EQ(vt.cursor().row, 23);
  EXPECT_EQ(vt.cursor().col, 0);
  // CSI 0 SP q: the terminal's own default, a blinking block here.
  EXPECT_EQ(vt.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_TRUE(vt.cursorBlink);
  // Whatever the shell writes next comes in the terminal's own colours.
  vt.write("x");
  const VTermScreenCell written = vt.cell(24, 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&written.bg));
}

TEST(TerminalRenderer, SmallTerminalNoticeThenTheWholeScreen) {
  TextScreen s;
  s.setColours(14, 4);
  s.clear();
  VirtualTerminal vt;
  TerminalRenderer renderer;
  renderer.render(s, vt);
  renderer.renderNotice(70, 20, vt);
  const std::string notice = TerminalRenderer::noticeText(70, 20);
  EXPECT_EQ(vt.rowText(1, 1, static_cast<int>(notice.size())), notice);
  CountingSink again;
  renderer.renderNotice(70, 20, again);
  EXPECT_EQ(again.total, 0U);
  renderer.render(s, vt);
  expectShows(vt, s, ColourMode::Ansi16);
}

// A view paced as the terminal display paces itself, on a clock the test moves.
class PacedView final : public ScreenView {
 public:
  PacedView(const TextScreen& s, ByteSink& sink) : screen_(s), sink_(sink) {}
  void changed() override {
    now_ += 1'000;  // every change costs the program a microsecond
    if (!pacer_.frameDue(now_)) return;
    pacer_.frameSent(now_);
    renderer_.render(screen_, sink_);
  }
  void sync() override { renderer_.render(screen_, sink_); }
  int64_t elapsed() const { return now_; }

 private:
  const TextScreen& screen_;
  ByteSink& sink_;
  TerminalRenderer renderer_;
  FramePacer pacer_;
  int64_t now_ = 0;
};

TEST(TerminalRenderer, ARowRewrittenTenThousandTimesCostsAFewFrames) {
  TextScreen s;
  VirtualTerminal vt;
  PacedView view(s, vt);
  s.attachView(&view);
  s.setColours(14, 4);
  s.clear();
  s.sync();
  const size_t start = vt.received;
  for (int32_t line = 1; line <= 10'000; ++line) {
    s.moveCursor(22, 40);
    printItem(s, line, ItemEnd::EndLine);
  }
  s.sync();
  const int64_t frames = view.elapsed() / FramePacer::frameNanoseconds + 2;
  // One frame of a rewritten number is a cursor move, a colour and a few glyphs.
  EXPECT_LE(vt.received - start, static_cast<size_t>(frames * 40));
  expectShows(vt, s, ColourMode::Ansi16);
  s.attachView(nullptr);
}

// The display on a real pseudo-terminal, read back through the emulator.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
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
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[8192];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) vt.write(std::string_view(buffer, static_cast<size_t>(n)));
    }
    return true;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(TerminalDisplay, ShowsTheModelFollowsResizesAndGivesTheTerminalBack) {
  unsetenv("COLORTERM");
  PseudoTerminal pty;
  VirtualTerminal vt;
  TextScreen s;
  struct sigaction before {};
  sigaction(SIGWINCH, nullptr, &before);
  {
    TerminalDisplay display(s, pty.slave());
    s.attachView(&display);
    s.setColours(14, 4);
    s.clear();
    s.moveCursor(3, 25);
    printItem(s, "WELCOME TO DRAVSEEK Version 2.1", ItemEnd::EndLine);
    s.sync();
    EXPECT_TRUE(pty.readUntil(vt, [&] { return differences(vt, s, ColourMode::Ansi16).empty(); }))
        << differences(vt, s, ColourMode::Ansi16);

    pty.resize(60, 20);
    raise(SIGWINCH);
    s.sync();
    const std::string notice = TerminalRenderer::noticeText(60, 20);
    EXPECT_TRUE(pty.readUntil(vt, [&] { return vt.rowText(1, 1, 60) == notice.substr(0, 60); }))
        << "row 1 shows: " << vt.rowText(1, 1, 80);

    pty.resize(100, 30);
    raise(SIGWINCH);
    s.moveCursor(5, 1);
    printItem(s, "after the resize", ItemEnd::EndLine);
    s.sync();
    EXPECT_TRUE(pty.readUntil(vt, [&] { return differences(vt, s, ColourMode::Ansi16).empty(); }))
        << differences(vt, s, ColourMode::Ansi16);

    s.setPrintPosition(24, 1);
    display.finish();
    display.finish();
    EXPECT_TRUE(pty.readUntil(vt, [&] { return vt.cursorVisible && vt.cursor().row == 23; }))
        << "cursor at row " << vt.cursor().row + 1;
    s.attachView(nullptr);
  }
  struct sigaction after {};
  sigaction(SIGWINCH, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
