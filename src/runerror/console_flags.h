#pragma once

namespace runerror {

// Which standard streams are the console (a terminal), decided once at start-up. The run's
// failure report, its line input and its console set-up all read the one record.
struct ConsoleFlags {
  bool stdinIsConsole = false;
  bool stdoutIsConsole = false;
};

}  // namespace runerror
