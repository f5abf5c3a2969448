#pragma once
// The command line: the program takes no arguments for its run. -h or --help and --version answer
// on standard output, anything else is a usage error; none of them touches the terminal or a file.

// Returns -1 when the run goes ahead (no arguments), else the exit status to end with at once.
int answerCommandLine(int argc, const char* const* argv);
