// One print item on any destination: the item text, the fit rule, the terminator.
#include "print/print_item.h"

using runerror::CallSite;

using runerror::CallSite;

namespace print {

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

// The sign position and up to ten digits.
constexpr size_t numberTextMax = 11;

size_t formatNumber(int32_t value, char* text) {
  // Widened before negating, so that the most negative value has its digits too.
  const int64_t wide = value;
  const auto magnitude = static_cast<uint64_t>(wide < 0 ? -wide : wide);
  const int count = decimalDigits(magnitude);
  text[0] = value < 0 ? '-' : ' ';
  putDecimalDigits(text + 1, count, magnitude);
  return static_cast<size_t>(count) + 1;
}

}  // namespace

std::string numberText(int32_t value) {
  char text[numberTextMax];
  return std::string(text, formatNumber(value, text));
}

void printItem(PrintDestination& to, std::string_view text, ItemEnd end, CallSite where) {
  to.beginStatement(where);
  printText(to, text, end);
}

void printItem(PrintDestination& to, int16_t value, ItemEnd end, CallSite where) {
  printItem(to, static_cast<int32_t>(value), end, where);
}

void printItem(PrintDestination& to, int32_t value, ItemEnd end, CallSite where) {
  to.beginStatement(where);
  // Formatted on the stack: the list scan prints a line number for every list line.
  char text[numberTextMax + 1];
  const size_t length = formatNumber(value, text);
  text[length] = ' ';
  printText(to, std::string_view(text, length + 1), end);
}

}  // namespace print
