// The capitals rule the words are matched by.
#include <gtest/gtest.h>

#include <string>

#include "dialog/search_dialog.h"

namespace {

TEST(Capitals, ChangesOnlyTheLettersAToZ) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The control-byte strings give their length, 4, because a bare literal would end at the zero
  // byte and drop the x that must become X.
  const Case cases[] = {
      {"small letters", "copper kettle", "COPPER KETTLE"},
      {"capitals and digits stay", "DRAV0494.nam", "DRAV0494.NAM"},
      {"neighbours of a and z stay", "`az{", "`AZ{"},
      {"letters above 127 stay", "\x81\x82\xA4\xE1", "\x81\x82\xA4\xE1"},
      {"control bytes stay", std::string("\x0B\x0C\x00x", 4), std::string("\x0B\x0C\x00X", 4)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    // Every row meets the same expectation, so a failure needs the row's name to be traced.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialog::capitals(c.in), c.out);
  }
}

}  // namespace
