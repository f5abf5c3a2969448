// The write-out of the kept words from re-reads of the list.
#include "scan/write_out.h"

#include <algorithm>
#include <cstring>

#include "files/capitals.h"
#include "files/text_reader.h"
#include "scan/block_search.h"
#include "scan/list_read.h"
#include "scan/list_scan.h"
#include "scan/span_source.h"

using files::BlockReader;
using files::capitalsInto;
using files::ReadResult;
using files::TextReader;
using runerror::Result;

namespace scan {
namespace {

// The runs are re-read in reads of at most this many bytes; a run further than `rereadGap`
// from the one before it starts a read of its own, rather than have the bytes between them read
// for nothing.
constexpr size_t rereadWindow = 256 * 1024;
constexpr uint64_t rereadGap = 16 * 1024;

// The list bytes a run is checked over: an exact line's and the byte after it, which tells
// whether its span ended at the end of the data.
uint64_t bytesOf(const KeptRun& run) {
  return run.kind == KeptRun::Kind::Lines ? run.size : run.size + 1;
}

// The block of a text reader over the bytes of one kept line.
}  // namespace

WriteOut::WriteOut(BlockReader list, ScanSink& sink, const FirstRead& first, size_t own,
                   const std::vector<std::vector<size_t>>& sections, int32_t firstLine,
                   int32_t lastLine)
    : list_(list),
      sink_(sink),
      own_(own),
      lastLine_(lastLine),
      listSize_(first.stamp()->size),
      window_(new char[rereadWindow]),
      shownUpTo_(firstLine) {
  words_.reserve(first.words().size());
  for (size_t w = 0; w < first.words().size(); ++w) {
    Word& word = words_.emplace_back(first.words()[w].runs, firstLine, lastLine);
    word.key = first.words()[w].key;
    word.sections = sections[w];
  }
  for (size_t w = 0; w < words_.size(); ++w) {
    Word& word = words_[w];
    if (w != own_ && word.sections.empty()) continue;
    word.more = word.runs.next(word.next);
    if (word.more) active_.push_back(w);
  }
}

WriteOut::~WriteOut() = default;

bool WriteOut::readWindow() {
  // From the nearest run of all on; each word's next run is near enough to join the read while
  // it ends within one read of there and starts close to what the read holds before it.
  uint64_t start = UINT64_MAX;
  for (const size_t w : active_) start = std::min(start, words_[w].next.offset);
  if (start == UINT64_MAX) return false;
  nearest_.clear();
  for (const size_t w : active_) {
    const KeptRun& run = words_[w].next;
    if (run.offset + bytesOf(run) <= start + rereadWindow)
      nearest_.emplace_back(run.offset, run.offset + bytesOf(run));
  }
  std::sort(nearest_.begin(), nearest_.end());
  uint64_t end = start;
  for (const auto& [offset, runEnd] : nearest_) {
    if (end > start && offset > end + rereadGap) break;
    end = std::max(end, runEnd);
  }
  // A read is a safe point: nothing is half written while one is under way.
  sink_.safePoint();
  // What the last read holds from here on is kept, not read again: a run that went past its
  // end may have begun within it.
  const uint64_t heldTo = windowStart_ + windowHeld_;
  size_t kept = 0;
  if (start >= windowStart_ && start < heldTo) {
    kept = static_cast<size_t>(std::min(heldTo, end) - start);
    std::memmove(window_.get(), window_.get() + (start - windowStart_), kept);
  }
  windowStart_ = start;
  windowEnd_ = end;
  windowHeld_ = kept;
  if (start + kept < end) {
    Result<size_t> read =
        list_.readAt(start + kept, window_.get() + kept, static_cast<size_t>(end - start - kept),
                     listReadStatement());
    if (!read) {
      fault_ = std::move(read).fault();
      return false;
    }
    windowHeld_ += *read;
  }
  return true;
}

Result<bool> WriteOut::run() {
  while (readWindow()) {
    // Every word's runs that the read holds, word after word: each word's come in order, and
    // only the own word's go to the sink in sequence.
    for (const size_t w : active_) {
      Word& word = words_[w];
      while (word.more && word.next.offset + bytesOf(word.next) <= windowEnd_) {
        const auto from = static_cast<size_t>(word.next.offset - windowStart_);
        if (from > windowHeld_ ||
            !take(w, word.next, std::string_view(window_.get() + from, windowHeld_ - from))) {
          return false;
        }
        word.more = word.runs.next(word.next);
      }
    }
    std::erase_if(active_, [this](size_t w) { return !words_[w].more; });
  }
  if (fault_) return std::move(*fault_);
  if (lastLine_ >= shownUpTo_) sink_.linesPassed(shownUpTo_, lastLine_);
  return true;
}

bool WriteOut::take(size_t w, const KeptRun& run, std::string_view bytes) {
  Word& word = words_[w];
  const bool own = w == own_;
  if (run.kind == KeptRun::Kind::Exact) {
    const std::optional<std::string_view> line = exactLineOf(word, run, bytes);
    if (!line) return false;
    if (own) statement(run.line, *line);
    word.points.add(run.line, 1, line->size());
    for (const size_t section : word.sections) sink_.placeLine(section, *line);
    return true;
  }
  if (run.kind == KeptRun::Kind::BareCr) {
    // Its CR where it was, and no byte in it that the plain line rules leave to the exact
    // reader. (Whether it still holds the word is left to the stamp: searching every line
    // again would cost a tenth of the run.)
    if (bytes.size() <= run.size || bytes[run.size] != '\r' ||
        !plainLineText(bytes.data(), run.size))
      return false;
    const std::string_view line = bytes.substr(0, run.size);
    if (own) ownLine(run.line, line);
    word.points.add(run.line, 1, line.size());
    for (const size_t section : word.sections) sink_.placeLine(section, line);
    return true;
  }
  // Lines that still end where the run's lines ended, as many of them.
  if (bytes.size() < run.size || !plainRun(bytes.data(), run.size, run.lines)) return false;
  if (own) {
    const char* at = bytes.data();
    for (uint32_t i = 0; i < run.lines; ++i) {
      const auto* cr = static_cast<const char*>(std::memchr(at, '\r', run.size));
      ownLine(run.line + static_cast<int32_t>(i),
              std::string_view(at, static_cast<size_t>(cr - at)));
      at = cr + 2;
    }
  }
  word.points.add(run.line, run.lines, run.size - 2 * uint64_t{run.lines});
  for (const size_t section : word.sections) sink_.placeLines(section, bytes.substr(0, run.size));
  return true;
}

void WriteOut::ownLine(int32_t number, std::string_view line) {
  // Quietly where it fits, its progress rows waiting; else as a statement.
  if (!sink_.takeLine(line)) statement(number, line);
}

void WriteOut::statement(int32_t number, std::string_view line) {
  if (number > shownUpTo_) sink_.linesPassed(shownUpTo_, number - 1);
  shownUpTo_ = number;
  sink_.matchingLine(line);
}

std::optional<std::string_view> WriteOut::exactLineOf(const Word& word, const KeptRun& run,
                                                      std::string_view bytes) {
  // The exact reader's rules over the line's own bytes, which must still be there and end
  // where they ended: at a line end the reader takes whole, at a byte 26, or at the end of
  // the list. (At a byte 26 the span runs on to the end of that read.)
  const auto span = static_cast<size_t>(run.size);
  if (bytes.size() < span) return std::nullopt;
  const char last = bytes[span - 1];
  const bool endOfData = std::memchr(bytes.data(), '\x1A', span) != nullptr ||
                         run.offset + span == listSize_ ||
                         (bytes.size() > span && bytes[span] == '\x1A');
  SpanSource source(bytes.substr(0, span));
  TextReader reader(source, readerBlock_.data(), readerBlock_.size());
  if (reader.readLine(exactLine_) != ReadResult::Done) return std::nullopt;
  const bool wholeLine =
      (last == '\r' || last == '\n') && reader.unread().empty() && source.left() == 0;
  if (!(endOfData || wholeLine)) return std::nullopt;
  capitalsInto(exactLine_, capitalLine_);
  if (!holds(capitalLine_, word.key)) return std::nullopt;
  return exactLine_;
}

std::vector<std::vector<Checkpoint>> WriteOut::checkpoints() const { return checkpointsOf(words_); }

}  // namespace scan
