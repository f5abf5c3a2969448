// System calls for files and the printer. What a system error means depends on the operation:
// the tables below give it, one for each. Failures that are no system error: a directory on the
// way missing 76, a directory opened for input 75, a short write 61; the printer's line not
// opened or started, or not a character device, 68. A parallel port's status, where the device
// reports one, comes before the errno of a failed write. The printer command's own failures are
// told beside its process, in printer_command.cpp.
#include "files/system_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <span>

#include "files/capitals.h"
#include "files/names.h"
#include "runerror/signals.h"
#include "runerror/write_all.h"

using runerror::Failure;
using runerror::Fault;
using runerror::Outcome;
using runerror::Result;
namespace signals = runerror::signals;
using runerror::writeOnce;

namespace files {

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

// What a system error means for one operation: the first of its groups of entries that names
// the error, else the operation's default.
struct ErrnoEntry {
  int err;
  Failure failure;
};
using ErrnoGroup = std::span<const ErrnoEntry>;

struct ErrnoTable {
  std::array<ErrnoGroup, 4> groups;
  Failure otherwise;
};

constexpr ErrnoEntry anyFileOperation[] = {
    {EROFS, Failure::PermissionDenied},  // write-protected
    {EIO, Failure::DeviceIOError},
    {ENXIO, Failure::DeviceUnavailable},
    {ENODEV, Failure::DeviceUnavailable},
    {ENOMEDIUM, Failure::DiskNotReady},
    {EMEDIUMTYPE, Failure::DiskMediaError},
    {ENOMEM, Failure::OutOfMemory},
    // A sharing or lock violation.
    {ETXTBSY, Failure::PermissionDenied},
    {EBUSY, Failure::PermissionDenied},
    {EAGAIN, Failure::PermissionDenied},
    {EDEADLK, Failure::PermissionDenied},
    {ENOLCK, Failure::PermissionDenied},
};

// A directory opened counts too.
constexpr ErrnoEntry accessRefused[] = {
    {EACCES, Failure::PathFileAccessError},
    {EPERM, Failure::PathFileAccessError},
    {EISDIR, Failure::PathFileAccessError},
};

constexpr ErrnoEntry anyOpen[] = {
    {ENOTDIR, Failure::PathNotFound},     {ELOOP, Failure::PathNotFound},
    {EMFILE, Failure::TooManyFiles},      {ENFILE, Failure::TooManyFiles},
    {ENAMETOOLONG, Failure::BadFileName},
};

// A directory missing on the way is found before the open.
constexpr ErrnoEntry missingForInput[] = {{ENOENT, Failure::FileNotFound}};
constexpr ErrnoEntry missingForOutput[] = {{ENOENT, Failure::PathNotFound}};

constexpr ErrnoEntry noRoom[] = {
    {ENOSPC, Failure::DiskFull},
    {EDQUOT, Failure::DiskFull},
};
// A file-size limit met counts as a full disk.
constexpr ErrnoEntry tooLarge[] = {{EFBIG, Failure::DiskFull}};

constexpr ErrnoEntry printerFaults[] = {
    {ENOSPC, Failure::OutOfPaper},       {EAGAIN, Failure::DeviceTimeout},
    {ETIMEDOUT, Failure::DeviceTimeout}, {EIO, Failure::DeviceFault},
    {ENXIO, Failure::DeviceUnavailable}, {ENODEV, Failure::DeviceUnavailable},
};

constexpr ErrnoTable openingForInput{{missingForInput, anyOpen, accessRefused, anyFileOperation},
                                     Failure::FileNotFound};
// No room for a new entry (ENOSPC, EDQUOT) is among the rest.
constexpr ErrnoTable openingForOutput{{missingForOutput, anyOpen, accessRefused, anyFileOperation},
                                      Failure::TooManyFiles};
constexpr ErrnoTable reading{{anyFileOperation}, Failure::PathFileAccessError};
constexpr ErrnoTable writing{{noRoom, tooLarge, anyFileOperation}, Failure::PathFileAccessError};
constexpr ErrnoTable closing{{noRoom, anyFileOperation}, Failure::PathFileAccessError};
constexpr ErrnoTable deleting{{accessRefused, anyFileOperation}, Failure::FileNotFound};
// The directory of a file about to be written or deleted, opened to lock it; a refused access
// is told apart before this.
constexpr ErrnoTable holdingDirectory{{missingForOutput, anyOpen, anyFileOperation},
                                      Failure::PathFileAccessError};
// The printer's line is no file: its errors mean something else.
constexpr ErrnoTable printing{{printerFaults}, Failure::DeviceIOError};

Failure failureOf(int err, const ErrnoTable& table) {
  for (const ErrnoGroup group : table.groups) {
    for (const ErrnoEntry& entry : group) {
      if (entry.err == err) return entry.failure;
    }
  }
  return table.otherwise;
}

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
    if (capitals(name) == upperName && (!best || name < *best)) best = name;
  }
  ::closedir(dir);
  return best;
}

void setBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

Result<std::string> currentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return Failure::PathNotFound;  // the current directory is gone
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
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0)
      return {path, PathState::DirectoryMissing};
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
  return {fd, S_ISREG(info.st_mode), {info.st_dev, info.st_ino}, S_ISFIFO(info.st_mode)};
}

int openRetrying(const std::string& path, int flags) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Result<Handle> openForInput(const Located& where) {
  if (where.state == PathState::DirectoryMissing) return Failure::PathNotFound;
  const int fd = openRetrying(where.path, O_RDONLY);
  if (fd < 0) return failureOf(errno, openingForInput);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return Failure::PathFileAccessError;
  }
  return opened(fd);
}

Result<DirectoryHold> holdDirectory(const std::string& path) {
  // One hold per directory for the whole process: a second descriptor of the same directory
  // would be refused by the first one's lock. Looked up before the open, so that a directory
  // held since the first file stays held however its permissions change meanwhile.
  static std::vector<FileId> held;
  const auto isHeld = [](const struct stat& info) {
    return std::find(held.begin(), held.end(), FileId{info.st_dev, info.st_ino}) != held.end();
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && isHeld(info)) return DirectoryHold::Held;
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Without the lock two runs could write here at once, each over the other's files.
    if (errno == EACCES || errno == EPERM) return DirectoryHold::Unreadable;
    return failureOf(errno, holdingDirectory);
  }
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    return failureOf(err, holdingDirectory);
  }
  if (isHeld(info)) {
    ::close(fd);
    return DirectoryHold::Held;
  }
  int result;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return DirectoryHold::HeldByAnotherRun;
  }
  // A file system without locks holds nothing back; the descriptor stays open for the rest of
  // the run either way, and so does the lock.
  held.push_back(FileId{info.st_dev, info.st_ino});
  return DirectoryHold::Held;
}

OutputName examineOutputName(const Located& where) {
  OutputName name;
  struct stat info {};
  if (where.state != PathState::Exists || ::lstat(where.path.c_str(), &info) != 0) return name;
  if (S_ISLNK(info.st_mode)) {
    name.link = true;
    struct stat target {};
    if (::stat(where.path.c_str(), &target) == 0)
      name.reached = FileId{target.st_dev, target.st_ino};
    return name;
  }
  name.reached = FileId{info.st_dev, info.st_ino};
  name.link = S_ISREG(info.st_mode) && info.st_nlink > 1;
  return name;
}

namespace {

// Someone may put something at the name again between taking it and creating the new file:
// then it is taken again, a few times.
constexpr int replaceTries = 8;

// A new empty file at the name; what the name stood for loses only this name. -1 with errno.
int replaceName(const std::string& path) {
  for (int tries = 0; tries < replaceTries; ++tries) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    const int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool hasOtherNames(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1;
}

}  // namespace

Result<Handle> openForOutput(const Located& where, bool replace) {
  if (where.state == PathState::DirectoryMissing) return Failure::PathNotFound;
  int fd = -1;
  if (!replace) {
    // The old contents stay until the first flush cuts them off. A link that took the name since
    // it was looked at is found here all the same.
    fd = openRetrying(where.path, O_WRONLY | O_CREAT | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
      replace = true;
    } else if (fd >= 0 && hasOtherNames(fd)) {
      ::close(fd);
      replace = true;
    }
  }
  if (replace) fd = replaceName(where.path);
  if (fd < 0) return failureOf(errno, openingForOutput);
  return opened(fd);
}

Outcome awaitWriter(int fd) {
  // The open itself does not wait (it could not be woken by a signal that came just before it).
  // The signals that end or stop the run are held back while the notes are looked at and let in
  // only while the poll sleeps, so that none is missed between the two.
  const sigset_t waking = signals::wakingSignals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &waking, &before);
  const sigset_t whileAsleep = signals::lettingWakingIn(before);
  Outcome outcome;
  for (;;) {
    if (signals::pending()) {
      outcome = Fault::interruption();
      break;
    }
    pollfd pipe{fd, POLLIN, 0};
    const int ready = ::ppoll(&pipe, 1, nullptr, &whileAsleep);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return outcome;
}

Result<size_t> readBlock(int fd, char* into, size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd, into, capacity);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) {
      // A list on a slow device or a pipe must not keep a hang-up or SIGTERM from ending the
      // run, nor a stop from stopping it.
      if (signals::pending()) return Fault::interruption();
      continue;
    }
    return failureOf(errno, reading);
  }
}

Result<size_t> readBlockAt(int fd, uint64_t offset, char* into, size_t capacity) {
  for (;;) {
    const ssize_t n = ::pread(fd, into, capacity, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) {
      if (signals::endPending()) return Fault::interruption();
      continue;
    }
    return failureOf(errno, reading);
  }
}

