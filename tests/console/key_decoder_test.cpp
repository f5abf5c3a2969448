/*
 * Feeds bytes to a KeyDecoder as a terminal would send them and compares the keys that come out.
 * The two table tests share one helper, which feeds a read, takes the keys that are ready, and at
 * the end may let the wait for more bytes run out. One table has bytes above 127 as codes of their
 * own, the other has them as UTF-8. The remaining tests look at the mapping from characters to
 * codes, the answer to each single byte, spellings supplied by the terminal, and clearing.
 */
#include "console/key_decoder.h"

#include "print/glyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using console::Decode;
using console::Key;
using console::KeyDecoder;
using console::KeySequence;
using console::SpecialKey;
using console::TypedCharacters;
using console::typedCode;
using print::glyphCodePoint;

namespace {

using enum SpecialKey;

Key special(SpecialKey k) { return Key::of(k); }
// The code may be a control code as well as a letter: 13 is enter, 27 a lone esc, 3 ctrl-c.
Key code(uint8_t c) { return Key::character(c); }

// Feeds the reads one after another (a read is one string of bytes), then lets the wait run out
// if asked; returns every key that came out.
std::vector<Key> decode(KeyDecoder& decoder, const std::vector<std::string>& reads,
                        bool waitRunsOut) {
  std::vector<Key> keys;
  Key key;
  for (const std::string& read : reads) {
    // The cast keeps bytes above 127 at 128 to 255 where char is signed. Keys are taken after
    // every read, so a sequence split across reads has to survive the taking in between.
    for (char c : read) decoder.feed(static_cast<uint8_t>(c));
    while (decoder.take(key)) keys.push_back(key);
  }
  // Comes after the last read only. It settles what is still held back: a lone esc becomes code
  // 27, an unfinished sequence one Other.
  if (waitRunsOut) decoder.timeout();
  while (decoder.take(key)) keys.push_back(key);
  return keys;
}

struct DecodeCase {
  const char* name;
  std::vector<std::string> reads;
  bool waitRunsOut;
  // Empty means that the bytes are still held back, and the tests compare pending() with just
  // that. A row that gives keys and also leaves bytes waiting would therefore fail.
  std::vector<Key> expected;
};

// An esc joins the printable character, enter, tab or backspace after it into one Alt, but stays a
// key of its own before ctrl-c or another sequence. A control byte inside a sequence ends it as
// Other and still counts itself, so that a break or an enter is not swallowed.
TEST(KeyDecoder, TurnsEachTerminalsSpellingsIntoKeys) {
  // Some strings are written in two pieces because a hex escape takes every hex digit after it:
  // the 1 of alt with a digit would otherwise become part of the escape.
  const std::vector<DecodeCase> cases{
      {"plain text", {"ab1"}, false, {code('a'), code('b'), code('1')}},
      {"enter and ctrl-c pass as codes", {"\r\x03"}, false, {code(13), code(3)}},
      {"xterm arrows",
       {"\x1b[A\x1b[B\x1b[C\x1b[D"},
       false,
       {special(Up), special(Down), special(Right), special(Left)}},
      {"application-mode arrows", {"\x1bOA\x1bOD"}, false, {special(Up), special(Left)}},
      {"xterm home end", {"\x1b[H\x1b[F"}, false, {special(Home), special(End)}},
      {"linux and tmux home end", {"\x1b[1~\x1b[4~"}, false, {special(Home), special(End)}},
      {"rxvt home end", {"\x1b[7~\x1b[8~"}, false, {special(Home), special(End)}},
      {"ins del pgup pgdn",
       {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
       false,
       {special(Insert), special(Delete), special(PageUp), special(PageDown)}},
      {"ss3 function keys", {"\x1bOP\x1bOS"}, false, {special(F1), special(F4)}},
      {"rxvt function keys", {"\x1b[11~\x1b[14~"}, false, {special(F1), special(F4)}},
      {"linux console function keys", {"\x1b[[A\x1b[[E"}, false, {special(F1), special(F5)}},
      {"high function keys",
       {"\x1b[15~\x1b[21~\x1b[24~"},
       false,
       {special(F5), special(F10), special(F12)}},
      {"xterm ctrl forms",
       {"\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~"},
       false,
       {special(CtrlLeft), special(CtrlRight), special(CtrlHome), special(CtrlEnd),
        special(CtrlPageUp), special(CtrlPageDown)}},
      {"rxvt ctrl forms",
       {"\x1bOd\x1bOc\x1b[7^\x1b[8^"},
       false,
       {special(CtrlLeft), special(CtrlRight), special(CtrlHome), special(CtrlEnd)}},
      {"keypad enter in application mode", {"\x1bOM"}, false, {code(13)}},
      {"sequence split across reads", {"\x1b", "[", "1;5", "D"}, false, {special(CtrlLeft)}},
      {"split after esc, never esc plus text", {"\x1b", "[A"}, false, {special(Up)}},
      {"lone esc after the wait", {"\x1b"}, true, {code(27)}},
      {"lone esc waits without the timeout", {"\x1b"}, false, {}},
      {"esc then esc sequence", {"\x1b\x1b[B"}, false, {code(27), special(Down)}},
      {"alt with a letter", {"\x1bx"}, false, {special(Alt)}},
      {"alt with a digit",
       {"\x1b"
        "1"},
       false,
       {special(Alt)}},
      {"alt with symbols and the blank",
       {"\x1b%\x1b \x1b~"},
       false,
       {special(Alt), special(Alt), special(Alt)}},
      {"alt with enter, tab and backspace",
       {"\x1b\r\x1b\t\x1b\x7f"},
       false,
       {special(Alt), special(Alt), special(Alt)}},
      {"alt with a byte above 127", {"\x1b\xe9"}, false, {special(Alt)}},
      {"esc then ctrl-c is esc and the break", {"\x1b\x03"}, false, {code(27), code(3)}},
      {"bytes above 127 are codes one by one", {"\xc3\xa9"}, false, {code(0xC3), code(0xA9)}},
      {"unknown complete csi", {"\x1b[1;3Dz"}, false, {special(Other), code('z')}},
      {"unknown ss3", {"\x1bOZ"}, false, {special(Other)}},
      {"csi broken off by a control byte", {"\x1b[1\r"}, false, {special(Other), code(13)}},
      {"unfinished csi when the wait runs out", {"\x1b[1;"}, true, {special(Other)}},
      {"rxvt shifted key completes at once", {"\x1b[2$a"}, false, {special(Other), code('a')}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for every row, so that bytes one row leaves waiting can't change the next.
    KeyDecoder decoder;
    EXPECT_EQ(decode(decoder, c.reads, c.waitRunsOut), c.expected);
    // Only a lone Esc with no wait run out is left waiting.
    EXPECT_EQ(decoder.pending(), c.expected.empty());
  }
}

// A good beginning that is cut off gives one Other for all its bytes: E2 82 before C3 A9 is Other,
// then 130. Bytes that can't go together give one each: 80 may not follow E0, so E0 is Other, and
// 80 and AF are then strays, three in all. A well-formed character without a code is a single
// NoGlyph.
TEST(KeyDecoder, TakesTypedUtf8AsPcCodesAndRefusesWhatItCannotShow) {
  const std::vector<DecodeCase> cases{
      {"e acute", {"\xc3\xa9"}, false, {code(130)}},
      {"one half", {"\xc2\xbd"}, false, {code(171)}},
      {"among plain text",
       {"caf\xc3\xa9!"},
       false,
       {code('c'), code('a'), code('f'), code(130), code('!')}},
      {"c cedilla, alpha, light shade, square",
       {"\xc3\x87\xce\xb1\xe2\x96\x91\xe2\x96\xa0"},
       false,
       {code(128), code(224), code(176), code(254)}},
      {"no-break space is code 255", {"\xc2\xa0"}, false, {code(255)}},
      {"split across reads", {"\xe2", "\x96", "\x91"}, false, {code(176)}},
      {"euro sign has no glyph", {"\xe2\x82\xac"}, false, {special(NoGlyph)}},
      {"four-byte character has no glyph",
       {"\xf0\x9f\x98\x80x"},
       false,
       {special(NoGlyph), code('x')}},
      {"control pictures are not their codes",
       {"\xe2\x99\xa5\xe2\x98\xba\xe2\x8c\x82"},
       false,
       {special(NoGlyph), special(NoGlyph), special(NoGlyph)}},
      {"stray continuation byte",
       {"\xa9"
        "a"},
       false,
       {special(Other), code('a')}},
      {"bytes that begin nothing",
       {"\xc0\xc1\xf5\xff"},
       false,
       {special(Other), special(Other), special(Other), special(Other)}},
      {"overlong form", {"\xe0\x80\xaf"}, false, {special(Other), special(Other), special(Other)}},
      {"surrogate", {"\xed\xa0\x80"}, false, {special(Other), special(Other), special(Other)}},
      {"above U+10FFFF",
       {"\xf4\x90\x80\x80"},
       false,
       {special(Other), special(Other), special(Other), special(Other)}},
      {"cut off by a plain byte",
       {"\xc3"
        "a"},
       false,
       {special(Other), code('a')}},
      {"cut off by a new character", {"\xe2\x82\xc3\xa9"}, false, {special(Other), code(130)}},
      {"cut off by an esc sequence", {"\xe2\x82\x1b[A"}, false, {special(Other), special(Up)}},
      {"unfinished when the wait runs out", {"\xe2\x82"}, true, {special(Other)}},
      {"unfinished waits without the timeout", {"\xf0\x9f\x98"}, false, {}},
      {"alt with a typed character", {"\x1b\xc3", "\xa9"}, false, {special(Alt)}},
      {"esc cut off inside a character",
       {"\x1b\xc3"
        "b"},
       false,
       {special(Other), code('b')}},
      {"ascii and keys unchanged",
       {"a\r\x1b[3~\x1bx"},
       false,
       {code('a'), code(13), special(Delete), special(Alt)}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty list adds no terminal spellings; the second argument alone makes the difference
    // from the table above.
    KeyDecoder decoder({}, TypedCharacters::Utf8);
    EXPECT_EQ(decode(decoder, c.reads, c.waitRunsOut), c.expected);
    EXPECT_EQ(decoder.pending(), c.expected.empty());
  }
}

TEST(TypedCode, EveryShowableGlyphIsItsCodeAndControlPicturesAreNone) {
  for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(typedCode(static_cast<char32_t>(c)), c);
  // Stops at 254; code 255 is checked below by its character, the no-break space.
  for (int c = 128; c < 255; ++c) {
    EXPECT_EQ(typedCode(glyphCodePoint(static_cast<uint8_t>(c))), c) << "code " << c;
  }
  // These codes have pictures as glyphs, but a typed picture must not act as the control code: a
  // heart taken as 3 would be a ctrl-c.
  for (int c : {1, 3, 8, 13, 26, 27, 31, 127}) {
    EXPECT_EQ(typedCode(glyphCodePoint(static_cast<uint8_t>(c))), -1) << "code " << c;
  }
  EXPECT_EQ(typedCode(U'\u00A0'), 255);
  for (char32_t none : {U'\u20AC', U'\u00C0', U'\u0000', U'\u007F', U'\U0001F600'}) {
    // As a number, since a char32_t can't be written to a narrow stream in C++20.
    EXPECT_EQ(typedCode(none), -1) << static_cast<uint32_t>(none);
  }
}

// The answer to feed is about the sequence, while the keys queue up until taken. Delete and Other
// are both still there at the end, in order.
TEST(KeyDecoder, AnswersFoundPartialOrNotAKeyByteByByte) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.feed(0x1b), Decode::Partial);
  EXPECT_EQ(decoder.feed('['), Decode::Partial);
  EXPECT_EQ(decoder.feed('3'), Decode::Partial);
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.feed('~'), Decode::Found);
  // A key that is ready but not yet taken doesn't count as pending; only unfinished bytes do.
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.feed(0x1b), Decode::Partial);
  EXPECT_EQ(decoder.feed('['), Decode::Partial);
  // A complete sequence that is unknown still leaves a key, the Other taken below.
  EXPECT_EQ(decoder.feed('Q'), Decode::NotAKey);
  Key key;
  ASSERT_TRUE(decoder.take(key));
  EXPECT_EQ(key, special(Delete));
  ASSERT_TRUE(decoder.take(key));
  EXPECT_EQ(key, special(Other));
  EXPECT_FALSE(decoder.take(key));
}

