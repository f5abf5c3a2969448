// Pictures of the program's screens for the README, taken from one real run in a pseudo-terminal
// (80 by 25, COLORTERM=truecolor, so the program sends the exact PC palette):
//   entry-screen.svg    the list code and the count answered, the first word half typed
//   scan-progress.svg   the scan for the first word at line 7 of the list
//   print-question.svg  the print question after the scan
//
//   make_pictures DIR          writes the pictures into DIR
//   make_pictures --check DIR  takes them anew and compares them with those in DIR, byte for
//                              byte; exit status 1 when one differs or is missing
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/pictures/screen_svg.h"
#include "support/dialog_steps.h"

namespace pictures {
namespace {

using e2e::PtySession;
using namespace std::chrono_literals;

// A small list of made-up boards.
const std::vector<std::string> boards = {
    "201-555-0143   The Dragon's Hoard             KESTREL!  24H   1991",
    "201-555-0178   Midnight Modem Society         LANTERN   9600  1990",
    "212-555-0102   Lighthouse Keeper BBS          REED      2400  1989",
    "303-555-0166   Copper Kettle                  FERN      2400  1992",
    "312-555-0121   Red Dragon Tavern              WREN      14.4  1991",
    "415-555-0190   The Byte Garden                TBBS      9600  1988",
    "503-555-0137   Northern Lights Exchange       TIDEWAY   2400  1990",
    "617-555-0115   Dragonfly Files                KESTREL!  9600  1992",
    "704-555-0184   Modem Shack                    SEARCHLT  2400  1991",
    "808-555-0159   Harbour Lights                 LANTERN   14.4  1993",
};
const std::vector<std::string> words = {"dragon", "modem"};
constexpr int shownLine = 7;  // the scan picture shows this line number

struct Picture {
  std::string name;
  std::string svg;
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

void check(const ::testing::AssertionResult& result) {
  if (!result) fail(result.message());
}

// The list as a named pipe: the scan reads a line only when it is written here, so it can be
// held at a given line.
class ListPipe {
 public:
  // Opened to read and write: the open never waits for the program, and the program sees the
  // end of the list only at close().
  explicit ListPipe(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0644) != 0) fail("cannot make the list pipe " + path_);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) fail("cannot open the list pipe");
  }
  ~ListPipe() { close(); }
  ListPipe(const ListPipe&) = delete;
  ListPipe& operator=(const ListPipe&) = delete;

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void write(const std::string& line) {
    const std::string bytes = line + "\r\n";
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      fail("cannot write the list pipe");
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// The system call the program sits in, from /proc: its number and first argument, or nothing
// while it runs.
struct Blocked {
  long number = -1;
  long firstArgument = -1;
};
Blocked blockedIn(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, argument;
  if (!(in >> number >> argument) || number == "running") return {};
  return {std::strtol(number.c_str(), nullptr, 10), std::strtol(argument.c_str(), nullptr, 16)};
}

std::string linkTarget(const std::string& path) {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

// Blocked reading the list pipe: everything written to it is taken and every line of it scanned.
bool readingList(pid_t pid, const std::string& pipePath) {
  const Blocked b = blockedIn(pid);
  if (b.number != SYS_read) return false;
  return linkTarget("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(b.firstArgument)) ==
         pipePath;
}

// Row 22 as the scan leaves it once it has counted `line`.
std::string progressRow(int line) {
  std::string row = std::string(17, ' ') + "NOW SEARCHING LINE #        OF THE DRAVLIST";
  const std::string digits = std::to_string(line);
  row.replace(39, digits.size(), digits);  // column 40
  return row + std::string(80 - row.size(), ' ');
}

std::vector<Picture> takePictures() {
  e2e::TempDir dir;
  ListPipe list(dir.path("DRAV0494.NAM"));
  std::vector<Picture> pictures;
  PtySession s(dir);

  check(e2e::answerCount(s, "0494", words.size()));
  check(e2e::atWord(s, 1));
  s.sendKeys(words[0].substr(0, 4));
  check(s.waitFor(
      [&] {
        const e2e::Cursor c = s.cursor();
        return s.textAt(13, 3, 4) == words[0].substr(0, 4) && c.row == 13 && c.col == 7 &&
               c.visible;
      },
      "the first word half typed"));
  check(s.waitForKeyWait());
  pictures.push_back({"entry-screen.svg", screenSvg(grabScreen(s), "DRAVSEEK: the entry screen")});

  s.sendKeys(words[0].substr(4) + "\r");
  check(e2e::atWord(s, 2));
  s.sendKeys(words[1] + "\r");

  // While the program is busy it draws at most one frame per 1/60 s, each when a change falls
  // due, so while it waits for the next line the screen may still show an earlier one. Once it
  // has scanned the lines given and a frame's time has passed, one more line makes it draw the
  // screen as the last one left it, before it changes anything.
  size_t given = 0;
  while (given < shownLine) list.write(boards[given++]);
  const std::string pipePath = std::filesystem::canonical(list.path());
  check(s.waitFor([&] { return readingList(s.pid(), pipePath); },
                  "the scan waiting for line " + std::to_string(shownLine + 1)));
  auto atShownLine = [&] {
    return s.textAt(20, 48, 6) == words[0] && s.rowText(22) == progressRow(shownLine) &&
           !s.cursor().visible;
  };
  const std::string shownWhat = "the progress rows at line " + std::to_string(shownLine);
  if (!s.waitFor(atShownLine, shownWhat, 100ms)) {
    list.write(boards[given++]);
    check(s.waitFor(atShownLine, shownWhat));
  }
  pictures.push_back(
      {"scan-progress.svg", screenSvg(grabScreen(s), "DRAVSEEK: the scan in progress")});

  // The rest of the list for the first word. The program opens the list anew for the second
  // word, which must then find it whole: an ordinary file takes the pipe's name before the pipe
  // ends, so that open can only come after the swap.
  while (given < boards.size()) list.write(boards[given++]);
  const std::string staged = dir.root() + "/DRAV0494.NAM";
  {
    std::ofstream out(staged, std::ios::binary);
    for (const std::string& board : boards) out << board << "\r\n";
    if (!out.flush()) fail("cannot write " + staged);
  }
  if (std::rename(staged.c_str(), list.path().c_str()) != 0) fail("cannot put the list in place");
  list.close();

  check(e2e::atPrintQuestion(s));
  pictures.push_back(
      {"print-question.svg", screenSvg(grabScreen(s), "DRAVSEEK: the print question")});
  s.sendKeys("n\r");
  const int status = s.waitExit();
  if (status != 0) fail("the run ended with " + e2e::describeStatus(status));
  return pictures;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) fail("cannot write " + path);
}

// The first line where two pictures part, for the report.
std::string firstDifference(const std::string& kept, const std::string& fresh) {
  std::istringstream a(kept), b(fresh);
  std::string lineA, lineB;
  for (int n = 1;; ++n) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) return "same lines, different bytes";
    if (!moreA || !moreB || lineA != lineB) {
      return "line " + std::to_string(n) + "\n  kept:  " + (moreA ? lineA : "(end)") +
             "\n  taken: " + (moreB ? lineB : "(end)");
    }
  }
}

int run(int argc, char** argv) {
  const bool checking = argc == 3 && std::string(argv[1]) == "--check";
  if (!checking && argc != 2) {
    std::cerr << "usage: make_pictures DIR | make_pictures --check DIR\n";
    return 2;
  }
  const std::string dir = argv[argc - 1];
  const std::vector<Picture> pictures = takePictures();
  if (!checking) {
    for (const Picture& p : pictures) writeBytes(dir + "/" + p.name, p.svg);
    return 0;
  }
  // The fresh pictures go into a directory of their own, kept to be looked at when they differ.
  std::string freshDir = std::filesystem::temp_directory_path() / "dravseek-pictures-XXXXXX";
  if (::mkdtemp(freshDir.data()) == nullptr) fail("cannot make a directory for the pictures");
  int status = 0;
  for (const Picture& p : pictures) {
    const std::string freshPath = freshDir + "/" + p.name;
    writeBytes(freshPath, p.svg);
    const std::string kept = fileBytes(dir + "/" + p.name);
    if (kept != fileBytes(freshPath)) {
      std::cerr << dir << "/" << p.name << " is not what the program shows now: "
                << (kept.empty() ? "missing" : firstDifference(kept, p.svg)) << "\n";
      status = 1;
    }
  }
  if (status == 0) {
    std::filesystem::remove_all(freshDir);
  } else {
    std::cerr << "The pictures as taken now are in " << freshDir
              << "; run scripts/make-pictures.sh to replace the kept ones.\n";
  }
  return status;
}

}  // namespace
}  // namespace pictures

int main(int argc, char** argv) {
  try {
    return pictures::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "make_pictures: " << e.what() << "\n";
    return 1;
  }
}
