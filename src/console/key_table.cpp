// The key spellings of the terminals we run on, as data. Where a family of sequences follows one
// pattern (xterm's keys with and without modifiers, the application keypad) the table is made from
// it; the spellings that follow none are listed as they are. Another terminal's spelling of a key
// is one more line here; the terminal's own spellings from terminfo join these at start-up.
//
// Vocabulary (CSI is Esc [, SS3 is Esc O):
//   CSI A B C D, SS3 A B C D        arrows (normal and application cursor mode)
//   CSI H F, SS3 H F                Home, End (xterm)
//   CSI 1~ 4~, CSI 7~ 8~            Home, End (linux console, tmux/screen; rxvt)
//   CSI 2~ 3~ 5~ 6~                 Ins, Del, PgUp, PgDn
//   SS3 P Q R S, CSI 11~ .. 14~     F1 to F4 (xterm; rxvt and old xterm)
//   CSI [A .. [E                    F1 to F5 (linux console)
//   CSI 15~ 17~ .. 21~ 23~ 24~      F5 to F12
//   CSI 1;5D C H F, CSI 5;5~ 6;5~   Ctrl with Left, Right, Home, End, PgUp, PgDn (xterm)
//   SS3 5D 5C                       Ctrl-Left, Ctrl-Right (old xterm, screen)
//   SS3 d c, CSI 7^ 8^ 5^ 6^        Ctrl with Left, Right, Home, End, PgUp, PgDn (rxvt)
//   CSI 2$ 3$ 5$ 6$ 7$ 8$ 23$ 24$   rxvt's shifted keys: complete, but keys we have no use for
//   SS3 M j k m n o p .. y          the keypad in application mode: Enter, * + - . / 0 to 9
// Any other complete CSI or SS3 sequence is a key with no name here (the decoder's grammar).
#include "console/key_decoder.h"

#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

#include "console/terminfo_entry.h"

