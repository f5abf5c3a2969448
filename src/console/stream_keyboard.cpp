// Redirected standard input, read in large blocks.
#include "console/stream_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace console {

// Reads the next block. Without `wait`, only when poll says a read will not block: for a file
// that is always so, for a pipe only when its writer has sent something (or has gone).
bool StreamKeyboard::fill(bool wait) {
  if (ended_) return false;
  if (!wait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
  }
  for (;;) {
    const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      next_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) {
      if (wakeHook_ != nullptr) wakeHook_();
      continue;
    }
    ended_ = true;
    return false;
  }
}

bool StreamKeyboard::keyWaiting() { return next_ < end_ || fill(false); }

bool StreamKeyboard::nextKey(Key& key) {
  if (next_ >= end_ && !fill(true)) return false;
  key = Key::character(buffer_[next_++]);
  return true;
}

void StreamKeyboard::discardWaiting() { next_ = end_ = 0; }

}  // namespace console
