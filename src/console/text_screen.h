#pragma once
// TextScreen: the 25 x 80 colour text screen as a model of cells, a cursor and colours, with the
// wrap and scroll rules of the print path. It knows no escape sequences, file descriptors or
// termios: a ScreenView shows it somewhere, taking a ScreenFrame of it at a time. On a redirected
// standard output the print path's text goes to a StreamWriter instead of the cells; the report
// at the end of a run is written into the cells by a ConsoleWriter, with rules of its own.
//
// Each caller reaches the one model through its own side of it, and only that: the dialog
// through ScreenPrint, the line editor through EditSurface, program end through ReportSurface,
// the view through ScreenFrames. The model itself offers only its set-up and a read-back; what
// each side does is private to it here, so that nobody reaches past the side they were given.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/edit_surface.h"
#include "console/report_surface.h"
#include "console/screen_cells.h"
#include "console/screen_frames.h"
#include "console/screen_print.h"
#include "runerror/call_site.h"

namespace runerror {
class RunError;
}  // namespace runerror

namespace console {

class StreamWriter;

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

// The one screen model of the run. Made once and set up once at start.
class TextScreen final : public ScreenPrint,
                         public EditSurface,
                         public ReportSurface,
                         public ScreenFrames {
 public:
  // Its statements' failures end the run through `run`.
  explicit TextScreen(runerror::RunError& run);

  ScreenPrint& print() { return *this; }
  EditSurface& editing() { return *this; }
  ReportSurface& report() { return *this; }
  ScreenFrames& frames() { return *this; }

  // Set-up, once at start: a null stream writes into the cells again.
  void attachView(ScreenView* view) { view_ = view; }
  void redirectTo(StreamWriter* stream) { stream_ = stream; }
  // The view shows the model exactly, now, and the stream is written out: before the program
  // waits for a key or a slow read, and at the end.
  void sync() override;

  ScreenState state() const;

 private:
  // The print side; while a stream is set, its text goes there.
  void clear(runerror::CallSite where) override;
  void setColours(int16_t foreground, int16_t background, runerror::CallSite where) override;
  void moveCursor(int16_t row, int16_t column, runerror::CallSite where) override;
  void printCounted(const CountedRow& row, int32_t first, int32_t last,
                    runerror::CallSite where) override;
  int column() const override;
  int width() const override { return screenColumns; }
  void beginStatement(const runerror::CallSite& where) override;
  void writeText(std::string_view text) override;
  void endLine() override;

  // The edit and report sides: the display, whatever the stream does.
  int row() const override { return row_; }
  int cursorColumn() const override { return column_; }
  void setPrintPosition(int row, int column) override;
  void putCell(int row, int column, uint8_t ch) override;
  void displayLineBreak() override;
  bool keyLineShown() const override { return keyLineShown_; }
  void setKeyLine(bool shown) override;
  void showCursor(CursorShape shape) override;
  void hideCursor() override;
  void bell() override;
  void writeOver(int row, int column, std::string_view text) override;
  void scrollScreen() override;
  void keepInView(int row) override { reportRow_ = row; }
  void endOfRun() override;
  void holdChanges() override { ++held_; }
  void releaseChanges() override;

  // The view's side.
  ScreenFrame takeFrame() override;

  // The character rules: displayable and control characters into the cells, with wrap and
  // scroll.
  void writeDisplay(std::string_view text);
  void writeCharacter(uint8_t ch);
  void putDisplayable(uint8_t ch);
  void lineBreak();
  void scrollTextWindow();
  void blankRow(int row);
  void drawRow25();
  void clearCells();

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
                            int32_t last, runerror::CallSite where);
  void printCountedOnDisplay(const CountedRow& row, int32_t first, int32_t last,
                             runerror::CallSite where);
  void takeCountedPlace(const CountedRow& row, int afterRow, int afterColumn);
  bool countedArgumentsValid(const CountedRow& row) const;
  bool countedFitsDisplay(const CountedRow& row, int longest) const;
  void printCountedOneByOne(const CountedRow& row, int32_t first, int32_t last,
                            runerror::CallSite where);

  void markDirty(int row) { dirtyRows_ |= 1U << (row - 1); }
  void notify() {
    if (view_ != nullptr && held_ == 0) view_->changed();
  }

  runerror::RunError& run_;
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
  uint32_t dirtyRows_;
  int pendingBells_ = 0;
  ScreenView* view_ = nullptr;
  // Where the print path goes, chosen once at start: the cells, or a redirected standard
  // output, which has its own rules and column and leaves the model only the colours and the
  // place of what was printed.
  StreamWriter* stream_ = nullptr;
  CountedOnDisplay counted_;
  int held_ = 0;  // inside a OneChange: no frame of half of it
};

}  // namespace console
