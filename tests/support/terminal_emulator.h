#pragma once
// libvterm, a real terminal emulator, as the tests read it: the bytes a program sends go in;
// the cells, the cursor and the properties the program set on the terminal come out.
#include <vterm.h>

#include <functional>
#include <optional>
#include <string_view>

namespace support {

class TerminalEmulator {
 public:
  struct Options {
    // Like xterm: a program that switches to the alternate screen loses it at its end.
    bool alternateScreen = false;
    // Where the terminal's own answers (cursor position reports and the like) go; nowhere
    // unless given.
    std::function<void(std::string_view)> replies;
  };

  TerminalEmulator(int rows, int columns, Options options);
  TerminalEmulator(int rows, int columns) : TerminalEmulator(rows, columns, Options{}) {}
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  void write(std::string_view bytes);
  void resize(int rows, int columns);

  // The cell at 1-based (row, column); nothing outside the screen.
  std::optional<VTermScreenCell> cell(int row, int column) const;
  // The cursor, 0-based as libvterm counts.
  VTermPos cursor() const;
  VTermScreen* screen() const { return screen_; }

  bool cursorVisible() const { return cursorVisible_; }
  bool cursorBlink() const { return cursorBlink_; }
  // VTERM_PROP_CURSORSHAPE_BLOCK, _UNDERLINE or _BAR_LEFT.
  int cursorShape() const { return cursorShape_; }
  int bells() const { return bells_; }

 private:
  static int onProp(VTermProp prop, VTermValue* value, void* user);
  static int onBell(void* user);
  static void onOutput(const char* bytes, size_t length, void* user);

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  std::function<void(std::string_view)> replies_;
  bool cursorVisible_ = true;
  bool cursorBlink_ = false;
  int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells_ = 0;
};

}  // namespace support
