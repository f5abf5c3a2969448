// The signals of the run: what is installed, what the handlers note, and what is given back.
#include "runerror/signals.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace runerror {

// The address sanitizer reports crashes itself and must keep its own handlers.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// One note per kind of signal, written by its handler only.
volatile std::sig_atomic_t endSignal = 0;  // SIGHUP or SIGTERM: which one
volatile std::sig_atomic_t stopAsked = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t resized = 0;

void onEndSignal(int signal) { endSignal = signal; }

void onJobSignal(int signal) {
  if (signal == SIGTSTP) {
    stopAsked = 1;
  } else {
    continued = 1;
  }
}

void onResize(int) { resized = 1; }

// Whether the flag was set, leaving it clear: a signal arriving just after is seen the next time.
bool taken(volatile std::sig_atomic_t& flag) noexcept {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

void block(std::initializer_list<int> which) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : which) sigaddset(&set, signal);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

// What the crash handler puts back, made before any crash can happen. Only async-signal-safe
// calls in the handler.
[[maybe_unused]] termios settingsBeforeRun{};
[[maybe_unused]] bool haveSettingsBeforeRun = false;
[[maybe_unused]] constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
[[maybe_unused]] char resetBytes[256] = "";
[[maybe_unused]] size_t resetLength = 0;

[[maybe_unused]] void onCrash(int signal) {
  if (haveSettingsBeforeRun) tcsetattr(STDIN_FILENO, TCSANOW, &settingsBeforeRun);
  if (isatty(STDOUT_FILENO) == 1 && resetLength > 0) {
    ssize_t ignored = write(STDOUT_FILENO, resetBytes, resetLength);
    static_cast<void>(ignored);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Ignored by whoever started the program, as nohup ignores the hang-up: that choice is theirs to
// make, and an ignored signal stays ignored through exec for just that reason.
bool ignoredAtStart(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

namespace signals {

Dispositions::Taken& Dispositions::slot(int signal) {
  for (Taken& t : taken_) {
    if (t.signal == signal) return t;
  }
  return taken_[0];  // not reached: every signal taken has its slot
}

void Dispositions::take(int signal, void (*handler)(int)) {
  Taken& t = slot(signal);
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key wait must wake up, so that the run can end, stop or redraw at once.
  action.sa_flags = 0;
  struct sigaction before {};
  if (sigaction(signal, &action, &before) != 0) return;
  // Taken twice, the first disposition found is the one to give back.
  if (!t.taken) t.before = before;
  t.taken = true;
  // A parent may have started the program with the signal blocked; a handler that never runs
  // would leave the run unable to end, stop or redraw on it.
  if (handler != SIG_IGN) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
  }
}

void Dispositions::giveBack(int signal) {
  Taken& t = slot(signal);
  if (!t.taken) return;
  t.taken = false;
  sigaction(signal, &t.before, nullptr);
}

void Dispositions::takeForRun() {
  for (int signal : {SIGINT, SIGQUIT}) take(signal, SIG_IGN);
  for (int signal : {SIGHUP, SIGTERM}) {
    if (!ignoredAtStart(signal)) take(signal, onEndSignal);
  }
  for (int signal : {SIGPIPE, SIGXFSZ}) take(signal, SIG_IGN);
}

void Dispositions::takeJobControl() {
  if (ignoredAtStart(SIGTSTP)) return;
  for (int signal : {SIGTSTP, SIGCONT}) take(signal, onJobSignal);
}

void Dispositions::watchResize() {
  take(SIGWINCH, onResize);
  resized = 0;
}

void Dispositions::stopWatchingResize() { giveBack(SIGWINCH); }

void Dispositions::restore() {
  for (Taken& t : taken_) giveBack(t.signal);
}

void guardAgainstCrashes(std::string_view bytes) {
#if !defined(UNDER_ADDRESS_SANITIZER)
  const std::string_view lineEnd = "\r\n";
  if (bytes.size() + lineEnd.size() <= sizeof resetBytes) {
    std::memcpy(resetBytes, bytes.data(), bytes.size());
    std::memcpy(resetBytes + bytes.size(), lineEnd.data(), lineEnd.size());
    resetLength = bytes.size() + lineEnd.size();
  }
  haveSettingsBeforeRun = tcgetattr(STDIN_FILENO, &settingsBeforeRun) == 0;
  for (int signal : crashSignals) std::signal(signal, onCrash);
#else
  static_cast<void>(bytes);
#endif
}

sigset_t wakingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, signal);
  return set;
}

sigset_t lettingWakingIn(sigset_t mask) {
  const sigset_t waking = wakingSignals();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&waking, signal) == 1) sigdelset(&mask, signal);
  }
  return mask;
}

void holdTerminalKeys() { block({SIGINT, SIGQUIT, SIGTSTP}); }

void holdEndSignals() { block({SIGHUP, SIGTERM}); }

bool pending() noexcept { return endSignal != 0 || stopAsked != 0 || continued != 0; }

bool endPending() noexcept { return endSignal != 0; }

int takeEndSignal() noexcept {
  const int signal = endSignal;
  endSignal = 0;
  return signal;
}

bool takeStop() noexcept { return taken(stopAsked); }

bool takeContinued() noexcept { return taken(continued); }

bool takeResize() noexcept { return taken(resized); }

// The stop signal with its default action tells a shell that the job stopped as if from the
// terminal. A process group without a shell to continue it (orphaned) has that stop thrown away
// by the system; whoever sent it can still continue the program, so then it stops for certain.
void stopUntilContinued() {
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

void letChildrenBeWaitedFor() {
  struct sigaction child {};
  if (sigaction(SIGCHLD, nullptr, &child) == 0 && child.sa_handler == SIG_IGN) {
    child.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &child, nullptr);
  }
}

void standardForCommand() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &standard, nullptr);
  sigaction(SIGXFSZ, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace signals

}  // namespace runerror
