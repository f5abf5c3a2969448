// The scan of arbitrary list bytes for a few arbitrary words, over blocks of a size the input
// chooses: every word by blocks, and all words in two reads, by blocks and by lines, with a
// budget and a kernel for the kept words the input chooses, against every word read line by
// line. RESULTS.TXT and the progress stream must be the same byte for byte. The input may also
// have the list rewritten in place by another program: before a word's pass opens it, where every
// way must still give the same; or while a later word's lines are written (in the second read, or
// passed in a pass whose lines it placed), where the results must be those of reading the new
// list from that word on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "console/stream_writer.h"
#include "console/text_screen.h"
#include "dialog/results_sink.h"
#include "dialog/search_dialog.h"
#include "files/capitals.h"
#include "files/file_table.h"
#include "files/text_reader.h"
#include "scan/changing_list.h"
#include "scan/kept_matches.h"
#include "scan/list_scan.h"
#include "support/run_end.h"

using console::StreamWriter;
using console::TextScreen;
using files::capitals;
using files::FileMode;
using files::FileTable;
using files::TextReader;
using runerror::Outcome;

namespace {

std::string readFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The list rewritten in place, the clock first past its change time so that the change shows in
// its stamp whatever the grain of the file system's times.
void rewriteList(const std::string& bytes) {
  if (!scanTests::clockPastChangeOf("DRAV0494.NAM")) std::abort();
  std::ofstream out("DRAV0494.NAM", std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Where another program rewrites the list during a scan: before the pass of word `word` opens it,
// or once that pass has handed over `line` lines (from 1).
struct Change {
  enum class When { Never, BeforePass, WhileWritten } when = When::Never;
  size_t word = 0;
  size_t line = 0;
  std::string to;
};

struct Scanned {
  std::string results;
  std::string stream;
  bool changed = false;
};

// RESULTS.TXT and the stream of a scan of the list as `list`, changed on the way as `change` says.
Scanned scanAll(const std::string& list, const std::vector<std::string>& keys,
                const scan::ScanOptions& options, size_t blockSize, const Change& change) {
  {
    std::ofstream out("DRAV0494.NAM", std::ios::binary | std::ios::trunc);
    out << list;
  }
  // One screen for every scan, as a run has.
  static TextScreen screen{endBeforeTheRun()};
  const int fd = ::open("STREAM", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool changed = false;
  {
    StreamWriter stream(fd);
    screen.redirectTo(&stream);
    FileTable files(endBeforeTheRun(), {.inputBlockSize = blockSize, .writeAhead = {}});
    files.openFile("RESULTS.TXT", 6, FileMode::Output);
    dialog::ResultsSink results(screen.print(), files, 6, endBeforeTheRun());
    scanTests::ChangingSink sink(results,
                                 {.word = change.word, .line = change.line, .change = [&change] {
                                    if (change.when == Change::When::WhileWritten)
                                      rewriteList(change.to);
                                  }});
    scan::ListScan scan(files, 5, keys, options);
    for (size_t i = 0; i < keys.size(); ++i) {
      dialog::writeWordHeading(files, 6, keys[i]);
      if (change.when == Change::When::BeforePass && change.word == i) {
        rewriteList(change.to);
        changed = true;
      }
      files.openFile("DRAV0494.NAM", 5, FileMode::Input);
      sink.startWord(i);
      if (Outcome passed = scan.pass(keys[i], sink); !passed)
        endBeforeTheRun().raise(passed.fault());
      files.closeFile(5);
    }
    files.closeFile(6);
    screen.redirectTo(nullptr);
    changed |= sink.changed();
  }
  ::close(fd);
  return {readFile("RESULTS.TXT"), readFile("STREAM"), changed};
}

// The failures of a scan (a list empty before its first line, a line past the longest) end the
// process; the tests compare those.
bool scansWithoutFailure(const std::string& list) {
  return !list.empty() && list[0] != '\x1A' && list.size() <= TextReader::maxText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The scans' files go into a folder of the fuzzer's own, gone again when the fuzzer ends
  // normally; one it ends on a crash keeps its folder, to look at.
  static char folder[] = "/tmp/dravseek-scan-fuzz.XXXXXX";
  static const bool inPlace = [] {
    if (::mkdtemp(folder) == nullptr || ::chdir(folder) != 0) return false;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  if (!inPlace) std::abort();
  if (size < 3) return 0;
  // The block: from a single byte to a few hundred, or the program's own.
  const size_t blockSize = data[0] == 255 ? TextReader::defaultBlockSize : 1 + data[0] * 3U;
  // The budget of the kept matches: none, one word's, two words', or plenty.
  constexpr size_t chunk = scan::KeptMatches::chunkSize;
  const size_t budgets[] = {0, chunk, 2 * chunk, size_t{8} << 20};
  const size_t budget = budgets[data[1] % 4];
  // One to four words, each a length byte and its bytes.
  const size_t wordCount = 1 + data[1] / 4 % 4;
  // The kept words searched by their pair filters, all through the literal set, or the rare ones
  // (by their first 64 bytes) through it; without the library the last two are the first.
  const scan::SetChoice sets[] = {
      {.kernel = scan::SetKernel::Pairs},
      {.kernel = scan::SetKernel::Literals, .sampleBytes = 0, .literalSetFrom = 0},
      {.kernel = scan::SetKernel::Literals, .sampleBytes = 64, .literalSetFrom = 0}};
  const scan::SetChoice set = sets[data[1] / 16 % 3];
  size_t at = 2;
  std::vector<std::string> keys;
  for (size_t i = 0; i < wordCount; ++i) {
    if (at >= size) return 0;
    const size_t length = data[at++] % 8;
    if (size - at < length) return 0;
    keys.push_back(capitals(std::string(reinterpret_cast<const char*>(data) + at, length)));
    at += length;
  }
  // The change: none, or before a word's pass, or while a word's lines are handed over; then the
  // word, the line, and the length of the list as it is first, the rest of the input being the
  // list it becomes.
  if (at >= size) return 0;
  Change change;
  change.when = static_cast<Change::When>(data[at++] % 3);
  size_t listSize = size - at;
  if (change.when != Change::When::Never) {
    if (size - at < 4) return 0;
    change.word = data[at] % wordCount;
    change.line = 1 + data[at + 1] % 16;
    listSize =
        std::min<size_t>(size - at - 4, static_cast<size_t>(data[at + 2]) << 8 | data[at + 3]);
    at += 4;
  }
  const std::string list(reinterpret_cast<const char*>(data) + at, listSize);
  change.to.assign(reinterpret_cast<const char*>(data) + at + listSize, size - at - listSize);
  if (!scansWithoutFailure(list) ||
      (change.when != Change::When::Never && !scansWithoutFailure(change.to)))
    return 0;
  // The first word reads the list itself, the first read: it reads whatever the list holds as it
  // goes, as every word's own read does.
  if (change.when == Change::When::WhileWritten && change.word == 0) return 0;

  const scan::ScanOptions byLines{.path = scan::ScanPath::Lines, .twoReads = false};
  const scan::ScanOptions byBlocks{.path = scan::ScanPath::Blocks, .twoReads = false};
  const scan::ScanOptions twoReads{
      .path = scan::ScanPath::Blocks, .twoReads = true, .budget = budget, .set = set};
  const scan::ScanOptions twoReadsByLines{
      .path = scan::ScanPath::Lines, .twoReads = true, .budget = budget};
  if (change.when != Change::When::WhileWritten) {
    const Scanned want = scanAll(list, keys, byLines, blockSize, change);
    for (const scan::ScanOptions& way : {byBlocks, twoReads, twoReadsByLines}) {
      const Scanned got = scanAll(list, keys, way, blockSize, change);
      if (got.results != want.results || got.stream != want.stream) std::abort();
    }
    return 0;
  }
  const bool linesWay = (data[1] & 64) != 0;
  const Scanned got = scanAll(list, keys, linesWay ? twoReadsByLines : twoReads, blockSize, change);
  // Seen while the word was written, the change is read for that word and every later one.
  Change seen = change;
  seen.when = got.changed ? Change::When::BeforePass : Change::When::Never;
  if (got.results == scanAll(list, keys, byLines, blockSize, seen).results) return 0;
  // A word whose lines the first read only counted, with no later word to place, reads the list
  // itself: it reads what its own read would, the block already read as it was and the rest as
  // it is now, as the word-by-word way does under the same change.
  if (got.results != scanAll(list, keys, linesWay ? byLines : byBlocks, blockSize, change).results)
    std::abort();
  return 0;
}
