// The console for one run, decided once at start-up:
// - standard output a terminal: the screen model is drawn on it by the renderer;
// - standard output redirected: printed text goes to the plain stream writer; if standard input
//   is still a terminal, the typed answer is echoed on that terminal;
// - standard input a terminal: keys come from it in raw mode; otherwise every byte is a key.
// Program end writes its report and prompt through here and gives the terminal back.
#include "console/console_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include "console/terminal_profile.h"
#include "runerror/signals.h"

using runerror::ConsoleFlags;
using runerror::RunError;
namespace signals = runerror::signals;

namespace console {

RunConsole::RunConsole(TextScreen& screen, signals::Dispositions& signals,
                       const ConsoleFlags& flags, RunError& run)
    : screen_(screen), signals_(signals), run_(run) {
  const bool stdinIsConsole = flags.stdinIsConsole;
  const bool stdoutIsConsole = flags.stdoutIsConsole;
  int displayFd = -1;
  if (stdoutIsConsole) {
    displayFd = STDOUT_FILENO;
  } else if (stdinIsConsole) {
    echoFd_ = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    displayFd = echoFd_;
  }
  if (displayFd >= 0) {
    // Before anything is drawn or the keyboard is touched: a terminal the program cannot
    // place the cursor on would show a scrambled screen and an answer typed blind.
    ProfileOrProblem terminal = readTerminalProfile(displayFd);
    if (!terminal.profile) run_.refuseToStart(terminal.problem, unusableTerminalStatus);
    display_.emplace(screen.frames(), displayFd, *terminal.profile, signals_);
  }
  if (!stdoutIsConsole) {
    stream_.emplace(STDOUT_FILENO);
    screen.redirectTo(&*stream_);
    report_ = &streamReport_.emplace(*stream_);
  } else {
    report_ = &screenReport_.emplace(screen.report());
  }
  if (display_) screen.attachView(&*display_);

  KeySource* keys = nullptr;
  if (stdinIsConsole) {
    signals::guardAgainstCrashes(display_ ? display_->releaseBytes() : std::string());
    terminalKeys_.emplace(STDIN_FILENO);
    terminalKeys_->setWakeHook([this] { onWake(); });
    keys = &*terminalKeys_;
  } else {
    streamKeys_.emplace(STDIN_FILENO);
    streamKeys_->setWakeHook([this] { onWake(); });
    keys = &*streamKeys_;
  }
  keys_ = keys;
}

void RunConsole::writeReport(std::string_view text) { report_->write(text); }

void RunConsole::reportLineEnd() { report_->lineEnd(); }

void RunConsole::discardKeys() {
  if (keys_ != nullptr) keys_->discardWaiting();
}

void RunConsole::waitForAnyKey() {
  screen_.sync();
  Key key;
  if (keys_ != nullptr) keys_->nextKey(key);
}

void RunConsole::restore() {
  screen_.report().endOfRun();
  if (display_) display_->finish();
  if (stream_) stream_->flush();
  if (terminalKeys_) terminalKeys_->restore();
  if (echoFd_ >= 0) ::close(echoFd_);
  echoFd_ = -1;
}

void RunConsole::suspend() {
  if (display_) display_->suspend();
  if (terminalKeys_) terminalKeys_->suspend();
}

void RunConsole::resume() {
  if (terminalKeys_) terminalKeys_->resume();
  if (display_) display_->redrawAll();
}

void RunConsole::onWake() {
  run_.checkSignals();
  screen_.sync();
}

}  // namespace console
