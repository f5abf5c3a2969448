// The printer failing while RESULTS.TXT is printed: a terminal line used as the printer whose
// far side is closed, and printer commands that stop reading, never read, end too early, fail
// or cannot be run. The run ends with the printer's error and leaves its files as they were.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace e2e {
namespace {

// A serial printer line: the test holds the far (master) side and reads what is printed.
class PrinterLine {
 public:
  PrinterLine() {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Bytes pass unchanged, as on a printer line.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    path_ = ::ttyname(slave);
    ::close(slave);
  }
  ~PrinterLine() { unplug(); }
  const std::string& path() const { return path_; }
  // Reads what the printer has been sent, until at least `bytes` have come.
  ::testing::AssertionResult receive(size_t bytes, PtySession& s) {
    const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
    char buffer[4096];
    while (received_.size() < bytes) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        received_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (std::chrono::steady_clock::now() > deadline || !s.running()) {
        return ::testing::AssertionFailure()
               << "the printer got only " << received_.size() << " bytes\n"
               << s.dump();
      }
      s.waitFor([] { return false; }, "",
                std::chrono::milliseconds(10));  // reads the screen meanwhile
    }
    return ::testing::AssertionSuccess();
  }
  const std::string& received() const { return received_; }
  void unplug() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
  std::string received_;
};

std::string boardLine(int i) {
  char text[96];
  std::snprintf(text, sizeof text,
                "555-%03d-%04d   Dragon Board %04d             WILDCAT   2400  1990", i % 1000, i,
                i);
  return text;
}

// A list of boards, every one of them a dragon: 4000 give about 280 kB of results, more than
// any pipe or terminal line holds unread; 100 about 7 kB, which a pipe holds whole.
struct Job {
  const char* what;
  std::string list;
  std::string results;
};

Job printJob(const char* what, int boards) {
  std::vector<std::string> lines;
  Job job{what, "", ""};
  for (int i = 0; i < boards; ++i) {
    lines.push_back(boardLine(i));
    job.list += lines.back() + "\r\n";
  }
  job.results = expectedResults(lines, {"dragon"});
  return job;
}

const Job& bigJob() {
  static const Job job = printJob("long results", 4000);
  return job;
}
const Job& smallJob() {
  static const Job job = printJob("short results", 100);
  return job;
}

// A command that notes its shell's process id beside the working directory, so that the test
// can see it is gone once the run has ended.
std::string noted(const TempDir& dir, const std::string& command) {
  return "|echo $$ > " + dir.root() + "/spooler.pid; " + command;
}

// The noted command is no longer running; one that is, is stopped here.
::testing::AssertionResult commandGone(const TempDir& dir) {
  std::ifstream in(dir.root() + "/spooler.pid");
  pid_t pid = 0;
  if (!(in >> pid) || pid <= 0) return ::testing::AssertionSuccess();  // ended before it began
  if (::kill(pid, 0) != 0 && errno == ESRCH) return ::testing::AssertionSuccess();
  ::kill(-pid, SIGKILL);
  return ::testing::AssertionFailure()
         << "the printer command (process " << pid << ") outlived the run";
}

struct FailedPrint {
  const char* what;
  std::string command;   // empty: a terminal line unplugged after the first kilobyte
  const char* patience;  // DRAVSEEK_PRINTER_TIMEOUT, or the default
  std::string message;
};

// The print ends with one error, reported at one place, before the farewell: the same on every
// run, whether the job fits in the pipe or not, and however the command's timing falls against
// the program's.
void expectFailedPrints(const FailedPrint& c) {
  constexpr int repeats = 5;
  SCOPED_TRACE(c.what);
  std::optional<std::string> firstReport;
  // A terminal line holds a few kilobytes: only the long job outlasts the unplugging.
  std::vector<const Job*> jobs = {&bigJob()};
  if (!c.command.empty()) jobs.push_back(&smallJob());
  for (const Job* job : jobs) {
    for (int i = 0; i < repeats; ++i) {
      SCOPED_TRACE(std::string(job->what) + ", run " + std::to_string(i + 1));
      TempDir dir;
      dir.writeFile("DRAV0494.NAM", job->list);
      PrinterLine line;
      PtyOptions options;
      options.env.printer = c.command.empty() ? line.path() : noted(dir, c.command);
      if (c.patience != nullptr) options.env.printerTimeout = c.patience;
      options.stdinBytes = "0494\r\n1\r\ndragon\r\ny\r\n";
      PtySession s(dir, options);
      if (c.command.empty()) {
        ASSERT_TRUE(line.receive(1000, s));
        line.unplug();
        // On the printer every line of RESULTS.TXT ends in CR LF (none is 80 wide or more).
        EXPECT_EQ(line.received(), job->results.substr(0, line.received().size()));
      }
      EXPECT_EQ(s.waitExit(), 255);
      const std::optional<std::string> report = reportRow(s, c.message);
      ASSERT_TRUE(report) << s.dump();
      if (!firstReport) firstReport = report;
      EXPECT_EQ(*report, *firstReport) << "the report names the print statement every time";
      EXPECT_TRUE(cooked(s.terminalSettings()));
      EXPECT_TRUE(s.cursor().visible);
      EXPECT_TRUE(commandGone(dir));
      // No farewell: the temporary files stay; RESULTS.TXT is as the scan wrote it.
      EXPECT_EQ(dir.listFiles(),
                (std::vector<std::string>{"A.INF", "DRAV0494.NAM", "RESULTS.TXT", "TEMPLIST.DAT"}));
      EXPECT_EQ(dir.readFile("RESULTS.TXT"), job->results);
      EXPECT_EQ(dir.readFile("TEMPLIST.DAT"), "dragon\r\n");
      EXPECT_EQ(dir.readFile("A.INF"), "DRAV0494.NAM\r\n");
    }
  }
}

