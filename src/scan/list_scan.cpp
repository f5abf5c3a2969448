// One pass of the list scan, and the one read of the list for all words.
//
// Line by line, the exact reader reads a line, the pass capitalises it, searches it, hands it to
// the sink when it matches and passes the progress row. The block way gives the same, but works
// on the list's read-ahead block in place: it finds the key over a whole stretch of lines at
// once, writes the matching lines into the results quietly while no write among them can fail,
// counts line ends only where a progress row must come before a write, and passes the
// progress rows of a run of lines in one call. Whatever the plain line rules do not cover (a
// NUL, a byte 26, an LF that is line text, a very long line, a line across the block's edge, the
// last lines before the line counter overflows) it leaves to the exact reader, one line at a
// time.
#include "scan/list_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <optional>

#include "files/file_table.h"
#include "files/text_reader.h"
#include "runerror/run_error.h"
#include "scan/block_search.h"
#include "scan/key_set.h"
#include "scan/kept_matches.h"

namespace scan {
namespace {

// Stepping past the largest line number is an overflow, not a wrap.
int32_t nextLineNumber(int32_t value, CallSite where = CallSite::current()) {
  if (value == INT32_MAX) {
    runError().enterStatement(where);
    runError().raiseError(Failure::Overflow);
  }
  return value + 1;
}

// Whether a line in capitals holds the key, as a search from its first position finds it: an
// empty line holds nothing, an empty key is in every other line.
bool holds(std::string_view capitalLine, std::string_view key) {
  if (capitalLine.empty()) return false;
  return key.empty() || capitalLine.find(key) != std::string_view::npos;
}

// A key holding a CR or an LF can only match lines that the plain line rules do not cover, and
// an empty one matches every line that is not empty: both are left to the exact reader.
bool plainKey(std::string_view key) { return !key.empty() && key.find_first_of("\r\n") == std::string_view::npos; }

// Longest span of list bytes an exact line's match may keep; a line beyond it (a run of
// NULs, a byte 26 with much behind it) ends the keeping of matches.
constexpr uint64_t longestKeptSpan = 64 * 1024;

// The later words' lines are re-read in reads this large.
constexpr size_t rereadWindow = 256 * 1024;

// A run of kept lines ends at this many bytes, well within a re-read.
constexpr uint64_t longestKeptRun = 64 * 1024;

// The lines of a stretch, for the kept words' matches: its CRs as bits, and how many come before
// each 64 bytes, so that the line of any byte is a count away.
class LineEnds {
 public:
  // Over [0, size), which ends in a CR.
  void index(const char* data, size_t size) {
    const size_t words = (size + 63) / 64;
    if (masks_.size() < words) {
      masks_.resize(words);
      before_.resize(words);
    }
    returnMasks(data, size, masks_.data());
    uint32_t count = 0;
    for (size_t w = 0; w < words; ++w) {
      before_[w] = count;
      count += static_cast<uint32_t>(std::popcount(masks_[w]));
    }
  }
  // The CRs before `at`: the index of the line holding the byte at `at`.
  size_t countBefore(size_t at) const {
    return before_[at / 64] + static_cast<size_t>(std::popcount(masks_[at / 64] & lowBits(at % 64)));
  }
  // The last CR before `at`; there is one.
  size_t lastBefore(size_t at) const {
    size_t w = at / 64;
    uint64_t m = masks_[w] & lowBits(at % 64);
    while (m == 0) m = masks_[--w];
    return w * 64 + 63 - static_cast<size_t>(std::countl_zero(m));
  }
  // The first CR at or after `at`; there is one.
  size_t firstFrom(size_t at) const {
    size_t w = at / 64;
    uint64_t m = masks_[w] & ~lowBits(at % 64);
    while (m == 0) m = masks_[++w];
    return w * 64 + static_cast<size_t>(std::countr_zero(m));
  }

