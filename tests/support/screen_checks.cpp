// Comparing what the terminal shows with the texts a test expects.
#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace e2e {

// Splits UTF-8 by the lead byte alone: 0xC3 0xA9 gives n = 2 and one entry. A stray continuation
// byte (0x80 to 0xBF) becomes an entry of its own, and substr cuts a sequence that the text ends
// too early.
std::vector<std::string> codePoints(std::string_view utf8) {
  std::vector<std::string> points;
  for (size_t i = 0; i < utf8.size();) {
    size_t n = 1;
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    points.emplace_back(utf8.substr(i, n));
    i += n;
  }
  return points;
}

// Takes one column per code point, the same rule by which shows() advances its column.
int cellCount(std::string_view utf8) { return static_cast<int>(codePoints(utf8).size()); }

::testing::AssertionResult shows(const PtySession& session, const Span& span) {
  const std::vector<std::string> points = codePoints(span.text);
  for (size_t i = 0; i < points.size(); ++i) {
    const int col = span.col + static_cast<int>(i);
    const Cell cell = session.cellAt(span.row, col);
    const bool blank = points[i] == " ";
    // A space shows no foreground, so only its glyph and background must match; blankFrom() can
    // therefore pass 0 as the foreground.
    if (cell.glyph != points[i] || cell.bg != span.bg || (!blank && cell.fg != span.fg)) {
      return ::testing::AssertionFailure()
             << "expected \"" << span.text << "\" in " << span.fg << " on " << span.bg << " at ("
             << span.row << ", " << span.col << "); cell (" << span.row << ", " << col
             << ") holds \"" << cell.glyph << "\" in " << cell.fg << " on " << cell.bg
             << " instead of \"" << points[i] << "\"\n"
             << session.dump();
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult blankFrom(const PtySession& session, int row, int col, int bg) {
  // Both ends count: with 80 columns and col 71 this makes 10 spaces. A col of cols() + 1 leaves
  // an empty text, which succeeds.
  return shows(
      session,
      Span{row, col, std::string(static_cast<size_t>(session.cols() - col + 1), ' '), 0, bg});
}

Cursor findText(const PtySession& session, std::string_view text) {
  const int cells = cellCount(text);
  for (int row = 1; row <= session.rows(); ++row) {
    // The last start still fits the whole text: 5 cells on 80 columns stop at column 76.
    for (int col = 1; col + cells - 1 <= session.cols(); ++col) {
      if (session.textAt(row, col, cells) == text) return Cursor{row, col, true};
    }
  }
  return Cursor{0, 0, false};
}

std::optional<std::string> reportRow(const PtySession& session, const std::string& message) {
  std::optional<std::string> found;
  for (int r = 1; r <= session.rows(); ++r) {
    if (session.rowText(r).rfind(message + " in module DS2_1NEW at address ", 0) != 0) continue;
    // A second matching row also gives nullopt, so a result means exactly one report on the
    // screen.
    if (found) return std::nullopt;
    found = session.rowText(r);
  }
  return found;
}

}  // namespace e2e
