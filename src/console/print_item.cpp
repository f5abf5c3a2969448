// One print item on any destination: the item text, the fit rule, the terminator.
#include "console/print_item.h"

#include "runerror/run_error.h"

namespace {

void printText(PrintDestination& to, std::string_view text, ItemEnd end) {
  // An item that would run past the end of the line starts a new one, unless the line is still
  // empty: then it could not fit anywhere and simply wraps.
  const int width = to.width();
  const int column = to.column();
  const auto length = static_cast<long long>(text.size());
  if (width != PrintDestination::unlimitedWidth && length > width - (column - 1) && column != 1) {
    to.endLine();
  }
  to.writeText(text);
  if (end == ItemEnd::EndLine) to.endLine();
}

}  // namespace

std::string numberText(int32_t value) {
  // Widened before negating, so that the most negative value has its digits too.
  const int64_t wide = value;
  uint64_t magnitude = static_cast<uint64_t>(wide < 0 ? -wide : wide);
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::string text(1, value < 0 ? '-' : ' ');
  while (n > 0) text.push_back(digits[--n]);
  return text;
}

void printItem(PrintDestination& to, std::string_view text, ItemEnd end, CallSite where) {
  runError().enterStatement(where);
  printText(to, text, end);
}

void printItem(PrintDestination& to, int16_t value, ItemEnd end, CallSite where) {
  printItem(to, static_cast<int32_t>(value), end, where);
}

void printItem(PrintDestination& to, int32_t value, ItemEnd end, CallSite where) {
  runError().enterStatement(where);
  printText(to, numberText(value) + ' ', end);
}
