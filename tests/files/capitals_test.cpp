// The capitals rule that names, words and list lines are compared by.
#include "files/capitals.h"

#include <gtest/gtest.h>

#include <string>

using files::capitals;
using files::capitalsInto;

namespace {

TEST(Capitals, ChangesOnlyTheLettersAToZ) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The control-byte case gives its length, 4, because a string made from the literal alone would
  // end at the zero byte.
  const Case cases[] = {
      {"small letters", "copper kettle", "COPPER KETTLE"},
      {"capitals and digits stay", "DRAV0494.nam", "DRAV0494.NAM"},
      {"neighbours of a and z stay", "`az{", "`AZ{"},
      {"letters above 127 stay", "\x81\x82\xA4\xE1", "\x81\x82\xA4\xE1"},
      {"small letters with bit 7 set stay", "\xE1\xFA", "\xE1\xFA"},
      {"control bytes stay", std::string("\x0B\x0C\x00x", 4), std::string("\x0B\x0C\x00X", 4)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(capitals(c.in), c.out);
    // Longer than every input, so leftover or appended text would show; the empty case must leave
    // it empty.
    std::string into = "a longer text left from before";
    capitalsInto(c.in, into);
    EXPECT_EQ(into, c.out);
  }
}

TEST(Capitals, EveryByteAsTheLoopTakesIt) {
  std::string every;
  // Byte c lands at index c, so upper[c] below is the result for c.
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  const std::string upper = capitals(every);
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // For example 'z', 122, becomes 90, while '{', 123, stays.
    const int want = c >= 'a' && c <= 'z' ? c - 32 : c;
    // Where char is signed, byte 130 would otherwise compare as -126.
    EXPECT_EQ(static_cast<unsigned char>(upper[c]), want);
    EXPECT_EQ(files::capitalOf(static_cast<unsigned char>(c)), want);
  }
}

}  // namespace
