/*
 * Wraps one libvterm instance: bytes passed to write() are parsed there, and cells and the cursor
 * are read back from it on demand. Cursor properties and bells instead arrive through static
 * callbacks, which find their object through the user pointer and update its members while write()
 * runs. The terminal's own answers go to the replies function if one was given.
 */
#include "support/terminal_emulator.h"

#include <utility>

namespace support {

TerminalEmulator::TerminalEmulator(int rows, int columns, Options options)
    : vt_(vterm_new(rows, columns)), replies_(std::move(options.replies)) {
  vterm_set_utf8(vt_, 1);
  if (replies_) vterm_output_set_callback(vt_, &TerminalEmulator::onOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = &TerminalEmulator::onProp;
  callbacks_.bell = &TerminalEmulator::onBell;
  // libvterm keeps the pointers to callbacks_ and to this object, so both must stay in place as
  // long as vt_ lives.
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  if (options.alternateScreen) vterm_screen_enable_altscreen(screen_, 1);
  // Comes after the callbacks are set, so that the properties the reset sets reach onProp.
  vterm_screen_reset(screen_, 1);
}

TerminalEmulator::~TerminalEmulator() { vterm_free(vt_); }

void TerminalEmulator::write(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void TerminalEmulator::resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

std::optional<VTermScreenCell> TerminalEmulator::cell(int row, int column) const {
  VTermScreenCell cell{};
  // Turns 1-based into libvterm's 0-based, so (1, 1) reads {0, 0}.
  if (vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell) == 0)
    return std::nullopt;
  return cell;
}

VTermPos TerminalEmulator::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos;
}

int TerminalEmulator::onProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<TerminalEmulator*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink_ = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = value->number;
  return 1;
}

int TerminalEmulator::onBell(void* user) {
  ++static_cast<TerminalEmulator*>(user)->bells_;
  return 1;
}

void TerminalEmulator::onOutput(const char* bytes, size_t length, void* user) {
  static_cast<TerminalEmulator*>(user)->replies_(std::string_view(bytes, length));
}

}  // namespace support
