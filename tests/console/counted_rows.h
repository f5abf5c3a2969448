#pragma once
// The counted row of the list scan, and its statement made the way the dialog would make it,
// item by item: what printCounted must come to, on the screen and on a redirected stream.
#include "console/text_screen.h"
#include "print/print_item.h"

namespace counted {

inline const console::CountedRow scanRow{.labelForeground = 10,
                                         .labelBackground = 4,
                                         .labelRow = 22,
                                         .labelColumn = 18,
                                         .label = "NOW SEARCHING LINE #        OF THE DRAVLIST",
                                         .numberForeground = 2,
                                         .numberBackground = 4,
                                         .numberRow = 22,
                                         .numberColumn = 39};

inline console::CountedRow withPlaces(console::CountedRow row, int16_t labelRow,
                                      int16_t labelColumn, int16_t numberRow,
                                      int16_t numberColumn) {
  row.labelRow = labelRow;
  row.labelColumn = labelColumn;
  row.numberRow = numberRow;
  row.numberColumn = numberColumn;
  return row;
}

inline void statementsOneByOne(console::TextScreen& s, const console::CountedRow& row,
                               int32_t first, int32_t last) {
  for (int64_t number = first; number <= last; ++number) {
    s.print().setColours(row.labelForeground, row.labelBackground);
    s.print().moveCursor(row.labelRow, row.labelColumn);
    print::printItem(s.print(), row.label, print::ItemEnd::EndLine);
    s.print().setColours(row.numberForeground, row.numberBackground);
    s.print().moveCursor(row.numberRow, row.numberColumn);
    print::printItem(s.print(), static_cast<int32_t>(number), print::ItemEnd::EndLine);
  }
}

// What comes after a call: nothing, a look at the model, another print statement, a flush (a
// key wait), a failure report.
enum class Then { Nothing, Look, Print, Flush, Report };

struct Call {
  int32_t first;
  int32_t last;
  Then then = Then::Nothing;
  const console::CountedRow* row = &scanRow;
};

inline void otherPrint(console::TextScreen& s) {
  s.print().setColours(14, 1);
  s.print().moveCursor(22, 50);
  print::printItem(s.print(), "##", print::ItemEnd::EndLine);
}

}  // namespace counted
