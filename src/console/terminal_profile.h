#pragma once
// What the terminal can do, read once at start-up from its terminfo description, the locale and
// the colour settings of the environment. The renderer draws with these strings and modes only;
// it never looks at TERM or the environment itself, so that its tests need no terminal.
#include <optional>
#include <string>

namespace console {

// Capability strings as the terminfo entry spells them; parameterised ones (cup, setaf, setab,
// Ss) are expanded when used. An empty string is a capability the terminal does not have.
struct TerminalVocabulary {
  std::string cup;    // cursor to (row, column), 0-based parameters
  std::string clear;  // clear the whole terminal, cursor home
  std::string sgr0;   // plain pen: no colours, no attributes (on some terminals also the charset)
  std::string setaf;  // foreground colour by index
  std::string setab;  // background colour by index
  std::string bold;
  std::string blink;
  std::string rev;
  std::string smul;   // underline
  std::string civis;  // hide the cursor
  std::string cnorm;  // show the cursor in its normal shape
  std::string cvvis;  // show the cursor very visible (the Linux console's block)
  std::string ss;     // cursor style by number (1 blinking block, 3 blinking underline)
  std::string smacs;  // line-drawing characters on
  std::string rmacs;  // and off
  std::string enacs;  // makes the line-drawing set reachable, once at the start
  std::string acsc;   // pairs: line-drawing letter, the byte the terminal takes for it
  std::string bel;
  int colours = 0;  // colours the terminal has (terminfo "colors"); 0 when it has none
};

enum class ColourMode {
  Monochrome,  // no colours: attributes tell the colours apart
  Ansi8,       // eight colours, the bright foregrounds as bold
  Ansi16,      // the terminal's 16 colours, in whatever shades its theme gives them
  Palette256,  // the nearest entries of the 256-colour cube and grey ramp
  TrueColour,  // the exact PC palette as 24-bit colour
};

enum class GlyphMode {
  Utf8,         // every PC character as its Unicode glyph
  LineDrawing,  // ASCII, with the terminal's line-drawing set for lines, shades and a few symbols
};

struct TerminalProfile {
  TerminalVocabulary caps;
  ColourMode colours = ColourMode::Ansi16;
  GlyphMode glyphs = GlyphMode::Utf8;
};

// The profile of the terminal on fd as TERM names it, or, when the program cannot draw on it,
// the one line that says what is missing (TERM unset, no description, no cursor addressing).
struct ProfileOrProblem {
  std::optional<TerminalProfile> profile;
  std::string problem;
};
ProfileOrProblem readTerminalProfile(int fd);

// The colours to use: none when NO_COLOR is set (to anything but the empty text) or the terminal
// has fewer than 8; 24-bit when COLORTERM is "truecolor" or "24bit"; the 256-colour palette when
// the terminal has 256 or more; else 16 or 8. Null pointers are unset variables.
ColourMode chooseColourMode(int colours, bool hasSetaf, const char* colorTerm, const char* noColor);

// UTF-8 glyphs when the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
GlyphMode glyphModeOfLocale();

// A capability without terminfo's padding ($<5>): the terminals we draw on need no delays.
std::string withoutPadding(const std::string& capability);
// A capability with its numeric parameters filled in and terminfo's padding ($<5>) left out:
// the terminals we draw on need no delays.
std::string expandCapability(const std::string& capability, int first = 0, int second = 0);
// The same, added to the end of `out`, with no text of its own in between.
void appendCapability(std::string& out, const std::string& capability, int first = 0,
                      int second = 0);

}  // namespace console
