// The terminal display: frame pacing, the terminal size, and one write per frame.
#include "console/terminal_display.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// Set by SIGWINCH; the next frame reads the new size and redraws everything.
volatile std::sig_atomic_t resized = 0;

void onResize(int) { resized = 1; }

// The coarse clock costs a few nanoseconds and is fine enough for 1/60 s frames; the list scan
// tells the display of a change several times per list line.
int64_t now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

TerminalDisplay::TerminalDisplay(TextScreen& screen, int fd, const TerminalProfile& profile)
    : screen_(screen), fd_(fd), sink_(fd), renderer_(profile) {
  struct sigaction action {};
  action.sa_handler = onResize;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key wait wakes up, so that a resized terminal is redrawn at once.
  action.sa_flags = 0;
  handlerInstalled_ = sigaction(SIGWINCH, &action, &oldResize_) == 0;
  resized = 0;
  readSize();
}

TerminalDisplay::~TerminalDisplay() { restoreResizeHandler(); }

void TerminalDisplay::changed() {
  if (finished_) return;
  // The list scan changes the model several times per list line, far more often than frames are
  // drawn: the clock is read only every few changes. The gap varies, so that a loop making the
  // same changes in the same order is not always caught at the same one of them; a wait for a
  // key or for a slow list syncs in any case.
  if (--untilClockRead_ > 0) return;
  sampler_ = sampler_ * 1103515245U + 12345U;
  untilClockRead_ = 1 + static_cast<int>((sampler_ >> 16) % maxChangesPerClockRead);
  const int64_t t = now();
  if (!pacer_.frameDue(t)) return;
  pacer_.frameSent(t);
  frame();
}

void TerminalDisplay::sync() {
  if (finished_) return;
  pacer_.frameSent(now());
  frame();
}

void TerminalDisplay::finish() {
  if (finished_) return;
  frame();
  renderer_.finish(screen_.takeFrame(), sink_);
  restoreResizeHandler();
  finished_ = true;
}

void TerminalDisplay::suspend() {
  if (finished_) return;
  frame();
  renderer_.release(screen_.takeFrame(), sink_);
  renderer_.redrawAll();
}

void TerminalDisplay::redrawAll() {
  if (finished_) return;
  resized = 0;
  readSize();
  pacer_.frameSent(now());
  renderer_.render(screen_.takeFrame(), sink_);
}

void TerminalDisplay::frame() {
  if (resized != 0) {
    resized = 0;
    readSize();
  }
  renderer_.render(screen_.takeFrame(), sink_);
}

void TerminalDisplay::readSize() {
  winsize size{};
  // Not a terminal, or one that does not know its size: take it to be the size of the screen.
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    renderer_.setTerminalSize(screenColumns, screenRows);
    return;
  }
  renderer_.setTerminalSize(size.ws_col, size.ws_row);
}

void TerminalDisplay::restoreResizeHandler() {
  if (!handlerInstalled_) return;
  handlerInstalled_ = false;
  sigaction(SIGWINCH, &oldResize_, nullptr);
}

void TerminalDisplay::FdSink::write(std::string_view bytes) {
  while (!broken_ && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      // A hung-up terminal (EIO) or a closed one: nobody is there to see any more output.
      broken_ = true;
    }
  }
}
