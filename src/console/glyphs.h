#pragma once
// The PC character set (code page 437) as the terminal shows it: every code 0 to 255 has one
// glyph, the graphic ones of the control codes included, as UTF-8.
#include <cstdint>
#include <string_view>

// The UTF-8 bytes that show the character `code`; never empty, always one cell wide.
std::string_view glyph(uint8_t code);

// The Unicode code point behind glyph(code).
char32_t glyphCodePoint(uint8_t code);
