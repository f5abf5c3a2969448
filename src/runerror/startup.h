#pragma once
// Start-up: the standard streams made safe to use, the console flags decided, and the signals
// taken over for the run. Program end gives the signals back.
#include "runerror/console_flags.h"
#include "runerror/signals.h"

struct StartFacts {
  ConsoleFlags console;
  // Whether a failure report also writes its line on standard error.
  bool errorLine = false;
};

class RunError;

// Also keeps room back for the end of a run that runs out of memory; without room to start in,
// `run` ends it in its start-up form.
StartFacts startUp(signals::Dispositions& signals, RunError& run);

// The room kept back at start-up, given back for the end of the run once memory has run out.
// Later calls do nothing.
void giveBackRoomForEnd();
