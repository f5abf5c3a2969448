#pragma once
// What program end needs of the layers above it, each given to the run's RunError by whoever
// makes the run: the console, to write the report and give the terminal back, and the files, to
// write them out and close them.
#include <string_view>

#include "runerror/fault.h"

namespace runerror {

// What program end needs of the console, once the run has one; without it, the end writes
// plainly to standard output.
class ConsolePort {
 public:
  virtual ~ConsolePort() = default;
  // Writes report characters straight to standard output at the cursor, not through the print path.
  virtual void writeReport(std::string_view text) = 0;
  // CR LF on standard output; the print position moves to column 1 of the next row (24 stays 24,
  // 25 becomes 24), without scrolling the text window.
  virtual void reportLineEnd() = 0;
  virtual void discardKeys() = 0;
  // Waits for one key (a key that sends several bytes counts as one); nothing is echoed.
  virtual void waitForAnyKey() = 0;
  // The screen's end-of-run step and the terminal settings given back. Called exactly once.
  virtual void restore() = 0;
  // Before the program stops on a stop signal: the terminal as the program found it. After it
  // is continued: the keyboard taken back and the whole screen drawn again.
  virtual void suspend() {}
  virtual void resume() {}
};

// What program end needs of the file table: every file written out and closed. A failure comes
// back with the files closed so far gone; the rest are closed by the next call.
class FileCloser {
 public:
  virtual ~FileCloser() = default;
  virtual Outcome closeAllFiles() = 0;
};

}  // namespace runerror
