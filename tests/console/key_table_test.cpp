// The built-in key spellings as a whole: well formed, each listed once, and the patterned
// families making exactly the keys we have.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "console/key_decoder.h"

using console::builtInKeySpellings;
using console::Decode;
using console::Key;
using console::KeyDecoder;
using console::KeySpelling;
using console::SpecialKey;

namespace {

using enum SpecialKey;

TEST(KeyTable, EachSpellingIsAPrintableEscapeSequenceListedOnce) {
  std::set<std::string_view> seen;
  for (const KeySpelling& s : builtInKeySpellings()) {
    std::string shown;
    // Escape is spelled out so that a failure message does not send a live key sequence to the
    // terminal that shows it.
    for (char c : s.bytes) shown += c == '\x1b' ? std::string("Esc") : std::string(1, c);
    SCOPED_TRACE(shown);
    // This must end the test on failure, since the lines below index the second byte and cut the
    // string at 1.
    ASSERT_GE(s.bytes.size(), 3U);
    EXPECT_EQ(s.bytes[0], '\x1b');
    EXPECT_TRUE(s.bytes[1] == '[' || s.bytes[1] == 'O');
    // The leading Escape is cut off first, being itself below 0x20. A byte of 0x80 or more fails
    // whether char is signed or not.
    for (char c : s.bytes.substr(1)) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << static_cast<int>(c);
    // The set compares the bytes the views show, so a second equal spelling makes insert return
    // false.
    EXPECT_TRUE(seen.insert(s.bytes).second) << "listed twice";
  }
}

TEST(KeyTable, PatternsMakeTheKeysWeHaveAndNoOthers) {
  struct Case {
    const char* bytes;
    Decode expected;
    Key key;
  };
  const Case cases[] = {
      {"\x1b[17~", Decode::Found, Key::of(F6)},
      {"\x1bOF", Decode::Found, Key::of(End)},
      {"\x1b[1;5H", Decode::Found, Key::of(CtrlHome)},
      {"\x1b[5;5~", Decode::Found, Key::of(CtrlPageUp)},
      {"\x1bOj", Decode::Found, Key::character('*')},
      {"\x1bOo", Decode::Found, Key::character('/')},
      {"\x1bOp", Decode::Found, Key::character('0')},
      {"\x1bOy", Decode::Found, Key::character('9')},
      // Modified keys we have no key for, and keypad keys we do not take.
      {"\x1b[1;5A", Decode::NotAKey, {}},
      {"\x1b[2;5~", Decode::NotAKey, {}},
      {"\x1b[15;5~", Decode::NotAKey, {}},
      {"\x1b[1;2D", Decode::NotAKey, {}},
      {"\x1b[6;3~", Decode::NotAKey, {}},
      {"\x1bO5H", Decode::NotAKey, {}},
      {"\x1bOl", Decode::NotAKey, {}},
      {"\x1b[16~", Decode::NotAKey, {}},
  };
  const KeyDecoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes + 1));
    Key key;
    ASSERT_EQ(decoder.lookup(c.bytes, key), c.expected);
    // The empty key in the NotAKey rows only fills the field, so keys are compared for found
    // sequences alone.
    if (c.expected == Decode::Found) {
      EXPECT_EQ(key, c.key);
    }
  }
}

}  // namespace