 private:
  static uint64_t lowBits(size_t n) { return (uint64_t{1} << n) - 1; }  // n below 64
  std::vector<uint64_t> masks_;
  std::vector<uint32_t> before_;
};

}  // namespace

// The words of later passes, their matches kept by the reads of earlier ones. A word is kept by
// the first read after which it still has a pass to come, unless the budget gives out: then the
// densest words wait for a later read (the pass of one of them reads the list itself, keeping the
// matches of the words still waiting).
struct ListScan::Collector {
  enum class State { Waiting, Reading, Kept };
  struct Word {
    std::string key;
    KeptMatches kept;
    // The run of consecutive lines being kept, while a stretch is searched.
    KeptRun open;
    bool opened = false;
    size_t usesLeft = 0;  // its passes still to come
    State state = State::Waiting;
    // At least the bytes its matches take: what it held when the budget gave out on it, and one
    // chunk more. 0 while it has never been let go for the budget.
    size_t least = 0;
  };
  std::vector<Word> words;
  std::vector<size_t> slotOf;  // for each pass the word it is for, or none
  static constexpr size_t none = SIZE_MAX;
  size_t budget = 0;
  size_t held = 0;     // the bytes of the matches kept and being kept
  size_t reading = 0;  // the words whose matches the read keeps
  bool started = false;
  std::optional<FileStamp> readStamp;  // the list as this read began
  std::optional<FileStamp> keptStamp;  // the list as the reads of the kept words found it
  LineEnds lineEnds;                   // of the stretch being searched
  SetChoice setChoice;
  // The keys of all words, searched together for those being kept; made at the first read,
  // which tells how long the list is.
  std::unique_ptr<KeySet> keys;

  // The words this read keeps: those waiting that have a pass to come. False for none.
  // A word the budget gave out on is kept again only where the room left holds what it took,
  // the smallest first: searched and let go in read after read, it would cost every read.
  bool beginRead() {
    started = false;
    std::vector<size_t> order;
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i].state == State::Waiting && words[i].usesLeft > 0) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return words[a].least < words[b].least; });
    size_t room = budget > held ? budget - held : 0;
    for (const size_t i : order) {
      Word& w = words[i];
      if (w.least > room) break;
      room -= w.least;
      w.state = State::Reading;
      ++reading;
    }
    if (keys != nullptr) {
      for (size_t i = 0; i < words.size(); ++i) keys->want(i, words[i].state == State::Reading);
    }
    return reading > 0;
  }
  // The first look at the list: only a regular file can be read again as it was.
  void start(const BlockReader& list) {
    started = true;
    readStamp = list.stamp();
    if (!readStamp) {
      stopReading();
      return;
    }
    if (keys == nullptr) {
      std::vector<std::string> texts;
      for (const Word& w : words) texts.push_back(w.key);
      const uint64_t at = list.position();
      keys = std::make_unique<KeySet>(texts, setChoice, readStamp->size > at ? readStamp->size - at : 0);
      for (size_t i = 0; i < words.size(); ++i) keys->want(i, words[i].state == State::Reading);
    }
  }
  void stopReading() {
    for (Word& w : words) {
      if (w.state == State::Reading) release(w);
    }
  }
  // The read is over, the list now as `now`: what it kept is kept if the list stayed as it was.
  void endRead(const std::optional<FileStamp>& now) {
    if (!started || !now || now != readStamp) {
      stopReading();
      return;
    }
    if (keptStamp != readStamp) {
      for (Word& w : words) {
        if (w.state == State::Kept) release(w);
      }
    }
    keptStamp = readStamp;
    for (Word& w : words) {
      if (w.state == State::Reading) w.state = State::Kept;
    }
    reading = 0;
  }
  // A plain line of the stretch being searched: the run before it made one longer, or a run of
  // its own begun.
  void addLine(Word& word, int32_t line, uint64_t offset, uint64_t length, bool crLf) {
    KeptRun& run = word.open;
    if (word.opened && crLf && run.kind == KeptRun::Kind::Lines && run.nextLine() == line && run.end() == offset &&
        run.size + length + 2 <= longestKeptRun) {
      ++run.lines;
      run.size += length + 2;
      return;
    }
    if (word.opened) keep(word, run);
    if (word.state != State::Reading) return;
    run = {.kind = crLf ? KeptRun::Kind::Lines : KeptRun::Kind::BareCr,
           .lines = 1,
           .line = line,
           .offset = offset,
           .size = crLf ? length + 2 : length};
    word.opened = true;
  }
  // The runs of the stretch just searched kept.
  void closeRuns() {
    for (Word& w : words) {
      if (w.opened) keep(w, w.open);
    }
  }
  // Within the budget: before a word takes another chunk, the densest words being kept give
  // theirs up, this one too if it is the densest.
  void keep(Word& word, const KeptRun& run) {
    word.opened = false;
    if (word.kept.full()) {
      while (held + KeptMatches::chunkSize > budget) {
        Word* densest = nullptr;
        for (Word& w : words) {
          if (w.state == State::Reading && (densest == nullptr || w.kept.bytes() > densest->kept.bytes())) densest = &w;
        }
        densest->least = densest->kept.bytes() + KeptMatches::chunkSize;
        release(*densest);
        if (densest == &word) return;
      }
    }
    const size_t before = word.kept.bytes();
    if (!word.kept.add(run)) {
      release(word);
      return;
    }
    held += word.kept.bytes() - before;
  }
  // Back to waiting, its matches let go.
  void release(Word& word) {
    if (word.state == State::Reading) --reading;
    if (keys != nullptr) keys->want(static_cast<size_t>(&word - words.data()), false);
    held -= word.kept.bytes();
    word.kept.release();
    word.opened = false;
    word.state = State::Waiting;
  }
};

