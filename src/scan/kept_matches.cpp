// Each run as a few variable-length numbers of seven bits a byte. A run is told from what the
// one before it predicts, for a list of lines of much the same length: the line after the last
// run's lines ahead by the lines between, at the last run's bytes a line. First how far the run
// starts from that place, shifted left by four for its kind (bits 0 and 1), whether a line count
// follows (bit 2) and whether its size is other than its lines at the last run's bytes a line
// (bit 3); the lines between the two runs; the count; the size. In a list whose lines are all
// of one length a run of one line takes two bytes.
// A run never spans two chunks: a chunk ends where the next run might not fit.
#include "scan/kept_matches.h"

#include <new>

namespace scan {
namespace {

// The list bytes a line of the run takes, on average.
uint64_t bytesPerLine(const KeptRun& run) {
  // Most runs are one line: no division for them.
  if (run.lines <= 1) return run.lines == 0 ? 0 : run.end() - run.offset;
  return (run.end() - run.offset) / run.lines;
}

// Signed differences as small numbers: 0, -1, 1, -2, 2...
uint64_t zigzag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
int64_t unzigzag(uint64_t value) {
  return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

}  // namespace

void KeptMatches::put(uint64_t value) noexcept {
  uint8_t* to = chunks_.back().get();
  while (value >= 0x80) {
    to[used_++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  to[used_++] = static_cast<uint8_t>(value);
}

bool KeptMatches::add(const KeptRun& run) noexcept {
  if (full()) {
    try {
      std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[chunkSize]);
      if (!chunk) return false;
      ends_.reserve(chunks_.size() + 1);
      chunks_.reserve(chunks_.size() + 1);
      if (!chunks_.empty()) ends_.push_back(used_);
      chunks_.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
      return false;
    }
    used_ = 0;
  }
  const uint64_t perLine = bytesPerLine(last_);
  const auto between = static_cast<uint64_t>(run.line - last_.nextLine());
  const uint64_t expected = last_.end() + between * perLine;
  const bool counted = run.lines != 1;
  const bool sized = run.size != run.lines * perLine;
  put(zigzag(static_cast<int64_t>(run.offset - expected)) << 4 | (sized ? 8U : 0U) |
      (counted ? 4U : 0U) | static_cast<uint64_t>(run.kind));
  put(between);
  if (counted) put(run.lines);
  if (sized) put(run.size);
  last_ = run;
  return true;
}

namespace {

// The number at `from`, which is moved past it.
inline uint64_t numberAt(const uint8_t*& from) {
  uint64_t value = *from++;
  if (value < 0x80) return value;
  value &= 0x7F;
  for (int shift = 7;; shift += 7) {
    const uint8_t byte = *from++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
  }
}

}  // namespace

bool KeptMatches::Reader::next(KeptRun& run) {
  for (;;) {
    if (chunk_ >= kept_->chunks_.size()) return false;
    const size_t end = chunk_ + 1 == kept_->chunks_.size() ? kept_->used_ : kept_->ends_[chunk_];
    if (at_ < end) break;
    ++chunk_;
    at_ = 0;
  }
  const uint8_t* const start = kept_->chunks_[chunk_].get() + at_;
  const uint8_t* from = start;
  const uint64_t perLine = bytesPerLine(last_);
  const uint64_t head = numberAt(from);
  const uint64_t between = numberAt(from);
  // Made whole in registers and stored once: copying it back from `run` field by field just
  // after the fields were stored stalls the loads.
  KeptRun made;
  made.kind = static_cast<KeptRun::Kind>(head & 3);
  made.offset = last_.end() + between * perLine + static_cast<uint64_t>(unzigzag(head >> 4));
  made.line = static_cast<int32_t>(last_.nextLine() + static_cast<int64_t>(between));
  made.lines = (head & 4) != 0 ? static_cast<uint32_t>(numberAt(from)) : 1;
  made.size = (head & 8) != 0 ? numberAt(from) : made.lines * perLine;
  at_ += static_cast<size_t>(from - start);
  last_ = made;
  run = made;
  return true;
}

}  // namespace scan
