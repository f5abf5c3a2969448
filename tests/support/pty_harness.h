#pragma once
// The real program in a pseudo-terminal. A PtySession reads its output with libvterm, a real
// terminal emulator: tests look at the cells, colours and cursor a user would see, and type keys.
// A RawPty keeps the output as bytes, for the tests that take the terminal away and for many
// runs side by side.
//
// Colours are given back as the PC colour numbers 0 to 15 (14 yellow, 4 red, ...), whichever
// way the program asked the terminal for them: an ANSI index 0 to 15, a 256-colour index or an
// RGB value (nearest colour of the PC palette). -1 is the terminal's own default colour.
// Entries 16 to 255 count with the RGB values terminals share (xterm's cube and grey ramp), not
// libvterm's own, whose cube has other levels.
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_harness.h"
#include "support/terminal_emulator.h"

namespace e2e {

// A colour as the program sent it: the terminal's default, an index of its palette, or RGB.
struct SentColour {
  enum class Kind { Default, Indexed, Rgb } kind = Kind::Default;
  int index = -1;
  int r = 0, g = 0, b = 0;
};

struct Cell {
  std::string glyph;  // UTF-8; a blank for an empty cell
  int fg = -1;
  int bg = -1;
};

// How a cell was asked to look: its colours as sent, before reverse video swaps them, and its
// attributes.
struct CellLook {
  SentColour fg;
  SentColour bg;
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
};

struct Cursor {
  int row = 0;  // 1-based
  int col = 0;
  bool visible = true;
};

struct PtyOptions {
  int rows = 25;
  int cols = 80;
  Environment env;
  // When set, standard input is a file holding these bytes; standard output stays the terminal.
  std::optional<std::string> stdinBytes;
  // Standard error goes to a file (see errors()) instead of the terminal.
  bool errorsToFile = false;
  // Standard output goes to a file (see outputFile()); standard input and error stay the terminal.
  bool outputToFile = false;
  // Keys typed before the program starts, taken in by the terminal in its normal line mode (CR
  // turned into LF, echoed), as during `sleep 1; dravseek`.
  std::string typedBeforeStart;
  // When set, the largest file the program may write, in bytes (as `ulimit -f` sets it).
  std::optional<rlim_t> fileSizeLimit;
  // When set, the address space the program may take, in bytes (as `ulimit -v` sets it).
  std::optional<rlim_t> addressSpaceLimit;
};

// A pseudo-terminal with the program started on its slave side: what both sessions share. The
// slave stays open here, so the terminal's settings can be read after the program ends; the
// program is killed if it is still running when the session goes.
class PtyProcess {
 public:
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;
  pid_t pid() const { return pid_; }
  // Where a program that should have ended sits, for a failure message: the system call it is
  // blocked in, its signal masks, its kernel stack where that can be read, and the same for the
  // children it started.
  std::string whereItWaits() const;

 protected:
  PtyProcess(int rows, int cols);
  ~PtyProcess();
  void start(const TempDir& dir, const Environment& env, const std::function<void()>& setUpChild);
  // Kills the program and notes it as timed out.
  void killAtDeadline();
  // A new window size on the terminal (which sends SIGWINCH itself).
  void setWindowSize(int rows, int cols);
  termios slaveSettings() const;
  // Blocked in a read of standard input, or a poll or select, and not in the same one it was
  // in when the last bytes were typed: until those have woken it, it has not yet taken them.
  bool blockedOnKeys() const;
  // Called before bytes are typed into the terminal, for blockedOnKeys; gives what it noted
  // before, for a write that then types nothing.
  long noteTyping() const;
  // Blocked in a read of a descriptor other than the standard streams.
  bool blockedOnFile() const;
  // Reads the output until the predicate holds; on the deadline, or when the program ends
  // first, fails with what was seen instead.
  ::testing::AssertionResult waitUntilHolds(const std::function<bool()>& predicate,
                                            std::string_view what,
                                            std::chrono::milliseconds timeout);
  // Reads the output for up to `wait`; notes the end of the program.
  virtual void readFor(std::chrono::milliseconds wait) = 0;
  // What the program has shown, for a failure message.
  virtual std::string seen() const = 0;

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int processHandle_ = -1;
  std::optional<int> status_;
  // The program's voluntary context switches before the last bytes were typed; -1 for none.
  mutable long switchesAtTyping_ = -1;
};

class PtySession : public PtyProcess {
 public:
  explicit PtySession(const TempDir& dir, PtyOptions options = {});
  ~PtySession();

  // Types bytes as keys (Enter is "\r", Ctrl-C "\x03").
  void sendKeys(std::string_view bytes);

  // Reads the program's output until the predicate holds. On the deadline, or when the program
  // ends first, fails with what the screen showed instead.
  ::testing::AssertionResult waitFor(const std::function<bool()>& predicate, std::string_view what,
                                     std::chrono::milliseconds timeout = defaultTimeout);
  ::testing::AssertionResult waitForText(int row, int col, std::string_view text,
                                         std::chrono::milliseconds timeout = defaultTimeout);
  // Until the program sits blocked reading its keyboard: everything before the read (a pause,
  // discarding keys) is over, and the next key typed is the one it takes.
  ::testing::AssertionResult waitForKeyWait(std::chrono::milliseconds timeout = defaultTimeout);
  // Reads the output until the program ends; kills it at the deadline. See describeStatus.
  int waitExit(std::chrono::milliseconds timeout = defaultTimeout);
  // Reads what is there without waiting; false once the program has ended.
  bool running();

