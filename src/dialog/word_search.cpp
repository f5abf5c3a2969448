// Word collection into TEMPLIST.DAT and the scan of the list into RESULTS.TXT: a pass for each
// word, in the order the words were typed, which the scan serves from at most two reads of a
// regular list.
//
// RESULTS.TXT: the heading line; for every word a line of byte 11, "RESULTS FROM " and the word,
// a line of byte 11, then every list line holding the word (ignoring case) as it was read; last a
// line of byte 12. Each line ends in CR LF.
#include <string>
#include <vector>

#include "console/line_input.h"
#include "console/screen_print.h"
#include "dialog/results_sink.h"
#include "dialog/search_dialog.h"
#include "files/capitals.h"
#include "files/file_table.h"
#include "files/text_reader.h"
#include "print/print_item.h"
#include "runerror/run_error.h"
#include "scan/list_scan.h"
#include "scan/span_source.h"

using console::ScreenPrint;
using files::capitals;
using files::FileMode;
using files::FileTable;
using files::ReadResult;
using files::TextReader;
using print::ItemEnd;
using print::PrintDestination;
using print::printItem;
using runerror::CallSite;
using runerror::Failure;
using runerror::Outcome;
using runerror::RunError;

namespace dialog {
namespace {

constexpr int16_t wordFile = 8;   // TEMPLIST.DAT while the words are typed
constexpr int16_t wordsBack = 3;  // TEMPLIST.DAT read back
constexpr int16_t listNameFile = 19;
constexpr int16_t resultsFile = 6;
constexpr int16_t listFile = 5;

// The word counters are 16 bits wide, and stepping past either end is an overflow, not a wrap.
int16_t wordCounterPlus(RunError& end, int16_t value, int delta,
                        CallSite where = CallSite::current()) {
  const int result = value + delta;
  if (result < INT16_MIN || result > INT16_MAX) {
    end.enterStatement(where);
    end.raiseError(Failure::Overflow);
  }
  return static_cast<int16_t>(result);
}

// The words as typed, in order. The count goes down by one for every word asked, and the asking
// stops once none is left; the first word is asked whatever the count, so a negative count asks
// for one.
std::vector<std::string> collectWords(const Services& run, int16_t wordCount) {
  ScreenPrint& screen = run.screen;
  FileTable& files = run.files;

  files.openFile("TEMPLIST.DAT", wordFile, FileMode::Output);
  int16_t wordsLeft = wordCount;
  int16_t itemNumber = 1;
  const std::string shadeMarks(76, '\xB0');
  const std::string wipe(78, ' ');
  std::vector<std::string> typed;
  do {
    screen.setColours(14, 4);
    printAt(screen, 12, 28, "TYPE IN ITEM NUMBER:");
    screen.setColours(15, 4);
    screen.moveCursor(12, 48);
    printItem(screen, itemNumber, ItemEnd::EndLine);
    wordsLeft = wordCounterPlus(run.end, wordsLeft, -1);
    itemNumber = wordCounterPlus(run.end, itemNumber, +1);

    screen.setColours(14, 4);
    printAt(screen, 13, 2, shadeMarks);
    screen.setColours(10, 4);
    screen.moveCursor(13, 1);
    const std::string word = run.input.readText("");
    printItem(files.fileDestination(wordFile), word, ItemEnd::EndLine);
    typed.push_back(word);
    printAt(screen, 13, 1, wipe);
  } while (wordsLeft >= 1);
  files.closeFile(wordFile);
  return typed;
}

// A.INF: the name of the list searched, on a line of its own.
void writeListName(FileTable& files, const std::string& listCode) {
  files.openFile("A.INF", listNameFile, FileMode::Output);
  PrintDestination& out = files.fileDestination(listNameFile);
  printItem(out, "DRAV", ItemEnd::Continue);
  printItem(out, listCode, ItemEnd::Continue);
  printItem(out, ".NAM", ItemEnd::EndLine);
  files.closeFile(listNameFile);
}

}  // namespace

void writeWordHeading(FileTable& files, int16_t number, const std::string& word) {
  printItem(files.fileDestination(number), verticalTab, ItemEnd::EndLine);
  {
    PrintDestination& out = files.fileDestination(number);
    printItem(out, resultsFrom, ItemEnd::Continue);
    printItem(out, word, ItemEnd::EndLine);
  }
  printItem(files.fileDestination(number), verticalTab, ItemEnd::EndLine);
}

namespace {

void scanList(const Services& run, const std::string& listCode,
              const std::vector<std::string>& typed) {
  ScreenPrint& screen = run.screen;
  FileTable& files = run.files;

  files.openFile("TEMPLIST.DAT", wordsBack, FileMode::Input);
  writeListName(files, listCode);
  const std::string listName = "DRAV" + listCode + ".NAM";

  files.openFile("RESULTS.TXT", resultsFile, FileMode::Output);
  printItem(files.fileDestination(resultsFile), resultsHeading, ItemEnd::EndLine);

  const std::string wipe(62, ' ');
  ResultsSink results(screen, files, resultsFile, run.end);
  scan::ListScan scan(files, listFile, keysReadBack(typed));
  do {
    const std::string word = files.readField(wordsBack);
    const std::string key = capitals(word);
    writeWordHeading(files, resultsFile, word);
    files.openFile(listName, listFile, FileMode::Input);
    screen.setColours(9, 4);
    printAt(screen, 20, 25, "NOW SCANING FOR ITEM:");
    screen.setColours(1, 4);
    printAt(screen, 20, 48, word);

    if (Outcome passed = scan.pass(key, results); !passed) run.end.raise(passed.fault());

    printAt(screen, 20, 19, wipe);
    files.closeFile(listFile);
  } while (!files.atEnd(wordsBack));

  printItem(files.fileDestination(resultsFile), formFeed, ItemEnd::EndLine);
  files.closeFile(wordsBack);
  files.closeFile(resultsFile);
}

}  // namespace

std::vector<std::string> keysReadBack(const std::vector<std::string>& words) {
  // TEMPLIST.DAT as written: every word and a line end.
  std::string text;
  for (const std::string& word : words) text += word + "\r\n";
  scan::SpanSource written(text);
  char block[4096];
  TextReader reader(written, block, sizeof block);
  std::vector<std::string> keys;
  std::string field;
  do {
    if (reader.readField(field) != ReadResult::Done) break;
    keys.push_back(capitals(field));
  } while (!reader.atEnd());
  return keys;
}

void runListScan(const Services& run, const std::string& listCode, int16_t wordCount) {
  scanList(run, listCode, collectWords(run, wordCount));
}

}  // namespace dialog
