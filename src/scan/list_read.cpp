// One word's read of the list.
//
// Line by line, the exact reader reads a line, the read capitalises it, searches it, hands it to
// the sink when it matches and passes the progress row. The block way gives the same, but works
// on the list's read-ahead block in place: it finds the key over a whole stretch of lines at
// once, writes the matching lines into the results quietly while no write among them can fail,
// counts line ends only where a progress row must come before a write, and passes the
// progress rows of a run of lines in one call. Whatever the plain line rules do not cover (a
// NUL, a byte 26, an LF that is line text, a very long line, a line across the block's edge, the
// last lines before the line counter overflows) it leaves to the exact reader, one line at a
// time. Which way a line goes depends on the list's bytes alone, not on the word: two reads of
// the same list take the same stretches and the same exact lines.
#include "scan/list_read.h"

#include <climits>
#include <cstring>

#include "files/capitals.h"
#include "files/file_table.h"
#include "scan/list_scan.h"

using files::BlockReader;
using files::capitalsInto;
using files::FileTable;
using runerror::CallSite;
using runerror::Failure;
using runerror::Fault;
using runerror::Outcome;

namespace scan {
namespace {

// Where the line holding the byte at `at` starts, `from` being a line's start before it.
size_t lineStartBefore(const char* data, size_t from, size_t at) {
  const auto* before = static_cast<const char*>(memrchr(data + from, '\r', at - from));
  if (before == nullptr) return from;
  const size_t start = static_cast<size_t>(before - data) + 1;
  return data[start] == '\n' ? start + 1 : start;
}

// The CR that ends the line holding the byte at `at`; the stretch ends in one at `stretch`.
size_t lineEndAfter(const char* data, size_t at, size_t stretch) {
  return static_cast<size_t>(
      static_cast<const char*>(std::memchr(data + at, '\r', stretch + 1 - at)) - data);
}

}  // namespace

CallSite listReadStatement() { return CallSite::current(); }

KeyKind keyKind(std::string_view key) {
  if (key.empty()) return KeyKind::Empty;
  return key.find_first_of("\r\n") == std::string_view::npos ? KeyKind::Plain : KeyKind::Never;
}

ListRead::ListRead(FileTable& files, int16_t listFile, std::string_view key, ScanSink& sink,
                   int32_t firstLine, ReadCompanion* companion)
    : files_(files),
      listFile_(listFile),
      key_(key),
      kind_(keyKind(key)),
      finder_(key),
      sink_(sink),
      lineNumber_(firstLine),
      companion_(companion) {}

void ListRead::begin() {
  if (companion_ != nullptr) companion_->begin(files_.blockReader(listFile_));
}

Outcome ListRead::byLines() {
  begin();
  do {
    if (!exactLine()) return std::move(*overflow_);
    if (companion_ != nullptr && companion_->stopped()) break;
  } while (!files_.atEnd(listFile_));
  return Outcome::done();
}

Outcome ListRead::byBlocks() {
  begin();
  do {
    if (!plainLines() && !exactLine()) return std::move(*overflow_);
    if (companion_ != nullptr && companion_->stopped()) break;
  } while (!files_.atEnd(listFile_));
  return Outcome::done();
}

bool ListRead::exactLine() {
  files_.readLine(listFile_, line_, listReadStatement());
  capitalsInto(line_, capitalLine_);
  if (companion_ != nullptr) {
    const uint64_t end = files_.blockReader(listFile_).position();
    companion_->exactLine(line_, capitalLine_, position_, end, lineNumber_);
    position_ = end;
  }
  if (holds(capitalLine_, key_)) {
    sink_.matchingLine(line_);
    matched(line_);
  }
  sink_.linesPassed(lineNumber_, lineNumber_);
  // Stepping past the largest line number is an overflow, not a wrap: one statement, whichever
  // way the list is read.
  if (lineNumber_ == INT32_MAX) {
    overflow_ = Fault(Failure::Overflow).at(CallSite::current());
    return false;
  }
  ++lineNumber_;
  return true;
}

void ListRead::progressUpToHere() {
  if (lineNumber_ > shownUpTo_) {
    sink_.linesPassed(shownUpTo_, lineNumber_ - 1);
    shownUpTo_ = lineNumber_;
  }
}

size_t ListRead::findKey(const char* data, size_t size, size_t pos) const {
  switch (kind_) {
    case KeyKind::Plain: return finder_.find(data, size, pos);
    case KeyKind::Empty:
      // An empty line is its CR alone.
      while (pos < size && data[pos] == '\r') pos = nextLineStart(data, pos);
      return pos;
    case KeyKind::Never: break;
  }
  return size;
}

// The whole lines at the start of the unread block that the plain line rules cover, each
// handled as the exact reader would; false if there is none.
bool ListRead::plainLines() {
  BlockReader list = files_.blockReader(listFile_);
  const std::string_view block = list.unread();
  // Every line of the stretch is counted without a test: the counter must not reach its
  // largest value within it.
  if (block.size() < 2 || lineNumber_ > INT32_MAX - static_cast<int64_t>(block.size()))
    return false;
  sink_.safePoint();
  const char* data = block.data();
  // Whole lines only: each ends in a CR that has a byte after it, which tells whether an LF
  // goes with the CR.
  PlainStretch plain = plainStretch(data, block.size());
  if (plain.end == block.size())
    plain = {block.size() - 1, plain.returns - (data[block.size() - 1] == '\r' ? 1 : 0)};
  if (plain.returns == 0) return false;
  // The last line's CR; the lines of the stretch are the CRs before plain.end.
  const size_t stretch =
      static_cast<size_t>(static_cast<const char*>(memrchr(data, '\r', plain.end)) - data);
  const size_t taken = nextLineStart(data, stretch);
  const int32_t firstLine = lineNumber_;
  shownUpTo_ = lineNumber_;
  if (companion_ != nullptr) companion_->stretch(data, taken, position_, lineNumber_);

  size_t pos = 0;  // the start of the next line
  // Line numbers are needed only where a progress row is made: counted up to there, from the
  // line start `counted` on, which is line number lineNumber_.
  size_t counted = 0;
  while (pos <= stretch) {
    const size_t found = findKey(data, stretch, pos);
    if (found >= stretch) break;
    const size_t lineStart = lineStartBefore(data, pos, found);
    const size_t lineEnd = lineEndAfter(data, found, stretch);
    const std::string_view line(data + lineStart, lineEnd - lineStart);
    matched(line);
    if (sink_.takeLine(line)) {
      // Nothing can fail or show before the line is in the file: its progress rows wait.
      pos = nextLineStart(data, lineEnd);
    } else {
      lineNumber_ += static_cast<int32_t>(countReturns(data + counted, lineStart - counted));
      progressUpToHere();
      sink_.matchingLine(line);
      ++lineNumber_;
      pos = counted = nextLineStart(data, lineEnd);
    }
  }
  lineNumber_ = firstLine + static_cast<int32_t>(plain.returns);
  progressUpToHere();
  list.consume(taken);
  position_ += taken;
  return true;
}

}  // namespace scan
