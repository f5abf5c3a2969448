// The capitals rule and the substring search the list scan matches lines with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dialog/search_dialog.h"

namespace {

TEST(Capitals, ChangesOnlyTheLettersAToZ) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"small letters", "copper kettle", "COPPER KETTLE"},
      {"capitals and digits stay", "DRAV0494.nam", "DRAV0494.NAM"},
      {"neighbours of a and z stay", "`az{", "`AZ{"},
      {"letters above 127 stay", "\x81\x82\xA4\xE1", "\x81\x82\xA4\xE1"},
      {"control bytes stay", std::string("\x0B\x0C\x00x", 4), std::string("\x0B\x0C\x00X", 4)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialog::capitals(c.in), c.out);
  }
}

TEST(FindText, FindsTheFirstOccurrenceFromTheStart) {
  struct Case {
    const char* name;
    int16_t start;
    std::string text;
    std::string key;
    int16_t position;
  };
  const Case cases[] = {
      {"at the start", 1, "KETTLE BBS", "KETTLE", 1},
      {"inside", 1, "THE COPPER KETTLE", "COPPER", 5},
      {"first of two", 1, "AB AB", "AB", 1},
      {"absent", 1, "THE COPPER KETTLE", "LAKES", 0},
      {"key longer than text", 1, "AB", "ABC", 0},
      {"at the very end", 1, "ABC", "C", 3},
      {"empty text never matches", 1, "", "A", 0},
      {"empty key matches a non-empty text", 1, "A", "", 1},
      {"empty key and empty text", 1, "", "", 0},
      {"empty key past the end", 3, "AB", "", 0},
      {"from a later start", 2, "AB AB", "AB", 4},
      {"bytes compared exactly", 1, "\x81" "BC", "\x9A" "BC", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialog::findText(c.start, c.text, c.key), c.position);
  }
}

TEST(FindTextDeathTest, AStartBelowOneIsAnIllegalFunctionCall) {
  // The report goes to standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        dialog::findText(0, "ABC", "A");
      },
      testing::ExitedWithCode(255), "Illegal function call");
}

}  // namespace
