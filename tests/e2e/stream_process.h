#pragma once
// Runs the program once with standard input from a file of bytes and standard output and
// standard error captured in files, in a working directory of the caller's choice.
#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace stream_e2e {

struct RunResult {
  bool finished = false;  // false: still running at the deadline, and killed
  int exitStatus = -1;    // the status passed to exit; -1 when ended by a signal
  int signal = 0;         // the signal that ended it, if any
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error
};

// A fresh directory under the test temp directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
// The file's bytes, or nothing when it does not exist.
std::optional<std::string> readFile(const std::string& path);

// Runs binary with no arguments in workDir. Environment: this process's, with each entry of
// setEnv set (an empty value unsets the variable).
RunResult runProgram(const std::string& binary, const std::string& workDir, const std::string& input,
                     const std::map<std::string, std::string>& setEnv,
                     std::chrono::milliseconds timeout);

}  // namespace stream_e2e
