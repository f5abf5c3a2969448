// Byte-at-a-time key decoding. A sequence that begins with Esc is held until it is a key of the
// table, or complete by the grammar of CSI and SS3 sequences (parameter bytes 0x30-0x3F and
// intermediate bytes 0x20-0x2F, ended by one byte 0x40-0x7E), or until the wait for more bytes
// runs out. So a sequence split across reads is never taken as Esc followed by text.
//
// Esc followed at once by anything else is how terminals send Alt with that key: Alt with a
// letter, digit, symbol, blank, Enter, Tab or Backspace, or Alt with a typed character. Such a key
// yields no character and only rings the bell. Three exceptions: Esc Esc is the Esc key twice
// (the second may begin a sequence), Esc Ctrl-C is the Esc key and then the break (the break
// must never be lost), and Esc [ and Esc O wait for the sequence they begin.
//
// In UTF-8 a typed character is held the same way until its last byte. A byte that cannot begin
// a character (a stray continuation byte, 0xC0, 0xC1, 0xF5 to 0xFF), or the bytes of one that
// is cut off by a byte that cannot go on with it, or left unfinished when the wait runs out,
// make one key with no name (the bell); a byte that cut one off starts afresh.
#include "console/key_decoder.h"

#include <algorithm>
#include <array>

#include "print/glyphs.h"

using print::glyphCodePoint;

namespace console {

namespace {

constexpr uint8_t escape = 27;
constexpr uint8_t ctrlC = 3;
constexpr uint8_t noBreakSpaceCode = 255;

constexpr bool isContinuation(uint8_t c) { return c >= 0x80 && c <= 0xBF; }

// Bytes in the UTF-8 character that `lead` begins; 0 when it begins none.
constexpr size_t utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `c` may stand at `index` (1 or more) of the character begun by `lead`. The second
// byte is narrower after some leads: no overlong forms, no surrogates, nothing above U+10FFFF.
constexpr bool continues(uint8_t lead, size_t index, uint8_t c) {
  if (index == 1) {
    if (lead == 0xE0) return c >= 0xA0 && c <= 0xBF;
    if (lead == 0xED) return c >= 0x80 && c <= 0x9F;
    if (lead == 0xF0) return c >= 0x90 && c <= 0xBF;
    if (lead == 0xF4) return c >= 0x80 && c <= 0x8F;
  }
  return isContinuation(c);
}

char32_t decodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  char32_t c = bytes.size() == 2 ? lead & 0x1F : bytes.size() == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < bytes.size(); ++i) c = (c << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
  return c;
}

struct GlyphCode {
  char32_t character;
  uint8_t code;
};

// The glyphs of codes 128 to 255 back to their codes. Code 255 shows as a plain blank; typed, it
// is the no-break space it stands for.
std::array<GlyphCode, 128> highGlyphCodes() {
  std::array<GlyphCode, 128> table{};
  for (int code = 128; code < 255; ++code) {
    table[code - 128] = {glyphCodePoint(static_cast<uint8_t>(code)), static_cast<uint8_t>(code)};
  }
  table[127] = {U'\u00A0', noBreakSpaceCode};
  std::sort(table.begin(), table.end(),
            [](const GlyphCode& a, const GlyphCode& b) { return a.character < b.character; });
  return table;
}

}  // namespace

int typedCode(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<int>(character);
  static const std::array<GlyphCode, 128> table = highGlyphCodes();
  const auto at =
      std::lower_bound(table.begin(), table.end(), character,
                       [](const GlyphCode& entry, char32_t c) { return entry.character < c; });
  if (at == table.end() || at->character != character) return -1;
  return at->code;
}

KeyDecoder::KeyDecoder(std::span<const KeySequence> terminalSpellings, TypedCharacters typed)
    : utf8_(typed == TypedCharacters::Utf8) {
  // The terminal's own spellings come first, so that they win where a terminal means something
  // else by a built-in spelling.
  for (const KeySequence& s : terminalSpellings) {
    // Only Esc sequences: a single-byte spelling (a kbs of ^H, a kdch1 of DEL) would take a
    // character code away from typing.
    if (s.bytes.size() >= 2 && static_cast<uint8_t>(s.bytes[0]) == escape) table_.push_back(s);
  }
  for (const KeySpelling& s : builtInKeySpellings()) {
    table_.push_back(KeySequence{std::string(s.bytes), s.key});
  }
}

