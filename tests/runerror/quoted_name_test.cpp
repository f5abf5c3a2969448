// How a name or a setting stands in the line on standard error: as it is when it is printable
// text, else quoted the way a shell reads it back, with nothing in it a terminal would act on.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runerror/run_error.h"

using runerror::RunError;

namespace {

TEST(QuotedName, OnlyWhatATerminalWouldActOnIsEscaped) {
  struct Case {
    std::string_view name;
    std::string_view shown;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      // Printable text, UTF-8 included, stands as it is: quotes, backslashes and blanks too.
      {"DRAV0494.NAM", "DRAV0494.NAM"},
      {"lpr -P office", "lpr -P office"},
      {"it's a\\b", "it's a\\b"},
      {"/tmp/r\xC3\xA9sultats/\xE2\x82\xAC/\xF0\x9F\x96\xA8",
       "/tmp/r\xC3\xA9sultats/\xE2\x82\xAC/\xF0\x9F\x96\xA8"},
      // The empty command or name is named as such.
      {"", "''"},
      // An escape that sets the title and clears the screen, with the bell between.
      {"/x/\x1b]0;title\a\x1b[2J", "$'/x/\\e]0;title\\a\\e[2J'"},
      // Once quoted, a quote and a backslash are escaped as the shell wants them.
      {"it's\t\\", "$'it\\'s\\t\\\\'"},
      {"a\nb\rc\bd\ve\ff", "$'a\\nb\\rc\\bd\\ve\\ff'"},
      {"\x01\x1f\x7f"sv, "$'\\x01\\x1F\\x7F'"},
      {"nul\0here"sv, "$'nul\\x00here'"},
      // The C1 controls, which some terminals act on as escapes.
      {"c1\xC2\x9B"
       "2J",
       "$'c1\\xC2\\x9B2J'"},
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},
      // Broken UTF-8: each byte that does not make a whole character, and only those.
      {"latin1 caf\xE9", "$'latin1 caf\\xE9'"},
      {"cut \xE2\x82", "$'cut \\xE2\\x82'"},
      {"stray \x80 \xC3\xA9", "$'stray \\x80 \xC3\xA9'"},
      {"overlong \xC0\xAF", "$'overlong \\xC0\\xAF'"},
      {"surrogate \xED\xA0\x80", "$'surrogate \\xED\\xA0\\x80'"},
      {"beyond \xF4\x90\x80\x80", "$'beyond \\xF4\\x90\\x80\\x80'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.name)));
    EXPECT_EQ(RunError::quotedName(c.name), c.shown);
  }
}

}  // namespace
