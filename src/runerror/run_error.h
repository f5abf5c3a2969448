#pragma once
// RunError: the one way out of a run. Every service failure, the normal end, a break key and a
// hang-up all end here, and all share one termination sequence: close every file, show the
// closing prompt where it is due, give the terminal back, exit.
#include <cstdint>
#include <string>
#include <string_view>

#include "runerror/call_site.h"
#include "runerror/console_flags.h"
#include "runerror/end_ports.h"
#include "runerror/failure.h"
#include "runerror/fault.h"
#include "runerror/signals.h"

namespace runerror {

enum class FatalCondition {
  StringSpaceCorrupt,  // full report with location
  OutOfStackSpace,     // start-up form
  StartupFailure,      // start-up form
  StartupOutOfMemory,  // start-up form
};

class RunError {
 public:
  // What the end of a started run works with, made and kept by whoever makes the run.
  struct Parts {
    ConsolePort* console = nullptr;            // none: plain writes to standard output
    FileCloser* files = nullptr;               // none: no files to close
    const ConsoleFlags* flags = nullptr;       // none: neither side is the console
    signals::Dispositions* signals = nullptr;  // the signals the run took, given back at the end
    // Whether a failure report also writes "dravseek: NAME: message" on standard error: decided
    // at start-up, for a standard error that is open and not the terminal the screen is drawn on.
    bool errorLine = false;
    // Whether the first statement may run; a failure before it is reported in its start-up
    // form: the text alone, nothing closed, no prompt.
    bool started = true;
  };

  // The end before the run is made: no console, no files, not started.
  RunError() = default;
  explicit RunError(const Parts& parts) { start(parts); }
  // The run's end made whole, once everything it ends is made: until then a failure ends the
  // run in its start-up form.
  void start(const Parts& parts);
  RunError(const RunError&) = delete;
  RunError& operator=(const RunError&) = delete;

  // Remembers the dialog statement now running; a failure report names it. What the previous
  // statement worked on is forgotten.
  void enterStatement(const CallSite& where) noexcept {
    site_ = where;
    subject_.clear();
    cause_.clear();
  }
  const CallSite& statement() const noexcept { return site_; }
  // Names the file or device the running statement works on (a file's name as the dialog gave
  // it, the printer's device or command, "standard input"), for the line on standard error,
  // quoted as quotedName() does it.
  void nameSubject(std::string_view name) { quoteInto(subject_, name); }
  // Why the running statement fails, where the message alone does not tell it (a lock held by
  // another run): added to the line on standard error after the message. `why` is the program's
  // own text, and `name`, the directory or file it is about, follows it quoted.
  void nameCause(std::string_view why, std::string_view name) {
    quoteInto(cause_, name);
    cause_.insert(0, why);
  }
  [[noreturn]] void raiseError(Failure failure);
  // A fault a step below the statement gave back, as the numbered report: named as the fault
  // names it, at its own statement where it has one. A wait ended by a hang-up or SIGTERM ends
  // the run on the signal.
  [[noreturn]] void raise(const Fault& fault);
  [[noreturn]] void raiseFatal(FatalCondition condition);
  // The new-handler of a started run: "Out of memory" (7) through the failure report, with the
  // room kept back at start-up given back for the end. Memory running out again before the end
  // is done ends the run at once: what needs no memory (the terminal given back, the exit with
  // 255) is all that is left to do, and the report is already out.
  [[noreturn]] void outOfMemory();
  [[noreturn]] void endProgram();
  [[noreturn]] void breakProgram();
  // The run cannot go on before it has started (a console the program cannot draw on): `line`
  // on standard error, nothing else written, and the exit with `status`.
  [[noreturn]] void refuseToStart(std::string_view line, int status);

  // A safe point: if SIGHUP or SIGTERM has arrived, the run ends now, files written out,
  // terminal given back, exit status 128 plus the signal. After SIGTSTP the program gives the
  // terminal back and stops here; after SIGCONT it takes the terminal again and goes on. Cheap
  // enough for every list line.
  void checkSignals() {
    if (signals::pending()) followSignals();
  }
  // Within a wait: a stop or a continue that has come is followed as checkSignals follows it; a
  // hang-up or SIGTERM is left noted, for the wait to give up and its statement to end the run.
  // Never ends the run.
  void followStops() { followJobControl(); }

  // The text of a numbered run-time error; "Unprintable error" for a number without one.
  static std::string_view messageText(int number);
  static std::string_view messageText(Failure failure) {
    return messageText(static_cast<int>(failure));
  }
  // Four upper-case hex digits, a colon and four more; the same for the same call site every run.
  static std::string locationText(const CallSite& where);
  // A name or a setting as the line on standard error shows it: unchanged when it is printable
  // UTF-8 text; otherwise in the shell's $'...' form, with the control bytes (below 32, 127 and
  // the C1 controls) and each byte of broken UTF-8 escaped (\e, \a, \x7F, ...), and backslash
  // and quote escaped too; the empty name as ''. Nothing the terminal would act on gets through.
  static std::string quotedName(std::string_view name);

 private:
  [[noreturn]] void fail(uint16_t code, std::string_view text);
  [[noreturn]] void endWithoutMemory();
  void followSignals();
  [[noreturn]] void endOnSignal(int signal);
  void followJobControl();
  [[noreturn]] void terminate();
  // The steps of terminate(), in their order.
  bool closingPromptDue() const;
  void showClosingPrompt();
  void giveTerminalBack();
  void writeOut(std::string_view text);
  void lineEnd();
  void writeErrorLine(std::string_view text) const;
  // quotedName() into `into`, whose storage is kept: a name is named again at every statement.
  static void quoteInto(std::string& into, std::string_view name);

  CallSite site_{};
  std::string subject_;
  std::string cause_;
  CallSite reportSite_{};
  uint16_t failureCode_ = 0;
  uint8_t exitStatus_ = 0;
  static constexpr ConsoleFlags noConsole{};
  const ConsoleFlags* flags_ = &noConsole;
  bool started_ = false;
  bool reported_ = false;
  bool prompted_ = false;
  bool noPrompt_ = false;
  bool restored_ = false;
  bool errorLine_ = false;
  bool outOfMemory_ = false;
  int terminations_ = 0;
  ConsolePort* console_ = nullptr;
  FileCloser* files_ = nullptr;
  signals::Dispositions* signals_ = nullptr;
};

}  // namespace runerror
