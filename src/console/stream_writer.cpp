// The plain writer for a redirected standard output.
//
// A tab (code 9) is written unchanged and moves the counted column to the next tab stop
// (1, 9, 17, ...), where a reader of the file would see the text continue.
#include "console/stream_writer.h"

#include <unistd.h>

#include <cerrno>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Large enough that a whole run's screen output usually needs only a few writes.
constexpr size_t flushAt = 64 * 1024;
constexpr int tabWidth = 8;

// The first byte from p on that the stream treats specially (9 to 13), or end.
const char* nextSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: a byte is special when (byte - 9) is at most 4, unsigned.
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i four = _mm_set1_epi8(4);
  while (end - p >= 16) {
    const __m128i shifted =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), nine);
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(shifted, four), shifted));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
  while (p < end && static_cast<unsigned char>(*p - 9) > 4) ++p;
  return p;
}

}  // namespace

void StreamWriter::writeText(std::string_view text) {
  // Most of what is printed holds no control byte the stream treats specially: copy such runs
  // whole, and take the bytes 9 to 13 one at a time.
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* run = p;
    p = nextSpecial(p, end);
    buffer_.append(run, static_cast<size_t>(p - run));
    column_ += static_cast<int>(p - run);
    if (p == end) break;
    const char c = *p++;
    switch (c) {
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
      default:  // 9
        buffer_.push_back(c);
        column_ += tabWidth - (column_ - 1) % tabWidth;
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
