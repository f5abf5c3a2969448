// Where the screen's print path goes: into the cells, by the character rules, with the cursor
// hidden while printing; or, on a redirected standard output, to the stream with its own rules
// and column.
#include "console/text_screen.h"

#include "console/stream_writer.h"

namespace console {

int TextScreen::column() const { return stream_ != nullptr ? stream_->column() : column_; }

void TextScreen::writeText(std::string_view text) {
  settle();
  if (stream_ != nullptr) {
    stream_->writeText(text);
    return;
  }
  cursorVisible_ = false;
  writeDisplay(text);
}

void TextScreen::endLine() {
  settle();
  if (stream_ != nullptr) {
    stream_->endLine();
    return;
  }
  cursorVisible_ = false;
  displayLineBreak();
}

void TextScreen::sync() {
  settle();
  if (view_ != nullptr) view_->sync();
  if (stream_ != nullptr) stream_->flush();
}

}  // namespace console
