// The write-out of a kept word from re-reads of the list.
#include "scan/write_out.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "files/text_reader.h"
#include "runerror/run_error.h"
#include "scan/block_search.h"
#include "scan/list_scan.h"

namespace scan {
namespace {

// The lines are re-read in reads this large.
constexpr size_t rereadWindow = 256 * 1024;

// The block of a text reader over the bytes of one kept line.
class SpanSource final : public BlockSource {
 public:
  explicit SpanSource(std::string_view bytes) : bytes_(bytes) {}
  size_t fill(char* into, size_t capacity) override {
    const size_t n = std::min(capacity, bytes_.size());
    std::memcpy(into, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  size_t left() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

// One kept word's write-out, through a window of the list re-read where its next line lies.
class WriteOut {
 public:
  WriteOut(BlockReader list, ScanSink& sink, std::string_view key, uint64_t listSize)
      : list_(list), sink_(sink), finder_(key), listSize_(listSize), window_(new char[rereadWindow]) {}

  // False where the list is found changed.
  bool run(const KeptMatches& kept, int32_t firstLine, int32_t lastLine) {
    KeptMatches::Reader runs(kept);
    KeptRun run;
    shownUpTo_ = firstLine;
    unsigned sinceCheck = 0;
    while (runs.next(run)) {
      if (++sinceCheck == 1024) {
        runError().checkSignals();
        sinceCheck = 0;
      }
      if (run.kind == KeptRun::Kind::Exact) {
        const std::optional<std::string_view> line = exactLineOf(run);
        if (!line) return false;
        statement(run.line, *line);
        continue;
      }
      if (run.kind == KeptRun::Kind::BareCr) {
        // Its CR where it was, and no byte in it that the plain line rules leave to the exact
        // reader. (Whether it still holds the word is left to the stamp: searching every line
        // again would cost a tenth of the run.)
        const std::string_view bytes = bytesAt(run.offset, run.size + 1);
        if (bytes.size() <= run.size || bytes[run.size] != '\r' || !plainLineText(bytes.data(), run.size)) return false;
        hand(run.line, bytes.substr(0, run.size));
        continue;
      }
      // Lines that still end where the run's lines ended, as many of them.
      const std::string_view bytes = bytesAt(run.offset, run.size);
      if (bytes.size() < run.size || !plainRun(bytes.data(), run.size, run.lines)) return false;
      const char* at = bytes.data();
      for (uint32_t i = 0; i < run.lines; ++i) {
        const auto* cr = static_cast<const char*>(std::memchr(at, '\r', run.size));
        hand(run.line + static_cast<int32_t>(i), std::string_view(at, static_cast<size_t>(cr - at)));
        at = cr + 2;
      }
    }
    if (lastLine >= shownUpTo_) sink_.linesPassed(shownUpTo_, lastLine);
    return true;
  }

 private:
  // A plain line: quietly where it fits, its progress rows waiting; else as a statement.
  void hand(int32_t number, std::string_view line) {
    if (!sink_.takeLine(line)) statement(number, line);
  }
  void statement(int32_t number, std::string_view line) {
    if (number > shownUpTo_) sink_.linesPassed(shownUpTo_, number - 1);
    shownUpTo_ = number;
    sink_.matchingLine(line);
  }

  // The list from `offset` to the end of the window, which holds at least `size` bytes from
  // there where the list has them: re-read from `offset` when it does not.
  std::string_view bytesAt(uint64_t offset, size_t size) {
    if (offset < windowStart_ || offset + size > windowStart_ + windowHeld_) {
      runError().checkSignals();
      windowStart_ = offset;
      windowHeld_ = list_.readAt(offset, window_.get(), rereadWindow);
    }
    const auto from = static_cast<size_t>(offset - windowStart_);
    return {window_.get() + from, windowHeld_ - from};
  }

  bool holdsKey(std::string_view line) const { return finder_.find(line.data(), line.size(), 0) != line.size(); }

  // The line the exact reader read where the first read found it; none where the list has other
  // bytes there.
  std::optional<std::string_view> exactLineOf(const KeptRun& run) {
    // The exact reader's rules over the line's own bytes, which must still be there and end
    // where they ended: at a line end the reader takes whole, at a byte 26, or at the end of
    // the list. (At a byte 26 the span runs on to the end of that read.)
    const size_t span = run.size;
    const std::string_view bytes = bytesAt(run.offset, span + size_t{1});
    if (bytes.size() < span) return std::nullopt;
    const char last = bytes[span - 1];
    const bool endOfData = std::memchr(bytes.data(), '\x1A', span) != nullptr ||
                           run.offset + span == listSize_ ||
                           (bytes.size() > span && bytes[span] == '\x1A');
    SpanSource source(bytes.substr(0, span));
    TextReader reader(source, readerBlock_.data(), readerBlock_.size());
    if (reader.readLine(exactLine_) != ReadResult::Done) return std::nullopt;
    const bool wholeLine = (last == '\r' || last == '\n') && reader.unread().empty() && source.left() == 0;
    if (!(endOfData || wholeLine) || !holdsKey(capitals(exactLine_))) return std::nullopt;
    return exactLine_;
  }

  std::string_view capitals(std::string_view line) {
    capitalsInto(line, capitalLine_);
    return capitalLine_;
  }

  BlockReader list_;
  ScanSink& sink_;
  const KeyFinder finder_;
  const uint64_t listSize_;  // as the first read found it
  std::unique_ptr<char[]> window_;
  uint64_t windowStart_ = 0;
  size_t windowHeld_ = 0;
  std::array<char, 4096> readerBlock_{};
  int32_t shownUpTo_ = 0;  // the progress row is made for every line before this one
  std::string exactLine_;
  std::string capitalLine_;
};

}  // namespace

bool writeOut(BlockReader list, ScanSink& sink, std::string_view key, uint64_t listSize, const KeptMatches& runs,
              int32_t firstLine, int32_t lastLine) {
  return WriteOut(list, sink, key, listSize).run(runs, firstLine, lastLine);
}

}  // namespace scan
