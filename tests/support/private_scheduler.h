#pragma once
// A print scheduler of the test's own: a cupsd started in a fresh temporary directory with its
// own configuration, listening only on a socket in that directory, stopped and removed with the
// object. The machine's own scheduler is never used or touched: the program reaches this one
// through CUPS_SERVER (Environment::cupsServer).
//
// Every queue prints through a small backend in the private ServerBin that writes each job to a
// file (NUMBER.job, the job's bytes as the queue received them; beside it NUMBER.title and
// NUMBER.args, the queue, copies and options the backend was started with). Run as
// root, the scheduler runs its backends as the user lp, as an installed one does; run as
// another user, everything runs as that user.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process_harness.h"

namespace e2e {

// A stream socket listening at `path` (for a scheduler of the tests' own, reached as
// CUPS_SERVER); throws where it cannot be made.
int listenAt(const std::string& path);

struct TestQueue {
  std::string name;
  bool enabled = true;    // false: stopped, its jobs wait in it
  bool accepting = true;  // false: it refuses new jobs
};

struct PrintedJob {
  int id = 0;
  std::string title;
  std::string bytes;
  // What the backend was given besides the document: the queue it printed on, the number of
  // copies and the job's options, as the scheduler passes them.
  std::string queue;
  std::string copies;
  std::string options;
};

// A job as the scheduler lists it. States as the scheduler numbers them.
struct QueuedJob {
  int id = 0;
  std::string queue;
  std::string title;
  int state = 0;
};
inline constexpr int jobPending = 3;
inline constexpr int jobHeld = 4;
inline constexpr int jobCanceled = 7;
inline constexpr int jobCompleted = 9;

class PrivateScheduler {
 public:
  // The first queue is the default destination unless noDefault.
  explicit PrivateScheduler(const std::vector<TestQueue>& queues, bool noDefault = false);
  ~PrivateScheduler();
  PrivateScheduler(const PrivateScheduler&) = delete;
  PrivateScheduler& operator=(const PrivateScheduler&) = delete;

  // False, with the reason, when the scheduler could not be started.
  bool running() const { return pid_ > 0 && whyNot_.empty(); }
  const std::string& whyNot() const { return whyNot_; }
  // What CUPS_SERVER is set to for the program.
  const std::string& socket() const { return socket_; }
  // The folder of the spooled documents of jobs still being received.
  std::string spoolFolder() const { return root_ + "/spool"; }
  pid_t pid() const { return pid_; }

  // The jobs the backend has printed, in the order of their numbers.
  std::vector<PrintedJob> printed() const;
  // Until `count` jobs have been printed; fails with the scheduler's log when they do not come.
  ::testing::AssertionResult waitForPrinted(
      size_t count, std::chrono::milliseconds timeout = defaultTimeout) const;
  // Every job the scheduler knows, finished ones included.
  std::vector<QueuedJob> jobs() const;
  // Until the predicate holds of the scheduler's jobs; fails with the list and the log.
  ::testing::AssertionResult waitForJobs(
      const std::function<bool(const std::vector<QueuedJob>&)>& predicate, std::string_view what,
      std::chrono::milliseconds timeout = defaultTimeout) const;
  // The end of the scheduler's log, for a failure message.
  std::string logTail() const;

 private:
  void writeConfiguration(const std::vector<TestQueue>& queues, bool noDefault) const;
  void start();
  bool answers() const;

  std::string root_;
  std::string socket_;
  pid_t pid_ = -1;
  std::string whyNot_;
};

// A socket that takes every connection and never says a word: a scheduler that has hung.
class SilentScheduler {
 public:
  SilentScheduler();
  ~SilentScheduler();
  SilentScheduler(const SilentScheduler&) = delete;
  SilentScheduler& operator=(const SilentScheduler&) = delete;
  const std::string& socket() const { return socket_; }

 private:
  std::string root_;
  std::string socket_;
  int listener_ = -1;
};

}  // namespace e2e
