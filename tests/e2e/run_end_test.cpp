// How a run ends in a terminal: the failure report, the break, the closing prompt, a signal, and
// the terminal given back.
#include <pthread.h>
#include <signal.h>
#include <termios.h>

#include <memory>
#include <regex>
#include <string>

#include "support/dialog_steps.h"
#include "support/version_text.h"

namespace e2e {
namespace {

const std::regex reportLine(
    "File not found in module DS2_1NEW at address [0-9A-F]{4}:[0-9A-F]{4} *");

bool cooked(const termios& t) { return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0; }

class RunEnd : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(RunEnd, BreakAtTheListCodeShowsBreakAndWaitsForAKeyTypedAfterThePause) {
  PtySession s(dir);
  ASSERT_TRUE(atListCode(s));
  s.sendKeys("04");
  ASSERT_TRUE(
      s.waitFor([&] { return s.textAt(7, 38, 2) == "04" && s.cursor().col == 40; }, "04 typed"));
  // The x is typed before the pause: it must not dismiss the closing prompt.
  s.sendKeys("\x03x");
  ASSERT_TRUE(s.waitForText(7, 36, "? 04*Break*"));
  ASSERT_TRUE(s.waitForText(8, 1, "Hit any key to return to system"));
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_TRUE(s.running());
  s.sendKeys("y");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_TRUE(dir.listFiles().empty());
  EXPECT_TRUE(cooked(s.terminalSettings()));
  // The prompt's last line end leaves the cursor below it.
  EXPECT_EQ(s.cursor().row, 9);
  EXPECT_EQ(s.cursor().col, 1);
  EXPECT_TRUE(s.cursor().visible);
}

// Types the dialog up to one word for a list that is not there.
::testing::AssertionResult askForMissingList(PtySession& s) {
  return answerWords(s, "0494", {"dragon"});
}

TEST_F(RunEnd, MissingListShowsTheReportThenTheClosingPromptAndExits255) {
  PtySession s(dir);
  ASSERT_TRUE(askForMissingList(s));
  // The word's wipe leaves the print position at (14, 1): the report stands on the row below.
  ASSERT_TRUE(s.waitForText(15, 1, "File not found in module DS2_1NEW at address "));
  ASSERT_TRUE(s.waitForText(17, 1, "Hit any key to return to system"));
  ASSERT_TRUE(s.waitForKeyWait());
  EXPECT_TRUE(std::regex_match(s.rowText(15), reportLine)) << s.dump();
  EXPECT_EQ(s.rowText(16), std::string(80, ' '));
  EXPECT_TRUE(s.running());
  // F1 sends three bytes: it dismisses the prompt once and leaves nothing for the shell.
  s.sendKeys("\x1bOP");
  EXPECT_EQ(s.waitExit(), 255);
  EXPECT_EQ(s.unreadKeys(), "");
  EXPECT_TRUE(cooked(s.terminalSettings()));
  EXPECT_EQ(s.cursor().row, 18);
  EXPECT_EQ(s.cursor().col, 1);
  EXPECT_TRUE(s.cursor().visible);
  EXPECT_EQ(dir.readFile("RESULTS.TXT"),
            std::string(resultsHeading) + "\r\n\x0b\r\nRESULTS FROM dragon\r\n\x0b\r\n");
  EXPECT_EQ(dir.readFile("TEMPLIST.DAT"), "dragon\r\n");
  EXPECT_EQ(dir.readFile("A.INF"), "DRAV0494.NAM\r\n");
}

TEST_F(RunEnd, StandardInputFromAFileShowsTheReportWithoutPromptOrWait) {
  PtyOptions options;
  options.stdinBytes = "0494\r\n1\r\ndragon\r\n";
  PtySession s(dir, options);
  // Nothing is typed: the program must end by itself.
  EXPECT_EQ(s.waitExit(), 255);
  EXPECT_TRUE(std::regex_match(s.rowText(15), reportLine)) << s.dump();
  for (int row = 1; row <= s.rows(); ++row) {
    EXPECT_EQ(s.rowText(row).find("Hit any key"), std::string::npos) << s.dump();
  }
}

// The line on standard error is for whoever does not see the screen: on the terminal the screen
// is drawn on it would only spoil the screen, which shows the report already.
TEST_F(RunEnd, FailureLineOnStandardErrorOnlyWhenThatIsNotTheScreensTerminal) {
  std::string screens[2];
  for (const bool errorsToFile : {false, true}) {
    SCOPED_TRACE(errorsToFile ? "standard error a file" : "standard error the terminal");
    TempDir here;
    PtyOptions options;
    options.stdinBytes = "0494\r\n1\r\ndragon\r\n";
    options.errorsToFile = errorsToFile;
    PtySession s(here, options);
    EXPECT_EQ(s.waitExit(), 255);
    EXPECT_TRUE(std::regex_match(s.rowText(15), reportLine)) << s.dump();
    for (int row = 16; row <= s.rows(); ++row) {
      EXPECT_EQ(s.rowText(row), std::string(80, ' ')) << "row " << row << "\n" << s.dump();
    }
    if (errorsToFile) {
      EXPECT_EQ(s.errors(), "dravseek: DRAV0494.NAM: File not found\n");
    }
    // The cells and the cursor, not the byte count: how many frames a run sends varies.
    std::string& screen = screens[errorsToFile ? 1 : 0];
    for (int row = 1; row <= s.rows(); ++row) screen += s.rowText(row) + "\n";
    screen += std::to_string(s.cursor().row) + "," + std::to_string(s.cursor().col);
  }
  EXPECT_EQ(screens[0], screens[1]);
}

// With standard output redirected the report goes into that output and the terminal shows only
// the typed answers: the user there learns of the failure from the line on standard error.
TEST_F(RunEnd, FailureLineOnTheTerminalWhenStandardOutputIsRedirected) {
  PtyOptions options;
  options.outputToFile = true;
  PtySession s(dir, options);
  ASSERT_TRUE(s.waitForKeyWait());
  s.sendKeys("0494\r1\rdragon\r");
  EXPECT_EQ(s.waitExit(), 255);
  const std::string line = "dravseek: DRAV0494.NAM: File not found";
  bool shown = false;
  for (int row = 1; row <= s.rows(); ++row) {
    shown = shown || s.rowText(row).find(line) != std::string::npos;
  }
  EXPECT_TRUE(shown) << s.dump();
  EXPECT_TRUE(std::regex_search(s.outputFile(), reportLine)) << s.outputFile();
}

// An option answers with its text alone: no screen painted, the terminal's settings untouched.
TEST_F(RunEnd, VersionInATerminalIsItsTextAloneAndLeavesTheTerminalAlone) {
  PtyOptions options;
  options.env.arguments = {"--version"};
  PtySession s(dir, options);
  EXPECT_EQ(s.waitExit(), 0);
  const std::vector<std::string> lines = versionLines();
  size_t bytes = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(s.rowText(static_cast<int>(i) + 1), lines[i] + std::string(80 - lines[i].size(), ' '))
        << s.dump();
    // Each line and its line end (CR LF on a terminal that adds the CR), nothing else.
    bytes += lines[i].size() + 2;
  }
  EXPECT_EQ(s.bytesReceived(), bytes);
  EXPECT_EQ(s.cursor().row, static_cast<int>(lines.size()) + 1);
  EXPECT_EQ(s.cursor().col, 1);
  EXPECT_TRUE(cooked(s.terminalSettings()));
  EXPECT_TRUE(dir.listFiles().empty());
}

// A parent may start the program with the end signals blocked (their mask is inherited): the
// key waits let them in all the same, at the answers and at the closing prompt.
TEST_F(RunEnd, AnEndSignalBlockedByTheParentStillEndsAKeyWait) {
  struct Case {
    const char* where;
    bool atClosingPrompt;
    int signal;
  };
  const Case cases[] = {{"list code", false, SIGTERM},
                        {"closing prompt", true, SIGTERM},
                        {"closing prompt", true, SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + ", signal " + std::to_string(c.signal));
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGHUP);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &ends, &before), 0);
    auto s = std::make_unique<PtySession>(dir);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
    ASSERT_TRUE(atListCode(*s));
    if (c.atClosingPrompt) {
      s->sendKeys("\x03");
      ASSERT_TRUE(s->waitForText(8, 1, "Hit any key to return to system"));
    }
    ASSERT_TRUE(s->waitForKeyWait());
    s->sendSignal(c.signal);
    EXPECT_EQ(s->waitExit(std::chrono::seconds(10)), 128 + c.signal);
    EXPECT_TRUE(cooked(s->terminalSettings()));
  }
}

