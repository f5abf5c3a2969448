// Job control: a stop from outside (kill -TSTP, or a shell's) and the continue after it. Both
// are noted by their handlers and followed at the next safe point, so the terminal is given
// back and taken again between two steps of the run, never in the middle of one.
#include <csignal>

#include "runerror/run_error.h"

volatile std::sig_atomic_t RunError::stopAsked_ = 0;
volatile std::sig_atomic_t RunError::continued_ = 0;

namespace {

// Stops the process until it is continued. The stop signal with its default action tells a shell
// that the job stopped as if from the terminal. A process group without a shell to continue it
// (orphaned) has that stop thrown away by the system; whoever sent it can still continue the
// program, so then it stops for certain.
void stopUntilContinued(volatile std::sig_atomic_t& continued) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &defaultAction, &ours);
  // A key wait holds both back while it looks at what has arrived; the stop and the continue
  // must get through here.
  sigset_t stopAndContinue;
  sigemptyset(&stopAndContinue);
  sigaddset(&stopAndContinue, SIGTSTP);
  sigaddset(&stopAndContinue, SIGCONT);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &stopAndContinue, &before);
  continued = 0;
  std::raise(SIGTSTP);
  // The continue's handler runs before the raise returns: without it, nothing stopped.
  if (continued == 0) std::raise(SIGSTOP);
  sigaction(SIGTSTP, &ours, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void RunError::followJobControl() {
  if (stopAsked_ != 0) {
    stopAsked_ = 0;
    if (console_ != nullptr) console_->suspend();
    stopUntilContinued(continued_);
  }
  // After this program's own stop, or after a SIGSTOP it could not see: a shell gives a stopped
  // job's terminal its own settings, and its output covers the screen.
  if (continued_ != 0) {
    continued_ = 0;
    if (console_ != nullptr) console_->resume();
  }
}
