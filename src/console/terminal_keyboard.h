#pragma once
// TerminalKeyboard: keys from a terminal in raw mode, decoded from the terminal's byte sequences.
#include <termios.h>

#include "console/key.h"
#include "console/key_decoder.h"

class TerminalKeyboard final : public KeySource {
 public:
  // Puts the terminal on `fd` into raw mode and reads its own key spellings from terminfo.
  explicit TerminalKeyboard(int fd);
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  bool keyWaiting() override;
  // False when the terminal has hung up or its input has ended.
  bool nextKey(Key& key) override;
  void discardWaiting() override;

  // The terminal settings as they were; safe to call more than once.
  void restore();
  // Called before each wait for a key and when a signal interrupts one, with the signals that
  // end the run or resize the terminal held back until the wait itself lets them in.
  void setWakeHook(void (*hook)()) { wakeHook_ = hook; }

 private:
  bool readBytes();
  bool takeKey(Key& key);

  int fd_;
  bool raw_ = false;
  termios saved_{};
  int eraseByte_ = -1;
  KeyDecoder decoder_;
  void (*wakeHook_)() = nullptr;
};
