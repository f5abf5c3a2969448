// The plain writer for a redirected standard output.
//
// A tab (code 9) is written unchanged and moves the counted column to the next tab stop
// (1, 9, 17, ...), where a reader of the file would see the text continue.
#include "console/stream_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "print/print_item.h"
#include "runerror/write_all.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using print::decimalDigits;
using print::numberText;
using print::putDecimalDigits;
using runerror::writeAll;

namespace console {

namespace {

// Large enough that a whole run's screen output usually needs only a few writes.
constexpr size_t flushAt = 64 * 1024;
constexpr int tabWidth = 8;
// A block of ready numbered lines takes at most this much: a write of it is large, and the
// memory it takes stays small.
constexpr size_t blockBytesMax = 1024 * 1024;
// The sign position, ten digits, the blank and the line end.
constexpr size_t numberRecordMax = 1 + 10 + 3;
constexpr char numberEnd[] = " \r\n";
constexpr size_t numberEndSize = sizeof numberEnd - 1;

// The next number, digits stepped in place; false when they were all 9 and are now all 0.
bool stepDigits(char* digits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (digits[i] != '9') {
      ++digits[i];
      return true;
    }
    digits[i] = '0';
  }
  return false;
}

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
  while (p < end && (static_cast<unsigned char>(*p - 9) > 4)) ++p;
  return p;
}

}  // namespace

StreamWriter::StreamWriter(int fd) : fd_(fd) { buffer_.reserve(flushAt); }

void StreamWriter::writeText(std::string_view text) {
  appendPending();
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
  appendPending();
  buffer_ += "\r\n";
  column_ = 1;
  if (buffer_.size() >= flushAt) flush();
}

void StreamWriter::writeRaw(std::string_view bytes) {
  // Pending records are copied only while they fit within flushAt, which the buffer has room for.
  appendPending();
  for (char c : bytes) {
    column_ = (c == '\r' || c == '\n') ? 1 : column_ + 1;
  }
  if (bytes.size() > buffer_.capacity() - buffer_.size()) flush();
  if (bytes.size() > buffer_.capacity()) {
    writeOut(bytes.data(), bytes.size());
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= flushAt) flush();
}

void StreamWriter::writeNumberedLines(std::string_view text, int32_t first, int32_t last) {
  if (first > last) return;
  if (blockSpan_ == 0 || text != numberedText_) {
    appendPending();  // of the old text's block
    numberedText_.assign(text);
    // The text as writeText puts it; from column 1, the fit rule never breaks the line first.
    recordHead_.clear();
    for (char c : text) {
      if (c == 10 || c == 13) {
        recordHead_ += "\r\n";
      } else {
        recordHead_.push_back(c);
      }
    }
    recordHead_ += "\r\n";
    blockFirst_ = -1;
    block_.reset();
    blockSpan_ = 1;
    while (static_cast<size_t>(blockSpan_) * 10 * (recordHead_.size() + numberRecordMax) <=
           blockBytesMax) {
      blockSpan_ *= 10;
    }
  }
  int64_t number = first;
  while (number <= last) {
    // Below the first whole block the digit count changes from one number to the next.
    if (number < blockSpan_) {
      const int64_t end = std::min<int64_t>(last, blockSpan_ - 1);
      appendRecords(number, end);
      number = end + 1;
      continue;
    }
    // Mostly the block already built: no division then.
    int64_t start = blockFirst_;
    if (start < 0 || number < start || number - start >= blockSpan_) {
      start = number - number % blockSpan_;
      takeBlock(start);
    }
    const int64_t end = std::min<int64_t>(last, start + blockSpan_ - 1);
    const auto from = static_cast<size_t>(number - start) * recordSize_;
    if (pendingTo_ != from) {
      appendPending();
      pendingFrom_ = from;
    }
    pendingTo_ = static_cast<size_t>(end - start + 1) * recordSize_;
    number = end + 1;
  }
  column_ = 1;
}

// One record at a time, the digits stepped from record to record.
void StreamWriter::appendRecords(int64_t first, int64_t last) {
  appendPending();
  int64_t number = first;
  for (; number <= last && number < 0; ++number) {
    buffer_ += recordHead_;
    buffer_ += numberText(static_cast<int32_t>(number));
    buffer_.append(numberEnd, numberEndSize);
  }
  if (number > last) return;
  char digits[11];
  int count = decimalDigits(static_cast<uint64_t>(number));
  putDecimalDigits(digits, count, static_cast<uint64_t>(number));
  for (;;) {
    buffer_ += recordHead_;
    buffer_.push_back(' ');
    buffer_.append(digits, static_cast<size_t>(count));
    buffer_.append(numberEnd, numberEndSize);
    if (buffer_.size() >= flushAt) flush();
    if (number == last) break;
    ++number;
    if (!stepDigits(digits, count)) {
      digits[0] = '1';
      digits[count++] = '0';
    }
  }
}

