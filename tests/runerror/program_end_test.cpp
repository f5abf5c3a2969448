// The four ends of a run, each in a child process: what reaches standard output, in what order
// with the closing of files and the giving back of the terminal, and the exit status.
//
// The fake console and file closer log every call into one file that outlives the child, so the
// parent can compare the whole sequence byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "runerror/run_error.h"
#include "support/run_signals.h"

using runerror::CallSite;
using runerror::ConsoleFlags;
using runerror::ConsolePort;
using runerror::Failure;
using runerror::FatalCondition;
using runerror::Fault;
using runerror::FileCloser;
using runerror::Outcome;
using runerror::RunError;

namespace {

// A file of this run of the test program. Other checkouts on the machine may run the same tests
// at the same moment: a name shared with them would mix their logs into ours. The child of a
// death test inherits the name the parent made.
std::string runFile(const std::string& name) {
  static const std::string run = std::to_string(::getpid());
  return ::testing::TempDir() + "program_end_" + run + "_" + name;
}

std::string logPath() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return runFile(std::string(info->name()) + ".log");
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void append(std::string_view text) {
  const int fd = ::open(logPath().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

// Report text and line ends go into the log as the bytes a redirected standard output would get;
// everything else as a bracketed tag.
class LoggingConsole final : public ConsolePort {
 public:
  void writeReport(std::string_view text) override { append(text); }
  void reportLineEnd() override { append("\r\n"); }
  void discardKeys() override { append("[discard]"); }
  void waitForAnyKey() override { append("[key]"); }
  void restore() override { append("[restore]"); }
};

class LoggingFiles final : public FileCloser {
 public:
  // The first closing fails, as a disk that fills while a file is written out.
  void failFirstCloseWith(Failure failure, CallSite where) {
    failure_ = failure;
    failSite_ = where;
  }
  Outcome closeAllFiles() override {
    append("[close]");
    if (const std::optional<Failure> failure = std::exchange(failure_, std::nullopt)) {
      return Fault(*failure).at(failSite_);
    }
    return Outcome::done();
  }

 private:
  std::optional<Failure> failure_;
  CallSite failSite_{};
};

// What the child leaves on standard error, the stream a death test reads: nothing, since every
// end writes to the console (logged) and the error line is off unless asked for.
constexpr const char* nothingOnStandardError = "^$";

constexpr std::string_view closingPrompt =
    "\r\nHit any key to return to system[discard][key][discard]\r\n";

std::string report(std::string_view text, const std::string& location) {
  return "\r\n" + std::string(text) + " in " + "module " + "DS2_1NEW" + " at address " + location +
         "\r\n";
}

class ProgramEnd : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(logPath(), std::ios::binary | std::ios::trunc); }
  void TearDown() override { std::remove(logPath().c_str()); }

  // The run's end made whole over the fakes, with both console flags set, started (or not).
  RunError& prepare(bool interactive, bool started) {
    flags_ = {interactive, interactive};
    return run_.emplace(RunError::Parts{
        .console = &console_, .files = &files_, .flags = &flags_, .started = started});
  }

  ConsoleFlags flags_;
  LoggingConsole console_;
  LoggingFiles files_;
  std::optional<RunError> run_;
};

struct EndCase {
  const char* name;
  bool interactive;  // both standard streams the console
  bool started = true;
  std::function<void(RunError&, const CallSite&)> end;
  std::function<std::string(const std::string& location)> expectedLog;
  int exitStatus;
};

TEST_F(ProgramEnd, EachEndWritesClosesAndExitsAsItShould) {
  const EndCase cases[] = {
      {.name = "failure report, redirected",
       .interactive = false,
       .end = [](RunError& run, const CallSite&) { run.raiseError(Failure::FileNotFound); },
       .expectedLog =
           [](const std::string& at) { return report("File not found", at) + "[close][restore]"; },
       .exitStatus = 255},
      {.name = "failure report, interactive",
       .interactive = true,
       .end = [](RunError& run, const CallSite&) { run.raiseError(Failure::InputPastEndOfFile); },
       .expectedLog =
           [](const std::string& at) {
             return report("Input past end of file", at) + "[close]" + std::string(closingPrompt) +
                    "[restore]";
           },
       .exitStatus = 255},
      {.name = "number without a text",
       .interactive = false,
       .end = [](RunError& run, const CallSite&) { run.raiseError(static_cast<Failure>(12)); },
       .expectedLog =
           [](const std::string& at) {
             return report("Unprintable error", at) + "[close][restore]";
           },
       .exitStatus = 255},
      {.name = "string space corrupt",
       .interactive = false,
       .end = [](RunError& run,
                 const CallSite&) { run.raiseFatal(FatalCondition::StringSpaceCorrupt); },
       .expectedLog =
           [](const std::string& at) {
             return report("String space corrupt", at) + "[close][restore]";
           },
       .exitStatus = 255},
      {.name = "failure before the first statement",
       .interactive = true,
       .started = false,
       .end = [](RunError& run, const CallSite&) { run.raiseError(Failure::FileNotFound); },
       .expectedLog = [](const std::string&) { return std::string("File not found[restore]"); },
       .exitStatus = 255},
      {.name = "fatal condition at start-up",
       .interactive = true,
       .started = false,
       .end = [](RunError& run,
                 const CallSite&) { run.raiseFatal(FatalCondition::OutOfStackSpace); },
       .expectedLog = [](const std::string&) { return std::string("Out of stack space[restore]"); },
       .exitStatus = 255},
      {.name = "break, redirected",
       .interactive = false,
       .end = [](RunError& run, const CallSite&) { run.breakProgram(); },
       .expectedLog =
           [](const std::string&) { return std::string("[discard]*Break*[close][restore]"); },
       .exitStatus = 0},
      {.name = "break, interactive",
       .interactive = true,
       .end = [](RunError& run, const CallSite&) { run.breakProgram(); },
       .expectedLog =
           [](const std::string&) {
             return "[discard]*Break*[close]" + std::string(closingPrompt) + "[restore]";
           },
       .exitStatus = 0},
      {.name = "normal end, interactive: no prompt",
       .interactive = true,
       .end = [](RunError& run, const CallSite&) { run.endProgram(); },
       .expectedLog = [](const std::string&) { return std::string("[close][restore]"); },
       .exitStatus = 0},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const CallSite statement = CallSite::current();
    EXPECT_EXIT(
        {
          RunError& run = prepare(c.interactive, c.started);
          run.enterStatement(statement);
          c.end(run, statement);
        },
        ::testing::ExitedWithCode(c.exitStatus), nothingOnStandardError);
    EXPECT_EQ(readAll(logPath()), c.expectedLog(RunError::locationText(statement)));
  }
}

TEST_F(ProgramEnd, FailureBeforeTheFirstStatementWithoutConsoleWritesTheTextToStandardOutput) {
  const std::string out = runFile("startup_stdout.bin");
  std::ofstream(out, std::ios::binary | std::ios::trunc).close();  // there for the run to open
  EXPECT_EXIT(
      {
        const int fd = ::open(out.c_str(), O_WRONLY | O_TRUNC);
        ::dup2(fd, STDOUT_FILENO);
        RunError beforeTheRun;
        beforeTheRun.raiseError(Failure::OutOfMemory);
      },
      ::testing::ExitedWithCode(255), nothingOnStandardError);
  EXPECT_EQ(readAll(out), "Out of memory");
  std::remove(out.c_str());
}

TEST_F(ProgramEnd, FailureWhileClosingFilesIsReportedAtTheFirstLocationWithOnePrompt) {
  const CallSite failing = CallSite::current();
  const CallSite closing = CallSite::current();
  EXPECT_EXIT(
      {
        RunError& run = prepare(/*interactive=*/true, /*started=*/true);
        files_.failFirstCloseWith(Failure::DiskFull, closing);
        run.enterStatement(failing);
        run.raiseError(Failure::FileNotFound);
      },
      ::testing::ExitedWithCode(255), nothingOnStandardError);
  const std::string at = RunError::locationText(failing);
  EXPECT_EQ(readAll(logPath()), report("File not found", at) + "[close]" + report("Disk full", at) +
                                    "[close]" + std::string(closingPrompt) + "[restore]");
}

// A fault a step gave back is reported as it names itself: its subject and cause on the line on
// standard error, its own statement where it has one, the running statement otherwise; a wait
// that a hang-up or SIGTERM ended is the end on that signal.
TEST_F(ProgramEnd, AFaultIsReportedAsItNamesItself) {
  const CallSite running = CallSite::current();
  const CallSite own = CallSite::current();
  struct FaultCase {
    const char* name;
    std::function<Fault()> fault;
    const CallSite* reportedAt;  // none: no report
    const char* errorLine;       // the whole of standard error, a regular expression
    int exitStatus;
  };
  const FaultCase cases[] = {
      {"named after its file", [] { return Fault(Failure::DiskFull).about("RESULTS.TXT"); },
       &running, "^dravseek: RESULTS.TXT: Disk full\n$", 255},
      {"the statement's own subject, and a cause",
       [] {
         return Fault(Failure::PermissionDenied)
             .because("another run is using the directory ", "/w");
       },
       &running,
       "^dravseek: DRAV0494.NAM: Permission denied \\(another run is using the directory /w\\)\n$",
       255},
      {"the empty name, quoted", [] { return Fault(Failure::OutOfMemory).about(""); }, &running,
       "^dravseek: '': Out of memory\n$", 255},
      {"at a statement of its own, which names nothing yet",
       [&own] { return Fault(Failure::Overflow).at(own); }, &own, "^dravseek: Overflow\n$", 255},
      {"a wait a SIGTERM ended",
       [] {
         raiseEndSignal(SIGTERM);
         return Fault::interruption();
       },
       nullptr, "^$", 128 + SIGTERM},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EXIT(
        {
          RunError run(
              {.console = &console_, .files = &files_, .flags = &flags_, .errorLine = true});
          run.enterStatement(running);
          run.nameSubject("DRAV0494.NAM");
          run.raise(c.fault());
        },
        ::testing::ExitedWithCode(c.exitStatus), c.errorLine);
    const std::string log = readAll(logPath());
    if (c.reportedAt == nullptr) {
      EXPECT_EQ(log, "[close][restore]");
    } else {
      const Fault fault = c.fault();
      EXPECT_EQ(
          log, report(RunError::messageText(fault.failure), RunError::locationText(*c.reportedAt)) +
                   "[close][restore]");
    }
  }
}

TEST_F(ProgramEnd, TerminationSignalEndsAtTheNextSafePointWithFilesClosedAndNoReport) {
  EXPECT_EXIT(
      {
        RunError& run = prepare(/*interactive=*/true, /*started=*/true);
        run.checkSignals();  // nothing pending: the run goes on
        append("[going on]");
        raiseEndSignal(SIGTERM);
        run.checkSignals();
        append("[not ended]");
      },
      ::testing::ExitedWithCode(128 + SIGTERM), nothingOnStandardError);
  EXPECT_EQ(readAll(logPath()), "[going on][close][restore]");
}

// A hang-up or SIGTERM noted before a normal end or a break ends the run on the signal: files
// closed, no prompt, its own status, never 0.
TEST_F(ProgramEnd, ASignalNotedBeforeTheNormalEndOrABreakIsNeverLost) {
  const std::pair<const char*, std::function<void(RunError&)>> ends[] = {
      {"normal end", [](RunError& run) { run.endProgram(); }},
      {"break", [](RunError& run) { run.breakProgram(); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    SetUp();
    EXPECT_EXIT(
        {
          RunError& run = prepare(/*interactive=*/true, /*started=*/true);
          raiseEndSignal(SIGHUP);
          end(run);
        },
        ::testing::ExitedWithCode(128 + SIGHUP), nothingOnStandardError);
    EXPECT_EQ(readAll(logPath()), "[close][restore]");
  }
}

}  // namespace
