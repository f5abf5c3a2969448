#pragma once
// TerminalDisplay: the screen model shown on the terminal of a file descriptor. While the
// program is busy it draws at most one frame per 1/60 s; before a key is read and at the end it
// draws exactly what the model holds.
#include <cstdint>
#include <string>

#include "console/screen_frames.h"
#include "console/terminal_renderer.h"
#include "runerror/signals.h"

namespace console {

// Decides when a busy program's changes are shown: the first change after a pause of a frame at
// once, later ones at most once a frame. Times are monotonic nanoseconds.
class FramePacer {
 public:
  static constexpr int64_t frameNanoseconds = 1'000'000'000 / 60;

  bool frameDue(int64_t now) const { return now - lastFrame_ >= frameNanoseconds; }
  void frameSent(int64_t now) { lastFrame_ = now; }

 private:
  int64_t lastFrame_ = INT64_MIN / 2;
};

class TerminalDisplay final : public ScreenView {
 public:
  TerminalDisplay(ScreenFrames& frames, int fd, const TerminalProfile& profile,
                  runerror::signals::Dispositions& signals);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void changed() override;
  void sync() override;
  // The exact last frame, default colours, the cursor shown at the print position in the
  // terminal's own shape, and the resize handler given back. Later calls do nothing.
  void finish();
  // Before the program stops from outside: the frame so far, then the terminal's own pen and
  // cursor back, as finish() leaves them.
  void suspend();
  // After it continues, or whenever the terminal may have lost what it showed: the size read
  // again and every cell drawn, now.
  void redrawAll();
  // What gives the terminal its own pen and cursor back, for a moment no frame can be made.
  std::string releaseBytes() const { return renderer_.releaseBytes(); }

 private:
  class FdSink final : public ByteSink {
   public:
    explicit FdSink(int fd) : fd_(fd) {}
    void write(std::string_view bytes) override;

   private:
    int fd_;
    bool broken_ = false;
  };

  void frame();
  void readSize();
  void restoreResizeHandler();

  ScreenFrames& frames_;  // asked for a frame each time one is drawn
  int fd_;
  FdSink sink_;
  TerminalRenderer renderer_;
  FramePacer pacer_;
  bool finished_ = false;
  static constexpr unsigned maxChangesPerClockRead = 8;
  int untilClockRead_ = 0;
  unsigned sampler_ = 1;

  runerror::signals::Dispositions& signals_;
  bool watchingResize_ = false;
};

}  // namespace console
