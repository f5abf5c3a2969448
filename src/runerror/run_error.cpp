// Every end of a run: the failure report, the break, the normal end and the end on a signal,
// all through one termination sequence.
//
// Report vocabulary: " in ", "module ", the module name, " at address ", "*Break*",
// "Hit any key to return to system".
#include "runerror/run_error.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "runerror/signals.h"
#include "runerror/startup.h"
#include "runerror/write_all.h"

namespace runerror {

namespace {

constexpr std::string_view moduleName = "DS2_1NEW";

// Failure codes beyond the numbered errors (1 to 255).
constexpr uint16_t breakCode = 0x100;
constexpr uint16_t fatalCodeBase = 0x200;

// A termination that fails again while closing files re-enters the sequence; each time one
// more file is already closed, so this bound is only a guard against a fault of our own.
constexpr int maxTerminations = 512;

// The pause before the closing prompt takes its key, so that a key still held down from the
// failing moment does not dismiss it.
constexpr long promptPauseNanoseconds = 200'000'000;

std::string_view fatalText(FatalCondition condition) {
  switch (condition) {
    case FatalCondition::StringSpaceCorrupt: return "String space corrupt";
    case FatalCondition::OutOfStackSpace: return "Out of stack space";
    case FatalCondition::StartupFailure: return "Error during run-time initialization";
    case FatalCondition::StartupOutOfMemory: return "Out of memory";
  }
  return "Unprintable error";
}

// The whole pause, whatever signals come meanwhile: those that end the run are looked at when
// the prompt waits for its key.
void promptPause() {
  timespec rest{0, promptPauseNanoseconds};
  while (nanosleep(&rest, &rest) != 0) {
  }
}

// The location's nine characters, made without memory: the report is also the one of running
// out of it.
struct LocationDigits {
  char text[9];
  std::string_view view() const { return {text, sizeof text}; }
};

LocationDigits locationDigits(const CallSite& where) {
  // FNV-1a over the source file's base name, the line and the column: the same statement gives
  // the same value in every run and on every build of the same source.
  const char* file = where.file_name();
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  uint32_t hash = 2166136261U;
  auto feed = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 16777619U;
  };
  for (const char* p = file; *p != '\0'; ++p) feed(static_cast<unsigned char>(*p));
  for (uint32_t value :
       {static_cast<uint32_t>(where.line()), static_cast<uint32_t>(where.column())}) {
    for (int shift = 0; shift < 32; shift += 8) feed(static_cast<unsigned char>(value >> shift));
  }
  // Segment and offset, four capital hex digits each.
  constexpr char hex[] = "0123456789ABCDEF";
  LocationDigits digits{};
  for (int i = 0; i < 8; ++i) {
    digits.text[i < 4 ? i : i + 1] = hex[(hash >> (28 - 4 * i)) & 0xFU];
  }
  digits.text[4] = ':';
  return digits;
}

}  // namespace

void RunError::start(const Parts& parts) {
  flags_ = parts.flags != nullptr ? parts.flags : &noConsole;
  started_ = parts.started;
  errorLine_ = parts.errorLine;
  console_ = parts.console;
  files_ = parts.files;
  signals_ = parts.signals;
}

std::string RunError::locationText(const CallSite& where) {
  return std::string(locationDigits(where).view());
}

void RunError::writeOut(std::string_view text) {
  if (console_ != nullptr) {
    console_->writeReport(text);
    return;
  }
  // The report cannot fail: a failed write is ignored.
  static_cast<void>(writeAll(STDOUT_FILENO, text));
}

void RunError::lineEnd() {
  if (console_ != nullptr) {
    console_->reportLineEnd();
  } else {
    writeOut("\r\n");
  }
}

void RunError::writeErrorLine(std::string_view text) const {
  if (!errorLine_) return;
  // Pieces, not one string put together: the line must not need memory, since running out of
  // it is one of the failures it reports.
  const bool caused = !cause_.empty();
  std::string_view pieces[] = {
      "dravseek: ",      subject_, subject_.empty() ? "" : ": ", text, caused ? " (" : "", cause_,
      caused ? ")" : "", "\n"};
  iovec parts[std::size(pieces)];
  size_t count = 0;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    parts[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
  }
  // One write, so that the line is not interleaved with another process's; a short or failed
  // write is left as it is, like a failed write of the report itself.
  const ssize_t written = ::writev(STDERR_FILENO, parts, static_cast<int>(count));
  static_cast<void>(written);
}

void RunError::raiseError(Failure failure) {
  fail(static_cast<uint16_t>(failure), messageText(failure));
}

void RunError::raise(const Fault& fault) {
  if (fault.interrupted) {
    if (const int signal = signals::takeEndSignal()) endOnSignal(signal);
    // A wait gives this only for a signal it saw noted, and nothing takes the note meanwhile.
    raiseError(Failure::InternalError);
  }
  if (fault.site) enterStatement(*fault.site);
  if (fault.subject) nameSubject(*fault.subject);
  if (!fault.causeWhy.empty() || !fault.causeName.empty())
    nameCause(fault.causeWhy, fault.causeName);
  raiseError(fault.failure);
}

void RunError::raiseFatal(FatalCondition condition) {
  const auto code = static_cast<uint16_t>(fatalCodeBase + static_cast<int>(condition));
  // Only a corrupt string space arises while the program runs; the others are start-up failures.
  if (condition != FatalCondition::StringSpaceCorrupt) started_ = false;
  fail(code, fatalText(condition));
}

