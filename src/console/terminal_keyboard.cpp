// Reading keys from a terminal: raw mode, the wait for bytes, and the terminal's own spellings.
#include "console/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

constexpr uint8_t backspaceCode = 8;

// The signals that wake a key wait: the ones that end the run and the resize.
sigset_t wakingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGWINCH);
  return set;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd), decoder_(terminfoKeySequences(fd)) {
  if (tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  // Input: CR stays CR so that Enter is 13 (no ICRNL, INLCR, IGNCR); Ctrl-S and Ctrl-Q are keys,
  // not flow control (no IXON, IXOFF); a break condition is no signal (no BRKINT); all 8 bits
  // of a byte are kept (no ISTRIP, INPCK).
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | ISTRIP | INPCK);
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
  // The terminfo kbs entry is unreliable; the terminal's erase character is what its Backspace
  // key really sends.
  if (saved_.c_cc[VERASE] != _POSIX_VDISABLE) eraseByte_ = saved_.c_cc[VERASE];
}

TerminalKeyboard::~TerminalKeyboard() { restore(); }

void TerminalKeyboard::restore() {
  if (!raw_) return;
  raw_ = false;
  tcsetattr(fd_, TCSANOW, &saved_);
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
      for (ssize_t i = 0; i < n; ++i) decoder_.feed(buffer[i]);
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

bool TerminalKeyboard::nextKey(Key& key) {
  for (;;) {
    if (takeKey(key)) return true;
    // A pending Esc sequence waits only briefly for the rest of it.
    const int wait = decoder_.pending() ? KeyDecoder::escapeWaitMilliseconds : -1;
    pollfd p{fd_, POLLIN, 0};
    int r;
    if (wakeHook_ != nullptr) {
      // A signal that came while the last key was handled must not wait for the next key: it is
      // looked at with the waking signals held back, and the wait lets them in atomically.
      const sigset_t waking = wakingSignals();
      sigset_t open;
      sigprocmask(SIG_BLOCK, &waking, &open);
      wakeHook_();
      timespec limit{wait / 1000, (wait % 1000) * 1'000'000L};
      r = ppoll(&p, 1, wait < 0 ? nullptr : &limit, &open);
      const int err = errno;
      sigprocmask(SIG_SETMASK, &open, nullptr);
      errno = err;
    } else {
      r = poll(&p, 1, wait);
    }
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
      if (decoder_.timeout() && takeKey(key)) return true;
      return false;
    }
  }
}

void TerminalKeyboard::discardWaiting() {
  tcflush(fd_, TCIFLUSH);
  decoder_.clear();
}
