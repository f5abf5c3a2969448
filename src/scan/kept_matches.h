#pragma once
// The matches of a word found while the list was read for another one, kept to be written out
// later: for each matching line its number, where it starts in the list and how long it is,
// delta-coded, about three bytes a match, in chunks of their own so that growing never copies what is held.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace scan {

struct KeptMatch {
  int32_t line = 0;
  uint64_t offset = 0;  // where the line starts in the list
  // A line the exact reader read (across a block's edge, or one the plain line rules do not
  // cover): its text is what reading `span` bytes from `offset` gives. 0 for a plain line, whose
  // text runs up to its CR.
  uint32_t span = 0;
  // A plain line: the bytes before its CR, which tell when a later read finds the list changed.
  uint32_t length = 0;
};

class KeptMatches {
 public:
  static constexpr size_t chunkSize = 16 * 1024;
  // The most bytes one match takes.
  static constexpr size_t longestMatch = 3 * 10;

  // Whether the next match may need a chunk more.
  bool full() const noexcept { return chunks_.empty() || used_ + longestMatch > chunkSize; }
  // Lines come in the order of the list. False when the memory is not to be had.
  bool add(const KeptMatch& match) noexcept;
  // The bytes held.
  size_t bytes() const noexcept { return chunks_.size() * chunkSize; }
  void release() noexcept {
    std::vector<std::unique_ptr<uint8_t[]>>().swap(chunks_);
    std::vector<size_t>().swap(ends_);
    used_ = 0;
    last_ = {};
  }

  // The matches in order.
  class Reader {
   public:
    explicit Reader(const KeptMatches& kept) : kept_(kept) {}
    bool next(KeptMatch& match);

   private:
    uint64_t number();
    const KeptMatches& kept_;
    size_t chunk_ = 0;
    size_t at_ = 0;
    KeptMatch last_;
  };

 private:
  void put(uint64_t value) noexcept;
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  std::vector<size_t> ends_;  // the bytes used of every chunk but the last
  size_t used_ = 0;           // the bytes used of the last chunk
  KeptMatch last_;
};

}  // namespace scan
