/*
 * Runs a program on the slave side of a pseudo-terminal and watches it from the master side. The
 * base class opens the pair, starts the child and asks /proc which system call it is blocked in;
 * one derived class feeds the output to a terminal emulator, the other keeps plain bytes. Waiting
 * goes through a loop that tests a predicate, then reads output for a short slice through the
 * derived class's pump, which also reaps the child and sets status_. That field, once set, means
 * the pid must no longer be signalled or waited for. Typing notes the child's context switches
 * first, so that a wait from before the keys is not mistaken for a new one.
 */
#include "support/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC order
// (black, blue, green, cyan, red, magenta, brown, white); 8 to 15 are the bright ones.
constexpr std::array<int, 16> ansiToPc = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

struct Rgb {
  int r, g, b;
};
// The PC text palette, for colours the program gave as RGB or as a 256-colour index.
constexpr std::array<Rgb, 16> pcPalette = {{{0, 0, 0},
                                            {0, 0, 170},
                                            {0, 170, 0},
                                            {0, 170, 170},
                                            {170, 0, 0},
                                            {170, 0, 170},
                                            {170, 85, 0},
                                            {170, 170, 170},
                                            {85, 85, 85},
                                            {85, 85, 255},
                                            {85, 255, 85},
                                            {85, 255, 255},
                                            {255, 85, 85},
                                            {255, 85, 255},
                                            {255, 255, 85},
                                            {255, 255, 255}}};

// Takes the smallest squared distance over the 16 entries. The strict comparison lets the lower
// index win a tie: (85, 85, 0) is 7225 away from both entry 6 (170, 85, 0) and entry 8 (85, 85,
// 85), and gives 6.
int nearestPc(int r, int g, int b) {
  int best = 0;
  long bestDistance = LONG_MAX;
  for (int i = 0; i < 16; ++i) {
    const long dr = r - pcPalette[i].r, dg = g - pcPalette[i].g, db = b - pcPalette[i].b;
    const long d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

int pcColour(VTermScreen* screen, VTermColor colour, bool foreground) {
  // The default test has to come first: libvterm marks a default colour with a flag beside an
  // ordinary index or RGB value, so the tests below would take it for a real colour.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  // These indexes are mapped by number and not by shade, so a terminal palette with other shades
  // cannot change the result: ANSI 1 gives PC 4.
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    return ansiToPc[colour.indexed.idx];
  }
  // Entries 16 to 255, and RGB, as the terminal itself shows them.
  vterm_screen_convert_color_to_rgb(screen, &colour);
  return nearestPc(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

// Keeps the form in which the colour was sent, where pcColour reduces it to a PC number. A default
// colour returns the untouched SentColour, with kind Default and index -1.
SentColour sentColour(VTermColor colour, bool foreground) {
  SentColour sent;
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return sent;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    sent.kind = SentColour::Kind::Indexed;
    sent.index = colour.indexed.idx;
    return sent;
  }
  sent.kind = SentColour::Kind::Rgb;
  sent.r = colour.rgb.red;
  sent.g = colour.rgb.green;
  sent.b = colour.rgb.blue;
  return sent;
}

// Adds one code point as one to four bytes, the lead byte holding the top bits and each later byte
// six more. U+2500 takes the three-byte branch: 0xE0 | 2, 0x80 | 0x14, 0x80 | 0, which is E2 94
// 80.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// System calls in which a program sits when it waits for a key.
bool isKeyWaitCall(long number, long firstArgument) {
  switch (number) {
    // A read counts on descriptor 0 alone. The calls below have no such test, as their first
    // argument is a pointer, a count or an epoll descriptor and does not tell which input is
    // awaited.
    case SYS_read: return firstArgument == 0;
#ifdef SYS_poll
    // Some architectures, arm64 among them, have only the newer p-variants, so the older numbers
    // are compiled in where they exist.
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
    case SYS_ppoll:
    case SYS_pselect6:
    case SYS_epoll_pwait: return true;
    default: return false;
  }
}

// The system call a process sits blocked in, with its first argument.
std::optional<std::pair<long, long>> blockedCall(pid_t pid) {
  // The kernel writes the call number in decimal and the arguments in hexadecimal, hence the two
  // bases below. A process that is not blocked shows the word "running"; one that is gone has no
  // file, so the extraction fails and the result is empty as well.
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first) || first == "running") return std::nullopt;
  std::string argument;
  in >> argument;
  return std::pair{std::strtol(first.c_str(), nullptr, 10),
                   std::strtol(argument.c_str(), nullptr, 16)};
}