Decode KeyDecoder::lookup(std::string_view bytes, Key& key) const {
  bool prefix = false;
  for (const KeySequence& s : table_) {
    if (s.bytes == bytes) {
      key = s.key;
      return Decode::Found;
    }
    if (s.bytes.size() > bytes.size() && std::string_view(s.bytes).starts_with(bytes))
      prefix = true;
  }
  return prefix ? Decode::Partial : Decode::NotAKey;
}

Decode KeyDecoder::feed(uint8_t byte) {
  if (bytes_.empty() && byte != escape && !(utf8_ && byte >= 0x80)) {
    ready_.push_back(Key::character(byte));
    return Decode::Found;
  }
  bytes_.push_back(static_cast<char>(byte));
  return decide();
}

Decode KeyDecoder::emit(Key key, Decode how) {
  bytes_.clear();
  ready_.push_back(key);
  return how;
}

Decode KeyDecoder::breakOff() {
  const auto last = static_cast<uint8_t>(bytes_.back());
  bytes_.pop_back();
  emit(Key::of(SpecialKey::Other), Decode::NotAKey);
  feed(last);
  return Decode::NotAKey;
}

Decode KeyDecoder::decideCharacter(size_t start) {
  const std::string_view character = std::string_view(bytes_).substr(start);
  const auto lead = static_cast<uint8_t>(character[0]);
  const size_t length = utf8Length(lead);
  if (length == 0) return emit(Key::of(SpecialKey::Other), Decode::NotAKey);
  const size_t last = character.size() - 1;
  if (last > 0 && !continues(lead, last, static_cast<uint8_t>(character[last]))) return breakOff();
  if (character.size() < length) return Decode::Partial;
  if (start > 0) return emit(Key::of(SpecialKey::Alt), Decode::Found);
  const int code = typedCode(decodeUtf8(character));
  if (code < 0) return emit(Key::of(SpecialKey::NoGlyph), Decode::NotAKey);
  return emit(Key::character(static_cast<uint8_t>(code)), Decode::Found);
}

Decode KeyDecoder::decide() {
  if (static_cast<uint8_t>(bytes_[0]) != escape) return decideCharacter(0);
  if (bytes_.size() == 1) return Decode::Partial;  // a lone Esc waits for what follows

  Key key;
  const Decode inTable = lookup(bytes_, key);
  if (inTable == Decode::Found) return emit(key, Decode::Found);
  if (inTable == Decode::Partial) return Decode::Partial;

  const auto second = static_cast<uint8_t>(bytes_[1]);
  if (second == '[' || second == 'O') {
    if (bytes_.size() == 2) return Decode::Partial;
    const auto last = static_cast<uint8_t>(bytes_.back());
    if (last >= 0x20 && last <= 0x3F) return Decode::Partial;
    if (last >= 0x40 && last <= 0x7E) return emit(Key::of(SpecialKey::Other), Decode::NotAKey);
    // A byte that cannot stand in a sequence breaks it off; the byte itself starts afresh.
    return breakOff();
  }
  if (second == escape || second == ctrlC) {
    // The Esc key, and the byte after it is a key of its own.
    emit(Key::character(escape), Decode::Found);
    feed(second);
    return Decode::Found;
  }
  if (utf8_ && second >= 0x80) return decideCharacter(1);
  return emit(Key::of(SpecialKey::Alt), Decode::Found);
}

bool KeyDecoder::timeout() {
  if (bytes_.empty()) return false;
  if (bytes_.size() == 1 && static_cast<uint8_t>(bytes_[0]) == escape) {
    emit(Key::character(escape), Decode::Found);
  } else {
    emit(Key::of(SpecialKey::Other), Decode::NotAKey);
  }
  return true;
}

bool KeyDecoder::take(Key& key) {
  if (ready_.empty()) return false;
  key = ready_.front();
  ready_.pop_front();
  return true;
}

void KeyDecoder::clear() {
  bytes_.clear();
  ready_.clear();
}

}  // namespace console
