/*
 * Runs a child program to its end or to a deadline and hands back its output and how it ended.
 * Input and both outputs pass through files in a private temporary directory, so the parent has no
 * pipe to drain and the child cannot block on a full one. The parent writes the input and builds
 * the environment before forking, polls until the child is reaped, then reads the captures before
 * that directory is removed on return.
 */
#include "e2e/stream_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace stream_e2e {

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the pattern must be a writable string; afterwards it
  // holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "dravseek_stream_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

namespace {

// Inherited entries named in setEnv are dropped first, so no name appears twice. With {A: "1", B:
// ""}, an inherited A=0 gives way to A=1 and B disappears.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& setEnv) {
  std::vector<std::string> result;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (setEnv.count(name) == 0) result.push_back(entry);
  }
  for (const auto& [name, value] : setEnv) {
    if (!value.empty()) result.push_back(name + "=" + value);
  }
  return result;
}

}  // namespace

RunResult runProgram(const std::string& binary, const std::string& workDir, const std::string& input,
                     const std::map<std::string, std::string>& setEnv,
                     std::chrono::milliseconds timeout) {
  TempDir io;
  const std::string inPath = io.file("stdin.bin");
  const std::string outPath = io.file("stdout.bin");
  const std::string errPath = io.file("stderr.txt");
  writeFile(inPath, input);

  std::vector<std::string> env = environmentWith(setEnv);
  // These pointers refer into env's strings, so env must stay unchanged until execve. Building
  // both before fork keeps allocation out of the child.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Setup failure exits with 126 and a failed execve with 127; the caller sees either as an
    // ordinary exitStatus with finished true. A relative binary path is resolved after this chdir,
    // against workDir.
    if (in < 0 || out < 0 || err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(in);
    ::close(out);
    ::close(err);
    ::setsid();  // no controlling terminal: the program cannot reach one behind our back
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child still runs, which leads on to the deadline check.
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      result.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readFile(outPath).value_or("");
  result.err = readFile(errPath).value_or("");
  return result;
}

}  // namespace stream_e2e
