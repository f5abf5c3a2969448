// System calls for files and the printer, and the map from errno to run-time errors:
//
//   any operation     EROFS 70 (write-protected), EIO 57, ENXIO ENODEV 68, ENOMEDIUM 71,
//                     EMEDIUMTYPE 72, ENOMEM 7; ETXTBSY EBUSY EAGAIN EDEADLK ENOLCK 70 (a sharing
//                     or lock violation)
//   open for input    ENOENT 53, or 76 when a directory on the way is missing; ENOTDIR ELOOP 76;
//                     EMFILE ENFILE 67; EACCES EPERM EISDIR 75 (a directory opened counts too);
//                     ENAMETOOLONG 64; anything else 53
//   open for output   ENOENT ENOTDIR ELOOP 76; EMFILE ENFILE 67; EACCES EPERM EISDIR 75;
//                     ENOSPC EDQUOT 67 (no room for the entry); ENAMETOOLONG 64; anything else 67
//   read              anything else 75
//   write, cut off    ENOSPC EDQUOT EFBIG and a short write 61; anything else 75
//   close             ENOSPC EDQUOT 61; anything else 75
//   delete            EACCES EPERM EISDIR 75; anything else 53
//   printer           open, start or not a character device 68; write ENOSPC 27, EAGAIN
//                     ETIMEDOUT 24, EIO 25, ENXIO ENODEV 68, anything else 57; the status of a
//                     parallel port, where the device reports one, comes first
//   printer command   a byte not taken, or the command not ending, within its patience 24; the
//                     command exiting 126 or 127 (it could not be run) 68; exiting with any
//                     other failure, killed, or gone before it read every byte 57
#include "files/system_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "files/names.h"
#include "runerror/run_error.h"
#include "runerror/signals.h"
#include "runerror/write_all.h"

extern char** environ;

namespace systemFiles {
namespace {

// The parallel printer driver: its character-device major number, and the ioctls and status
// bits it documents. Status bits are the port's lines as the driver reports them.
constexpr unsigned parallelPrinterMajor = 6;
constexpr unsigned long lpAbort = 0x0604;      // report faults instead of retrying
constexpr unsigned long lpGetStatus = 0x060b;  // read the status lines
constexpr int lpStatusError = 0x08;            // low while the printer signals a fault
constexpr int lpStatusSelected = 0x10;         // high while the printer is on line
constexpr int lpStatusPaperOut = 0x20;         // high when the paper has run out

constexpr int shellCannotRun = 126;
constexpr int shellNotFound = 127;

int faultOfAnyOperation(int err) {
  switch (err) {
    case EROFS: return 70;
    case EIO: return 57;
    case ENXIO:
    case ENODEV: return 68;
    case ENOMEDIUM: return 71;
    case EMEDIUMTYPE: return 72;
    case ENOMEM: return 7;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
    case EDEADLK:
    case ENOLCK: return 70;
    default: return 0;
  }
}

int inputOpenError(int err, bool directoriesFound) {
  if (int fault = faultOfAnyOperation(err)) return fault;
  switch (err) {
    case ENOENT: return directoriesFound ? 53 : 76;
    case ENOTDIR:
    case ELOOP: return 76;
    case EMFILE:
    case ENFILE: return 67;
    case EACCES:
    case EPERM:
    case EISDIR: return 75;
    case ENAMETOOLONG: return 64;
    default: return 53;
  }
}

int outputOpenError(int err) {
  if (int fault = faultOfAnyOperation(err)) return fault;
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return 76;
    case EMFILE:
    case ENFILE: return 67;
    case EACCES:
    case EPERM:
    case EISDIR: return 75;
    case ENAMETOOLONG: return 64;
    default: return 67;
  }
}

int writeError(int err) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) return 61;
  if (int fault = faultOfAnyOperation(err)) return fault;
  return 75;
}

int printerError(int err) {
  switch (err) {
    case ENOSPC: return 27;
    case EAGAIN:
    case ETIMEDOUT: return 24;
    case EIO: return 25;
    case ENXIO:
    case ENODEV: return 68;
    default: return 57;
  }
}

[[noreturn]] void fail(int number) { runError().raiseError(number); }

std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// The entry of `directory` whose upper-cased name is `upperName`, first in byte order.
std::optional<std::string> caseVariant(const std::string& directory, const std::string& upperName) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (upperCased(name) == upperName && (!best || name < *best)) best = name;
  }
  ::closedir(dir);
  return best;
}

void setBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

std::string currentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) fail(76);  // the current directory is gone
    buffer.resize(buffer.size() * 2);
  }
}

