#pragma once
// TextScreen: the 25 x 80 colour text screen as a model of cells, a cursor and colours, with the
// wrap and scroll rules of the print path. It knows no escape sequences, file descriptors or
// termios: a ScreenView shows it somewhere, taking a ScreenFrame of it at a time. On a redirected
// standard output the print path's text goes to a StreamWriter instead of the cells; the report
// at the end of a run is written into the cells by a ConsoleWriter, with rules of its own.
//
// Each caller reaches the one model through its own side of it, and only that: the dialog
// through ScreenPrint, the line editor through EditSurface, program end through ReportSurface,
// the view through ScreenFrames. The model itself offers only its set-up and a read-back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/print_item.h"
#include "runerror/call_site.h"

class RunError;  // runerror/run_error.h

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

// The statements made once for every list line: the label in its colours at its place, then the
// line number in its colours at its place, each printed with a line end.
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

class TextScreen;

// What every side of the screen has: the one model behind it, and no copy of itself.
class ScreenSide {
 public:
  ScreenSide(const ScreenSide&) = delete;
  ScreenSide& operator=(const ScreenSide&) = delete;

  // Operations that a view is told of as one change, at the end.
  class OneChange {
   public:
    explicit OneChange(ScreenSide& side) : side_(side) { side_.holdChanges(); }
    ~OneChange() { side_.releaseChanges(); }
    OneChange(const OneChange&) = delete;
    OneChange& operator=(const OneChange&) = delete;

   private:
    ScreenSide& side_;
  };

 protected:
  explicit ScreenSide(TextScreen& screen) : screen_(screen) {}
  ~ScreenSide() = default;
  TextScreen& screen_;

 private:
  void holdChanges();
  void releaseChanges();
};

// The print position as the line editor and program end move it: with no checks, and its
// column may be 81.
class PositionSide : public ScreenSide {
 public:
  int row() const;
  int cursorColumn() const;
  void setPrintPosition(int row, int column);

 protected:
  using ScreenSide::ScreenSide;
};

// The dialog's side of the screen, the destination of its print statements: clear, setColours,
// moveCursor and the counted row besides the print path. While standard output is redirected the
// print path's text goes to the stream; the model keeps only its colours and place.
class ScreenPrint final : public PrintDestination, public ScreenSide {
 public:
  void clear(CallSite where = CallSite::current());
  void setColours(int16_t foreground, int16_t background, CallSite where = CallSite::current());
  void moveCursor(int16_t row, int16_t column, CallSite where = CallSite::current());
  // The row's statement made for every number from first to last, in order, with the effect of
  // making them one by one. On a redirected output each of them goes out; on the display only
  // the last one is put into the cells, whole, once anybody looks.
  void printCounted(const CountedRow& row, int32_t first, int32_t last,
                    CallSite where = CallSite::current());

  int column() const override;
  int width() const override { return screenColumns; }
  void beginStatement(const CallSite& where) override;
  void writeText(std::string_view text) override;
  void endLine() override;

 private:
  friend class TextScreen;
  explicit ScreenPrint(TextScreen& screen) : ScreenSide(screen) {}
};

// The line editor's side: the print position, the character rules on the display whatever the
// stream does, single cells in the current attribute, the key line, the cursor and the bell; and
// the display brought in line before a key is awaited.
class EditSurface final : public PositionSide {
 public:
  void putCell(int row, int column, uint8_t ch);
  void displayLineBreak();
  bool keyLineShown() const;
  void setKeyLine(bool shown);
  void showCursor(CursorShape shape);
  void hideCursor();
  void bell();
  void sync();

 private:
  friend class TextScreen;
  explicit EditSurface(TextScreen& screen) : PositionSide(screen) {}
};

// Program end's side, for the report and the closing prompt on the display: the print position,
// characters that keep the colours of their cells, the whole screen moved up a row, the row its
// output has reached, and the screen as the run leaves it.
class ReportSurface final : public PositionSide {
 public:
  void writeOver(int row, int column, std::string_view text);  // inside the row
  void scrollScreen();
  void keepInView(int row);
  void endOfRun();  // key line off (row 25 blanked), cursor shown at the print position

 private:
  friend class TextScreen;
  explicit ReportSurface(TextScreen& screen) : PositionSide(screen) {}
};

// The view's side: the model made whole (a counted row still waiting goes into the cells
// first), with the rows changed and the bells rung since the last frame, which are taken with
// it.
class ScreenFrames final : public ScreenSide {
 public:
  ScreenFrame takeFrame();

 private:
  friend class TextScreen;
  explicit ScreenFrames(TextScreen& screen) : ScreenSide(screen) {}
};

// The model as the last operation left it: all of it but the cells of a counted row still
// waiting, which go in at the next operation or frame.
struct ScreenState {
  int row = 1;
  int column = 1;  // 81: the row is full
  int foreground = 7;
  int background = 0;
  uint8_t attribute = 0x07;
  bool cursorVisible = false;
  CursorShape cursorShape = CursorShape::Underline;
  bool keyLineShown = false;