void RunError::fail(uint16_t code, std::string_view text) {
  exitStatus_ = 255;
  failureCode_ = code;
  if (!started_) {
    // Before the first statement: the text alone, nothing closed, no prompt.
    writeOut(text);
    writeErrorLine(text);
    noPrompt_ = true;
    terminate();
  }
  // A second failure while program end closes the files is reported at the first one's place.
  const CallSite site = reported_ ? reportSite_ : site_;
  reportSite_ = site;
  reported_ = true;
  lineEnd();
  writeOut(text);
  writeOut(" in ");
  writeOut("module ");
  writeOut(moduleName);
  writeOut(" at address ");
  writeOut(locationDigits(site).view());
  lineEnd();
  writeErrorLine(text);
  terminate();
}

void RunError::outOfMemory() {
  // Everything on the way out is made to take no memory of its own, but closing a file or giving
  // the terminal back may call into a library that does; the room kept back covers that once.
  if (outOfMemory_) endWithoutMemory();
  outOfMemory_ = true;
  giveBackRoomForEnd();
  raiseError(Failure::OutOfMemory);
}

void RunError::endWithoutMemory() {
  // Files still open stay as far as they were written, as after any failure that ends the run.
  exitStatus_ = 255;
  if (!restored_) giveTerminalBack();
  std::_Exit(exitStatus_);
}

void RunError::endProgram() {
  // A hang-up or SIGTERM that came before the end is the end: never turned into a normal one.
  if (const int signal = signals::takeEndSignal()) endOnSignal(signal);
  failureCode_ = 0;
  terminate();
}

void RunError::breakProgram() {
  if (const int signal = signals::takeEndSignal()) endOnSignal(signal);
  if (console_ != nullptr) console_->discardKeys();
  failureCode_ = breakCode;
  writeOut("*Break*");
  terminate();
}

void RunError::refuseToStart(std::string_view line, int status) {
  const std::string text = std::string(line) + "\n";
  static_cast<void>(writeAll(STDERR_FILENO, text));
  exitStatus_ = static_cast<uint8_t>(status);
  failureCode_ = 0;
  noPrompt_ = true;
  terminate();
}

// Following what the signal handlers noted, at a safe point: a hang-up or SIGTERM ends the run;
// a stop from outside (kill -TSTP, or a shell's) and the continue after it give the terminal back
// and take it again between two steps of the run, never in the middle of one.
void RunError::followSignals() {
  if (const int signal = signals::takeEndSignal()) endOnSignal(signal);
  followJobControl();
}

void RunError::followJobControl() {
  if (signals::takeStop()) {
    if (console_ != nullptr) console_->suspend();
    signals::stopUntilContinued();
  }
  // After this program's own stop, or after a SIGSTOP it could not see: a shell gives a stopped
  // job's terminal its own settings, and its output covers the screen.
  if (signals::takeContinued()) {
    if (console_ != nullptr) console_->resume();
  }
}

void RunError::endOnSignal(int signal) {
  // A vanished terminal has nobody to read a report or answer a prompt: write out, give back, go.
  noPrompt_ = true;
  // After a failure report the status is decided: a signal at the closing prompt keeps it.
  if (!reported_) exitStatus_ = static_cast<uint8_t>(128 + signal);
  terminate();
}

void RunError::terminate() {
  if (++terminations_ > maxTerminations) std::_Exit(exitStatus_);
  if (started_ && files_ != nullptr) {
    // A failure while closing is reported at the first failure's place, and this sequence is
    // begun again for the files still open.
    if (Outcome closed = files_->closeAllFiles(); !closed) raise(closed.fault());
  }
  if (closingPromptDue()) showClosingPrompt();
  if (!restored_) giveTerminalBack();
  // One that came while the files were closed is noted still; from the hold on, none arrives.
  if (exitStatus_ == 0) {
    if (const int signal = signals::takeEndSignal())
      exitStatus_ = static_cast<uint8_t>(128 + signal);
  }
  std::_Exit(exitStatus_);
}

// After a failure, on a console at both ends, once; never on an end with nobody to answer it
// (before the start, a refusal to start, a signal).
bool RunError::closingPromptDue() const {
  return failureCode_ != 0 && !noPrompt_ && !prompted_ && flags_->stdinIsConsole &&
         flags_->stdoutIsConsole && console_ != nullptr;
}

void RunError::showClosingPrompt() {
  prompted_ = true;
  lineEnd();
  writeOut("Hit any key to return to system");
  promptPause();
  console_->discardKeys();
  console_->waitForAnyKey();
  console_->discardKeys();
  lineEnd();
}

void RunError::giveTerminalBack() {
  restored_ = true;
  // Once the terminal is cooked again, its Ctrl-C, Ctrl-\ and Ctrl-Z are signals. One typed in
  // the last instant must not kill or stop a process that is about to exit with its own
  // status: held back, it dies with the process.
  signals::holdTerminalKeys();
  if (console_ != nullptr) console_->restore();
  // Likewise a hang-up or SIGTERM that comes once the system's own handling is back: the exit
  // status is already decided, and nothing but the exit follows.
  signals::holdEndSignals();
  if (signals_ != nullptr) signals_->restore();
}

}  // namespace runerror
