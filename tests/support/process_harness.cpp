/*
 * Launches a child process in a temporary directory, waits for it under a deadline and turns the
 * way it ended into one integer. startProgram does the fork and exec for runWithStreams and
 * runConnected, which supply a hook that connects the streams; runCommand forks for itself. All
 * three then open a pidfd, pass it to waitForEnd and close it. Standard input and captured output
 * travel through files in the TempDir's root, beside the directory the child runs in. A failure
 * detected between fork and exec ends the child with 125, 126 or 127, which the parent receives as
 * an ordinary exit status.
 */
#include "support/process_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace fs = std::filesystem;

std::string describeStatus(int status) {
  if (status == timedOut) return "no end before the deadline (killed)";
  // Signal deaths are stored with an offset of 1000, so 1011 reads as "killed by signal 11" and
  // cannot be confused with an exit status, which ends at 255.
  if (status >= killedBySignal)
    return "killed by signal " + std::to_string(status - killedBySignal);
  return "exit status " + std::to_string(status);
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "dravseek-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and the real name can be
  // copied to root_ only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  work_ = root_ + "/work";
  fs::create_directory(work_);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string TempDir::path(std::string_view name) const { return work_ + "/" + std::string(name); }

void TempDir::writeFile(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + std::string(name));
}

