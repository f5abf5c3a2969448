#pragma once
// Sets up the screen and the keyboard for the run: the terminal in raw mode and the renderer where
// standard input and output are terminals, the plain stream reader and writer where they are not.
#include "runerror/run_error.h"

// Returns what program end uses to write its report, wait for a key and give the terminal back.
ConsolePort& startConsole(bool stdinIsConsole, bool stdoutIsConsole);