std::optional<Failure> writeBlock(int fd, const char* data, size_t size) {
  const ssize_t n = writeOnce(fd, data, size);
  if (n >= 0)
    return static_cast<size_t>(n) == size ? std::nullopt : std::optional(Failure::DiskFull);
  return failureOf(errno, writing);
}

std::optional<Failure> cutOff(int fd) {
  // A file that is already empty is left as it is. ext4 writes a file cut to nothing back to
  // the disk at its next close, to spare programs that rewrite a file in place a crash's empty
  // file; for a results file of hundreds of megabytes that close took a fifth of the run. A
  // file made anew is not treated so, and this one is written anew, so a second descriptor of
  // it is opened and closed at once, to take that close while nothing is written yet. Where it
  // cannot be opened (no /proc, no read permission) the close at the end pays as before.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) return std::nullopt;
  if (::ftruncate(fd, 0) != 0) return failureOf(errno, writing);
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int again = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (again >= 0) ::close(again);
  return std::nullopt;
}

bool cutBackTo(int fd, uint64_t length) {
  int result;
  do result = ::ftruncate(fd, static_cast<off_t>(length));
  while (result != 0 && errno == EINTR);
  return result == 0 && ::lseek(fd, static_cast<off_t>(length), SEEK_SET) >= 0;
}

bool reserveSpace(int fd, uint64_t from, uint64_t to) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      to > limit.rlim_cur)
    return false;
  int result;
  do
    result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                         static_cast<off_t>(to - from));
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool reserveLength(int fd, uint64_t from, uint64_t to) {
  // A length past the file-size limit would end the run with SIGXFSZ: refused before it is
  // asked for.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      to > limit.rlim_cur)
    return false;
  if (to <= from) return true;
  int result;
  do result = ::fallocate(fd, 0, static_cast<off_t>(from), static_cast<off_t>(to - from));
  while (result != 0 && errno == EINTR);
  return result == 0;
}

std::optional<Failure> writeBlockAt(int fd, uint64_t offset, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failureOf(errno, writing);
    if (n == 0) return Failure::DiskFull;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<Failure> seekTo(int fd, uint64_t offset) {
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0) return std::nullopt;
  return failureOf(errno, writing);
}

std::optional<Failure> cutAt(int fd, uint64_t length) {
  int result;
  do result = ::ftruncate(fd, static_cast<off_t>(length));
  while (result != 0 && errno == EINTR);
  if (result != 0) return failureOf(errno, writing);
  return seekTo(fd, length);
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

std::optional<Failure> closeHandle(int fd) {
  // Linux frees the descriptor even when close is interrupted.
  if (::close(fd) == 0 || errno == EINTR) return std::nullopt;
  return failureOf(errno, closing);
}

std::vector<std::string> normalFiles(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    struct stat info {};
    if (::stat(joined(directory, name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
      names.push_back(name);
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

std::optional<Failure> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return std::nullopt;
  return failureOf(errno, deleting);
}

Result<PrinterLink> openPrinterDevice(const std::string& path) {
  // Not blocking on the open: a FIFO without a reader is no printer either.
  const int fd = openRetrying(path, O_WRONLY);
  if (fd < 0) return Failure::DeviceUnavailable;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
    ::close(fd);
    return Failure::DeviceUnavailable;
  }
  setBlocking(fd);
  // A parallel port otherwise retries for ever while the printer is off line or out of paper.
  if (::major(info.st_rdev) == parallelPrinterMajor) ::ioctl(fd, lpAbort, 1);
  return PrinterLink{fd, -1};
}

Outcome sendByte(PrinterLink& link, unsigned char byte) {
  std::optional<Clock::time_point> deadline;  // from the first time the pipe is full
  for (;;) {
    const ssize_t n = ::write(link.fd, &byte, 1);
    if (n == 1) return Outcome::done();
    if (n < 0 && errno == EINTR) {
      // A printer that does not take the byte must not keep a hang-up from ending the run, nor
      // a stop from stopping it.
      if (signals::pending()) return Fault::interruption();
      continue;
    }
    if (link.spooler > 0 && n < 0 && errno == EAGAIN) {
      if (Outcome room = awaitRoom(link, deadline); !room) return room;
      continue;
    }
    if (link.spooler > 0 && n < 0 && errno == EPIPE) return spoolerGone(link);
    const int err = n < 0 ? errno : EIO;
    int lines = 0;
    if (link.spooler < 0 && ::ioctl(link.fd, lpGetStatus, &lines) == 0) {
      if ((lines & lpStatusPaperOut) != 0) return Failure::OutOfPaper;
      if ((lines & lpStatusSelected) == 0) return Failure::DeviceTimeout;
      if ((lines & lpStatusError) == 0) return Failure::DeviceFault;
    }
    return failureOf(err, printing);
  }
}

}  // namespace systemFiles

}  // namespace files
