// The run ended from outside: the terminal hanging up or SIGTERM, during the scan and at the
// prompts. Everything accepted so far is written out, lines whole, and the exit status is 128
// plus the signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/dialog_steps.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

const std::string quiet = "555-000-0000   Quiet Board                    WILDCAT   2400  1990";
const std::string lair = "555-111-1111   Dragon Lair                    PCBOARD   9600  1991";
constexpr long listLines = 2'000'000;
constexpr long lairEvery = 10;

// RESULTS.TXT for the long list: every tenth line is the lair, which only some words match.
std::string longListResults(const std::vector<std::pair<std::string, bool>>& words) {
  std::string out = std::string(resultsHeading) + "\r\n";
  for (const auto& [word, matches] : words) {
    out += "\x0b\r\nRESULTS FROM " + word + "\r\n\x0b\r\n";
    if (matches) {
      for (long i = 0; i < listLines / lairEvery; ++i) out += lair + "\r\n";
    }
  }
  return out + "\x0c\r\n";
}

// The long list in dir, the words answered to the run just started, and the scan under way: the
// first block of results on disk.
::testing::AssertionResult startLongScan(const TempDir& dir, RawPty& run,
                                         const std::vector<std::pair<std::string, bool>>& words) {
  writeRepeatedList(dir.path("DRAV0494.NAM"), listLines, lairEvery, quiet, lair);
  if (auto r = run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"); !r)
    return r;
  std::string keys = "0494\r" + std::to_string(words.size()) + "\r";
  for (const auto& w : words) keys += w.first + "\r";
  run.typeAll(keys);
  return run.waitUntil(
      [&] {
        std::error_code missing;
        return std::filesystem::file_size(dir.path("RESULTS.TXT"), missing) >= 512 && !missing;
      },
      "results on disk");
}

TEST(EndedFromOutside, DuringTheScanTheResultsSoFarAreWrittenOutInWholeLines) {
  const std::vector<std::pair<std::string, bool>> words = {
      {"dragon", true}, {"LAIR", true}, {"zzz", false}, {"gOn l", true}, {"pcBOARD", true}};
  const std::string complete = longListResults(words);
  struct Case {
    const char* what;
    bool hangUp;  // else SIGTERM
    int status;
  };
  for (const Case& c :
       {Case{"terminal hung up", true, 128 + SIGHUP}, Case{"SIGTERM", false, 128 + SIGTERM}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    RawPty run(dir);
    ASSERT_TRUE(startLongScan(dir, run, words));
    if (c.hangUp) {
      run.hangUp();
    } else {
      run.signal(SIGTERM);
    }
    EXPECT_EQ(run.waitExit(), c.status) << ::testing::PrintToString(run.outputTail());

    const std::string results = dir.readFile("RESULTS.TXT").value_or("");
    ASSERT_LT(results.size(), complete.size()) << "the scan was to be cut short";
    EXPECT_EQ(results, complete.substr(0, results.size()));
    ASSERT_GE(results.size(), 2U);
    EXPECT_EQ(results.substr(results.size() - 2), "\r\n") << "the last line is whole";
    EXPECT_EQ(dir.readFile("TEMPLIST.DAT"), "dragon\r\nLAIR\r\nzzz\r\ngOn l\r\npcBOARD\r\n");
    EXPECT_EQ(dir.readFile("A.INF"), "DRAV0494.NAM\r\n");
    if (!c.hangUp) {
      // A hung-up terminal is gone with its settings; one that is still there gets them back.
      EXPECT_TRUE(cooked(run.settings()));
      EXPECT_TRUE(run.cursorLeftShown());
    }
  }
}

// Started with a hang-up or SIGTERM ignored, as nohup starts a program, the run keeps it
// ignored: the signal sent during the scan and again at the print question ends nothing, and a
// terminal that hangs up leaves the scan to finish, the run then ending where it needs a key.
TEST(EndedFromOutside, ASignalIgnoredAtStartStaysIgnored) {
  const std::vector<std::pair<std::string, bool>> words = {{"dragon", true}, {"zzz", false}};
  const std::string complete = longListResults(words);
  struct Case {
    const char* what;
    int ignored;
    bool hangUp;  // the terminal hangs up; else the ignored signal is sent
    int status;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"SIGHUP sent", SIGHUP, false, 0, {"DRAV0494.NAM", "RESULTS.TXT"}},
      {"SIGTERM sent", SIGTERM, false, 0, {"DRAV0494.NAM", "RESULTS.TXT"}},
      // No keyboard is left for the print question: its input is at an end.
      {"terminal hung up",
       SIGHUP,
       true,
       255,
       {"A.INF", "DRAV0494.NAM", "RESULTS.TXT", "TEMPLIST.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Environment env;
    env.ignoredSignals = {c.ignored};
    RawPty run(dir, env);
    ASSERT_TRUE(startLongScan(dir, run, words));
    if (c.hangUp) {
      run.hangUp();
    } else {
      run.signal(c.ignored);
      ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the print question"));
      run.signal(c.ignored);
      run.typeAll("n\r");
    }
    EXPECT_EQ(run.waitExit(), c.status) << ::testing::PrintToString(run.outputTail());
    EXPECT_EQ(dir.readFile("RESULTS.TXT"), complete) << "the scan is to run to its end";
    EXPECT_EQ(dir.listFiles(), c.files);
  }
}

TEST(EndedFromOutside, InTheSecondReadTheResultsEndWhereTheWordHadReached) {
  // The first read is over and RESULTS.TXT laid out at its whole length, with room for every
  // word; the second read writes the second word's lines and places the later words'. Ended
  // there, the results are what the word-by-word scan leaves at a line of that word: the lines
  // before it, whole, and nothing of the later words placed ahead.
  const std::vector<std::string> words = {"dragon", "QUIET", "lair", "555", "board"};
  std::string complete = std::string(resultsHeading) + "\r\n";
  size_t secondStart = 0;
  size_t secondEnd = 0;
  const auto capitals = [](std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return text;
  };
  for (const std::string& word : words) {
    complete += "\x0b\r\nRESULTS FROM " + word + "\r\n\x0b\r\n";
    if (word == "QUIET") secondStart = complete.size();
    // The list holds two lines only: whether each holds the word is asked once.
    const std::string key = capitals(word);
    const bool inLair = capitals(lair).find(key) != std::string::npos;
    const bool inQuiet = capitals(quiet).find(key) != std::string::npos;
    for (long i = 1; i <= listLines; ++i) {
      const bool isLair = i % lairEvery == 0;
      if (isLair ? inLair : inQuiet) complete.append(isLair ? lair : quiet).append("\r\n");
    }
    if (word == "QUIET") secondEnd = complete.size();
  }
  complete += "\x0c\r\n";
  for (const bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "terminal hung up" : "SIGTERM");
    TempDir dir;
    writeRepeatedList(dir.path("DRAV0494.NAM"), listLines, lairEvery, quiet, lair);
    const std::string list = dir.readFile("DRAV0494.NAM").value_or("");
    RawPty run(dir);
    ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"));
    std::string keys = "0494\r5\r";
    for (const std::string& w : words) keys += w + "\r";
    run.typeAll(keys);
    // Laid out, and the second word shown: the first read is over and the second under way.
    // The layout comes at the end of the first read, before the second word's heading is
    // written; the word is shown once its heading is in the results.
    ASSERT_TRUE(run.waitUntil(
        [&] {
          std::error_code missing;
          const bool laidOut =
              std::filesystem::file_size(dir.path("RESULTS.TXT"), missing) == complete.size() &&
              !missing;
          const size_t scanShown = run.output().find("NOW SCANING FOR ITEM:");
          return laidOut && scanShown != std::string::npos &&
                 run.output().find("QUIET", scanShown) != std::string::npos;
        },
        "RESULTS.TXT laid out and the second word shown"));
    if (hangUp) {
      run.hangUp();
    } else {
      run.signal(SIGTERM);
    }
    EXPECT_EQ(run.waitExit(), 128 + (hangUp ? SIGHUP : SIGTERM))
        << ::testing::PrintToString(run.outputTail());

    const std::string results = dir.readFile("RESULTS.TXT").value_or("");
    EXPECT_GE(results.size(), secondStart);
    ASSERT_LT(results.size(), secondEnd) << "the second read was to be cut short";
    EXPECT_TRUE(results == complete.substr(0, results.size()))
        << "not the results' first " << results.size() << " bytes";
    EXPECT_EQ(results.substr(results.size() - 2), "\r\n") << "the last line is whole";
    // No file but the run's own, and the list as it was.
    std::vector<std::string> files = dir.listFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"A.INF", "DRAV0494.NAM", "RESULTS.TXT", "TEMPLIST.DAT"}));
    EXPECT_TRUE(dir.readFile("DRAV0494.NAM") == list);
    if (!hangUp) {
      EXPECT_TRUE(cooked(run.settings()));
      EXPECT_TRUE(run.cursorLeftShown());
    }
  }
}

