#pragma once
// Where the printer "LPT1" leads and how long it is waited for, as the run's environment sets
// them: read once at the start and handed to the file table.
//
// DRAVSEEK_PRINTER: unset or empty, the print scheduler's default destination as lp chooses it,
// or the parallel printer /dev/lp0 when no scheduler answers or nothing names a default;
// "cups:NAME" or "cups:NAME/INSTANCE", that destination ("cups:" alone, the default one);
// "|command", the standard input of the command run by /bin/sh; anything else, the path of a
// character device. DRAVSEEK_PRINTER_TIMEOUT, in seconds, is how long a command may go without
// taking a byte, or without ending once it has them all, and how long a whole print on a queue
// may take, before the printer is not ready.
#include <chrono>
#include <string>

namespace files {

struct PrinterSettings {
  // Long enough for a spooler to take a job, or for a printer to warm up and feed paper.
  static constexpr std::chrono::milliseconds defaultPatience{30'000};

  std::string where;  // DRAVSEEK_PRINTER as set; empty when unset
  std::chrono::milliseconds patience = defaultPatience;

  // From the two settings' texts, either of them null when unset. A timeout that is not a
  // positive number of seconds, up to a day, leaves the default.
  static PrinterSettings from(const char* printer, const char* timeout);
};

}  // namespace files
