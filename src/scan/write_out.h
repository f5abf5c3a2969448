#pragma once
// The kept words' lines written out from the list, re-read where the first read found them: in
// the pass of one of them, that word's lines are handed to the sink with the progress rows
// between them, as its own read would; the lines of the words of later passes, where the results
// are laid out, are put at their places on the way. The list is gone through once, in order, in
// reads of the stretches that hold kept lines and only those, so that a list whose words are
// rare is hardly read again, and one whose words are everywhere is read once more.
//
// Each run is checked against what the first read found there, since the list may have been
// changed in place since (the stamp does not always tell in time): at a read that comes back
// short or a line end that moved, the write-out stops, the list changed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/block_access.h"
#include "runerror/fault.h"
#include "scan/first_read.h"
#include "scan/kept_matches.h"
#include "scan/scan_sink.h"
#include "scan/second_read.h"

namespace scan {

class WriteOut {
 public:
  // The pass of the first read's word `own`; `sections` for each of its words the sections it is
  // placed in (none to place nothing).
  WriteOut(files::BlockReader list, ScanSink& sink, const FirstRead& first, size_t own,
           const std::vector<std::vector<size_t>>& sections, int32_t firstLine, int32_t lastLine);
  ~WriteOut();

  // False where the list is found changed; the sink then holds the own word's lines up to there.
  // A read of the list that fails is returned, at the statement of the list's read.
  runerror::Result<bool> run();
  // For every word, where its lines stand at a checkpoint every so many lines.
  std::vector<std::vector<Checkpoint>> checkpoints() const;

 private:
  struct Word {
    Word(const KeptMatches& kept, int32_t firstLine, int32_t lastLine)
        : runs(kept), points(firstLine, lastLine) {}
    std::string_view key;
    std::vector<size_t> sections;
    KeptMatches::Reader runs;
    KeptRun next;  // its next run, while `more`
    bool more = false;
    WordPoints points;
  };
  // The stretch of the list from the nearest run on that holds the words' next runs, read;
  // false at the end of every word's runs.
  bool readWindow();
  bool take(size_t word, const KeptRun& run, std::string_view bytes);
  void ownLine(int32_t number, std::string_view line);
  void statement(int32_t number, std::string_view line);
  std::optional<std::string_view> exactLineOf(const Word& word, const KeptRun& run,
                                              std::string_view bytes);

  files::BlockReader list_;
  ScanSink& sink_;
  std::optional<runerror::Fault> fault_;  // the read that failed and ended the pass
  const size_t own_;
  const int32_t lastLine_;
  const uint64_t listSize_;  // as the first read found it
  std::vector<Word> words_;
  std::vector<size_t> active_;  // the words with runs still to take
  std::vector<std::pair<uint64_t, uint64_t>> nearest_;
  std::unique_ptr<char[]> window_;
  uint64_t windowStart_ = 0;
  uint64_t windowEnd_ = 0;
  size_t windowHeld_ = 0;
  int32_t shownUpTo_ = 0;  // the own word's progress row is made for every line before this one
  std::array<char, 4096> readerBlock_{};
  std::string exactLine_;
  std::string capitalLine_;
};

}  // namespace scan
