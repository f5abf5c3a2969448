#pragma once
// Real faults for the end-to-end tests: a small file system that fills up, a terminal whose far
// side goes away, standard streams that are closed or lead nowhere. The program runs as the
// user would start it; the test only arranges the world around it.
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "e2e/process_harness.h"

namespace e2e {

// A tmpfs of `bytes` mounted over dir.work() for as long as this object lives (declare it after
// the TempDir). Mounting needs privileges: check mounted() and skip the test when it is false.
class SmallDisk {
 public:
  SmallDisk(const TempDir& dir, size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }

 private:
  std::string where_;
  bool mounted_ = false;
  std::string whyNot_;
};

size_t pageSize();

// The program in a pseudo-terminal of its own, without a screen model: for the tests that take
// the terminal away (hang-up) and for the monkey test, which runs many of these side by side.
// Output is kept as raw bytes.
class RawPty {
 public:
  // stdinPath: when set, standard input is that file and only standard output is the terminal.
  RawPty(const TempDir& dir, const Environment& env = {}, std::optional<std::string> stdinPath = {},
         int rows = 25, int cols = 80);
  ~RawPty();
  RawPty(const RawPty&) = delete;
  RawPty& operator=(const RawPty&) = delete;

  // Types what the terminal will take now; returns how many bytes went in.
  size_t typeSome(std::string_view bytes);
  void typeAll(std::string_view bytes, std::chrono::milliseconds timeout = defaultTimeout);
  // Reads what is there; notes the end of the program. Returns false once it has ended.
  bool pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Until the predicate holds, reading the output meanwhile; fails with the tail of the output.
  ::testing::AssertionResult waitUntil(const std::function<bool()>& predicate, std::string_view what,
                                       std::chrono::milliseconds timeout = defaultTimeout);
  int waitExit(std::chrono::milliseconds timeout = defaultTimeout);
  // Closes the terminal's master side: a modem line dropping, a terminal window closed.
  void hangUp();
  void signal(int number);
  // A new window size, as a terminal window being resized does it.
  void resize(int rows, int cols);

  // Blocked reading a key (read of standard input, or a poll/select on it).
  bool waitingForKey() const;
  // Blocked in a read of a descriptor other than standard input (a slow file).
  bool waitingForFile() const;
  std::optional<int> status() const { return status_; }
  pid_t pid() const { return pid_; }
  int masterFd() const { return master_; }
  int processFd() const { return processHandle_; }
  const std::string& output() const { return output_; }
  std::string outputTail(size_t bytes = 400) const;
  // Settings of the terminal as the program left it (through a slave descriptor kept here).
  termios settings() const;
  // The last cursor-visibility sequence the program sent showed the cursor (or it never hid it).
  bool cursorLeftShown() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int processHandle_ = -1;
  std::optional<int> status_;
  std::string output_;
};

bool cooked(const termios& t);

// A run whose standard streams the test connects itself in the child (fd 0, 1 and 2 as it
// wants them; closed ones stay closed). Stdin comes from `input` unless setUp changes it.
int runConnected(const TempDir& dir, std::string_view input,
                 const std::function<void(int stdinFd)>& setUp, const Environment& env = {},
                 std::chrono::milliseconds timeout = defaultTimeout);

// The results file the program should write for these words over this list (lines as the list
// holds them, ended by CR LF; every line checked against every word, ignoring case of a to z).
std::string expectedResults(const std::vector<std::string>& listLines,
                            const std::vector<std::string>& words);

// A list file of `lines` lines written as one block repeated, fast enough for millions.
// Every `period`-th line (1-based line numbers that are multiples of it) is `special`, the
// others `filler`.
void writeRepeatedList(const std::string& path, long lines, long period, std::string_view filler,
                       std::string_view special);

}  // namespace e2e
