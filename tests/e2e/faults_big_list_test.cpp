// Lists at the limits: ten million lines, and lines longer than a line may be.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace e2e {
namespace {

const std::string lair = "555-111-1111   Dragon Lair                    PCBOARD   9600  1991";

// Standard output to the null device: ten million progress rows need not be looked at.
int runQuietly(const TempDir& dir, std::string_view input) {
  return runConnected(
      dir, input, [](int in) { connectToFiles(in); }, {}, std::chrono::minutes(2));
}

TEST(BigList, TenMillionLinesAreAllScanned) {
  constexpr long lines = 10'000'000;
  constexpr long every = 10'000;  // the last line is one of them: the scan must reach it
  TempDir dir;
  writeRepeatedList(dir.path("DRAV0494.NAM"), lines, every, "x", lair);
  EXPECT_EQ(runQuietly(dir, "0494\r\n1\r\nlAiR\r\nn\r\n"), 0);
  std::string expected =
      std::string("###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-\r\n") +
      "\x0b\r\nRESULTS FROM lAiR\r\n\x0b\r\n";
  for (long i = 0; i < lines / every; ++i) expected += lair + "\r\n";
  expected += "\x0c\r\n";
  const std::optional<std::string> results = dir.readFile("RESULTS.TXT");
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(results->size(), expected.size());
  EXPECT_TRUE(*results == expected);  // not printed: megabytes of it
}

TEST(BigList, ALineLongerThan32766BytesEndsTheRunWith5AndLosesNothingBefore) {
  struct Case {
    size_t length;
    bool tooLong;
  };
  for (const Case& c : {Case{40'000, true}, Case{32'767, true}, Case{32'766, false}}) {
    SCOPED_TRACE(c.length);
    TempDir dir;
    const std::string longLine = "dragon " + std::string(c.length - 7, 'a');
    dir.writeFile("DRAV0494.NAM", lair + "\r\n" + longLine + "\r\n" + lair + "\r\n");
    PtyOptions options;
    options.stdinBytes = "0494\r\n1\r\ndragon\r\nn\r\n";
    PtySession s(dir, options);
    const int status = s.waitExit();
    int reports = 0;
    for (int r = 1; r <= s.rows(); ++r) {
      reports += s.rowText(r).rfind("Illegal function call in module DS2_1NEW at address ", 0) == 0;
    }
    EXPECT_TRUE(cooked(s.terminalSettings()));
    EXPECT_TRUE(s.cursor().visible);
    const std::string heading =
        "###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-\r\n\x0b\r\nRESULTS FROM dragon\r\n\x0b\r\n";
    if (c.tooLong) {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(reports, 1) << s.dump();
      // The line before the long one was matched and written; program end wrote it out.
      EXPECT_EQ(dir.readFile("RESULTS.TXT"), heading + lair + "\r\n");
      EXPECT_EQ(dir.readFile("TEMPLIST.DAT"), "dragon\r\n");
      EXPECT_EQ(dir.readFile("A.INF"), "DRAV0494.NAM\r\n");
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(reports, 0) << s.dump();
      EXPECT_TRUE(dir.readFile("RESULTS.TXT") ==
                  heading + lair + "\r\n" + longLine + "\r\n" + lair + "\r\n\x0c\r\n");
    }
  }
}

}  // namespace
}  // namespace e2e
