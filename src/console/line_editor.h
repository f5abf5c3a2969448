#pragma once
// LineEditor: one answer while it is typed. It takes keys one at a time and keeps the screen in
// line with the answer; it reads no keyboard and knows no terminal. The text, the cursor index,
// insert mode, the pending group of typed characters and the anchor cell are all its state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/edit_surface.h"
#include "console/key.h"

namespace console {

enum class EditStep { More, Done, Break };

enum class EditAction {
  Type,
  Finish,
  DeleteBefore,
  DeleteAt,
  SwitchInsert,
  Tab,
  ToStart,
  ToEnd,
  Left,
  Right,
  WordLeft,
  WordRight,
  EraseToEnd,
  EraseAll,
  NothingInsertOff,  // code 10: nothing, but insert mode goes off like the other moves
  KeyLine,
  Break,
  Nothing,  // the function keys
  Bell,
};

EditAction editActionOf(Key key);

class LineEditor {
 public:
  static constexpr size_t maxLength = 255;
  static constexpr size_t maxGroup = 16;

  // Starts an empty answer at the print position. With echo off nothing of the answer is shown
  // (neither standard input nor standard output is the console).
  LineEditor(EditSurface& surface, bool echo);

  EditStep feed(Key key);
  // No key is waiting: the pending group goes into the answer.
  void idle();

  void showCursor();
  void hideCursor();
  // Enter: the line break from the row the cursor stands on.
  void breakLine();
  // Break or the end of input: the print position goes past the end of the answer.
  void moveCursorPastEnd();

  // The answer as it stands, without a group still pending, and the cursor's index in it: what
  // a redirected output is given when Enter is pressed.
  const std::string& text() const { return text_; }
  size_t cursorIndex() const { return cursor_; }

 private:
  void putPending();
  void putGroup(std::string_view group);
  void act(EditAction action);
  void deleteBefore();
  void deleteAt();
  void switchInsert();
  void insertOff();
  void tab();
  void moveTo(size_t index);
  void right();
  size_t wordStartBefore(size_t index) const;
  size_t wordStartAfter(size_t index) const;
  void eraseFrom(size_t index);
  void switchKeyLine();
  // Rewrites the cells from index `from` to the end of the text, blanks the cells beyond it up
  // to `oldLength`, and places the print position on the cell of the cursor index.
  void show(size_t from, size_t oldLength);
  void placeCursor();
  void putAt(size_t index, uint8_t ch);
  int rowOf(size_t index) const;
  int columnOf(size_t index) const;

  EditSurface& surface_;
  bool echo_;
  std::string text_;
  size_t cursor_ = 0;
  bool insert_ = false;
  std::string pending_;
  int anchorRow_ = 1;
  int anchorColumn_ = 1;
};

}  // namespace console