// How often the process has given up the processor to wait; -1 where that cannot be read. A
// process that wakes from a wait and waits again has this one higher.
long voluntarySwitches(pid_t pid) {
  if (pid <= 0) return -1;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // rfind at position 0 is a test for the start of the line, which keeps out the
    // nonvoluntary_ctxt_switches line. The prefix is 24 characters long, and strtol skips the tab
    // after it.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
      return std::strtol(line.c_str() + 24, nullptr, 10);
  }
  return -1;
}

// One process's part of whereItWaits, and its children's after it.
void describeWait(pid_t pid, int depth, std::ostringstream& out) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string name = fileText(proc + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  out << "\n  " << std::string(static_cast<size_t>(depth) * 2, ' ') << pid << " (" << name
      << "): syscall " << fileText(proc + "/syscall");
  std::istringstream status(fileText(proc + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("State:", 0) == 0 || line.rfind("Sig", 0) == 0 || line.rfind("ShdPnd", 0) == 0)
      out << "    " << line << "\n";
  }
  std::istringstream stack(fileText(proc + "/stack"));
  for (std::string frame; std::getline(stack, frame);) out << "    " << frame << "\n";
  // Linux lists here the children of the main thread, separated by blanks. The walk goes depth
  // first, each level indented by two more blanks.
  std::istringstream children(fileText(proc + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t child = 0; children >> child;) describeWait(child, depth + 1, out);
}

// SIGKILL cannot be caught or blocked, so the waitpid without a timeout comes back. The pid must
// be a child that has not been reaped: a kill with -1 would go to every process this user may
// signal.
void killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
}

}  // namespace

// The size is set as the pair is opened, so the program finds it at its first query. The master is
// made non-blocking because the drain loops read until nothing is left and would otherwise hang on
// the last read. A throw here leaves no descriptors behind, as openpty gave none.
PtyProcess::PtyProcess(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Several of these live side by side: no child may inherit another one's terminal.
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProcess::~PtyProcess() {
  // With status_ set the child has already been reaped, and its number may belong to another
  // process by now.
  if (pid_ > 0 && !status_) killAndReap(pid_);
  if (processHandle_ >= 0) ::close(processHandle_);
  // The master may be gone already: RawPty::hangUp closes it and leaves -1.
  if (master_ >= 0) ::close(master_);
  ::close(slave_);
}

void PtyProcess::start(const TempDir& dir, const Environment& env,
                       const std::function<void()>& setUpChild) {
  pid_ = startProgram(dir, env, setUpChild);
  // The handle lets pump wait for output and for the end of the program in a single poll.
  processHandle_ = openProcessHandle(pid_);
}

void PtyProcess::killAtDeadline() {
  killAndReap(pid_);
  // Setting the status keeps the destructor from killing a second time and lets waitExit read a
  // value after the deadline.
  status_ = timedOut;
}

void PtyProcess::setWindowSize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

termios PtyProcess::slaveSettings() const {
  termios settings{};
  ::tcgetattr(slave_, &settings);
  return settings;
}

std::string PtyProcess::whereItWaits() const {
  std::ostringstream out;
  if (pid_ > 0 && !status_) describeWait(pid_, 0, out);
  return out.str();
}

// If 41 switches were noted at typing and the count is still 41, the program has not left its old
// wait and the answer is false; at 42 it has woken and waits anew. With -1 noted, because nothing
// was typed or the count could not be read, the system call alone decides.
bool PtyProcess::blockedOnKeys() const {
  const auto call = blockedCall(pid_);
  // A program blocked in the wait it was in before the keys came has not been woken by them
  // yet: seen as waiting, it would have keys typed at it that it then takes as typed early.
  return call && isKeyWaitCall(call->first, call->second) &&
         (switchesAtTyping_ < 0 || voluntarySwitches(pid_) != switchesAtTyping_);
}

// Has to run before the write. Afterwards the program might already have woken, taken the keys and
// gone back to waiting; the count noted would then be that of the new wait, and blockedOnKeys
// would stay false.
long PtyProcess::noteTyping() const {
  const long before = switchesAtTyping_;
  switchesAtTyping_ = voluntarySwitches(pid_);
  return before;
}

bool PtyProcess::blockedOnFile() const {
  const auto call = blockedCall(pid_);
  return call && call->first == SYS_read && call->second > 2;
}

::testing::AssertionResult PtyProcess::waitUntilHolds(const std::function<bool()>& predicate,
                                                      std::string_view what,
                                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested ahead of the status and the deadline, so a condition that already holds succeeds even
    // with a timeout of zero or after the program has ended.
    if (predicate()) return ::testing::AssertionSuccess();
    if (status_) {
      readFor(0ms);  // what it wrote before ending
      if (predicate()) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure()
             << "the program ended (" << describeStatus(*status_) << ") before: " << what << "\n"
             << seen();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      return ::testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for: " << what << "\n"
             << seen();
    }
    // Short slices so that predicates on the process (not the output) are seen soon.
    readFor(std::min(left, std::chrono::milliseconds(10)));
  }
}

