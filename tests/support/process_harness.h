#pragma once
// Running the real program for end-to-end tests: a fresh working directory with fixture files,
// the environment a user's shell would give it, and its exit status within a deadline.
//
// This part needs no terminal. The pseudo-terminal sessions (pty_harness.h) start the program
// with the same directory, environment and waiting. Real faults are arranged here too: a small
// file system that fills up, standard streams that are closed or lead nowhere; the program runs
// as the user would start it, the test only arranges the world around it.
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// Generous: a slow machine must never make a test fail, only a program that does not get there.
inline constexpr std::chrono::milliseconds defaultTimeout = 10s;

// Exit statuses as waitFor/waitExit report them: 0 to 255 when the program exited;
// otherwise one of these.
inline constexpr int killedBySignal = 1000;  // plus the signal number
inline constexpr int timedOut = -1;          // the program was killed at the deadline
std::string describeStatus(int status);

// A fresh directory, removed with everything in it when the test ends. The program runs in
// work(); streams fed to it or taken from it live beside that, never among its own files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& root() const { return root_; }
  const std::string& work() const { return work_; }
  // A name inside the working directory.
  std::string path(std::string_view name) const;
  void writeFile(std::string_view name, std::string_view bytes) const;
  // The whole file, or nothing when it does not exist.
  std::optional<std::string> readFile(std::string_view name) const;
  bool exists(std::string_view name) const;
  // The names in the working directory, sorted.
  std::vector<std::string> listFiles() const;

 private:
  std::string root_;
  std::string work_;
};

// Every byte of a file; nothing when it does not exist.
std::string fileText(const std::string& path);
// A file beside dir.work() holding what the program will read as its standard input; its path.
std::string writeStandardInput(const TempDir& dir, std::string_view bytes);

// A socket path under a file, not a folder: nothing can ever listen there.
inline constexpr const char* noScheduler = "/dev/null/no-scheduler";

// Where the print scheduler's client library finds no settings of the machine's (client.conf,
// the system's lpoptions): CUPS_SERVERROOT for every run, so that a test machine's own choice of
// default printer never reaches a test.
inline constexpr const char* noClientSettings = "/dev/null/no-cups-settings";

// What differs from one run to the next in the environment. The rest is fixed: PATH is passed
// on, and HOME unless a test gives one.
struct Environment {
  bool colorTerm = true;                      // COLORTERM=truecolor, else unset
  std::optional<std::string> printer;         // DRAVSEEK_PRINTER, else unset
  std::vector<std::string> arguments;         // the command line after the program's name
  std::optional<std::string> printerTimeout;  // DRAVSEEK_PRINTER_TIMEOUT, else unset
  // CUPS_SERVER: the print scheduler the program reaches. Never the machine's own: unless a
  // test names one of its own, a socket path where nothing can listen, so that an unset
  // DRAVSEEK_PRINTER finds no scheduler and stays the parallel printer on every machine.
  std::string cupsServer = noScheduler;
  std::optional<std::string> term = "xterm-256color";  // TERM, unset when empty
  std::string locale = "C.UTF-8";                      // LC_ALL
  bool noColor = false;                                // NO_COLOR=1, else unset
  // Signals the program finds ignored when it starts, as nohup leaves SIGHUP.
  std::vector<int> ignoredSignals;
  // Root passes every permission check: when the tests run as root, the program runs as the
  // user nobody, to whom a file's permissions apply. See whyNotWithoutPrivileges().
  bool withoutPrivileges = false;
  std::optional<std::string> home;  // HOME, else the test's own
  // Further NAME=value settings; a CUPS_SERVERROOT here stands instead of noClientSettings.
  std::vector<std::string> more = {};
};
std::vector<std::string> programEnvironment(const Environment& env);
// Why the program cannot be run without privileges here (nobody may not reach it), or nothing
// when it can; a test that needs it skips with the reason.
std::optional<std::string> whyNotWithoutPrivileges();

// Starts the program in dir.work(). setUpChild runs in the child after fork, before exec, to
// connect its standard streams; it must not return on failure (call _exit).
pid_t startProgram(const TempDir& dir, const Environment& env,
                   const std::function<void()>& setUpChild);

// In a child about to start the program: at most `bytes` of address space, as `ulimit -v` sets
// it, and no core file whatever happens, so that a crash is seen in the status alone. Last
// before the program starts: the child's own steps need room too.
void limitAddressSpace(rlim_t bytes);
// Runs another program (argv[0] looked up in PATH) in dir.work() with the environment the
// program would get, its standard streams on the null device; its exit status (see
// describeStatus), killed at the deadline.
int runCommand(const TempDir& dir, const std::vector<std::string>& argv, const Environment& env,
               std::chrono::milliseconds timeout = defaultTimeout);

// An open pidfd for a started child: readable once it has ended.
int openProcessHandle(pid_t pid);

// In a child about to start the program: a new session whose controlling terminal is the pty
// slave, which becomes standard output and error, and standard input too unless inputPath names
// a file to read instead. Returns the descriptor standard input was taken from.
int takeTerminal(int slave, const std::string& inputPath);
// The status if the child has ended (reaps it), else nothing.
std::optional<int> reapIfEnded(pid_t pid);
// Waits for the child to end; at the deadline it is killed and timedOut returned.
int waitForEnd(pid_t pid, int processHandle, std::chrono::milliseconds timeout);

// A run with redirected standard streams: standard input from a file holding `input`,
// standard output and standard error to files.
struct StreamResult {
  int status = timedOut;
  std::string output;  // standard output, every byte
  std::string errors;  // standard error
};
// Standard error of a run with redirected streams: a file, or closed before the start (2>&-).
enum class ErrorStream { File, Closed };
StreamResult runWithStreams(const TempDir& dir, std::string_view input, const Environment& env = {},
                            std::chrono::milliseconds timeout = defaultTimeout,
                            ErrorStream errorStream = ErrorStream::File);

// A run whose standard streams the test connects itself in the child (fd 0, 1 and 2 as it
// wants them; closed ones stay closed). Stdin comes from `input` unless setUp changes it.
int runConnected(const TempDir& dir, std::string_view input,
                 const std::function<void(int stdinFd)>& setUp, const Environment& env = {},
                 std::chrono::milliseconds timeout = defaultTimeout);
// For a setUp of runConnected: standard input from `in`, standard output to the file at
// `outPath` (the null device when it is empty), standard error to the null device. A stream
// that cannot be opened ends the child with status 125.
void connectToFiles(int in, const std::string& outPath = {});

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
