// Code page 437 to Unicode. Codes 0 and 255 (a no-break space) show as a plain blank, which
// looks the same and cannot confuse a terminal's idea of the character width.
#include "print/glyphs.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include <array>

namespace print {

namespace {

// clang-format off
constexpr std::array<char32_t, 32> lowGraphics = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
// clang-format on

// clang-format off
constexpr std::array<char32_t, 128> highCharacters = {
    // 128
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 144
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 160
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 176: shades and single and double box lines
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 192
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 208: box lines and blocks
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 224: Greek and mathematics
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 240
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' ',
};
// clang-format on

constexpr char32_t codePoint(int code) {
  // The order of these tests matters: 127 also passes the test below 128, and would come out as
  // the DEL control character if that came first. Codes run from 0 to 255, and the lookups have no
  // bounds check of their own.
  if (code < 32) return lowGraphics[code];
  if (code == 127) return U'\u2302';
  if (code < 128) return static_cast<char32_t>(code);
  // The table starts at code 128, so code 130 reads entry 2, U+00E9, and code 255 reads the last
  // entry, 127.
  return highCharacters[code - 128];
}

// The bytes carry no terminating NUL; only the first `length` of them count.
struct Encoded {
  std::array<char, 4> bytes{};
  uint8_t length = 0;
};

// UTF-8 by the size of the code point. There is no four-byte form because the tables above hold
// nothing past U+FFFF; a larger code point added there would need another branch.
constexpr Encoded encode(char32_t c) {
  Encoded e;
  if (c < 0x80) {
    e.bytes[0] = static_cast<char>(c);
    e.length = 1;
  } else if (c < 0x800) {
    // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    e.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    e.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    e.length = 2;
  } else {
    // U+2500 gives 0xE2, then 0x80 | 0x14 = 0x94, then 0x80, as its low six bits are zero.
    e.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    e.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    e.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    e.length = 3;
  }
  return e;
}

// The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
constexpr std::array<Encoded, 256> buildTable() {
  std::array<Encoded, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = encode(codePoint(code));
  return table;
}

// Worked out at compile time, so a lookup at run time neither encodes nor allocates.
constexpr std::array<Encoded, 256> utf8Table = buildTable();

}  // namespace

// The view points into the static table, so it stays valid for the whole run. It must be used with
// its length, as nothing ends the bytes.
std::string_view glyph(uint8_t code) {
  const Encoded& e = utf8Table[code];
  return {e.bytes.data(), e.length};
}

// Goes through the same mapping the table was built from, so the two cannot disagree.
char32_t glyphCodePoint(uint8_t code) { return codePoint(code); }

namespace {

// One character per code, 16 to a line from code 0.
constexpr std::string_view standIns =
    " oo****..oo*****"
    "><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--//!<>"
    ":%#|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#_[]^"
    "aBGpEsutOOOd8oen"
    "=+><()/~o..vn2# ";
// The lookup goes by position with no check, so one character too few or too many would shift the
// codes after it. The length catches that, but not two characters swapped.
static_assert(standIns.size() == 256);

struct LineDrawing {
  uint8_t code;
  char letter;
};
// Double lines have no letters of their own and take the single ones.
// clang-format off
constexpr LineDrawing lineDrawings[] = {
    {4, '`'},   {7, '~'},   {16, '+'},  {17, ','},  {24, '-'},  {25, '.'},  {26, '+'},
    {27, ','},  {30, '-'},  {31, '.'},  {156, '}'}, {176, 'a'}, {177, 'a'}, {178, 'a'},
    {179, 'x'}, {180, 'u'}, {181, 'u'}, {182, 'u'}, {183, 'k'}, {184, 'k'}, {185, 'u'},
    {186, 'x'}, {187, 'k'}, {188, 'j'}, {189, 'j'}, {190, 'j'}, {191, 'k'}, {192, 'm'},
    {193, 'v'}, {194, 'w'}, {195, 't'}, {196, 'q'}, {197, 'n'}, {198, 't'}, {199, 't'},
    {200, 'm'}, {201, 'l'}, {202, 'v'}, {203, 'w'}, {204, 't'}, {205, 'q'}, {206, 'n'},
    {207, 'v'}, {208, 'v'}, {209, 'w'}, {210, 'w'}, {211, 'm'}, {212, 'm'}, {213, 'l'},
    {214, 'l'}, {215, 'n'}, {216, 'n'}, {217, 'j'}, {218, 'l'}, {219, '0'}, {227, '{'},
    {241, 'g'}, {242, 'z'}, {243, 'y'}, {248, 'f'}, {249, '~'},
};
// clang-format on

}  // namespace

char asciiStandIn(uint8_t code) { return standIns[code]; }

// The first match wins and the order of the table does not matter. A code without an entry, such
// as 65, gives 0, which the caller must test for before sending it.
char lineDrawingLetter(uint8_t code) {
  for (const LineDrawing& d : lineDrawings) {
    if (d.code == code) return d.letter;
  }
  return 0;
}

// The empty name makes newlocale read the environment into a separate locale object, which has to
// be freed here.
bool localeSpeaksUtf8() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  // This happens when the environment names a locale the system does not have; the answer is then
  // no UTF-8.
  if (locale == static_cast<locale_t>(nullptr)) return false;
  const char* codeset = nl_langinfo_l(CODESET, locale);
  // Both spellings are compared exactly, case included. The comparison comes before freelocale
  // because the codeset string may belong to the locale and go with it.
  const bool utf8 = codeset != nullptr &&
                    (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  freelocale(locale);
  return utf8;
}

}  // namespace print