// Gives up on the first write that fails and drops the rest of the answer, where sendKeys pumps
// and tries again.
void PtySession::reply(std::string_view bytes) const {
  while (!bytes.empty()) {
    noteTyping();
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

PtySession::PtySession(const TempDir& dir, PtyOptions options)
    : PtyProcess(options.rows, options.cols),
      rows_(options.rows),
      cols_(options.cols),
      terminal_(rows_, cols_, {.alternateScreen = true, .replies = [this](std::string_view bytes) {
                                 reply(bytes);
                               }}) {
  ::tcgetattr(slave_, &before_);
  // Typed while the terminal still has its first settings, which before_ has just recorded, and
  // before there is a program that could change them.
  if (!options.typedBeforeStart.empty()) typeBeforeStart(options.typedBeforeStart);

  const std::string inputPath =
      options.stdinBytes ? writeStandardInput(dir, *options.stdinBytes) : "";
  // Sessions may share a directory: each writes its standard error to a file of its own.
  static int sessions = 0;
  if (options.errorsToFile)
    errorsPath_ = dir.root() + "/stderr." + std::to_string(++sessions) + ".bin";
  if (options.outputToFile) outputPath_ = dir.root() + "/stdout.bin";
  const int master = master_;
  const int slave = slave_;
  start(dir, options.env, [&] {
    if (options.fileSizeLimit) {
      // Soft and hard limit are the same, so the program cannot raise its own limit again without
      // privileges.
      const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
      // Ending with 125 keeps the program from running without the limit the test asked for. _exit
      // skips the parent's exit handlers and stdio buffers, which a forked child holds copies of.
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    // Comes before the redirections, so that the dup2 calls below have the last word on what
    // descriptors 2 and 1 are.
    const int in = takeTerminal(slave, inputPath);
    if (!errorsPath_.empty()) {
      const int err = ::open(errorsPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0) ::_exit(125);
      ::dup2(err, 2);
      ::close(err);
    }
    if (!outputPath_.empty()) {
      const int out = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) ::_exit(125);
      ::dup2(out, 1);
      ::close(out);
    }
    ::close(master);
    // When no input file is used, in can be the slave itself, which is closed just below.
    if (in != slave) ::close(in);
    ::close(slave);
    // Set last, so that taking the terminal and opening the files do not run under it.
    if (options.addressSpaceLimit) limitAddressSpace(*options.addressSpaceLimit);
  });
}

std::string PtySession::errors() const { return fileText(errorsPath_); }

std::string PtySession::outputFile() const { return fileText(outputPath_); }

PtySession::~PtySession() = default;

void PtySession::typeBeforeStart(std::string_view keys) {
  // A short write counts as a failure too, since the wait below relies on all the keys having gone
  // in with one write.
  if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type into the terminal");
  }
  // In line mode only whole lines count as waiting; the terminal takes in one write at once, so
  // once they are there the rest of the write is too.
  const size_t lineEnd = keys.rfind('\r');
  // CR becomes LF, one byte for one, so the counts agree. For "ab\rcd" the CR is at 2 and 3 bytes
  // are awaited; "cd" is an unfinished line that FIONREAD leaves out. Without a CR the loop ends
  // at the first ioctl that succeeds.
  const int wholeLines = lineEnd == std::string_view::npos ? 0 : static_cast<int>(lineEnd + 1);
  const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
  int waiting = 0;
  while (::ioctl(slave_, FIONREAD, &waiting) != 0 || waiting < wholeLines) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("typed keys never arrived");
    // Takes in the echo of the keys, which therefore lands on the screen and in output_ ahead of
    // the program's own output.
    drain();
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, 10);
  }
}

