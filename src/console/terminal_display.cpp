// The terminal display: frame pacing, the terminal size, and one write per frame.
#include "console/terminal_display.h"

#include <sys/ioctl.h>

#include <ctime>

#include "runerror/signals.h"
#include "runerror/write_all.h"

namespace signals = runerror::signals;
using runerror::writeAll;

namespace console {

namespace {

// The coarse clock costs a few nanoseconds and is fine enough for 1/60 s frames; the list scan
// tells the display of a change several times per list line.
int64_t now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

TerminalDisplay::TerminalDisplay(ScreenFrames& frames, int fd, const TerminalProfile& profile,
                                 signals::Dispositions& signals)
    : frames_(frames), fd_(fd), sink_(fd), renderer_(profile), signals_(signals) {
  // A resize wakes a key wait, so that a resized terminal is redrawn at once; the next frame
  // reads the new size and redraws everything.
  signals_.watchResize();
  watchingResize_ = true;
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
  renderer_.finish(frames_.takeFrame(), sink_);
  restoreResizeHandler();
  finished_ = true;
}

void TerminalDisplay::suspend() {
  if (finished_) return;
  frame();
  renderer_.release(frames_.takeFrame(), sink_);
  renderer_.redrawAll();
}

void TerminalDisplay::redrawAll() {
  if (finished_) return;
  signals::takeResize();
  readSize();
  pacer_.frameSent(now());
  renderer_.render(frames_.takeFrame(), sink_);
}

void TerminalDisplay::frame() {
  if (signals::takeResize()) readSize();
  renderer_.render(frames_.takeFrame(), sink_);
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
  if (!watchingResize_) return;
  watchingResize_ = false;
  signals_.stopWatchingResize();
}

void TerminalDisplay::FdSink::write(std::string_view bytes) {
  // A hung-up terminal (EIO) or a closed one: nobody is there to see any more output.
  if (!broken_ && !writeAll(fd_, bytes)) broken_ = true;
}

}  // namespace console
