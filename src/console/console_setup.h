#pragma once
// Sets up the screen and the keyboard for the run: the terminal in raw mode and the renderer where
// standard input and output are terminals, the plain stream reader and writer where they are not.
#include <optional>

#include "console/console_writer.h"
#include "console/key.h"
#include "console/stream_keyboard.h"
#include "console/stream_writer.h"
#include "console/terminal_display.h"
#include "console/terminal_keyboard.h"
#include "console/text_screen.h"
#include "runerror/console_flags.h"
#include "runerror/run_error.h"
#include "runerror/signals.h"

namespace console {

// The exit status when standard output (or the terminal that echoes the answers) is a terminal
// the program cannot draw on: TERM unset or unknown, or no cursor addressing. Nothing is drawn;
// one line on standard error says what is missing.
inline constexpr int unusableTerminalStatus = 1;

// The console of one run: what program end uses to write its report, wait for a key and give
// the terminal back.
class RunConsole final : public runerror::ConsolePort {
 public:
  // Decided once, from which standard streams are the console. A terminal the program cannot
  // draw on ends the run here through `run`, before it has started; later, a key wait woken by
  // a hang-up or SIGTERM ends it there.
  RunConsole(TextScreen& screen, runerror::signals::Dispositions& signals,
             const runerror::ConsoleFlags& flags, runerror::RunError& run);
  RunConsole(const RunConsole&) = delete;
  RunConsole& operator=(const RunConsole&) = delete;

  // Where the run's typed answers come from.
  KeySource& keys() { return *keys_; }

  void writeReport(std::string_view text) override;
  void reportLineEnd() override;
  void discardKeys() override;
  void waitForAnyKey() override;
  void restore() override;
  void suspend() override;
  void resume() override;

 private:
  // A key wait woken by a signal: end the run if it was a hang-up or SIGTERM, else redraw (the
  // terminal may have changed size).
  void onWake();

  TextScreen& screen_;
  runerror::signals::Dispositions& signals_;
  runerror::RunError& run_;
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

}  // namespace console