  // The cursor cell as shown: column 81 shows at column 80.
  int visibleColumn() const { return column > screenColumns ? screenColumns : column; }
};

// The one screen model of the run. Each of its callers takes only its own side of it: the
// dialog its print, the line input its edit surface, program end its report surface, the view
// its frames. Made once and set up once at start.
class TextScreen {
 public:
  // Its statements' failures end the run through `run`.
  explicit TextScreen(RunError& run);
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  ScreenPrint& print() { return print_; }
  EditSurface& editing() { return editing_; }
  ReportSurface& report() { return report_; }
  ScreenFrames& frames() { return frames_; }

  // --- set-up, once at start: a null stream writes into the cells again
  void attachView(ScreenView* view) { view_ = view; }
  void redirectTo(StreamWriter* stream);
  // The view shows the model exactly, now, and the stream is written out: before the program
  // waits for a key or a slow read, and at the end.
  void sync();

  const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  ScreenState state() const;

 private:
  friend class ScreenSide;
  friend class ScreenPrint;
  friend class PositionSide;
  friend class EditSurface;
  friend class ReportSurface;
  friend class ScreenFrames;

  // What the sides do, each from the model whole.
  void clear(CallSite where);
  void setColours(int16_t foreground, int16_t background, CallSite where);
  void moveCursor(int16_t row, int16_t column, CallSite where);
  void printCounted(const CountedRow& row, int32_t first, int32_t last, CallSite where);
  void writeText(std::string_view text);  // the print path: into the cells, or to the stream
  void endLine();
  void writeDisplay(std::string_view text);  // displayable and control characters, with wrap
  void displayLineBreak();
  void putCell(int row, int column, uint8_t ch);
  void setPrintPosition(int row, int column);
  void setKeyLine(bool shown);
  void showCursor(CursorShape shape);
  void hideCursor();
  void bell();
  void writeOver(int row, int column, std::string_view text);
  void scrollScreen();
  void endOfRun();
  ScreenFrame takeFrame();

  // Where the print path goes, chosen once at start: its text and counted rows, and what a sync
  // does besides showing the model.
  class PrintOutput : public PrintDestination {
   public:
    int width() const override { return screenColumns; }
    // The statement is the print side's, which has named it already.
    void beginStatement(const CallSite&) override {}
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
  RunError& run_;
  ScreenPrint print_{*this};
  EditSurface editing_{*this};
  ReportSurface report_{*this};
  ScreenFrames frames_{*this};
};

inline void ScreenSide::holdChanges() { ++screen_.held_; }
inline void ScreenSide::releaseChanges() {
  --screen_.held_;
  screen_.notify();
}

inline void ScreenPrint::clear(CallSite where) { screen_.clear(where); }
inline void ScreenPrint::setColours(int16_t foreground, int16_t background, CallSite where) {
  screen_.setColours(foreground, background, where);
}
inline void ScreenPrint::moveCursor(int16_t row, int16_t column, CallSite where) {
  screen_.moveCursor(row, column, where);
}
inline void ScreenPrint::printCounted(const CountedRow& row, int32_t first, int32_t last,
                                      CallSite where) {
  screen_.printCounted(row, first, last, where);
}
inline int ScreenPrint::column() const { return screen_.out_->column(); }
inline void ScreenPrint::writeText(std::string_view text) { screen_.writeText(text); }
inline void ScreenPrint::endLine() { screen_.endLine(); }

inline int PositionSide::row() const { return screen_.row_; }
inline int PositionSide::cursorColumn() const { return screen_.column_; }
inline void PositionSide::setPrintPosition(int row, int column) {
  screen_.setPrintPosition(row, column);
}

inline void EditSurface::putCell(int row, int column, uint8_t ch) {
  screen_.putCell(row, column, ch);
}
inline void EditSurface::displayLineBreak() { screen_.displayLineBreak(); }
inline bool EditSurface::keyLineShown() const { return screen_.keyLineShown_; }
inline void EditSurface::setKeyLine(bool shown) { screen_.setKeyLine(shown); }
inline void EditSurface::showCursor(CursorShape shape) { screen_.showCursor(shape); }
inline void EditSurface::hideCursor() { screen_.hideCursor(); }
inline void EditSurface::bell() { screen_.bell(); }
inline void EditSurface::sync() { screen_.sync(); }

inline void ReportSurface::writeOver(int row, int column, std::string_view text) {
  screen_.writeOver(row, column, text);
}
inline void ReportSurface::scrollScreen() { screen_.scrollScreen(); }
inline void ReportSurface::keepInView(int row) { screen_.reportRow_ = row; }
inline void ReportSurface::endOfRun() { screen_.endOfRun(); }

inline ScreenFrame ScreenFrames::takeFrame() { return screen_.takeFrame(); }
