// Byte-at-a-time key decoding. A sequence that begins with Esc is held until it is a key of the
// table, or complete by the grammar of CSI and SS3 sequences (parameter bytes 0x30-0x3F and
// intermediate bytes 0x20-0x2F, ended by one byte 0x40-0x7E), or until the wait for more bytes
// runs out. So a sequence split across reads is never taken as Esc followed by text.
#include "console/key_decoder.h"

namespace {

constexpr uint8_t escape = 27;

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

KeyDecoder::KeyDecoder(std::span<const KeySequence> terminalSpellings) {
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
    if (s.bytes.size() > bytes.size() && std::string_view(s.bytes).starts_with(bytes)) prefix = true;
  }
  return prefix ? Decode::Partial : Decode::NotAKey;
}

Decode KeyDecoder::feed(uint8_t byte) {
  if (bytes_.empty() && byte != escape) {
    ready_.push_back(Key::character(byte));
    return Decode::Found;
  }
  bytes_.push_back(static_cast<char>(byte));
  return settle();
}

Decode KeyDecoder::emit(Key key, Decode how) {
  bytes_.clear();
  ready_.push_back(key);
  return how;
}

Decode KeyDecoder::settle() {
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
    bytes_.pop_back();
    emit(Key::of(SpecialKey::Other), Decode::NotAKey);
    feed(last);
    return Decode::NotAKey;
  }
  // Esc and a letter is what terminals send for Alt with that letter.
  if (isLetter(second)) return emit(Key::of(SpecialKey::AltLetter), Decode::Found);
  // Esc and anything else: the Esc key, and the byte after it is a key of its own.
  emit(Key::character(escape), Decode::Found);
  feed(second);
  return Decode::Found;
}

bool KeyDecoder::timeout() {
  if (bytes_.empty()) return false;
  if (bytes_.size() == 1) {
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
