#pragma once
// Bytes already in memory read as a text file: handed to the reader a block at a time, as a
// file's would be, so that they take the same line and field rules.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "files/text_reader.h"

namespace scan {

class SpanSource final : public files::BlockSource {
 public:
  // The bytes are the caller's and outlive the source.
  explicit SpanSource(std::string_view bytes) : bytes_(bytes) {}
  size_t fill(char* into, size_t capacity) override {
    const size_t n = std::min(capacity, bytes_.size());
    std::memcpy(into, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  // The bytes not yet handed out.
  size_t left() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

}  // namespace scan
