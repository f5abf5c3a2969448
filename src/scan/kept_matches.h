#pragma once
// The matches of a word found while the list was read for another one, kept to be written out
// later: runs of consecutive matching lines, each as where it starts in the list, the number of
// its first line, how many lines and how many bytes, delta-coded, a few bytes a run, in chunks of
// their own so that growing never copies what is held. A word found in every line keeps a run a
// stretch, not an entry a line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace scan {

struct KeptRun {
  enum class Kind : uint8_t {
    Lines,   // plain lines that each end in CR LF: their bytes are the lines and line ends
    BareCr,  // one plain line ended by a CR alone
    Exact,   // one line the exact reader read (across a block's edge, or one the plain line rules
             // do not cover): its text is what reading `size` bytes from `offset` gives
  };
  Kind kind = Kind::Lines;
  uint32_t lines = 1;   // Lines: how many; 1 otherwise
  int32_t line = 0;     // the number of the first
  uint64_t offset = 0;  // where the first starts in the list
  // Lines: their bytes, line ends included; BareCr: the bytes before the CR; Exact: the bytes the
  // exact reader took.
  uint64_t size = 0;

  // Where in the list the line after the run starts.
  uint64_t end() const noexcept { return offset + size + (kind == Kind::BareCr ? 1 : 0); }
  // The number of the line after the run.
  int64_t nextLine() const noexcept { return static_cast<int64_t>(line) + lines; }
};

class KeptMatches {
 public:
  static constexpr size_t chunkSize = 16 * 1024;
  // The most bytes one run takes.
  static constexpr size_t longestRun = 4 * 10;

  // Whether the next run may need a chunk more.
  bool full() const noexcept { return chunks_.empty() || used_ + longestRun > chunkSize; }
  // Runs come in the order of the list. False when the memory is not to be had.
  bool add(const KeptRun& run) noexcept;
  // The bytes held.
  size_t bytes() const noexcept { return chunks_.size() * chunkSize; }
  void release() noexcept {
    std::vector<std::unique_ptr<uint8_t[]>>().swap(chunks_);
    std::vector<size_t>().swap(ends_);
    used_ = 0;
    last_ = {.lines = 0};
  }

  // The runs in order.
  class Reader {
   public:
    explicit Reader(const KeptMatches& kept) : kept_(&kept) {}
    bool next(KeptRun& run);

   private:
    const KeptMatches* kept_;
    size_t chunk_ = 0;
    size_t at_ = 0;
    KeptRun last_ = {.lines = 0};
  };

 private:
  void put(uint64_t value) noexcept;
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  std::vector<size_t> ends_;  // the bytes used of every chunk but the last
  size_t used_ = 0;           // the bytes used of the last chunk
  KeptRun last_ = {.lines = 0};
};

}  // namespace scan
