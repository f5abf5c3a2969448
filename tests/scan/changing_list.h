#pragma once
// Another program's hand on the list while the scan runs, for the scan's tests and its fuzz
// target: the clock moved past the list's change time before it is changed, and the dialog's
// results sink with the list changed under it once a word's pass has handed over a given line.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <span>
#include <string_view>

#include "scan/scan_sink.h"

namespace scanTests {

// Waits until a file written now has another change time than `path`, so that a change made
// next shows in the path's stamp on every file system, whatever the grain of its times. False
// where either cannot be looked at.
inline bool clockPastChangeOf(const char* path) {
  struct stat before {};
  if (::stat(path, &before) != 0) return false;
  for (struct stat probe{};;) {
    std::ofstream("PROBE", std::ios::trunc) << 'x';
    if (::stat("PROBE", &probe) != 0) return false;
    if (probe.st_ctim.tv_sec != before.st_ctim.tv_sec ||
        probe.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
      return true;
  }
}

// Where and how the list is changed during a pass: once the pass of word `word` has handed over
// its line `line` (from 1), one at a time or placed ones passed many at once.
struct ChangeWhileHandingOver {
  size_t word = 0;
  uint64_t line = 0;
  std::function<void()> change;  // none: nothing is changed
  bool canTakeBack = true;       // false: the sink cannot take lines back
};

class ChangingSink final : public scan::ScanSink {
 public:
  ChangingSink(scan::ScanSink& results, ChangeWhileHandingOver when)
      : results_(results), when_(std::move(when)) {}
  void startWord(size_t word) {
    word_ = word;
    lines_ = 0;
  }
  bool changed() const { return changed_; }

  void matchingLine(std::string_view line) override {
    results_.matchingLine(line);
    handedOver();
  }
  bool takeLine(std::string_view line) override {
    if (!results_.takeLine(line)) return false;
    handedOver();
    return true;
  }
  void linesPassed(int32_t first, int32_t last) override { results_.linesPassed(first, last); }
  uint64_t place() override { return results_.place(); }
  bool takeBack(uint64_t place) override { return when_.canTakeBack && results_.takeBack(place); }
  bool layOut(std::span<const Section> sections) override { return results_.layOut(sections); }
  bool atSection(size_t section) override { return results_.atSection(section); }
  void placeLine(size_t section, std::string_view line) override {
    results_.placeLine(section, line);
  }
  void placeLines(size_t section, std::string_view lines) override {
    results_.placeLines(section, lines);
  }
  void placed() override { results_.placed(); }
  void passPlaced(uint64_t lines, uint64_t textBytes) override {
    results_.passPlaced(lines, textBytes);
    handedOver(lines);
  }
  void dropLayout() override { results_.dropLayout(); }
  void safePoint() override { results_.safePoint(); }

 private:
  void handedOver(uint64_t lines = 1) {
    const bool reached = lines_ < when_.line && lines_ + lines >= when_.line;
    lines_ += lines;
    if (reached && word_ == when_.word && when_.change) {
      when_.change();
      changed_ = true;
    }
  }

  scan::ScanSink& results_;
  const ChangeWhileHandingOver when_;
  size_t word_ = 0;
  uint64_t lines_ = 0;
  bool changed_ = false;
};

}  // namespace scanTests
