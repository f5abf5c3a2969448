/*
 * Gives the end-to-end tests a disk that fills up, a bare pseudo-terminal around the program, and
 * runs whose standard streams the caller connects. Terminal output reaches the tests through
 * `pump`, which drains the master into `output_` and records the program's end in `status_`;
 * `typeAll`, `waitUntil` and `waitExit` all loop over it. `status_` also tells whether the child
 * has been reaped, so it guards both killing and waiting. The remaining functions build list files
 * and work out the results file that a run is compared with.
 */
#include "e2e/faults_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace e2e {

// A failed mount does not throw: `mounted_` stays false and `whyNot_` keeps the system's reason,
// so that a test can skip itself.
SmallDisk::SmallDisk(const TempDir& dir, size_t bytes) : where_(dir.work()) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    whyNot_ = "cannot mount a small tmpfs here (" + std::string(std::strerror(errno)) +
              "); run as root or with CAP_SYS_ADMIN to test a full disk";
  }
}

SmallDisk::~SmallDisk() {
  // A lazy unmount takes the directory away at once, even if something still holds a file open
  // there.
  if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
}

size_t pageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

// The parent keeps its own slave descriptor for the object's whole life. Through it the terminal's
// settings can be read after the program has gone, and `pump` can write its end mark. The master
// does not block, which lets `pump` read until nothing is left.
RawPty::RawPty(const TempDir& dir, const Environment& env, std::optional<std::string> stdinPath,
               int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Several of these live side by side: no child may inherit another one's terminal.
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  const int slave = slave_;
  const std::string input = stdinPath.value_or("");
  pid_ = startProgram(dir, env, [&] {
    takeTerminal(slave, input);
  });
  processHandle_ = openProcessHandle(pid_);
}

RawPty::~RawPty() {
  // Without a status the child has not been reaped: it is killed and waited for here, so that no
  // process or zombie outlives the test. With one, its pid may already belong to another process.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
  ::close(processHandle_);
  if (master_ >= 0) ::close(master_);
  ::close(slave_);
}

bool RawPty::pump(std::chrono::milliseconds wait) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {processHandle_, POLLIN, 0}};
  const bool haveMaster = master_ >= 0;
  // Only descriptors still of use are polled. With the master open and the program running, both
  // are; after `hangUp` it is one, starting at the second entry; once the program has ended, one,
  // the master. With neither left, poll is skipped.
  pollfd* first = haveMaster ? &fds[0] : &fds[1];
  const nfds_t count = (haveMaster ? 1 : 0) + (status_ ? 0 : 1);
  if (count > 0) ::poll(first, count, static_cast<int>(wait.count()));
  auto drain = [&] {
    if (master_ < 0) return;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        output_.append(buffer, static_cast<size_t>(n));
      } else if (!(n < 0 && errno == EINTR)) {
        // An interrupted read is tried again; anything else, such as nothing to read just now,
        // ends the draining.
        return;
      }
    }
  };
  drain();
  if (!status_) {
    // The status goes from empty to set only once, so the exchange of marks below happens at most
    // once for each terminal.
    status_ = reapIfEnded(pid_);
    if (status_ && master_ >= 0) {
      // What it wrote last may still be on its way through the terminal: a mark written after
      // it, through the same terminal, comes out behind it. A Ctrl-C typed just before can
      // still flush the mark away once the terminal is cooked again, and a Ctrl-S hold it:
      // the mark is sent again until one arrives.
      static constexpr std::string_view mark = "\x1b]dravseek-test-end\x07";
      // The search covers everything received from here on, so a mark split between two reads is
      // still found.
      const size_t from = output_.size();
      const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
      // The program is gone: its descriptors for this terminal with it. Not blocking, so that
      // the write never waits for the reading done here.
      ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
      while (output_.find(mark, from) == std::string::npos &&
             std::chrono::steady_clock::now() < deadline) {
        ::tcflow(slave_, TCOON);
        // A full terminal may refuse the write; the result can be ignored because the loop sends
        // again.
        [[maybe_unused]] const ssize_t sent = ::write(slave_, mark.data(), mark.size());
        pollfd p{master_, POLLIN, 0};
        // Ten waits of up to 2 ms give a mark about 20 ms to arrive before the next is sent.
        for (int i = 0; i < 10 && output_.find(mark, from) == std::string::npos; ++i) {
          ::poll(&p, 1, 2);
          drain();
        }
      }
      // Several marks may have come through; each is cut out, leaving the program's own bytes in
      // `output_`.
      for (size_t at; (at = output_.find(mark, from)) != std::string::npos;) output_.erase(at, mark.size());
    }
  }
  return !status_;
}

// Zero stands for a closed master, empty input, a full terminal and a failed write alike.
size_t RawPty::typeSome(std::string_view bytes) {
  if (master_ < 0 || bytes.empty()) return 0;
  const ssize_t n = ::write(master_, bytes.data(), bytes.size());
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void RawPty::typeAll(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!bytes.empty()) {
    bytes.remove_prefix(typeSome(bytes));
    if (bytes.empty()) break;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("keys not taken");
    // Reading while waiting keeps the program from stalling on a full terminal, which would stop
    // it from taking keys.
    pump(std::chrono::milliseconds(5));
  }
}

