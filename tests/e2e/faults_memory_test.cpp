// Memory running out anywhere in a whole run, redirected and in a terminal: at every address-space
// limit at which the program starts, the run either goes through or ends in "Out of memory" with
// exit status 255, the terminal given back and the files left as far as they were written.
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/address_sanitizer.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

constexpr int loaderFailed = 127;  // the system could not load the program: none of its code ran

// Longer than the thousand progress rows a redirected stream holds ready at once, so that memory
// also runs out while a batch of them waits to be written; and two lines in three found, so that
// the results outgrow the 64 KiB after which their blocks are written ahead in batches.
constexpr int listLines = 1800;
const std::vector<std::string> words = {"dragon"};
const std::string typedAnswers = "0494\r1\rdragon\rN\r";

std::vector<std::string> fixtureList() {
  std::vector<std::string> lines;
  for (int i = 1; i <= listLines; ++i) {
    lines.push_back(i % 3 != 0
                        ? "555-111-1111   Dragon Lair                    PCBOARD   9600  1991"
                        : "555-222-2222   Quiet Harbour                  WILDCAT   2400  1990");
  }
  return lines;
}

// The run's own files, each with what a complete run writes into it.
struct OwnFile {
  const char* name;
  std::string complete;
};

std::vector<OwnFile> ownFiles(const std::vector<std::string>& list) {
  return {{"TEMPLIST.DAT", "dragon\r\n"},
          {"A.INF", "DRAV0494.NAM\r\n"},
          {"RESULTS.TXT", expectedResults(list, words)}};
}

// Other: anything a run must not end in (a crash, another status, a hang).
enum class Ending { NotLoaded, WentThrough, Report, StartupForm, Other };

// How a run under one limit ended, and what was wrong with it, if anything.
struct Outcome {
  Ending ending = Ending::NotLoaded;
  std::string wrong;
};

// The report's line, and the same as the last of a redirected output.
const std::string reportPattern =
    "Out of memory in module DS2_1NEW at address [0-9A-F]{4}:[0-9A-F]{4}";
const std::regex reportLine(reportPattern);
const std::regex reportAtEnd("\r\n" + reportPattern + "\r\n$");

// Standard input and output redirected. A complete run without a limit shows what the output is
// to be: a run cut short by the report has written a beginning of it, then the report.
Outcome runRedirected(const TempDir& dir, rlim_t limit, const std::string& completeOutput) {
  const std::string outPath = dir.root() + "/limited.out";
  const int status = runConnected(dir, typedAnswers, [&](int in) {
    connectToFiles(in, outPath);
    limitAddressSpace(limit);
  });
  const std::string output = fileText(outPath);
  if (status == loaderFailed) return {Ending::NotLoaded, ""};
  if (status == 0) {
    return {Ending::WentThrough,
            output == completeOutput ? "" : "the output is not that of a complete run"};
  }
  if (status != 255) return {Ending::Other, describeStatus(status)};
  if (output == "Out of memory") return {Ending::StartupForm, ""};
  std::smatch found;
  if (!std::regex_search(output, found, reportAtEnd)) {
    const std::string tail = output.substr(output.size() > 200 ? output.size() - 200 : 0);
    return {Ending::Report,
            "no report at the end of the output: " + ::testing::PrintToString(tail)};
  }
  const std::string before = output.substr(0, static_cast<size_t>(found.position(0)));
  if (completeOutput.compare(0, before.size(), before) != 0) {
    return {Ending::Report,
            "what comes before the report is not the beginning of a complete run's output"};
  }
  return {Ending::Report, ""};
}

// Standard input and output the terminal, the answers typed ahead; the closing prompt, when it
// comes, is answered once the program waits for its key.
Outcome runOnTerminal(const TempDir& dir, rlim_t limit, const std::string&) {
  PtyOptions options;
  options.typedBeforeStart = typedAnswers;
  options.addressSpaceLimit = limit;
  PtySession session(dir, options);
  const bool prompted =
      session.waitFor([&] { return findText(session, "Hit any key to return to system").row != 0; },
                      "the closing prompt");
  if (prompted) {
    if (auto waiting = session.waitForKeyWait(); !waiting)
      return {Ending::Report, waiting.message()};
    session.sendKeys("x");
  }
  const int status = session.waitExit();
  if (status == loaderFailed) return {Ending::NotLoaded, ""};
  Outcome outcome;
  const std::optional<std::string> report = reportRow(session, "Out of memory");
  if (status == 0 && !prompted) {
    outcome.ending = Ending::WentThrough;
    if (findText(session, "THANX FOR USING DRAVSEEK").row == 0) outcome.wrong = "no farewell";
  } else if (status == 255 && prompted) {
    outcome.ending = Ending::Report;
    if (!report || !std::regex_search(*report, reportLine))
      outcome.wrong = "not one report row of \"Out of memory\"";
  } else if (status == 255 && !report && findText(session, "Out of memory").row != 0) {
    outcome.ending = Ending::StartupForm;
  } else {
    return {Ending::Other, describeStatus(status) +
                               (prompted ? " after the closing prompt" : " without it") + "\n" +
                               session.dump()};
  }
  if (!cooked(session.terminalSettings())) outcome.wrong += " the terminal left out of line mode";
  if (!session.cursor().visible) outcome.wrong += " the cursor left hidden";
  if (!outcome.wrong.empty()) outcome.wrong += "\n" + session.dump();
  return outcome;
}

