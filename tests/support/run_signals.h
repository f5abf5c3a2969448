#pragma once
// A hang-up or SIGTERM as the run meets one: raised for real, into the handlers the run installs.
// Only for the child of a death test, whose dispositions are never given back.
#include <csignal>

#include "runerror/signals.h"

inline void takeRunSignals() {
  static runerror::signals::Dispositions run;
  run.takeForRun();
}

inline void raiseEndSignal(int signal) {
  takeRunSignals();
  std::raise(signal);
}