Located locate(const std::string& fullName) {
  std::vector<std::string> parts;
  for (size_t start = 1; start < fullName.size();) {
    const size_t stop = std::min(fullName.find('/', start), fullName.size());
    parts.push_back(fullName.substr(start, stop - start));
    start = stop + 1;
  }
  std::string path = "/";
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string next = joined(path, parts[i]);
    struct stat info {};
    bool found = ::lstat(next.c_str(), &info) == 0;
    if (!found && errno == ENOENT) {
      if (std::optional<std::string> variant = caseVariant(path, parts[i])) {
        next = joined(path, *variant);
        found = ::lstat(next.c_str(), &info) == 0;
      }
    } else if (!found) {
      // Not searchable or the like: the open that follows reports it.
      found = true;
    }
    path = std::move(next);
    if (last) return {path, found ? PathState::Exists : PathState::Missing};
    if (!found) return {path, PathState::DirectoryMissing};
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) return {path, PathState::DirectoryMissing};
    if (info.st_mode != 0 && !S_ISDIR(info.st_mode)) return {path, PathState::DirectoryMissing};
  }
  return {path, PathState::Exists};
}

std::optional<FileId> identify(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

namespace {

Handle opened(int fd) {
  struct stat info {};
  ::fstat(fd, &info);
  setBlocking(fd);
  return {fd, S_ISREG(info.st_mode), {info.st_dev, info.st_ino}};
}

int openRetrying(const std::string& path, int flags) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Handle openForInput(const Located& where) {
  if (where.state == PathState::DirectoryMissing) fail(76);
  const int fd = openRetrying(where.path, O_RDONLY);
  if (fd < 0) fail(inputOpenError(errno, true));
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail(75);
  }
  return opened(fd);
}

Handle openForOutput(const Located& where) {
  if (where.state == PathState::DirectoryMissing) fail(76);
  // The old contents stay until the first flush cuts them off.
  const int fd = openRetrying(where.path, O_WRONLY | O_CREAT);
  if (fd < 0) fail(outputOpenError(errno));
  return opened(fd);
}

size_t readBlock(int fd, char* into, size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd, into, capacity);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) {
      // A list on a slow device or a pipe must not keep a hang-up or SIGTERM from ending the run.
      runError().checkSignals();
      continue;
    }
    const int fault = faultOfAnyOperation(errno);
    fail(fault != 0 ? fault : 75);
  }
}

int writeBlock(int fd, const char* data, size_t size) {
  const ssize_t n = writeOnce(fd, data, size);
  if (n >= 0) return static_cast<size_t>(n) == size ? 0 : 61;
  return writeError(errno);
}

int cutOff(int fd) { return ::ftruncate(fd, 0) == 0 ? 0 : writeError(errno); }

bool reserveSpace(int fd, uint64_t from, uint64_t to) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && to > limit.rlim_cur) return false;
  int result;
  do result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(to - from));
  while (result != 0 && errno == EINTR);
  return result == 0;
}

void releaseSpace(int fd) {
  // Cutting a file to its own length frees what was reserved past it. The length is the one the
  // system knows: after a failed write no other is certain.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  int result;
  do result = ::ftruncate(fd, info.st_size);
  while (result != 0 && errno == EINTR);
}

int closeHandle(int fd) {
  // Linux frees the descriptor even when close is interrupted.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  if (errno == ENOSPC || errno == EDQUOT) return 61;
  const int fault = faultOfAnyOperation(errno);
  return fault != 0 ? fault : 75;
}

