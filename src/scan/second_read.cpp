// The second read's placing of the later words' lines, and the passes after it.
#include "scan/second_read.h"

#include <algorithm>
#include <cstring>

#include "scan/block_search.h"

namespace scan {
namespace {

// About this many checkpoints a word, and no closer than so many lines: a safe point every so
// many lines in its pass, where the results reach exactly past the lines before it. More cost
// memory and a seek each in the pass, fewer leave longer runs of rows without a safe point; the
// rows of 16,384 lines take about a millisecond on a redirected stream.
constexpr int64_t pointsPerWord = 256;
constexpr int64_t linesBetweenPoints = 16 * 1024;

// Whether the byte at `at` of a stretch of plain lines starts a line: the stretch's first, or
// one after a line end.
bool startsLine(const char* data, size_t at) {
  return at == 0 || data[at - 1] == '\n' || (data[at - 1] == '\r' && data[at] != '\n');
}

}  // namespace

WordPoints::WordPoints(int32_t firstLine, int32_t lastLine)
    : spacing_(std::max<int64_t>(linesBetweenPoints,
                                 (int64_t{lastLine} - firstLine + 1) / pointsPerWord)),
      next_(firstLine),
      end_(int64_t{lastLine} + 1) {}

std::vector<Checkpoint> WordPoints::all() const {
  std::vector<Checkpoint> points = points_;
  points.push_back({end_, lines_, textBytes_});
  return points;
}

SecondRead::SecondRead(FirstRead& first, ScanSink& sink, int32_t firstLine, int32_t lastLine)
    : first_(first), sink_(sink), searched_(first.words().size(), 0) {
  const std::vector<std::vector<size_t>> sections = first.placedSections();
  words_.reserve(first.words().size());
  for (size_t w = 0; w < first.words().size(); ++w) {
    const FirstRead::Word& found = first.words()[w];
    Word& word = words_.emplace_back(found.runs, firstLine, lastLine);
    word.sections = sections[w];
    if (word.sections.empty()) continue;
    if (found.kept) {
      word.more = word.runs.next(word.next);
    } else {
      searched_[w] = 1;
      anySearched_ = true;
    }
  }
}

bool SecondRead::fits(const Word& word, uint64_t lines, uint64_t textBytes) {
  // A section holds the lines the first read counted and no more: any more come from another
  // list.
  const FirstRead::Word& counted = first_.words()[static_cast<size_t>(&word - words_.data())];
  if (word.points.lines() + lines <= counted.lines &&
      word.points.textBytes() + textBytes <= counted.textBytes) {
    return true;
  }
  changed_ = true;
  return false;
}

void SecondRead::place(Word& word, int64_t number, std::string_view text) {
  if (changed_ || !fits(word, 1, text.size())) return;
  word.points.add(number, 1, text.size());
  for (const size_t section : word.sections) sink_.placeLine(section, text);
}

void SecondRead::stretch(const char* data, size_t size, uint64_t offset, int32_t firstLine) {
  if (changed_) return;
  for (Word& word : words_) {
    if (word.more && word.next.offset < offset + size) placeRuns(word, data, size, offset);
    if (changed_) return;
  }
  if (!anySearched_) return;
  data_ = data;
  firstLine_ = firstLine;
  first_.findLines(data, size, &searched_, &SecondRead::found, this);
}

void SecondRead::found(void* self, size_t word, size_t line, size_t start, size_t cr) {
  SecondRead& read = *static_cast<SecondRead*>(self);
  read.place(read.words_[word], int64_t{read.firstLine_} + static_cast<int64_t>(line),
             std::string_view(read.data_ + start, cr - start));
}

void SecondRead::placeRuns(Word& word, const char* data, size_t size, uint64_t offset) {
  // The runs must lie in the stretch as the first read found them: the same bytes give the same
  // stretches and the same exact lines.
  while (word.more && word.next.offset < offset + size) {
    const KeptRun& run = word.next;
    if (run.offset < offset || run.kind == KeptRun::Kind::Exact) {
      changed_ = true;
      return;
    }
    const auto at = static_cast<size_t>(run.offset - offset);
    if (run.kind == KeptRun::Kind::Lines) {
      // As many lines, ending where they ended, each in CR LF: copied as they stand.
      if (!startsLine(data, at) || run.size > size - at ||
          !plainRun(data + at, run.size, run.lines)) {
        changed_ = true;
        return;
      }
      if (!fits(word, run.lines, run.size - 2 * uint64_t{run.lines})) return;
      word.points.add(run.line, run.lines, run.size - 2 * uint64_t{run.lines});
      for (const size_t section : word.sections)
        sink_.placeLines(section, std::string_view(data + at, run.size));
    } else {
      // Its CR where it was, and none before it.
      if (!startsLine(data, at) || run.size >= size - at || data[at + run.size] != '\r' ||
          std::memchr(data + at, '\r', run.size) != nullptr) {
        changed_ = true;
        return;
      }
      place(word, run.line, std::string_view(data + at, run.size));
      if (changed_) return;
    }
    word.more = word.runs.next(word.next);
  }
}

void SecondRead::exactLine(std::string_view line, std::string_view capitalLine, uint64_t start,
                           uint64_t end, int32_t number) {
  if (changed_) return;
  for (size_t w = 0; w < words_.size(); ++w) {
    Word& word = words_[w];
    if (word.more && word.next.offset < end) {
      // The line the exact reader read where the first read read it, the whole of it, still
      // holding the word.
      const KeptRun& run = word.next;
      if (run.kind != KeptRun::Kind::Exact || run.offset != start || run.size != end - start ||
          !holds(capitalLine, first_.words()[w].key)) {
        changed_ = true;
        return;
      }
      place(word, number, line);
      word.more = word.runs.next(word.next);
    } else if (searched_[w] != 0 && holds(capitalLine, first_.words()[w].key)) {
      place(word, number, line);
    }
    if (changed_) return;
  }
}

bool SecondRead::complete() const {
  if (changed_) return false;
  for (size_t w = 0; w < words_.size(); ++w) {
    const Word& word = words_[w];
    if (word.sections.empty()) continue;
    const FirstRead::Word& found = first_.words()[w];
    if (word.more || word.points.lines() != found.lines ||
        word.points.textBytes() != found.textBytes)
      return false;
  }
  return true;
}

std::vector<std::vector<Checkpoint>> SecondRead::checkpoints() const {
  return checkpointsOf(words_);
}

void placedPass(ScanSink& sink, const std::vector<Checkpoint>& points, int32_t firstLine) {
  int64_t shownUpTo = firstLine;  // the progress row is made for every line before this one
  uint64_t lines = 0;
  uint64_t textBytes = 0;
  for (const Checkpoint& point : points) {
    // The lines before the checkpoint are in the results before their rows are made, as lines
    // written quietly are.
    if (point.lines > lines) sink.passPlaced(point.lines - lines, point.textBytes - textBytes);
    lines = point.lines;
    textBytes = point.textBytes;
    if (point.line > shownUpTo) {
      sink.linesPassed(static_cast<int32_t>(shownUpTo), static_cast<int32_t>(point.line - 1));
      shownUpTo = point.line;
    }
    sink.safePoint();
  }
}

}  // namespace scan
