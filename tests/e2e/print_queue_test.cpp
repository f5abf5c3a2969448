// Printing to the print scheduler's queues, against a real scheduler of the test's own: the
// job a whole run sends, the default and a named queue, a stopped queue that keeps the job, the
// failures (a queue that refuses jobs, no such queue, no scheduler, one that never answers) and
// a SIGTERM while a long job is on its way.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/dialog_steps.h"
#include "support/private_scheduler.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

// Boards whose names hold letters and lines of the PC character set, and what the printed job
// carries for each of those bytes.
const std::vector<std::string> boardLines = {
    "555-010-0001   CAF\x82 DRAGON                     WILDCAT   2400  1990",
    "555-010-0002   \xC9\xCD\xBB DRAGON \xB0\xB1\xB2 \x9C 5            SEARCHLIGHT 9600 1991",
    "555-010-0003   THE QUIET SHED                  KESTREL   1200  1988",
    "555-010-0004   DRAGON\xFFLAIR \x7F                 COURIER   2400  1992",
};
const std::vector<std::pair<char, std::string>> glyphsInUtf8 = {
    {'\x82', "\u00E9"}, {'\xC9', "\u2554"}, {'\xCD', "\u2550"}, {'\xBB', "\u2557"},
    {'\xB0', "\u2591"}, {'\xB1', "\u2592"}, {'\xB2', "\u2593"}, {'\x9C', "\u00A3"},
    {'\xFF', " "},      {'\x7F', "\u2302"},
};

std::string inUtf8(const std::string& cp437) {
  std::string text;
  for (char c : cp437) {
    const auto glyph = std::find_if(glyphsInUtf8.begin(), glyphsInUtf8.end(),
                                    [c](const auto& g) { return g.first == c; });
    if (glyph != glyphsInUtf8.end()) {
      text += glyph->second;
    } else {
      text += c;
    }
  }
  return text;
}

std::string listFile() {
  std::string list;
  for (const std::string& line : boardLines) list += line + "\r\n";
  return list;
}

const std::string& results() {
  static const std::string text = expectedResults(boardLines, {"dragon"});
  return text;
}

constexpr const char* answers = "0494\r\n1\r\ndragon\r\ny\r\n";

::testing::AssertionResult farewellAndTidyEnd(const TempDir& dir, PtySession& s) {
  const int status = s.waitExit();
  if (status != 0)
    return ::testing::AssertionFailure() << describeStatus(status) << "\n" << s.dump();
  if (!shows(s, {13, 11, "THANX FOR USING DRAVSEEK v2.1! PLEASE READ DSEEK2_1.DOC! L8R", 9, 7})) {
    return ::testing::AssertionFailure() << "no farewell\n" << s.dump();
  }
  if (dir.listFiles() != std::vector<std::string>{"DRAV0494.NAM", "RESULTS.TXT"}) {
    return ::testing::AssertionFailure() << "the temporary files are still there";
  }
  return ::testing::AssertionSuccess();
}

TEST(PrintQueue, AWholeRunPrintsTheResultsAsOneTextJobTitledResultsTxt) {
  // The first queue is the default destination.
  PrivateScheduler scheduler({{"desk"}, {"hall"}});
  ASSERT_TRUE(scheduler.running()) << scheduler.whyNot();
  struct Case {
    const char* setting;  // DRAVSEEK_PRINTER, unset when null
    const char* queue;
  };
  const Case cases[] = {{nullptr, "desk"}, {"", "desk"}, {"cups:", "desk"}, {"cups:hall", "hall"}};
  size_t printed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "DRAVSEEK_PRINTER unset"
                                      : std::string("DRAVSEEK_PRINTER=") + c.setting);
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", listFile());
    PtyOptions options;
    if (c.setting != nullptr) options.env.printer = c.setting;
    options.env.cupsServer = scheduler.socket();
    options.env.home = dir.root();  // the tester's own lpoptions stay out
    options.stdinBytes = answers;
    PtySession s(dir, options);
    EXPECT_TRUE(farewellAndTidyEnd(dir, s));
    EXPECT_EQ(dir.readFile("RESULTS.TXT"), results());

    ++printed;
    ASSERT_TRUE(scheduler.waitForPrinted(printed));
    const PrintedJob job = scheduler.printed().back();
    EXPECT_EQ(job.title,
              "RESULTS.TXT");  // the job's name, as the scheduler hands it to the backend
    // Every line of RESULTS.TXT, the block's vertical tabs and the closing form feed included,
    // with its CR LF; the PC's letters and lines as their Unicode characters.
    EXPECT_EQ(job.bytes, inUtf8(results()));
    const std::vector<QueuedJob> jobs = scheduler.jobs();
    ASSERT_EQ(jobs.size(), printed);
    EXPECT_EQ(jobs.back().queue, c.queue);
  }
}

