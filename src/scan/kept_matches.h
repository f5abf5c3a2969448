#pragma once
// The matches of a word found while the list was read for another one, kept to be written out
// later: for each matching line its number and where it starts in the list, delta-coded, about
// two bytes a match.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace scan {

struct KeptMatch {
  int32_t line = 0;
  uint64_t offset = 0;  // where the line starts in the list
  // A line the exact reader read (across a block's edge, or one the plain rules do not cover):
  // its text is what reading `span` bytes from `offset` gives. 0 for a plain line, whose text
  // runs up to its CR.
  uint32_t span = 0;
};

class KeptMatches {
 public:
  // Lines come in the order of the list. False when the memory is not to be had.
  bool add(const KeptMatch& match) noexcept;
  // The bytes held, as far as the budget goes.
  size_t bytes() const noexcept { return codes_.capacity(); }
  size_t count() const noexcept { return count_; }
  void release() noexcept {
    std::vector<uint8_t>().swap(codes_);
    count_ = 0;
  }

  // The matches in order.
  class Reader {
   public:
    explicit Reader(const KeptMatches& kept) : kept_(kept) {}
    bool next(KeptMatch& match);

   private:
    uint64_t number();
    const KeptMatches& kept_;
    size_t at_ = 0;
    KeptMatch last_;
  };

 private:
  void put(uint64_t value);
  std::vector<uint8_t> codes_;
  size_t count_ = 0;
  KeptMatch last_;
};

}  // namespace scan