bool PtySession::stopped() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The state letter stands two characters after the bracket that closes the process name. The
  // name may hold brackets itself, so the last one is searched for: in "12 (a) b) T 1" it is at 8
  // and the T at 10.
  const size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'T';
}

// A poll, select or epoll call counts whatever its timeout is. Unlike blockedOnKeys, this does not
// ask whether the wait began before the last typing.
bool PtySession::blockedInTimedWait() const {
  const auto call = blockedCall(pid_);
  return call && call->first != SYS_read && isKeyWaitCall(call->first, call->second);
}

// Keeps the byte count, the raw copy and the emulator in step; program output has to come in this
// way to be seen by all three.
void PtySession::feed(const char* bytes, size_t length) {
  received_ += length;
  output_.append(bytes, length);
  terminal_.write(std::string_view(bytes, length));
}

void PtySession::drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      feed(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // EAGAIN: nothing more for now
  }
}

// slave_ stays open here, so the end of the program does not show as an end of file on the master;
// the process handle has to tell of it.
void PtySession::pump(std::chrono::milliseconds wait) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {processHandle_, POLLIN, 0}};
  // Once the end is known the handle is left out: it would stay readable and make each later poll
  // return at once. Its revents then keep the zero they were given above.
  const int ready = ::poll(fds, status_ ? 1 : 2, static_cast<int>(wait.count()));
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) drain();
  if (!status_ && (fds[1].revents & POLLIN) != 0) {
    status_ = reapIfEnded(pid_);
    // What it wrote before ending is still in the terminal's buffer.
    drain();
  }
}

bool PtySession::running() {
  pump(0ms);
  return !status_;
}

void PtySession::sendKeys(std::string_view bytes) {
  while (!bytes.empty()) {
    noteTyping();
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    // The terminal's input queue is full. Without the pump the program could in turn be stuck
    // writing output that nobody reads, and would never get to its keys.
    if (n < 0 && errno == EAGAIN) {
      pump(10ms);  // the program reads its keys; meanwhile take what it writes
      continue;
    }
    if (n <= 0) throw std::runtime_error("cannot type into the terminal");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

::testing::AssertionResult PtySession::waitFor(const std::function<bool()>& predicate,
                                               std::string_view what,
                                               std::chrono::milliseconds timeout) {
  return waitUntilHolds(predicate, what, timeout);
}

::testing::AssertionResult PtySession::waitForText(int row, int col, std::string_view text,
                                                   std::chrono::milliseconds timeout) {
  std::ostringstream what;
  what << '"' << text << "\" at (" << row << ", " << col << ")";
  // cellCount turns the text into cells, as bytes would not do: "é!" is three bytes but two cells.
  return waitFor([&] { return textAt(row, col, cellCount(text)) == text; }, what.str(), timeout);
}

::testing::AssertionResult PtySession::waitForKeyWait(std::chrono::milliseconds timeout) {
  auto result = waitFor([&] { return blockedOnKeys(); }, "the program waiting for a key", timeout);
  // The predicate can hold at the first test, before anything has been read. What the program
  // wrote ahead of its wait is fetched here, so that the screen is up to date for the caller.
  drain();
  return result;
}

int PtySession::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      ADD_FAILURE() << "the program did not end within " << timeout.count() << " ms\n" << dump();
      killAtDeadline();
      break;
    }
    // May use the whole time left, as both output and the end of the program wake the poll.
    pump(left);
  }
  drain();
  return *status_;
}

Cell PtySession::cellAt(int row, int col) const {
  Cell result;
  const std::optional<VTermScreenCell> shown = terminal_.cell(row, col);
  // A position the emulator has no cell for gives an empty glyph and -1 for both colours, which
  // differs from an empty cell, whose glyph is a blank.
  if (!shown) return result;
  const VTermScreenCell& cell = *shown;
  if (cell.chars[0] == 0) {
    result.glyph = " ";
  } else {
    // One cell can hold a base character with combining marks; they are joined into one glyph.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      appendUtf8(result.glyph, cell.chars[i]);
    }
  }
  result.fg = pcColour(terminal_.screen(), cell.fg, true);
  result.bg = pcColour(terminal_.screen(), cell.bg, false);
  // Swapped after the conversion, so that default colours change places too: default on ANSI blue
  // is -1 on 1, and reversed it becomes 1 on -1.
  if (cell.attrs.reverse) std::swap(result.fg, result.bg);
  return result;
}