TEST(PrintQueue, AJobForAStoppedQueueWaitsInItAndTheRunEndsWell) {
  PrivateScheduler scheduler({{"desk"}, {"cellar", false}});
  ASSERT_TRUE(scheduler.running()) << scheduler.whyNot();
  TempDir dir;
  dir.writeFile("DRAV0494.NAM", listFile());
  PtyOptions options;
  options.env.printer = "cups:cellar";
  options.env.cupsServer = scheduler.socket();
  options.env.home = dir.root();  // the tester's own lpoptions stay out
  options.stdinBytes = answers;
  PtySession s(dir, options);
  EXPECT_TRUE(farewellAndTidyEnd(dir, s));
  const std::vector<QueuedJob> jobs = scheduler.jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].queue, "cellar");
  EXPECT_EQ(jobs[0].state, jobPending);
  EXPECT_TRUE(scheduler.printed().empty());
}

// Each failure ends the print with the printer's error, reported at the print statement before
// the farewell, the same on every run; no job is left on the scheduler.
TEST(PrintQueue, AQueueThatCannotTakeTheJobIsThePrintersFailure) {
  PrivateScheduler scheduler({{"desk"}, {"closed", true, false}});
  ASSERT_TRUE(scheduler.running()) << scheduler.whyNot();
  SilentScheduler silent;
  struct Case {
    const char* what;
    const char* setting;  // DRAVSEEK_PRINTER, unset when null
    std::string server;
    const char* patience;
    const char* message;
  };
  const Case cases[] = {
      {"a queue that refuses jobs", "cups:closed", scheduler.socket(), nullptr, "Device fault"},
      {"no such queue", "cups:attic", scheduler.socket(), nullptr, "Device unavailable"},
      {"a name that is no queue's", "cups:../printers/desk", scheduler.socket(), nullptr,
       "Device unavailable"},
      {"no scheduler running", "cups:desk", noScheduler, nullptr, "Device unavailable"},
      {"no scheduler for the default queue", "cups:", noScheduler, nullptr, "Device unavailable"},
      // A short patience, as only a scheduler that has hung can have.
      {"a scheduler that never answers", "cups:desk", silent.socket(), "0.3", "Device timeout"},
      {"a scheduler that never answers, no printer set", nullptr, silent.socket(), "0.3",
       "Device timeout"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> firstReport;
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run));
      TempDir dir;
      dir.writeFile("DRAV0494.NAM", listFile());
      PtyOptions options;
      if (c.setting != nullptr) options.env.printer = c.setting;
      options.env.cupsServer = c.server;
      options.env.home = dir.root();  // the tester's own lpoptions stay out
      if (c.patience != nullptr) options.env.printerTimeout = c.patience;
      options.stdinBytes = answers;
      PtySession s(dir, options);
      EXPECT_EQ(s.waitExit(), 255) << s.dump();
      const std::optional<std::string> report = reportRow(s, c.message);
      ASSERT_TRUE(report) << s.dump();
      if (!firstReport) firstReport = report;
      EXPECT_EQ(*report, *firstReport) << "the report names the print statement every time";
      EXPECT_NE(s.textAt(13, 11, 8), "THANX FO") << s.dump();
      EXPECT_EQ(dir.listFiles(),
                (std::vector<std::string>{"A.INF", "DRAV0494.NAM", "RESULTS.TXT", "TEMPLIST.DAT"}));
      EXPECT_EQ(dir.readFile("RESULTS.TXT"), results());
    }
  }
  EXPECT_TRUE(scheduler.jobs().empty());
  EXPECT_TRUE(scheduler.printed().empty());
}

