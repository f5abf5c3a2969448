// DRAVSEEK: searches a DRAVLIST for up to 50 words and writes the matching lines to RESULTS.TXT.
#include <cstdlib>
#include <new>

#include "console/console_setup.h"
#include "console/line_input.h"
#include "console/text_screen.h"
#include "dialog/command_line.h"
#include "dialog/search_dialog.h"
#include "files/file_table.h"
#include "runerror/run_error.h"
#include "runerror/startup.h"

using console::LineInput;
using console::RunConsole;
using console::TextScreen;
using files::FileTable;
using files::FileTableOptions;
using files::PrinterSettings;
using runerror::FatalCondition;
using runerror::RunError;
using runerror::StartFacts;
namespace signals = runerror::signals;
using runerror::startUp;

namespace {

// The new-handler takes no argument: the one way it has to the run's end. Set in main only.
RunError* endForNewHandler = nullptr;

// The run's file table as the defaults have it, with the printer's settings read once, here.
FileTableOptions tableOptions() {
  FileTableOptions options;
  options.printer = PrinterSettings::from(std::getenv("DRAVSEEK_PRINTER"),
                                          std::getenv("DRAVSEEK_PRINTER_TIMEOUT"));
  return options;
}

// The run: the signals and the facts of start-up, its screen, file table and the console it is
// shown and typed on, its line input, and its end, each made here in that order and handed to
// what uses it. The end is main's, still in its start-up form, and made whole last: until then a
// failure ends the run in its start-up form, which has no terminal to give back. So nothing that
// takes memory is made once the console has the terminal in raw mode: the file table comes
// before it, and the line input takes none.
class Run {
 public:
  explicit Run(RunError& end)
      : end_(end),
        facts_(started(startUp(signals_))),
        screen_(end_),
        files_(end_, tableOptions()),
        console_(screen_, signals_, facts_.console, end_),
        input_(end_, screen_.print(), screen_.editing(), console_.keys(), facts_.console) {
    end_.start({.console = &console_,
                .files = &files_.closer(),
                .flags = &facts_.console,
                .signals = &signals_,
                .errorLine = facts_.errorLine});
    files_.setBeforeBlockingRead([this] { screen_.sync(); });
    // A memory shortage while the program runs is the numbered error, through the failure report.
    std::set_new_handler([] { endForNewHandler->outOfMemory(); });
  }

  StartFacts started(std::optional<StartFacts> facts) {
    if (!facts) end_.raiseFatal(FatalCondition::StartupOutOfMemory);
    return *facts;
  }

  [[noreturn]] void go() {
    dialog::runSearchDialog(
        {.screen = screen_.print(), .input = input_, .files = files_, .end = end_});
  }

 private:
  signals::Dispositions signals_;
  RunError& end_;
  const StartFacts facts_;
  TextScreen screen_;
  FileTable files_;
  RunConsole console_;
  LineInput input_;
};

}  // namespace

int main(int argc, char** argv) {
  // Until the run has started, no memory is the start-up's own failure, in its short form; an
  // allocation that failed with nobody to catch it would abort the program instead.
  RunError end;
  endForNewHandler = &end;
  std::set_new_handler([] { endForNewHandler->raiseFatal(FatalCondition::StartupOutOfMemory); });
  // Before anything takes over the terminal or the signals.
  if (const int status = answerCommandLine(argc, argv); status >= 0) return status;
  Run run(end);
  run.go();
}
