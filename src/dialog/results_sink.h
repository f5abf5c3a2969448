#pragma once
// Where the list scan's findings go in the dialog: every matching line into RESULTS.TXT, and
// the progress row "NOW SEARCHING LINE #" for every line passed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.h"
#include "files/file_table.h"
#include "scan/scan_sink.h"

namespace dialog {

// The progress row of the scan.
inline const CountedRow scanProgress{.labelForeground = 10, .labelBackground = 4, .labelRow = 22,
                                     .labelColumn = 18, .label = "NOW SEARCHING LINE #        OF THE DRAVLIST",
                                     .numberForeground = 2, .numberBackground = 4, .numberRow = 22,
                                     .numberColumn = 39};

class ResultsSink final : public scan::ScanSink {
 public:
  ResultsSink(ScreenPrint& screen, FileTable& files, int16_t resultsFile)
      : screen_(screen), files_(files), resultsFile_(resultsFile), quiet_(files.quietLines(resultsFile)) {}

  void matchingLine(std::string_view line) override;
  bool takeLine(std::string_view line) override { return quiet_.take(line); }
  void linesPassed(int32_t first, int32_t last) override;
  uint64_t place() override { return files_.outputPosition(resultsFile_); }
  bool takeBack(uint64_t place) override { return files_.cutBack(resultsFile_, place); }

 private:
  ScreenPrint& screen_;
  FileTable& files_;
  const int16_t resultsFile_;
  QuietLines quiet_;
};

// The keys the scan will be asked for, in order, as reading back TEMPLIST.DAT written with these
// words gives them: its fields, in capitals.
std::vector<std::string> keysReadBack(const std::vector<std::string>& words);

}  // namespace dialog
