#pragma once
// Printer: the one built-in printer "LPT1", 80 columns wide. Every byte is handed to the system
// the moment it is produced; the printer is opened by the first byte of the run, where its
// settings lead (files/printer_settings.h). A failure is returned, named after the printer's
// device, command or queue, for the file table to report.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/print_queue.h"
#include "files/printer_settings.h"
#include "files/system_files.h"
#include "runerror/fault.h"

namespace files {

class Printer final {
 public:
  static constexpr int printerWidth = 80;

  explicit Printer(PrinterSettings settings) : settings_(std::move(settings)) {}
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  ~Printer();

  int column() const noexcept { return 1 + column_; }
  runerror::Outcome writeText(std::string_view text);
  runerror::Outcome endLine();

  bool opened() const noexcept { return opened_; }
  // How a stop that comes while the printer waits is followed: within the wait, or by sending the
  // byte again.
  void setFollowStops(const std::function<void()>* follow) noexcept { followStops_ = follow; }
  // The end of a print job: a command must have taken every byte and ended well, a queue must
  // have taken the whole document and queued the job; either is then gone, and the next byte
  // starts a new one. A device stays open.
  runerror::Outcome finishJob();
  // Closes the line, sending nothing; a command still running is stopped, a queue's job that
  // has not been taken whole is cancelled.
  void close();

 private:
  runerror::Outcome send(unsigned char byte);
  runerror::Outcome put(unsigned char byte);
  runerror::Outcome open();
  // Opens a print queue's job (`where` empty: the default queue); false when an unset printer
  // finds no queue to ask and is the parallel port instead. A failure names its queue itself.
  runerror::Result<bool> openQueue(std::string_view where);
  // The printer's device, command or queue, as a failure names it.
  std::string_view subject() const;
  runerror::Fault named(runerror::Fault fault) const;

  const PrinterSettings settings_;
  uint8_t column_ = 0;
  bool opened_ = false;
  bool afterCr_ = false;
  systemFiles::PrinterLink link_;
  std::unique_ptr<PrintQueueJob> queueJob_;  // while printing to a queue
  const std::function<void()>* followStops_ = nullptr;
  std::string subject_;  // the device, command or queue, once opened
};

}  // namespace files