CellLook PtySession::lookAt(int row, int col) const {
  CellLook look;
  const std::optional<VTermScreenCell> shown = terminal_.cell(row, col);
  if (!shown) return look;
  const VTermScreenCell& cell = *shown;
  look.fg = sentColour(cell.fg, true);
  look.bg = sentColour(cell.bg, false);
  look.bold = cell.attrs.bold != 0;
  look.underline = cell.attrs.underline != 0;
  look.reverse = cell.attrs.reverse != 0;
  look.blink = cell.attrs.blink != 0;
  return look;
}

std::string PtySession::textAt(int row, int col, int cells) const {
  std::string text;
  // Stops at the right edge and does not go on to the next row: with 80 columns, five cells from
  // column 79 give two glyphs.
  for (int c = col; c < col + cells && c <= cols_; ++c) text += cellAt(row, c).glyph;
  return text;
}

std::string PtySession::rowText(int row) const { return textAt(row, 1, cols_); }

Cursor PtySession::cursor() const {
  // libvterm counts from 0, the tests from 1.
  const VTermPos pos = terminal_.cursor();
  return Cursor{pos.row + 1, pos.col + 1, terminal_.cursorVisible()};
}

std::string PtySession::dump() const {
  std::ostringstream out;
  out << "screen (" << rows_ << "x" << cols_ << "):\n";
  for (int r = 1; r <= rows_; ++r) {
    out << (r < 10 ? " " : "") << r << " |" << rowText(r) << "|\n";
  }
  const Cursor c = cursor();
  out << "cursor (" << c.row << ", " << c.col << ") " << (c.visible ? "shown" : "hidden") << "; "
      << received_ << " bytes received; program "
      << (status_ ? "ended, " + describeStatus(*status_) : std::string("running"));
  return out.str();
}

termios PtySession::terminalSettings() const { return slaveSettings(); }

void PtySession::setTerminalSettings(const termios& settings) {
  ::tcsetattr(slave_, TCSANOW, &settings);
}

std::string PtySession::unreadKeys() {
  // In canonical mode a line without its end cannot be read; switch that off for the look.
  const termios saved = terminalSettings();
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  // With VMIN and VTIME both 0 a read returns 0 when nothing is waiting, which ends the loop below
  // instead of blocking it. TCSANOW matters as well: TCSAFLUSH would throw away the very keys
  // looked for.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(slave_, TCSANOW, &raw);
  std::string keys;
  char buffer[256];
  for (ssize_t n; (n = ::read(slave_, buffer, sizeof buffer)) > 0;)
    keys.append(buffer, static_cast<size_t>(n));
  ::tcsetattr(slave_, TCSANOW, &saved);
  return keys;
}

// The emulator gets the new size before the program is told, so the redraw meets a screen of the
// right shape. The signal sent at the end arrives even when the size is unchanged, a case in which
// the kernel sends none.
void PtySession::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  terminal_.resize(rows, cols);
  setWindowSize(rows, cols);
  ::kill(pid_, SIGWINCH);
}

// Goes past feed, so neither output_ nor the byte count includes it.
void PtySession::writeAfter(std::string_view bytes) { terminal_.write(bytes); }

void PtySession::sendSignal(int signal) { ::kill(pid_, signal); }

RawPty::RawPty(const TempDir& dir, const Environment& env,
               const std::optional<std::string>& stdinPath, int rows, int cols)
    : PtyProcess(rows, cols) {
  const int slave = slave_;
  const std::string input = stdinPath.value_or("");
  start(dir, env, [&] { takeTerminal(slave, input); });
}