TEST_F(RunEnd, SigtermWhileAKeyIsAwaitedGivesTheTerminalBackAndExits143) {
  PtySession s(dir);
  ASSERT_TRUE(atListCode(s));
  // While it reads keys the terminal is raw, so that Ctrl-C arrives as a key.
  ASSERT_FALSE(cooked(s.terminalSettings()));
  s.sendSignal(SIGTERM);
  EXPECT_EQ(s.waitExit(), 128 + SIGTERM);
  EXPECT_TRUE(cooked(s.terminalSettings()));
  EXPECT_TRUE(s.cursor().visible);
}

TEST_F(RunEnd, NormalEndLeavesTheScreenWithCursorShownAndColoursReset) {
  PtySession s(dir);
  ASSERT_TRUE(answerListCode(s, "0494"));
  s.sendKeys("51\r");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_TRUE(shows(s, {13, 15, "YOU INPUT INCORRECT INFO. PLEASE RUN DRAVSEEK AGAIN", 14, 1}));
  EXPECT_EQ(s.cursor().row, 14);
  EXPECT_EQ(s.cursor().col, 1);
  EXPECT_TRUE(s.cursor().visible);
  EXPECT_TRUE(cooked(s.terminalSettings()));
  // What the shell writes next comes in the terminal's own colours, not in the program's.
  const Cursor c = s.cursor();
  s.writeAfter("$");
  const Cell prompt = s.cellAt(c.row, c.col);
  EXPECT_EQ(prompt.glyph, "$");
  EXPECT_EQ(prompt.fg, -1) << s.dump();
  EXPECT_EQ(prompt.bg, -1) << s.dump();
}

}  // namespace
}  // namespace e2e
