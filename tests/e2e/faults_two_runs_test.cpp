// Two runs at once. In one directory the run that comes second to its first file is refused
// before it writes or deletes anything, and the other's results are exact; in two directories
// neither holds the other back.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/dialog_steps.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

const std::string lair = "555-111-1111   Dragon Lair                    PCBOARD   9600  1991";
const std::string quiet = "555-000-0000   Quiet Board                    WILDCAT   2400  1990";

bool showsAnywhere(const PtySession& s, std::string_view text) { return findText(s, text).row != 0; }

TEST(TwoRuns, InOneDirectoryTheSecondIsRefusedAndTheFirstStaysExact) {
  struct Case {
    const char* what;
    bool sameDirectory;
  };
  for (const Case& c : {Case{"one directory", true}, Case{"two directories", false}}) {
    SCOPED_TRACE(c.what);
    TempDir first;
    TempDir second;
    const std::vector<const TempDir*> dirs = {&first, c.sameDirectory ? &first : &second};
    for (const TempDir* dir : dirs) dir->writeFile("DRAV0494.NAM", lair + "\r\n" + quiet + "\r\n");
    PtyOptions options;
    options.errorsToFile = true;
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
            return refused[i] || (s.textAt(12, 28, 20) == "TYPE IN ITEM NUMBER:" && s.cursor().row == 13);
          },
          "the word prompt or the refusal"));
    }
    const size_t refusals = static_cast<size_t>(std::count(refused.begin(), refused.end(), true));
    ASSERT_EQ(refusals, c.sameDirectory ? 1U : 0U);

    const std::vector<std::string> words = {"dragon", "quiet"};
    for (size_t i = 0; i < runs.size(); ++i) {
      PtySession& s = *runs[i];
      if (refused[i]) {
        ASSERT_TRUE(s.waitForKeyWait());  // the closing prompt
        s.sendKeys("x");
        EXPECT_EQ(s.waitExit(), 255);
        EXPECT_EQ(s.errors().rfind("dravseek: TEMPLIST.DAT: Permission denied (another run is using the directory ", 0), 0U)
            << s.errors();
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
      EXPECT_EQ(dirs[i]->listFiles(), (std::vector<std::string>{"DRAV0494.NAM", "RESULTS.TXT"}));
    }
  }
}

}  // namespace
}  // namespace e2e
