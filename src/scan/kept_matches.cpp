// Each run as a few variable-length numbers of seven bits a byte: the distance from where the
// last run ended to where this one starts, shifted left by three for its kind (bits 0 and 1) and
// whether a line count follows (bit 2); the lines between the two runs; the count; its size.
// A run never spans two chunks: a chunk ends where the next run might not fit.
#include "scan/kept_matches.h"

#include <new>

namespace scan {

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
  const bool counted = run.lines != 1;
  put((run.offset - last_.end()) << 3 | (counted ? 4U : 0U) | static_cast<uint64_t>(run.kind));
  put(static_cast<uint64_t>(run.line - last_.nextLine()));
  if (counted) put(run.lines);
  put(run.size);
  last_ = run;
  return true;
}

uint64_t KeptMatches::Reader::number() {
  const uint8_t* from = kept_->chunks_[chunk_].get();
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = from[at_++];
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
  }
}

bool KeptMatches::Reader::next(KeptRun& run) {
  for (;;) {
    if (chunk_ >= kept_->chunks_.size()) return false;
    const size_t end = chunk_ + 1 == kept_->chunks_.size() ? kept_->used_ : kept_->ends_[chunk_];
    if (at_ < end) break;
    ++chunk_;
    at_ = 0;
  }
  const uint64_t head = number();
  run.kind = static_cast<KeptRun::Kind>(head & 3);
  run.offset = last_.end() + (head >> 3);
  run.line = static_cast<int32_t>(last_.nextLine() + static_cast<int64_t>(number()));
  run.lines = (head & 4) != 0 ? static_cast<uint32_t>(number()) : 1;
  run.size = number();
  last_ = run;
  return true;
}

}  // namespace scan