std::vector<std::string> normalFiles(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    struct stat info {};
    if (::stat(joined(directory, name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool isNormalFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (path.compare(slash + 1, 1, ".") == 0) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return 0;
  if (int fault = faultOfAnyOperation(errno)) return fault;
  return errno == EACCES || errno == EPERM || errno == EISDIR ? 75 : 53;
}

PrinterLink openPrinterDevice(const std::string& path) {
  // Not blocking on the open: a FIFO without a reader is no printer either.
  const int fd = openRetrying(path, O_WRONLY);
  if (fd < 0) fail(68);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
    ::close(fd);
    fail(68);
  }
  setBlocking(fd);
  // A parallel port otherwise retries for ever while the printer is off line or out of paper.
  if (::major(info.st_rdev) == parallelPrinterMajor) ::ioctl(fd, lpAbort, 1);
  return {fd, -1};
}

namespace {

using Clock = std::chrono::steady_clock;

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

// Waits for the shell to end, at most `patience`, ending the run on a hang-up or SIGTERM.
std::optional<int> awaitSpoolerEnd(PrinterLink& link) {
  const auto deadline = Clock::now() + link.patience;
  for (;;) {
    if (std::optional<int> end = spoolerEnd(link)) return end;
    if (Clock::now() >= deadline) return std::nullopt;
    runError().checkSignals();
    pauseForShell(link, sliceMs(deadline, waitSlice));
  }
}

// A shell that could not run the command is an unavailable printer; any other failure, or an
// end by a signal, is a device error.
int verdictOf(int wstatus) {
  if (wstatus == -1 || !WIFEXITED(wstatus)) return 57;
  const int code = WEXITSTATUS(wstatus);
  if (code == shellCannotRun || code == shellNotFound) return 68;
  return code == 0 ? 0 : 57;
}

// Nobody reads the pipe any more, with bytes still to go: the command ended (or shut its input)
// too early. Its own status tells a command that could not be run from one that failed.
int spoolerGone(PrinterLink& link) {
  ::close(link.fd);
  link.fd = -1;
  const std::optional<int> end = awaitSpoolerEnd(link);
  if (!end) return 57;
  const int verdict = verdictOf(*end);
  return verdict != 0 ? verdict : 57;
}

// Bytes sent but not yet read by the command.
int unread(int fd) {
  int bytes = 0;
  return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : 0;
}

}  // namespace

PrinterLink startSpooler(const std::string& command, std::chrono::milliseconds patience) {
  int data[2];
  int status[2];
  if (::pipe2(data, O_CLOEXEC) != 0) fail(68);
  if (::pipe2(status, O_CLOEXEC) != 0) {
    ::close(data[0]);
    ::close(data[1]);
    fail(68);
  }
  signals::letChildrenBeWaitedFor();
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  std::string text = command;
  char* argv[] = {shell, dashC, text.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec. The spooler's own output would land
    // on the screen, so it goes nowhere unless the command sends it somewhere itself. A group
    // of its own: the command and whatever it starts can be stopped together.
    ::setpgid(0, 0);
    if (data[0] == STDIN_FILENO) {
      ::fcntl(STDIN_FILENO, F_SETFD, 0);
    } else {
      ::dup2(data[0], STDIN_FILENO);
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
    ::execve(shell, argv, environ);
    const int err = errno;
    [[maybe_unused]] ssize_t ignored = ::write(status[1], &err, sizeof err);
    ::_exit(shellNotFound);
  }
  ::close(data[0]);
  ::close(status[1]);
  if (pid < 0) {
    ::close(data[1]);
    ::close(status[0]);
    fail(68);
  }
  // Both sides set the group, so that it exists whichever runs first.
  ::setpgid(pid, pid);
  // The status pipe closes without a word when the exec succeeds.
  int err = 0;
  ssize_t n;
  do n = ::read(status[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  ::close(status[0]);
  if (n != 0) {
    ::close(data[1]);
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    fail(68);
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

int sendByte(PrinterLink& link, unsigned char byte) {
  std::optional<Clock::time_point> deadline;  // from the first time the pipe is full
  for (;;) {
    const ssize_t n = ::write(link.fd, &byte, 1);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) {
      // A printer that does not take the byte must not keep a hang-up from ending the run.
      runError().checkSignals();
      continue;
    }
    if (link.spooler > 0 && n < 0 && errno == EAGAIN) {
      if (!deadline) deadline = Clock::now() + link.patience;
      if (Clock::now() >= *deadline) return 24;
      runError().checkSignals();
      // Room in the pipe, or nobody left to read it.
      pollfd pipe{link.fd, POLLOUT, 0};
      ::poll(&pipe, 1, sliceMs(*deadline, waitSlice));
      continue;
    }
    if (link.spooler > 0 && n < 0 && errno == EPIPE) return spoolerGone(link);
    const int err = n < 0 ? errno : EIO;
    int lines = 0;
    if (link.spooler < 0 && ::ioctl(link.fd, lpGetStatus, &lines) == 0) {
      if ((lines & lpStatusPaperOut) != 0) return 27;
      if ((lines & lpStatusSelected) == 0) return 24;
      if ((lines & lpStatusError) == 0) return 25;
    }
    return printerError(err);
  }
}

int finishSpooler(PrinterLink& link) {
  if (link.spooler <= 0) return 0;
  // Every byte read out of the pipe: progress is the command taking bytes, and a pause of the
  // whole patience without any is a printer that is not ready.
  int left = unread(link.fd);
  auto deadline = Clock::now() + link.patience;
  while (left > 0) {
    runError().checkSignals();
    pollfd pipe{link.fd, 0, 0};
    ::poll(&pipe, 1, static_cast<int>(drainSlice.count()));
    if ((pipe.revents & POLLERR) != 0) return spoolerGone(link);
    const int now = unread(link.fd);
    if (now < left) deadline = Clock::now() + link.patience;
    left = now;
    if (left > 0 && Clock::now() >= deadline) return 24;
  }
  // The end of the data, then the command's own end.
  ::close(link.fd);
  link.fd = -1;
  const std::optional<int> end = awaitSpoolerEnd(link);
  if (!end) return 24;
  return verdictOf(*end);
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
        int ignored;
        while (::waitpid(link.spooler, &ignored, 0) < 0 && errno == EINTR) {
        }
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
