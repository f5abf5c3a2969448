/*
 * Loops over single writes, shrinking the view by what each one took, until it is empty.
 */
#include "runerror/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace runerror {

ssize_t writeOnce(int fd, const void* data, size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = writeOnce(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Without this wait a full non-blocking descriptor would keep the loop spinning; poll's
      // result can go unread because the next write meets any error itself.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace runerror
