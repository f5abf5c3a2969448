#pragma once
// ScreenPrint: the dialog's side of the screen, the destination of its print statements: clear,
// setColours, moveCursor and the counted row besides the print path. While standard output is
// redirected the print path's text goes to the stream; the screen keeps only its colours and
// place.
#include <cstdint>
#include <string_view>

#include "console/screen_cells.h"
#include "print/print_item.h"
#include "runerror/call_site.h"

namespace console {

// The statements made once for every list line: the label in its colours at its place, then the
// line number in its colours at its place, each printed with a line end.
struct CountedRow {
  int16_t labelForeground = 7;
  int16_t labelBackground = 0;
  int16_t labelRow = 1;
  int16_t labelColumn = 1;
  std::string_view label;
  int16_t numberForeground = 7;
  int16_t numberBackground = 0;
  int16_t numberRow = 1;
  int16_t numberColumn = 1;
};

class ScreenPrint : public print::PrintDestination {
 public:
  ScreenPrint(const ScreenPrint&) = delete;
  ScreenPrint& operator=(const ScreenPrint&) = delete;

  virtual void clear(runerror::CallSite where = runerror::CallSite::current()) = 0;
  virtual void setColours(int16_t foreground, int16_t background,
                          runerror::CallSite where = runerror::CallSite::current()) = 0;
  virtual void moveCursor(int16_t row, int16_t column,
                          runerror::CallSite where = runerror::CallSite::current()) = 0;
  // The row's statement made for every number from first to last, in order, with the effect of
  // making them one by one. On a redirected output each of them goes out; on the display only
  // the last one is put into the cells, whole, once anybody looks.
  virtual void printCounted(const CountedRow& row, int32_t first, int32_t last,
                            runerror::CallSite where = runerror::CallSite::current()) = 0;

 protected:
  ScreenPrint() = default;
  ~ScreenPrint() = default;
};

}  // namespace console
