#pragma once
// Printer: the one built-in printer "LPT1", 80 columns wide. Every byte is handed to the system
// the moment it is produced; the printer is opened by the first byte of the run.
//
// Where "LPT1" leads is set by DRAVSEEK_PRINTER: unset or empty, the print scheduler's default
// destination as lp chooses it, or the parallel printer /dev/lp0 when no scheduler answers or
// nothing names a default; "cups:NAME" or "cups:NAME/INSTANCE", that destination ("cups:" alone,
// the default one); "|command", the standard input of the command run by /bin/sh; anything
// else, the path of a character device. DRAVSEEK_PRINTER_TIMEOUT, in seconds, is how long a
// command may go without taking a byte, or without ending once it has them all, and how long a
// whole print on a queue may take, before the printer is not ready.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/print_item.h"
#include "files/print_queue.h"
#include "files/system_files.h"
#include "runerror/call_site.h"

class Printer final : public PrintDestination {
 public:
  static constexpr int printerWidth = 80;

  Printer() = default;
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  ~Printer();

  int column() const override { return 1 + column_; }
  int width() const override { return printerWidth; }
  void writeText(std::string_view text) override;
  void endLine() override;

  bool opened() const noexcept { return opened_; }
  // The statement that sent the last byte.
  const CallSite& lastStatement() const noexcept { return lastStatement_; }
  // The end of a print job: a command must have taken every byte and ended well, a queue must
  // have taken the whole document and queued the job; either is then gone, and the next byte
  // starts a new one. A device stays open. The failure to raise, if any.
  [[nodiscard]] std::optional<Failure> finishJob();
  // Closes the line, sending nothing; a command still running is stopped, a queue's job that
  // has not been taken whole is cancelled.
  void close();

 private:
  void send(unsigned char byte);
  void put(unsigned char byte);
  void open();
  // Opens a print queue's job (`where` empty: the default queue); false when an unset printer
  // finds no queue to ask and is the parallel port instead.
  bool openQueue(std::string_view where);
  // Names the printer's device or command as the subject of a failure.
  void nameSubject();

  uint8_t column_ = 0;
  bool opened_ = false;
  bool afterCr_ = false;
  systemFiles::PrinterLink link_;
  std::unique_ptr<PrintQueueJob> queueJob_;  // while printing to a queue
  std::string subject_;  // the device, command or queue, once opened
  CallSite lastStatement_{};
};
