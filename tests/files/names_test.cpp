// Name normalisation and the wildcard match, as pure functions of the typed name.
#include "files/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using files::matchesWildcards;
using files::maxFullName;
using files::shapeFullName;

namespace {

constexpr std::string_view cwd = "/work/Lists";  // used as it stands, never upper-cased

struct NameCase {
  const char* typed;
  bool wildcardsAllowed;
  std::optional<std::string> full;  // nothing: refused as a bad file name
};

const NameCase nameCases[] = {
    {"results.txt", false, "/work/Lists/RESULTS.TXT"},
    {"DRAV0494.NAM", false, "/work/Lists/DRAV0494.NAM"},
    {"DRAV494.NAM", false, "/work/Lists/DRAV494.NAM"},
    {"DRAV12345.NAM", false, std::nullopt},  // the 9th byte starts the extension
    {"DRAV12345", false, "/work/Lists/DRAV1234.5"},
    {"RESULTS.TEXT", false, "/work/Lists/RESULTS.TEX"},
    {"ABCDEFGHIJKLMNO", false, "/work/Lists/ABCDEFGH.IJK"},
    {"A.B.C", false, std::nullopt},
    {"NAME.", false, "/work/Lists/NAME"},
    {"MY FILE.TXT", false, "/work/Lists/MY FILE.TXT"},
    {"Ä.txt", false, "/work/Lists/Ä.TXT"},  // only a to z change
    {"sub/x.txt", false, "/work/Lists/SUB/X.TXT"},
    {"sub\\x.txt", false, "/work/Lists/SUB/X.TXT"},
    {"sub//x", false, "/work/Lists/SUB/X"},
    {"/abs/y", false, "/ABS/Y"},
    {"\\abs\\y", false, "/ABS/Y"},
    {"./x", false, "/work/Lists/X"},
    {"../x", false, "/work/X"},
    {"sub/../x", false, "/work/Lists/X"},
    {"../..", false, "/"},
    {"../../../x", false, std::nullopt},  // above the root
    {".hidden", false, std::nullopt},
    {"...", false, std::nullopt},
    {"c:\\x", false, std::nullopt},
    {"a\"b", false, std::nullopt},
    {"a+b", false, std::nullopt},
    {"a,b", false, std::nullopt},
    {"a;b", false, std::nullopt},
    {"a<b", false, std::nullopt},
    {"a=b", false, std::nullopt},
    {"a>b", false, std::nullopt},
    {"a[b", false, std::nullopt},
    {"a]b", false, std::nullopt},
    {"a|b", false, std::nullopt},
    {"a\tb", false, std::nullopt},
    {"a\x1f"
     "b",
     false, std::nullopt},
    {"*.txt", false, std::nullopt},
    {"a?", false, std::nullopt},
    {"*.txt", true, "/work/Lists/*.TXT"},
    {"temp*.d?t", true, "/work/Lists/TEMP*.D?T"},
    {"*/x", true, std::nullopt},  // wildcards only in the last component
};

}  // namespace

TEST(Names, FullName) {
  for (const NameCase& c : nameCases) {
    SCOPED_TRACE(c.typed);
    // Both sides are optionals, so a refusal equals only an expected refusal, never an empty name.
    EXPECT_EQ(shapeFullName(c.typed, cwd, c.wildcardsAllowed), c.full);
  }
}

TEST(Names, LengthLimit) {
  std::string typed;
  while (typed.size() < maxFullName) typed += "/ABCDEFGH";
  // The loop adds nine bytes a turn and meets the limit exactly only if maxFullName is a multiple
  // of nine; after an overshoot the checks below would prove nothing.
  ASSERT_EQ(typed.size(), maxFullName);
  // The name is absolute and in capitals already, so it must come back unchanged, and cwd adds
  // nothing to its length.
  EXPECT_EQ(shapeFullName(typed, cwd, false), typed);
  // The added component is well formed in itself, which leaves the length as the reason for
  // refusal.
  EXPECT_EQ(shapeFullName(typed + "/A", cwd, false), std::nullopt);
}

TEST(Names, WildcardMatch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // The name and the extension are matched apart: "*" alone asks for no extension, while "*.*"
  // also takes a name without one. A "?" may stand for nothing at the end of a part, as in AB?
  // against AB, but not before a further letter, as in A?C against AC.
  const Case cases[] = {
      {"*.TXT", "A.TXT", true},
      {"*.TXT", "A.TX", false},
      {"*.TXT", "TXT", false},
      {"*", "A", true},
      {"*", "A.TXT", false},
      {"*.*", "A", true},
      {"*.*", "ABCDEFGH.XYZ", true},
      {"A?C", "ABC", true},
      {"A?C", "AC", false},
      {"AB?", "AB", true},
      {"A?C", "ABBC", false},
      {"TEMP*.DAT", "TEMPLIST.DAT", true},
      {"TEMP*.DAT", "TEMPLIST.DAX", false},
      {"T*ST.DAT", "TEMPLIST.DAT", true},
      {"?", "AB", false},
      {"RESULTS.TXT", "RESULTS.TXT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    EXPECT_EQ(matchesWildcards(c.pattern, c.name), c.matches);
  }
}
