// Program end's console output on the screen.
#include "console/console_writer.h"

#include <algorithm>

#include "console/screen_cells.h"

namespace console {

void ConsoleWriter::start() {
  if (started_) return;
  started_ = true;
  row_ = surface_.row();
  column_ = surface_.cursorColumn();
}

void ConsoleWriter::nextRow() {
  column_ = 1;
  if (row_ == screenRows) {
    surface_.scrollScreen();
  } else {
    ++row_;
  }
}

void ConsoleWriter::write(std::string_view text) {
  const ReportSurface::OneChange change(surface_);
  start();
  while (!text.empty()) {
    if (column_ > screenColumns) nextRow();
    const size_t room = static_cast<size_t>(screenColumns + 1 - column_);
    const std::string_view part = text.substr(0, room);
    surface_.writeOver(row_, column_, part);
    column_ += static_cast<int>(part.size());
    text.remove_prefix(part.size());
  }
  surface_.keepInView(row_);
}

void ConsoleWriter::lineEnd() {
  const ReportSurface::OneChange change(surface_);
  start();
  nextRow();
  // The print position stays inside the text window, and the window itself does not scroll.
  surface_.setPrintPosition(std::min(surface_.row() + 1, textWindowRows), 1);
  surface_.keepInView(row_);
}

}  // namespace console
