// Printer output: the column, the automatic LF after every CR and the break after the 80th
// printable byte of a line.
#include "files/printer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "runerror/signals.h"

using runerror::Fault;
using runerror::Outcome;
namespace signals = runerror::signals;

namespace files {

namespace {

constexpr unsigned char cr = 13;
constexpr unsigned char lf = 10;
constexpr unsigned char backspace = 8;
constexpr std::string_view defaultDevice = "/dev/lp0";
constexpr double longestPatienceSeconds = 24.0 * 60 * 60;

constexpr std::string_view queuePrefix = "cups:";

// What names the printer before it is opened: the device, or the command without its "|" ("|"
// alone is the empty command, which the line on standard error shows as '').
std::string_view subjectOf(std::string_view where) {
  if (where.empty()) return defaultDevice;
  if (where.front() == '|') where.remove_prefix(1);
  return where;
}

}  // namespace

PrinterSettings PrinterSettings::from(const char* printer, const char* timeout) {
  PrinterSettings settings;
  if (printer != nullptr) settings.where = printer;
  if (timeout == nullptr) return settings;
  const std::string_view text = timeout;
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Anything but a positive number of seconds leaves the default.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(seconds > 0) ||
      seconds > longestPatienceSeconds) {
    return settings;
  }
  settings.patience = std::max(std::chrono::milliseconds(1),
                               std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  return settings;
}

Printer::~Printer() {
  // Only a table that never reached program end, as in a test; nothing is reported.
  close();
}

std::string_view Printer::subject() const {
  return opened_ ? std::string_view(subject_) : subjectOf(settings_.where);
}

Fault Printer::named(Fault fault) const {
  if (!fault.subject) fault.about(subject());
  return fault;
}

Outcome Printer::open() {
  const std::string_view where = settings_.where;
  if (where.empty() || where.starts_with(queuePrefix)) {
    runerror::Result<bool> queue = openQueue(where);
    if (!queue) return std::move(queue).fault();
    if (*queue) return Outcome::done();
  }
  subject_ = subjectOf(where);
  runerror::Result<systemFiles::PrinterLink> link =
      where.starts_with('|') ? systemFiles::startSpooler(subject_, settings_.patience)
                             : systemFiles::openPrinterDevice(subject_);
  if (!link) return named(std::move(link).fault());
  link_ = *link;
  link_.followStops = followStops_;
  opened_ = true;
  return Outcome::done();
}

runerror::Result<bool> Printer::openQueue(std::string_view where) {
  const bool queueNamed = !where.empty();
  const std::string_view name = queueNamed ? where.substr(queuePrefix.size()) : "";
  PrintQueueJob::Start started = PrintQueueJob::start(name, settings_.patience);
  Fault failure = started.failure;
  bool noQueue = started.noQueue;
  if (started.job) {
    // Held from here on, so that program end ends the print and cancels its job, however it ends.
    queueJob_ = std::move(started.job);
    queueJob_->setFollowStops(followStops_);
    PrintQueueJob::Created created = queueJob_->awaitJob();
    if (!created.failure) {
      subject_ = std::string(queuePrefix) + queueJob_->queue();
      opened_ = true;
      if (Outcome document = queueJob_->openDocument(); !document)
        return named(std::move(document).fault());
      return true;
    }
    failure = std::move(*created.failure);
    noQueue = created.noQueue;
  }
  // Without a scheduler's queue, an unset printer is the parallel port as ever.
  if (!queueNamed && noQueue) {
    queueJob_.reset();
    return false;
  }
  // The queue as the scheduler named it, once it has; a lack of memory concerns no printer.
  if (failure.failure == runerror::Failure::OutOfMemory) {
    failure.about("");
  } else if (queueJob_ && !queueJob_->queue().empty()) {
    failure.about(std::string(queuePrefix) + queueJob_->queue());
  } else {
    failure.about(queueNamed ? where : queuePrefix);
  }
  return failure;
}

Outcome Printer::put(unsigned char byte) {
  if (!opened_) {
    if (Outcome opening = open(); !opening) return opening;
  }
  for (;;) {
    Outcome sent = queueJob_ ? queueJob_->send(byte) : systemFiles::sendByte(link_, byte);
    if (sent) return sent;
    if (sent.fault().interrupted && !signals::endPending()) {
      // A stop or a continue: followed, and the byte sent again.
      if (followStops_ != nullptr && *followStops_) (*followStops_)();
      continue;
    }
    return named(std::move(sent).fault());
  }
}

// Every CR takes an LF with it; an LF that comes straight after a CR has gone out already.
Outcome Printer::send(unsigned char byte) {
  if (byte == lf && afterCr_) {
    afterCr_ = false;
    return Outcome::done();
  }
  if (Outcome sent = put(byte); !sent) return sent;
  afterCr_ = byte == cr;
  if (afterCr_) return put(lf);
  return Outcome::done();
}

Outcome Printer::writeText(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (Outcome sent = send(byte); !sent) return sent;
    if (byte >= 32) {
      ++column_;
      if (column_ == printerWidth) {
        if (Outcome sent = send(cr); !sent) return sent;
        column_ = 0;
      }
    } else if (byte == cr) {
      column_ = 0;
    } else if (byte == backspace && column_ > 0) {
      --column_;
    }
  }
  return Outcome::done();
}

Outcome Printer::endLine() {
  if (Outcome sent = send(cr); !sent) return sent;
  if (Outcome sent = send(lf); !sent) return sent;
  column_ = 0;
  return Outcome::done();
}

Outcome Printer::finishJob() {
  if (opened_ && queueJob_) {
    if (Outcome finished = queueJob_->finish(); !finished)
      return named(std::move(finished).fault());
    close();
    return Outcome::done();
  }
  if (!opened_ || link_.spooler < 0) return Outcome::done();  // a device stays open
  if (Outcome finished = systemFiles::finishSpooler(link_); !finished)
    return named(std::move(finished).fault());
  opened_ = false;
  systemFiles::closePrinter(link_);
  return Outcome::done();
}

void Printer::close() {
  // A print process is ended, and a job not yet judged cancelled, from the moment it was started.
  const bool queue = queueJob_ != nullptr;
  queueJob_.reset();
  if (!opened_) return;
  opened_ = false;
  if (!queue) systemFiles::closePrinter(link_);
}

}  // namespace files
