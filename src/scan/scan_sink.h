#pragma once
// Where a scan of the list hands what it finds: the searcher reads and matches, the sink writes
// the matching lines and makes the progress rows. The sink's calls come in the order the lines
// have in the list, so that whatever one of them raises leaves what a line-by-line scan leaves.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scan {

class ScanSink {
 public:
  // A line that holds the word, as one print statement of it; may raise.
  virtual void matchingLine(std::string_view line) = 0;
  // A matching line holding neither CR nor LF, written as matchingLine would write it, where
  // nothing can fail: taken, true, if the results take it that way now; false, and nothing
  // done, if it needs a statement of its own.
  virtual bool takeLine(std::string_view line) = 0;
  // The lines numbered first to last have been passed: the progress row for each, in order.
  virtual void linesPassed(int32_t first, int32_t last) = 0;
  // Where the lines handed over so far end: a place to come back to.
  virtual uint64_t place() = 0;
  // Every line handed over since `place` taken back, as if it had never been; false where that
  // cannot be done. The progress rows already made stay made.
  virtual bool takeBack(uint64_t place) = 0;

 protected:
  ~ScanSink() = default;
};

}  // namespace scan
