#pragma once
// One word's read of the list: every line as the exact reader gives it, its matching lines to the
// sink and the progress row of every line, exactly as reading the list line by line for that word
// gives them. The block way works on the list's read-ahead block in place, a stretch of plain
// lines at a time, and leaves to the exact reader what the plain line rules do not cover.
//
// A companion may go along: it sees every stretch and every line the exact reader reads, while
// they are in the cache, for the other words' sake (the first read counts and keeps their
// matches, the second puts them at their places in the results).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/block_access.h"
#include "runerror/call_site.h"
#include "runerror/fault.h"
#include "scan/block_search.h"
#include "scan/scan_sink.h"

namespace files {
class FileTable;
}

namespace scan {

// What a key can match in a stretch of plain lines, whose text holds neither CR nor LF.
enum class KeyKind {
  Plain,  // found by its pair filter
  Empty,  // in every line that is not empty
  Never,  // holds a CR or an LF: in no plain line, only in a line the exact reader reads
};
KeyKind keyKind(std::string_view key);

// Whether a line in capitals holds the key, as a search from its first position finds it: an
// empty line holds nothing, an empty key is in every other line.
inline bool holds(std::string_view capitalLine, std::string_view key) {
  if (capitalLine.empty()) return false;
  return key.empty() || capitalLine.find(key) != std::string_view::npos;
}

// The start of the line after the one ending in the CR at `cr`, which has a byte after it.
inline size_t nextLineStart(const char* data, size_t cr) {
  return cr + 1 + (data[cr + 1] == '\n' ? 1 : 0);
}

// The statement of a word's read of the list, as a failure to read the list names it: one
// statement wherever the bytes are read, so that a list that can no longer be read fails alike
// whichever read meets it first.
runerror::CallSite listReadStatement();

class ReadCompanion {
 public:
  // The list as the read finds it before its first byte.
  virtual void begin(const files::BlockReader& list) = 0;
  // Whole plain lines of the list, [0, size), the first of them numbered `firstLine` and starting
  // at `offset` in the list: each ends in a CR, with its LF if it has one.
  virtual void stretch(const char* data, size_t size, uint64_t offset, int32_t firstLine) = 0;
  // A line the exact reader read, its text as read and in capitals, from the list bytes
  // [start, end).
  virtual void exactLine(std::string_view line, std::string_view capitalLine, uint64_t start,
                         uint64_t end, int32_t number) = 0;
  // Whether the read can stop: what the companion went along for is lost (the list found changed).
  virtual bool stopped() const = 0;

 protected:
  ~ReadCompanion() = default;
};

class ListRead {
 public:
  ListRead(files::FileTable& files, int16_t listFile, std::string_view key, ScanSink& sink,
           int32_t firstLine, ReadCompanion* companion);

  // Every line through the exact reader. The line counter stepping past its largest value ends
  // the read with an overflow.
  runerror::Outcome byLines();
  // Stretches of plain lines in place, the exact reader for the rest.
  runerror::Outcome byBlocks();

  // The number of the last line read.
  int32_t lastLine() const { return lineNumber_ - 1; }
  // The word's own matching lines handed to the sink: how many, and their text's bytes.
  uint64_t lines() const { return lines_; }
  uint64_t textBytes() const { return textBytes_; }

 private:
  void begin();
  // False, the line handed over, where it was the last line the counter can number: the
  // overflow is kept for the read to return.
  bool exactLine();
  bool plainLines();
  // Where the own key starts in the stretch [0, size) of plain lines, from the line start `pos`
  // on; `size` for nowhere.
  size_t findKey(const char* data, size_t size, size_t pos) const;
  // The progress row for every line before the current one not yet shown.
  void progressUpToHere();
  void matched(std::string_view line) {
    ++lines_;
    textBytes_ += line.size();
  }

  files::FileTable& files_;
  const int16_t listFile_;
  const std::string_view key_;
  const KeyKind kind_;
  const KeyFinder finder_;
  ScanSink& sink_;
  int32_t lineNumber_;
  ReadCompanion* const companion_;
  int32_t shownUpTo_ = 0;  // the progress row is made for every line before this one
  uint64_t position_ = 0;  // where in the list the next line starts
  uint64_t lines_ = 0;
  uint64_t textBytes_ = 0;
  std::string line_;
  std::string capitalLine_;
  std::optional<runerror::Fault> overflow_;
};

}  // namespace scan
