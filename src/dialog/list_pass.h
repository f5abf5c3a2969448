#pragma once
// One pass of the list scan: every line of the list open under listFile read, each line that
// holds the key (ignoring case) written to resultsFile, and the progress row made for every line
// number in turn. The pass ends after the last line, or the run ends with the failure a read,
// a write or the line counter meets.
#include <cstdint>
#include <string_view>

#include "console/text_screen.h"
#include "runerror/call_site.h"

class FileTable;

namespace dialog {

enum class ScanPath {
  Blocks,  // whole stretches of the file's block at a time, the exact reader where needed
  Lines,   // every line through the exact reader, one at a time
};

// The statements of the scan that a failure report may name: the same for both paths.
struct ScanSites {
  CallSite readLine;
  CallSite writeLine;
  CallSite progress;
  CallSite nextLine;  // the line counter raised
  CallSite endTest;
};

// key: the word in capitals. firstLine: the number of the first line (1 in the dialog).
void scanListPass(FileTable& files, TextScreen& screen, int16_t listFile, int16_t resultsFile,
                  std::string_view key, const CountedRow& progress, int32_t firstLine, ScanPath path,
                  const ScanSites& sites);

}  // namespace dialog
