// The first read's count and keep of the later words' matches.
#include "scan/first_read.h"

#include <algorithm>
#include <cstring>

using files::BlockReader;

namespace scan {
namespace {

// Longest span of list bytes an exact line's match may keep: the write-out re-reads a kept line
// within one read. A word found in a longer line (a run of NULs, a byte 26 with much behind it)
// is only counted from there on.
constexpr uint64_t longestKeptSpan = 64 * 1024;

// A run of kept lines ends at this many bytes, well within one read of the write-out.
constexpr uint64_t longestKeptRun = 64 * 1024;

}  // namespace

FirstRead::FirstRead(size_t read, const std::vector<std::string>& keys, size_t budget,
                     const SetChoice& set)
    : read_(read), budget_(budget), setChoice_(set) {
  for (size_t pass = read + 1; pass < keys.size(); ++pass) {
    size_t word = 0;
    while (word < words_.size() && words_[word].key != keys[pass]) ++word;
    if (word == words_.size()) {
      Word& added = words_.emplace_back();
      added.key = keys[pass];
      added.kind = keyKind(added.key);
    }
    wordOf_.push_back(word);
  }
}

FirstRead::~FirstRead() = default;

void FirstRead::begin(const BlockReader& list) {
  started_ = true;
  stamp_ = list.stamp();
  // Only a regular file can be read again as it was.
  if (!stamp_) {
    off_ = true;
    return;
  }
  std::vector<std::string> texts;
  for (size_t word = 0; word < words_.size(); ++word) {
    if (words_[word].kind != KeyKind::Plain) continue;
    texts.push_back(words_[word].key);
    keyWord_.push_back(word);
  }
  if (texts.empty()) return;
  const uint64_t at = list.position();
  keys_ = std::make_unique<KeySet>(texts, setChoice_, stamp_->size > at ? stamp_->size - at : 0);
}

bool FirstRead::allKept() const {
  return std::all_of(words_.begin(), words_.end(), [](const Word& word) { return word.kept; });
}

std::vector<std::vector<size_t>> FirstRead::placedSections() const {
  std::vector<std::vector<size_t>> sections(words_.size());
  for (size_t section = 1; section < wordOf_.size(); ++section)
    sections[wordOf_[section]].push_back(section);
  return sections;
}

void FirstRead::releaseRuns() {
  for (Word& word : words_) {
    word.runs.release();
    word.opened = false;
  }
  held_ = 0;
}

void FirstRead::findLines(const char* data, size_t size, const std::vector<char>* only,
                          LineFound found, void* context) {
  data_ = data;
  size_ = size;
  indexed_ = false;
  found_ = found;
  context_ = context;
  if (keys_ != nullptr) {
    bool any = false;
    for (size_t key = 0; key < keyWord_.size(); ++key) {
      const bool wanted = only == nullptr || (*only)[keyWord_[key]] != 0;
      keys_->want(key, wanted);
      any |= wanted;
    }
    if (any) keys_->search(data, size, &FirstRead::keyFound, this);
  }
  for (size_t word = 0; word < words_.size(); ++word) {
    if (words_[word].kind != KeyKind::Empty || (only != nullptr && (*only)[word] == 0)) continue;
    // An empty word is in every line that is not empty.
    size_t start = 0;
    for (size_t line = 0; start < size; ++line) {
      const size_t cr = static_cast<size_t>(
          static_cast<const char*>(std::memchr(data + start, '\r', size - start)) - data);
      if (cr > start) found(context, word, line, start, cr);
      start = nextLineStart(data, cr);
    }
  }
}

size_t FirstRead::keyFound(void* self, size_t key, size_t start) {
  FirstRead& read = *static_cast<FirstRead*>(self);
  LineEnds& ends = read.lineEnds_;
  if (!read.indexed_) {
    ends.index(read.data_, read.size_);
    read.indexed_ = true;
  }
  const LinePlace line = ends.around(start);
  // The first read's own count is called directly, so that it is compiled in here: a match
  // of every word in many lines comes through this call.
  if (read.found_ == &FirstRead::counted) {
    read.lineFound(read.keyWord_[key], line.index, line.start, line.cr);
  } else {
    read.found_(read.context_, read.keyWord_[key], line.index, line.start, line.cr);
  }
  return nextLineStart(read.data_, line.cr);
}

void FirstRead::stretch(const char* data, size_t size, uint64_t offset, int32_t firstLine) {
  if (off_) return;
  offset_ = offset;
  firstLine_ = firstLine;
  findLines(data, size, nullptr, &FirstRead::counted, this);
  closeRuns();
}

void FirstRead::counted(void* self, size_t word, size_t line, size_t start, size_t cr) {
  static_cast<FirstRead*>(self)->lineFound(word, line, start, cr);
}

void FirstRead::lineFound(size_t word, size_t line, size_t start, size_t cr) {
  Word& w = words_[word];
  ++w.lines;
  w.textBytes += cr - start;
  // The stretch's last CR has a byte after it in the block.
  if (w.kept)
    addLine(w, firstLine_ + static_cast<int32_t>(line), offset_ + start, cr - start,
            data_[cr + 1] == '\n');
}

void FirstRead::exactLine(std::string_view line, std::string_view capitalLine, uint64_t start,
                          uint64_t end, int32_t number) {
  if (off_) return;
  for (Word& w : words_) {
    if (!holds(capitalLine, w.key)) continue;
    ++w.lines;
    w.textBytes += line.size();
    if (!w.kept) continue;
    if (end - start > longestKeptSpan) {
      giveUp(w);
      continue;
    }
    keep(w, {.kind = KeptRun::Kind::Exact, .line = number, .offset = start, .size = end - start});
  }
}

void FirstRead::addLine(Word& word, int32_t line, uint64_t offset, uint64_t length, bool crLf) {
  KeptRun& run = word.open;
  if (word.opened && crLf && run.kind == KeptRun::Kind::Lines && run.nextLine() == line &&
      run.end() == offset && run.size + length + 2 <= longestKeptRun) {
    ++run.lines;
    run.size += length + 2;
    return;
  }
  if (word.opened) keep(word, run);
  if (!word.kept) return;
  run = {.kind = crLf ? KeptRun::Kind::Lines : KeptRun::Kind::BareCr,
         .lines = 1,
         .line = line,
         .offset = offset,
         .size = crLf ? length + 2 : length};
  word.opened = true;
}

void FirstRead::closeRuns() {
  for (Word& w : words_) {
    if (w.opened) keep(w, w.open);
  }
}

void FirstRead::keep(Word& word, const KeptRun& run) {
  word.opened = false;
  if (word.runs.full()) {
    // Before a word takes another chunk, the densest words being kept give theirs up, this one
    // too if it is the densest.
    while (held_ + KeptMatches::chunkSize > budget_) {
      Word* densest = nullptr;
      for (Word& w : words_) {
        if (w.kept && (densest == nullptr || w.runs.bytes() > densest->runs.bytes())) densest = &w;
      }
      giveUp(*densest);
      if (densest == &word) return;
    }
  }
  const size_t before = word.runs.bytes();
  if (!word.runs.add(run)) {
    giveUp(word);
    return;
  }
  held_ += word.runs.bytes() - before;
}

void FirstRead::giveUp(Word& word) {
  held_ -= word.runs.bytes();
  word.runs.release();
  word.opened = false;
  word.kept = false;
}

}  // namespace scan
