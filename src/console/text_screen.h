#pragma once
// TextScreen: the 25 x 80 colour text screen as a model of cells, a cursor and colours, with the
// wrap and scroll rules of the print path. It knows no escape sequences, file descriptors or
// termios: a ScreenView shows it somewhere, taking a ScreenFrame of it at a time. On a redirected
// standard output the print path's text goes to a StreamWriter instead of the cells; the report
// at the end of a run is written into the cells by a ConsoleWriter, with rules of its own.
#include <array>
#include <cstdint>
#include <optional>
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

using ScreenCells = std::array<std::array<Cell, screenColumns>, screenRows>;

// The model as a view draws it, at one moment, with what changed since the view last took one.
struct ScreenFrame {
  const ScreenCells* cells = nullptr;
  int cursorRow = 1;     // the cell the cursor shows in: column 81 shows at column 80
  int cursorColumn = 1;
  bool cursorVisible = false;
  CursorShape cursorShape = CursorShape::Underline;
  // The lowest row the user must see: the print position's, or, while program end writes its
  // report and prompt, the row that output has reached (row 25 when it ran off the bottom).
  int focusRow = 1;
  bool keyLineShown = false;
  uint32_t dirtyRows = 0;  // bit r - 1 for row r
  int bells = 0;

  const Cell& cell(int row, int column) const { return (*cells)[row - 1][column - 1]; }
  bool rowDirty(int row) const { return (dirtyRows >> (row - 1)) & 1U; }
};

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
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  // --- what the dialog calls
  void clear(CallSite where = CallSite::current());
  void setColours(int16_t foreground, int16_t background, CallSite where = CallSite::current());
  void moveCursor(int16_t row, int16_t column, CallSite where = CallSite::current());
  // The row's statement made for every number from first to last, in order, with the effect of
  // making them one by one. On a redirected output each of them goes out; on the display only
  // the last one is put into the cells, whole, once anybody looks.
  void printCounted(const CountedRow& row, int32_t first, int32_t last,
                    CallSite where = CallSite::current());

  // --- PrintDestination: into the cells, or to the stream while standard output is redirected
  int column() const override { return out_->column(); }
  int width() const override { return screenColumns; }
  void writeText(std::string_view text) override;
  void endLine() override;

  // --- what the line input uses: the character rules on the display, whatever the stream does
  void writeDisplay(std::string_view text);  // displayable and control characters, with wrap
  void displayLineBreak();
  void putCell(int row, int column, uint8_t ch);  // one cell in the current attribute
  void setPrintPosition(int row, int column);     // no checks; column may be 81
  int row() const { return row_; }
  int cursorColumn() const { return column_; }
  bool keyLineShown() const { return keyLineShown_; }
  void setKeyLine(bool shown);
  void showCursor(CursorShape shape);
  void hideCursor();
  void bell();
  void sync();  // the view shows the model exactly, now

  // --- what program end uses (a ConsoleWriter): characters that keep the colours of their
  // cells, the whole screen moved up a row, and the row its output has reached
  void writeOver(int row, int column, std::string_view text);  // inside the row
  void scrollScreen();
  void keepInView(int row) { reportRow_ = row; }
  void endOfRun();  // key line off (row 25 blanked), cursor shown at the print position

  // Operations that a view is told of as one change, at the end.
  class OneChange {
   public:
    explicit OneChange(TextScreen& screen) : screen_(screen) { ++screen_.held_; }
    ~OneChange() {
      --screen_.held_;
      screen_.notify();
    }
    OneChange(const OneChange&) = delete;
    OneChange& operator=(const OneChange&) = delete;

   private:
    TextScreen& screen_;
  };

  // --- set-up, once at start: a null stream writes into the cells again
  void attachView(ScreenView* view) { view_ = view; }
  void redirectTo(StreamWriter* stream);

  // --- what a view takes: the model made whole (a counted row still waiting goes into the
  // cells first), with the rows changed and the bells rung since the last frame, which are
  // taken with it
  ScreenFrame takeFrame();

  // --- the model as the last operation left it: all of it but the cells of a counted row still
  // waiting, which go in at the next operation or frame
  const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  uint8_t attribute() const { return attribute_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  bool cursorVisible() const { return cursorVisible_; }
  CursorShape cursorShape() const { return cursorShape_; }
  // Cursor cell as shown: column 81 shows at column 80.
  int visibleCursorRow() const { return row_; }
  int visibleCursorColumn() const { return column_ > screenColumns ? screenColumns : column_; }

 private:
  // Where the print path goes, chosen once at start: its text and counted rows, and what a sync
  // does besides showing the model.
  class PrintOutput : public PrintDestination {
   public:
    int width() const override { return screenColumns; }
    virtual void printCounted(const CountedRow& row, int32_t first, int32_t last,
                              CallSite where) = 0;
    virtual void flush() = 0;

   protected:
    ~PrintOutput() = default;
  };
  // Into the cells: the character rules, the cursor hidden while printing.
  class CellPrint final : public PrintOutput {
   public:
    explicit CellPrint(TextScreen& screen) : screen_(screen) {}
    int column() const override { return screen_.column_; }
    void writeText(std::string_view text) override;
    void endLine() override;
    void printCounted(const CountedRow& row, int32_t first, int32_t last,
                      CallSite where) override {
      screen_.printCountedOnDisplay(row, first, last, where);
    }
    void flush() override {}

   private:
    TextScreen& screen_;
  };
  // To a redirected standard output: the stream's own rules and column; the model keeps only
  // the colours and the place of what was printed.
  class StreamPrint final : public PrintOutput {
   public:
    StreamPrint(TextScreen& screen, StreamWriter& stream) : screen_(screen), stream_(stream) {}
    int column() const override;
    void writeText(std::string_view text) override;
    void endLine() override;
    void printCounted(const CountedRow& row, int32_t first, int32_t last,
                      CallSite where) override {
      screen_.printCountedOnStream(stream_, row, first, last, where);
    }
    void flush() override;

   private:
    TextScreen& screen_;
    StreamWriter& stream_;
  };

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

  // Every operation starts from the model whole: a counted row still waiting goes in first.
  void settle() {
    if (counted_.waiting) applyCounted();
  }
  void applyCounted();
  void printCountedOnStream(StreamWriter& stream, const CountedRow& row, int32_t first,
                            int32_t last, CallSite where);
  void printCountedOnDisplay(const CountedRow& row, int32_t first, int32_t last, CallSite where);
  void takeCountedPlace(const CountedRow& row, int afterRow, int afterColumn);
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
  void markDirty(int row) { dirtyRows_ |= 1U << (row - 1); }
  void notify() {
    if (view_ != nullptr && held_ == 0) view_->changed();
  }

  ScreenCells cells_{};
  int row_ = 1;
  int column_ = 1;
  int reportRow_ = 0;  // the row program end's output has reached; 0 before it writes
  int foreground_ = 7;
  int background_ = 0;
  uint8_t attribute_ = 0x07;
  bool keyLineShown_ = false;
  bool cursorVisible_ = false;
  CursorShape cursorShape_ = CursorShape::Underline;
  uint32_t dirtyRows_ = 0;
  int pendingBells_ = 0;
  ScreenView* view_ = nullptr;
  CellPrint cellPrint_{*this};
  std::optional<StreamPrint> streamPrint_;
  PrintOutput* out_ = &cellPrint_;
  CountedOnDisplay counted_;
  int held_ = 0;  // inside a OneChange: no frame of half of it
};
