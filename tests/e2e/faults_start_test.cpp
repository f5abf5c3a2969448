// Faults at the very start of a run: too little address space for the program to set itself up,
// with standard output redirected and on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/address_sanitizer.h"
#include "support/process_harness.h"
#include "support/terminal_emulator.h"

namespace e2e {
namespace {

const std::string lair = "555-111-1111   Dragon Lair                    PCBOARD   9600  1991";

constexpr int loaderFailed = 127;  // the system could not load the program: none of its code ran

struct Outcome {
  int status;
  std::string output;  // the file's bytes, or the terminal's rows
};

const std::string typed = "0494\r\n1\r\ndragon\r\nN\r\n";

// Standard output to a file: the start without a terminal.
Outcome runRedirected(const TempDir& dir, rlim_t bytes) {
  const std::string outPath = dir.root() + "/limited.out";
  const int status = runConnected(dir, typed, [&](int in) {
    connectToFiles(in, outPath);
    limitAddressSpace(bytes);
  });
  return {status, fileText(outPath)};
}

constexpr int terminalRows = 25;
constexpr int terminalColumns = 80;

// The terminal's rows as the bytes sent to it leave them, one line each. What was drawn before
// is drawn again only where it changed, and blanks already on the screen are skipped: a text
// drawn over blank cells reaches the terminal word by word, so it is looked for on the screen,
// not in the bytes. The texts looked for are ASCII; any other character shows as '.'.
std::string shownText(const std::string& bytes) {
  support::TerminalEmulator terminal(terminalRows, terminalColumns);
  terminal.write(bytes);
  std::string text;
  for (int row = 1; row <= terminalRows; ++row) {
    for (int column = 1; column <= terminalColumns; ++column) {
      const uint32_t ch = terminal.cell(row, column)->chars[0];
      text.push_back(ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '.');
    }
    text.push_back('\n');
  }
  return text;
}

// Standard output a terminal: the start that reads the terminal's description and draws.
Outcome runOnTerminal(const TempDir& dir, rlim_t bytes) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = terminalRows;
  size.ws_col = terminalColumns;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
    return {timedOut, "no pseudo-terminal"};
  const std::string inPath = writeStandardInput(dir, typed);
  const pid_t pid = startProgram(dir, {}, [&] {
    takeTerminal(slave, inPath);
    limitAddressSpace(bytes);
  });
  ::close(slave);
  const int handle = openProcessHandle(pid);
  // Everything it shows is read, so that it never waits for room on the terminal.
  std::string output;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
  for (bool ended = false; !ended && std::chrono::steady_clock::now() < deadline;) {
    pollfd both[] = {{master, POLLIN, 0}, {handle, POLLIN, 0}};
    ::poll(both, 2, 100);
    ended = (both[1].revents & POLLIN) != 0;
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
      output.append(buffer, static_cast<size_t>(n));
      pollfd more{master, POLLIN, 0};
      if (::poll(&more, 1, 0) <= 0) break;
    }
  }
  const int status = waitForEnd(pid, handle, std::chrono::milliseconds(0));
  ::close(handle);
  ::close(master);
  return {status, shownText(output)};
}

// From the smallest space in which the system loads the program at all, up to the first in which
// the whole run goes through, in small steps: wherever the program's own code gets to run, too
// little memory is its "Out of memory" and exit status 255, never an abort.
TEST(StartWithLittleMemory, EveryLimitAcrossTheStartEndsInOutOfMemoryOrARun) {
  if (underAddressSanitizer)
    GTEST_SKIP() << "the address sanitizer cannot run within an address-space limit";
  struct Start {
    const char* what;
    Outcome (*run)(const TempDir&, rlim_t);
    // The start-up's short form as it reaches the file or the screen.
    bool (*startupReport)(const std::string& output);
  };
  const Start starts[] = {
      {"standard output redirected", runRedirected,
       [](const std::string& out) { return out == "Out of memory"; }},
      {"on a terminal", runOnTerminal,
       [](const std::string& out) { return out.find("Out of memory") != std::string::npos; }},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", lair + "\r\n");
    constexpr rlim_t coarse = 64 * 1024;
    constexpr rlim_t fine = 4 * 1024;
    constexpr rlim_t highest = 256ULL << 20;
    rlim_t limit = 1 << 20;
    while (limit < highest && start.run(dir, limit).status == loaderFailed) limit += coarse;
    ASSERT_LT(limit, highest) << "the program never loaded";
    int loaded = 0;
    int shortages = 0;
    int runs = 0;
    for (limit = limit > coarse ? limit - coarse : fine; limit < highest && runs < 3;
         limit += fine) {
      const Outcome outcome = start.run(dir, limit);
      SCOPED_TRACE("address space of " + std::to_string(limit) +
                   " bytes: " + describeStatus(outcome.status) + ", shown:\n" + outcome.output);
      if (outcome.status == loaderFailed) continue;
      ++loaded;
      if (outcome.status == 0) {
        ++runs;
        continue;
      }
      ASSERT_EQ(outcome.status, 255);
      // The start-up's short form, or the numbered error once the run has begun.
      ASSERT_TRUE(start.startupReport(outcome.output) ||
                  outcome.output.find("Out of memory in module DS2_1NEW at address ") !=
                      std::string::npos);
      ++shortages;
    }
    EXPECT_EQ(runs, 3) << "the run never went through";
    EXPECT_GT(shortages, 0) << "no limit fell within the start";
    EXPECT_GT(loaded, shortages);
  }
}

}  // namespace
}  // namespace e2e
