// Files taken away under the program while it waits at the print question: someone else
// deletes a temporary file or the results. The run ends with "File not found" where it next
// needs the file, and the terminal is given back.
#include <cstdio>
#include <string>
#include <vector>

#include "support/dialog_steps.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

const std::string lair = "555-111-1111   Dragon Lair                    PCBOARD   9600  1991";

TEST(FilesTakenAway, AtThePrintQuestionTheRunEndsWithFileNotFound) {
  struct Case {
    const char* removed;
    std::string answer;
    bool farewellShown;  // the deletes come after the farewell line; printing before it
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"TEMPLIST.DAT", "n\r", true, {"A.INF", "DRAV0494.NAM", "RESULTS.TXT"}},
      // TEMPLIST.DAT was deleted first, as the farewell does it.
      {"A.INF", "n\r", true, {"DRAV0494.NAM", "RESULTS.TXT"}},
      {"RESULTS.TXT", "y\r", false, {"A.INF", "DRAV0494.NAM", "TEMPLIST.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", lair + "\r\n");
    PtyOptions options;
    options.env.printer = "|cat > /dev/null";
    PtySession s(dir, options);
    ASSERT_TRUE(answerUpToPrintQuestion(s, "0494", {"dragon"}));
    ASSERT_EQ(std::remove(dir.path(c.removed).c_str()), 0);
    s.sendKeys(c.answer);
    ASSERT_TRUE(s.waitFor(
        [&] {
          for (int r = 1; r <= s.rows(); ++r) {
            if (s.rowText(r).rfind("File not found in module DS2_1NEW at address ", 0) == 0)
              return true;
          }
          return false;
        },
        "the report of File not found"));
    ASSERT_TRUE(s.waitForKeyWait());  // the closing prompt
    s.sendKeys("x");
    EXPECT_EQ(s.waitExit(), 255);
    EXPECT_EQ(s.textAt(13, 11, 8) == "THANX FO", c.farewellShown) << s.dump();
    EXPECT_EQ(dir.listFiles(), c.left);
    EXPECT_TRUE(cooked(s.terminalSettings()));
    EXPECT_TRUE(s.cursor().visible);
  }
}

}  // namespace
}  // namespace e2e