::testing::AssertionResult RawPty::waitUntil(const std::function<bool()>& predicate,
                                             std::string_view what,
                                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The predicate is asked before the status is looked at, so a condition met by the program's
    // very last output still succeeds.
    if (predicate()) return ::testing::AssertionSuccess();
    if (status_) {
      return ::testing::AssertionFailure() << "the program ended (" << describeStatus(*status_)
                                           << ") before: " << what << "\noutput ends: "
                                           << ::testing::PrintToString(outputTail());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "timed out waiting for: " << what
                                           << "\noutput ends: " << ::testing::PrintToString(outputTail());
    }
    pump(std::chrono::milliseconds(10));
  }
}

int RawPty::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
      // Recording the timeout as a status keeps the destructor from killing or waiting for the
      // reaped pid again.
      status_ = timedOut;
      break;
    }
    pump(std::chrono::milliseconds(20));
  }
  pump();
  return *status_;
}

void RawPty::hangUp() {
  if (master_ >= 0) ::close(master_);
  // The other methods take -1 as a terminal that is gone: `pump` stops reading, and `typeSome` and
  // `resize` do nothing.
  master_ = -1;
}

void RawPty::signal(int number) { ::kill(pid_, number); }

void RawPty::resize(int rows, int cols) {
  if (master_ < 0) return;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &size);  // the terminal sends SIGWINCH itself
}

namespace {
// The system call a process sits blocked in, with its first argument.
std::optional<std::pair<long, long>> blockedCall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first) || first == "running") return std::nullopt;
  std::string argument;
  in >> argument;
  // The call number is decimal and the arguments hexadecimal: a line starting "0 0x3" gives the
  // pair 0 and 3. A process blocked outside a system call shows -1, which matches no call tested
  // below.
  return std::pair{std::strtol(first.c_str(), nullptr, 10), std::strtol(argument.c_str(), nullptr, 16)};
}
}  // namespace

bool RawPty::waitingForFile() const {
  if (status_) return false;
  const auto call = blockedCall(pid_);
  return call && call->first == SYS_read && call->second > 2;
}

bool RawPty::waitingForKey() const {
  if (status_) return false;
  const auto call = blockedCall(pid_);
  if (!call) return false;
  // For poll and select the first argument is an address or a count, not a descriptor, so any such
  // wait counts; only a read can be checked for descriptor 0.
  const auto [number, firstArgument] = *call;
  switch (number) {
    case SYS_read: return firstArgument == 0;
    case SYS_poll:
    case SYS_ppoll:
    case SYS_select:
    case SYS_pselect6: return true;
    default: return false;
  }
}

std::string RawPty::outputTail(size_t bytes) const {
  return output_.size() <= bytes ? output_ : output_.substr(output_.size() - bytes);
}

termios RawPty::settings() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

bool RawPty::cursorLeftShown() const {
  const size_t hidden = output_.rfind("\x1b[?25l");
  if (hidden == std::string::npos) return true;
  // The last sequence of each kind decides: shown, hidden, shown is true, while a hide with no
  // later show is false.
  const size_t shown = output_.rfind("\x1b[?25h");
  return shown != std::string::npos && shown > hidden;
}

bool cooked(const termios& t) { return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0; }

int runConnected(const TempDir& dir, std::string_view input,
                 const std::function<void(int stdinFd)>& setUp, const Environment& env,
                 std::chrono::milliseconds timeout) {
  const std::string inPath = dir.root() + "/stdin.bin";
  {
    // The inner block closes the stream, so the input is fully on disk before the child opens it.
    std::ofstream in(inPath, std::ios::binary | std::ios::trunc);
    in.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  // The child gets a session of its own, and with it no controlling terminal, before `setUp`
  // arranges its descriptors.
  const pid_t pid = startProgram(dir, env, [&] {
    ::setsid();
    const int in = ::open(inPath.c_str(), O_RDONLY);
    if (in < 0) ::_exit(125);
    setUp(in);
  });
  const int handle = openProcessHandle(pid);
  const int status = waitForEnd(pid, handle, timeout);
  ::close(handle);
  return status;
}

namespace {
std::string capitals(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only a to z change, as 97 - 32 = 65 turns a into A; bytes above 127 stay as they are,
    // whatever the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}
}  // namespace

std::string expectedResults(const std::vector<std::string>& listLines,
                            const std::vector<std::string>& words) {
  std::string out = "###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-\r\n";
  for (const std::string& word : words) {
    out += "\x0b\r\nRESULTS FROM " + word + "\r\n\x0b\r\n";
    const std::string key = capitals(word);
    for (const std::string& line : listLines) {
      // The word is matched in capitals, but heading and line are written as given. A line holding
      // two of the words appears under both; an empty line never appears, even for an empty word.
      if (!line.empty() && capitals(line).find(key) != std::string::npos) out += line + "\r\n";
    }
  }
  return out + "\x0c\r\n";
}

void writeRepeatedList(const std::string& path, long lines, long period, std::string_view filler,
                       std::string_view special) {
  std::string block;
  for (long i = 1; i <= period; ++i) {
    block += i == period ? special : filler;
    block += "\r\n";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long done = 0; done + period <= lines; done += period) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  // The rest is shorter than a period and so holds no special line: in that example it starts at
  // 10 - 2 + 1 = 9 and adds two fillers.
  for (long i = lines - lines % period + 1; i <= lines; ++i) {
    out << filler << "\r\n";
  }
  if (!out) throw std::runtime_error("cannot write the list " + path);
}

}  // namespace e2e
