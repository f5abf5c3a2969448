// Start-up and the signals the run takes over.
//
// SIGINT and SIGQUIT are ignored for the whole run: Ctrl-C is a key, read by the line input, and
// must not stop the program from outside either (a terminal whose input is redirected can still
// send it). SIGHUP and SIGTERM are noted and end the run at the next safe point through program
// end. SIGPIPE is ignored so that a closed standard output is an ignored write failure, not death;
// SIGXFSZ likewise, so that a file-size limit makes a write fail like a full disk.
#include "runerror/startup.h"

#include <fcntl.h>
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

void onEndSignal(int signal) { RunError::noteSignal(signal); }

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
// to "standard output" would land in TEMPLIST.DAT or RESULTS.TXT.
void fillClosedStandardStreams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

void startUp() {
  fillClosedStandardStreams();
  for (Saved& s : saved) {
    const bool ends = s.signal == SIGHUP || s.signal == SIGTERM;
    take(s, ends ? onEndSignal : SIG_IGN);
  }
  taken = true;
  // Standard output first, then standard input; a terminal counts as the console.
  const bool out = isatty(STDOUT_FILENO) == 1;
  const bool in = isatty(STDIN_FILENO) == 1;
  runError().setConsoleFlags(in, out);
}

void restoreSignals() {
  if (!taken) return;
  taken = false;
  for (Saved& s : saved) sigaction(s.signal, &s.action, nullptr);
}
