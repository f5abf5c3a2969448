// How a name or a setting stands in the line on standard error. The line goes to a terminal as
// often as to a log, and a name comes from the user's answers, the environment or the disk: a
// byte that a terminal acts on (an escape that sets the title or clears the screen) must reach it
// as text, never as itself. As file listings do it, such a name is written the way a shell takes
// it back: $'...', with the bytes that would act escaped.
#include <cstdint>
#include <string>
#include <string_view>

#include "runerror/run_error.h"

namespace runerror {

namespace {

// The length of the UTF-8 character that starts at `at`, when it is whole, well formed and no
// control character; 0 when the byte there has to be escaped.
size_t printableCharacter(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  // The lead byte's length and the range its first continuation byte must lie in: the ranges
  // leave out overlong forms, the surrogates and everything above U+10FFFF.
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    // U+0080 to U+009F are the C1 controls, which some terminals act on too.
    if (lead == 0xC2) low = 0xA0;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

bool needsQuotes(std::string_view text) {
  if (text.empty()) return true;  // nothing at all would name nothing
  for (size_t at = 0; at < text.size();) {
    const size_t length = printableCharacter(text, at);
    if (length == 0) return true;
    at += length;
  }
  return false;
}

// The escapes a shell reads back within $'...'; every other byte as two hexadecimal digits.
const char* namedEscape(uint8_t byte) {
  switch (byte) {
    case 7: return "\\a";
    case 8: return "\\b";
    case 9: return "\\t";
    case 10: return "\\n";
    case 11: return "\\v";
    case 12: return "\\f";
    case 13: return "\\r";
    case 27: return "\\e";
    default: return nullptr;
  }
}

}  // namespace

void RunError::quoteInto(std::string& into, std::string_view name) {
  if (!needsQuotes(name)) {
    into.assign(name);
    return;
  }
  if (name.empty()) {
    into.assign("''");
    return;
  }
  constexpr char hex[] = "0123456789ABCDEF";
  into.assign("$'");
  for (size_t at = 0; at < name.size();) {
    const size_t length = printableCharacter(name, at);
    if (length > 0) {
      const char first = name[at];
      if (first == '\\' || first == '\'') into += '\\';
      into.append(name, at, length);
      at += length;
      continue;
    }
    const auto byte = static_cast<uint8_t>(name[at++]);
    if (const char* escape = namedEscape(byte)) {
      into += escape;
    } else {
      into += "\\x";
      into += hex[byte >> 4];
      into += hex[byte & 0xF];
    }
  }
  into += '\'';
}

std::string RunError::quotedName(std::string_view name) {
  std::string quoted;
  quoteInto(quoted, name);
  return quoted;
}

}  // namespace runerror
