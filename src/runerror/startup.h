#pragma once
// Start-up: the standard streams made safe to use, the console flags decided, and the signals
// taken over for the run. Program end gives the signals back.
#include <optional>

#include "runerror/console_flags.h"
#include "runerror/signals.h"

namespace runerror {

struct StartFacts {
  ConsoleFlags console;
  // Whether a failure report also writes its line on standard error.
  bool errorLine = false;
};

// Also keeps room back for the end of a run that runs out of memory. None without the room the
// start needs: the run then ends in "Out of memory", in its start-up form.
std::optional<StartFacts> startUp(signals::Dispositions& signals);

// The room kept back at start-up, given back for the end of the run once memory has run out.
// Later calls do nothing.
void giveBackRoomForEnd();

}  // namespace runerror
