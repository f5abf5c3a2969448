// Two runs at once. In one directory the run that comes second to its first file is refused
// before it writes or deletes anything, and the other's results are exact; in two directories
// neither holds the other back. In a directory that cannot be locked, because its user may write
// and enter it but not read it, neither run may write: both are refused.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/dialog_steps.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

const std::string lair = "555-111-1111   Dragon Lair                    PCBOARD   9600  1991";
const std::string quiet = "555-000-0000   Quiet Board                    WILDCAT   2400  1990";

bool showsAnywhere(const PtySession& s, std::string_view text) {
  return findText(s, text).row != 0;
}

// The working directory's mode for as long as this lives; then one that lets it be cleared.
class DirectoryMode {
 public:
  DirectoryMode(const TempDir& dir, mode_t mode) : path_(dir.work()) {
    ::chmod(path_.c_str(), mode);
  }
  ~DirectoryMode() { ::chmod(path_.c_str(), 0755); }
  DirectoryMode(const DirectoryMode&) = delete;
  DirectoryMode& operator=(const DirectoryMode&) = delete;

 private:
  std::string path_;
};

TEST(TwoRuns, InOneDirectoryOnlyARunThatHoldsItsLockWrites) {
  struct Case {
    const char* what;
    bool sameDirectory;
    mode_t mode;  // of the first directory
    size_t refusals;
    const char* cause;  // in the line of a refused run, before the directory
  };
  const Case cases[] = {
      {"one directory", true, 0755, 1, "another run is using the directory "},
      {"two directories", false, 0755, 0, ""},
      {"one directory that may be written and entered, not read", true, 0333, 2,
       "no read permission to lock the directory "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir first;
    TempDir second;
    const std::vector<const TempDir*> dirs = {&first, c.sameDirectory ? &first : &second};
    for (const TempDir* dir : dirs) dir->writeFile("DRAV0494.NAM", lair + "\r\n" + quiet + "\r\n");
    PtyOptions options;
    options.errorsToFile = true;
    // What the directory's mode forbids, it must forbid the runs.
    options.env.withoutPrivileges = c.mode != 0755;
    if (options.env.withoutPrivileges) {
      if (const auto whyNot = whyNotWithoutPrivileges()) GTEST_SKIP() << *whyNot;
    }
    std::optional<DirectoryMode> mode(std::in_place, first, c.mode);
    std::vector<std::unique_ptr<PtySession>> runs;
    for (const TempDir* dir : dirs) runs.push_back(std::make_unique<PtySession>(*dir, options));
    for (auto& run : runs) ASSERT_TRUE(answerListCode(*run, "0494"));
    // The count taken, each run opens TEMPLIST.DAT: both at once.
    for (auto& run : runs) run->sendKeys("1\r");

    // Each run either asks for its word or has been refused.
    std::vector<bool> refused(runs.size(), false);
    for (size_t i = 0; i < runs.size(); ++i) {
      PtySession& s = *runs[i];
      ASSERT_TRUE(s.waitFor(
          [&] {
            refused[i] = showsAnywhere(s, "Permission denied in module DS2_1NEW at address ");
            return refused[i] ||
                   (s.textAt(12, 28, 20) == "TYPE IN ITEM NUMBER:" && s.cursor().row == 13);
          },
          "the word prompt or the refusal"));
    }
    const size_t refusals = static_cast<size_t>(std::count(refused.begin(), refused.end(), true));
    ASSERT_EQ(refusals, c.refusals);

    const std::vector<std::string> words = {"dragon", "quiet"};
    for (size_t i = 0; i < runs.size(); ++i) {
      PtySession& s = *runs[i];
      if (refused[i]) {
        ASSERT_TRUE(s.waitForKeyWait());  // the closing prompt
        s.sendKeys("x");
        EXPECT_EQ(s.waitExit(), 255);
        EXPECT_EQ(s.errors(), "dravseek: TEMPLIST.DAT: Permission denied (" + std::string(c.cause) +
                                  dirs[i]->work() + ")\n");
        continue;
      }
      ASSERT_TRUE(atWord(s, 1));
      s.sendKeys(words[i] + "\r");
      ASSERT_TRUE(atPrintQuestion(s));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
      if (refused[i]) continue;
      runs[i]->sendKeys("n\r");
      EXPECT_EQ(runs[i]->waitExit(), 0);
      EXPECT_EQ(dirs[i]->readFile("RESULTS.TXT"), expectedResults({lair, quiet}, {words[i]}));
    }
    // A refused run has written and deleted nothing: its directory holds the list, and the
    // results of a run there that was not refused.
    mode.reset();
    for (size_t i = 0; i < runs.size(); ++i) {
      std::vector<std::string> left = {"DRAV0494.NAM"};
      for (size_t j = 0; j < runs.size(); ++j) {
        if (dirs[j] == dirs[i] && !refused[j]) {
          left.push_back("RESULTS.TXT");
          break;
        }
      }
      EXPECT_EQ(dirs[i]->listFiles(), left);
    }
  }
}

}  // namespace
}  // namespace e2e
