#pragma once
// Every signal the run takes over, and everything a handler notes. A handler only notes what
// arrived; the run looks at it at its safe points, so nothing happens in the middle of a step.
//
// Taken at start: SIGINT and SIGQUIT ignored, SIGHUP and SIGTERM noted unless they were found
// ignored, SIGPIPE and SIGXFSZ ignored; SIGTSTP and SIGCONT noted where the terminal is in raw
// mode; SIGWINCH noted while a terminal display is drawn; the crash signals answered by giving
// the terminal back.
#include <csignal>
#include <string_view>

namespace runerror {

namespace signals {

// The dispositions the run has taken, each with the one it found, so that it can be given back.
// The run has one, made with it and handed to what installs a handler.
class Dispositions {
 public:
  Dispositions() = default;
  Dispositions(const Dispositions&) = delete;
  Dispositions& operator=(const Dispositions&) = delete;

  // SIGINT and SIGQUIT ignored for the whole run: Ctrl-C is a key, read by the line input, and
  // must not stop the program from outside either (a terminal whose input is redirected can still
  // send it). SIGHUP and SIGTERM are noted and end the run at the next safe point, unless
  // whoever started the program ignores them (as nohup does the hang-up): those stay ignored,
  // a signal blocked as well stays so, and nothing of them is taken or given back. SIGPIPE is
  // ignored so that a closed standard output is an ignored write failure, not death; SIGXFSZ
  // likewise, so that a file-size limit makes a write fail like a full disk.
  void takeForRun();
  // SIGTSTP and SIGCONT noted, so that the terminal is given back before a stop and taken again
  // after it. A stop that whoever started the program ignores stays ignored.
  void takeJobControl();
  // SIGWINCH noted while a terminal display is drawn; given back when it is finished.
  void watchResize();
  void stopWatchingResize();
  // Every disposition taken given back. Later calls do nothing.
  void restore();

 private:
  struct Taken {
    int signal;
    struct sigaction before;
    bool taken;
  };

  Taken& slot(int signal);
  void take(int signal, void (*handler)(int));
  void giveBack(int signal);

  Taken taken_[9] = {{SIGINT, {}, false},  {SIGQUIT, {}, false}, {SIGHUP, {}, false},
                     {SIGTERM, {}, false}, {SIGPIPE, {}, false}, {SIGXFSZ, {}, false},
                     {SIGTSTP, {}, false}, {SIGCONT, {}, false}, {SIGWINCH, {}, false}};
};

// A fault of our own (a crash) must not leave the user's terminal in raw mode with the cursor
// hidden: the settings standard input has now are put back and `resetBytes` written to a
// terminal standard output, then the signal takes its course.
void guardAgainstCrashes(std::string_view resetBytes);

// Program end, before the terminal is cooked again: its Ctrl-C, Ctrl-\ and Ctrl-Z, and after
// it a hang-up or SIGTERM, are held back, so that one arriving in the last instant dies with
// the process instead of killing or stopping it before it exits with its own status.
void holdTerminalKeys();
void holdEndSignals();

// Whether anything noted waits to be followed: an end signal, a stop or a continue.
bool pending() noexcept;
// Whether a SIGHUP or SIGTERM is noted, and left noted: a wait below the statements gives up on
// it and leaves the end to whoever owns the statement.
bool endPending() noexcept;
// The noted SIGHUP or SIGTERM (0 for none), forgotten once taken.
int takeEndSignal() noexcept;
bool takeStop() noexcept;
bool takeContinued() noexcept;
bool takeResize() noexcept;

// The signals that wake a key wait: the ones that end the run, stop and continue it, and the
// resize. A wait holds them back while it looks at what has arrived, and lets them in while it
// sleeps.
sigset_t wakingSignals();
// `mask` with the waking signals let in: the mask for a wait that must wake on them, whatever
// was blocked before it.
sigset_t lettingWakingIn(sigset_t mask);

// Stops the process until it is continued, as a stop from the terminal would.
void stopUntilContinued();

// Before a printer command is started: a SIGCHLD ignored by whoever started the program would
// reap the command unseen, and its status with it.
void letChildrenBeWaitedFor();
// In the command's process between fork and exec (async-signal-safe): the system's own
// handling of a closed pipe and a file-size limit, and nothing held back.
void standardForCommand();

}  // namespace signals

}  // namespace runerror
