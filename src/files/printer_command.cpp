// The printer command: a shell that runs the command with the print job on its standard input,
// started, watched for progress within its patience, waited for, and stopped. A byte not taken,
// or the command not ending, within its patience 24; the command exiting 126 or 127 (it could
// not be run) 68; exiting with any other failure, killed, or gone before it read every byte 57.
#include "files/printer_command.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "runerror/signals.h"

using runerror::Failure;
using runerror::Fault;
using runerror::Outcome;
using runerror::Result;
namespace signals = runerror::signals;

extern char** environ;

namespace files {

namespace systemFiles {
namespace {

constexpr int shellCannotRun = 126;
constexpr int shellNotFound = 127;

// Waits are cut into slices: a signal that lands just before a wait begins costs one slice.
constexpr std::chrono::milliseconds waitSlice{50};
// While bytes wait in the pipe, how often the command's progress is looked at.
constexpr std::chrono::milliseconds drainSlice{10};
// How long a command told to stop may take before it is killed.
constexpr std::chrono::milliseconds stopGrace{500};

int sliceMs(Clock::time_point deadline, std::chrono::milliseconds slice) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), slice).count());
}

// Sleeps until the command's shell has ended, for at most `ms`; without a handle for the
// shell, the time is simply slept.
void pauseForShell(const PrinterLink& link, int ms) {
  pollfd shell{link.spoolerHandle, POLLIN, 0};
  ::poll(&shell, link.spoolerHandle >= 0 ? 1 : 0, ms);
}

// A stop or a continue that came while the run waits for the command: followed now, so that
// the terminal is given back at once rather than when the command takes its bytes or ends.
void followStops(const PrinterLink& link) {
  if (signals::pending() && link.followStops != nullptr && *link.followStops) (*link.followStops)();
}

// The wait status of the shell if it has ended (reaped now), else nothing.
std::optional<int> spoolerEnd(PrinterLink& link) {
  int wstatus = 0;
  pid_t done;
  do done = ::waitpid(link.spooler, &wstatus, WNOHANG);
  while (done < 0 && errno == EINTR);
  if (done == 0) return std::nullopt;
  link.spooler = -1;
  if (link.spoolerHandle >= 0) ::close(link.spoolerHandle);
  link.spoolerHandle = -1;
  // A child that cannot be waited for is gone all the same; it counts as a failed one.
  return done > 0 ? wstatus : -1;
}

// Waits for the shell to end, at most `patience`: its status, none when the time is up; a
// hang-up or SIGTERM ends the wait as interrupted, a stop is followed within it.
Result<std::optional<int>> awaitSpoolerEnd(PrinterLink& link) {
  const auto deadline = Clock::now() + link.patience;
  for (;;) {
    if (std::optional<int> end = spoolerEnd(link)) return end;
    if (Clock::now() >= deadline) return std::optional<int>();
    if (signals::endPending()) return Fault::interruption();
    followStops(link);
    pauseForShell(link, sliceMs(deadline, waitSlice));
  }
}

// A shell that could not run the command is an unavailable printer; any other failure, or an
// end by a signal, is a device error.
std::optional<Failure> verdictOf(int wstatus) {
  if (wstatus == -1 || !WIFEXITED(wstatus)) return Failure::DeviceIOError;
  const int code = WEXITSTATUS(wstatus);
  if (code == shellCannotRun || code == shellNotFound) return Failure::DeviceUnavailable;
  if (code != 0) return Failure::DeviceIOError;
  return std::nullopt;
}

// Bytes sent but not yet read by the command.
int unread(int fd) {
  int bytes = 0;
  return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : 0;
}

// Waits for a child that has ended or is about to, whatever its status.
void reap(pid_t pid) {
  int ignored;
  while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
}

// The command's two pipes: its standard input, and the word of an exec that failed. False with
// neither open.
bool openSpoolerPipes(int data[2], int status[2]) {
  if (::pipe2(data, O_CLOEXEC) != 0) return false;
  if (::pipe2(status, O_CLOEXEC) != 0) {
    ::close(data[0]);
    ::close(data[1]);
    return false;
  }
  return true;
}

// The child's side, from the fork to the exec: only async-signal-safe calls. The spooler's own
// output would land on the screen, so it goes nowhere unless the command sends it somewhere
// itself. A group of its own: the command and whatever it starts can be stopped together.
[[noreturn]] void runSpooler(char* const argv[], int dataIn, int statusOut) {
  ::setpgid(0, 0);
  if (dataIn == STDIN_FILENO) {
    ::fcntl(STDIN_FILENO, F_SETFD, 0);
  } else {
    ::dup2(dataIn, STDIN_FILENO);
  }
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
  // Nothing else of the program's goes with the command: a descriptor it kept open would
  // hold a pipe or a terminal of ours for as long as the command lives.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  signals::standardForCommand();
  ::execve(argv[0], argv, environ);
  const int err = errno;
  [[maybe_unused]] ssize_t ignored = ::write(statusOut, &err, sizeof err);
  ::_exit(shellNotFound);
}