TEST(EndedFromOutside, AtEachPromptWhatWasAcceptedStays) {
  const std::string list = lair + "\r\n" + quiet + "\r\n";
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    std::function<::testing::AssertionResult(PtySession&)> upTo;
    int signal;
    Files files;               // besides the list
    bool afterReport = false;  // the failure report has decided the status: 255
  };
  // The list of another date does not exist: the report, then the closing prompt.
  auto atClosingPrompt = [](PtySession& s) {
    if (auto r = answerWords(s, "0495", {"dragon"}); !r) return r;
    auto r = s.waitFor(
        [&] {
          for (int row = 1; row <= s.rows(); ++row) {
            if (s.rowText(row).rfind("Hit any key to return to system", 0) == 0) return true;
          }
          return false;
        },
        "the closing prompt after the report");
    return r ? s.waitForKeyWait() : r;
  };
  const Files reported = {
      {"A.INF", "DRAV0495.NAM\r\n"},
      {"RESULTS.TXT", std::string(resultsHeading) + "\r\n\x0b\r\nRESULTS FROM dragon\r\n\x0b\r\n"},
      {"TEMPLIST.DAT", "dragon\r\n"}};
  const Case cases[] = {
      {"count prompt", [](PtySession& s) { return answerListCode(s, "0494"); }, SIGTERM, {}},
      {"third word",
       [](PtySession& s) {
         if (auto r = answerWords(s, "0494", {"dragon", "quiet"}, 3); !r) return r;
         if (auto r = atWord(s, 3); !r) return r;
         s.sendKeys("hal");  // half typed: not accepted, not written
         return s.waitForText(13, 3, "hal");
       },
       SIGTERM,
       {{"TEMPLIST.DAT", "dragon\r\nquiet\r\n"}}},
      {"print question",
       [](PtySession& s) { return answerUpToPrintQuestion(s, "0494", {"dragon"}); },
       SIGHUP,
       {{"TEMPLIST.DAT", "dragon\r\n"},
        {"A.INF", "DRAV0494.NAM\r\n"},
        {"RESULTS.TXT", expectedResults({lair, quiet}, {"dragon"})}}},
      {"closing prompt after a report, SIGTERM", atClosingPrompt, SIGTERM, reported, true},
      {"closing prompt after a report, hang-up", atClosingPrompt, SIGHUP, reported, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", list);
    PtySession s(dir);
    ASSERT_TRUE(c.upTo(s));
    s.sendSignal(c.signal);
    EXPECT_EQ(s.waitExit(), c.afterReport ? 255 : 128 + c.signal) << s.dump();
    EXPECT_TRUE(cooked(s.terminalSettings()));
    EXPECT_TRUE(s.cursor().visible);
    Files found;
    for (const std::string& name : dir.listFiles()) {
      if (name != "DRAV0494.NAM") found[name] = dir.readFile(name).value_or("");
    }
    EXPECT_EQ(found, c.files);
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// SIGTERM that arrives while a key is being handled, just before the program waits for the
// next one, must end the run then, not when some later key comes.
TEST(EndedFromOutside, SigtermRightAfterAKeyEndsTheRunWithoutAnotherKey) {
  constexpr int tries = 100;
  int ended = 0;
  for (int i = 0; i < tries; ++i) {
    TempDir dir;
    RawPty run(dir);
    ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"));
    run.typeAll(i % 2 == 0 ? "0" : "\x1b[D");
    run.signal(SIGTERM);
    const int status = run.waitExit();
    ASSERT_EQ(status, 128 + SIGTERM) << "try " << i << ": " << describeStatus(status);
    ++ended;
    EXPECT_TRUE(cooked(run.settings()));
  }
  EXPECT_EQ(ended, tries);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A list on something slow (here a named pipe that the test feeds): the hang-up comes while the
// program waits for the list's next block, and must end the run there.
TEST(EndedFromOutside, HangUpWhileTheListIsSlowToReadEndsTheRun) {
  TempDir dir;
  const std::string path = dir.path("DRAV0494.NAM");
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  // Read and write: the program never meets the end of this list.
  const int list = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(list, 0);
  RawPty run(dir);
  ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"));
  run.typeAll("0494\r1\rdragon\r");
  const std::string fed = lair + "\r\n" + quiet + "\r\n" + lair + "\r\n";
  ASSERT_EQ(::write(list, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
  ASSERT_TRUE(run.waitUntil([&] { return run.waitingForFile(); }, "the scan waiting for the list"));
  run.hangUp();
  EXPECT_EQ(run.waitExit(), 128 + SIGHUP);
  ::close(list);
  EXPECT_EQ(dir.readFile("RESULTS.TXT"), std::string(resultsHeading) +
                                             "\r\n\x0b\r\nRESULTS FROM dragon\r\n\x0b\r\n" + lair +
                                             "\r\n" + lair + "\r\n");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Ctrl-C and Ctrl-Z typed, or SIGHUP and SIGTERM sent, over and over while the run ends: once
// the terminal is cooked again and the system's own signal handling is back, none of them may
// kill or stop the program before it exits with its status.
TEST(EndedFromOutside, BreakKeysAndSignalsWhileTheRunEndsNeitherKillNorStopIt) {
  struct Case {
    const char* key;  // typed; else the signal is sent
    int signal;
  };
  const Case cases[] = {{"\x03", 0}, {"\x1a", 0}, {nullptr, SIGHUP}, {nullptr, SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? "key " + std::to_string(c.key[0])
                                  : "signal " + std::to_string(c.signal));
    for (int i = 0; i < 50; ++i) {
      TempDir dir;
      RawPty run(dir);
      ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"));
      run.typeAll("0494\r51\r");  // a count out of range: the message and a normal end
      const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
      while (run.pump() && std::chrono::steady_clock::now() < deadline) {
        if (c.key != nullptr) {
          run.typeSome(c.key);
        } else {
          run.signal(c.signal);
        }
      }
      const int status = run.waitExit(std::chrono::milliseconds(500));
      // A signal noted before the end ends the run with its own status; both are fine.
      ASSERT_TRUE(status == 0 || (c.signal != 0 && status == 128 + c.signal))
          << "try " << i << ": " << describeStatus(status);
    }
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Lines of 30,000 bytes: the run spends its time reading and writing inside them, so a signal
// nearly always comes in the middle of one. It must not end the run there, with half a line
// written out.
TEST(EndedFromOutside, ASignalNeverLeavesAHalfWrittenLine) {
  constexpr long lines = 2'000;
  const std::string wide = lair + std::string(30'000, '.');
  TempDir lists;
  writeRepeatedList(lists.path("DRAV0494.NAM"), lines, 1, wide, wide);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    TempDir dir;
    std::filesystem::create_hard_link(lists.path("DRAV0494.NAM"), dir.path("DRAV0494.NAM"));
    RawPty run(dir);
    ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"));
    run.typeAll("0494\r1\rdragon\r");
    ASSERT_TRUE(run.waitUntil(
        [&] {
          std::error_code missing;
          return std::filesystem::file_size(dir.path("RESULTS.TXT"), missing) >= 4096 && !missing;
        },
        "results on disk"));
    run.signal(SIGTERM);
    ASSERT_EQ(run.waitExit(), 128 + SIGTERM);
    const std::string results = dir.readFile("RESULTS.TXT").value_or("");
    const std::string head =
        std::string(resultsHeading) + "\r\n\x0b\r\nRESULTS FROM dragon\r\n\x0b\r\n";
    ASSERT_GT(results.size(), head.size());
    const size_t body = results.size() - head.size();
    ASSERT_EQ(body % (wide.size() + 2), 0U) << "RESULTS.TXT ends inside a line";
    ASSERT_LT(body / (wide.size() + 2), static_cast<size_t>(lines))
        << "the scan was to be cut short";
  }
}

}  // namespace
}  // namespace e2e
