// Each match as a few variable-length numbers of seven bits a byte: the distance from the last
// match's line start, shifted left by two for its flags (bit 0: read by the exact reader, so a
// span follows; bit 1: not the next line, so the line distance follows).
#include "scan/kept_matches.h"

#include <new>

namespace scan {

void KeptMatches::put(uint64_t value) {
  while (value >= 0x80) {
    codes_.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  codes_.push_back(static_cast<uint8_t>(value));
}

bool KeptMatches::add(const KeptMatch& match) noexcept {
  try {
    const uint64_t distance = match.offset - last_.offset;
    const auto lines = static_cast<uint64_t>(static_cast<int64_t>(match.line) - last_.line);
    put(distance << 2 | (match.span != 0 ? 1U : 0U) | (lines != 1 ? 2U : 0U));
    if (lines != 1) put(lines);
    if (match.span != 0) put(match.span);
  } catch (const std::bad_alloc&) {
    return false;
  }
  last_ = match;
  ++count_;
  return true;
}

uint64_t KeptMatches::Reader::number() {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = kept_.codes_[at_++];
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
  }
}

bool KeptMatches::Reader::next(KeptMatch& match) {
  if (at_ >= kept_.codes_.size()) return false;
  const uint64_t head = number();
  match.offset = last_.offset + (head >> 2);
  match.line = last_.line + static_cast<int32_t>((head & 2) != 0 ? number() : 1);
  match.span = (head & 1) != 0 ? static_cast<uint32_t>(number()) : 0;
  last_ = match;
  return true;
}

}  // namespace scan
