// Reading keys from a terminal: raw mode, the wait for bytes, and the terminal's own spellings.
#include "console/terminal_keyboard.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "print/glyphs.h"
#include "runerror/signals.h"

using print::localeSpeaksUtf8;
namespace signals = runerror::signals;

namespace console {

namespace {

constexpr uint8_t backspaceCode = 8;

}  // namespace

TypedCharacters typedCharactersOfLocale() {
  return localeSpeaksUtf8() ? TypedCharacters::Utf8 : TypedCharacters::Bytes;
}

TerminalKeyboard::TerminalKeyboard(int fd, TypedCharacters typed)
    : fd_(fd), decoder_(terminfoKeySequences(fd), typed) {
  if (tcgetattr(fd_, &saved_) != 0) return;
  enterRawMode();
  // The terminfo kbs entry is unreliable; the terminal's erase character is what its Backspace
  // key really sends.
  if (raw_ && saved_.c_cc[VERASE] != _POSIX_VDISABLE) eraseByte_ = saved_.c_cc[VERASE];
}

void TerminalKeyboard::enterRawMode() {
  termios before{};
  if (tcgetattr(fd_, &before) != 0) return;
  termios raw = saved_;
  // Input: CR stays CR so that Enter is 13 (no ICRNL, INLCR, IGNCR); Ctrl-S and Ctrl-Q are keys,
  // not flow control (no IXON, IXOFF); a break condition is no signal (no BRKINT); all 8 bits
  // of a byte are kept (no ISTRIP, INPCK).
  raw.c_iflag &=
      ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | ISTRIP | INPCK);
  // Local: no echo (the line input draws the answer itself); no line editing, so every key
  // arrives at once (no ICANON); Ctrl-C, Ctrl-\ and Ctrl-Z are keys, not signals (no ISIG);
  // Ctrl-V and Ctrl-O are keys, not the terminal's literal-next and discard (no IEXTEN).
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Eight-bit characters.
  raw.c_cflag |= CS8;
  // Output post-processing (OPOST, ONLCR) stays as it is: the renderer and the failure report
  // rely on the terminal's own line ends.
  // A read returns as soon as one byte is there; the waits themselves are done with poll.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Not TCSAFLUSH: keys typed before the program started are type-ahead and stay.
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) return;
  raw_ = true;
  // Keys typed before this moment were taken in by the terminal in its earlier mode, which may
  // have turned Enter's CR into LF. Leaving line editing makes them all readable, an unfinished
  // line too; counted now, they are read with that translation undone. Anything the terminal
  // takes in from here on is raw.
  int waiting = 0;
  if (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) {
    earlierBytes_ = waiting;
    earlierInputFlags_ = before.c_iflag;
  } else {
    earlierBytes_ = 0;
  }
}

TerminalKeyboard::~TerminalKeyboard() { restore(); }

void TerminalKeyboard::suspend() {
  if (!raw_) return;
  raw_ = false;
  tcsetattr(fd_, TCSANOW, &saved_);
}

void TerminalKeyboard::restore() {
  suspend();
  restored_ = true;
}

void TerminalKeyboard::resume() {
  // Also after a stop this program did not see coming (SIGSTOP): the shell has given the
  // terminal its own settings meanwhile, so raw mode is set again in any case.
  if (restored_) return;
  enterRawMode();
}

uint8_t TerminalKeyboard::undoEarlierTranslation(uint8_t byte) {
  const tcflag_t flags = earlierInputFlags_;
  if ((flags & ICRNL) == 0 || (flags & IGNCR) != 0) return byte;
  // Enter's CR came as LF (a Ctrl-J looked the same and is far less likely); with INLCR too the
  // two were swapped.
  if (byte == '\n') return '\r';
  if (byte == '\r' && (flags & INLCR) != 0) return '\n';
  return byte;
}

bool TerminalKeyboard::takeKey(Key& key) {
  if (!decoder_.take(key)) return false;
  if (!key.special && key.code == eraseByte_) key = Key::character(backspaceCode);
  return true;
}

// Reads what the terminal has sent and feeds it to the decoder. False at the end of input, on a
// hang-up (EIO) or on any other read failure.
bool TerminalKeyboard::readBytes() {
  uint8_t buffer[256];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        uint8_t byte = buffer[i];
        if (earlierBytes_ > 0) {
          --earlierBytes_;
          byte = undoEarlierTranslation(byte);
        }
        decoder_.feed(byte);
      }
      return true;
    }
    if (n < 0 && errno == EINTR) {
      if (wakeHook_ != nullptr) wakeHook_();
      continue;
    }
    return false;
  }
}

bool TerminalKeyboard::keyWaiting() {
  if (decoder_.ready() || decoder_.pending()) return true;
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

int TerminalKeyboard::waitForBytes(int milliseconds) {
  pollfd p{fd_, POLLIN, 0};
  if (wakeHook_ == nullptr) return poll(&p, 1, milliseconds);
  // A signal that came while the last key was handled must not wait for the next key: it is
  // looked at with the waking signals held back, and the wait lets them in atomically.
  const sigset_t waking = signals::wakingSignals();
  sigset_t open;
  sigprocmask(SIG_BLOCK, &waking, &open);
  wakeHook_();
  // The wait lets every waking signal in, whatever the mask was before: also one made from
  // within a look at the signals.
  const sigset_t during = signals::lettingWakingIn(open);
  timespec limit{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
  const int r = ppoll(&p, 1, milliseconds < 0 ? nullptr : &limit, &during);
  const int err = errno;
  sigprocmask(SIG_SETMASK, &open, nullptr);
  errno = err;
  return r;
}

bool TerminalKeyboard::nextKey(Key& key) {
  for (;;) {
    if (takeKey(key)) return true;
    // A pending Esc sequence waits only briefly for the rest of it.
    const int r = waitForBytes(decoder_.pending() ? KeyDecoder::escapeWaitMilliseconds : -1);
    if (r < 0) {
      if (errno != EINTR) return false;
      // A signal: the program may end (SIGTERM, SIGHUP) or redraw (a resize); then wait on.
      if (wakeHook_ != nullptr) wakeHook_();
      continue;
    }
    if (r == 0) {
      decoder_.timeout();
      continue;
    }
    if (!readBytes()) {
      // Input ended with a sequence unfinished: what was there still counts.
      return decoder_.timeout() && takeKey(key);
    }
  }
}

void TerminalKeyboard::discardWaiting() {
  tcflush(fd_, TCIFLUSH);
  earlierBytes_ = 0;
  decoder_.clear();
}

}  // namespace console
