#pragma once
// TerminalKeyboard: keys from a terminal in raw mode, decoded from the terminal's byte sequences.
#include <termios.h>

#include <functional>

#include "console/key.h"
#include "console/key_decoder.h"

namespace console {

// UTF-8 where the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8, else one byte each.
TypedCharacters typedCharactersOfLocale();

class TerminalKeyboard final : public KeySource {
 public:
  // Puts the terminal on `fd` into raw mode and reads its own key spellings from terminfo.
  explicit TerminalKeyboard(int fd, TypedCharacters typed = typedCharactersOfLocale());
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  bool keyWaiting() override;
  // False when the terminal has hung up or its input has ended.
  bool nextKey(Key& key) override;
  void discardWaiting() override;

  // The terminal settings as they were, for good; safe to call more than once.
  void restore();
  // The settings as they were while the program is stopped; resume() takes the terminal back in
  // raw mode, from whatever mode it is in by then. Keys already typed keep their meaning.
  void suspend();
  void resume();
  // Called before each wait for a key and when a signal interrupts one, with the signals that
  // end the run, stop it or resize the terminal held back until the wait itself lets them in.
  void setWakeHook(std::function<void()> hook) { wakeHook_ = std::move(hook); }

 private:
  void enterRawMode();
  bool readBytes();
  // Waits up to this long (-1: no limit) for bytes from the terminal, letting the waking
  // signals in meanwhile when there is a hook for them; what poll returns.
  int waitForBytes(int milliseconds);
  bool takeKey(Key& key);
  uint8_t undoEarlierTranslation(uint8_t byte);

  int fd_;
  bool raw_ = false;
  bool restored_ = false;
  termios saved_{};
  int eraseByte_ = -1;
  // Bytes the terminal took in before raw mode, still waiting to be read, and the input flags
  // they were taken in with.
  int earlierBytes_ = 0;
  tcflag_t earlierInputFlags_ = 0;
  KeyDecoder decoder_;
  std::function<void()> wakeHook_;
};

}  // namespace console
