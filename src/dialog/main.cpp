// DRAVSEEK: searches a DRAVLIST for up to 50 words and writes the matching lines to RESULTS.TXT.
#include <new>

#include "console/console_setup.h"
#include "console/line_input.h"
#include "console/text_screen.h"
#include "dialog/command_line.h"
#include "dialog/search_dialog.h"
#include "files/file_table.h"
#include "runerror/run_error.h"
#include "runerror/startup.h"

namespace {

// The run: its screen, line input and file table, the console they are shown and typed on, and
// the signals, made here and handed to what uses them. The failure report is the one service
// reached from everywhere, the system calls below the file table included; the run uses it by
// reference too.
class Run {
 public:
  Run() : input_(screen_), console_(screen_, input_, end_, signals_) {}

  void start() {
    const StartFacts facts = startUp(signals_);
    end_.useSignals(signals_);
    flags_ = facts.console;
    end_.useConsoleFlags(flags_);
    end_.setErrorLine(facts.errorLine);
    console_.start(flags_);
    files_.setBeforeBlockingRead([this] { screen_.sync(); });
    end_.attach(&console_, &files_);
    // A memory shortage while the program runs is the numbered error, through the failure report.
    std::set_new_handler([] { runError().raiseError(Failure::OutOfMemory); });
    end_.markStarted();
  }

  [[noreturn]] void go() { dialog::runSearchDialog({.screen = screen_, .input = input_, .files = files_}); }

 private:
  RunError& end_ = runError();
  signals::Dispositions signals_;
  TextScreen screen_;
  LineInput input_;
  FileTable files_;
  ConsoleFlags flags_;
  RunConsole console_;
};

}  // namespace

int main(int argc, char** argv) {
  // Until the run has started, no memory is the start-up's own failure, in its short form; an
  // allocation that failed with nobody to catch it would abort the program instead.
  std::set_new_handler([] { runError().raiseFatal(FatalCondition::StartupOutOfMemory); });
  // Before anything takes over the terminal or the signals.
  if (const int status = answerCommandLine(argc, argv); status >= 0) return status;
  Run run;
  run.start();
  run.go();
}