namespace {

using Collector = ListScan::Collector;

// One word's read of the list, keeping the matches of the collector's words on the way when
// there is one.
class ReadPass {
 public:
  ReadPass(FileTable& files, int16_t listFile, std::string_view key, ScanSink& sink, int32_t firstLine,
           Collector* collector)
      : files_(files), listFile_(listFile), key_(key), sink_(sink), lineNumber_(firstLine),
        collector_(collector) {}

  void byLines() {
    do exactLine();
    while (!files_.atEnd(listFile_));
  }

  void byBlocks() {
    const KeyFinder finder(key_);
    do {
      if (!plainLines(finder)) exactLine();
    } while (!files_.atEnd(listFile_));
  }

  int32_t lastLine() const { return lineNumber_ - 1; }

 private:
  void exactLine() {
    files_.readLine(listFile_, line_);
    capitalsInto(line_, capitalLine_);
    if (collector_ != nullptr) keepLine();
    if (holds(capitalLine_, key_)) sink_.matchingLine(line_);
    sink_.linesPassed(lineNumber_, lineNumber_);
    lineNumber_ = nextLineNumber(lineNumber_);
  }

  // The line just read, for every word whose matches are kept.
  void keepLine() {
    const BlockReader list = files_.blockReader(listFile_);
    if (!collector_->started) collector_->start(list);
    const uint64_t end = list.position();
    const uint64_t start = position_;
    position_ = end;
    if (collector_->reading == 0) return;
    if (end - start > longestKeptSpan) {
      collector_->stopReading();
      return;
    }
    for (Collector::Word& word : collector_->words) {
      if (word.state == Collector::State::Reading && holds(capitalLine_, word.key)) {
        collector_->keep(word, {.kind = KeptRun::Kind::Exact, .line = lineNumber_, .offset = start, .size = end - start});
      }
    }
  }

  // The progress row for every line before the current one not yet shown.
  void progressUpToHere() {
    if (lineNumber_ > shownUpTo_) {
      sink_.linesPassed(shownUpTo_, lineNumber_ - 1);
      shownUpTo_ = lineNumber_;
    }
  }

