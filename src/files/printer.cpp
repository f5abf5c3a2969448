// Printer output: the column, the automatic LF after every CR and the break after the 80th
// printable byte of a line.
#include "files/printer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "runerror/run_error.h"

namespace {

constexpr unsigned char cr = 13;
constexpr unsigned char lf = 10;
constexpr unsigned char backspace = 8;
constexpr std::string_view defaultDevice = "/dev/lp0";
// Long enough for a spooler to take a job, or for a printer to warm up and feed paper.
constexpr std::chrono::milliseconds defaultPatience{30'000};
constexpr double longestPatienceSeconds = 24.0 * 60 * 60;

std::chrono::milliseconds patience() {
  const char* setting = std::getenv("DRAVSEEK_PRINTER_TIMEOUT");
  if (setting == nullptr) return defaultPatience;
  const std::string_view text = setting;
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Anything but a positive number of seconds leaves the default.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(seconds > 0) ||
      seconds > longestPatienceSeconds) {
    return defaultPatience;
  }
  return std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

constexpr std::string_view queuePrefix = "cups:";

// DRAVSEEK_PRINTER as set; empty when unset.
std::string_view printerSetting() {
  const char* setting = std::getenv("DRAVSEEK_PRINTER");
  return setting != nullptr ? setting : "";
}

// What names the printer before it is opened: the device, or the command without its "|" ("|"
// alone is the empty command, which the line on standard error shows as '').
std::string_view subjectOf(std::string_view where) {
  if (where.empty()) return defaultDevice;
  if (where.front() == '|') where.remove_prefix(1);
  return where;
}

}  // namespace

Printer::~Printer() {
  // Only a table that never reached program end, as in a test; nothing is reported.
  close();
}

void Printer::nameSubject() {
  runError().nameSubject(opened_ ? std::string_view(subject_) : subjectOf(printerSetting()));
}

void Printer::open() {
  const std::string_view where = printerSetting();
  if ((where.empty() || where.starts_with(queuePrefix)) && openQueue(where)) return;
  subject_ = subjectOf(where);
  link_ = where.starts_with('|') ? systemFiles::startSpooler(subject_, patience())
                                 : systemFiles::openPrinterDevice(subject_);
  opened_ = true;
}

bool Printer::openQueue(std::string_view where) {
  const bool queueNamed = !where.empty();
  const std::string_view name = queueNamed ? where.substr(queuePrefix.size()) : "";
  PrintQueueJob::Start started = PrintQueueJob::start(name, patience());
  Failure failure = started.failure;
  bool noQueue = started.noQueue;
  if (started.job) {
    // Held from here on, so that program end ends the print and cancels its job, however it ends.
    queueJob_ = std::move(started.job);
    const PrintQueueJob::Created created = queueJob_->awaitJob();
    if (!created.failure) {
      subject_ = std::string(queuePrefix) + queueJob_->queue();
      runError().nameSubject(subject_);
      opened_ = true;
      if (const std::optional<Failure> error = queueJob_->openDocument()) runError().raiseError(*error);
      return true;
    }
    failure = *created.failure;
    noQueue = created.noQueue;
  }
  // Without a scheduler's queue, an unset printer is the parallel port as ever.
  if (!queueNamed && noQueue) {
    queueJob_.reset();
    return false;
  }
  // The queue as the scheduler named it, once it has; a lack of memory concerns no printer.
  if (failure == Failure::OutOfMemory) {
    runError().nameSubject("");
  } else if (queueJob_ && !queueJob_->queue().empty()) {
    runError().nameSubject(std::string(queuePrefix) + queueJob_->queue());
  } else {
    runError().nameSubject(queueNamed ? where : queuePrefix);
  }
  runError().raiseError(failure);
}

void Printer::put(unsigned char byte) {
  lastStatement_ = runError().statement();
  if (!opened_) open();
  const std::optional<Failure> error = queueJob_ ? queueJob_->send(byte) : systemFiles::sendByte(link_, byte);
  if (error) runError().raiseError(*error);
}

// Every CR takes an LF with it; an LF that comes straight after a CR has gone out already.
void Printer::send(unsigned char byte) {
  if (byte == lf && afterCr_) {
    afterCr_ = false;
    return;
  }
  put(byte);
  afterCr_ = byte == cr;
  if (afterCr_) put(lf);
}

void Printer::writeText(std::string_view text) {
  nameSubject();
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    send(byte);
    if (byte >= 32) {
      ++column_;
      if (column_ == printerWidth) {
        send(cr);
        column_ = 0;
      }
    } else if (byte == cr) {
      column_ = 0;
    } else if (byte == backspace && column_ > 0) {
      --column_;
    }
  }
}

void Printer::endLine() {
  nameSubject();
  send(cr);
  send(lf);
  column_ = 0;
}

std::optional<Failure> Printer::finishJob() {
  if (opened_ && queueJob_) {
    nameSubject();
    if (const std::optional<Failure> error = queueJob_->finish()) return error;
    close();
    return std::nullopt;
  }
  if (!opened_ || link_.spooler < 0) return std::nullopt;  // a device stays open
  nameSubject();
  if (const std::optional<Failure> error = systemFiles::finishSpooler(link_)) return error;
  opened_ = false;
  systemFiles::closePrinter(link_);
  return std::nullopt;
}

void Printer::close() {
  // A print process is ended, and a job not yet judged cancelled, from the moment it was started.
  const bool queue = queueJob_ != nullptr;
  queueJob_.reset();
  if (!opened_) return;
  opened_ = false;
  if (!queue) systemFiles::closePrinter(link_);
}
