// The key spellings of the terminals we run on, as data. Another terminal's spelling of a key is
// one more line here; the terminal's own spellings from terminfo join these at start-up.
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

#include <curses.h>
#include <term.h>

#include <array>

namespace {

constexpr Key k(SpecialKey key) { return Key::of(key); }
constexpr Key ch(char c) { return Key::character(static_cast<uint8_t>(c)); }

using enum SpecialKey;

constexpr std::array spellings{
    KeySpelling{"\x1b[A", k(Up)},          KeySpelling{"\x1b[B", k(Down)},
    KeySpelling{"\x1b[C", k(Right)},       KeySpelling{"\x1b[D", k(Left)},
    KeySpelling{"\x1bOA", k(Up)},          KeySpelling{"\x1bOB", k(Down)},
    KeySpelling{"\x1bOC", k(Right)},       KeySpelling{"\x1bOD", k(Left)},
    KeySpelling{"\x1b[H", k(Home)},        KeySpelling{"\x1b[F", k(End)},
    KeySpelling{"\x1bOH", k(Home)},        KeySpelling{"\x1bOF", k(End)},
    KeySpelling{"\x1b[1~", k(Home)},       KeySpelling{"\x1b[4~", k(End)},
    KeySpelling{"\x1b[7~", k(Home)},       KeySpelling{"\x1b[8~", k(End)},
    KeySpelling{"\x1b[2~", k(Insert)},     KeySpelling{"\x1b[3~", k(Delete)},
    KeySpelling{"\x1b[5~", k(PageUp)},     KeySpelling{"\x1b[6~", k(PageDown)},

    KeySpelling{"\x1bOP", k(F1)},          KeySpelling{"\x1bOQ", k(F2)},
    KeySpelling{"\x1bOR", k(F3)},          KeySpelling{"\x1bOS", k(F4)},
    KeySpelling{"\x1b[11~", k(F1)},        KeySpelling{"\x1b[12~", k(F2)},
    KeySpelling{"\x1b[13~", k(F3)},        KeySpelling{"\x1b[14~", k(F4)},
    KeySpelling{"\x1b[[A", k(F1)},         KeySpelling{"\x1b[[B", k(F2)},
    KeySpelling{"\x1b[[C", k(F3)},         KeySpelling{"\x1b[[D", k(F4)},
    KeySpelling{"\x1b[[E", k(F5)},         KeySpelling{"\x1b[15~", k(F5)},
    KeySpelling{"\x1b[17~", k(F6)},        KeySpelling{"\x1b[18~", k(F7)},
    KeySpelling{"\x1b[19~", k(F8)},        KeySpelling{"\x1b[20~", k(F9)},
    KeySpelling{"\x1b[21~", k(F10)},       KeySpelling{"\x1b[23~", k(F11)},
    KeySpelling{"\x1b[24~", k(F12)},

    KeySpelling{"\x1b[1;5D", k(CtrlLeft)}, KeySpelling{"\x1b[1;5C", k(CtrlRight)},
    KeySpelling{"\x1b[1;5H", k(CtrlHome)}, KeySpelling{"\x1b[1;5F", k(CtrlEnd)},
    KeySpelling{"\x1b[5;5~", k(CtrlPageUp)}, KeySpelling{"\x1b[6;5~", k(CtrlPageDown)},
    KeySpelling{"\x1bO5D", k(CtrlLeft)},   KeySpelling{"\x1bO5C", k(CtrlRight)},
    KeySpelling{"\x1bOd", k(CtrlLeft)},    KeySpelling{"\x1bOc", k(CtrlRight)},
    KeySpelling{"\x1b[7^", k(CtrlHome)},   KeySpelling{"\x1b[8^", k(CtrlEnd)},
    KeySpelling{"\x1b[5^", k(CtrlPageUp)}, KeySpelling{"\x1b[6^", k(CtrlPageDown)},

    KeySpelling{"\x1b[2$", k(Other)},      KeySpelling{"\x1b[3$", k(Other)},
    KeySpelling{"\x1b[5$", k(Other)},      KeySpelling{"\x1b[6$", k(Other)},
    KeySpelling{"\x1b[7$", k(Other)},      KeySpelling{"\x1b[8$", k(Other)},
    KeySpelling{"\x1b[23$", k(Other)},     KeySpelling{"\x1b[24$", k(Other)},

    KeySpelling{"\x1bOM", Key::character(13)},
    KeySpelling{"\x1bOj", ch('*')},        KeySpelling{"\x1bOk", ch('+')},
    KeySpelling{"\x1bOm", ch('-')},        KeySpelling{"\x1bOn", ch('.')},
    KeySpelling{"\x1bOo", ch('/')},        KeySpelling{"\x1bOp", ch('0')},
    KeySpelling{"\x1bOq", ch('1')},        KeySpelling{"\x1bOr", ch('2')},
    KeySpelling{"\x1bOs", ch('3')},        KeySpelling{"\x1bOt", ch('4')},
    KeySpelling{"\x1bOu", ch('5')},        KeySpelling{"\x1bOv", ch('6')},
    KeySpelling{"\x1bOw", ch('7')},        KeySpelling{"\x1bOx", ch('8')},
    KeySpelling{"\x1bOy", ch('9')},
};

// The terminfo key capabilities that name one of our keys; the upper-case names with a 5 are
// the terminal's Ctrl forms, present only in entries that describe them.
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

}  // namespace

std::span<const KeySpelling> builtInKeySpellings() { return spellings; }
std::span<const KeyCapability> keyCapabilities() { return capabilities; }

std::vector<KeySequence> terminfoKeySequences(int fd) {
  std::vector<KeySequence> sequences;
  int status = 0;
  // With a status to fill in, a missing or unknown TERM is reported here instead of ending the
  // program; the built-in spellings then serve alone.
  // The entry is read, copied and let go again; whoever else uses terminfo keeps its own.
  TERMINAL* const previous = cur_term;
  if (setupterm(nullptr, fd, &status) != OK) return sequences;
  for (const KeyCapability& capability : keyCapabilities()) {
    const char* value = tigetstr(const_cast<char*>(capability.name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) continue;
    sequences.push_back(KeySequence{value, capability.key});
  }
  del_curterm(set_curterm(previous));
  return sequences;
}
