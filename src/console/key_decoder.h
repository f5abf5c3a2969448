#pragma once
// KeyDecoder: turns the bytes a terminal sends into keys. It is fed one byte at a time and told
// when time has passed, so it needs no terminal and no clock of its own.
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/key.h"

namespace console {

enum class Decode {
  Found,    // the bytes so far made one or more keys; take them with take()
  Partial,  // the bytes so far begin a key sequence; more bytes or a timeout decide them
  NotAKey,  // the bytes made a complete sequence that names no key, or a character that
            // cannot be shown: SpecialKey::Other or SpecialKey::NoGlyph is ready
};

// How the terminal sends typed characters: one byte each, or in UTF-8 (the locale's character
// set says which). In UTF-8 a character with a PC glyph is that PC code, one key.
enum class TypedCharacters { Bytes, Utf8 };

// The PC code a typed character stands for, or -1 when the PC character set cannot show it. The
// pictures of the control codes (0 to 31 and 127) count as unshowable: those codes are keys with
// actions of their own (Ctrl-C is the break), which a typed picture must not set off.
int typedCode(char32_t character);

struct KeySpelling {
  std::string_view bytes;
  Key key;
};

// The built-in spellings (key_table.cpp), and the terminfo capabilities that name our keys.
std::span<const KeySpelling> builtInKeySpellings();
struct KeyCapability {
  const char* name;
  Key key;
};
std::span<const KeyCapability> keyCapabilities();

struct KeySequence {
  std::string bytes;
  Key key;
};

// The terminal's key spellings from its terminfo entry (TERM), for the capabilities we know;
// none when the terminal has no entry.
std::vector<KeySequence> terminfoKeySequences(int fd);

class KeyDecoder {
 public:
  // How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
  static constexpr int escapeWaitMilliseconds = 50;

  // The built-in spellings plus the terminal's own (read from terminfo at start-up).
  explicit KeyDecoder(std::span<const KeySequence> terminalSpellings = {},
                      TypedCharacters typed = TypedCharacters::Bytes);

  // Where a run of bytes stands against the table: a key, the start of one, or neither.
  Decode lookup(std::string_view bytes, Key& key) const;

  Decode feed(uint8_t byte);
  // The wait after the last byte ran out: whatever is pending is decided now. A lone Esc is the
  // Esc key; a longer unfinished sequence, or an unfinished UTF-8 character, names no key. True
  // when a key came out.
  bool timeout();
  bool take(Key& key);

  bool pending() const { return !bytes_.empty(); }
  bool ready() const { return !ready_.empty(); }
  void clear();

 private:
  Decode decide();
  // The UTF-8 character in bytes_ from `start` on (after an Esc for Alt with it).
  Decode decideCharacter(size_t start);
  Decode emit(Key key, Decode how);
  // The last byte cannot go on with what is pending: what came before is a key with no name,
  // and the byte starts afresh.
  Decode breakOff();

  std::vector<KeySequence> table_;
  bool utf8_ = false;
  std::string bytes_;
  std::deque<Key> ready_;
};

}  // namespace console