std::optional<std::string> TempDir::readFile(std::string_view name) const {
  std::ifstream in(path(name), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(std::string_view name) const { return fs::exists(path(name)); }

std::vector<std::string> TempDir::listFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order; sorting lets a test compare the result with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string fileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string writeStandardInput(const TempDir& dir, std::string_view bytes) {
  std::string path = dir.root() + "/stdin.bin";
  std::ofstream in(path, std::ios::binary | std::ios::trunc);
  in.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<std::string> programEnvironment(const Environment& env) {
  // The list starts empty, so nothing of the test's own environment leaks in unless it is added
  // here. An unset optional leaves its variable out altogether, which differs from setting it to
  // an empty value.
  std::vector<std::string> vars = {"LC_ALL=" + env.locale};
  if (env.term) vars.push_back("TERM=" + *env.term);
  if (env.noColor) vars.push_back("NO_COLOR=1");
  if (const char* path = std::getenv("PATH")) vars.push_back(std::string("PATH=") + path);
  if (env.home) {
    vars.push_back("HOME=" + *env.home);
  } else if (const char* home = std::getenv("HOME")) {
    vars.push_back(std::string("HOME=") + home);
  }
  if (env.colorTerm) vars.push_back("COLORTERM=truecolor");
  if (env.printer) vars.push_back("DRAVSEEK_PRINTER=" + *env.printer);
  if (env.printerTimeout) vars.push_back("DRAVSEEK_PRINTER_TIMEOUT=" + *env.printerTimeout);
  vars.push_back("CUPS_SERVER=" + env.cupsServer);
  // rfind with position 0 can match only at the very start, making this a prefix test. The default
  // is withheld when a test brings its own value, since two entries of one name would leave it
  // open which one counts.
  const bool ownSettings = std::any_of(env.more.begin(), env.more.end(), [](const std::string& v) {
    return v.rfind("CUPS_SERVERROOT=", 0) == 0;
  });
  if (!ownSettings) vars.push_back(std::string("CUPS_SERVERROOT=") + noClientSettings);
  vars.insert(vars.end(), env.more.begin(), env.more.end());
  return vars;
}

namespace {

struct Nobody {
  uid_t uid;
  gid_t gid;
};

Nobody nobody() {
  if (const passwd* entry = ::getpwnam("nobody")) return {entry->pw_uid, entry->pw_gid};
  return {65534, 65534};
}

// In a child about to exec: no supplementary groups, then the group, then the user, for good.
bool becomeNobody(const Nobody& who) {
  // The user must change last: without root's rights the group calls would be refused. Setting the
  // real, effective and saved ids together leaves no old id to switch back to.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(who.gid, who.gid, who.gid) == 0 &&
         ::setresuid(who.uid, who.uid, who.uid) == 0;
}

}  // namespace

std::optional<std::string> whyNotWithoutPrivileges() {
  if (::geteuid() != 0) return std::nullopt;
  // The account lookup happens before the fork, so the child has only system calls to make. It
  // answers through its exit status: 0 when both paths are reachable, 1 when one is not, 2 when
  // the change of user failed.
  const Nobody who = nobody();
  const std::string temp = fs::temp_directory_path().string();
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    if (!becomeNobody(who)) ::_exit(2);
    // access judges by the real user id, which becomeNobody has changed too. For the directory,
    // X_OK asks whether it may be entered.
    const bool reached = ::access(DRAVSEEK_BINARY, X_OK) == 0 && ::access(temp.c_str(), X_OK) == 0;
    ::_exit(reached ? 0 : 1);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) return std::nullopt;
  if (WIFEXITED(raw) && WEXITSTATUS(raw) == 2) return "cannot become the user nobody here";
  return "the user nobody may not run " + std::string(DRAVSEEK_BINARY) + " or enter " + temp +
         " (a directory on the way is closed to others)";
}

pid_t startProgram(const TempDir& dir, const Environment& env,
                   const std::function<void()>& setUpChild) {
  // Everything the child needs is made before fork: after it only exec-safe calls follow.
  const bool dropPrivileges = env.withoutPrivileges && ::geteuid() == 0;
  const Nobody who = dropPrivileges ? nobody() : Nobody{};
  // The working directory's parent is the test's own (mkdtemp makes it 0700); nobody must be
  // let through it, and what the working directory itself allows is the test's to set.
  if (dropPrivileges)
    fs::permissions(dir.root(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::vector<int> ignored = env.ignoredSignals;
  std::vector<std::string> vars = programEnvironment(env);
  std::vector<char*> envp;
  // envp and argv hold pointers into these strings, so the vectors must neither grow nor go away
  // before execve.
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string binary = DRAVSEEK_BINARY;
  std::vector<std::string> arguments = env.arguments;
  std::vector<char*> argv = {binary.data()};
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string& work = dir.work();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The hook runs while the child still has its first user's rights, so it can create files in
    // the root directory, where nobody may only pass through.
    setUpChild();
    // An ignored signal stays ignored across execve, whereas a handler would be reset to the
    // default.
    for (int signal : ignored) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      if (::sigaction(signal, &ignore, nullptr) != 0) ::_exit(125);
    }
    if (dropPrivileges && !becomeNobody(who)) ::_exit(125);
    // Entering the directory after the change of user makes its permissions count for the user the
    // program runs as.
    if (::chdir(work.c_str()) != 0) ::_exit(126);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

void limitAddressSpace(rlim_t bytes) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // Soft and hard limit are equal, so an unprivileged program cannot raise its own limit again.
  // Both limits survive execve.
  const rlimit space{bytes, bytes};
  ::setrlimit(RLIMIT_AS, &space);
}

int runCommand(const TempDir& dir, const std::vector<std::string>& argv, const Environment& env,
               std::chrono::milliseconds timeout) {
  std::vector<std::string> vars = programEnvironment(env);
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  // argv must hold at least the program's name. Of env only the variables are used here: its
  // arguments, ignoredSignals and withoutPrivileges have no effect on this run.
  std::vector<std::string> arguments = argv;
  std::vector<char*> args;
  for (std::string& a : arguments) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string& work = dir.work();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int stream = 0; stream <= 2; ++stream) ::dup2(null, stream);
    if (::chdir(work.c_str()) != 0) ::_exit(126);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  const int handle = openProcessHandle(pid);
  const int status = waitForEnd(pid, handle, timeout);
  ::close(handle);
  return status;
}

int openProcessHandle(pid_t pid) {
  // Opening the handle after the fork is no race: a child that has already ended keeps its pid
  // until it is reaped, so this must come before any wait for it.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) throw std::runtime_error("pidfd_open failed");
  return fd;
}

namespace {
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  // Signal 9, for example, gives 1009.
  if (WIFSIGNALED(raw)) return killedBySignal + WTERMSIG(raw);
  return timedOut;
}
}  // namespace

std::optional<int> reapIfEnded(pid_t pid) {
  int raw = 0;
  // With WNOHANG waitpid returns 0 while the child still runs, which yields nothing. Once a status
  // has been returned the child is reaped, and its pid must not be waited for or signalled again.
  const pid_t r = ::waitpid(pid, &raw, WNOHANG);
  if (r == pid) return statusOf(raw);
  return std::nullopt;
}

int waitForEnd(pid_t pid, int processHandle, std::chrono::milliseconds timeout) {
  pollfd p{processHandle, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  // Zero means the deadline passed with the process still running. The wait after SIGKILL reaps
  // it, so no zombie is left, and its raw status is dropped in favour of timedOut.
  if (ready == 0) {
    ::kill(pid, SIGKILL);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return timedOut;
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return statusOf(raw);
}

StreamResult runWithStreams(const TempDir& dir, std::string_view input, const Environment& env,
                            std::chrono::milliseconds timeout, ErrorStream errorStream) {
  const std::string inPath = writeStandardInput(dir, input);
  // Files rather than pipes take the output, so a program that writes a lot cannot block on a full
  // pipe while the parent only waits for its end.
  const std::string outPath = dir.root() + "/stdout.bin";
  const std::string errPath = dir.root() + "/stderr.bin";
  const pid_t pid = startProgram(dir, env, [&] {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(125);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // stderr.bin has been created by now, so errors reads as empty for a closed stream.
    if (errorStream == ErrorStream::Closed) ::close(2);
    // No controlling terminal: the program must not find one behind its redirected streams.
    ::setsid();
  });
  const int handle = openProcessHandle(pid);
  StreamResult result;
  result.status = waitForEnd(pid, handle, timeout);
  ::close(handle);
  // Read only after the child has ended, when everything it wrote is in the files.
  result.output = fileText(outPath);
  result.errors = fileText(errPath);
  return result;
}

// The order matters: only a session leader without a controlling terminal can acquire one, so
// setsid has to precede TIOCSCTTY.
int takeTerminal(int slave, const std::string& inputPath) {
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  int in = slave;
  if (!inputPath.empty()) {
    in = ::open(inputPath.c_str(), O_RDONLY);
    if (in < 0) ::_exit(125);
  }
  ::dup2(in, 0);
  ::dup2(slave, 1);
  ::dup2(slave, 2);
  return in;
}

SmallDisk::SmallDisk(const TempDir& dir, size_t bytes) : where_(dir.work()) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  // The mount hides whatever work() already held, so fixtures must be written after this object is
  // made.
  if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    whyNot_ = "cannot mount a small tmpfs here (" + std::string(std::strerror(errno)) +
              "); run as root or with CAP_SYS_ADMIN to test a full disk";
  }
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount out of the tree even when something still uses it, so that the
  // TempDir, destroyed later, can remove the directory beneath.
  if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
}

size_t pageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

int runConnected(const TempDir& dir, std::string_view input,
                 const std::function<void(int stdinFd)>& setUp, const Environment& env,
                 std::chrono::milliseconds timeout) {
  const std::string inPath = writeStandardInput(dir, input);
  const pid_t pid = startProgram(dir, env, [&] {
    ::setsid();
    const int in = ::open(inPath.c_str(), O_RDONLY);
    if (in < 0) ::_exit(125);
    // The input file is only opened here; setUp has to place it on descriptor 0, as connectToFiles
    // does.
    setUp(in);
  });
  const int handle = openProcessHandle(pid);
  const int status = waitForEnd(pid, handle, timeout);
  ::close(handle);
  return status;
}

void connectToFiles(int in, const std::string& outPath) {
  const int null = ::open("/dev/null", O_WRONLY);
  const int out =
      outPath.empty() ? null : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || null < 0) ::_exit(125);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(null, 2);
}

