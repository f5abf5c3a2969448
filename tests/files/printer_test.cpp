// The printer through a real character device (a pseudo-terminal in raw mode) and through a
// spooler command that captures what it is sent.
#include "files/printer.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "file_test_support.h"
#include "files/file_table.h"
#include "runerror/run_error.h"
#include "support/run_end.h"

using files::FileTable;
using files::FileTableOptions;
using files::Printer;
using files::PrinterSettings;
using print::PrintDestination;
using runerror::Failure;
using runerror::Outcome;
using runerror::RunError;

namespace {

// A file table whose printer leads where `where` says, as DRAVSEEK_PRINTER would.
FileTableOptions printingTo(std::string where) {
  FileTableOptions options;
  options.printer.where = std::move(where);
  return options;
}

class PrinterTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // As in a run: a spooler that goes away is a failed write, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    TempDirTest::TearDown();
  }

  void usePseudoTerminal() {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave_, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &raw), 0);
    terminal_ = ::ttyname(slave_);
  }

  // What the pseudo-terminal has received so far. A marker written behind the printer's bytes
  // on the same terminal shows where they end; the wait for it has a generous deadline.
  std::string received() {
    constexpr char marker = '#';
    EXPECT_EQ(::write(slave_, &marker, 1), 1);
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((bytes.empty() || bytes.back() != marker) &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
    }
    if (bytes.empty() || bytes.back() != marker) {
      ADD_FAILURE() << "the end marker did not arrive; received so far: "
                    << ::testing::PrintToString(bytes);
      return bytes;
    }
    bytes.pop_back();
    return bytes;
  }

  std::string terminal_;  // the pseudo-terminal's device, once there is one
  int master_ = -1;
  int slave_ = -1;
};

struct Step {
  std::string text;
  bool endLine;
};

struct PrintCase {
  const char* name;
  std::vector<Step> steps;
  std::string sent;
};

const std::string eighty(80, 'A');

const PrintCase printCases[] = {
    {"line of 80 is followed by an empty line", {{eighty, true}}, eighty + "\r\n\r\n"},
    {"line of 85 breaks after 80", {{eighty + "BBBBB", true}}, eighty + "\r\nBBBBB\r\n"},
    {"line of 160", {{eighty + eighty, true}}, eighty + "\r\n" + eighty + "\r\n\r\n"},
    {"form feed", {{"\x0C", true}}, "\x0C\r\n"},
    {"vertical tab", {{"\x0B", true}}, "\x0B\r\n"},
    {"Ctrl-Z is sent like any byte", {{"\x1A", true}}, "\x1A\r\n"},
    {"control bytes do not move the column",
     {{std::string(79, 'A') + "\x0B\x0C\t\x1A"
                              "B",
       true}},
     std::string(79, 'A') + "\x0B\x0C\t\x1A"
                            "B\r\n\r\n"},
    {"backspace takes one off",
     {{std::string(79, 'A') + "\bBC", true}},
     std::string(79, 'A') + "\bBC\r\n\r\n"},
    {"backspace at column 0", {{"\b" + eighty, true}}, "\b" + eighty + "\r\n\r\n"},
    {"CR in the text takes an LF, once", {{"X\r\nY\rZ", true}}, "X\r\nY\r\nZ\r\n"},
    {"LF alone", {{"A\nB", true}}, "A\nB\r\n"},
    {"empty line", {{"", true}}, "\r\n"},
    {"items and statements",
     {{"ONE ", false}, {"TWO", true}, {"THREE", true}},
     "ONE TWO\r\nTHREE\r\n"},
    {"after CR carries over", {{"A\r", false}, {"\nB", true}}, "A\r\nB\r\n"},
    {"column carries over",
     {{std::string(40, 'A'), true}, {std::string(40, 'B'), false}, {std::string(40, 'C'), true}},
     std::string(40, 'A') + "\r\n" + std::string(40, 'B') + std::string(40, 'C') + "\r\n\r\n"},
};

void print(FileTable& files, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    PrintDestination& out = files.printerDestination();
    out.writeText(step.text);
    if (step.endLine) out.endLine();
  }
}

TEST_F(PrinterTest, BytesOnACharacterDevice) {
  for (const PrintCase& c : printCases) {
    SCOPED_TRACE(c.name);
    usePseudoTerminal();
    FileTable table(endBeforeTheRun(), printingTo(terminal_));
    print(table, c.steps);
    EXPECT_EQ(received(), c.sent);
    EXPECT_TRUE(table.closer().closeAllFiles().ok());
    ::close(master_);
    ::close(slave_);
    master_ = slave_ = -1;
  }
}

TEST_F(PrinterTest, BytesThroughASpooler) {
  for (const PrintCase& c : printCases) {
    SCOPED_TRACE(c.name);
    FileTable table(endBeforeTheRun(), printingTo("|cat > PRINTED.BIN"));
    print(table, c.steps);
    table.endPrintJob();  // waits for the spooler
    EXPECT_EQ(readFile("PRINTED.BIN"), c.sent);
  }
}

