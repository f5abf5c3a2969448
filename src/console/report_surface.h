#pragma once
// ReportSurface: program end's side of the screen, for the report and the closing prompt on the
// display: the print position (its column may be 81, and it moves with no checks), characters
// that keep the colours of their cells, the whole screen moved up a row, the row its output has
// reached, and the screen as the run leaves it.
#include <string_view>

namespace console {

class ReportSurface {
 public:
  ReportSurface(const ReportSurface&) = delete;
  ReportSurface& operator=(const ReportSurface&) = delete;

  virtual int row() const = 0;
  virtual int cursorColumn() const = 0;
  virtual void setPrintPosition(int row, int column) = 0;
  virtual void writeOver(int row, int column, std::string_view text) = 0;  // inside the row
  virtual void scrollScreen() = 0;
  virtual void keepInView(int row) = 0;
  virtual void endOfRun() = 0;  // key line off (row 25 blanked), cursor shown at the print position

  // While held, the view is not told of changes; it is told once when the last hold ends, so
  // that it never shows half of what is written under the hold.
  virtual void holdChanges() = 0;
  virtual void releaseChanges() = 0;

  // The operations of its lifetime, shown to a view as one change, at the end.
  class OneChange {
   public:
    explicit OneChange(ReportSurface& surface) : surface_(surface) { surface_.holdChanges(); }
    ~OneChange() { surface_.releaseChanges(); }
    OneChange(const OneChange&) = delete;
    OneChange& operator=(const OneChange&) = delete;

   private:
    ReportSurface& surface_;
  };

 protected:
  ReportSurface() = default;
  ~ReportSurface() = default;
};

}  // namespace console