namespace {
std::string capitals(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only a to z change, whatever the locale: 'a' (97) becomes 'A' (65), and bytes above 127 stay
    // as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}
}  // namespace

std::string expectedResults(const std::vector<std::string>& listLines,
                            const std::vector<std::string>& words) {
  std::string out = "###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-\r\n";
  // Each word gets its own section in the order given, even without a match. A line holding two of
  // the words appears in both sections, and an empty word matches every line that is not empty.
  for (const std::string& word : words) {
    out += "\x0b\r\nRESULTS FROM " + word + "\r\n\x0b\r\n";
    const std::string key = capitals(word);
    for (const std::string& line : listLines) {
      if (!line.empty() && capitals(line).find(key) != std::string::npos) out += line + "\r\n";
    }
  }
  return out + "\x0c\r\n";
}

void writeRepeatedList(const std::string& path, long lines, long period, std::string_view filler,
                       std::string_view special) {
  // The block is one full period with the special line last. period must be at least 1, because it
  // is the loop's step and a divisor below.
  std::string block;
  for (long i = 1; i <= period; ++i) {
    block += i == period ? special : filler;
    block += "\r\n";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long done = 0; done + period <= lines; done += period) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  for (long i = lines - lines % period + 1; i <= lines; ++i) {
    out << filler << "\r\n";
  }
  if (!out) throw std::runtime_error("cannot write the list " + path);
}

}  // namespace e2e