TEST_F(PrinterTest, EachByteGoesOutAtOnce) {
  usePseudoTerminal();
  FileTable files(endBeforeTheRun(), printingTo(terminal_));
  PrintDestination& out = files.printerDestination();
  out.writeText("AB");
  EXPECT_EQ(received(), "AB");
  EXPECT_EQ(out.column(), 3);
  EXPECT_EQ(out.width(), 80);
  out.writeText(std::string(78, 'C'));
  EXPECT_EQ(received(), std::string(78, 'C') + "\r\n");
  EXPECT_EQ(out.column(), 1);
}

// What a printer that cannot be had gives back: the failure, named after where it leads.
TEST_F(PrinterTest, NoPrinter) {
  writeFile("PLAIN.TXT", "");
  std::filesystem::create_directory("DIR");
  // A print queue named, or the default one, with no scheduler to ask (see TempDirTest).
  for (const char* where : {"/nonexistent/lp0", "PLAIN.TXT", "DIR", "cups:desk", "cups:"}) {
    SCOPED_TRACE(where);
    Printer printer(PrinterSettings{.where = where});
    EXPECT_EQ(printer.column(), 1);  // nothing is opened yet
    const Outcome sent = printer.endLine();
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.fault().failure, Failure::DeviceUnavailable);
    EXPECT_EQ(sent.fault().subject, std::optional<std::string>(where));
    EXPECT_FALSE(printer.opened());
  }
  if (!exists("/dev/lp0")) {
    // Unset, with no scheduler: the parallel printer.
    Printer printer(PrinterSettings{});
    const Outcome sent = printer.writeText("A");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.fault().failure, Failure::DeviceUnavailable);
    EXPECT_EQ(sent.fault().subject, std::optional<std::string>("/dev/lp0"));
  }
}

// Printer commands that do not do what a printer does, with a short job (it fits in the pipe)
// and a long one (it does not). Each ends the print with one error, whichever way the timing
// falls; a command that is stuck is never waited for longer than the patience.
TEST_F(PrinterTest, CommandsThatFailThePrint) {
  struct Case {
    const char* command;
    const char* message;
  };
  const Case cases[] = {
      {"exec sleep 1000", "Device timeout"},                         // never reads
      {"head -c 1 > /dev/null; exec sleep 1000", "Device timeout"},  // stops reading
      {"cat > /dev/null; exec sleep 1000", "Device timeout"},        // takes all, never ends
      {"head -c 1 > /dev/null", "Device I/O error"},                 // ends early, status 0
      {"exit 3", "Device I/O error"},                                // ends at once, failing
      {"cat > /dev/null; exit 3", "Device I/O error"},               // takes all, fails
      {"cat > /dev/null; kill -KILL $$", "Device I/O error"},        // takes all, killed
      {"dravseek-no-such-command", "Device unavailable"},            // cannot be run
      {"cat > /dev/null; dravseek-no-such-command", "Device unavailable"},
  };
  for (const Case& c : cases) {
    for (const size_t bytes : {size_t{10}, size_t{300'000}}) {
      SCOPED_TRACE(std::string(c.command) + ", " + std::to_string(bytes) + " bytes");
      const std::string command = std::string("|echo $$ > SPOOLER.PID; ") + c.command;
      const auto started = std::chrono::steady_clock::now();
      {
        Printer printer(
            PrinterSettings{.where = command, .patience = std::chrono::milliseconds(200)});
        Outcome printed = printer.writeText(std::string(bytes, 'x'));
        if (printed) printed = printer.finishJob();
        ASSERT_FALSE(printed.ok());
        EXPECT_EQ(RunError::messageText(printed.fault().failure), c.message);
        // The command as the line on standard error names it, without its "|".
        EXPECT_EQ(printed.fault().subject, std::optional<std::string>(command.substr(1)));
      }
      // A stuck command is given up on within its patience and stopped with the printer.
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
      const std::string pid = readFile("SPOOLER.PID");
      if (!pid.empty()) ::kill(-std::stoi(pid), SIGKILL);
      std::filesystem::remove("SPOOLER.PID");
    }
  }
}

TEST_F(PrinterTest, ACommandThatTakesEverythingIsAGoodPrint) {
  for (const size_t bytes : {size_t{10}, size_t{300'000}}) {
    SCOPED_TRACE(bytes);
    std::string paper;
    for (size_t i = 1; i <= bytes; ++i) paper += i % 80 == 0 ? "x\r\n" : "x";
    // Slow to start and slow to finish, well within the patience; each job a command of its
    // own, which adds to the paper.
    std::filesystem::remove("PRINTED.BIN");
    FileTable files(endBeforeTheRun(), printingTo("|sleep 0.1; cat >> PRINTED.BIN; sleep 0.1"));
    files.printerDestination().writeText(std::string(bytes, 'x'));
    files.endPrintJob();
    EXPECT_EQ(readFile("PRINTED.BIN"), paper);
    // The job is over; the next byte starts a new one.
    files.printerDestination().endLine();
    files.endPrintJob();
    EXPECT_EQ(readFile("PRINTED.BIN"), paper + "\r\n");
  }
}

}  // namespace
