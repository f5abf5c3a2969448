#pragma once
// The program's one dialog: paint the red screen, ask for the list code and the number of words,
// collect the words and scan the list, then ask whether to print, say goodbye and end.
#include <cstdint>
#include <string>
#include <string_view>

#include "runerror/call_site.h"

namespace files {
class FileTable;
}
namespace console {
class LineInput;
}
namespace runerror {
class RunError;
}
namespace console {
class ScreenPrint;
}

namespace dialog {

// What the dialog works with, made for the run and handed in.
struct Services {
  console::ScreenPrint& screen;
  console::LineInput& input;
  files::FileTable& files;
  runerror::RunError& end;  // where the dialog's own failures and its normal end go
};

// Runs the whole dialog; it ends the run and never returns.
[[noreturn]] void runSearchDialog(const Services& run);

// Collects the words into TEMPLIST.DAT, scans the list for them and writes RESULTS.TXT.
void runListScan(const Services& run, const std::string& listCode, int16_t wordCount);

// The print question, the printing and the farewell; ends the run.
[[noreturn]] void runPrintQuestion(const Services& run);

// moveCursor to (row, column), then the text with a line end.
void printAt(console::ScreenPrint& screen, int16_t row, int16_t column, std::string_view text,
             runerror::CallSite where = runerror::CallSite::current());

}  // namespace dialog