namespace console {

namespace {

constexpr Key k(SpecialKey key) { return Key::of(key); }
constexpr Key ch(char c) { return Key::character(static_cast<uint8_t>(c)); }

using enum SpecialKey;

constexpr std::string_view csi = "\x1b[";
constexpr std::string_view ss3 = "\x1bO";

// xterm's keys. A lettered key is CSI <letter>, and SS3 <letter> in application cursor mode; a
// numbered key is CSI <number> ~. With a modifier they become CSI 1 ; <modifier> <letter> and
// CSI <number> ; <modifier> ~.
struct XtermKey {
  SpecialKey key;
  std::string_view number;  // empty for a lettered key
  char final;
};

// clang-format off
constexpr std::array xtermKeys{
    XtermKey{Up, "", 'A'},        XtermKey{Down, "", 'B'},      XtermKey{Right, "", 'C'},
    XtermKey{Left, "", 'D'},      XtermKey{Home, "", 'H'},      XtermKey{End, "", 'F'},
    XtermKey{Insert, "2", '~'},   XtermKey{Delete, "3", '~'},   XtermKey{PageUp, "5", '~'},
    XtermKey{PageDown, "6", '~'}, XtermKey{F5, "15", '~'},      XtermKey{F6, "17", '~'},
    XtermKey{F7, "18", '~'},      XtermKey{F8, "19", '~'},      XtermKey{F9, "20", '~'},
    XtermKey{F10, "21", '~'},     XtermKey{F11, "23", '~'},     XtermKey{F12, "24", '~'},
};
// clang-format on

struct ModifiedKey {
  SpecialKey plain;
  SpecialKey modified;
};

// The modifier parameter is 1 plus Shift 1, Alt 2, Ctrl 4. Only Ctrl makes keys of ours, and only
// with these; any other modified key is a complete sequence that names no key.
struct Modifier {
  char parameter;
  std::span<const ModifiedKey> keys;
};

// clang-format off
constexpr std::array ctrlKeys{
    ModifiedKey{Left, CtrlLeft}, ModifiedKey{Right, CtrlRight},   ModifiedKey{Home, CtrlHome},
    ModifiedKey{End, CtrlEnd},   ModifiedKey{PageUp, CtrlPageUp}, ModifiedKey{PageDown, CtrlPageDown},
};
// clang-format on

constexpr std::array modifiers{Modifier{'5', ctrlKeys}};

// The keypad in application mode sends SS3 and its character plus 0x40: Enter is SS3 M.
constexpr std::string_view keypadCharacters = "\r*+-./0123456789";
constexpr char keypadOffset = 0x40;

// Every spelling that follows one of the patterns above, handed to `sink.add(parts, key)`.
template <typename Sink>
constexpr void spellPatterns(Sink& sink) {
  for (const XtermKey& x : xtermKeys) {
    const std::string_view final(&x.final, 1);
    sink.add({csi, x.number, final}, k(x.key));
    if (x.number.empty()) sink.add({ss3, final}, k(x.key));
    for (const Modifier& m : modifiers) {
      for (const ModifiedKey& mk : m.keys) {
        if (mk.plain != x.key) continue;
        const std::string_view number = x.number.empty() ? "1" : x.number;
        sink.add({csi, number, ";", std::string_view(&m.parameter, 1), final}, k(mk.modified));
      }
    }
  }
  for (char c : keypadCharacters) {
    const char sent = static_cast<char>(c + keypadOffset);
    sink.add({ss3, std::string_view(&sent, 1)}, ch(c));
  }
}

struct BuiltSpelling {
  std::array<char, 8> bytes{};
  size_t size = 0;
  Key key{};
};

struct CountingSink {
  size_t count = 0;
  constexpr void add(std::initializer_list<std::string_view>, Key) { ++count; }
};

template <size_t N>
struct BuildingSink {
  std::array<BuiltSpelling, N> built{};
  size_t count = 0;
  constexpr void add(std::initializer_list<std::string_view> parts, Key key) {
    BuiltSpelling& spelling = built[count++];
    for (std::string_view part : parts) {
      for (char c : part) spelling.bytes[spelling.size++] = c;
    }
    spelling.key = key;
  }
};

constexpr size_t patternCount = [] {
  CountingSink sink;
  spellPatterns(sink);
  return sink.count;
}();

constexpr std::array patterned = [] {
  BuildingSink<patternCount> sink;
  spellPatterns(sink);
  return sink.built;
}();

// The spellings that follow no pattern, as they are.
// clang-format off
constexpr std::array listed{
    KeySpelling{"\x1b[1~", k(Home)},       KeySpelling{"\x1b[4~", k(End)},
    KeySpelling{"\x1b[7~", k(Home)},       KeySpelling{"\x1b[8~", k(End)},

    KeySpelling{"\x1bOP", k(F1)},          KeySpelling{"\x1bOQ", k(F2)},
    KeySpelling{"\x1bOR", k(F3)},          KeySpelling{"\x1bOS", k(F4)},
    KeySpelling{"\x1b[11~", k(F1)},        KeySpelling{"\x1b[12~", k(F2)},
    KeySpelling{"\x1b[13~", k(F3)},        KeySpelling{"\x1b[14~", k(F4)},
    KeySpelling{"\x1b[[A", k(F1)},         KeySpelling{"\x1b[[B", k(F2)},
    KeySpelling{"\x1b[[C", k(F3)},         KeySpelling{"\x1b[[D", k(F4)},
    KeySpelling{"\x1b[[E", k(F5)},

    KeySpelling{"\x1bO5D", k(CtrlLeft)},   KeySpelling{"\x1bO5C", k(CtrlRight)},
    KeySpelling{"\x1bOd", k(CtrlLeft)},    KeySpelling{"\x1bOc", k(CtrlRight)},
    KeySpelling{"\x1b[7^", k(CtrlHome)},   KeySpelling{"\x1b[8^", k(CtrlEnd)},
    KeySpelling{"\x1b[5^", k(CtrlPageUp)}, KeySpelling{"\x1b[6^", k(CtrlPageDown)},

    KeySpelling{"\x1b[2$", k(Other)},      KeySpelling{"\x1b[3$", k(Other)},
    KeySpelling{"\x1b[5$", k(Other)},      KeySpelling{"\x1b[6$", k(Other)},
    KeySpelling{"\x1b[7$", k(Other)},      KeySpelling{"\x1b[8$", k(Other)},
    KeySpelling{"\x1b[23$", k(Other)},     KeySpelling{"\x1b[24$", k(Other)},
};
// clang-format on

// The listed spellings and the patterned ones, in one table.
template <size_t L, size_t P>
constexpr std::array<KeySpelling, L + P> joined(const std::array<KeySpelling, L>& listed,
                                                const std::array<BuiltSpelling, P>& built) {
  std::array<KeySpelling, L + P> all{};
  for (size_t i = 0; i < L; ++i) all[i] = listed[i];
  for (size_t i = 0; i < P; ++i) {
    all[L + i] = KeySpelling{std::string_view(built[i].bytes.data(), built[i].size), built[i].key};
  }
  return all;
}

constexpr std::array spellings = joined(listed, patterned);

// The terminfo key capabilities that name one of our keys; the upper-case names with a 5 are
// the terminal's Ctrl forms, present only in entries that describe them.
// clang-format off
constexpr std::array capabilities{
    KeyCapability{"kcuu1", k(Up)},        KeyCapability{"kcud1", k(Down)},
    KeyCapability{"kcub1", k(Left)},      KeyCapability{"kcuf1", k(Right)},
    KeyCapability{"khome", k(Home)},      KeyCapability{"kend", k(End)},
    KeyCapability{"kich1", k(Insert)},    KeyCapability{"kdch1", k(Delete)},
    KeyCapability{"kpp", k(PageUp)},      KeyCapability{"knp", k(PageDown)},
    KeyCapability{"kf1", k(F1)},          KeyCapability{"kf2", k(F2)},
    KeyCapability{"kf3", k(F3)},          KeyCapability{"kf4", k(F4)},
    KeyCapability{"kf5", k(F5)},          KeyCapability{"kf6", k(F6)},
    KeyCapability{"kf7", k(F7)},          KeyCapability{"kf8", k(F8)},
    KeyCapability{"kf9", k(F9)},          KeyCapability{"kf10", k(F10)},
    KeyCapability{"kf11", k(F11)},        KeyCapability{"kf12", k(F12)},
    KeyCapability{"kLFT5", k(CtrlLeft)},  KeyCapability{"kRIT5", k(CtrlRight)},
    KeyCapability{"kHOM5", k(CtrlHome)},  KeyCapability{"kEND5", k(CtrlEnd)},
    KeyCapability{"kPRV5", k(CtrlPageUp)}, KeyCapability{"kNXT5", k(CtrlPageDown)},
    KeyCapability{"kent", Key::character(13)},
};
// clang-format on

}  // namespace

std::span<const KeySpelling> builtInKeySpellings() { return spellings; }
std::span<const KeyCapability> keyCapabilities() { return capabilities; }

std::vector<KeySequence> terminfoKeySequences(int fd) {
  std::vector<KeySequence> sequences;
  // A missing or unknown TERM gives none: the built-in spellings then serve alone.
  const TerminfoEntry entry(fd);
  for (const KeyCapability& capability : keyCapabilities()) {
    std::string value = entry.text(capability.name);
    if (!value.empty()) sequences.push_back(KeySequence{std::move(value), capability.key});
  }
  return sequences;
}

}  // namespace console
