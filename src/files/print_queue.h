#pragma once
// A print job on a destination of the print scheduler, sent through the scheduler's own client
// library as lp sends one: the destination chosen as lp chooses it, the job created with the
// options lp would give it, its one document streamed as UTF-8 text. The printer's bytes are
// code page 437; the job carries them as text in UTF-8 (each character of 127 and above as its
// Unicode character, control bytes such as CR, LF and the form feed as they are), so that the
// scheduler's text filter lays the page out.
//
// The conversation runs in a print process of its own (print_agent.h), which the run ends when
// it will: the print's time limit counts from the first byte to the job queued, and a hang-up
// or SIGTERM ends the wait, for the run to end, whatever the library is doing.
//
// A job is created at the first byte and judged when the scheduler has taken its whole document
// and queued it; what becomes of it after that is the scheduler's to show. What the scheduler
// says becomes the printer's failures:
//   no scheduler to connect to, no such queue, no default queue        68 Device unavailable
//   the queue does not accept jobs                                      25 Device fault
//   the job or its document refused, an answer that is no IPP answer,
//   a redirect, the connection lost                                     57 Device I/O error
//   the whole print not done within the printer's time limit           24 Device timeout
//   no memory for the library or the print                              7 Out of memory
// A job that is left before it has been judged is cancelled.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/print_agent.h"
#include "runerror/failure.h"
#include "runerror/fault.h"

namespace files {

class PrintQueueJob {
 public:
  // The print process started for a job on the destination `name` ("QUEUE" or
  // "QUEUE/INSTANCE"), or on the default destination when the name is empty; none, with the
  // failure, when it cannot be. Its job is awaited next (awaitJob), once the print is held where
  // program end can end it.
  struct Start {
    std::unique_ptr<PrintQueueJob> job;
    runerror::Failure failure = runerror::Failure::DeviceUnavailable;
    // Nothing to ask: there is no client library.
    bool noQueue = false;
  };
  static Start start(std::string_view name, std::chrono::milliseconds limit);

  // The destination chosen and the job created on it: no failure, or the failure to raise.
  struct Created {
    std::optional<runerror::Fault> failure;
    // No job because nothing could be asked: no scheduler to connect to, or it has no such
    // queue (or no default one).
    bool noQueue = false;
  };
  [[nodiscard]] Created awaitJob();

  PrintQueueJob(const PrintQueueJob&) = delete;
  PrintQueueJob& operator=(const PrintQueueJob&) = delete;
  // Ends the print process; cancels a job that has not been judged.
  ~PrintQueueJob();

  // How the run follows a stop or a continue that comes while it waits for the print process;
  // the wait then goes on.
  void setFollowStops(const std::function<void()>* follow) noexcept { followStops_ = follow; }
  // The destination the job goes to, once the scheduler has named it; empty before.
  const std::string& queue() const noexcept { return queue_; }
  // Starts the job's one document. The failure to raise, if any.
  runerror::Outcome openDocument();
  // One code page 437 byte of the document. The failure to raise, if any.
  runerror::Outcome send(unsigned char byte);
  // The end of the document: no failure once the scheduler has taken it and queued the job.
  runerror::Outcome finish();

  // A print process: its id, the end of its report pipe, the end of its document pipe.
  struct Process {
    pid_t pid = -1;
    int reports = -1;
    int document = -1;
  };

 private:
  using Clock = std::chrono::steady_clock;
  PrintQueueJob(Process agent, Clock::time_point deadline);
  // The print process's next report, or the failure of a process that has gone without one or
  // a print whose time is up. A hang-up or SIGTERM meanwhile ends the wait as interrupted; a
  // stop is followed within it.
  struct Heard;
  Heard listen();
  // Hands what waits in pending_ to the print process.
  runerror::Outcome hand();
  void cancel();
  void followStops() const;

  Process agent_;
  Clock::time_point deadline_;
  printAgent::Report job_;  // the job as the print process reported it
  std::string queue_;
  std::string pending_;  // UTF-8 not yet handed to the print process
  bool judged_ = false;
  const std::function<void()>* followStops_ = nullptr;
};

}  // namespace files
