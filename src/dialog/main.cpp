// DRAVSEEK: searches a DRAVLIST for up to 50 words and writes the matching lines to RESULTS.TXT.
#include "console/console_setup.h"
#include "dialog/search_dialog.h"
#include "files/file_table.h"
#include "runerror/run_error.h"
#include "runerror/startup.h"

int main() {
  startUp();
  RunError& run = runError();
  ConsolePort& console = startConsole(run.stdinIsConsole(), run.stdoutIsConsole());
  run.attach(&console, &fileTable());
  run.markStarted();
  dialog::runSearchDialog();
}