TEST(PrinterGone, PrintingEndsWithThePrintersErrorAndLeavesTheFilesOnDisk) {
  const FailedPrint cases[] = {
      {"terminal line unplugged", "", nullptr, "Device fault"},
      {"command that takes 100 bytes and ends well", "head -c 100 > /dev/null", nullptr,
       "Device I/O error"},
      {"command that fails at once", "exit 3", nullptr, "Device I/O error"},
      {"command that takes every byte and fails", "cat > /dev/null; exit 3", nullptr,
       "Device I/O error"},
      {"command that does not exist", "dravseek-no-such-command", nullptr, "Device unavailable"},
  };
  for (const FailedPrint& c : cases) expectFailedPrints(c);
}

// A short patience, as only a stuck command can have: the outcome cannot depend on it.
TEST(PrinterGone, ACommandThatStopsTakingBytesIsAPrinterNotReady) {
  const FailedPrint cases[] = {
      {"command that never reads", "exec sleep 1000", "0.2", "Device timeout"},
      {"command that stops reading", "head -c 1000 > /dev/null; exec sleep 1000", "0.2",
       "Device timeout"},
      {"command that takes every byte and never ends", "cat > /dev/null; exec sleep 1000", "0.2",
       "Device timeout"},
  };
  for (const FailedPrint& c : cases) expectFailedPrints(c);
}

// A hang-up or SIGTERM while the program waits for a stuck printer command ends the run at
// once, without a report: the command is stopped and the terminal given back.
TEST(PrinterGone, HangUpOrSigtermWhileTheCommandIsStuckEndsTheRun) {
  struct Case {
    const char* what;
    bool hangUp;  // else SIGTERM
    int status;
  };
  // A command that takes nothing, and one that takes everything and then does not end.
  const char* const commands[] = {"exec sleep 1000", "cat > /dev/null; exec sleep 1000"};
  for (const Case& c :
       {Case{"terminal hung up", true, 128 + SIGHUP}, Case{"SIGTERM", false, 128 + SIGTERM}}) {
    for (const char* command : commands) {
      for (const Job* job : {&bigJob(), &smallJob()}) {
        SCOPED_TRACE(std::string(c.what) + ", " + command + ", " + job->what);
        TempDir dir;
        dir.writeFile("DRAV0494.NAM", job->list);
        Environment env;
        env.printer = noted(dir, command);  // the default patience: far beyond this test
        RawPty run(dir, env);
        ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"));
        run.typeAll("0494\r1\rdragon\ry\r");
        // Printing has begun, and the program sits waiting on the command.
        ASSERT_TRUE(run.waitUntil(
            [&] {
              return std::filesystem::exists(dir.root() + "/spooler.pid") && run.waitingForKey();
            },
            "the program waiting on the printer command"));
        if (c.hangUp) {
          run.hangUp();
        } else {
          run.signal(SIGTERM);
        }
        EXPECT_EQ(run.waitExit(), c.status) << ::testing::PrintToString(run.outputTail());
        EXPECT_EQ(run.output().find(" in module DS2_1NEW"), std::string::npos)
            << "no failure report";
        EXPECT_TRUE(commandGone(dir));
        if (!c.hangUp) {
          EXPECT_TRUE(cooked(run.settings()));
          EXPECT_TRUE(run.cursorLeftShown());
        }
        EXPECT_EQ(dir.listFiles(), (std::vector<std::string>{"A.INF", "DRAV0494.NAM", "RESULTS.TXT",
                                                             "TEMPLIST.DAT"}));
        EXPECT_EQ(dir.readFile("RESULTS.TXT"), job->results);
      }
    }
  }
}

// A program started with SIGCHLD ignored (a parent that does not want to reap its children
// passes that on) still sees how its printer command ended: the print is good.
TEST(PrinterGone, ARunStartedWithChildSignalsIgnoredStillJudgesItsCommand) {
  const Job& job = smallJob();
  TempDir dir;
  dir.writeFile("DRAV0494.NAM", job.list);
  Environment env;
  env.printer = "|cat > PRINTED.BIN";
  const int status = runConnected(
      dir, "0494\r\n1\r\ndragon\r\ny\r\n",
      [](int in) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGCHLD, &ignore, nullptr);
        connectToFiles(in);
      },
      env);
  EXPECT_EQ(status, 0) << describeStatus(status);
  EXPECT_EQ(dir.readFile("PRINTED.BIN"), job.results);
  EXPECT_EQ(dir.listFiles(),
            (std::vector<std::string>{"DRAV0494.NAM", "PRINTED.BIN", "RESULTS.TXT"}));
}

}  // namespace
}  // namespace e2e