  // The whole lines at the start of the unread block that the plain line rules cover, each
  // handled as the exact reader would; false if there is none.
  bool plainLines(const KeyFinder& finder) {
    BlockReader list = files_.blockReader(listFile_);
    const std::string_view block = list.unread();
    // Every line of the stretch is counted without a test: the counter must not reach its
    // largest value within it.
    if (block.size() < 2 || lineNumber_ > INT32_MAX - static_cast<int64_t>(block.size())) return false;
    runError().checkSignals();
    const char* data = block.data();
    // Whole lines only: each ends in a CR that has a byte after it, which tells whether an LF
    // goes with the CR.
    PlainStretch plain = plainStretch(data, block.size());
    if (plain.end == block.size()) plain = {block.size() - 1, plain.returns - (data[block.size() - 1] == '\r' ? 1 : 0)};
    if (plain.returns == 0) return false;
    // The last line's CR; the lines of the stretch are the CRs before plain.end.
    const size_t stretch = static_cast<size_t>(static_cast<const char*>(memrchr(data, '\r', plain.end)) - data);
    const int32_t firstLine = lineNumber_;
    shownUpTo_ = lineNumber_;
    if (collector_ != nullptr) keepStretch(list, data, stretch);

    size_t pos = 0;  // the start of the next line
    // Line numbers are needed only where a progress row is made: counted up to there, from the
    // line start `counted` on, which is line number lineNumber_.
    size_t counted = 0;
    while (pos <= stretch) {
      const size_t found = finder.find(data, stretch, pos);
      if (found == stretch) break;
      const size_t lineStart = lineStartBefore(data, pos, found);
      const size_t lineEnd = lineEndAfter(data, found, stretch);
      const std::string_view line(data + lineStart, lineEnd - lineStart);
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
    const size_t taken = nextLineStart(data, stretch);
    progressUpToHere();
    list.consume(taken);
    position_ += taken;
    return true;
  }

  // Where the line holding the byte at `at` starts, `from` being a line's start before it.
  static size_t lineStartBefore(const char* data, size_t from, size_t at) {
    const auto* before = static_cast<const char*>(memrchr(data + from, '\r', at - from));
    if (before == nullptr) return from;
    const size_t start = static_cast<size_t>(before - data) + 1;
    return data[start] == '\n' ? start + 1 : start;
  }
  // The CR that ends the line holding the byte at `at`; the stretch ends in one at `stretch`.
  static size_t lineEndAfter(const char* data, size_t at, size_t stretch) {
    return static_cast<size_t>(static_cast<const char*>(std::memchr(data + at, '\r', stretch + 1 - at)) - data);
  }
  // The start of the line after the one ending in the CR at `lineEnd`, which has a byte after it.
  static size_t nextLineStart(const char* data, size_t lineEnd) { return lineEnd + 1 + (data[lineEnd + 1] == '\n' ? 1 : 0); }

  // The stretch's matches of every word whose matches are kept, while the block is in the
  // cache: their lines found from the stretch's CRs, indexed once when the first match is found.
  void keepStretch(const BlockReader& list, const char* data, size_t stretch) {
    if (!collector_->started) collector_->start(list);
    if (collector_->reading == 0) return;
    stretch_ = {data, stretch, false};
    collector_->keys->search(data, stretch, &ReadPass::keepMatch, this);
    collector_->closeRuns();
  }

  // A match of a kept word's key at `start` in the stretch: its line kept, and where the next
  // line starts, from which on the key is looked for again.
  static size_t keepMatch(void* self, size_t key, size_t start) {
    ReadPass& pass = *static_cast<ReadPass*>(self);
    Collector& collector = *pass.collector_;
    Collector::Word& word = collector.words[key];
    if (word.state != Collector::State::Reading) return KeySet::noMore;
    const char* data = pass.stretch_.data;
    LineEnds& ends = collector.lineEnds;
    if (!pass.stretch_.indexed) {
      ends.index(data, pass.stretch_.size + 1);
      pass.stretch_.indexed = true;
    }
    const size_t line = ends.countBefore(start);
    const size_t lineStart = line == 0 ? 0 : nextLineStart(data, ends.lastBefore(start));
    const size_t lineEnd = ends.firstFrom(start);
    collector.addLine(word, pass.lineNumber_ + static_cast<int32_t>(line), pass.position_ + lineStart,
                      lineEnd - lineStart, data[lineEnd + 1] == '\n');
    if (word.state != Collector::State::Reading) return KeySet::noMore;
    return nextLineStart(data, lineEnd);
  }

  FileTable& files_;
  const int16_t listFile_;
  const std::string_view key_;
  ScanSink& sink_;
  int32_t lineNumber_;
  Collector* const collector_;
  int32_t shownUpTo_ = 0;  // the progress row is made for every line before this one
  uint64_t position_ = 0;  // where in the list the next line starts
  // The stretch whose matches are being kept, and whether its CRs are indexed yet.
  struct {
    const char* data;
    size_t size;
    bool indexed;
  } stretch_ = {};
  std::string line_;
  std::string capitalLine_;
};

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

// A later word's pass from its kept matches: the lines re-read from the list where the matches
// say, handed to the sink with the progress rows between them, as the word's own read would.
// Each line is checked against what the first read found there, since the list may have been
// changed in place since (the stamp does not always tell in time): at a read that comes back
// short or a line end that moved, the pass stops, the list changed.
class WritePass {
 public:
  WritePass(BlockReader list, ScanSink& sink, std::string_view key, uint64_t listSize)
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

void capitalsInto(std::string_view text, std::string& into) {
  into.resize(text.size());
  const char* from = text.data();
  char* to = into.data();
  // Without a branch per byte, so that the compiler can take many bytes at a time.
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(from[i]);
    to[i] = static_cast<char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 32 : 0));
  }
}

