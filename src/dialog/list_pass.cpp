// One pass of the list scan. The plain way reads a line, capitalises it, searches it, writes it
// when it matches and makes the progress row, line after line. The block way gives the same
// files, stream and failures, but works on the file's read-ahead block in place: it finds the
// key over a whole stretch of lines at once, puts the matching lines into the results file's
// block without a print statement each while no write among them can fail, counts line ends only
// where a progress row must come before a write, and makes the progress row for a run of lines in
// one call. Whatever the plain line rules do not cover (a NUL,
// a byte 26, an LF that is line text, a very long line, a line across the block's edge, the
// last lines before the line counter overflows) it leaves to the exact reader, one line at a time.
#include "dialog/list_pass.h"

#include <cstring>
#include <string>

#include "dialog/block_search.h"
#include "dialog/search_dialog.h"
#include "files/file_table.h"
#include "files/open_file.h"
#include "runerror/run_error.h"

namespace dialog {
namespace {

// Stepping past the largest line number is an overflow, not a wrap.
int32_t nextLineNumber(int32_t value, const CallSite& where) {
  if (value == INT32_MAX) {
    runError().enterStatement(where);
    runError().raiseError(Failure::Overflow);
  }
  return value + 1;
}

class Pass {
 public:
  Pass(FileTable& files, TextScreen& screen, int16_t listFile, int16_t resultsFile,
       std::string_view key, const CountedRow& progress, int32_t firstLine, const ScanSites& sites)
      : files_(files), screen_(screen), listFile_(listFile), resultsFile_(resultsFile),
        key_(key), progress_(progress), sites_(sites), lineNumber_(firstLine),
        quiet_(files_.quietLines(resultsFile)) {}

  void byLines() {
    do exactLine();
    while (files_.atEnd(listFile_, sites_.endTest) == 0);
  }

  void byBlocks() {
    const KeyFinder finder(key_);
    do {
      if (!plainLines(finder)) exactLine();
    } while (files_.atEnd(listFile_, sites_.endTest) == 0);
  }

 private:
  void exactLine() {
    files_.readLine(listFile_, line_, sites_.readLine);
    capitalsInto(line_, capitalLine_);
    if (findText(1, capitalLine_, key_, sites_.readLine) != 0) writeLine(line_);
    screen_.printCounted(progress_, lineNumber_, lineNumber_, sites_.progress);
    lineNumber_ = nextLineNumber(lineNumber_, sites_.nextLine);
  }

  void writeLine(std::string_view line) {
    printItem(files_.fileDestination(resultsFile_, sites_.writeLine), line, ItemEnd::EndLine,
              sites_.writeLine);
  }

  // The progress row for every line before the current one not yet shown.
  void progressUpToHere() {
    if (lineNumber_ > shownUpTo_) {
      screen_.printCounted(progress_, shownUpTo_, lineNumber_ - 1, sites_.progress);
      shownUpTo_ = lineNumber_;
    }
  }

  // The whole lines at the start of the unread block that the plain rules cover, each handled as
  // the exact way would; false if there is none.
  bool plainLines(const KeyFinder& finder) {
    const std::string_view block = files_.unreadBytes(listFile_, sites_.readLine);
    // Every line of the stretch is counted without a test: the counter must not reach its
    // largest value within it.
    if (block.size() < 2 || lineNumber_ > INT32_MAX - static_cast<int64_t>(block.size())) return false;
    runError().checkSignals();
    const char* data = block.data();
    // Whole lines only: each ends in a CR that has a byte after it, which tells whether an LF
    // goes with the CR.
    PlainStretch plain = dialog::plainStretch(data, block.size());
    if (plain.end == block.size()) plain = {block.size() - 1, plain.returns - (data[block.size() - 1] == '\r' ? 1 : 0)};
    if (plain.returns == 0) return false;
    // The last line's CR; the lines of the stretch are the CRs before plain.end.
    const size_t stretch = static_cast<size_t>(static_cast<const char*>(memrchr(data, '\r', plain.end)) - data);
    const int32_t firstLine = lineNumber_;
    shownUpTo_ = lineNumber_;

    size_t pos = 0;  // the start of the next line
    // Line numbers are needed only where a progress row is made: counted up to there, from the
    // line start `counted` on, which is line number lineNumber_.
    size_t counted = 0;
    size_t room = quiet_.room();
    while (pos <= stretch) {
      const size_t found = finder.find(data, stretch, pos);
      if (found == stretch) break;
      const auto* before = static_cast<const char*>(memrchr(data + pos, '\r', found - pos));
      size_t lineStart = pos;
      if (before != nullptr) {
        lineStart = static_cast<size_t>(before - data) + 1;
        if (data[lineStart] == '\n') ++lineStart;
      }
      const size_t lineEnd =
          static_cast<size_t>(static_cast<const char*>(std::memchr(data + found, '\r', stretch + 1 - found)) - data);
      const std::string_view line(data + lineStart, lineEnd - lineStart);
      if (line.size() < OpenFile::blockSize && line.size() + 2 <= room) {
        // Nothing can fail or show before the line is in the file: its progress rows wait.
        quiet_.put(line);
        room -= line.size() + 2;
        pos = lineEnd + 1 + (data[lineEnd + 1] == '\n' ? 1 : 0);
      } else {
        lineNumber_ += static_cast<int32_t>(countReturns(data + counted, lineStart - counted));
        progressUpToHere();
        writeLine(line);
        room = quiet_.room();
        ++lineNumber_;
        pos = counted = lineEnd + 1 + (data[lineEnd + 1] == '\n' ? 1 : 0);
      }
    }
    lineNumber_ = firstLine + static_cast<int32_t>(plain.returns);
    if (pos <= stretch) pos = stretch + 1 + (data[stretch + 1] == '\n' ? 1 : 0);
    progressUpToHere();
    files_.consumeBytes(listFile_, pos);
    return true;
  }

  FileTable& files_;
  TextScreen& screen_;
  const int16_t listFile_;
  const int16_t resultsFile_;
  const std::string_view key_;
  const CountedRow& progress_;
  const ScanSites& sites_;
  int32_t lineNumber_;
  int32_t shownUpTo_ = 0;  // the progress row is made for every line before this one
  // The results file without a statement per line, where a write of the line cannot fail.
  QuietLines quiet_;
  std::string line_;
  std::string capitalLine_;
};

}  // namespace

void scanListPass(FileTable& files, TextScreen& screen, int16_t listFile, int16_t resultsFile,
                  std::string_view key, const CountedRow& progress, int32_t firstLine, ScanPath path,
                  const ScanSites& sites) {
  Pass pass(files, screen, listFile, resultsFile, key, progress, firstLine, sites);
  // A key holding a CR or an LF can only match lines that the plain rules do not cover, and an
  // empty one matches every line that is not empty: both are left to the exact reader.
  const bool plainKey = !key.empty() && key.find_first_of("\r\n") == std::string_view::npos;
  if (path == ScanPath::Blocks && plainKey) {
    pass.byBlocks();
  } else {
    pass.byLines();
  }
}

}  // namespace dialog
