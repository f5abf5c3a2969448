// The run's side of a print job on a print queue: the print process started and fed, its
// reports heard within the print's time limit, and it and the job ended when the run no
// longer needs them.
#include "files/print_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/cups_calls.h"
#include "print/glyphs.h"
#include "runerror/signals.h"

using print::glyph;
using runerror::Failure;
using runerror::Fault;
using runerror::Outcome;
namespace signals = runerror::signals;

namespace files {

namespace {

using Clock = std::chrono::steady_clock;
using printAgent::Report;

// How much UTF-8 is gathered before it goes to the print process.
constexpr size_t handSize = 4096;
// Waits are cut into slices: between them the run looks at its signals.
constexpr std::chrono::milliseconds waitSlice{50};
// A cancel gets this long of its own, at most half a second past the print's time limit and
// never long enough to hold up the end of a run that a hang-up or SIGTERM is ending.
constexpr std::chrono::milliseconds cancelPatience{500};

int sliceMs(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), waitSlice).count());
}

// The code page 437 byte as the text carries it: the control codes as themselves, for the
// printer's line and page ends, every other byte as the screen shows it.
void appendUtf8(std::string& out, unsigned char byte) {
  if (byte < ' ') {
    out.push_back(static_cast<char>(byte));
  } else {
    out.append(glyph(byte));
  }
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Ends a print process however far it has got, and waits for it.
void endProcess(PrintQueueJob::Process& process) {
  if (process.pid > 0) {
    ::kill(process.pid, SIGKILL);
    int ignored;
    while (::waitpid(process.pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
  process.pid = -1;
  closeFd(process.reports);
  closeFd(process.document);
}

// A print process running `body`, which is handed the process's ends of the pipes and never
// returns; a failure when it cannot be started.
template <class Body>
std::optional<Failure> startProcess(bool withDocument, PrintQueueJob::Process& process, Body body) {
  int reports[2];
  int document[2] = {-1, -1};
  if (::pipe2(reports, O_CLOEXEC) != 0) return Failure::DeviceUnavailable;
  if (withDocument && ::pipe2(document, O_CLOEXEC) != 0) {
    ::close(reports[0]);
    ::close(reports[1]);
    return Failure::DeviceUnavailable;
  }
  signals::letChildrenBeWaitedFor();
  const pid_t run = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(reports[0]);
    if (withDocument) ::close(document[1]);
    int reportsOut = reports[1];
    int documentIn = document[0];
    printAgent::leaveTheRun(run, reportsOut, documentIn);
    body(documentIn, reportsOut);
    ::_exit(0);
  }
  const int forkErrno = errno;
  ::close(reports[1]);
  if (withDocument) ::close(document[0]);
  process.reports = reports[0];
  process.document = document[1];
  if (pid < 0) {
    endProcess(process);
    return forkErrno == ENOMEM ? Failure::OutOfMemory : Failure::DeviceUnavailable;
  }
  process.pid = pid;
  // Not blocking: a print process that stops reading must not hold the run.
  if (withDocument)
    ::fcntl(process.document, F_SETFL, ::fcntl(process.document, F_GETFL) | O_NONBLOCK);
  return std::nullopt;
}

// One report, if one is there to read; a process that has ended leaves none.
std::optional<Report> readReport(int fd) {
  Report report;
  ssize_t got;
  do got = ::read(fd, &report, sizeof report);
  while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof report)) return std::nullopt;
  return report;
}

std::string destinationName(const Report& report) {
  std::string name = report.name;
  if (report.instance[0] != '\0') name += std::string("/") + report.instance;
  return name;
}

}  // namespace

struct PrintQueueJob::Heard {
  std::optional<Report> report;
  Fault failure = Failure::DeviceIOError;  // without a report
};

// A stop or a continue that came while the run waits for the print process: followed now, so
// that the terminal is given back at once rather than when the scheduler answers or time is up.
void PrintQueueJob::followStops() const {
  if (signals::pending() && followStops_ != nullptr && *followStops_) (*followStops_)();
}

PrintQueueJob::Heard PrintQueueJob::listen() {
  for (;;) {
    // A hang-up or SIGTERM ends the wait here; program end then ends the print.
    if (signals::endPending()) return Heard{std::nullopt, Fault::interruption()};
    followStops();
    if (Clock::now() >= deadline_) return Heard{std::nullopt, Failure::DeviceTimeout};
    pollfd reports{agent_.reports, POLLIN, 0};
    if (::poll(&reports, 1, sliceMs(deadline_)) <= 0 || reports.revents == 0) continue;
    if (std::optional<Report> report = readReport(agent_.reports)) return Heard{report};
    // Gone without a word: killed, or it could not go on.
    return Heard{std::nullopt, Failure::DeviceIOError};
  }
}

