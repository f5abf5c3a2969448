// The print process's side: the conversation with the scheduler through the client library's
// destination calls, and the cancel.
//
// Sent, in their order: HEAD of the resource (an HTTP look at the scheduler before any IPP
// request, see `redirects`); the look-up of the destination (cupsGetNamedDest: LPDEST, PRINTER,
// the user's and the system's lpoptions, the server's default, as lp), its attributes
// (cupsCopyDestInfo), Create-Job titled RESULTS.TXT with the destination's saved options as lp
// carries them (cupsCreateDestJob), Send-Document as the last document, its length not known in
// advance (cupsStartDestDocument, cupsWriteRequestData, cupsFinishDestDocument). A cancel is
// cupsCancelDestJob on a connection of its own.
#include "files/print_agent.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "files/cups_calls.h"

using runerror::Failure;

namespace files {

namespace printAgent {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view jobTitle = "RESULTS.TXT";
// The text as the destination can take it, best first. A queue that only passes bytes on
// unchanged is given the UTF-8 text all the same, for the printer behind it to sort out.
constexpr std::array<const char*, 3> documentFormats = {"text/plain;charset=utf-8", "text/plain",
                                                        "application/octet-stream"};
// The library waits in slices this long before it asks whether to go on waiting.
constexpr double waitSliceSeconds = 0.05;
// How much of the document is handed to the library at a time: the library sends its own blocks.
constexpr size_t handSize = 16384;

// The process's own state: it has one conversation and ends with it.
const CupsCalls* cups = nullptr;
int reportsTo = -1;
Clock::time_point deadline;
bool timedOut = false;

void tell(const Report& report) {
  while (::write(reportsTo, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void finish(const Report& report) {
  tell(report);
  // Nothing of the run's is flushed or run at exit: the process only ends.
  ::_exit(0);
}

[[noreturn]] void fail(Failure failure) {
  Report report;
  report.kind = Report::Kind::Failed;
  report.failure = failure;
  finish(report);
}

void copyInto(char* field, size_t size, const char* text) {
  if (text != nullptr) std::strncpy(field, text, size - 1);
}

int millisecondsLeft() {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 1));
}

// Asked by the library each time a wait of one slice passes without a byte moving.
int keepWaiting(http_t*, void*) {
  if (Clock::now() < deadline) return 1;
  timedOut = true;
  return 0;
}

// No password is asked for: the terminal belongs to the run's screen.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

bool succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

// The failure a refused or unanswered request stands for; `lastErrno` is errno as the failing
// call left it, set to 0 before it.
Failure failureOf(ipp_status_t status, int lastErrno) {
  if (timedOut) return Failure::DeviceTimeout;
  if (lastErrno == ENOMEM) return Failure::OutOfMemory;
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE: return Failure::DeviceUnavailable;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: return Failure::DeviceFault;
    default: return Failure::DeviceIOError;
  }
}

struct HttpClose {
  void operator()(http_t* http) const { cups->httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

// A connection to the scheduler the library's own programs reach (CUPS_SERVER, client.conf or
// the machine's), made within what is left of the time; none when nothing answers there.
Connection connect() {
  cups->cupsSetPasswordCB2(noPassword, nullptr);
  Connection http(cups->httpConnect2(cups->cupsServer(), cups->ippPort(), nullptr, AF_UNSPEC,
                                     cups->cupsEncryption(), 1, millisecondsLeft(), nullptr));
  if (http) cups->httpSetTimeout(http.get(), waitSliceSeconds, keepWaiting, nullptr);
  return http;
}

// Whether the scheduler answers a plain look at `resource` with a redirect. The library's
// request calls ask again for as long as the answer is one, as fast as it comes: a scheduler
// that redirects is told from one that does not before any of them is made.
bool redirects(http_t* http, const char* resource) {
  if (cups->httpHead(http, resource) != 0) return false;
  http_status_t status;
  do status = cups->httpUpdate(http);
  while (status == HTTP_STATUS_CONTINUE);
  cups->httpFlush(http);
  return status >= HTTP_STATUS_MULTIPLE_CHOICES && status < HTTP_STATUS_BAD_REQUEST;
}

// The format to send the text in, from what the destination says it takes; nothing when it
// takes none of them. One that says nothing is sent plain text.
std::optional<const char*> documentFormat(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  ipp_attribute_t* supported = cups->cupsFindDestSupported(http, dest, info, "document-format");
  if (supported == nullptr) return documentFormats[1];
  for (const char* format : documentFormats) {
    for (int i = 0; i < cups->ippGetCount(supported); ++i) {
      const char* offered = cups->ippGetString(supported, i, nullptr);
      if (offered != nullptr && std::string_view(format) == offered) return format;
    }
  }
  return std::nullopt;
}

// Reads the document from the run and hands it on, up to its end. The failure, if any.
std::optional<Failure> sendDocument(http_t* http, cups_dest_t* dest, cups_dinfo_t* info,
                                    int document) {
  static char block[handSize];
  for (;;) {
    const ssize_t got = ::read(document, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failure::DeviceIOError;
    if (got == 0) return std::nullopt;
    errno = 0;
    if (cups->cupsWriteRequestData(http, block, static_cast<size_t>(got)) == HTTP_STATUS_CONTINUE)
      continue;
    const int lastErrno = errno;
    if (timedOut) return Failure::DeviceTimeout;
    // The scheduler answered before the end of the document: a refusal, or the line is gone.
    const ipp_status_t said = cups->cupsFinishDestDocument(http, dest, info);
    return failureOf(succeeded(said) ? IPP_STATUS_ERROR_INTERNAL : said, lastErrno);
  }
}

void standardSignals() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGCHLD, SIGXFSZ,
                     SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    ::sigaction(signal, &standard, nullptr);
  }
  // A write to a connection the scheduler has closed is a failed write, not the process's end.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// `fd` moved to `to` (which may be where it is already).
int moveTo(int fd, int to) {
  if (fd < 0 || fd == to) return fd;
  ::dup2(fd, to);
  ::close(fd);
  return to;
}

}  // namespace

void leaveTheRun(pid_t run, int& reports, int& document) {
  // Out of the run's process group, so that the terminal's signals are the run's alone; and
  // gone as soon as the run is, however it ends.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != run) ::_exit(0);
  standardSignals();

  // The report pipe as 3 and the document pipe as 4, nothing else of the run's (its terminal,
  // its files, the lock on its directory), and the null device for the standard streams.
  constexpr int reportsAt = 3;
  constexpr int documentAt = 4;
  if (document == reportsAt) document = ::dup(document);
  reports = moveTo(reports, reportsAt);
  document = moveTo(document, documentAt);
  const int null = ::open("/dev/null", O_RDWR);
  for (int standard = 0; standard <= 2; ++standard) ::dup2(null, standard);
  ::syscall(SYS_close_range, static_cast<unsigned>(document >= 0 ? documentAt + 1 : documentAt),
            ~0U, 0U);

  reportsTo = reports;
  // Out of memory from here on is the print's failure, told to the run, never the run's own
  // report.
  std::set_new_handler([] { fail(Failure::OutOfMemory); });
}

void sayNoQueue(int reports) {
  reportsTo = reports;
  Report said;
  said.kind = Report::Kind::NoQueue;
  finish(said);
}

void converse(const CupsCalls& calls, const Order& order, int document, int reports) {
  cups = &calls;
  reportsTo = reports;
  deadline = Clock::now() + order.limit;

  Report said;
  const Connection http = connect();
  if (!http) {
    said.kind = Report::Kind::NoQueue;
    finish(said);
  }
  const std::string resource = order.name.empty() ? "/" : "/printers/" + order.name;
  if (redirects(http.get(), resource.c_str())) fail(Failure::DeviceIOError);

  errno = 0;
  cups_dest_t* dest =
      cups->cupsGetNamedDest(http.get(), order.name.empty() ? nullptr : order.name.c_str(),
                             order.instance.empty() ? nullptr : order.instance.c_str());
  if (dest == nullptr) {
    const int lastErrno = errno;
    const ipp_status_t status = cups->cupsLastError();
    // The scheduler said so in an answer of its own: nothing to ask. Anything else (no answer,
    // or one that is not IPP) is the printer's failure.
    if (!timedOut && status == IPP_STATUS_ERROR_NOT_FOUND &&
        cups->httpGetStatus(http.get()) == HTTP_STATUS_OK) {
      said.kind = Report::Kind::NoQueue;
      finish(said);
    }
    fail(status == IPP_STATUS_ERROR_NOT_FOUND ? failureOf(IPP_STATUS_ERROR_INTERNAL, lastErrno)
                                              : failureOf(status, lastErrno));
  }
  said.kind = Report::Kind::Queue;
  copyInto(said.name, sizeof said.name, dest->name);
  copyInto(said.instance, sizeof said.instance, dest->instance);
  tell(said);

  errno = 0;
  cups_dinfo_t* info = cups->cupsCopyDestInfo(http.get(), dest);
  if (info == nullptr) fail(failureOf(cups->cupsLastError(), errno));
  const std::optional<const char*> format = documentFormat(http.get(), dest, info);
  if (!format) fail(Failure::DeviceIOError);

  // The job, titled as the file it prints, with the options lp would send for the destination:
  // those saved for it with lpoptions and the server's defaults.
  int jobId = 0;
  errno = 0;
  const ipp_status_t created =
      cups->cupsCreateDestJob(http.get(), dest, info, &jobId, std::string(jobTitle).c_str(),
                              dest->num_options, dest->options);
  if (!succeeded(created) || jobId <= 0) fail(failureOf(created, errno));
  said.kind = Report::Kind::Job;
  said.jobId = jobId;
  copyInto(said.uri, sizeof said.uri,
           cups->cupsGetOption("printer-uri-supported", dest->num_options, dest->options));
  tell(said);

  errno = 0;
  if (cups->cupsStartDestDocument(http.get(), dest, info, jobId, std::string(jobTitle).c_str(),
                                  *format, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
    fail(failureOf(cups->cupsLastError(), errno));
  }
  said.kind = Report::Kind::Sending;
  tell(said);
  if (const std::optional<Failure> failed = sendDocument(http.get(), dest, info, document))
    fail(*failed);

  errno = 0;
  const ipp_status_t taken = cups->cupsFinishDestDocument(http.get(), dest, info);
  if (!succeeded(taken)) fail(failureOf(taken, errno));
  said.kind = Report::Kind::Done;
  finish(said);
}

void cancelJob(const CupsCalls& calls, const Report& job, std::chrono::milliseconds patience) {
  cups = &calls;
  deadline = Clock::now() + patience;
  const Connection http = connect();
  if (!http) ::_exit(0);
  // The destination as the job's process found it: its name, instance and address are what the
  // cancel needs.
  cups_dest_t dest{};
  std::string name = job.name;
  std::string instance = job.instance;
  dest.name = name.data();
  dest.instance = instance.empty() ? nullptr : instance.data();
  dest.num_options = cups->cupsAddOption("printer-uri-supported", job.uri, 0, &dest.options);
  cups->cupsCancelDestJob(http.get(), &dest, job.jobId);
  ::_exit(0);
}

}  // namespace printAgent

}  // namespace files
