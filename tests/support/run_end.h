#pragma once
// The run's end as it stands before a run is made (no console, no files, not started), for
// tests that make a screen, a line input or a file table without a whole run: a failure they
// raise ends the process with the bare text of its message and status 255.
#include "runerror/run_error.h"

inline runerror::RunError& endBeforeTheRun() {
  static runerror::RunError end;
  return end;
}
