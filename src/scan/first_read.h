#pragma once
// What the first read finds for the words of the passes after it, while it reads the list for
// its own: for every word the count of its matching lines and their bytes, which tell where each
// word's lines will stand in the results, and, within a budget, the matches themselves, as runs
// of lines, to be written out without searching again. The densest words give their runs up
// first when the budget runs out; they are searched again in the second read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scan/block_search.h"
#include "scan/kept_matches.h"
#include "scan/key_set.h"
#include "scan/list_read.h"
#include "scan/set_kernel.h"

namespace scan {

class FirstRead final : public ReadCompanion {
 public:
  struct Word {
    std::string key;
    KeyKind kind = KeyKind::Plain;
    // Its runs are kept; else it is only counted: the budget gave out on it.
    bool kept = true;
    KeptMatches runs;
    uint64_t lines = 0;
    uint64_t textBytes = 0;
    // The run of consecutive lines being kept, while a stretch is searched.
    KeptRun open;
    bool opened = false;
  };
  static constexpr size_t none = SIZE_MAX;

  // For the passes after the one numbered `read`, whose keys are `keys` from there on: a word
  // for every key.
  FirstRead(size_t read, const std::vector<std::string>& keys, size_t budget, const SetChoice& set);
  ~FirstRead();

  // The pass this read is made in.
  size_t read() const { return read_; }
  // The word of a later pass, `none` for a pass not after this read.
  size_t wordOf(size_t pass) const {
    return pass > read_ && pass - read_ - 1 < wordOf_.size() ? wordOf_[pass - read_ - 1] : none;
  }
  // The passes after this read.
  size_t passesAfter() const { return wordOf_.size(); }
  std::vector<Word>& words() { return words_; }
  const std::vector<Word>& words() const { return words_; }
  // The list as this read found it; none for a list that is not a regular file.
  const std::optional<files::FileStamp>& stamp() const { return stamp_; }
  // Whether the read went through a regular file that was the same at its end as at its start:
  // only then do the counts and runs stand.
  bool whole() const { return whole_; }
  // The read is over, the list now as `now`.
  void endRead(const std::optional<files::FileStamp>& now) {
    whole_ = started_ && stamp_ && now == stamp_;
  }
  // Whether every word's runs are kept: the budget gave out on none.
  bool allKept() const;
  // For each word the sections of the results it is placed in: the passes after the next one,
  // numbered from the next one's, 0.
  std::vector<std::vector<size_t>> placedSections() const;
  // The runs of every word let go: the second read has written them out.
  void releaseRuns();

  // The lines of a stretch [0, size) of whole plain lines that hold the words asked for (those
  // marked in `only`, or all): for each, the word, the line's index in the stretch, where it
  // starts and where its CR is. A word's lines come in order.
  using LineFound = void (*)(void* context, size_t word, size_t line, size_t start, size_t cr);
  void findLines(const char* data, size_t size, const std::vector<char>* only, LineFound found,
                 void* context);

  void begin(const files::BlockReader& list) override;
  void stretch(const char* data, size_t size, uint64_t offset, int32_t firstLine) override;
  void exactLine(std::string_view line, std::string_view capitalLine, uint64_t start, uint64_t end,
                 int32_t number) override;
  // Nothing it finds stops its read: a list it cannot keep from is read on for its own word.
  bool stopped() const override { return false; }

 private:
  static void counted(void* self, size_t word, size_t line, size_t start, size_t cr);
  static size_t keyFound(void* self, size_t key, size_t start);
  void lineFound(size_t word, size_t line, size_t start, size_t cr);
  // A plain line of the stretch being searched: the run before it made one longer, or a run of
  // its own begun.
  void addLine(Word& word, int32_t line, uint64_t offset, uint64_t length, bool crLf);
  void closeRuns();
  // Within the budget, or the word only counted from here on.
  void keep(Word& word, const KeptRun& run);
  // Its runs let go: the word only counted from here on.
  void giveUp(Word& word);

  const size_t read_;
  std::vector<size_t> wordOf_;  // for each pass after the read
  std::vector<Word> words_;
  const size_t budget_;
  size_t held_ = 0;  // the bytes of the runs kept
  const SetChoice setChoice_;
  std::unique_ptr<KeySet> keys_;  // the words that a pair filter finds, made at the start
  std::vector<size_t> keyWord_;   // the word of each key of the set
  std::optional<files::FileStamp> stamp_;
  bool started_ = false;
  bool whole_ = false;
  bool off_ = false;  // a list that is not a regular file: nothing to count or keep
  // The stretch being searched.
  LineEnds lineEnds_;
  const char* data_ = nullptr;
  size_t size_ = 0;
  bool indexed_ = false;
  uint64_t offset_ = 0;
  int32_t firstLine_ = 0;
  LineFound found_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace scan
