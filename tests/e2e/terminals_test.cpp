// The terminals people have: sizes below 80 x 25, terminal descriptions with more or fewer
// colours and cursor styles, monochrome, no UTF-8 locale, and terminals the program cannot use.
#include <regex>
#include <string>
#include <vector>

#include "support/dialog_steps.h"

namespace e2e {
namespace {

const std::string list = "555-1234 DRAGON BBS\r\n555-9876 QUIET PLACE\r\n";

// Until the text is somewhere on the terminal and the program waits for a key.
::testing::AssertionResult showsSomewhere(PtySession& s, const std::string& text) {
  auto r = s.waitFor([&] { return findText(s, text).row != 0; }, "\"" + text + "\" in view");
  return r ? s.waitForKeyWait() : r;
}

// Types a text and waits until it stands just left of the shown cursor: the row typed on is in
// view, with its cursor.
::testing::AssertionResult typeInView(PtySession& s, const std::string& text) {
  s.sendKeys(text);
  const int cells = cellCount(text);
  auto r = s.waitFor(
      [&] {
        const Cursor c = s.cursor();
        return c.visible && c.col > cells && c.row <= s.rows() &&
               s.textAt(c.row, c.col - cells, cells) == text;
      },
      "\"" + text + "\" typed left of the cursor");
  return r ? s.waitForKeyWait() : r;
}

struct Size {
  int rows;
  int cols;
};
constexpr Size smallerSizes[] = {{24, 80}, {20, 70}};

PtyOptions sized(Size size) {
  PtyOptions options;
  options.rows = size.rows;
  options.cols = size.cols;
  return options;
}

// From the start to the count prompt, the list code typed in view.
::testing::AssertionResult upToTheCount(PtySession& s) {
  if (auto r = showsSomewhere(s, "WELCOME TO DRAVSEEK Version 2.1"); !r) return r;
  if (auto r = typeInView(s, "0494"); !r) return r;
  s.sendKeys("\r");
  return showsSomewhere(s, "NOW PLEASE INPUT THE NUMBER");
}

TEST(SmallerTerminal, AWholeRunIsTypedInViewAndEndsWithItsLastScreen) {
  for (const Size size : smallerSizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", list);
    PtySession s(dir, sized(size));
    ASSERT_TRUE(upToTheCount(s));
    ASSERT_TRUE(typeInView(s, "1"));
    s.sendKeys("\r");
    ASSERT_TRUE(showsSomewhere(s, "TYPE IN ITEM NUMBER:"));
    ASSERT_TRUE(typeInView(s, "dragon"));
    s.sendKeys("\r");
    ASSERT_TRUE(showsSomewhere(s, "WOULD YOU LIKE TO PRINT OUT THE RESULTS?"));
    ASSERT_TRUE(typeInView(s, "N"));
    s.sendKeys("\r");
    EXPECT_EQ(s.waitExit(), 0);
    // The farewell stays, and the shell goes on from the print position, the window's last row.
    EXPECT_NE(findText(s, "THANX FOR USING DRAVSEEK v2.1!").row, 0) << s.dump();
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_EQ(s.cursor().row, size.rows);
    EXPECT_EQ(s.cursor().col, 1);
    EXPECT_NE(dir.readFile("RESULTS.TXT").value_or("").find("555-1234 DRAGON BBS"),
              std::string::npos);
  }
}

TEST(SmallerTerminal, BreakAtAPromptShowsBreakAndTheClosingPromptBeforeTheWait) {
  for (const Size size : smallerSizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    TempDir dir;
    PtySession s(dir, sized(size));
    ASSERT_TRUE(upToTheCount(s));
    ASSERT_TRUE(typeInView(s, "4"));
    s.sendKeys("\x03");
    ASSERT_TRUE(s.waitFor(
        [&] {
          return findText(s, "? 4*Break*").row != 0 &&
                 findText(s, "Hit any key to return to system").row != 0;
        },
        "*Break* and the closing prompt in view"));
    ASSERT_TRUE(s.waitForKeyWait());
    EXPECT_TRUE(s.running());
    s.sendKeys("y");
    EXPECT_EQ(s.waitExit(), 0);
    const Cursor prompt = findText(s, "Hit any key to return to system");
    EXPECT_NE(prompt.row, 0) << s.dump();
    EXPECT_EQ(findText(s, "? 4*Break*").row, prompt.row - 1) << s.dump();
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_EQ(s.cursor().row, prompt.row + 1);
    EXPECT_EQ(s.cursor().col, 1);
  }
}

// Refused counts walk the prompt down to the last row of the text window; the break there
// puts the closing prompt on row 25, which a 24-row terminal shows by moving its window down.
TEST(SmallerTerminal, BreakOnTheLastRowKeepsTheClosingPromptBelowItInView) {
  for (const Size size : smallerSizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    TempDir dir;
    PtySession s(dir, sized(size));
    ASSERT_TRUE(upToTheCount(s));
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(typeInView(s, "x"));
      s.sendKeys("\r");
    }
    ASSERT_TRUE(typeInView(s, "7"));
    s.sendKeys("\x03");
    ASSERT_TRUE(s.waitFor(
        [&] {
          const Cursor prompt = findText(s, "Hit any key to return to system");
          return prompt.row == size.rows && findText(s, "? 7*Break*").row == size.rows - 1;
        },
        "*Break* on the row above the closing prompt, on the terminal's last row"));
    ASSERT_TRUE(s.waitForKeyWait());
    s.sendKeys("y");
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_NE(findText(s, "Hit any key to return to system").row, 0) << s.dump();
    EXPECT_NE(findText(s, "? 7*Break*").row, 0) << s.dump();
  }
}

enum class Colours { Exact, Palette, Eight, None };

struct ColourCase {
  const char* name;
  std::optional<std::string> term;
  bool colorTerm;
  bool noColor;
  Colours expected;
};

// Where the entry screen shows its colours: welcome 14 on 4, label 7 on 4, example code 3 on 4,
// field marks 14 on 4, prompt 10 on 4.
struct Sample {
  int row;
  int col;
  int fg;
  int bg;
};
constexpr Sample samples[] = {
    {3, 25, 14, 4}, {5, 10, 7, 4}, {6, 54, 3, 4}, {7, 38, 14, 4}, {7, 36, 10, 4}};

// The PC colours as terminals show them: RGB, the nearest entry of the 256-colour cube or grey
// ramp, and the ANSI index with bold for the bright half.
struct Rgb {
  int r, g, b;
};
constexpr Rgb vga[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                         {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                         {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                         {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
constexpr int nearestEntry[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                  240, 63, 83, 87, 203, 207, 227, 231};
constexpr int ansiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

::testing::AssertionResult colourAs(const SentColour& got, int pc, Colours mode) {
  bool same = false;
  switch (mode) {
    case Colours::Exact:
      same = got.kind == SentColour::Kind::Rgb && got.r == vga[pc].r && got.g == vga[pc].g &&
             got.b == vga[pc].b;
      break;
    case Colours::Palette:
      same = got.kind == SentColour::Kind::Indexed && got.index == nearestEntry[pc];
      break;
    case Colours::Eight:
      same = got.kind == SentColour::Kind::Indexed && got.index == ansiOf[pc & 7];
      break;
    case Colours::None: same = got.kind == SentColour::Kind::Default; break;
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "PC colour " << pc << " sent as kind " << static_cast<int>(got.kind) << " index "
         << got.index << " rgb " << got.r << "," << got.g << "," << got.b;
}

PtyOptions optionsFor(const ColourCase& c) {
  PtyOptions options;
  options.env.term = c.term;
  options.env.colorTerm = c.colorTerm;
  options.env.noColor = c.noColor;
  return options;
}

// Every cell of the 80 x 25 screen passes the check.
::testing::AssertionResult everyCell(const PtySession& s,
                                     const std::function<bool(const CellLook&)>& ok) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (!ok(s.lookAt(row, col))) {
        return ::testing::AssertionFailure() << "cell (" << row << ", " << col << ")\n" << s.dump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(TerminalDescription, ColoursAreAsExactAsTheTerminalAllows) {
  const ColourCase cases[] = {
      {"xterm-256color with COLORTERM", "xterm-256color", true, false, Colours::Exact},
      {"xterm-256color without COLORTERM", "xterm-256color", false, false, Colours::Palette},
      {"xterm, 8 colours", "xterm", false, false, Colours::Eight},
      {"linux, 8 colours, COLORTERM", "linux", true, false, Colours::Exact},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtySession s(dir, optionsFor(c));
    ASSERT_TRUE(atListCode(s));
    for (const Sample& sample : samples) {
      SCOPED_TRACE(std::to_string(sample.row) + "," + std::to_string(sample.col));
      const CellLook cell = s.lookAt(sample.row, sample.col);
      EXPECT_TRUE(colourAs(cell.fg, sample.fg, c.expected));
      EXPECT_TRUE(colourAs(cell.bg, sample.bg, c.expected));
      EXPECT_EQ(cell.bold, c.expected == Colours::Eight && sample.fg >= 8);
    }
    // Never an entry of the sixteen the theme may change.
    if (c.expected == Colours::Palette) {
      EXPECT_TRUE(everyCell(s, [](const CellLook& cell) { return cell.bg.index >= 16; }));
    }
  }
}

TEST(TerminalDescription, MonochromeKeepsTheFieldsApart) {
  const ColourCase cases[] = {
      {"vt100", "vt100", false, false, Colours::None},
      {"NO_COLOR on xterm-256color", "xterm-256color", true, true, Colours::None},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtySession s(dir, optionsFor(c));
    ASSERT_TRUE(atListCode(s));
    ASSERT_TRUE(typeInView(s, "04"));
    EXPECT_TRUE(everyCell(s, [](const CellLook& cell) {
      return cell.fg.kind == SentColour::Kind::Default && cell.bg.kind == SentColour::Kind::Default;
    }));
    auto look = [&](int row, int col) {
      const CellLook cell = s.lookAt(row, col);
      return std::to_string(cell.bold) + std::to_string(cell.underline) +
             std::to_string(cell.reverse);
    };
    const std::string label = look(5, 10);      // plain text
    const std::string example = look(6, 54);    // the example code
    const std::string typed = look(7, 38);      // the typed answer
    const std::string fieldMark = look(7, 40);  // the shade marks still ahead of it
    const std::string welcome = look(3, 25);
    EXPECT_EQ(label, "000");
    EXPECT_NE(example, label);
    EXPECT_NE(typed, label);
    EXPECT_NE(typed, example);
    EXPECT_NE(fieldMark, label);
    EXPECT_NE(welcome, label);
    // Blanks of the red screen show nothing of the letters' attributes.
    EXPECT_FALSE(s.lookAt(1, 1).underline);
    EXPECT_FALSE(s.lookAt(1, 1).reverse);
  }
}

TEST(TerminalDescription, CursorShapesOnlyWhereTheTerminalHasStyles) {
  const std::regex style("\x1b\\[[0-9]* q");
  struct Case {
    const char* term;
    bool styles;
  };
  for (const Case& c : {Case{"linux", false}, Case{"xterm-256color", true}}) {
    SCOPED_TRACE(c.term);
    TempDir dir;
    PtyOptions options;
    options.env.term = c.term;
    PtySession s(dir, options);
    ASSERT_TRUE(atListCode(s));
    s.sendKeys("\x1b[2~");  // Insert: the half-block cursor
    ASSERT_TRUE(
        s.waitFor([&] { return s.output().size() > 0 && s.cursor().visible; }, "the cursor shown"));
    ASSERT_TRUE(s.waitForKeyWait());
    ASSERT_TRUE(typeInView(s, "04"));
    s.sendKeys("\x03");
    ASSERT_TRUE(showsSomewhere(s, "Hit any key to return to system"));
    s.sendKeys("y");
    EXPECT_EQ(s.waitExit(), 0);
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_EQ(std::regex_search(s.output(), style), c.styles);
    if (!c.styles) {
      // The console's own words: its very visible cursor for insert mode, its normal one after.
      EXPECT_NE(s.output().find("\x1b[?8c"), std::string::npos);
      const std::string normal = "\x1b[?25h\x1b[?0c";
      EXPECT_EQ(s.output().rfind(normal), s.output().size() - normal.size());
    }
  }
}

TEST(TerminalDescription, WithoutAUtf8LocaleTheMarksComeFromTheLineDrawingSet) {
  TempDir dir;
  PtyOptions options;
  options.env.locale = "C";
  PtySession s(dir, options);
  ASSERT_TRUE(atListCode(s));
  // The light shade as the set's checkerboard, the upper-half block as its stand-in.
  EXPECT_TRUE(shows(s, {7, 38, "▒▒▒▒", 14, 4}));
  EXPECT_TRUE(shows(s, {7, 54, "^^^^", 3, 4}));
  EXPECT_TRUE(shows(s, {3, 25, "WELCOME TO DRAVSEEK Version 2.1", 14, 4}));
  // No byte of UTF-8 reaches the terminal.
  for (const char byte : s.output()) ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
}

TEST(TerminalDescription, ATerminalThatCannotPlaceTheCursorIsRefusedBeforeAnythingIsDrawn) {
  struct Case {
    const char* name;
    std::optional<std::string> term;
    std::string says;
  };
  const Case cases[] = {
      {"dumb", "dumb", "TERM=dumb cannot place the cursor (its terminfo description has no cup)"},
      {"unknown", "no-such-terminal", "no terminfo description for TERM=no-such-terminal"},
      {"unset", std::nullopt, "TERM is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtyOptions options;
    options.env.term = c.term;
    PtySession s(dir, options);
    EXPECT_EQ(s.waitExit(), 1);
    const std::string& out = s.output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.rfind("dravseek: ", 0), 0U) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    // One line.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_TRUE(dir.listFiles().empty());
    const termios t = s.terminalSettings();
    EXPECT_TRUE((t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0);
  }
}

}  // namespace
}  // namespace e2e
