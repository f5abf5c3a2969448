/*
 * Runs the terminal and stream keyboards against real descriptors: a test writes bytes into one
 * end of a pseudo-terminal or pipe and compares the keys that come out of the other. Terminal
 * settings are read back with tcgetattr to see what the keyboard changed and what it gave back.
 * Bytes may take a moment to cross a pseudo-terminal, so tests that depend on their arrival poll
 * for it with a time limit. The wake hooks are plain functions without arguments and reach their
 * test through namespace-scope variables, which have to be set before the alarm is armed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/stream_keyboard.h"
#include "console/terminal_keyboard.h"

using console::Key;
using console::KeySequence;
using console::KeySource;
using console::SpecialKey;
using console::StreamKeyboard;
using console::TerminalKeyboard;
using console::terminfoKeySequences;
using console::TypedCharacters;
using console::typedCharactersOfLocale;

namespace {

// A pseudo-terminal: the keyboard reads the terminal side, the test types on the other.
class PseudoTerminal {
 public:
  // A failure at any step leaves terminal_ at -1, which ok() reports, so tests assert ok() before
  // using the pair. O_NOCTTY keeps the new terminal from becoming the controlling terminal of the
  // test process.
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    closeMaster();
    if (terminal_ >= 0) close(terminal_);
  }
  bool ok() const { return master_ >= 0 && terminal_ >= 0; }
  int terminal() const { return terminal_; }
  // A failed ASSERT here returns from type() only; the calling test is marked failed but runs on.
  void type(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Resetting to -1 lets a test hang up early: the destructor calls this again and must not close
  // a number that may have been reused.
  void closeMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

// Polls the terminal side until `ready` holds, for at most ten seconds; false if it never did.
template <class Ready>
bool pollUntil(const PseudoTerminal& pty, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{pty.terminal(), POLLIN, 0};
    // The result is ignored because ready() alone decides. The call is just a pause of at most 10
    // ms that ends early when input is readable.
    poll(&p, 1, 10);
  }
  return true;
}

// An environment variable set for one test, and put back as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* saved = std::getenv(name);
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (saved != nullptr) saved_ = saved;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    // An empty optional means the variable was not set, which differs from being set to an empty
    // string, so it is removed again.
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
  const char* name_;
  std::optional<std::string> saved_;
};

// Returns fewer than count keys if the input ends first, which shows up as a failed comparison.
// While the input stays open, it waits for the missing keys.
std::vector<Key> nextKeys(KeySource& keys, size_t count) {
  std::vector<Key> got;
  Key key;
  while (got.size() < count && keys.nextKey(key)) got.push_back(key);
  return got;
}

std::vector<Key> codes(std::string_view bytes) {
  std::vector<Key> keys;
  // The cast keeps bytes from 0x80 up from becoming negative where char is signed.
  for (char c : bytes) keys.push_back(Key::character(static_cast<uint8_t>(c)));
  return keys;
}

TEST(TerminalKeyboard, ControlKeysEnterAndBackspaceArriveAsTheirCodes) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // The keyboard has to exist before anything is typed: in line mode the terminal itself would act
  // on bytes such as Ctrl-C and Ctrl-S instead of passing them on.
  TerminalKeyboard keyboard(pty.terminal());
  // Ctrl-C, Enter, Ctrl-S, Ctrl-Q, Ctrl-V, Ctrl-O, Ctrl-Z, Ctrl-\, then the erase byte and Up.
  pty.type("\x03\r\x13\x11\x16\x0f\x1a\x1c\x7f\x1b[A");
  std::vector<Key> expected = codes("\x03\r\x13\x11\x16\x0f\x1a\x1c\x08");
  expected.push_back(Key::of(SpecialKey::Up));
  EXPECT_EQ(nextKeys(keyboard, expected.size()), expected);
}

// Escape also begins the longer key sequences, so it can count as a key of its own only when
// nothing follows it in time.
TEST(TerminalKeyboard, LoneEscapeIsTheEscKeyAfterTheWait) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  TerminalKeyboard keyboard(pty.terminal());
  EXPECT_FALSE(keyboard.keyWaiting());
  pty.type("\x1b");
  EXPECT_EQ(nextKeys(keyboard, 1), codes("\x1b"));
}

TEST(TerminalKeyboard, KeyWaitingSeesTypeAheadAndDiscardDropsIt) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  TerminalKeyboard keyboard(pty.terminal());
  pty.type("xy");
  ASSERT_TRUE(pollUntil(pty, [&] { return keyboard.keyWaiting(); }))
      << "typed keys never showed as waiting";
  keyboard.discardWaiting();
  EXPECT_FALSE(keyboard.keyWaiting());
  pty.type("z");
  // Getting z as the very next key shows both that x and y are gone and that the keyboard still
  // reads after a discard.
  EXPECT_EQ(nextKeys(keyboard, 1), codes("z"));
}

TEST(TerminalKeyboard, HangUpEndsTheInput) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  TerminalKeyboard keyboard(pty.terminal());
  // With the other side closed nothing can arrive any more, so nextKey has to return false instead
  // of waiting.
  pty.closeMaster();
  Key key;
  EXPECT_FALSE(keyboard.nextKey(key));
}

TEST(TerminalKeyboard, RestoreGivesTheSettingsBackOnce) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
  {
    TerminalKeyboard keyboard(pty.terminal());
    termios raw{};
    tcgetattr(pty.terminal(), &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0U);
    EXPECT_EQ(raw.c_oflag, before.c_oflag) << "output processing is left as it was";
    keyboard.restore();
    // The second call must change nothing. The destructor also runs before the settings are read
    // again below.
    keyboard.restore();
  }
  termios after{};
  tcgetattr(pty.terminal(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// Until the terminal has taken in `count` bytes that a read could return now (in line mode: whole
// lines only).
::testing::AssertionResult takenIn(const PseudoTerminal& pty, int count) {
  int waiting = 0;
  // The lambda stores the count in the outer variable, so the failure message can tell how far the
  // input got.
  const auto taken = [&] {
    return ioctl(pty.terminal(), FIONREAD, &waiting) == 0 && waiting >= count;
  };
  if (pollUntil(pty, taken)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the terminal took in " << waiting << " of " << count << " bytes";
}

// In line mode the terminal has already stored each Enter as LF, so the keyboard must turn waiting
// LFs back into CR. That must stop at what was typed before raw mode, or a later Ctrl-J would
// become Enter too.
TEST(TerminalKeyboard, KeysTypedInLineModeBeforeRawModeKeepTheirEnter) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  termios cooked{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &cooked), 0);
  ASSERT_NE(cooked.c_iflag & ICRNL, 0U) << "a new terminal turns CR into LF";
  ASSERT_NE(cooked.c_lflag & ICANON, 0U);
  // Two whole lines and an unfinished one, as typed during `sleep 1; dravseek`.
  pty.type("0494\r51\rdr");
  // The two whole lines make 5 + 3 = 8 bytes; the unfinished "dr" is not counted in line mode.
  ASSERT_TRUE(takenIn(pty, 8));
  TerminalKeyboard keyboard(pty.terminal());
  // Typed once the keyboard is raw: Ctrl-J and Enter stay what they are.
  pty.type("\n\r");
  // Ten keys typed ahead, "dr" included, and two typed in raw mode make twelve.
  EXPECT_EQ(nextKeys(keyboard, 12), codes("0494\r51\rdr\n\r"));
}

TEST(TerminalKeyboard, SuspendGivesTheSettingsBackAndResumeTakesTheKeyboardAgain) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
  TerminalKeyboard keyboard(pty.terminal());
  pty.type("a");
  EXPECT_EQ(nextKeys(keyboard, 1), codes("a"));

  keyboard.suspend();
  termios stopped{};
  tcgetattr(pty.terminal(), &stopped);
  EXPECT_EQ(stopped.c_lflag, before.c_lflag);
  EXPECT_EQ(stopped.c_iflag, before.c_iflag);
  // Typed while the terminal is in line mode again, before the program is continued.
  pty.type("b\r");
  // Waiting here makes sure that the Enter was converted to LF in line mode, before resume()
  // switches the terminal back to raw.
  ASSERT_TRUE(takenIn(pty, 2));
  keyboard.resume();
  termios resumed{};
  tcgetattr(pty.terminal(), &resumed);
  EXPECT_EQ(resumed.c_lflag & (ICANON | ECHO | ISIG), 0U);
  pty.type("\r");
  // The first Enter was typed in line mode and the second in raw mode, yet both arrive as CR.
  EXPECT_EQ(nextKeys(keyboard, 3), codes("b\r\r"));

  // Once given back for good, a late continue does not take the terminal again.
  keyboard.restore();
  keyboard.resume();
  termios after{};
  tcgetattr(pty.terminal(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

// The bytes C3 A9 are é in UTF-8, which is code 130 in code page 437. Read as bytes they stay two
// keys, 0xC3 and 0xA9. Escape followed by 1 gives the Alt key either way.
TEST(TerminalKeyboard, TypedUtf8IsOneKeyOnlyWhereTheLocaleSaysUtf8) {
  struct Case {
    TypedCharacters typed;
    std::vector<Key> expected;
  };
  for (const Case& c :
       {Case{TypedCharacters::Utf8, {Key::character(130), Key::of(SpecialKey::Alt)}},
        Case{TypedCharacters::Bytes,
             {Key::character(0xC3), Key::character(0xA9), Key::of(SpecialKey::Alt)}}}) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    TerminalKeyboard keyboard(pty.terminal(), c.typed);
    // The literal is split because a hex escape takes every hex digit that follows: "\x1b1" would
    // be read as one escape.
    pty.type(
        "\xc3\xa9\x1b"
        "1");
    EXPECT_EQ(nextKeys(keyboard, c.expected.size()), c.expected);
  }
}

TEST(TerminalKeyboard, TheLocaleDecidesWhetherTypingIsUtf8) {
  struct Case {
    const char* locale;
    TypedCharacters typed;
  };
  for (const Case& c : {Case{"C.UTF-8", TypedCharacters::Utf8}, Case{"C", TypedCharacters::Bytes},
                        Case{"POSIX", TypedCharacters::Bytes}}) {
    // LC_ALL overrides LC_CTYPE and LANG, so the outcome does not depend on the environment the
    // tests run in.
    const ScopedVariable locale("LC_ALL", c.locale);
    EXPECT_EQ(typedCharactersOfLocale(), c.typed) << c.locale;
  }
}

PseudoTerminal* wakePty = nullptr;
volatile std::sig_atomic_t wakes = 0;
void onAlarm(int) {}

// A SIGALRM in 20 ms, while the keyboard waits, caught so that it only interrupts the wait.
// Disarmed before the default action comes back: a timer still running would end the tests.
class AlarmDuringTheWait {
 public:
  AlarmDuringTheWait() {
    // The braces zero sa_flags, so SA_RESTART is off and a blocked read returns with EINTR instead
    // of being resumed.
    struct sigaction action {};
    action.sa_handler = &onAlarm;
    sigaction(SIGALRM, &action, nullptr);
    // A zero interval makes the timer fire once, which is why the tests can expect exactly one
    // wake.
    itimerval timer{{0, 0}, {0, 20000}};
    setitimer(ITIMER_REAL, &timer, nullptr);
  }
  ~AlarmDuringTheWait() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    signal(SIGALRM, SIG_DFL);
  }
  AlarmDuringTheWait(const AlarmDuringTheWait&) = delete;
  AlarmDuringTheWait& operator=(const AlarmDuringTheWait&) = delete;
};
void wake() {
  // Written out because ++ on a volatile variable is deprecated in C++20.
  wakes = wakes + 1;
  // The hook supplies the key the test waits for; if it were not called, nextKey would go on
  // waiting.
  wakePty->type("w");
}

TEST(TerminalKeyboard, SignalDuringTheWaitCallsTheWakeHookAndWaitsOn) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  TerminalKeyboard keyboard(pty.terminal());
  wakePty = &pty;
  wakes = 0;
  keyboard.setWakeHook(&wake);
  // Declared last, so the timer is disarmed before the keyboard and the pseudo-terminal are
  // destroyed.
  const AlarmDuringTheWait alarm;
  EXPECT_EQ(nextKeys(keyboard, 1), codes("w"));
  EXPECT_EQ(wakes, 1);
}

int wakePipe = -1;
void wakeThroughThePipe() {
  wakes = wakes + 1;
  const char byte = 'w';
  // Called in a signal handler: a failed write only means the test sees no wake.
  if (write(wakePipe, &byte, 1) != 1) return;
}

TEST(StreamKeyboard, SignalDuringTheWaitOnAnIdlePipeCallsTheWakeHookAndWaitsOn) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  StreamKeyboard keyboard(fds[0]);
  wakePipe = fds[1];
  wakes = 0;
  keyboard.setWakeHook(&wakeThroughThePipe);
  {
    // The inner block disarms the timer before the pipe is closed, so no late signal can interrupt
    // the rest of the test.
    const AlarmDuringTheWait alarm;
    EXPECT_EQ(nextKeys(keyboard, 1), codes("w"));
    EXPECT_EQ(wakes, 1);
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(TerminfoKeys, TheTerminalsOwnSpellingsAreRead) {
  // The lambda is called at once, so TERM has its old value back before any check or the skip
  // below.
  const std::vector<KeySequence> sequences = [] {
    const ScopedVariable term("TERM", "linux");
    return terminfoKeySequences(-1);
  }();
  if (sequences.empty()) GTEST_SKIP() << "no terminfo entry for the linux console here";
  auto has = [&](std::string_view bytes, SpecialKey key) {
    for (const KeySequence& s : sequences) {
      if (s.bytes == bytes && s.key == Key::of(key)) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("\x1b[[A", SpecialKey::F1));
  EXPECT_TRUE(has("\x1b[A", SpecialKey::Up));
  EXPECT_TRUE(has("\x1b[3~", SpecialKey::Delete));
}

// Unlike the terminal keyboard, this one decodes nothing: Escape, [ and A arrive as three keys,
// 0x7F stays 0x7F, and CR and LF stay apart, making seven keys from seven bytes.
TEST(StreamKeyboard, EveryByteIsAKeyUntilTheInputEnds) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  StreamKeyboard keyboard(fds[0]);
  EXPECT_FALSE(keyboard.keyWaiting()) << "an idle pipe has no key waiting";
  const std::string bytes = "a\x1b[A\x7f\r\n";
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_TRUE(keyboard.keyWaiting());
  EXPECT_EQ(nextKeys(keyboard, bytes.size()), codes(bytes));
  EXPECT_FALSE(keyboard.keyWaiting());
  close(fds[1]);
  Key key;
  EXPECT_FALSE(keyboard.nextKey(key));
  // A closed pipe also wakes a poll, so the end of the input must not be mistaken for a waiting
  // key.
  EXPECT_FALSE(keyboard.keyWaiting());
  close(fds[0]);
}

}  // namespace
