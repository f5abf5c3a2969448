#pragma once
// A print scheduler that misbehaves on purpose, on a socket of its own in a temporary folder:
// each way a broken or hostile scheduler (or something else listening where one should be)
// can answer. It speaks just enough HTTP to take whole requests, the library's look at it
// (HEAD) and its IPP requests (POST) alike, and answers each as its behaviour says. Stopped,
// with every connection, when the object goes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

enum class Misbehaviour {
  EndlessChunks,        // every IPP request: a chunked answer whose chunks never end
  EndlessHeaders,       // every IPP request: a status line, then header lines without end
  RedirectToItself,     // every request: 301 to the same place
  RedirectIppToItself,  // HEAD answered well, every IPP request: 301 to the same place
  NoIppAnswer,          // every IPP request: 200 with a short body that is no IPP message
  SlowAnswers,     // every request answered well (IPP, a job for Create-Job), each after `delay`
  SilentAfterJob,  // every request answered well and at once up to a Create-Job; none after it
};

class FakeScheduler {
 public:
  explicit FakeScheduler(Misbehaviour how, std::chrono::milliseconds delay = {});
  ~FakeScheduler();
  FakeScheduler(const FakeScheduler&) = delete;
  FakeScheduler& operator=(const FakeScheduler&) = delete;

  // What CUPS_SERVER is set to for the program.
  const std::string& socket() const { return socket_; }
  // IPP requests taken so far (HEAD not counted), and connections.
  int ippRequests() const { return ippRequests_; }
  int connections() const { return connections_; }
  // A job has been created here, and requests taken since.
  bool jobCreated() const { return jobCreated_; }
  int requestsAfterJob() const { return requestsAfterJob_; }
  // When the first connection came; the epoch of the clock before any.
  std::chrono::steady_clock::time_point firstConnection() const;

 private:
  void acceptConnections();
  void serve(int connection);
  // Waits `wait`, or less when the scheduler is stopped; false then.
  bool pause(std::chrono::milliseconds wait);

  Misbehaviour how_;
  std::chrono::milliseconds delay_;
  std::string root_;
  std::string socket_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> ippRequests_{0};
  std::atomic<int> connections_{0};
  std::atomic<bool> jobCreated_{false};
  std::atomic<int> requestsAfterJob_{0};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::chrono::steady_clock::time_point firstConnection_{};
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace e2e
