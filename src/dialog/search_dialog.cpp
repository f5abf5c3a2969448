// The entry screen, the word count and the repaint after the scan.
#include "dialog/search_dialog.h"

#include "console/line_input.h"
#include "console/screen_print.h"
#include "print/print_item.h"
#include "runerror/run_error.h"

using console::LineInput;
using console::ScreenPrint;
using console::textWindowRows;
using print::ItemEnd;
using print::printItem;
using runerror::CallSite;
using runerror::RunError;

namespace dialog {

void printAt(ScreenPrint& screen, int16_t row, int16_t column, std::string_view text,
             CallSite where) {
  screen.moveCursor(row, column, where);
  printItem(screen, text, ItemEnd::EndLine, where);
}

namespace {

// One more than the screen is wide: each print wraps one blank onto the next row, so 24 of them
// scroll every row of the text window in blank, in the colours set, wherever we start.
void blankTextWindow(ScreenPrint& screen) {
  const std::string blankLine(81, ' ');
  screen.setColours(14, 4);
  for (int i = 0; i < textWindowRows; ++i) printItem(screen, blankLine, ItemEnd::EndLine);
}

// The marks the entry screen draws with: a double underline under a character cell, and a
// shaded cell for each character the answer may take.
constexpr char underlineMark = '\xDF';
constexpr char shadeMark = '\xB0';

// The text window blanked, and the welcome line at its top.
void paintWelcome(ScreenPrint& screen) {
  blankTextWindow(screen);
  printAt(screen, 3, 25, "WELCOME TO DRAVSEEK Version 2.1");
}

// The example under the question, its list code underlined twice, and the shaded field.
void showListCodeQuestion(ScreenPrint& screen) {
  screen.setColours(7, 4);
  printAt(screen, 5, 10, "PLEASE INPUT THE DATE OF THE DRAVLIST YOU WISH TO BE SEARCHED.");
  printAt(screen, 6, 3, "   EXAMPLE: IF THE FILENAME OF THE DRAVLIST IS DRAV0494.NAM TYPE IN 0494");
  screen.setColours(3, 4);
  printAt(screen, 6, 54, "0494");
  printAt(screen, 6, 71, "0494");
  const std::string underline4(4, underlineMark);
  printAt(screen, 7, 54, underline4);
  printAt(screen, 7, 71, underline4);

  screen.setColours(14, 4);
  printAt(screen, 7, 38, std::string(4, shadeMark));
}

void showCountQuestion(ScreenPrint& screen) {
  screen.setColours(15, 4);
  printAt(screen, 8, 36, "THANKS");
  screen.setColours(7, 4);
  printAt(screen, 9, 2,
          " NOW PLEASE INPUT THE NUMBER OF ITEMS THAT YOU WANT TO SEARCH FOR. LIMIT = 50");
  screen.setColours(14, 4);
  printAt(screen, 10, 39, std::string(2, shadeMark));
}

// No words or more than the scan takes: the message on a cleared screen, and a normal end.
[[noreturn]] void refuseCount(ScreenPrint& screen, RunError& end) {
  screen.clear();
  screen.setColours(14, 1);
  printAt(screen, 13, 15, "YOU INPUT INCORRECT INFO. PLEASE RUN DRAVSEEK AGAIN");
  end.endProgram();
}

std::string askListCode(ScreenPrint& screen, LineInput& input) {
  showListCodeQuestion(screen);
  screen.setColours(10, 4);
  screen.moveCursor(7, 36);
  return input.readText("");
}

// The number of words to look for, 1 to 50; any other ends the run.
int16_t askWordCount(ScreenPrint& screen, LineInput& input, RunError& end) {
  showCountQuestion(screen);
  screen.setColours(10, 4);
  screen.moveCursor(10, 37);
  const int16_t wordCount = input.readWholeNumber("");
  if (wordCount > 50 || wordCount == 0) refuseCount(screen, end);
  return wordCount;
}

}  // namespace

void runSearchDialog(const Services& run) {
  ScreenPrint& screen = run.screen;
  screen.clear();
  screen.setColours(14, 4);
  paintWelcome(screen);
  const std::string listCode = askListCode(screen, run.input);
  const int16_t wordCount = askWordCount(screen, run.input, run.end);
  screen.setColours(15, 4);
  printAt(screen, 11, 36, "THANKS");
  runListScan(run, listCode, wordCount);
  // The scan has written over the text window: it is painted again under the print question.
  paintWelcome(screen);
  runPrintQuestion(run);
}

}  // namespace dialog
