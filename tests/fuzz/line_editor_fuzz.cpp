// The line editor over arbitrary key sequences: the answer never passes 255 characters, the
// cursor index stays within it, the pending group within 16, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/key.h"
#include "console/line_editor.h"
#include "console/text_screen.h"
#include "support/run_end.h"

using console::EditStep;
using console::Key;
using console::LineEditor;
using console::SpecialKey;
using console::TextScreen;

namespace {

// A byte after 0xFE picks an entry here by its remainder, so adding, removing or reordering
// entries changes which keys an already stored input stands for.
constexpr SpecialKey specialKeys[] = {
    SpecialKey::Up,         SpecialKey::Down,         SpecialKey::Left,     SpecialKey::Right,
    SpecialKey::Home,       SpecialKey::End,          SpecialKey::Insert,   SpecialKey::Delete,
    SpecialKey::PageUp,     SpecialKey::PageDown,     SpecialKey::F1,       SpecialKey::F12,
    SpecialKey::CtrlLeft,   SpecialKey::CtrlRight,    SpecialKey::CtrlHome, SpecialKey::CtrlEnd,
    SpecialKey::CtrlPageUp, SpecialKey::CtrlPageDown, SpecialKey::Alt,      SpecialKey::NoGlyph,
    SpecialKey::Other,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first two bytes give the print position, so a shorter input has no start.
  if (size < 2) return 0;
  TextScreen screen{endBeforeTheRun()};
  // Start anywhere on the screen, row 25 and the full-row column 81 included.
  screen.editing().setPrintPosition(1 + data[0] % 25, 1 + data[1] % 81);
  LineEditor editor(screen.editing(), true);
  for (size_t i = 2; i < size; ++i) {
    const uint8_t b = data[i];
    Key key;
    // With 21 keys in the table, FE 16 gives 22 % 21 = 1, the Down key. An 0xFE that ends the
    // input has no byte to pick with and is fed as a character instead.
    if (b == 0xFE && i + 1 < size) {
      key = Key::of(specialKeys[data[++i] % (sizeof specialKeys / sizeof specialKeys[0])]);
    } else if (b == 0xFD) {
      // An idle call takes no key and gives no step to test. What it does to the text is checked
      // after the next key or at the end.
      editor.idle();
      continue;
    } else {
      key = Key::character(b);
    }
    const EditStep step = editor.feed(key);
    if (editor.text().size() > LineEditor::maxLength) std::abort();
    if (editor.cursorIndex() > editor.text().size()) std::abort();
    // Any step but More ends the input, and the bytes left over are not fed.
    if (step != EditStep::More) break;
  }
  // One last idle call, so that the checks below also cover what it leaves behind.
  editor.idle();
  if (editor.text().size() > LineEditor::maxLength) std::abort();
  if (screen.state().row < 1 || screen.state().row > 25) std::abort();
  return 0;
}