// The block of records that starts at `first`: the next one after block_ needs only its upper
// digits changed, in every record, usually a single byte; any other is built anew.
void StreamWriter::takeBlock(int64_t first) {
  appendPending();
  const int digits = decimalDigits(static_cast<uint64_t>(first));
  if (blockFirst_ >= 0 && first == blockFirst_ + blockSpan_ && digits == blockDigits_) {
    const int upper = digits - (decimalDigits(static_cast<uint64_t>(blockSpan_)) - 1);
    char before[20];
    char after[20];
    putDecimalDigits(before, upper, static_cast<uint64_t>(blockFirst_ / blockSpan_));
    putDecimalDigits(after, upper, static_cast<uint64_t>(first / blockSpan_));
    int same = 0;
    while (before[same] == after[same]) ++same;
    char* at = block_.get() + recordHead_.size() + 1 + same;
    const auto changed = static_cast<size_t>(upper - same);
    const size_t stride = recordSize_;
    char* const end = at + static_cast<size_t>(blockSpan_) * stride;
    if (changed == 1) {
      // Nine blocks in ten change one digit: one store a record, in a loop that does nothing
      // else, since a run of millions of lines makes a store for every line of every word.
      const char digit = after[same];
      for (; at != end; at += stride) *at = digit;
    } else {
      // A digit at a time, each in a loop of plain stores: a copy call for every record costs
      // more than the bytes it moves.
      const auto records = static_cast<size_t>(blockSpan_);
      for (size_t k = 0; k < changed; ++k) {
        const char digit = after[same + static_cast<int>(k)];
        char* column = at + k;
        for (size_t i = 0; i < records; ++i, column += stride) *column = digit;
      }
    }
  } else {
    buildBlock(first);
  }
  blockFirst_ = first;
}

void StreamWriter::buildBlock(int64_t first) {
  blockDigits_ = decimalDigits(static_cast<uint64_t>(first));
  const size_t head = recordHead_.size();
  const auto count = static_cast<size_t>(blockDigits_);
  recordSize_ = head + 1 + count + numberEndSize;
  // Taken once for the widest records of the text, so that the block never moves or grows
  // past what it needs.
  if (!block_) {
    block_ = std::make_unique_for_overwrite<char[]>((head + numberRecordMax) *
                                                    static_cast<size_t>(blockSpan_));
  }
  // The first record whole, copied over the block in doubling steps; then the lower digits,
  // which are each record's index in the block since the block starts at a multiple of its
  // span, a column at a time.
  char* const base = block_.get();
  std::memcpy(base, recordHead_.data(), head);
  base[head] = ' ';
  putDecimalDigits(base + head + 1, blockDigits_, static_cast<uint64_t>(first));
  std::memcpy(base + head + 1 + count, numberEnd, numberEndSize);
  const auto records = static_cast<size_t>(blockSpan_);
  const size_t total = recordSize_ * records;
  for (size_t filled = recordSize_; filled < total;) {
    const size_t n = std::min(filled, total - filled);
    std::memcpy(base + filled, base, n);
    filled += n;
  }
  char* column = base + head + count;  // the units digit of the first record
  for (size_t period = 1; period < records; period *= 10, --column) {
    size_t i = 0;
    while (i < records) {
      for (char digit = '0'; digit <= '9'; ++digit) {
        for (size_t j = 0; j < period; ++j, ++i) column[i * recordSize_] = digit;
      }
    }
  }
}

// Records waiting in block_ go behind what the buffer holds: copied while they are few, else
// written straight from the block.
void StreamWriter::appendPending() {
  if (pendingFrom_ != pendingTo_) {
    const size_t length = pendingTo_ - pendingFrom_;
    if (buffer_.size() + length <= flushAt) {
      buffer_.append(block_.get() + pendingFrom_, length);
    } else {
      const bool written = writeOut(buffer_.data(), buffer_.size());
      buffer_.clear();
      if (written) writeOut(block_.get() + pendingFrom_, length);
    }
  }
  pendingFrom_ = pendingTo_ = 0;
}

void StreamWriter::flush() {
  const bool written = writeOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  if (written && pendingFrom_ != pendingTo_) {
    writeOut(block_.get() + pendingFrom_, pendingTo_ - pendingFrom_);
  }
  pendingFrom_ = pendingTo_ = 0;
}

bool StreamWriter::writeOut(const char* bytes, size_t length) {
  // A closed pipe or a vanished file: the output is dropped, the run goes on.
  return writeAll(fd_, std::string_view(bytes, length));
}

}  // namespace console
