// The destination and the options of a print, against a real scheduler of the test's own with
// two queues: the program prints where lp prints and as lp prints, whichever of LPDEST,
// PRINTER, the user's and the system's lpoptions or the server chooses the queue. Each case
// prints once with the program and once with lp in the same environment, and the two jobs
// must reach the backend alike: the queue, the copies, the options and the document's bytes.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/private_scheduler.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

const std::vector<std::string> boardLines = {
    "555-010-0001   KETTLE KITCHEN                  WILDCAT   2400  1990",
    "555-010-0002   THE QUIET SHED                  KESTREL   1200  1988",
    "555-010-0003   KETTLE DRUM                     SEARCHLIGHT 9600 1991",
};

std::string listFile() {
  std::string list;
  for (const std::string& line : boardLines) list += line + "\r\n";
  return list;
}

void writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The options as the backend got them, less what differs from one job to the next anyway (its
// identity and its times).
std::string lasting(const std::string& options) {
  std::istringstream words(options);
  std::string kept;
  for (std::string word; words >> word;) {
    if (word.rfind("job-uuid=", 0) == 0 || word.rfind("time-at-", 0) == 0 ||
        word.rfind("date-time-at-", 0) == 0) {
      continue;
    }
    kept += (kept.empty() ? "" : " ") + word;
  }
  return kept;
}

struct Choice {
  const char* what;
  const char* printer;                 // DRAVSEEK_PRINTER, unset when null
  std::vector<std::string> lp;         // lp's options for the same destination
  std::vector<std::string> variables;  // LPDEST, PRINTER
  const char* userOptions;             // ~/.cups/lpoptions, none when null
  const char* systemOptions;           // the system's lpoptions, none when null
  const char* queue;                   // where both jobs must go
  const char* copies;
  const char* oneOption;  // an option both jobs must carry, or null
};

TEST(PrintDestination, TheProgramPrintsWhereLpPrintsWithTheOptionsLpSends) {
  // desk is the server's default.
  PrivateScheduler scheduler({{"desk"}, {"other"}});
  ASSERT_TRUE(scheduler.running()) << scheduler.whyNot();
  const Choice choices[] = {
      {"the server's default", nullptr, {}, {}, nullptr, nullptr, "desk", "1", nullptr},
      {"LPDEST", nullptr, {}, {"LPDEST=other"}, nullptr, nullptr, "other", "1", nullptr},
      {"PRINTER", nullptr, {}, {"PRINTER=other"}, nullptr, nullptr, "other", "1", nullptr},
      {"LPDEST before PRINTER",
       nullptr,
       {},
       {"LPDEST=other", "PRINTER=desk"},
       nullptr,
       nullptr,
       "other",
       "1",
       nullptr},
      {"PRINTER before the user's lpoptions",
       nullptr,
       {},
       {"PRINTER=other"},
       "Default desk\n",
       nullptr,
       "other",
       "1",
       nullptr},
      {"the user's lpoptions", nullptr, {}, {}, "Default other\n", nullptr, "other", "1", nullptr},
      {"the system's lpoptions",
       nullptr,
       {},
       {},
       nullptr,
       "Default other\n",
       "other",
       "1",
       nullptr},
      {"the user's lpoptions before the system's",
       nullptr,
       {},
       {},
       "Default desk\n",
       "Default other\n",
       "desk",
       "1",
       nullptr},
      {"cups: alone is the default as well",
       "cups:",
       {},
       {"LPDEST=other"},
       nullptr,
       nullptr,
       "other",
       "1",
       nullptr},
      {"options saved for the default",
       nullptr,
       {},
       {},
       "Default desk copies=2 sides=two-sided-long-edge\n",
       nullptr,
       "desk",
       "2",
       "sides=two-sided-long-edge"},
      {"options saved for a queue named",
       "cups:other",
       {"-d", "other"},
       {},
       "Default desk\nDest other copies=3 sides=two-sided-short-edge\n",
       nullptr,
       "other",
       "3",
       "sides=two-sided-short-edge"},
      {"an instance named",
       "cups:desk/draft",
       {"-d", "desk/draft"},
       {},
       "Dest desk/draft copies=4\n",
       nullptr,
       "desk",
       "4",
       nullptr},
      {"an instance as the default in LPDEST",
       nullptr,
       {},
       {"LPDEST=desk/draft"},
       "Dest desk/draft copies=4\n",
       nullptr,
       "desk",
       "4",
       nullptr},
  };
  size_t printed = 0;
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", listFile());
    const std::string home = dir.root() + "/home";
    const std::string settings = dir.root() + "/settings";
    std::filesystem::create_directories(home + "/.cups");
    std::filesystem::create_directories(settings);
    if (c.userOptions != nullptr) writeTextFile(home + "/.cups/lpoptions", c.userOptions);
    if (c.systemOptions != nullptr) writeTextFile(settings + "/lpoptions", c.systemOptions);

    PtyOptions options;
    if (c.printer != nullptr) options.env.printer = c.printer;
    options.env.cupsServer = scheduler.socket();
    options.env.home = home;
    options.env.more = c.variables;
    options.env.more.push_back("CUPS_SERVERROOT=" + settings);
    options.stdinBytes = "0494\r\n1\r\nkettle\r\ny\r\n";
    PtySession s(dir, options);
    ASSERT_EQ(s.waitExit(), 0) << s.dump();
    ASSERT_TRUE(scheduler.waitForPrinted(++printed));
    const PrintedJob program = scheduler.printed().back();

    std::vector<std::string> lp = {"lp"};
    lp.insert(lp.end(), c.lp.begin(), c.lp.end());
    lp.push_back("RESULTS.TXT");
    ASSERT_EQ(runCommand(dir, lp, options.env), 0) << "lp itself could not print";
    ASSERT_TRUE(scheduler.waitForPrinted(++printed));
    const PrintedJob byLp = scheduler.printed().back();

    EXPECT_EQ(program.queue, c.queue);
    EXPECT_EQ(program.copies, c.copies);
    if (c.oneOption != nullptr) {
      EXPECT_NE(program.options.find(c.oneOption), std::string::npos) << program.options;
    }
    EXPECT_EQ(program.queue, byLp.queue);
    EXPECT_EQ(program.copies, byLp.copies);
    EXPECT_EQ(lasting(program.options), lasting(byLp.options));
    EXPECT_EQ(program.title, "RESULTS.TXT");
    EXPECT_EQ(program.title, byLp.title);
    EXPECT_EQ(program.bytes, byLp.bytes);
    EXPECT_EQ(program.bytes, *dir.readFile("RESULTS.TXT"));
  }
}

}  // namespace
}  // namespace e2e