ListScan::ListScan(FileTable& files, int16_t listFile, std::vector<std::string> keys, ScanOptions options)
    : files_(files), listFile_(listFile), keys_(std::move(keys)), options_(std::move(options)) {}

ListScan::~ListScan() = default;

void ListScan::ownPass(std::string_view key, ScanSink& sink, Collector* collector) {
  ReadPass pass(files_, listFile_, key, sink, options_.firstLine, collector);
  if (options_.path == ScanPath::Blocks && plainKey(key)) {
    pass.byBlocks();
  } else {
    pass.byLines();
  }
  lastLine_ = pass.lastLine();
}

void ListScan::pass(std::string_view key, ScanSink& sink) {
  const size_t index = passes_++;
  if (index == 0 && options_.onePass && keys_.size() > 1 && keys_[0] == key) {
    collector_ = std::make_unique<Collector>();
    Collector& c = *collector_;
    c.budget = options_.budget;
    c.setChoice = options_.set;
    c.slotOf.assign(keys_.size(), Collector::none);
    for (size_t i = 1; i < keys_.size(); ++i) {
      if (!plainKey(keys_[i])) continue;
      size_t slot = 0;
      while (slot < c.words.size() && c.words[slot].key != keys_[i]) ++slot;
      if (slot == c.words.size()) c.words.emplace_back().key = keys_[i];
      ++c.words[slot].usesLeft;
      c.slotOf[i] = slot;
    }
  }
  // Passes asked for in another order than expected read the list themselves from here on.
  if (collector_ != nullptr && (index >= keys_.size() || keys_[index] != key)) collector_.reset();

  Collector::Word* word = nullptr;
  if (collector_ != nullptr && collector_->slotOf[index] != Collector::none) {
    word = &collector_->words[collector_->slotOf[index]];
    --word->usesLeft;
  }
  if (word != nullptr && word->state == Collector::State::Kept) {
    if (writeOut(collector_->slotOf[index], sink)) return;
    // The list changed since it was read: every word kept is read again.
    for (Collector::Word& w : collector_->words) {
      if (w.state == Collector::State::Kept) collector_->release(w);
    }
  }
  // A read of its own, keeping the matches of the words still waiting.
  Collector* collector = collector_ != nullptr && collector_->beginRead() ? collector_.get() : nullptr;
  ownPass(key, sink, collector);
  if (collector != nullptr) collector->endRead(files_.blockReader(listFile_).stamp());
}

bool ListScan::writeOut(size_t slot, ScanSink& sink) {
  Collector::Word& word = collector_->words[slot];
  const BlockReader list = files_.blockReader(listFile_);
  const std::optional<FileStamp> kept = collector_->keptStamp;
  if (list.stamp() != kept) return false;
  const uint64_t place = sink.place();
  // The stamp is looked at again at the end, for a change that came while the lines were
  // written out and left the lines themselves as they were.
  if (WritePass(list, sink, word.key, kept->size).run(word.kept, options_.firstLine, lastLine_) &&
      files_.blockReader(listFile_).stamp() == kept) {
    if (word.usesLeft == 0) collector_->release(word);
    return true;
  }
  // What the word has in the results so far came from a list that is no longer there: it goes,
  // and the word reads the list as it is now. Where it cannot go, the results would hold lines
  // of two lists under one heading: the run ends, the list's medium no longer the one it read.
  if (!sink.takeBack(place)) {
    runError().nameSubject(list.name());
    runError().raiseError(Failure::DiskMediaError);
  }
  files_.reopenFile(listFile_);
  return false;
}

}  // namespace scan
