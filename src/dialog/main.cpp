// DRAVSEEK: searches a DRAVLIST for up to 50 words and writes the matching lines to RESULTS.TXT.
#include <new>

#include "console/console_setup.h"
#include "dialog/command_line.h"
#include "dialog/search_dialog.h"
#include "files/file_table.h"
#include "runerror/run_error.h"
#include "runerror/startup.h"

int main(int argc, char** argv) {
  // Before anything takes over the terminal or the signals.
  if (const int status = answerCommandLine(argc, argv); status >= 0) return status;
  startUp();
  RunError& run = runError();
  ConsolePort& console = startConsole(run.stdinIsConsole(), run.stdoutIsConsole());
  run.attach(&console, &fileTable());
  // A memory shortage while the program runs is the numbered error, through the failure report.
  std::set_new_handler([] { runError().raiseError(Failure::OutOfMemory); });
  run.markStarted();
  dialog::runSearchDialog();
}
