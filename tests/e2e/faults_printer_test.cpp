// The printer going away while RESULTS.TXT is printed: a terminal line used as the printer whose
// far side is closed, and spoolers that stop reading. The run ends with the printer's error and
// leaves its files as they were.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/faults_support.h"
#include "e2e/pty_harness.h"

namespace e2e {
namespace {

// A serial printer line: the test holds the far (master) side and reads what is printed.
class PrinterLine {
 public:
  PrinterLine() {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Bytes pass unchanged, as on a printer line.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    path_ = ::ttyname(slave);
    ::close(slave);
  }
  ~PrinterLine() { unplug(); }
  const std::string& path() const { return path_; }
  // Reads what the printer has been sent, until at least `bytes` have come.
  ::testing::AssertionResult receive(size_t bytes, PtySession& s) {
    const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
    char buffer[4096];
    while (received_.size() < bytes) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        received_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (std::chrono::steady_clock::now() > deadline || !s.running()) {
        return ::testing::AssertionFailure() << "the printer got only " << received_.size() << " bytes\n"
                                             << s.dump();
      }
      s.waitFor([] { return false; }, "", std::chrono::milliseconds(10));  // reads the screen meanwhile
    }
    return ::testing::AssertionSuccess();
  }
  const std::string& received() const { return received_; }
  void unplug() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
  std::string received_;
};

std::string boardLine(int i) {
  char text[96];
  std::snprintf(text, sizeof text, "555-%03d-%04d   Dragon Board %04d             WILDCAT   2400  1990", i % 1000,
                i, i);
  return text;
}

TEST(PrinterGone, PrintingEndsWithThePrintersErrorAndLeavesTheFilesOnDisk) {
  // About 280 kB of results: more than any pipe or terminal line holds unread.
  std::vector<std::string> lines;
  std::string list;
  for (int i = 0; i < 4000; ++i) {
    lines.push_back(boardLine(i));
    list += lines.back() + "\r\n";
  }
  const std::string results = expectedResults(lines, {"dragon"});
  // On the printer every line of RESULTS.TXT ends in CR LF (none is 80 wide or more).
  const std::string printed = results;

  struct Case {
    const char* what;
    std::string printer;  // empty: a terminal line unplugged after the first kilobyte
    std::string message;  // EIO from the line; EPIPE from a spooler that stopped reading
  };
  const Case cases[] = {
      {"terminal line unplugged", "", "Device fault"},
      {"spooler that takes 100 bytes and goes", "|head -c 100 > /dev/null", "Device I/O error"},
      {"spooler that fails at once", "|exit 3", "Device I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", list);
    PrinterLine line;
    PtyOptions options;
    options.env.printer = c.printer.empty() ? line.path() : c.printer;
    options.stdinBytes = "0494\r\n1\r\ndragon\r\ny\r\n";
    PtySession s(dir, options);
    if (c.printer.empty()) {
      ASSERT_TRUE(line.receive(1000, s));
      line.unplug();
      EXPECT_EQ(line.received(), printed.substr(0, line.received().size()));
    }
    EXPECT_EQ(s.waitExit(), 255);
    bool reported = false;
    for (int r = 1; r <= s.rows(); ++r) {
      reported |= s.rowText(r).rfind(c.message + " in module DS2_1NEW at address ", 0) == 0;
    }
    EXPECT_TRUE(reported) << s.dump();
    EXPECT_TRUE(cooked(s.terminalSettings()));
    EXPECT_TRUE(s.cursor().visible);
    // No farewell: the temporary files stay; RESULTS.TXT is as the scan wrote it.
    EXPECT_EQ(dir.listFiles(),
              (std::vector<std::string>{"A.INF", "DRAV0494.NAM", "RESULTS.TXT", "TEMPLIST.DAT"}));
    EXPECT_EQ(dir.readFile("RESULTS.TXT"), results);
    EXPECT_EQ(dir.readFile("TEMPLIST.DAT"), "dragon\r\n");
    EXPECT_EQ(dir.readFile("A.INF"), "DRAV0494.NAM\r\n");
  }
}

}  // namespace
}  // namespace e2e
