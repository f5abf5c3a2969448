// Start-up and the signals the run takes over.
//
// SIGINT and SIGQUIT are ignored for the whole run: Ctrl-C is a key, read by the line input, and
// must not stop the program from outside either (a terminal whose input is redirected can still
// send it). SIGHUP and SIGTERM are noted and end the run at the next safe point through program
// end. SIGPIPE is ignored so that a closed standard output is an ignored write failure, not death;
// SIGXFSZ likewise, so that a file-size limit makes a write fail like a full disk.
// SIGTSTP and SIGCONT are noted and followed at the next safe point too: the terminal is given
// back before the stop and taken again after it.
#include "runerror/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>

#include "runerror/run_error.h"

namespace {

struct Saved {
  int signal;
  struct sigaction action;
};

Saved saved[] = {{SIGINT, {}}, {SIGQUIT, {}}, {SIGHUP, {}}, {SIGTERM, {}}, {SIGPIPE, {}}, {SIGXFSZ, {}}};
bool taken = false;

Saved jobSignals[] = {{SIGTSTP, {}}, {SIGCONT, {}}};
bool jobControlTaken = false;

void onEndSignal(int signal) { RunError::noteSignal(signal); }

void onJobSignal(int signal) {
  if (signal == SIGTSTP) {
    RunError::noteStop();
  } else {
    RunError::noteContinued();
  }
}

void take(Saved& s, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key wait must wake up so that the run can end at once.
  action.sa_flags = 0;
  sigaction(s.signal, &action, &s.action);
}

// A standard stream that was closed before the start (`>&-`) is given the null device. Left
// free, its descriptor would be the next one a file open returns, and the screen text written
// to "standard output" would land in TEMPLIST.DAT or RESULTS.TXT. Returns whether standard
// error was one of them.
bool fillClosedStandardStreams() {
  bool errorClosed = false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDERR_FILENO) errorClosed = true;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return errorClosed;
}

bool sameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// A failure's line on standard error is for a caller who does not see the report: a script, a
// user whose standard error goes to a log, or a user at a terminal whose standard output is
// redirected (the report then goes into the redirected output, and only the typed answers are
// shown on the terminal). On the terminal the screen is drawn on, the line would land in the
// middle of the screen, which shows the report already.
bool errorLineWanted(bool errorClosed, bool stdoutIsConsole) {
  if (errorClosed) return false;
  return !stdoutIsConsole || !sameFile(STDERR_FILENO, STDOUT_FILENO);
}

// Only a terminal in the program's raw mode needs a stop handled: without one the system's own
// stop is right. A stop that whoever started the program ignores stays ignored.
void takeJobControl() {
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  for (Saved& s : jobSignals) take(s, onJobSignal);
  jobControlTaken = true;
}

}  // namespace

void startUp() {
  const bool errorClosed = fillClosedStandardStreams();
  for (Saved& s : saved) {
    const bool ends = s.signal == SIGHUP || s.signal == SIGTERM;
    take(s, ends ? onEndSignal : SIG_IGN);
  }
  taken = true;
  // Standard output first, then standard input; a terminal counts as the console.
  const bool out = isatty(STDOUT_FILENO) == 1;
  const bool in = isatty(STDIN_FILENO) == 1;
  runError().setConsoleFlags(in, out);
  runError().setErrorLine(errorLineWanted(errorClosed, out));
  if (in || out) takeJobControl();
}

void restoreSignals() {
  if (!taken) return;
  taken = false;
  for (Saved& s : saved) sigaction(s.signal, &s.action, nullptr);
  if (jobControlTaken) {
    jobControlTaken = false;
    for (Saved& s : jobSignals) sigaction(s.signal, &s.action, nullptr);
  }
}
