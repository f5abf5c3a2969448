#pragma once
// A key press as the line input sees it: a character code 0 to 255, or a special key that yields
// no character code.
#include <cstdint>

namespace console {

enum class SpecialKey : uint8_t {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  CtrlLeft,
  CtrlRight,
  CtrlHome,
  CtrlEnd,
  CtrlPageUp,
  CtrlPageDown,
  Alt,      // Alt with a key that has a character of its own (a letter, digit, symbol, Enter)
  NoGlyph,  // a typed character that the PC character set cannot show
  Other,    // a sequence the terminal sent that names no key of ours
};

struct Key {
  bool special = false;
  uint8_t code = 0;  // the character code, when not special
  SpecialKey specialKey = SpecialKey::Other;

  static constexpr Key character(uint8_t c) { return Key{false, c, SpecialKey::Other}; }
  static constexpr Key of(SpecialKey k) { return Key{true, 0, k}; }
  friend constexpr bool operator==(const Key&, const Key&) = default;
};

// Where keys come from: the terminal, a redirected standard input, or a test script.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool keyWaiting() = 0;
  // Waits for the next key. False when the input has ended (a redirected standard input only).
  virtual bool nextKey(Key& key) = 0;
  virtual void discardWaiting() = 0;
};

}  // namespace console
