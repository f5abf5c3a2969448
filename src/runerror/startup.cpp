// Start-up: the standard streams, the console flags, and the signals the run takes over.
#include "runerror/startup.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "runerror/signals.h"

namespace runerror {

namespace {

// A standard stream that was closed before the start (`>&-`) is given the null device. Left
// free, its descriptor would be the next one a file open returns, and the screen text written
// to "standard output" would land in TEMPLIST.DAT or RESULTS.TXT. Returns whether standard
// error was one of them.
bool fillClosedStandardStreams() {
  bool errorClosed = false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDERR_FILENO) errorClosed = true;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return errorClosed;
}

// Room the start needs before it sets anything up. The terminal's description is read by a
// library that does not survive an allocation that fails, so the room is made sure of first, with
// a margin for what the console takes before it; without it the start ends in "Out of memory".
constexpr size_t workingMemory = 256 * 1024;

bool workingMemoryAvailable() {
  // Kept where the compiler cannot see it unused, so that the allocation is really made.
  void* volatile probe = std::malloc(workingMemory);
  const bool available = probe != nullptr;
  std::free(probe);
  return available;
}

// Room kept back for the end of a run that runs out of memory. The failure report itself takes
// none, but closing the files and giving the terminal back go through the system's libraries,
// which may; and the allocator grows its heap by its request and a margin of 128 KiB at once,
// so that less room than this would not let it grow at all. Address space only: nothing is
// ever kept in it.
constexpr size_t roomForEnd = 256 * 1024;
void* keptForEnd = nullptr;

bool keepRoomForEnd() {
  void* room =
      ::mmap(nullptr, roomForEnd, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  keptForEnd = room;
  return true;
}

bool sameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// A failure's line on standard error is for a caller who does not see the report: a script, a
// user whose standard error goes to a log, or a user at a terminal whose standard output is
// redirected (the report then goes into the redirected output, and only the typed answers are
// shown on the terminal). On the terminal the screen is drawn on, the line would land in the
// middle of the screen, which shows the report already.
bool errorLineWanted(bool errorClosed, bool stdoutIsConsole) {
  if (errorClosed) return false;
  return !stdoutIsConsole || !sameFile(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace

std::optional<StartFacts> startUp(signals::Dispositions& signals) {
  const bool errorClosed = fillClosedStandardStreams();
  signals.takeForRun();
  // The room for the end first: what the start then finds is what the run has to work in.
  if (!keepRoomForEnd() || !workingMemoryAvailable()) return std::nullopt;
  // Standard output first, then standard input; a terminal counts as the console.
  StartFacts facts;
  facts.console.stdoutIsConsole = isatty(STDOUT_FILENO) == 1;
  facts.console.stdinIsConsole = isatty(STDIN_FILENO) == 1;
  facts.errorLine = errorLineWanted(errorClosed, facts.console.stdoutIsConsole);
  // Only a terminal in the program's raw mode needs a stop handled: without one the system's
  // own stop is right.
  if (facts.console.stdinIsConsole || facts.console.stdoutIsConsole) signals.takeJobControl();
  return facts;
}

void giveBackRoomForEnd() {
  if (keptForEnd == nullptr) return;
  ::munmap(keptForEnd, roomForEnd);
  keptForEnd = nullptr;
}

}  // namespace runerror
