#pragma once
// TextScreen: the 25 x 80 colour text screen as a model of cells, a cursor and colours, with the
// wrap and scroll rules of the print path. It knows no escape sequences, file descriptors or
// termios: a ScreenView shows it somewhere, and a StreamWriter takes its place on a redirected
// standard output.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/print_item.h"
#include "runerror/call_site.h"

constexpr int screenRows = 25;
constexpr int screenColumns = 80;
constexpr int textWindowRows = 24;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape { Underline, HalfBlock };

// Something that shows the model: the terminal, in the program.
class ScreenView {
 public:
  virtual ~ScreenView() = default;
  // The model changed; show it soon (at most one frame late while the program is busy).
  virtual void changed() = 0;
  // Show it exactly, now: before the program waits for a key, and at the end.
  virtual void sync() = 0;
};

class StreamWriter;

// A print statement made once for every list line: the label in its colours at its place, then
// the line number in its colours at its place, each with a line end.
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

class TextScreen final : public PrintDestination {
 public:
  TextScreen();

  // --- what the dialog calls
  void clear(CallSite where = CallSite::current());
  void setColours(int16_t foreground, int16_t background, CallSite where = CallSite::current());
  void moveCursor(int16_t row, int16_t column, CallSite where = CallSite::current());
  // The row's statement made for every number from first to last, in order, with the effect of
  // making them one by one. On a redirected output each of them goes out; on the display only
  // the last one is put into the cells, whole, once anybody looks.
  void printCounted(const CountedRow& row, int32_t first, int32_t last,
                    CallSite where = CallSite::current());

  // --- PrintDestination: on the display, or on the stream while standard output is redirected
  int column() const override;
  int width() const override { return screenColumns; }
  void writeText(std::string_view text) override;
  void endLine() override;

  // --- what the line input uses: the character rules on the display, whatever the stream does
  void writeDisplay(std::string_view text);  // displayable and control characters, with wrap
  void displayLineBreak();
  void putCell(int row, int column, uint8_t ch);  // one cell in the current attribute
  void setPrintPosition(int row, int column);     // no checks; column may be 81
  int row() const {
    settle();
    return row_;
  }
  int cursorColumn() const {
    settle();
    return column_;
  }
  bool keyLineShown() const { return keyLineShown_; }
  void setKeyLine(bool shown);
  void showCursor(CursorShape shape);
  void hideCursor();
  void bell();
  void sync();  // the view shows the model exactly, now

  // --- what program end uses: plain console output that sets no colours and knows no window
  void writeConsole(std::string_view text);
  void consoleLineEnd();
  void endOfRun();  // key line off (row 25 blanked), cursor shown at the print position

  // --- set-up
  void attachView(ScreenView* view) { view_ = view; }
  void redirectTo(StreamWriter* stream) { stream_ = stream; }
  bool redirected() const { return stream_ != nullptr; }

  // --- what a view reads
  const Cell& cell(int row, int column) const {
    settle();
    return cells_[row - 1][column - 1];
  }
  uint8_t attribute() const {
    settle();
    return attribute_;
  }
  int foreground() const {
    settle();
    return foreground_;
  }
  int background() const {
    settle();
    return background_;
  }
  bool cursorVisible() const {
    settle();
    return cursorVisible_;
  }
  CursorShape cursorShape() const { return cursorShape_; }
  // Cursor cell as shown: column 81 shows at column 80.
  int visibleCursorRow() const;
  int visibleCursorColumn() const;
  // The lowest row the user must see: the print position's, or, while program end writes its
  // report and prompt, the row that output has reached (row 25 when it ran off the bottom).
  int focusRow() const { return consoleActive_ && consoleRow_ > row_ ? consoleRow_ : row_; }
  // What the view has yet to show: rows changed and bells rung since it last took them. These
  // are the view's bookkeeping, not screen state, so a view holding a const screen may take them.
  bool rowDirty(int row) const {
    settle();
    return (dirtyRows_ >> (row - 1)) & 1U;
  }
  void clearDirty() const { dirtyRows_ = 0; }
  int takeBells() const {
    int n = pendingBells_;
    pendingBells_ = 0;
    return n;
  }

 private:
  // The statements of a counted row on the display, kept as the last one made: each of them
  // writes the same cells, so the last one alone leaves what all of them would. It goes into the
  // cells only when somebody looks: a frame, any other operation, the end of the run.
  struct CountedOnDisplay {
    bool waiting = false;
    CountedRow row;     // its places and colours
    std::string label;  // its label
    int32_t last = 0;
    int longest = 0;  // the widest number item of the run so far
  };

  // Whoever reads the model sees it whole: a counted row still waiting goes in first. The model
  // is only ever waiting after printCounted, which a const screen cannot be given.
  void settle() const {
    if (counted_.waiting) const_cast<TextScreen*>(this)->applyCounted();
  }
  void applyCounted();
  bool countedArgumentsValid(const CountedRow& row) const;
  bool countedFitsDisplay(const CountedRow& row, int longest) const;
  void printCountedOneByOne(const CountedRow& row, int32_t first, int32_t last, CallSite where);
  void lineBreak();
  void scrollTextWindow();
  void writeCharacter(uint8_t ch);
  void putDisplayable(uint8_t ch);
  void blankRow(int row);
  void drawRow25();
  void clearCells();
  void startConsoleOutput();
  void consoleScroll();
  void markDirty(int row) { dirtyRows_ |= 1U << (row - 1); }
  void notify() {
    if (view_ != nullptr && !holdNotices_) view_->changed();
  }

  std::array<std::array<Cell, screenColumns>, screenRows> cells_{};
  int row_ = 1;
  int column_ = 1;
  int consoleRow_ = 1;
  int consoleColumn_ = 1;
  bool consoleActive_ = false;
  int foreground_ = 7;
  int background_ = 0;
  uint8_t attribute_ = 0x07;
  bool keyLineShown_ = false;
  bool cursorVisible_ = false;
  CursorShape cursorShape_ = CursorShape::Underline;
  mutable uint32_t dirtyRows_ = 0;
  mutable int pendingBells_ = 0;
  ScreenView* view_ = nullptr;
  StreamWriter* stream_ = nullptr;
  CountedOnDisplay counted_;
  bool holdNotices_ = false;  // inside one statement of a counted row: no frame of half of it
};