void RawPty::drain() {
  if (master_ < 0) return;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

void RawPty::collectLastOutput() {
  // What it wrote last may still be on its way through the terminal: a mark written after it,
  // through the same terminal, comes out behind it. A Ctrl-C typed just before can still flush
  // the mark away once the terminal is cooked again: the mark is sent again until one arrives.
  // A Ctrl-S typed then holds the output; TCOON lets go only of a hold made by tcflow, so flow
  // control is switched off, which lets go of that one, and on again, leaving the settings as
  // the program left them. Until the mark comes, every run beside this one waits.
  static constexpr std::string_view mark = "\x1b]dravseek-test-end\x07";
  // The search starts here, so earlier output is neither matched nor cut.
  const size_t from = output_.size();
  const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
  // The program is gone: its descriptors for this terminal with it. Not blocking, so that the
  // write never waits for the reading done here.
  ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
  while (output_.find(mark, from) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    ::tcflow(slave_, TCOON);
    if (termios left{}; ::tcgetattr(slave_, &left) == 0 && (left.c_iflag & IXON) != 0) {
      termios unheld = left;
      unheld.c_iflag &= ~static_cast<tcflag_t>(IXON);
      ::tcsetattr(slave_, TCSANOW, &unheld);
      ::tcsetattr(slave_, TCSANOW, &left);
    }
    // The result does not matter: if the write finds no room, the next round sends the mark again.
    [[maybe_unused]] const ssize_t sent = ::write(slave_, mark.data(), mark.size());
    pollfd p{master_, POLLIN, 0};
    // Gives a mark up to ten polls of 2 ms, about 20 ms, before another one is sent.
    for (int i = 0; i < 10 && output_.find(mark, from) == std::string::npos; ++i) {
      ::poll(&p, 1, 2);
      drain();
    }
  }
  // Several marks may have arrived when the first was slow, so all that were read are taken out.
  for (size_t at; (at = output_.find(mark, from)) != std::string::npos;)
    output_.erase(at, mark.size());
}

bool RawPty::pump(std::chrono::milliseconds wait) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {processHandle_, POLLIN, 0}};
  const bool haveMaster = master_ >= 0;
  // poll gets the part of the array that is still in use: both entries, the master alone after the
  // end, or the handle alone after hangUp. With neither left the count is 0 and the call returns
  // without waiting.
  pollfd* first = haveMaster ? &fds[0] : &fds[1];
  const nfds_t count = (haveMaster ? 1 : 0) + (status_ ? 0 : 1);
  if (count > 0) ::poll(first, count, static_cast<int>(wait.count()));
  drain();
  if (!status_) {
    status_ = reapIfEnded(pid_);
    // Runs once at most, in the round that finds the program ended; without a master there is
    // nothing to read the mark from.
    if (status_ && master_ >= 0) collectLastOutput();
  }
  return !status_;
}

size_t RawPty::typeSome(std::string_view bytes) {
  if (master_ < 0 || bytes.empty()) return 0;
  const long before = noteTyping();
  const ssize_t n = ::write(master_, bytes.data(), bytes.size());
  // Otherwise blockedOnKeys would wait for a wake-up that no key is going to cause.
  if (n <= 0) switchesAtTyping_ = before;  // nothing typed: nothing to wake it
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void RawPty::typeAll(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!bytes.empty()) {
    bytes.remove_prefix(typeSome(bytes));
    if (bytes.empty()) break;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("keys not taken");
    // Reads output between attempts, so that a program blocked on writing can go on to take its
    // keys.
    pump(std::chrono::milliseconds(5));
  }
}

::testing::AssertionResult RawPty::waitUntil(const std::function<bool()>& predicate,
                                             std::string_view what,
                                             std::chrono::milliseconds timeout) {
  return waitUntilHolds(predicate, what, timeout);
}

std::string RawPty::seen() const {
  return "output ends: " + ::testing::PrintToString(outputTail());
}

// Unlike the one in PtySession, this records no test failure at the deadline; the caller has to
// look for timedOut in the result.
int RawPty::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    if (std::chrono::steady_clock::now() > deadline) {
      killAtDeadline();
      break;
    }
    pump(std::chrono::milliseconds(20));
  }
  pump();
  return *status_;
}

// Closing the last master descriptor hangs up the slave. The -1 is what the other methods test
// before they touch the terminal.
void RawPty::hangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void RawPty::signal(int number) { ::kill(pid_, number); }

void RawPty::resize(int rows, int cols) {
  if (master_ >= 0) setWindowSize(rows, cols);
}

// The status is tested first because a reaped pid may have passed to another process, whose /proc
// entry would then be read.
bool RawPty::waitingForFile() const { return !status_ && blockedOnFile(); }

bool RawPty::waitingForKey() const { return !status_ && blockedOnKeys(); }

std::string RawPty::outputTail(size_t bytes) const {
  return output_.size() <= bytes ? output_ : output_.substr(output_.size() - bytes);
}

termios RawPty::settings() const { return slaveSettings(); }

// Compares where the last hide and the last show sequence stand. After hide, show, hide the last
// hide is the later one and the result is false.
bool RawPty::cursorLeftShown() const {
  const size_t hidden = output_.rfind("\x1b[?25l");
  if (hidden == std::string::npos) return true;
  const size_t shown = output_.rfind("\x1b[?25h");
  return shown != std::string::npos && shown > hidden;
}

bool cooked(const termios& t) { return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0; }

}  // namespace e2e