// With DRAVSEEK_PRINTER unset and a scheduler that has no default queue, the printer is the
// parallel port as ever: nothing goes to the scheduler.
TEST(PrintQueue, WithoutADefaultQueueAnUnsetPrinterIsTheParallelPort) {
  if (std::filesystem::exists("/dev/lp0")) GTEST_SKIP() << "this machine has a parallel port";
  PrivateScheduler scheduler({{"desk"}}, true);
  ASSERT_TRUE(scheduler.running()) << scheduler.whyNot();
  TempDir dir;
  dir.writeFile("DRAV0494.NAM", listFile());
  PtyOptions options;
  options.env.cupsServer = scheduler.socket();
  options.env.home = dir.root();  // the tester's own lpoptions stay out
  options.stdinBytes = answers;
  PtySession s(dir, options);
  EXPECT_EQ(s.waitExit(), 255) << s.dump();
  EXPECT_TRUE(reportRow(s, "Device unavailable")) << s.dump();
  EXPECT_TRUE(scheduler.jobs().empty());
}

// A hang-up or SIGTERM while a long job is on its way ends the run as ever (129 or 143) and
// cancels the job. The scheduler is held still for the moment of the signal, so that the job is
// surely unfinished then.
TEST(PrintQueue, AHangUpOrSigtermWhileALongJobIsSentCancelsIt) {
  PrivateScheduler scheduler({{"desk"}});
  ASSERT_TRUE(scheduler.running()) << scheduler.whyNot();
  // RESULTS.TXT is read again at the answer: a long one takes the program a good while to send.
  std::string longResults;
  for (int i = 0; i < 400'000; ++i) longResults += std::string(78, 'D') + "\r\n";
  struct Case {
    const char* what;
    bool hangUp;  // else SIGTERM
    int status;
  };
  int jobs = 0;
  for (const Case& c :
       {Case{"terminal hung up", true, 128 + SIGHUP}, Case{"SIGTERM", false, 128 + SIGTERM}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", listFile());
    Environment env;
    env.cupsServer = scheduler.socket();
    env.home = dir.root();
    RawPty run(dir, env);
    ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"));
    run.typeAll("0494\r1\rdragon\r");
    ASSERT_TRUE(run.waitUntil(
        [&] { return dir.readFile("RESULTS.TXT") == results() && run.waitingForKey(); },
        "the print question after the scan"));
    dir.writeFile("RESULTS.TXT", longResults);
    run.typeAll("y\r");

    ++jobs;
    ASSERT_TRUE(scheduler.waitForJobs(
        [&](const std::vector<QueuedJob>& now) { return now.size() == size_t(jobs); },
        "the job being sent"));
    const int id = scheduler.jobs().back().id;
    ASSERT_EQ(::kill(scheduler.pid(), SIGSTOP), 0);
    // A document is moved into the spool only once it is whole.
    char document[32];
    std::snprintf(document, sizeof document, "/d%05d-001", id);
    const bool unfinished = !std::filesystem::exists(scheduler.spoolFolder() + document);
    if (c.hangUp) {
      run.hangUp();
    } else {
      run.signal(SIGTERM);
    }
    ::kill(scheduler.pid(), SIGCONT);
    ASSERT_TRUE(unfinished) << "the whole document reached the scheduler before the signal";

    EXPECT_EQ(run.waitExit(), c.status) << ::testing::PrintToString(run.outputTail());
    EXPECT_EQ(run.output().find(" in module DS2_1NEW"), std::string::npos) << "no failure report";
    EXPECT_TRUE(scheduler.waitForJobs(
        [&](const std::vector<QueuedJob>& now) {
          return !now.empty() && now.back().id == id && now.back().state == jobCanceled;
        },
        "the job cancelled"));
    EXPECT_TRUE(scheduler.printed().empty());
    EXPECT_EQ(dir.listFiles(),
              (std::vector<std::string>{"A.INF", "DRAV0494.NAM", "RESULTS.TXT", "TEMPLIST.DAT"}));
  }
}

}  // namespace
}  // namespace e2e