// Esc [ 7 ~ is Home among the built-in spellings, so End here shows that the terminal's own comes
// first. Its spelling of the single byte 127 as Delete is not followed: the byte stays code 127.
TEST(KeyDecoder, TerminalSpellingsJoinTheLookupAndWin) {
  // A terminal whose F1 is Esc [ 2 5 ~ (not a built-in spelling), and whose Esc [ 7 ~ means End.
  const std::vector<KeySequence> terminal{
      {"\x1b[25~", special(F1)}, {"\x1b[7~", special(End)}, {"\x7f", special(Delete)}};
  KeyDecoder decoder(terminal);
  EXPECT_EQ(decode(decoder, {"\x1b[25~\x1b[7~\x7f"}, false),
            (std::vector<Key>{special(F1), special(End), code(127)}));
  Key key;
  // Both Esc [ 2 ~ and the terminal's Esc [ 25 ~ begin this way, so more bytes are needed to tell.
  EXPECT_EQ(decoder.lookup("\x1b[2", key), Decode::Partial);
  EXPECT_EQ(decoder.lookup("\x1b[A", key), Decode::Found);
  EXPECT_EQ(key, special(Up));
  EXPECT_EQ(decoder.lookup("\x1b[9~", key), Decode::NotAKey);
}

// Before the clear there is one ready key, the a, and an unfinished Esc [.
TEST(KeyDecoder, ClearDropsPendingBytesAndReadyKeys) {
  KeyDecoder decoder;
  decoder.feed('a');
  decoder.feed(0x1b);
  decoder.feed('[');
  decoder.clear();
  EXPECT_FALSE(decoder.pending());
  // Had the Esc [ survived, this A would complete it to Up; had the ready key survived, an a would
  // come out first.
  EXPECT_EQ(decode(decoder, {"A"}, false), std::vector<Key>{code('A')});
}

}  // namespace