// What the run's own files hold after it: none of them before the run has started; after a
// complete run, the results alone; after the report, each one as far as it was written.
std::string filesWrong(const TempDir& dir, Ending ending, const std::vector<OwnFile>& files) {
  std::string wrong;
  for (const OwnFile& file : files) {
    const std::string name = file.name;
    const std::optional<std::string> held = dir.readFile(name);
    if (ending == Ending::StartupForm) {
      if (held) wrong += " " + name + " made before the run started";
    } else if (ending == Ending::WentThrough && name == "RESULTS.TXT") {
      if (held != file.complete) wrong += " " + name + " not complete";
    } else if (ending == Ending::WentThrough) {
      if (held) wrong += " " + name + " not deleted";
    } else if (held && !file.complete.starts_with(*held)) {
      wrong += " " + name + " holds what was never written to it";
    }
  }
  return wrong;
}

// From the smallest address space in which the system loads the program at all up to the first
// limits at which the whole run goes through: each limit is a run whose memory runs out at
// another point, in the start, in the dialog, in the scan or in program end.
TEST(RunWithLittleMemory, EveryLimitAcrossTheRunEndsInOutOfMemoryOrTheWholeRun) {
  if (underAddressSanitizer)
    GTEST_SKIP() << "the address sanitizer cannot run within an address-space limit";
  struct Start {
    const char* what;
    Outcome (*run)(const TempDir&, rlim_t, const std::string&);
    // Between one limit and the next; a run in the terminal takes longer, for its closing prompt.
    rlim_t step;
  };
  const Start starts[] = {
      {"standard streams redirected", runRedirected, 4 * 1024},
      {"in a terminal", runOnTerminal, 16 * 1024},
  };
  const std::vector<std::string> list = fixtureList();
  const std::vector<OwnFile> files = ownFiles(list);
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    TempDir dir;
    std::string listText;
    for (const std::string& line : list) listText += line + "\r\n";
    dir.writeFile("DRAV0494.NAM", listText);
    auto clean = [&] {
      for (const OwnFile& file : files) std::filesystem::remove(dir.path(file.name));
    };
    const std::string outPath = dir.root() + "/complete.out";
    ASSERT_EQ(runConnected(dir, typedAnswers, [&](int in) { connectToFiles(in, outPath); }), 0);
    const std::string completeOutput = fileText(outPath);
    clean();

    constexpr rlim_t coarse = 64 * 1024;
    constexpr rlim_t highest = 256ULL << 20;
    rlim_t limit = 1 << 20;
    while (limit < highest && start.run(dir, limit, completeOutput).ending == Ending::NotLoaded)
      limit += coarse;
    ASSERT_LT(limit, highest) << "the program never loaded";
    clean();
    int startupForms = 0;
    int reports = 0;
    int wentThrough = 0;
    constexpr int throughInARow = 3;
    for (limit -= coarse; limit < highest && wentThrough < throughInARow; limit += start.step) {
      const Outcome outcome = start.run(dir, limit, completeOutput);
      SCOPED_TRACE("address space of " + std::to_string(limit) + " bytes");
      ASSERT_EQ(outcome.wrong, "");
      ASSERT_EQ(filesWrong(dir, outcome.ending, files), "");
      clean();
      wentThrough = outcome.ending == Ending::WentThrough ? wentThrough + 1 : 0;
      if (outcome.ending == Ending::StartupForm) ++startupForms;
      if (outcome.ending == Ending::Report) ++reports;
    }
    EXPECT_EQ(wentThrough, throughInARow) << "the run never went through";
    EXPECT_GT(startupForms, 0) << "no limit fell within the start";
    EXPECT_GT(reports, 0) << "no limit fell within the run";
  }
}

}  // namespace
}  // namespace e2e
