#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using enum SpecialKey;

Key special(SpecialKey k) { return Key::of(k); }
Key code(uint8_t c) { return Key::character(c); }

// Feeds the reads one after another (a read is one string of bytes), then lets the wait run out
// if asked; returns every key that came out.
std::vector<Key> decode(KeyDecoder& decoder, const std::vector<std::string>& reads, bool waitRunsOut) {
  std::vector<Key> keys;
  Key key;
  for (const std::string& read : reads) {
    for (char c : read) decoder.feed(static_cast<uint8_t>(c));
    while (decoder.take(key)) keys.push_back(key);
  }
  if (waitRunsOut) decoder.timeout();
  while (decoder.take(key)) keys.push_back(key);
  return keys;
}

struct DecodeCase {
  const char* name;
  std::vector<std::string> reads;
  bool waitRunsOut;
  std::vector<Key> expected;
};

TEST(KeyDecoder, TurnsEachTerminalsSpellingsIntoKeys) {
  const std::vector<DecodeCase> cases{
      {"plain text", {"ab1"}, false, {code('a'), code('b'), code('1')}},
      {"enter and ctrl-c pass as codes", {"\r\x03"}, false, {code(13), code(3)}},
      {"xterm arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, false, {special(Up), special(Down), special(Right), special(Left)}},
      {"application-mode arrows", {"\x1bOA\x1bOD"}, false, {special(Up), special(Left)}},
      {"xterm home end", {"\x1b[H\x1b[F"}, false, {special(Home), special(End)}},
      {"linux and tmux home end", {"\x1b[1~\x1b[4~"}, false, {special(Home), special(End)}},
      {"rxvt home end", {"\x1b[7~\x1b[8~"}, false, {special(Home), special(End)}},
      {"ins del pgup pgdn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, false,
       {special(Insert), special(Delete), special(PageUp), special(PageDown)}},
      {"ss3 function keys", {"\x1bOP\x1bOS"}, false, {special(F1), special(F4)}},
      {"rxvt function keys", {"\x1b[11~\x1b[14~"}, false, {special(F1), special(F4)}},
      {"linux console function keys", {"\x1b[[A\x1b[[E"}, false, {special(F1), special(F5)}},
      {"high function keys", {"\x1b[15~\x1b[21~\x1b[24~"}, false, {special(F5), special(F10), special(F12)}},
      {"xterm ctrl forms", {"\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~"}, false,
       {special(CtrlLeft), special(CtrlRight), special(CtrlHome), special(CtrlEnd), special(CtrlPageUp),
        special(CtrlPageDown)}},
      {"rxvt ctrl forms", {"\x1bOd\x1bOc\x1b[7^\x1b[8^"}, false,
       {special(CtrlLeft), special(CtrlRight), special(CtrlHome), special(CtrlEnd)}},
      {"keypad enter in application mode", {"\x1bOM"}, false, {code(13)}},
      {"sequence split across reads", {"\x1b", "[", "1;5", "D"}, false, {special(CtrlLeft)}},
      {"split after esc, never esc plus text", {"\x1b", "[A"}, false, {special(Up)}},
      {"lone esc after the wait", {"\x1b"}, true, {code(27)}},
      {"lone esc waits without the timeout", {"\x1b"}, false, {}},
      {"esc then esc sequence", {"\x1b\x1b[B"}, false, {code(27), special(Down)}},
      {"alt with a letter", {"\x1bx"}, false, {special(AltLetter)}},
      {"esc then a digit is two keys", {"\x1b" "5"}, false, {code(27), code('5')}},
      {"unknown complete csi", {"\x1b[1;3Dz"}, false, {special(Other), code('z')}},
      {"unknown ss3", {"\x1bOZ"}, false, {special(Other)}},
      {"csi broken off by a control byte", {"\x1b[1\r"}, false, {special(Other), code(13)}},
      {"unfinished csi when the wait runs out", {"\x1b[1;"}, true, {special(Other)}},
      {"rxvt shifted key completes at once", {"\x1b[2$a"}, false, {special(Other), code('a')}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    EXPECT_EQ(decode(decoder, c.reads, c.waitRunsOut), c.expected);
    // Only a lone Esc with no wait run out is left waiting.
    EXPECT_EQ(decoder.pending(), c.expected.empty());
  }
}

TEST(KeyDecoder, AnswersFoundPartialOrNotAKeyByteByByte) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.feed(0x1b), Decode::Partial);
  EXPECT_EQ(decoder.feed('['), Decode::Partial);
  EXPECT_EQ(decoder.feed('3'), Decode::Partial);
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.feed('~'), Decode::Found);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.feed(0x1b), Decode::Partial);
  EXPECT_EQ(decoder.feed('['), Decode::Partial);
  EXPECT_EQ(decoder.feed('Q'), Decode::NotAKey);
  Key key;
  ASSERT_TRUE(decoder.take(key));
  EXPECT_EQ(key, special(Delete));
  ASSERT_TRUE(decoder.take(key));
  EXPECT_EQ(key, special(Other));
  EXPECT_FALSE(decoder.take(key));
}

TEST(KeyDecoder, TerminalSpellingsJoinTheLookupAndWin) {
  // A terminal whose F1 is Esc [ 2 5 ~ (not a built-in spelling), and whose Esc [ 7 ~ means End.
  const std::vector<KeySequence> terminal{{"\x1b[25~", special(F1)}, {"\x1b[7~", special(End)},
                                          {"\x7f", special(Delete)}};
  KeyDecoder decoder(terminal);
  EXPECT_EQ(decode(decoder, {"\x1b[25~\x1b[7~\x7f"}, false),
            (std::vector<Key>{special(F1), special(End), code(127)}));
  Key key;
  EXPECT_EQ(decoder.lookup("\x1b[2", key), Decode::Partial);
  EXPECT_EQ(decoder.lookup("\x1b[A", key), Decode::Found);
  EXPECT_EQ(key, special(Up));
  EXPECT_EQ(decoder.lookup("\x1b[9~", key), Decode::NotAKey);
}

TEST(KeyDecoder, ClearDropsPendingBytesAndReadyKeys) {
  KeyDecoder decoder;
  decoder.feed('a');
  decoder.feed(0x1b);
  decoder.feed('[');
  decoder.clear();
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decode(decoder, {"A"}, false), std::vector<Key>{code('A')});
}

}  // namespace
