#pragma once
// The PC character set (code page 437) as the terminal shows it: every code 0 to 255 has one
// glyph, the graphic ones of the control codes included, as UTF-8.
#include <cstdint>
#include <string_view>

namespace print {

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) speaks UTF-8: then glyphs go out and typed
// characters come in as UTF-8. Read without making it the program's locale, which stays C.
bool localeSpeaksUtf8();

// The UTF-8 bytes that show the character `code`; never empty, always one cell wide.
std::string_view glyph(uint8_t code);

// The Unicode code point behind glyph(code).
char32_t glyphCodePoint(uint8_t code);

// For a terminal that cannot show UTF-8: a plain ASCII character that stands for `code` (é as e,
// a box corner as +), and the line-drawing letter (the VT100 set: q a horizontal line, a a shade)
// that shows it better where the terminal has that set, or 0.
char asciiStandIn(uint8_t code);
char lineDrawingLetter(uint8_t code);

}  // namespace print
