// Standard streams that fail under the program: an output nobody reads (closed, or a pipe whose
// reader is gone) does not stop the run; an input that ends at a prompt ends it with 62.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace e2e {
namespace {

std::vector<std::string> boardLines(int count) {
  std::vector<std::string> lines;
  char text[96];
  for (int i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text,
                  "555-%03d-%04d   %s Board %04d               WILDCAT   2400  1990", i % 1000, i,
                  i % 3 == 0 ? "Dragon" : "Quiet", i);
    lines.push_back(text);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

TEST(StandardOutputGone, TheRunGoesOnAndEndsNormally) {
  const std::vector<std::string> lines = boardLines(3000);
  // Fifty long words after many refused counts: the screen text that the run writes while
  // TEMPLIST.DAT is open passes the output buffer's size, so it is sent (nowhere) then.
  std::vector<std::string> words;
  std::string input = "0494\r\n";
  for (int i = 0; i < 2200; ++i) input += "x\r\n";
  input += "50\r\n";
  for (int i = 0; i < 49; ++i)
    words.push_back(std::string(250, static_cast<char>('a' + i % 26)) + std::to_string(i));
  words.push_back("dragon");
  for (const std::string& w : words) input += w + "\r\n";
  input += "n\r\n";

  struct Case {
    const char* what;
    bool closed;  // else a pipe without a reader
  };
  for (const Case& c :
       {Case{"standard output closed", true}, Case{"pipe whose reader has gone", false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", joined(lines));
    int pipeEnds[2] = {-1, -1};
    if (!c.closed) {
      ASSERT_EQ(::pipe(pipeEnds), 0);
      ::close(pipeEnds[0]);  // nobody will ever read
    }
    const int status = runConnected(dir, input, [&](int in) {
      ::dup2(in, 0);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      if (c.closed) {
        ::close(1);
      } else {
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[1]);
      }
      // Nothing but 0, 2 and (for the pipe) 1 stays open.
      if (in > 2) ::close(in);
      if (null > 2) ::close(null);
    });
    if (!c.closed) ::close(pipeEnds[1]);
    EXPECT_EQ(status, 0) << describeStatus(status);
    EXPECT_EQ(dir.readFile("RESULTS.TXT"), expectedResults(lines, words));
    EXPECT_EQ(dir.listFiles(), (std::vector<std::string>{"DRAV0494.NAM", "RESULTS.TXT"}));
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(StandardInputEnds, AtEachPromptTheRunEndsWith62AndKeepsWhatWasAccepted) {
  const std::vector<std::string> lines = boardLines(6);
  const std::string results = expectedResults(lines, {"dragon", "quiet"});
  using Files = std::vector<std::pair<std::string, std::string>>;
  const Files noWords = {{"TEMPLIST.DAT", ""}};
  const Files oneWord = {{"TEMPLIST.DAT", "dragon\r\n"}};
  const Files scanned = {{"A.INF", "DRAV0494.NAM\r\n"},
                         {"RESULTS.TXT", results},
                         {"TEMPLIST.DAT", "dragon\r\nquiet\r\n"}};
  struct Case {
    const char* what;
    std::string input;
    Files files;  // besides the list, in name order
  };
  const Case cases[] = {
      {"list code", "", {}},
      {"list code, half typed", "04", {}},
      {"count", "0494\r\n", {}},
      {"count after a refused one", "0494\r\nmany\r\n", {}},
      {"first word", "0494\r\n2\r\n", noWords},
      {"second word", "0494\r\n2\r\ndragon\r\n", oneWord},
      {"second word, half typed", "0494\r\n2\r\ndragon\r\nqui", oneWord},
      {"print question", "0494\r\n2\r\ndragon\r\nquiet\r\n", scanned},
      {"print question after a refused answer", "0494\r\n2\r\ndragon\r\nquiet\r\nyes\r\n", scanned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", joined(lines));
    PtyOptions options;
    options.stdinBytes = c.input;
    PtySession s(dir, options);
    EXPECT_EQ(s.waitExit(), 255);
    int reports = 0;
    for (int r = 1; r <= s.rows(); ++r) {
      reports +=
          s.rowText(r).rfind("Input past end of file in module DS2_1NEW at address ", 0) == 0;
    }
    EXPECT_EQ(reports, 1) << s.dump();
    EXPECT_TRUE(cooked(s.terminalSettings()));
    EXPECT_TRUE(s.cursor().visible);
    Files found;
    for (const std::string& name : dir.listFiles()) {
      if (name != "DRAV0494.NAM") found.emplace_back(name, dir.readFile(name).value_or(""));
    }
    EXPECT_EQ(found, c.files);
  }
}

}  // namespace
}  // namespace e2e
