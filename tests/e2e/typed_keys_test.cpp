// Keys as a terminal really sends them: typed UTF-8, keys typed before the program started, and
// Alt with keys that have a character of their own.
#include <string>
#include <vector>

#include "support/dialog_steps.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

// A list in the PC character set: byte 130 is e acute.
const std::string cafeAcute =
    "555-000-0001   Caf\x82 Noir                      WILDCAT   2400  1990";
const std::string cafePlain = "555-000-0002   Cafe Plain                     PCBOARD   9600  1991";

TEST(TypedKeys, Utf8CharacterIsItsPcCodeInTheAnswerTheWordFileAndTheSearch) {
  TempDir dir;
  dir.writeFile("DRAV0494.NAM", cafeAcute + "\r\n" + cafePlain + "\r\n");
  PtySession s(dir);
  ASSERT_TRUE(answerCount(s, "0494", 1));
  ASSERT_TRUE(atWord(s, 1));
  // The euro sign has no PC glyph: the bell, and nothing typed.
  const int bells = s.bells();
  s.sendKeys("caf\xe2\x82\xac\xc3\xa9");
  ASSERT_TRUE(s.waitFor(
      [&] {
        const Cursor c = s.cursor();
        return s.textAt(13, 3, 5) == "café░" && c.row == 13 && c.col == 7 && s.bells() > bells;
      },
      "café in four cells, the cursor after it, and a bell"));
  ASSERT_TRUE(s.waitForKeyWait());
  s.sendKeys("\r");
  ASSERT_TRUE(atPrintQuestion(s));
  EXPECT_EQ(dir.readFile("TEMPLIST.DAT"), "caf\x82\r\n");
  EXPECT_EQ(dir.readFile("RESULTS.TXT"), expectedResults({cafeAcute, cafePlain}, {"caf\x82"}));
  s.sendKeys("N\r");
  EXPECT_EQ(s.waitExit(), 0);
}

TEST(TypedKeys, KeysTypedBeforeTheStartKeepTheirEnter) {
  TempDir dir;
  const std::vector<std::string> list = {
      cafePlain, "555-111-1111   Dragon Lair                    PCBOARD   9600  1991"};
  dir.writeFile("DRAV0494.NAM", list[0] + "\r\n" + list[1] + "\r\n");
  PtyOptions options;
  // Two whole answers and the start of a third, typed while the terminal was in line mode.
  options.typedBeforeStart = "0494\r2\rdra";
  PtySession s(dir, options);
  ASSERT_TRUE(s.waitFor(
      [&] {
        const Cursor c = s.cursor();
        return s.textAt(12, 28, 20) == "TYPE IN ITEM NUMBER:" && s.textAt(13, 3, 4) == "dra░" &&
               c.row == 13 && c.col == 6 && c.visible;
      },
      "the first word prompt with dra typed ahead"));
  ASSERT_TRUE(s.waitForKeyWait());
  s.sendKeys("gon\r");
  ASSERT_TRUE(atWord(s, 2));
  s.sendKeys("zzz\r");
  ASSERT_TRUE(atPrintQuestion(s));
  EXPECT_EQ(dir.readFile("RESULTS.TXT"), expectedResults(list, {"dragon", "zzz"}));
  s.sendKeys("N\r");
  EXPECT_EQ(s.waitExit(), 0);
}

TEST(TypedKeys, AltWithAKeyOfItsOwnRingsTheBellAndKeepsTheAnswer) {
  struct Case {
    const char* what;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"Alt-1",
       "\x1b"
       "1"},
      {"Alt-%", "\x1b%"},
      {"Alt-Enter", "\x1b\r"},
      {"Alt-Backspace", "\x1b\x7f"},
      {"Alt-Space", "\x1b "},
      {"Alt-e acute", "\x1b\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PtySession s(dir);
    ASSERT_TRUE(typedAtListCode(s, "04"));
    const int bells = s.bells();
    s.sendKeys(c.keys);
    ASSERT_TRUE(s.waitFor([&] { return s.bells() > bells; }, "a bell"));
    s.sendKeys("94");
    EXPECT_TRUE(s.waitFor(
        [&] {
          const Cursor c = s.cursor();
          return s.textAt(7, 38, 5) == "0494 " && c.row == 7 && c.col == 42;
        },
        "0494 typed, the cursor after it"));
    ASSERT_TRUE(s.waitForKeyWait());
    s.sendKeys("\r");
    EXPECT_TRUE(atCount(s));
  }
}

}  // namespace
}  // namespace e2e
