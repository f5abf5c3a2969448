// The plain writer for a redirected standard output.
//
// A tab (code 9) is written unchanged and moves the counted column to the next tab stop
// (1, 9, 17, ...), where a reader of the file would see the text continue.
#include "console/stream_writer.h"

#include <unistd.h>

#include <cerrno>

namespace {

// Large enough that a whole run's screen output usually needs only a few writes.
constexpr size_t flushAt = 64 * 1024;
constexpr int tabWidth = 8;

}  // namespace

void StreamWriter::writeText(std::string_view text) {
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    switch (code) {
      case 10:
      case 13:
        buffer_ += "\r\n";
        column_ = 1;
        break;
      case 11:
      case 12:
        buffer_.push_back(c);
        column_ = 1;
        break;
      case 9:
        buffer_.push_back(c);
        column_ += tabWidth - (column_ - 1) % tabWidth;
        break;
      default:
        buffer_.push_back(c);
        ++column_;
        break;
    }
  }
  if (buffer_.size() >= flushAt) flush();
}

void StreamWriter::endLine() {
  buffer_ += "\r\n";
  column_ = 1;
  if (buffer_.size() >= flushAt) flush();
}

void StreamWriter::writeRaw(std::string_view bytes) {
  for (char c : bytes) {
    column_ = (c == '\r' || c == '\n') ? 1 : column_ + 1;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= flushAt) flush();
}

void StreamWriter::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // a closed pipe or a vanished file: the output is dropped, the run goes on
    }
  }
  buffer_.clear();
}
