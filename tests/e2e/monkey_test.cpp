// The monkey: the real program in a terminal, fed random keys and bytes (printable, control
// codes, whole and broken escape sequences, bytes above 127, window resizes). Whatever it is
// given it must never crash or hang, must end with 0, 255 or 128 + SIGTERM (sent when it still
// waits for keys after the last one), and must give the terminal back each time. One run in ten
// has its terminal hang up somewhere on the way instead, and must then end with 128 + SIGHUP
// (or by itself, if it was about to).
//
// Every run has a seed of its own; a failure names it with the keys it typed. To run one seed
// again: DRAVSEEK_MONKEY_SEED=<seed> e2e_tests --gtest_filter='Monkey.*'
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace e2e {
namespace {

constexpr int totalRuns = 2000;
constexpr size_t runsAtOnce = 8;
constexpr uint64_t firstSeed = 0x0D5A'2001;
// Far beyond what a run needs (a few hundred milliseconds); only a hang gets there.
constexpr auto runDeadline = std::chrono::seconds(20);

const char* const sequences[] = {
    "\x1b[A",
    "\x1b[B",
    "\x1b[C",
    "\x1b[D",
    "\x1bOA",
    "\x1bOD",
    "\x1b[H",
    "\x1b[F",
    "\x1b[1~",
    "\x1b[4~",
    "\x1b[2~",
    "\x1b[3~",
    "\x1b[5~",
    "\x1b[6~",
    "\x1bOP",
    "\x1bOQ",
    "\x1bOR",
    "\x1bOS",
    "\x1b[15~",
    "\x1b[17~",
    "\x1b[21~",
    "\x1b[24~",
    "\x1b[1;5C",
    "\x1b[1;5D",
    "\x1b[1;2A",
    "\x1b[3;5~",
    "\x1bx",
    "\x1b\x7f",
    "\x1b[<0;10;10M",
    "\x1b[M !!",
    "\x1b[200~paste\x1b[201~",
    "\x1b[99999999999~",
    "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20A",
    "\x1b]0;t\x07",
};
// Sequences cut off: a decoder that waits for the rest must give up and go on.
const char* const partials[] = {"\x1b",  "\x1b[",  "\x1b[1",   "\x1b[1;",
                                "\x1bO", "\x1b[2", "\x1b[<0;1"};
// Answers that take the dialog further.
const char* const answers[] = {"0494\r", "1\r",      "2\r",       "3\r",    "-3\r",
                               "51\r",   "dragon\r", "\"a,b\"\r", "y\r",    "n\r",
                               "Y\r",    "N\r",      "\r",        "abcd\r", "04945\r"};

struct Key {
  std::string bytes;
  bool awaitKeyWait = false;  // typed only once the program waits for a key
  int resizeRows = 0;         // a window resize instead of bytes
  int resizeCols = 0;
};

struct Plan {
  uint64_t seed;
  std::optional<std::string> printer;
  std::vector<Key> keys;
  // The terminal hangs up before this key (none: SIGTERM after the last key, if still running).
  std::optional<size_t> hangUpAt;
};

Plan makePlan(uint64_t seed) {
  std::mt19937_64 random(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  Plan plan{seed, std::nullopt, {}, std::nullopt};
  switch (pick(3)) {
    case 0: break;  // no printer: printing ends with its error
    case 1: plan.printer = "/dev/null"; break;
    default: plan.printer = "|cat > /dev/null"; break;
  }
  // Half of the runs answer the first prompts sensibly, so the rest lands deeper in the dialog.
  if (pick(2) == 0) {
    plan.keys.push_back({"0494\r", true});
    plan.keys.push_back({std::to_string(1 + pick(3)) + "\r", true});
  }
  const size_t count = 1 + pick(40);
  for (size_t i = 0; i < count; ++i) {
    Key key;
    key.awaitKeyWait = pick(4) == 0;
    switch (pick(12)) {
      case 0:
      case 1: key.bytes = std::string(1, static_cast<char>(32 + pick(95))); break;
      case 2: key.bytes = std::string(1, static_cast<char>(pick(32))); break;  // Ctrl-@ to Ctrl-_
      case 3: key.bytes = pick(2) == 0 ? "\x7f" : "\r"; break;
      case 4: key.bytes = sequences[pick(std::size(sequences))]; break;
      case 5: key.bytes = partials[pick(std::size(partials))]; break;
      case 6: key.bytes = std::string(1, static_cast<char>(128 + pick(128))); break;
      case 7: key.bytes = answers[pick(std::size(answers))]; break;
      case 8: {  // a burst of random bytes
        const size_t n = 1 + pick(24);
        for (size_t b = 0; b < n; ++b) key.bytes += static_cast<char>(pick(256));
        break;
      }
      case 9: key.bytes = std::string(1 + pick(300), static_cast<char>('a' + pick(26))); break;
      case 10: key.bytes = pick(2) == 0 ? "\xc3\xa9" : "\xe2\x96"; break;  // UTF-8, whole or cut
      default:
        if (pick(3) == 0) {
          key.resizeRows = static_cast<int>(20 + pick(20));
          key.resizeCols = static_cast<int>(70 + pick(60));
        } else {
          key.bytes = "\x14";  // Ctrl-T, the function-key line
        }
        break;
    }
    plan.keys.push_back(std::move(key));
  }
  if (pick(10) == 0) plan.hangUpAt = pick(plan.keys.size() + 1);
  return plan;
}

std::string escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127 && b != '\\') {
      out += c;
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

std::string visible(const Plan& plan) {
  std::ostringstream out;
  for (size_t i = 0; i < plan.keys.size(); ++i) {
    const Key& key = plan.keys[i];
    if (plan.hangUpAt == i) out << "[hang-up]";
    if (key.resizeRows != 0) {
      out << "[resize " << key.resizeRows << "x" << key.resizeCols << "]";
      continue;
    }
    if (key.awaitKeyWait) out << "|";
    out << escaped(key.bytes);
  }
  if (plan.hangUpAt == plan.keys.size()) out << "[hang-up]";
  return out.str();
}

// One run in flight.
class MonkeyRun {
 public:
  explicit MonkeyRun(uint64_t seed) : plan_(makePlan(seed)) {
    dir_.writeFile("DRAV0494.NAM",
                   "555-123-4567   The Red Dragon BBS             WILDCAT!  24H   1991\r\n"
                   "555-222-3333   Modem Madness                  PCBOARD   9600  1990\r\n");
    Environment env;
    env.printer = plan_.printer;
    pty_ = std::make_unique<RawPty>(dir_, env);
  }

  // Moves the run on; true once it is over (failure() then tells whether it went wrong).
  bool step() {
    pty_->pump();
    const auto now = std::chrono::steady_clock::now();
    if (pty_->status()) return finish();
    if (now - started_ > runDeadline) {
      failure_ = "no end within the deadline (hang); waiting for a key: " +
                 std::string(pty_->waitingForKey() ? "yes" : "no") +
                 "; SIGTERM sent: " + (terminated_ ? "yes" : "no") + pty_->whereItWaits();
      return true;  // the destructor kills it
    }
    // Nothing is typed before the program has its terminal in raw mode: earlier, a Ctrl-C or
    // Ctrl-Z would be the terminal's signal, not a key, as it is for any program not yet started.
    if (!keyWaitSeen_) {
      keyWaitSeen_ = pty_->waitingForKey();
      return false;
    }
    if (!hungUp_ && plan_.hangUpAt == next_ && typed_ == 0) {
      pty_->hangUp();
      hungUp_ = true;
      return false;
    }
    if (hungUp_) return false;  // nothing more to type: it must end by itself
    if (next_ < plan_.keys.size()) {
      Key& key = plan_.keys[next_];
      if (key.awaitKeyWait && typed_ == 0 && !pty_->waitingForKey()) return false;
      if (key.resizeRows != 0) {
        pty_->resize(key.resizeRows, key.resizeCols);
        ++next_;
        return false;
      }
      typed_ += pty_->typeSome(std::string_view(key.bytes).substr(typed_));
      if (typed_ == key.bytes.size()) {
        ++next_;
        typed_ = 0;
      }
      return false;
    }
    if (!terminated_ && pty_->waitingForKey()) {
      terminated_ = true;
      pty_->signal(SIGTERM);
    }
    return false;
  }

  const std::string& failure() const { return failure_; }
  bool terminated() const { return terminated_; }
  int status() const { return pty_->status().value_or(timedOut); }
  const Plan& plan() const { return plan_; }
  std::string outputTail() const { return pty_->outputTail(300); }
  int masterFd() const { return pty_->masterFd(); }
  int processFd() const { return pty_->processFd(); }

 private:
  bool finish() {
    const int status = *pty_->status();
    if (status != 0 && status != 255 && status != 128 + SIGTERM && status != 128 + SIGHUP) {
      failure_ = "ended with " + describeStatus(status);
    } else if (hungUp_) {
      // The terminal is gone, and its settings with it.
    } else if (!cooked(pty_->settings())) {
      failure_ = "terminal left without ICANON or ECHO (" + describeStatus(status) + ")";
    } else if (!pty_->cursorLeftShown() && !outputDiscardedByTheTerminal()) {
      failure_ = "cursor left hidden (" + describeStatus(status) + ")";
    }
    return true;
  }

  // A Ctrl-C, Ctrl-\ or Ctrl-Z typed after the program gave the terminal back is echoed by the
  // terminal itself, which then throws away the output not yet read: the program's last frame
  // may be gone before the test reads it, so its cursor cannot be judged.
  bool outputDiscardedByTheTerminal() const {
    const std::string tail = pty_->outputTail(300);
    return tail.find("^C") != std::string::npos || tail.find("^\\") != std::string::npos ||
           tail.find("^Z") != std::string::npos;
  }

  Plan plan_;
  TempDir dir_;
  std::unique_ptr<RawPty> pty_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool keyWaitSeen_ = false;
  size_t next_ = 0;
  size_t typed_ = 0;
  bool terminated_ = false;
  bool hungUp_ = false;
  std::string failure_;
};

TEST(Monkey, RandomKeysNeverCrashOrHangAndAlwaysGiveTheTerminalBack) {
  uint64_t seedBase = firstSeed;
  int runs = totalRuns;
  if (const char* one = std::getenv("DRAVSEEK_MONKEY_SEED")) {
    seedBase = std::strtoull(one, nullptr, 10);
    runs = 1;
  }
  std::vector<std::unique_ptr<MonkeyRun>> running;
  int started = 0;
  int ended[4] = {0, 0, 0, 0};  // 0, 255, SIGTERM, hang-up
  std::vector<std::string> failures;
  while (started < runs || !running.empty()) {
    while (started < runs && running.size() < runsAtOnce) {
      running.push_back(std::make_unique<MonkeyRun>(seedBase + static_cast<uint64_t>(started)));
      ++started;
    }
    // Sleep until any run has output or ends; a short slice keeps the key waits looked at.
    std::vector<pollfd> fds;
    for (const auto& run : running) {
      if (run->masterFd() >= 0) fds.push_back({run->masterFd(), POLLIN, 0});
      fds.push_back({run->processFd(), POLLIN, 0});
    }
    ::poll(fds.data(), fds.size(), 2);
    for (size_t i = 0; i < running.size();) {
      MonkeyRun& run = *running[i];
      if (!run.step()) {
        ++i;
        continue;
      }
      if (!run.failure().empty()) {
        failures.push_back("seed " + std::to_string(run.plan().seed) + ": " + run.failure() +
                           "\n  printer: " + run.plan().printer.value_or("(none)") +
                           "\n  keys (| = after a key wait): " + visible(run.plan()) +
                           "\n  output ends: " + escaped(run.outputTail()));
      } else if (run.status() == 0) {
        ++ended[0];
      } else if (run.status() == 255) {
        ++ended[1];
      } else if (run.status() == 128 + SIGTERM) {
        ++ended[2];
      } else {
        ++ended[3];
      }
      running.erase(running.begin() + static_cast<long>(i));
    }
  }
  std::cout << "monkey: " << runs << " runs; ended by themselves with 0: " << ended[0]
            << ", with 255: " << ended[1] << "; ended by SIGTERM at a key wait: " << ended[2]
            << "; ended by a hang-up: " << ended[3] << "; failed: " << failures.size() << "\n";
  for (size_t i = 0; i < failures.size() && i < 10; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed";
}

}  // namespace
}  // namespace e2e