PrintQueueJob::Start PrintQueueJob::start(std::string_view name, std::chrono::milliseconds limit) {
  Start result;
  const CupsLibrary& library = cupsLibrary();
  if (library.outOfMemory) {
    result.failure = Failure::OutOfMemory;
    return result;
  }
  // Without the library there is no scheduler to connect to.
  if (library.calls == nullptr) {
    result.noQueue = true;
    return result;
  }
  printAgent::Order order;
  order.limit = limit;
  const size_t slash = name.find('/');
  order.name = std::string(name.substr(0, slash));
  if (slash != std::string_view::npos) order.instance = std::string(name.substr(slash + 1));

  const Clock::time_point deadline = Clock::now() + limit;
  Process agent;
  const CupsCalls& cups = *library.calls;
  if (const std::optional<Failure> failed =
          startProcess(true, agent, [&](int document, int reports) {
            // An instance names nothing without the queue it belongs to.
            if (order.name.empty() && !order.instance.empty()) printAgent::sayNoQueue(reports);
            printAgent::converse(cups, order, document, reports);
          })) {
    result.failure = *failed;
    return result;
  }
  result.job.reset(new PrintQueueJob(agent, deadline));
  return result;
}

PrintQueueJob::Created PrintQueueJob::awaitJob() {
  // The destination, then the job on it.
  for (;;) {
    const Heard heard = listen();
    if (!heard.report) return Created{heard.failure};
    const Report& report = *heard.report;
    switch (report.kind) {
      case Report::Kind::Queue: queue_ = destinationName(report); continue;
      case Report::Kind::NoQueue: return Created{Failure::DeviceUnavailable, true};
      case Report::Kind::Job: job_ = report; return Created{};
      case Report::Kind::Failed: return Created{report.failure};
      case Report::Kind::Sending:
      case Report::Kind::Done: return Created{Failure::DeviceIOError};
    }
  }
}

PrintQueueJob::PrintQueueJob(Process agent, Clock::time_point deadline)
    : agent_(agent), deadline_(deadline) {
  pending_.reserve(handSize + 4);
}

PrintQueueJob::~PrintQueueJob() {
  if (!judged_) {
    // What the print process has said that the run has not heard yet: a job it has created is
    // one to cancel, even when the run ends before it would have looked.
    while (agent_.reports >= 0) {
      pollfd said{agent_.reports, POLLIN, 0};
      if (::poll(&said, 1, 0) <= 0) break;
      const std::optional<Report> report = readReport(agent_.reports);
      if (!report) break;
      if (report->kind == Report::Kind::Job) job_ = *report;
    }
  }
  endProcess(agent_);
  if (!judged_) cancel();
}

Outcome PrintQueueJob::openDocument() {
  const Heard heard = listen();
  if (!heard.report) return heard.failure;
  if (heard.report->kind == Report::Kind::Sending) return Outcome::done();
  return heard.report->kind == Report::Kind::Failed ? heard.report->failure
                                                    : Failure::DeviceIOError;
}

Outcome PrintQueueJob::send(unsigned char byte) {
  appendUtf8(pending_, byte);
  if (pending_.size() < handSize) return Outcome::done();
  return hand();
}

Outcome PrintQueueJob::hand() {
  size_t from = 0;
  while (from < pending_.size()) {
    // A job that streams without a pause still stops for a hang-up or SIGTERM, and for its time.
    if (signals::endPending()) return Fault::interruption();
    followStops();
    if (Clock::now() >= deadline_) return Failure::DeviceTimeout;
    const ssize_t written =
        ::write(agent_.document, pending_.data() + from, pending_.size() - from);
    if (written > 0) {
      from += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      // The print process is busy with what it has: wait for room, or for its word.
      pollfd both[] = {{agent_.document, POLLOUT, 0}, {agent_.reports, POLLIN, 0}};
      ::poll(both, 2, sliceMs(deadline_));
      if (both[1].revents == 0) continue;
    }
    // The print process has stopped taking the document: its report says why.
    const Heard heard = listen();
    if (heard.report && heard.report->kind == Report::Kind::Failed) return heard.report->failure;
    return heard.report ? Failure::DeviceIOError : heard.failure;
  }
  pending_.clear();
  return Outcome::done();
}

Outcome PrintQueueJob::finish() {
  if (!pending_.empty()) {
    if (Outcome handed = hand(); !handed) return handed;
  }
  // The end of the document.
  closeFd(agent_.document);
  const Heard heard = listen();
  if (!heard.report) return heard.failure;
  if (heard.report->kind == Report::Kind::Failed) return heard.report->failure;
  if (heard.report->kind != Report::Kind::Done) return Failure::DeviceIOError;
  judged_ = true;
  endProcess(agent_);
  return Outcome::done();
}

void PrintQueueJob::cancel() {
  if (job_.jobId <= 0) return;
  const CupsLibrary& library = cupsLibrary();
  if (library.calls == nullptr) return;
  const CupsCalls& cups = *library.calls;
  const printAgent::Report job = job_;
  Process canceller;
  if (startProcess(false, canceller,
                   [&](int, int) { printAgent::cancelJob(cups, job, cancelPatience); }))
    return;
  // Its end closes its report pipe; no more than its patience is waited for, whatever it is
  // doing then. Program end is on its way: signals are not looked at here.
  const Clock::time_point until = Clock::now() + cancelPatience;
  pollfd ended{canceller.reports, POLLIN, 0};
  while (Clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 1))) > 0) break;
  }
  endProcess(canceller);
}

}  // namespace files
