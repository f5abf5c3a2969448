#pragma once
// The second read: the list read again for the word of the pass after the first read, while the
// lines of every later word are put at their places in the results, laid out from the first
// read's counts. A kept run is copied from the block where it stands, checked first against what
// the first read found there; a word the first read only counted is searched again. What is
// placed stands only where the list is still the one the first read read: every run found where
// it was, every word's lines as many and as long, and the stamp the same at the end.
//
// The later passes then read nothing: their lines are in the results, and each makes its
// progress rows from checkpoints the second read left, the results reaching past its lines in
// step with the rows, so that whatever ends the run there leaves what reading the list for that
// word would have left.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/first_read.h"
#include "scan/kept_matches.h"
#include "scan/list_read.h"
#include "scan/scan_sink.h"

namespace scan {

// Where a word's lines stand at a line of the list: how many of them come before it, and their
// text's bytes.
struct Checkpoint {
  int64_t line = 0;
  uint64_t lines = 0;
  uint64_t textBytes = 0;
};

// A word's lines as a read finds them in order, with a checkpoint every so many lines.
class WordPoints {
 public:
  WordPoints(int32_t firstLine, int32_t lastLine);
  // The word's next lines, the first of them numbered `line`.
  void add(int64_t line, uint64_t lines, uint64_t textBytes) {
    if (line >= next_) {
      points_.push_back({line, lines_, textBytes_});
      next_ = line + spacing_;
    }
    lines_ += lines;
    textBytes_ += textBytes;
  }
  uint64_t lines() const { return lines_; }
  uint64_t textBytes() const { return textBytes_; }
  // The checkpoints, the last just past the list's last line.
  std::vector<Checkpoint> all() const;

 private:
  int64_t spacing_;
  int64_t next_;
  int64_t end_;
  uint64_t lines_ = 0;
  uint64_t textBytes_ = 0;
  std::vector<Checkpoint> points_;
};

// Every word's checkpoints, for the words of a read that each keep theirs in `points`.
template <typename Word>
std::vector<std::vector<Checkpoint>> checkpointsOf(const std::vector<Word>& words) {
  std::vector<std::vector<Checkpoint>> all;
  all.reserve(words.size());
  for (const Word& word : words) all.push_back(word.points.all());
  return all;
}

class SecondRead final : public ReadCompanion {
 public:
  // The sections of the sink's layout are the passes after the first read, in order: the first
  // is this read's own, the others are placed.
  SecondRead(FirstRead& first, ScanSink& sink, int32_t firstLine, int32_t lastLine);

  // Whether everything the first read found was found again as it was, and placed.
  bool complete() const;
  // For every word of the first read, where its lines stand at a checkpoint every so many lines,
  // the last just past the list's last line.
  std::vector<std::vector<Checkpoint>> checkpoints() const;

  void begin(const files::BlockReader&) override {}
  void stretch(const char* data, size_t size, uint64_t offset, int32_t firstLine) override;
  void exactLine(std::string_view line, std::string_view capitalLine, uint64_t start, uint64_t end,
                 int32_t number) override;
  bool stopped() const override { return changed_; }

 private:
  struct Word {
    Word(const KeptMatches& kept, int32_t firstLine, int32_t lastLine)
        : runs(kept), points(firstLine, lastLine) {}
    std::vector<size_t> sections;  // its placed sections
    KeptMatches::Reader runs;
    KeptRun next;  // the next kept run, while `more`
    bool more = false;
    WordPoints points;
  };
  static void found(void* self, size_t word, size_t line, size_t start, size_t cr);
  // The kept runs of a word that start in the stretch.
  void placeRuns(Word& word, const char* data, size_t size, uint64_t offset);
  // Whether the word's section has room for so many more lines; else the list changed.
  bool fits(const Word& word, uint64_t lines, uint64_t textBytes);
  // A line of the word, its text.
  void place(Word& word, int64_t number, std::string_view text);

  FirstRead& first_;
  ScanSink& sink_;
  std::vector<Word> words_;
  std::vector<char> searched_;  // the words searched again, by the first read's numbers
  bool anySearched_ = false;
  bool changed_ = false;
  // The stretch being searched.
  const char* data_ = nullptr;
  int32_t firstLine_ = 0;
};

// A later pass whose lines the second read placed: the progress row of every line, the results
// reaching past the word's lines checkpoint by checkpoint, a safe point at each.
void placedPass(ScanSink& sink, const std::vector<Checkpoint>& points, int32_t firstLine);

}  // namespace scan
