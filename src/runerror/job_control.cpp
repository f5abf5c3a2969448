// Following what the signal handlers noted, at a safe point: a hang-up or SIGTERM ends the run;
// a stop from outside (kill -TSTP, or a shell's) and the continue after it give the terminal back
// and take it again between two steps of the run, never in the middle of one.
#include "runerror/run_error.h"
#include "runerror/signals.h"

void RunError::followSignals() {
  if (const int signal = signals::takeEndSignal()) endOnSignal(signal);
  followJobControl();
}

void RunError::followJobControl() {
  if (signals::takeStop()) {
    if (console_ != nullptr) console_->suspend();
    signals::stopUntilContinued();
  }
  // After this program's own stop, or after a SIGSTOP it could not see: a shell gives a stopped
  // job's terminal its own settings, and its output covers the screen.
  if (signals::takeContinued()) {
    if (console_ != nullptr) console_->resume();
  }
}
