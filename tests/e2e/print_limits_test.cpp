// A print's time is the whole print's, whatever the scheduler answers, and a hang-up or SIGTERM
// ends a print at once: against a scheduler of the test's own that answers without end, with
// redirects, with no IPP at all, or with every answer just within the limit. And the client
// library that cannot be loaded for want of memory is the run's lack of memory.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/dialog_steps.h"
#include "support/fake_scheduler.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::vector<std::string> boardLines = {
    "555-010-0001   KETTLE KITCHEN                  WILDCAT   2400  1990",
    "555-010-0002   THE QUIET SHED                  KESTREL   1200  1988",
};

std::string listFile() {
  std::string list;
  for (const std::string& line : boardLines) list += line + "\r\n";
  return list;
}

constexpr const char* answers = "0494\r\n1\r\nkettle\r\ny\r\n";

struct Answering {
  const char* what;
  Misbehaviour how;
  milliseconds delay;
  const char* message;  // the printer's failure
};

// Each kind of answer, with the failure it is; each answer of the slow one takes 1.5 s, within
// the limit of 2 s, and the print as a whole more.
const Answering answerings[] = {
    {"endless chunks", Misbehaviour::EndlessChunks, {}, "Device timeout"},
    {"endless header lines", Misbehaviour::EndlessHeaders, {}, "Device timeout"},
    {"every request redirected to itself", Misbehaviour::RedirectToItself, {}, "Device I/O error"},
    {"every IPP request redirected to itself",
     Misbehaviour::RedirectIppToItself,
     {},
     "Device timeout"},
    {"an answer that is no IPP", Misbehaviour::NoIppAnswer, {}, "Device I/O error"},
    {"each answer just within the limit", Misbehaviour::SlowAnswers, milliseconds(1500),
     "Device timeout"},
    // The job is cancelled after the limit, against a scheduler that answers the cancel no more.
    {"a job created, then no answer", Misbehaviour::SilentAfterJob, {}, "Device timeout"},
};

TEST(PrintLimits, WhateverTheSchedulerAnswersThePrintEndsWithinTheLimitAndASecond) {
  constexpr milliseconds limit{2000};
  for (const Answering& a : answerings) {
    for (const char* printer : {"cups:desk", static_cast<const char*>(nullptr)}) {
      SCOPED_TRACE(std::string(a.what) +
                   (printer != nullptr ? ", DRAVSEEK_PRINTER=cups:desk" : ", no printer set"));
      FakeScheduler scheduler(a.how, a.delay);
      TempDir dir;
      dir.writeFile("DRAV0494.NAM", listFile());
      PtyOptions options;
      if (printer != nullptr) options.env.printer = printer;
      options.env.cupsServer = scheduler.socket();
      options.env.printerTimeout = "2";
      options.env.home = dir.root();
      options.stdinBytes = answers;
      PtySession s(dir, options);
      ASSERT_TRUE(s.waitFor([&] { return reportRow(s, a.message).has_value(); }, a.message))
          << s.dump();
      const Clock::time_point ended = Clock::now();
      ASSERT_NE(scheduler.firstConnection(), Clock::time_point{})
          << "the print never reached the scheduler";
      const auto took =
          std::chrono::duration_cast<milliseconds>(ended - scheduler.firstConnection());
      EXPECT_LE(took, limit + milliseconds(1000));
      if (scheduler.jobCreated()) {
        EXPECT_GE(scheduler.connections(), 2) << "no cancel was tried";
      }
      EXPECT_EQ(s.waitExit(), 255) << s.dump();
      EXPECT_EQ(dir.listFiles(),
                (std::vector<std::string>{"A.INF", "DRAV0494.NAM", "RESULTS.TXT", "TEMPLIST.DAT"}));
    }
  }
}

// A hang-up or SIGTERM while the print waits on such a scheduler ends the run at once, with
// the limit far away: no report, 129 or 143.
TEST(PrintLimits, AHangUpOrSigtermEndsAStuckPrintAtOnce) {
  struct Signal {
    const char* what;
    bool hangUp;  // else SIGTERM
    int status;
  };
  for (const Signal& sig :
       {Signal{"terminal hung up", true, 128 + SIGHUP}, Signal{"SIGTERM", false, 128 + SIGTERM}}) {
    for (const Answering& a : answerings) {
      if (a.how == Misbehaviour::RedirectToItself || a.how == Misbehaviour::NoIppAnswer)
        continue;  // never stuck
      SCOPED_TRACE(std::string(sig.what) + ", " + a.what);
      FakeScheduler scheduler(a.how, a.delay);
      TempDir dir;
      dir.writeFile("DRAV0494.NAM", listFile());
      Environment env;
      env.printer = "cups:desk";
      env.cupsServer = scheduler.socket();
      env.printerTimeout = "60";
      env.home = dir.root();
      RawPty run(dir, env);
      ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"));
      run.typeAll("0494\r1\rkettle\ry\r");
      // Stuck in an answer; with a job on its way, once the job's document has been sent.
      ASSERT_TRUE(run.waitUntil(
          [&] {
            return a.how == Misbehaviour::SilentAfterJob ? scheduler.requestsAfterJob() > 0
                                                         : scheduler.ippRequests() > 0;
          },
          "the print asking the scheduler"));
      const Clock::time_point signalled = Clock::now();
      if (sig.hangUp) {
        run.hangUp();
      } else {
        run.signal(SIGTERM);
      }
      EXPECT_EQ(run.waitExit(), sig.status) << ::testing::PrintToString(run.outputTail());
      EXPECT_LE(Clock::now() - signalled, milliseconds(3000)) << "the run went on after the signal";
      EXPECT_EQ(run.output().find(" in module DS2_1NEW"), std::string::npos) << "no failure report";
      if (a.how == Misbehaviour::SilentAfterJob) {
        EXPECT_GE(scheduler.connections(), 2) << "no cancel was tried";
      }
    }
  }
}

// The run's address space held to what it has at the print question, with a little to spare:
// the client library and the thirty-odd libraries it brings find no room, and the run says it
// is out of memory rather than that the printer is missing.
TEST(PrintLimits, NoMemoryToLoadTheClientLibraryIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves the address space a limit would take";
#else
  for (const char* printer : {"cups:desk", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(printer != nullptr ? "DRAVSEEK_PRINTER=cups:desk" : "no printer set");
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", listFile());
    PtyOptions options;
    if (printer != nullptr) options.env.printer = printer;
    options.env.home = dir.root();
    PtySession s(dir, options);
    ASSERT_TRUE(answerCount(s, "0494", 1)) << s.dump();
    ASSERT_TRUE(atWord(s, 1));
    s.sendKeys("kettle\r");
    ASSERT_TRUE(atPrintQuestion(s)) << s.dump();

    long sizeKb = 0;
    std::ifstream status("/proc/" + std::to_string(s.pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmSize:", 0) == 0) sizeKb = std::atol(line.c_str() + 7);
    }
    ASSERT_GT(sizeKb, 0);
    const rlim_t room = static_cast<rlim_t>(sizeKb + 2048) * 1024;
    const rlimit limit{room, room};
    ASSERT_EQ(::prlimit(s.pid(), RLIMIT_AS, &limit, nullptr), 0);

    s.sendKeys("y\r");
    ASSERT_TRUE(
        s.waitFor([&] { return reportRow(s, "Out of memory").has_value(); }, "Out of memory"))
        << s.dump();
    s.sendKeys(" ");
    EXPECT_EQ(s.waitExit(), 255) << s.dump();
  }
#endif
}

}  // namespace
}  // namespace e2e
