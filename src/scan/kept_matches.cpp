// Each match as a few variable-length numbers of seven bits a byte: the distance from the last
// match's line start, shifted left by two for its flags (bit 0: read by the exact reader, so a
// span follows, else the plain line's length; bit 1: not the next line, so the line distance
// follows). A match never spans two
// chunks: a chunk ends where the next match might not fit.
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

bool KeptMatches::add(const KeptMatch& match) noexcept {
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
  const uint64_t distance = match.offset - last_.offset;
  const auto lines = static_cast<uint64_t>(static_cast<int64_t>(match.line) - last_.line);
  put(distance << 2 | (match.span != 0 ? 1U : 0U) | (lines != 1 ? 2U : 0U));
  if (lines != 1) put(lines);
  put(match.span != 0 ? match.span : match.length);
  last_ = match;
  return true;
}

uint64_t KeptMatches::Reader::number() {
  const uint8_t* from = kept_.chunks_[chunk_].get();
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = from[at_++];
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
  }
}

bool KeptMatches::Reader::next(KeptMatch& match) {
  for (;;) {
    if (chunk_ >= kept_.chunks_.size()) return false;
    const size_t end = chunk_ + 1 == kept_.chunks_.size() ? kept_.used_ : kept_.ends_[chunk_];
    if (at_ < end) break;
    ++chunk_;
    at_ = 0;
  }
  const uint64_t head = number();
  match.offset = last_.offset + (head >> 2);
  match.line = last_.line + static_cast<int32_t>((head & 2) != 0 ? number() : 1);
  const auto size = static_cast<uint32_t>(number());
  match.span = (head & 1) != 0 ? size : 0;
  match.length = (head & 1) != 0 ? 0 : size;
  last_ = match;
  return true;
}

}  // namespace scan
