// The line editor: what each key does to the answer, and how the answer's cells follow it.
//
// The answer occupies consecutive cells from the anchor, 80 to a row. Only the cells from the
// first changed character on are written again, so a key costs the display one short rewrite.
#include "console/line_editor.h"

#include <algorithm>
#include <array>

namespace console {

namespace {

constexpr uint8_t blankCode = ' ';
constexpr size_t tabStop = 8;

struct CodeAction {
  uint8_t code;
  EditAction action;
};

// Character codes that do something other than being typed. Every code not listed is typed.
// clang-format off
constexpr std::array codeActions{
    CodeAction{0, EditAction::Bell},          CodeAction{2, EditAction::WordLeft},
    CodeAction{3, EditAction::Break},         CodeAction{5, EditAction::EraseToEnd},
    CodeAction{6, EditAction::WordRight},     CodeAction{7, EditAction::Bell},
    CodeAction{8, EditAction::DeleteBefore},  CodeAction{9, EditAction::Tab},
    CodeAction{10, EditAction::NothingInsertOff}, CodeAction{11, EditAction::ToStart},
    CodeAction{12, EditAction::Bell},         CodeAction{13, EditAction::Finish},
    CodeAction{14, EditAction::ToEnd},        CodeAction{18, EditAction::SwitchInsert},
    CodeAction{20, EditAction::KeyLine},      CodeAction{21, EditAction::EraseAll},
    CodeAction{27, EditAction::EraseAll},     CodeAction{28, EditAction::Right},
    CodeAction{29, EditAction::Left},         CodeAction{30, EditAction::Bell},
    CodeAction{31, EditAction::Bell},
};
// clang-format on

struct SpecialAction {
  SpecialKey key;
  EditAction action;
};

// Special keys with an action. Every special key not listed only sounds the bell.
// clang-format off
constexpr std::array specialActions{
    SpecialAction{SpecialKey::Delete, EditAction::DeleteAt},
    SpecialAction{SpecialKey::Insert, EditAction::SwitchInsert},
    SpecialAction{SpecialKey::Home, EditAction::ToStart},
    SpecialAction{SpecialKey::End, EditAction::ToEnd},
    SpecialAction{SpecialKey::Left, EditAction::Left},
    SpecialAction{SpecialKey::Right, EditAction::Right},
    SpecialAction{SpecialKey::CtrlLeft, EditAction::WordLeft},
    SpecialAction{SpecialKey::CtrlRight, EditAction::WordRight},
    SpecialAction{SpecialKey::CtrlEnd, EditAction::EraseToEnd},
    SpecialAction{SpecialKey::F1, EditAction::Nothing},  SpecialAction{SpecialKey::F2, EditAction::Nothing},
    SpecialAction{SpecialKey::F3, EditAction::Nothing},  SpecialAction{SpecialKey::F4, EditAction::Nothing},
    SpecialAction{SpecialKey::F5, EditAction::Nothing},  SpecialAction{SpecialKey::F6, EditAction::Nothing},
    SpecialAction{SpecialKey::F7, EditAction::Nothing},  SpecialAction{SpecialKey::F8, EditAction::Nothing},
    SpecialAction{SpecialKey::F9, EditAction::Nothing},  SpecialAction{SpecialKey::F10, EditAction::Nothing},
    SpecialAction{SpecialKey::F11, EditAction::Nothing}, SpecialAction{SpecialKey::F12, EditAction::Nothing},
};
// clang-format on

bool isWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

EditAction editActionOf(Key key) {
  if (key.special) {
    for (const SpecialAction& s : specialActions) {
      if (s.key == key.specialKey) return s.action;
    }
    return EditAction::Bell;
  }
  for (const CodeAction& c : codeActions) {
    if (c.code == key.code) return c.action;
  }
  return EditAction::Type;
}

LineEditor::LineEditor(EditSurface& surface, bool echo) : surface_(surface), echo_(echo) {
  anchorRow_ = surface_.row();
  anchorColumn_ = surface_.cursorColumn();
  if (!echo_) return;
  // A full row breaks first, and the answer starts on a blank cell at column 1 of the next.
  if (anchorColumn_ > screenColumns) {
    surface_.displayLineBreak();
    anchorRow_ = surface_.row();
    anchorColumn_ = 1;
    surface_.putCell(anchorRow_, anchorColumn_, blankCode);
    surface_.setPrintPosition(anchorRow_, anchorColumn_);
  }
}

EditStep LineEditor::feed(Key key) {
  const EditAction action = editActionOf(key);
  if (action == EditAction::Type) {
    if (pending_.size() == maxGroup) putPending();
    pending_.push_back(static_cast<char>(key.code));
    return EditStep::More;
  }
  putPending();
  if (action == EditAction::Finish) return EditStep::Done;
  if (action == EditAction::Break) return EditStep::Break;
  act(action);
  return EditStep::More;
}

void LineEditor::idle() { putPending(); }

void LineEditor::putPending() {
  if (pending_.empty()) return;
  const std::string group = std::move(pending_);
  pending_.clear();
  putGroup(group);
}

// A group goes in whole or not at all: a group typed ahead that does not fit is not cut.
void LineEditor::putGroup(std::string_view group) {
  const size_t oldLength = text_.size();
  const size_t from = cursor_;
  if (insert_) {
    if (oldLength + group.size() > maxLength) {
      surface_.bell();
      return;
    }
    text_.insert(cursor_, group);
  } else {
    const size_t replaced = std::min(group.size(), oldLength - cursor_);
    const size_t growth = group.size() - replaced;
    if (growth > 0 && oldLength + growth > maxLength) {
      surface_.bell();
      return;
    }
    text_.replace(cursor_, replaced, group);
  }
  cursor_ += group.size();
  show(from, oldLength);
}

// One function per action; Type, Finish and Break never come here, feed takes them.
void LineEditor::act(EditAction action) {
  switch (action) {
    case EditAction::DeleteBefore: return deleteBefore();
    case EditAction::DeleteAt: return deleteAt();
    case EditAction::SwitchInsert: return switchInsert();
    case EditAction::Tab: return tab();
    case EditAction::ToStart: return moveTo(0);
    case EditAction::ToEnd: return moveTo(text_.size());
    case EditAction::Left: return moveTo(cursor_ > 0 ? cursor_ - 1 : 0);
    case EditAction::Right: return right();
    case EditAction::WordLeft: return moveTo(wordStartBefore(cursor_));
    case EditAction::WordRight: return moveTo(wordStartAfter(cursor_));
    case EditAction::EraseToEnd: return eraseFrom(cursor_);
    case EditAction::EraseAll: return eraseFrom(0);
    case EditAction::NothingInsertOff: return insertOff();
    case EditAction::KeyLine: return switchKeyLine();
    case EditAction::Bell: return surface_.bell();
    case EditAction::Nothing:
    case EditAction::Type:
    case EditAction::Finish:
    case EditAction::Break: return;
  }
}

// At the start, Backspace takes the first character instead; on an empty answer, nothing.
void LineEditor::deleteBefore() {
  if (cursor_ > 0) --cursor_;
  deleteAt();
}

void LineEditor::deleteAt() {
  if (cursor_ >= text_.size()) return;
  const size_t oldLength = text_.size();
  text_.erase(cursor_, 1);
  show(cursor_, oldLength);
}

void LineEditor::switchInsert() { insert_ = !insert_; }

void LineEditor::insertOff() { insert_ = false; }

// Blanks up to the next tab stop, typed as one group in the current mode.
void LineEditor::tab() { putGroup(std::string(tabStop - cursor_ % tabStop, ' ')); }

// Every move of the cursor puts insert mode off.
void LineEditor::moveTo(size_t index) {
  cursor_ = index;
  insertOff();
  placeCursor();
}

// Right at the end of the answer types a blank, in the mode as it was.
void LineEditor::right() {
  if (cursor_ < text_.size()) {
    moveTo(cursor_ + 1);
    return;
  }
  putGroup(" ");
  insertOff();
}

// A word is a run of letters and digits; a move by words skips what lies between them.
size_t LineEditor::wordStartBefore(size_t index) const {
  while (index > 0 && !isWordCharacter(text_[index - 1])) --index;
  while (index > 0 && isWordCharacter(text_[index - 1])) --index;
  return index;
}

size_t LineEditor::wordStartAfter(size_t index) const {
  while (index < text_.size() && isWordCharacter(text_[index])) ++index;
  while (index < text_.size() && !isWordCharacter(text_[index])) ++index;
  return index;
}

// The answer loses everything from `index` on, and the cursor stands there.
void LineEditor::eraseFrom(size_t index) {
  const size_t oldLength = text_.size();
  text_.erase(index);
  cursor_ = index;
  insertOff();
  show(index, oldLength);
}

// The key line is the screen's, and it stays as switched for the rest of the run.
void LineEditor::switchKeyLine() {
  surface_.setKeyLine(!surface_.keyLineShown());
  placeCursor();
}

int LineEditor::rowOf(size_t index) const {
  return anchorRow_ +
         static_cast<int>((static_cast<size_t>(anchorColumn_ - 1) + index) / screenColumns);
}

int LineEditor::columnOf(size_t index) const {
  return static_cast<int>((static_cast<size_t>(anchorColumn_ - 1) + index) % screenColumns) + 1;
}

// A cell below the text window first scrolls the window up by a line break from its last row,
// as printing would; the anchor moves up with the rows.
void LineEditor::putAt(size_t index, uint8_t ch) {
  for (;;) {
    const int row = rowOf(index);
    const bool onTheKeyLineRow = row == screenRows && anchorRow_ == screenRows;
    if (row <= textWindowRows || onTheKeyLineRow) {
      surface_.putCell(row, columnOf(index), ch);
      return;
    }
    surface_.setPrintPosition(textWindowRows, 1);
    surface_.displayLineBreak();
    --anchorRow_;
  }
}

void LineEditor::show(size_t from, size_t oldLength) {
  if (!echo_) return;
  const size_t end = std::max(text_.size(), oldLength);
  for (size_t i = from; i < end; ++i) {
    putAt(i, i < text_.size() ? static_cast<uint8_t>(text_[i]) : blankCode);
  }
  placeCursor();
}

// The cursor never shows in column 81: when the character before it fills column 80, the cell
// at column 1 of the next row is written (the character there, or a blank past the end), which
// brings that row into the text window, and the cursor stands on it.
void LineEditor::placeCursor() {
  if (!echo_) return;
  if (cursor_ > 0 && columnOf(cursor_) == 1) {
    putAt(cursor_, cursor_ < text_.size() ? static_cast<uint8_t>(text_[cursor_]) : blankCode);
  }
  surface_.setPrintPosition(rowOf(cursor_), columnOf(cursor_));
}

void LineEditor::showCursor() {
  if (!echo_) return;
  surface_.showCursor(insert_ ? CursorShape::HalfBlock : CursorShape::Underline);
}

void LineEditor::hideCursor() {
  if (echo_) surface_.hideCursor();
}

void LineEditor::breakLine() {
  if (!echo_) return;
  surface_.hideCursor();
  surface_.setPrintPosition(rowOf(cursor_), columnOf(cursor_));
  surface_.displayLineBreak();
}

void LineEditor::moveCursorPastEnd() {
  if (!echo_) return;
  surface_.hideCursor();
  cursor_ = text_.size();
  placeCursor();
}

}  // namespace console
