// The print question, printing RESULTS.TXT line by line, and the farewell.
#include <string>

#include "console/line_input.h"
#include "console/screen_print.h"
#include "dialog/search_dialog.h"
#include "files/capitals.h"
#include "files/file_table.h"
#include "print/print_item.h"
#include "runerror/run_error.h"

using console::ScreenPrint;
using files::capitals;
using files::FileMode;
using files::FileTable;
using print::ItemEnd;
using print::printItem;

namespace dialog {
namespace {

constexpr int16_t resultsForPrinting = 4;

void printResults(const Services& run) {
  FileTable& files = run.files;
  files.openFile("RESULTS.TXT", resultsForPrinting, FileMode::Input);
  do {
    const std::string line = files.readLine(resultsForPrinting);
    printItem(files.printerDestination(), line, ItemEnd::EndLine);
  } while (!files.atEnd(resultsForPrinting));
  // A printer command has taken every line and ended well, or printing fails here, before the
  // farewell.
  files.endPrintJob();
  // File 4 stays open: program end closes it.
}

}  // namespace

void runPrintQuestion(const Services& run) {
  ScreenPrint& screen = run.screen;
  for (;;) {
    screen.setColours(11, 4);
    printAt(screen, 10, 20, " WOULD YOU LIKE TO PRINT OUT THE RESULTS?");
    screen.setColours(3, 4);
    printAt(screen, 11, 25, "   Hit Y for Yes And N for No");
    screen.setColours(10, 4);
    screen.moveCursor(12, 35);
    const std::string answer = run.input.readText("  (Y/N)");
    const std::string decision = capitals(answer);
    if (decision == "Y") {
      printResults(run);
      break;
    }
    if (decision == "N") break;
  }

  screen.setColours(9, 7);
  printAt(screen, 13, 11, "THANX FOR USING DRAVSEEK v2.1! PLEASE READ DSEEK2_1.DOC! L8R");
  run.files.deleteFile("TEMPLIST.DAT");
  run.files.deleteFile("A.INF");
  screen.moveCursor(24, 1);
  run.end.endProgram();
}

}  // namespace dialog
