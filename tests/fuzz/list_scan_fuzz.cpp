// The scan of arbitrary list bytes for a few arbitrary words, over blocks of a size the input
// chooses: every word by blocks, and all words in one read with a budget and a kernel for the
// kept words the input chooses, against every word read line by line. RESULTS.TXT and the progress stream must be the same
// byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/stream_writer.h"
#include "console/text_screen.h"
#include "dialog/results_sink.h"
#include "dialog/search_dialog.h"
#include "files/file_table.h"
#include "files/text_reader.h"
#include "scan/kept_matches.h"
#include "scan/list_scan.h"

namespace {

std::string readFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// RESULTS.TXT and the stream, one after the other.
std::string scanAll(const std::vector<std::string>& keys, const scan::ScanOptions& options, size_t blockSize) {
  // One screen for every scan, as a run has.
  static TextScreen screen;
  const int fd = ::open("STREAM", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    StreamWriter stream(fd);
    screen.redirectTo(&stream);
    FileTable files({.inputBlockSize = blockSize, .writeAhead = {}});
    files.openFile("RESULTS.TXT", 6, FileMode::Output);
    dialog::ResultsSink sink(screen.print(), files, 6);
    scan::ListScan scan(files, 5, keys, options);
    for (const std::string& key : keys) {
      printItem(files.fileDestination(6), key, ItemEnd::EndLine);
      files.openFile("DRAV0494.NAM", 5, FileMode::Input);
      scan.pass(key, sink);
      files.closeFile(5);
    }
    files.closeFile(6);
    screen.redirectTo(nullptr);
  }
  ::close(fd);
  return readFile("RESULTS.TXT") + '\x01' + readFile("STREAM");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool inPlace = [] {
    char pattern[] = "/tmp/dravseek-scan-fuzz.XXXXXX";
    return ::mkdtemp(pattern) != nullptr && ::chdir(pattern) == 0;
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
  const scan::SetChoice sets[] = {{.kernel = scan::SetKernel::Pairs},
                                  {.kernel = scan::SetKernel::Literals, .sampleBytes = 0, .literalSetFrom = 0},
                                  {.kernel = scan::SetKernel::Literals, .sampleBytes = 64, .literalSetFrom = 0}};
  const scan::SetChoice set = sets[data[1] / 16 % 3];
  size_t at = 2;
  std::vector<std::string> keys;
  for (size_t i = 0; i < wordCount; ++i) {
    if (at >= size) return 0;
    const size_t length = data[at++] % 8;
    if (size - at < length) return 0;
    keys.push_back(dialog::capitals(std::string(reinterpret_cast<const char*>(data) + at, length)));
    at += length;
  }
  const std::string list(reinterpret_cast<const char*>(data) + at, size - at);
  // The failures of a scan (a list empty before its first line, a line past the longest) end the
  // process; the tests compare those.
  if (list.empty() || list[0] == '\x1A' || list.size() > TextReader::maxText) return 0;
  {
    std::ofstream out("DRAV0494.NAM", std::ios::binary | std::ios::trunc);
    out << list;
  }
  const scan::ScanOptions byLines{.path = scan::ScanPath::Lines, .onePass = false};
  const scan::ScanOptions byBlocks{.path = scan::ScanPath::Blocks, .onePass = false};
  const scan::ScanOptions oneRead{.path = scan::ScanPath::Blocks, .onePass = true, .budget = budget, .set = set};
  const std::string want = scanAll(keys, byLines, blockSize);
  if (scanAll(keys, byBlocks, blockSize) != want || scanAll(keys, oneRead, blockSize) != want) std::abort();
  return 0;
}
