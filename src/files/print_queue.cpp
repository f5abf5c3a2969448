// A print job on a queue of the print scheduler: the queue looked up, the job created, its one
// document streamed as UTF-8 text, the scheduler's answer turned into the printer's failure.
//
// Requests sent, in their order: CUPS-Get-Default (no queue named) or Get-Printer-Attributes
// (the queue's document formats), Create-Job (titled RESULTS.TXT), Send-Document (the whole
// text, its length not known in advance, as the last document), and Cancel-Job for a job left
// before the scheduler has answered for its document.
#include "files/print_queue.h"


#include <algorithm>
#include <array>

#include "console/glyphs.h"
#include "files/cups_calls.h"
#include "runerror/run_error.h"

namespace {

using Clock = std::chrono::steady_clock;

// Called only once a connection has been made, so with the library loaded.
const CupsCalls& cups() { return *cupsCalls(); }

constexpr std::string_view jobTitle = "RESULTS.TXT";
// The text as the destination can take it, best first. A queue that only passes bytes on
// unchanged is given the UTF-8 text all the same, for the printer behind it to sort out.
constexpr std::array<std::string_view, 3> documentFormats = {"text/plain;charset=utf-8", "text/plain",
                                                             "application/octet-stream"};
// How much UTF-8 is handed to the library at a time: the library sends its own blocks.
constexpr size_t handSize = 4096;
// The library waits in slices this long; between them the run looks at its signals.
constexpr double waitSliceSeconds = 0.05;
// Cancelling a job is done on the way out of the run: a scheduler that does not answer must
// not hold the end for the whole patience.
constexpr std::chrono::milliseconds cancelPatience{3000};

struct HttpClose {
  void operator()(http_t* http) const { cups().httpClose(http); }
};
struct IppDelete {
  void operator()(ipp_t* ipp) const { cups().ippDelete(ipp); }
};
using Answer = std::unique_ptr<ipp_t, IppDelete>;

// No password is asked for: the terminal belongs to the run's screen.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

// The connection to the scheduler, with the deadline of the step it waits on.
struct PrintQueueLink {
  std::unique_ptr<http_t, HttpClose> http;
  std::string uri;       // ipp://localhost/printers/NAME
  std::string resource;  // /printers/NAME
  int jobId = 0;
  std::string format;    // the document's
  bool sending = false;  // the document's request is open
  std::chrono::milliseconds patience{};
  Clock::time_point deadline{};
  bool timedOut = false;
  bool watchSignals = true;

  // The step about to start may take up to the patience.
  void startStep() {
    deadline = Clock::now() + patience;
    timedOut = false;
  }

  // Called by the library each time a wait of one slice passes without a byte moving.
  static int keepWaiting(http_t*, void* data) {
    auto& link = *static_cast<PrintQueueLink*>(data);
    // A hang-up or SIGTERM ends the run here; program end then cancels the job.
    if (link.watchSignals) runError().checkSignals();
    if (Clock::now() < link.deadline) return 1;
    link.timedOut = true;
    return 0;
  }

  // The failure a refused or unanswered request stands for.
  Failure failureOf(ipp_status_t status) const {
    if (timedOut) return Failure::DeviceTimeout;
    switch (status) {
      case IPP_STATUS_ERROR_NOT_FOUND:
      case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        return Failure::DeviceUnavailable;
      case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
        return Failure::DeviceFault;
      default:
        return Failure::DeviceIOError;
    }
  }

  // Sends one request and reads its answer; the request is consumed.
  Answer ask(ipp_t* request) {
    startStep();
    return Answer(cups().cupsDoRequest(http.get(), request, resource.empty() ? "/" : resource.c_str()));
  }
};

namespace {

bool succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

std::unique_ptr<PrintQueueLink> connect(std::chrono::milliseconds patience, bool watchSignals) {
  // Without the library there is no scheduler to connect to.
  if (cupsCalls() == nullptr) return nullptr;
  cups().cupsSetPasswordCB2(noPassword, nullptr);
  auto link = std::make_unique<PrintQueueLink>();
  link->patience = patience;
  link->watchSignals = watchSignals;
  link->http.reset(cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC, cups().cupsEncryption(), 1,
                                static_cast<int>(patience.count()), nullptr));
  if (!link->http) return nullptr;
  cups().httpSetTimeout(link->http.get(), waitSliceSeconds, PrintQueueLink::keepWaiting, link.get());
  return link;
}

void nameQueue(PrintQueueLink& link, const std::string& name) {
  char uri[HTTP_MAX_URI];
  cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                   name.c_str());
  link.uri = uri;
  link.resource = "/printers/" + name;
}

ipp_t* requestOn(const PrintQueueLink& link, ipp_op_t operation) {
  ipp_t* request = cups().ippNewRequest(operation);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, link.uri.c_str());
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
  return request;
}

const char* const queueAttributes[] = {"printer-name", "document-format-supported"};

// The format to send the text in, from what the queue says it takes; nothing when it takes
// none of them. A queue that says nothing is sent plain text.
std::optional<std::string_view> documentFormat(ipp_t* queue) {
  ipp_attribute_t* supported = cups().ippFindAttribute(queue, "document-format-supported", IPP_TAG_MIMETYPE);
  if (supported == nullptr) return documentFormats[1];
  for (std::string_view format : documentFormats) {
    for (int i = 0; i < cups().ippGetCount(supported); ++i) {
      const char* offered = cups().ippGetString(supported, i, nullptr);
      if (offered != nullptr && format == offered) return format;
    }
  }
  return std::nullopt;
}

// The code page 437 byte as the text carries it.
void appendUtf8(std::string& out, unsigned char byte) {
  if (byte < 127) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  const char32_t c = glyphCodePoint(byte);
  if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

}  // namespace

