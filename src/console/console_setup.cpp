// The console for one run, decided once at start-up:
// - standard output a terminal: the screen model is drawn on it by the renderer;
// - standard output redirected: printed text goes to the plain stream writer; if standard input
//   is still a terminal, the typed answer is echoed on that terminal;
// - standard input a terminal: keys come from it in raw mode; otherwise every byte is a key.
// Program end writes its report and prompt through here and gives the terminal back.
#include "console/console_setup.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "console/console_writer.h"
#include "console/line_input.h"
#include "console/stream_keyboard.h"
#include "console/stream_writer.h"
#include "console/terminal_display.h"
#include "console/terminal_keyboard.h"
#include "console/terminal_profile.h"
#include "console/text_screen.h"

// The address sanitizer reports crashes itself and must keep its own handlers.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// A fault of our own (a crash) must not leave the user's terminal in raw mode with the cursor
// hidden: the settings from before the run are put back and the pen reset, then the signal takes
// its course. Only async-signal-safe calls here.
[[maybe_unused]] termios settingsBeforeRun{};
[[maybe_unused]] bool haveSettingsBeforeRun = false;
[[maybe_unused]] constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The terminal's own pen and cursor, in its vocabulary, made before any crash can happen.
char resetBytes[256] = "";
size_t resetLength = 0;

void keepResetBytes(const std::string& bytes) {
  const std::string text = bytes + "\r\n";
  if (text.size() > sizeof resetBytes) return;
  std::memcpy(resetBytes, text.data(), text.size());
  resetLength = text.size();
}

[[maybe_unused]] void onCrash(int signal) {
  if (haveSettingsBeforeRun) tcsetattr(STDIN_FILENO, TCSANOW, &settingsBeforeRun);
  if (isatty(STDOUT_FILENO) == 1 && resetLength > 0) {
    ssize_t ignored = write(STDOUT_FILENO, resetBytes, resetLength);
    static_cast<void>(ignored);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void guardAgainstCrashes() {
#if !defined(UNDER_ADDRESS_SANITIZER)
  haveSettingsBeforeRun = tcgetattr(STDIN_FILENO, &settingsBeforeRun) == 0;
  for (int signal : crashSignals) std::signal(signal, onCrash);
#endif
}

class RunConsole final : public ConsolePort {
 public:
  void start(bool stdinIsConsole, bool stdoutIsConsole) {
    TextScreen& screen = textScreen();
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
      if (!terminal.profile) {
        std::fprintf(stderr, "%s\n", terminal.problem.c_str());
        std::exit(unusableTerminalStatus);
      }
      display_.emplace(screen, displayFd, *terminal.profile);
      keepResetBytes(display_->releaseBytes());
    }
    if (!stdoutIsConsole) {
      stream_.emplace(STDOUT_FILENO);
      screen.redirectTo(&*stream_);
      report_ = &streamReport_.emplace(*stream_);
    } else {
      report_ = &screenReport_.emplace(screen);
    }
    if (display_) screen.attachView(&*display_);

    KeySource* keys = nullptr;
    if (stdinIsConsole) {
      guardAgainstCrashes();
      terminalKeys_.emplace(STDIN_FILENO);
      terminalKeys_->setWakeHook(&RunConsole::onWake);
      keys = &*terminalKeys_;
    } else {
      streamKeys_.emplace(STDIN_FILENO);
      streamKeys_->setWakeHook(&RunConsole::onWake);
      keys = &*streamKeys_;
    }
    LineInput& input = lineInput();
    input.setKeySource(*keys);
    input.setConsoleFlags(stdinIsConsole, stdoutIsConsole);
    keys_ = keys;
  }

  void writeReport(std::string_view text) override { report_->write(text); }

  void reportLineEnd() override { report_->lineEnd(); }

  void discardKeys() override {
    if (keys_ != nullptr) keys_->discardWaiting();
  }

  void waitForAnyKey() override {
    textScreen().sync();
    Key key;
    if (keys_ != nullptr) keys_->nextKey(key);
  }

  void restore() override {
    TextScreen& screen = textScreen();
    screen.endOfRun();
    if (display_) display_->finish();
    if (stream_) stream_->flush();
    if (terminalKeys_) terminalKeys_->restore();
    if (echoFd_ >= 0) ::close(echoFd_);
    echoFd_ = -1;
  }

  void suspend() override {
    if (display_) display_->suspend();
    if (terminalKeys_) terminalKeys_->suspend();
  }

  void resume() override {
    if (terminalKeys_) terminalKeys_->resume();
    if (display_) display_->redrawAll();
  }

 private:
  // A key wait woken by a signal: end the run if it was a hang-up or SIGTERM, else redraw (the
  // terminal may have changed size).
  static void onWake() {
    runError().checkSignals();
    textScreen().sync();
  }

  std::optional<StreamWriter> stream_;
  std::optional<StreamReportWriter> streamReport_;
  std::optional<ConsoleWriter> screenReport_;
  ReportWriter* report_ = nullptr;
  std::optional<TerminalDisplay> display_;
  std::optional<TerminalKeyboard> terminalKeys_;
  std::optional<StreamKeyboard> streamKeys_;
  KeySource* keys_ = nullptr;
  int echoFd_ = -1;
};

RunConsole runConsole;

}  // namespace

ConsolePort& startConsole(bool stdinIsConsole, bool stdoutIsConsole) {
  runConsole.start(stdinIsConsole, stdoutIsConsole);
  return runConsole;
}
