// Job control from outside: a stop (SIGTSTP from kill or a shell, or SIGSTOP) gives the terminal
// back as the program found it, and the continue takes it again and draws the whole screen; the
// run goes on where it was, a print that waits on its printer included. Ctrl-Z typed at a
// prompt is only a key.
#include <signal.h>
#include <termios.h>
#include <vterm.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/dialog_steps.h"
#include "support/fake_scheduler.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

const std::string quiet = "555-000-0000   Quiet Board                    WILDCAT   2400  1990";
const std::string lair = "555-111-1111   Dragon Lair                    PCBOARD   9600  1991";

::testing::AssertionResult stoppedNow(PtySession& s) {
  return s.waitFor([&] { return s.stopped(); }, "the program stopped");
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

bool raw(const termios& t) { return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

// Stopped, the terminal is as it was before the start: its settings, the cursor shown in the
// terminal's own shape, and the default pen for what the shell writes next ("[1]+ Stopped").
// Returns the row the shell wrote on.
int expectGivenBackAndWriteAsTheShell(PtySession& s) {
  EXPECT_TRUE(s.waitFor(
      [&] {
        return s.stopped() && s.cursor().visible && s.cursorShape() == VTERM_PROP_CURSORSHAPE_BLOCK;
      },
      "stopped, the cursor shown in the terminal's own shape (a block), not the underline"));
  EXPECT_TRUE(sameSettings(s.terminalSettings(), s.settingsBeforeStart()));
  s.writeAfter("\r\n[1]+  Stopped");
  const int row = s.cursor().row;
  const Cell cell = s.cellAt(row, 1);
  EXPECT_EQ(cell.glyph, "[");
  EXPECT_EQ(cell.fg, -1) << "the pen is the terminal's default";
  EXPECT_EQ(cell.bg, -1) << "the pen is the terminal's default";
  return row;
}

// A stop from outside, the terminal given back and the shell's line written on it, then the
// continue: the whole screen drawn again over that line.
::testing::AssertionResult stopAndContinue(PtySession& s) {
  s.sendSignal(SIGTSTP);
  const int shellRow = expectGivenBackAndWriteAsTheShell(s);
  s.sendSignal(SIGCONT);
  return s.waitFor([&] { return s.rowText(shellRow).find("Stopped") == std::string::npos; },
                   "the shell's line drawn over");
}

// At the list-code prompt with 04 typed, the screen whole again, waiting for keys in raw mode.
::testing::AssertionResult backAtListCodeWith04(PtySession& s, int shellRow) {
  auto r = s.waitFor(
      [&] {
        const Cursor c = s.cursor();
        return s.textAt(7, 36, 4) == "? 04" && c.row == 7 && c.col == 40 && c.visible &&
               s.cursorShape() == VTERM_PROP_CURSORSHAPE_UNDERLINE &&
               s.cellAt(shellRow, 1).bg == 4 &&
               s.rowText(shellRow).find("Stopped") == std::string::npos;
      },
      "the whole screen drawn again: 04 at the list-code prompt, the shell's line gone");
  if (!r) return r;
  if (r = s.waitForKeyWait(); !r) return r;
  if (!raw(s.terminalSettings()))
    return ::testing::AssertionFailure() << "the keyboard is not raw again";
  return ::testing::AssertionSuccess();
}

// From 04 typed at the list-code prompt to the end of a one-word run.
void finishRun(PtySession& s, const TempDir& dir, const std::vector<std::string>& list) {
  s.sendKeys("94\r");
  ASSERT_TRUE(atCount(s));
  s.sendKeys("1\r");
  ASSERT_TRUE(atWord(s, 1));
  s.sendKeys("dragon\r");
  ASSERT_TRUE(atPrintQuestion(s));
  EXPECT_EQ(dir.readFile("RESULTS.TXT"), expectedResults(list, {"dragon"}));
  s.sendKeys("N\r");
  EXPECT_EQ(s.waitExit(), 0);
}

class JobControl : public ::testing::Test {
 protected:
  void SetUp() override { dir.writeFile("DRAV0494.NAM", quiet + "\r\n" + lair + "\r\n"); }
  TempDir dir;
  const std::vector<std::string> list = {quiet, lair};
};

TEST_F(JobControl, StopAtAPromptGivesTheTerminalBackAndContinueTakesItAgain) {
  PtySession s(dir);
  ASSERT_TRUE(typedAtListCode(s, "04"));
  s.sendSignal(SIGTSTP);
  const int shellRow = expectGivenBackAndWriteAsTheShell(s);
  s.sendSignal(SIGCONT);
  ASSERT_TRUE(backAtListCodeWith04(s, shellRow));
  finishRun(s, dir, list);
}

TEST_F(JobControl, StopThatCannotBeSeenIsFollowedByTheKeyboardTakenAgain) {
  PtySession s(dir);
  ASSERT_TRUE(typedAtListCode(s, "04"));
  s.sendSignal(SIGSTOP);
  ASSERT_TRUE(stoppedNow(s));
  // What a shell does when its job stops: its own settings back, and its own line.
  s.setTerminalSettings(s.settingsBeforeStart());
  s.writeAfter("\r\n[1]+  Stopped");
  const int shellRow = s.cursor().row;
  s.sendSignal(SIGCONT);
  ASSERT_TRUE(backAtListCodeWith04(s, shellRow));
  finishRun(s, dir, list);
}

TEST_F(JobControl, StopDuringTheScanWaitsForTheNextLineAndTheScanGoesOnAfterIt) {
  constexpr long lines = 2'000'000;
  constexpr long lairEvery = 10;
  writeRepeatedList(dir.path("DRAV0494.NAM"), lines, lairEvery, quiet, lair);
  PtySession s(dir);
  ASSERT_TRUE(atListCode(s));
  s.sendKeys("0494\r1\rdragon\r");
  // The first block of results on disk: the scan is under way.
  ASSERT_TRUE(s.waitFor(
      [&] {
        std::error_code missing;
        return std::filesystem::file_size(dir.path("RESULTS.TXT"), missing) >= 512 && !missing;
      },
      "results on disk"));
  ASSERT_TRUE(stopAndContinue(s));
  // The rest of the scan may take a while on a slow machine.
  ASSERT_TRUE(
      s.waitFor([&] { return s.textAt(10, 21, 40) == "WOULD YOU LIKE TO PRINT OUT THE RESULTS?"; },
                "the print question after the scan", std::chrono::seconds(120)));
  ASSERT_TRUE(atPrintQuestion(s));
  EXPECT_TRUE(raw(s.terminalSettings()));
  std::string expected =
      std::string(resultsHeading) + "\r\n\x0b\r\nRESULTS FROM dragon\r\n\x0b\r\n";
  for (long i = 0; i < lines / lairEvery; ++i) expected += lair + "\r\n";
  expected += "\x0c\r\n";
  EXPECT_TRUE(dir.readFile("RESULTS.TXT") == expected) << "RESULTS.TXT is not the whole scan";
  s.sendKeys("N\r");
  EXPECT_EQ(s.waitExit(), 0);
}

// A print that waits on a printer taking nothing, with the printer's time far off: a command
// that never reads, its pipe holding the whole print or full, and a queue whose scheduler falls
// silent once the job is made. A stop is followed within the wait, and so is the continue; the
// print then waits on, until SIGTERM ends the run.
TEST(JobControlInAPrint, StopWhileThePrinterWaitsIsFollowedAtOnce) {
  struct Wait {
    const char* what;
    bool queue;  // else a command
    long lines;  // of the list, every second one found
  };
  const Wait waits[] = {
      {"a command's pipe that holds the whole print", false, 2},
      {"a command's pipe that is full", false, 4000},
      {"a queue whose scheduler is silent", true, 2},
  };
  for (const Wait& wait : waits) {
    SCOPED_TRACE(wait.what);
    TempDir dir;
    writeRepeatedList(dir.path("DRAV0494.NAM"), wait.lines, 2, quiet, lair);
    const std::string begun = dir.root() + "/print begun";
    std::optional<FakeScheduler> scheduler;
    PtyOptions options;
    options.env.printerTimeout = "600";
    if (wait.queue) {
      scheduler.emplace(Misbehaviour::SilentAfterJob);
      options.env.printer = "cups:desk";
      options.env.cupsServer = scheduler->socket();
      options.env.home = dir.root();
    } else {
      options.env.printer = "|touch '" + begun + "'; exec sleep 600";
    }
    PtySession s(dir, options);
    ASSERT_TRUE(atListCode(s));
    s.sendKeys("0494\r1\rdragon\r");
    ASSERT_TRUE(atPrintQuestion(s));
    s.sendKeys("Y\r");
    // The print under way, and the program in its wait for the printer.
    ASSERT_TRUE(s.waitFor(
        [&] {
          return (wait.queue ? scheduler->requestsAfterJob() > 0
                             : std::filesystem::exists(begun)) &&
                 s.blockedInTimedWait();
        },
        "the print waiting on the printer"));
    EXPECT_TRUE(stopAndContinue(s));
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitExit(), 128 + SIGTERM);
  }
}

TEST_F(JobControl, CtrlZTypedAtAPromptIsAnOrdinaryKey) {
  PtySession s(dir);
  ASSERT_TRUE(typedAtListCode(s, "04"));
  s.sendKeys("\x1a");
  ASSERT_TRUE(s.waitFor(
      [&] {
        const Cursor c = s.cursor();
        return s.textAt(7, 38, 3) == "04→" && c.row == 7 && c.col == 41;
      },
      "code 26 typed after 04"));
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_FALSE(s.stopped());
  s.sendKeys("\x7f");
  ASSERT_TRUE(s.waitForText(7, 38, "04 "));
  finishRun(s, dir, list);
}

}  // namespace
}  // namespace e2e
