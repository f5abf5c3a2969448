#pragma once
// Sets up the screen and the keyboard for the run: the terminal in raw mode and the renderer where
// standard input and output are terminals, the plain stream reader and writer where they are not.
#include "runerror/run_error.h"

// The exit status when standard output (or the terminal that echoes the answers) is a terminal
// the program cannot draw on: TERM unset or unknown, or no cursor addressing. Nothing is drawn;
// one line on standard error says what is missing.
inline constexpr int unusableTerminalStatus = 1;

// Returns what program end uses to write its report, wait for a key and give the terminal back.
ConsolePort& startConsole(bool stdinIsConsole, bool stdoutIsConsole);