// Whether the exec succeeded: the status pipe then closes without a word. Closes it.
bool spoolerRunning(int statusIn) {
  int err = 0;
  ssize_t n;
  do n = ::read(statusIn, &err, sizeof err);
  while (n < 0 && errno == EINTR);
  ::close(statusIn);
  return n == 0;
}

}  // namespace

Result<PrinterLink> startSpooler(const std::string& command, std::chrono::milliseconds patience) {
  int data[2];
  int status[2];
  if (!openSpoolerPipes(data, status)) return Failure::DeviceUnavailable;
  signals::letChildrenBeWaitedFor();
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  std::string text = command;
  char* argv[] = {shell, dashC, text.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) runSpooler(argv, data[0], status[1]);
  ::close(data[0]);
  ::close(status[1]);
  if (pid < 0) {
    ::close(data[1]);
    ::close(status[0]);
    return Failure::DeviceUnavailable;
  }
  // Both sides set the group, so that it exists whichever runs first.
  ::setpgid(pid, pid);
  if (!spoolerRunning(status[0])) {
    ::close(data[1]);
    reap(pid);
    return Failure::DeviceUnavailable;
  }
  // Not blocking: a command that stops reading must not hold the program for ever.
  ::fcntl(data[1], F_SETFL, ::fcntl(data[1], F_GETFL) | O_NONBLOCK);
  PrinterLink link;
  link.fd = data[1];
  link.spooler = pid;
  link.spoolerHandle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  link.patience = patience;
  return link;
}

Outcome awaitRoom(PrinterLink& link, std::optional<Clock::time_point>& deadline) {
  if (!deadline) deadline = Clock::now() + link.patience;
  if (Clock::now() >= *deadline) return Failure::DeviceTimeout;
  if (signals::endPending()) return Fault::interruption();
  followStops(link);
  // Room in the pipe, or nobody left to read it.
  pollfd pipe{link.fd, POLLOUT, 0};
  ::poll(&pipe, 1, sliceMs(*deadline, waitSlice));
  return Outcome::done();
}

// Nobody reads the pipe any more, with bytes still to go: the command ended (or shut its input)
// too early. Its own status tells a command that could not be run from one that failed.
Fault spoolerGone(PrinterLink& link) {
  ::close(link.fd);
  link.fd = -1;
  Result<std::optional<int>> end = awaitSpoolerEnd(link);
  if (!end) return std::move(end).fault();
  if (!*end) return Failure::DeviceIOError;
  return verdictOf(**end).value_or(Failure::DeviceIOError);
}

Outcome finishSpooler(PrinterLink& link) {
  if (link.spooler <= 0) return Outcome::done();
  // Every byte read out of the pipe: progress is the command taking bytes, and a pause of the
  // whole patience without any is a printer that is not ready.
  int left = unread(link.fd);
  auto deadline = Clock::now() + link.patience;
  while (left > 0) {
    if (signals::endPending()) return Fault::interruption();
    followStops(link);
    pollfd pipe{link.fd, 0, 0};
    ::poll(&pipe, 1, static_cast<int>(drainSlice.count()));
    if ((pipe.revents & POLLERR) != 0) return spoolerGone(link);
    const int now = unread(link.fd);
    if (now < left) deadline = Clock::now() + link.patience;
    left = now;
    if (left > 0 && Clock::now() >= deadline) return Failure::DeviceTimeout;
  }
  // The end of the data, then the command's own end.
  ::close(link.fd);
  link.fd = -1;
  Result<std::optional<int>> end = awaitSpoolerEnd(link);
  if (!end) return std::move(end).fault();
  if (!*end) return Failure::DeviceTimeout;
  return verdictOf(**end);
}

void closePrinter(PrinterLink& link) {
  if (link.fd >= 0) {
    ::close(link.fd);
    link.fd = -1;
  }
  if (link.spooler > 0 && !spoolerEnd(link)) {
    ::killpg(link.spooler, SIGTERM);
    const auto deadline = Clock::now() + stopGrace;
    while (!spoolerEnd(link)) {
      if (Clock::now() >= deadline) {
        ::killpg(link.spooler, SIGKILL);
        reap(link.spooler);
        link.spooler = -1;
        break;
      }
      pauseForShell(link, sliceMs(deadline, drainSlice));
    }
  }
  if (link.spoolerHandle >= 0) ::close(link.spoolerHandle);
  link.spoolerHandle = -1;
  link.spooler = -1;
}

}  // namespace systemFiles

}  // namespace files