  // The screen as libvterm shows it, 1-based.
  std::string rowText(int row) const;
  std::string textAt(int row, int col, int cells) const;
  Cell cellAt(int row, int col) const;
  CellLook lookAt(int row, int col) const;
  Cursor cursor() const;
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  std::string dump() const;
  // What the program wrote to standard output with outputToFile.
  std::string outputFile() const;

  // The terminal's settings as the program left them (read through the slave side, which stays
  // open here after the program ends).
  termios terminalSettings() const;
  // The terminal's settings before the program started.
  termios settingsBeforeStart() const { return before_; }
  // Sets the terminal's settings, as a shell does for a job that stopped.
  void setTerminalSettings(const termios& settings);
  // The program is stopped (job control), not running and not ended.
  bool stopped() const;
  // The program sits in a wait that it times itself (a poll and the like), not in a read: as a
  // print does while its printer takes nothing.
  bool blockedInTimedWait() const;
  // The cursor shape libvterm shows: VTERM_PROP_CURSORSHAPE_BLOCK, _UNDERLINE or _BAR_LEFT.
  int cursorShape() const { return terminal_.cursorShape(); }
  // Keys typed but never read, left for whatever reads the terminal next (the shell). Takes them.
  std::string unreadKeys();
  // A new window size, as a terminal window being resized does it.
  void resize(int rows, int cols);
  // Output written to the terminal after the program, as the shell would write its prompt.
  void writeAfter(std::string_view bytes);
  void sendSignal(int signal);
  size_t bytesReceived() const { return received_; }
  // Every byte the program wrote to the terminal.
  const std::string& output() const { return output_; }
  int bells() const { return terminal_.bells(); }
  // What the program wrote to standard error, with PtyOptions::errorsToFile.
  std::string errors() const;

 private:
  // Reads the output for up to `wait`; notes the end of the program.
  void pump(std::chrono::milliseconds wait);
  void drain();
  void readFor(std::chrono::milliseconds wait) override { pump(wait); }
  std::string seen() const override { return dump(); }
  void feed(const char* bytes, size_t length);
  void typeBeforeStart(std::string_view keys);
  // The terminal's own answers go back to the program, as a real terminal's would.
  void reply(std::string_view bytes) const;

  int rows_;
  int cols_;
  support::TerminalEmulator terminal_;
  termios before_{};
  size_t received_ = 0;
  std::string output_;
  std::string errorsPath_;
  std::string outputPath_;
};

// The program in a pseudo-terminal of its own, without a screen model: for the tests that take
// the terminal away (hang-up) and for the monkey test, which runs many of these side by side.
// Output is kept as raw bytes.
class RawPty : public PtyProcess {
 public:
  // stdinPath: when set, standard input is that file and only standard output is the terminal.
  RawPty(const TempDir& dir, const Environment& env = {},
         const std::optional<std::string>& stdinPath = {}, int rows = 25, int cols = 80);

  // Types what the terminal will take now; returns how many bytes went in.
  size_t typeSome(std::string_view bytes);
  void typeAll(std::string_view bytes, std::chrono::milliseconds timeout = defaultTimeout);
  // Reads what is there; notes the end of the program. Returns false once it has ended.
  bool pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Until the predicate holds, reading the output meanwhile; fails with the tail of the output.
  ::testing::AssertionResult waitUntil(const std::function<bool()>& predicate,
                                       std::string_view what,
                                       std::chrono::milliseconds timeout = defaultTimeout);
  int waitExit(std::chrono::milliseconds timeout = defaultTimeout);
  // Closes the terminal's master side: a modem line dropping, a terminal window closed.
  void hangUp();
  void signal(int number);
  // A new window size, as a terminal window being resized does it.
  void resize(int rows, int cols);

  // Blocked reading a key (read of standard input, or a poll/select on it).
  bool waitingForKey() const;
  // Blocked in a read of a descriptor other than standard input (a slow file).
  bool waitingForFile() const;
  std::optional<int> status() const { return status_; }
  int masterFd() const { return master_; }
  int processFd() const { return processHandle_; }
  const std::string& output() const { return output_; }
  std::string outputTail(size_t bytes = 400) const;
  // Settings of the terminal as the program left it (through a slave descriptor kept here).
  termios settings() const;
  // The last cursor-visibility sequence the program sent showed the cursor (or it never hid it).
  bool cursorLeftShown() const;

 private:
  void drain();
  void readFor(std::chrono::milliseconds wait) override { pump(wait); }
  std::string seen() const override;
  // After the end: what the program wrote last, through the terminal to here.
  void collectLastOutput();

  std::string output_;
};

// Line mode with echo, as a shell leaves the terminal for a program.
bool cooked(const termios& t);

// A text the screen should show from (row, col) in fg on bg. Blanks are checked for their
// background only: their foreground cannot be seen.
struct Span {
  int row;
  int col;
  std::string text;  // UTF-8, one code point per cell
  int fg;
  int bg;
};
::testing::AssertionResult shows(const PtySession& session, const Span& span);
// Every cell of the row from col to the right edge is a blank on bg.
::testing::AssertionResult blankFrom(const PtySession& session, int row, int col, int bg);
// Where the terminal shows a text, wherever it stands: (row, col), or (0, 0) when nowhere.
Cursor findText(const PtySession& session, std::string_view text);
// The row that holds the failure report of `message` ("Device fault in module ..."), or
// nothing when there is not exactly one.
std::optional<std::string> reportRow(const PtySession& session, const std::string& message);

// A UTF-8 text split into its code points, one per cell, each as UTF-8.
std::vector<std::string> codePoints(std::string_view utf8);
// Code points in a UTF-8 text (cells it takes).
int cellCount(std::string_view utf8);

}  // namespace e2e
