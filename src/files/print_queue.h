#pragma once
// A print job on one of the print scheduler's queues, sent through the scheduler's own client
// library. The printer's bytes are code page 437; the job carries them as text in UTF-8 (each
// character of 127 and above as its Unicode character, control bytes such as CR, LF and the
// form feed as they are), so that the scheduler's text filter lays the page out.
//
// A job is created at the first byte and judged when the scheduler has taken its whole document
// and queued it; what becomes of it after that is the scheduler's to show. What the scheduler
// says becomes the printer's failures:
//   no scheduler to connect to, no such queue, no default queue        68 Device unavailable
//   the queue does not accept jobs                                      25 Device fault
//   the job or its document refused, the connection lost               57 Device I/O error
//   no answer, or no byte taken, within the printer's patience         24 Device timeout
// A job that is left before it has been judged is cancelled.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runerror/failure.h"

struct PrintQueueLink;  // the connection, in the library's own types

class PrintQueueJob {
 public:
  // A job created on the queue `name`, or on the scheduler's default destination when the
  // name is empty; a failure when there is none. Its document is opened next (openDocument),
  // once the job is held where program end can cancel it.
  struct Start {
    std::unique_ptr<PrintQueueJob> job;
    Failure failure = Failure::DeviceUnavailable;
    // No job because nothing could be asked: no scheduler to connect to, or it has no such
    // queue (or no default one).
    bool noQueue = false;
  };
  static Start start(std::string_view name, std::chrono::milliseconds patience);

  PrintQueueJob(const PrintQueueJob&) = delete;
  PrintQueueJob& operator=(const PrintQueueJob&) = delete;
  // Cancels a job that has not been judged.
  ~PrintQueueJob();

  // The queue the job goes to.
  const std::string& queue() const noexcept { return queue_; }
  // Starts the job's one document. The failure to raise, if any.
  [[nodiscard]] std::optional<Failure> openDocument();
  // One code page 437 byte of the document. The failure to raise, if any.
  [[nodiscard]] std::optional<Failure> send(unsigned char byte);
  // The end of the document: no failure once the scheduler has taken it and queued the job.
  [[nodiscard]] std::optional<Failure> finish();

 private:
  PrintQueueJob(std::unique_ptr<PrintQueueLink> link, std::string queue);
  [[nodiscard]] std::optional<Failure> hand();
  void cancel();

  std::unique_ptr<PrintQueueLink> link_;
  std::string queue_;
  std::string pending_;  // UTF-8 not yet handed to the library
  bool judged_ = false;
};
