#pragma once
// The printer's line, and the command that can stand in for a printer: a shell started with the
// print job on its standard input, given a time limit for each byte and for its end, waited
// for, and stopped when the run no longer needs it.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "runerror/failure.h"
#include "runerror/fault.h"

namespace files {

namespace systemFiles {

using Clock = std::chrono::steady_clock;

// The printer's line: a character device, or the pipe into a spooler command.
struct PrinterLink {
  int fd = -1;
  pid_t spooler = -1;      // the command's shell, leader of a process group of its own
  int spoolerHandle = -1;  // readable once the shell has ended; -1 where the system has none
  // How long the command may go without taking a byte, or without ending once it has them all.
  std::chrono::milliseconds patience{};
  // How the run follows a stop or a continue that comes while it waits for the command; the
  // wait then goes on. None: the stop waits for the wait to end.
  const std::function<void()>* followStops = nullptr;
};

runerror::Result<PrinterLink> startSpooler(const std::string& command,
                                           std::chrono::milliseconds patience);
// The command's pipe is full: waits for room in it, or for nobody left to read it, for one
// slice. The patience counts from the first time the pipe was full (`deadline`, set then);
// once it is spent, the byte was not taken in time. A hang-up or SIGTERM ends the wait as
// interrupted, as it does every wait for the command; a stop is followed within it.
runerror::Outcome awaitRoom(PrinterLink& link, std::optional<Clock::time_point>& deadline);
// Nobody reads the pipe any more, with bytes still to go: the failure to raise.
[[nodiscard]] runerror::Fault spoolerGone(PrinterLink& link);
// The end of a print job on a command: the command must take every byte sent, then end with
// status 0. Returns no failure with the line closed, or the failure to raise; the command may
// then still be running, for closePrinter to stop. Nothing to do for a device.
runerror::Outcome finishSpooler(PrinterLink& link);
// Closes the line. A command still running is told to stop (SIGTERM to its process group,
// SIGKILL after a short grace) and waited for; how it ended is not judged.
void closePrinter(PrinterLink& link);

}  // namespace systemFiles

}  // namespace files
