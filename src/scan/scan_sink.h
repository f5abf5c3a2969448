#pragma once
// Where a scan of the list hands what it finds: the searcher reads and matches, the sink writes
// the matching lines and makes the progress rows. The sink's calls come in the order the lines
// have in the list, so that whatever one of them raises leaves what a line-by-line scan leaves.
//
// Where the results can be laid out, the lines of later passes are put at their places ahead of
// the pass being written (placed): they are provisional until the pass they belong to reaches
// them, and what ends the run before that leaves none of them.
#include <cstddef>
#include <cstdint>
#include <span>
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

  // The passes after the present one, in order: each its key, and its matching lines, how many
  // and the bytes of their text.
  struct Section {
    std::string_view key;
    uint64_t lines = 0;
    uint64_t textBytes = 0;
  };
  // The results laid out for those passes, as they will stand once every pass is written: true
  // where each section's place is known and the room for all of them taken at once, so that no
  // write up to their end can fall short; false, nothing changed, where it cannot be had.
  virtual bool layOut(std::span<const Section> sections) = 0;
  // Whether what was handed over ends where the lines of section `section` are laid out to begin.
  virtual bool atSection(size_t section) = 0;
  // The next line of a section, its text, put at its place; may raise.
  virtual void placeLine(size_t section, std::string_view line) = 0;
  // The next lines of a section, as the list holds them one after the other, each ending in CR
  // LF, put at their place; may raise.
  virtual void placeLines(size_t section, std::string_view lines) = 0;
  // Every line placed so far written at its place; may raise.
  virtual void placed() = 0;
  // In a section's own pass: its next `lines` lines, `textBytes` of text, are at their place;
  // what is handed over reaches past them as if they had been handed over now. May raise.
  virtual void passPlaced(uint64_t lines, uint64_t textBytes) = 0;
  // The layout let go: what was placed past what was handed over is gone.
  virtual void dropLayout() = 0;
  // A safe point of the scan, between whole steps: nothing is half written, so whatever the
  // run's signals ask for (its end, a stop) may happen here. May raise.
  virtual void safePoint() = 0;

 protected:
  ~ScanSink() = default;
};

}  // namespace scan
