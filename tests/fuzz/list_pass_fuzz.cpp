// One pass of the list scan over arbitrary list bytes and an arbitrary word, over blocks of a
// size the input chooses, against the line-by-line pass: RESULTS.TXT and the progress stream
// must be the same byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/stream_writer.h"
#include "console/text_screen.h"
#include "dialog/list_pass.h"
#include "dialog/search_dialog.h"
#include "files/file_table.h"
#include "files/text_reader.h"

namespace {

std::string readFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// RESULTS.TXT and the stream, one after the other.
std::string onePass(const std::string& key, dialog::ScanPath path, size_t blockSize) {
  static const dialog::ScanSites sites{.readLine = CallSite::current(), .writeLine = CallSite::current(),
                                       .progress = CallSite::current(), .nextLine = CallSite::current(),
                                       .endTest = CallSite::current()};
  static const CountedRow progress{.labelForeground = 10, .labelBackground = 4, .labelRow = 22,
                                   .labelColumn = 18, .label = "NOW SEARCHING LINE #        OF THE DRAVLIST",
                                   .numberForeground = 2, .numberBackground = 4, .numberRow = 22,
                                   .numberColumn = 39};
  // One screen and one file table for every pass, as a run has.
  static TextScreen screen;
  static FileTable files;
  const int fd = ::open("STREAM", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    StreamWriter stream(fd);
    screen.redirectTo(&stream);
    files.setInputBlockSize(blockSize);
    files.openFile("DRAV0494.NAM", 5, FileMode::Input);
    files.openFile("RESULTS.TXT", 6, FileMode::Output);
    dialog::scanListPass(files, screen, 5, 6, key, progress, 1, path, sites);
    files.closeFile(5);
    files.closeFile(6);
    screen.redirectTo(nullptr);
  }
  ::close(fd);
  return readFile("RESULTS.TXT") + '\x01' + readFile("STREAM");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool inPlace = [] {
    char pattern[] = "/tmp/dravseek-pass-fuzz.XXXXXX";
    return ::mkdtemp(pattern) != nullptr && ::chdir(pattern) == 0;
  }();
  if (!inPlace) std::abort();
  if (size < 2) return 0;
  // The block: from a single byte to a few hundred, or the program's own.
  const size_t blockSize = data[0] == 255 ? TextReader::defaultBlockSize : 1 + data[0] * 3U;
  const size_t wordLength = data[1] % 8;
  if (size < 2 + wordLength) return 0;
  const std::string word(reinterpret_cast<const char*>(data) + 2, wordLength);
  const std::string list(reinterpret_cast<const char*>(data) + 2 + wordLength, size - 2 - wordLength);
  // The failures of a pass (a list empty before its first line, a line past the longest) end the
  // process; the tests compare those.
  if (list.empty() || list[0] == '\x1A' || list.size() > TextReader::maxText) return 0;
  {
    std::ofstream out("DRAV0494.NAM", std::ios::binary | std::ios::trunc);
    out << list;
  }
  const std::string key = dialog::capitals(word);
  if (onePass(key, dialog::ScanPath::Blocks, blockSize) != onePass(key, dialog::ScanPath::Lines, blockSize)) {
    std::abort();
  }
  return 0;
}
