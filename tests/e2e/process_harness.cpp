/*
 * Runs the tested program as a child process in a temporary folder and turns the way it ends into
 * a single number. startProgram forks and lets the caller's setUpChild arrange the streams in the
 * child before the program replaces it; runWithStreams does so with plain files, while
 * takeTerminal is the set-up for a child on a terminal. The parent then opens a process handle and
 * waits on it with a deadline. A child can be reaped once only, by reapIfEnded or waitForEnd, so
 * whoever gets the status must keep it.
 */
#include "e2e/process_harness.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace fs = std::filesystem;

std::string describeStatus(int status) {
  // The three kinds share one int: killedBySignal must lie above 255, the highest exit status, and
  // timedOut must differ from both other kinds.
  if (status == timedOut) return "no end before the deadline (killed)";
  if (status >= killedBySignal) return "killed by signal " + std::to_string(status - killedBySignal);
  return "exit status " + std::to_string(status);
}

TempDir::TempDir() {
  // mkdtemp writes the unique name over the X's in place, so it needs a writable string.
  std::string pattern = (fs::temp_directory_path() / "dravseek-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // The program works one level below the root, so files the harness keeps in the root don't show
  // up in listFiles.
  work_ = root_ + "/work";
  fs::create_directory(work_);
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string TempDir::path(std::string_view name) const { return work_ + "/" + std::string(name); }

void TempDir::writeFile(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers it.
  if (!out) throw std::runtime_error("cannot write fixture " + std::string(name));
}

std::optional<std::string> TempDir::readFile(std::string_view name) const {
  std::ifstream in(path(name), std::ios::binary);
  // A missing file gives nullopt, an empty one an empty string.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(std::string_view name) const { return fs::exists(path(name)); }

std::vector<std::string> TempDir::listFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_)) names.push_back(entry.path().filename());
  // The directory is read in no particular order; tests compare the names with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> programEnvironment(const Environment& env) {
  std::vector<std::string> vars = {"LC_ALL=" + env.locale};
  if (env.term) vars.push_back("TERM=" + *env.term);
  if (env.noColor) vars.push_back("NO_COLOR=1");
  // The child gets only the variables listed here, not the test's whole environment. getenv gives
  // null for an unset name, which must not reach the string.
  for (const char* name : {"PATH", "HOME"}) {
    if (const char* value = std::getenv(name)) vars.push_back(std::string(name) + "=" + value);
  }
  if (env.colorTerm) vars.push_back("COLORTERM=truecolor");
  if (env.printer) vars.push_back("DRAVSEEK_PRINTER=" + *env.printer);
  if (env.printerTimeout) vars.push_back("DRAVSEEK_PRINTER_TIMEOUT=" + *env.printerTimeout);
  return vars;
}

pid_t startProgram(const TempDir& dir, const Environment& env,
                   const std::function<void()>& setUpChild) {
  // Everything the child needs is made before fork: after it only exec-safe calls follow.
  std::vector<std::string> vars = programEnvironment(env);
  // execve wants arrays of pointers closed by a null. They point into vars and arguments, which
  // must not change from here on.
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string binary = DRAVSEEK_BINARY;
  std::vector<std::string> arguments = env.arguments;
  std::vector<char*> argv = {binary.data()};
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string work = dir.work();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Runs before the change of folder, so relative paths in it still start from the test's own
    // folder.
    setUpChild();
    // _exit skips the exit handlers and buffered output copied from the parent. The status tells
    // which step failed: 125 the stream set-up, 126 the folder, 127 the exec.
    if (::chdir(work.c_str()) != 0) ::_exit(126);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// The handle becomes readable when the process ends, which lets poll wait for it with a timeout.
// The caller closes it.
int openProcessHandle(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) throw std::runtime_error("pidfd_open failed");
  return fd;
}

namespace {
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return killedBySignal + WTERMSIG(raw);
  return timedOut;
}
}  // namespace

std::optional<int> reapIfEnded(pid_t pid) {
  int raw = 0;
  const pid_t r = ::waitpid(pid, &raw, WNOHANG);
  // waitpid gives 0 while the child still runs and -1 if it was reaped before; both come back as
  // nullopt.
  if (r == pid) return statusOf(raw);
  return std::nullopt;
}

int waitForEnd(pid_t pid, int processHandle, std::chrono::milliseconds timeout) {
  pollfd p{processHandle, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    ::kill(pid, SIGKILL);
    // The killed child is still reaped, or it would stay as a zombie. Its raw status is dropped,
    // as it would read as a death by SIGKILL instead of a timeout.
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
  // Files instead of pipes: the child can write any amount without blocking while the parent only
  // waits.
  const std::string inPath = dir.root() + "/stdin.bin";
  const std::string outPath = dir.root() + "/stdout.bin";
  const std::string errPath = dir.root() + "/stderr.bin";
  {
    // The inner block closes the stream, so the input is on disk before the child opens it.
    std::ofstream in(inPath, std::ios::binary | std::ios::trunc);
    in.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const pid_t pid = startProgram(dir, env, [&] {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(125);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The error file exists by now even so, and errors is then read back empty.
    if (errorStream == ErrorStream::Closed) ::close(2);
    // No controlling terminal: the program must not find one behind its redirected streams.
    ::setsid();
  });
  const int handle = openProcessHandle(pid);
  StreamResult result;
  result.status = waitForEnd(pid, handle, timeout);
  ::close(handle);
  auto slurp = [](const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  // Read only after the child has ended, when its output is complete.
  result.output = slurp(outPath);
  result.errors = slurp(errPath);
  return result;
}

// Called in the child. setsid comes first, because only a session leader without a terminal can
// take one as its controlling terminal. With an inputPath only standard input comes from that
// file; output and errors still go to the terminal.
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

}  // namespace e2e