PrintQueueJob::Start PrintQueueJob::start(std::string_view name, std::chrono::milliseconds patience) {
  Start result;
  // A queue's name is one component of its address; anything else names no queue.
  if (name.find_first_of("/#?") != std::string_view::npos) {
    result.noQueue = true;
    return result;
  }
  std::unique_ptr<PrintQueueLink> link = connect(patience, true);
  if (!link) {
    result.noQueue = true;
    return result;
  }

  // The queue: the one named, or the default destination.
  Answer queue;
  if (name.empty()) {
    ipp_t* request = cups().ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(queueAttributes)), nullptr, queueAttributes);
    queue = link->ask(request);
  } else {
    nameQueue(*link, std::string(name));
    ipp_t* request = requestOn(*link, IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(queueAttributes)), nullptr, queueAttributes);
    queue = link->ask(request);
  }
  const ipp_status_t found = cups().cupsLastError();
  if (!queue || !succeeded(found)) {
    result.failure = link->failureOf(found);
    result.noQueue = !link->timedOut && found == IPP_STATUS_ERROR_NOT_FOUND;
    return result;
  }
  const char* queueName =
      cups().ippGetString(cups().ippFindAttribute(queue.get(), "printer-name", IPP_TAG_NAME), 0, nullptr);
  if (queueName == nullptr) {
    result.failure = Failure::DeviceIOError;
    return result;
  }
  nameQueue(*link, queueName);
  const std::optional<std::string_view> format = documentFormat(queue.get());
  if (!format) {
    result.failure = Failure::DeviceIOError;
    return result;
  }

  // The job, titled as the file it prints.
  ipp_t* create = requestOn(*link, IPP_OP_CREATE_JOB);
  cups().ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, std::string(jobTitle).c_str());
  const Answer created = link->ask(create);
  const ipp_status_t createdStatus = cups().cupsLastError();
  ipp_attribute_t* jobId = created ? cups().ippFindAttribute(created.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
  if (!succeeded(createdStatus) || jobId == nullptr) {
    result.failure = link->failureOf(createdStatus);
    return result;
  }
  link->jobId = cups().ippGetInteger(jobId, 0);
  link->format = *format;
  result.job.reset(new PrintQueueJob(std::move(link), queueName));
  return result;
}

std::optional<Failure> PrintQueueJob::openDocument() {
  PrintQueueLink& job = *link_;
  ipp_t* document = requestOn(job, IPP_OP_SEND_DOCUMENT);
  cups().ippAddInteger(document, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job.jobId);
  cups().ippAddString(document, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr,
               std::string(jobTitle).c_str());
  cups().ippAddString(document, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, job.format.c_str());
  cups().ippAddBoolean(document, IPP_TAG_OPERATION, "last-document", 1);
  job.startStep();
  const http_status_t opened =
      cups().cupsSendRequest(job.http.get(), document, job.resource.c_str(), CUPS_LENGTH_VARIABLE);
  cups().ippDelete(document);
  if (opened != HTTP_STATUS_CONTINUE) return job.failureOf(cups().cupsLastError());
  job.sending = true;
  return std::nullopt;
}

PrintQueueJob::PrintQueueJob(std::unique_ptr<PrintQueueLink> link, std::string queue)
    : link_(std::move(link)), queue_(std::move(queue)) {
  pending_.reserve(handSize + 4);
}

PrintQueueJob::~PrintQueueJob() {
  if (!judged_) cancel();
}

std::optional<Failure> PrintQueueJob::send(unsigned char byte) {
  appendUtf8(pending_, byte);
  if (pending_.size() < handSize) return std::nullopt;
  return hand();
}

std::optional<Failure> PrintQueueJob::hand() {
  // A job that streams without a pause still stops for a hang-up or SIGTERM.
  runError().checkSignals();
  PrintQueueLink& link = *link_;
  link.startStep();
  const http_status_t status = cups().cupsWriteRequestData(link.http.get(), pending_.data(), pending_.size());
  pending_.clear();
  if (status == HTTP_STATUS_CONTINUE) return std::nullopt;
  link.sending = false;
  // The scheduler took nothing for the whole patience: there is no answer to wait for either.
  if (link.timedOut) return Failure::DeviceTimeout;
  // The scheduler answered before the end of the document: a refusal, or the line is gone.
  link.startStep();
  const Answer answer(cups().cupsGetResponse(link.http.get(), link.resource.c_str()));
  const ipp_status_t said = cups().cupsLastError();
  return link.failureOf(succeeded(said) ? IPP_STATUS_ERROR_INTERNAL : said);
}

std::optional<Failure> PrintQueueJob::finish() {
  PrintQueueLink& link = *link_;
  if (!link.sending) return Failure::DeviceIOError;
  if (!pending_.empty()) {
    if (const std::optional<Failure> failed = hand()) return failed;
  }
  link.sending = false;
  link.startStep();
  const Answer answer(cups().cupsGetResponse(link.http.get(), link.resource.c_str()));
  const ipp_status_t said = cups().cupsLastError();
  if (!answer || !succeeded(said)) return link.failureOf(said);
  judged_ = true;
  return std::nullopt;
}

void PrintQueueJob::cancel() {
  if (link_->jobId <= 0) return;
  // The document's request may be half sent: the cancel goes on a connection of its own.
  const auto patience = std::min(link_->patience, cancelPatience);
  std::unique_ptr<PrintQueueLink> other = connect(patience, false);
  if (!other) return;
  other->uri = link_->uri;
  other->resource = link_->resource;
  ipp_t* request = requestOn(*other, IPP_OP_CANCEL_JOB);
  cups().ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", link_->jobId);
  other->ask(request);
}
