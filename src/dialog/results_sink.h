#pragma once
// Where the list scan's findings go in the dialog: every matching line into RESULTS.TXT, and
// the progress row "NOW SEARCHING LINE #" for every line passed. The lines of later words may be
// placed ahead at their own places, laid out from their counts: the layout is RESULTS.TXT's
// format, the heading before each word's lines and the form feed after the last.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_print.h"
#include "files/file_table.h"
#include "runerror/run_error.h"
#include "scan/scan_sink.h"

namespace dialog {

// The lines RESULTS.TXT holds besides the list's: the heading of the file, before a word's lines
// the vertical tab, "RESULTS FROM " with the word and the vertical tab again, and the form feed
// after the last word's.
inline constexpr std::string_view resultsHeading =
    "###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-";
inline constexpr std::string_view verticalTab = "\x0B";
inline constexpr std::string_view resultsFrom = "RESULTS FROM ";
inline constexpr std::string_view formFeed = "\x0C";

// The progress row of the scan.
inline const console::CountedRow scanProgress{
    .labelForeground = 10,
    .labelBackground = 4,
    .labelRow = 22,
    .labelColumn = 18,
    .label = "NOW SEARCHING LINE #        OF THE DRAVLIST",
    .numberForeground = 2,
    .numberBackground = 4,
    .numberRow = 22,
    .numberColumn = 39};

class ResultsSink final : public scan::ScanSink {
 public:
  // `end` follows the run's signals at the scan's safe points.
  ResultsSink(console::ScreenPrint& screen, files::FileTable& files, int16_t resultsFile,
              runerror::RunError& end);
  ~ResultsSink();

  void matchingLine(std::string_view line) override;
  bool takeLine(std::string_view line) override { return quiet_.take(line); }
  void linesPassed(int32_t first, int32_t last) override;
  uint64_t place() override { return files_.outputPosition(resultsFile_); }
  bool takeBack(uint64_t place) override { return files_.cutBack(resultsFile_, place); }

  bool layOut(std::span<const Section> sections) override;
  bool atSection(size_t section) override;
  void placeLine(size_t section, std::string_view line) override;
  void placeLines(size_t section, std::string_view lines) override;
  void placed() override;
  void passPlaced(uint64_t lines, uint64_t textBytes) override;
  void dropLayout() override;
  void safePoint() override;

 private:
  // A section laid out: where its lines begin, and the bytes of them gathered to be written at
  // their place in one write.
  struct Laid {
    uint64_t start = 0;
    uint64_t written = 0;  // bytes of its lines at their place so far
    std::unique_ptr<char[]> gathered;
    size_t held = 0;
  };
  // The bytes the section's gathering may take before the next edge a write may end at.
  static size_t toEdge(const Laid& section);
  void gather(Laid& section, std::string_view bytes);
  void writeGathered(Laid& section);

  console::ScreenPrint& screen_;
  files::FileTable& files_;
  const int16_t resultsFile_;
  runerror::RunError& end_;
  files::QuietLines quiet_;
  std::vector<Laid> laid_;
};

// The lines in RESULTS.TXT, open under `number`, before a word's findings: as many bytes as the
// sink lays out for them.
void writeWordHeading(files::FileTable& files, int16_t number, const std::string& word);

// The keys the scan will be asked for, in order, as reading back TEMPLIST.DAT written with these
// words gives them: its fields, in capitals.
std::vector<std::string> keysReadBack(const std::vector<std::string>& words);

}  // namespace dialog
