// Program end's console output on the screen.
#include "console/console_writer.h"

#include <algorithm>

void ConsoleWriter::start() {
  if (started_) return;
  started_ = true;
  row_ = screen_.row();
  column_ = screen_.cursorColumn();
}

void ConsoleWriter::nextRow() {
  column_ = 1;
  if (row_ == screenRows) {
    screen_.scrollScreen();
  } else {
    ++row_;
  }
}

void ConsoleWriter::write(std::string_view text) {
  const TextScreen::OneChange change(screen_);
  start();
  while (!text.empty()) {
    if (column_ > screenColumns) nextRow();
    const size_t room = static_cast<size_t>(screenColumns + 1 - column_);
    const std::string_view part = text.substr(0, room);
    screen_.writeOver(row_, column_, part);
    column_ += static_cast<int>(part.size());
    text.remove_prefix(part.size());
  }
  screen_.keepInView(row_);
}

void ConsoleWriter::lineEnd() {
  const TextScreen::OneChange change(screen_);
  start();
  nextRow();
  // The print position stays inside the text window, and the window itself does not scroll.
  screen_.setPrintPosition(std::min(screen_.row() + 1, textWindowRows), 1);
  screen_.keepInView(row_);
}
