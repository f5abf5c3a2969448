// Lists that are no plain text file. One endless or enormous run of NUL bytes: the zero device,
// a sparse 5 GB file, a 100 MB line of NULs; NULs are dropped from a line, so the line never
// reaches its length limit and never ends, and a hang-up or SIGTERM must still end the run at
// once, with its own status. A named pipe, whose writer may come late: each pass waits for it
// and reads to its end.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/dialog_steps.h"
#include "support/pty_harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// How far the program has read the file at `path` (the offset of its descriptor for it), or
// nothing while it has none open.
std::optional<long long> readOffset(pid_t pid, const fs::path& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code gone;
  for (const auto& entry : fs::directory_iterator(fds, gone)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) != path) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                       entry.path().filename().string());
    std::string key;
    long long pos = 0;
    while (info >> key) {
      if (key == "pos:" && info >> pos) return pos;
    }
  }
  return std::nullopt;
}

enum class Ending { Sigterm, Sighup, HangUp };

TEST(NulList, AHangUpOrSigtermEndsTheScanAtOnceWhateverTheBytes) {
  struct List {
    const char* what;
    void (*make)(const std::string& at);
    bool readPastStart;  // its offset moves as it is read (a device's does not)
    // So long that the scan cannot have reached its end when the signal comes. A 100 MB line may
    // be read through first: the run must then end at the print question.
    bool endless;
  };
  const List lists[] = {
      {"the zero device", [](const std::string& at) { fs::create_symlink("/dev/zero", at); }, false,
       true},
      {"a sparse 5 GB file",
       [](const std::string& at) {
         std::ofstream{at};
         fs::resize_file(at, 5ULL << 30);
       },
       true, true},
      {"a 100 MB line of NULs",
       [](const std::string& at) {
         std::ofstream{at};
         fs::resize_file(at, 100ULL << 20);
       },
       true, false},
  };
  for (const List& list : lists) {
    for (const Ending ending : {Ending::Sigterm, Ending::Sighup, Ending::HangUp}) {
      const int signal = ending == Ending::Sigterm ? SIGTERM : SIGHUP;
      SCOPED_TRACE(std::string(list.what) + ", " +
                   (ending == Ending::HangUp   ? "terminal hung up"
                    : ending == Ending::Sighup ? "SIGHUP"
                                               : "SIGTERM"));
      TempDir dir;
      list.make(dir.path("DRAV0494.NAM"));
      const fs::path target = fs::canonical(dir.path("DRAV0494.NAM"));
      RawPty run(dir);
      ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"));
      run.typeAll("0494\r1\rdragon\r");
      // The scan under way: the list open, and read into where it is a file.
      ASSERT_TRUE(run.waitUntil(
          [&] {
            const std::optional<long long> at = readOffset(run.pid(), target);
            return at && (!list.readPastStart || *at > 0);
          },
          "the list being read"));
      if (ending == Ending::HangUp) {
        run.hangUp();
      } else {
        run.signal(signal);
      }
      EXPECT_EQ(run.waitExit(), 128 + signal) << ::testing::PrintToString(run.outputTail());
      if (list.endless) {
        EXPECT_EQ(run.output().find("WOULD YOU LIKE"), std::string::npos)
            << "the scan went on to its end";
      }
      EXPECT_EQ(dir.readFile("RESULTS.TXT"),
                "###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-\r\n"
                "\x0b\r\nRESULTS FROM dragon\r\n\x0b\r\n");
      if (ending != Ending::HangUp) {
        EXPECT_TRUE(cooked(run.settings()));
        EXPECT_TRUE(run.cursorLeftShown());
      }
    }
  }
}

const std::string lair = "555-111-1111   Dragon Lair                    PCBOARD   9600  1991";
const std::string quiet = "555-000-0000   Quiet Board                    WILDCAT   2400  1990";

// The opens and closes of a named pipe, as inotify reports them.
class PipeWatch {
 public:
  explicit PipeWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_NOWRITE);
  }
  ~PipeWatch() { ::close(fd_); }
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;
  // How many times a reader has closed the pipe so far.
  int readerCloses() {
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, events, sizeof events);
      if (n <= 0) return closes_;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_CLOSE_NOWRITE) != 0) ++closes_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
  int closes_ = 0;
};

// A writer that comes once the program waits with the pipe open: what `cat a > PIPE` does, late.
void writeLate(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(PipeList, EachPassWaitsForItsWriterAndReadsToItsEnd) {
  TempDir dir;
  const std::string path = dir.path("DRAV0494.NAM");
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  const std::string list = lair + "\r\n" + quiet + "\r\n";
  PipeWatch watch(path);
  PtySession s(dir);
  ASSERT_TRUE(answerWords(s, "0494", {"dragon", "quiet"}));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass + 1);
    // The pass has the pipe open and waits: no writer has come yet.
    ASSERT_TRUE(s.waitFor(
        [&] { return watch.readerCloses() == pass && readOffset(s.pid(), fs::canonical(path)); },
        "the list open, waiting for its writer"));
    writeLate(path, list);
    // The pass is over once the program has closed the pipe; only then may the next writer come.
    ASSERT_TRUE(s.waitFor([&] { return watch.readerCloses() == pass + 1; }, "the pass to end"));
  }
  ASSERT_TRUE(atPrintQuestion(s));
  s.sendKeys("n\r");
  EXPECT_EQ(s.waitExit(), 0);
  EXPECT_EQ(dir.readFile("RESULTS.TXT"), expectedResults({lair, quiet}, {"dragon", "quiet"}));
}

TEST(PipeList, AHangUpOrSigtermEndsTheWaitForAWriter) {
  for (const Ending ending : {Ending::Sigterm, Ending::HangUp}) {
    const int signal = ending == Ending::Sigterm ? SIGTERM : SIGHUP;
    SCOPED_TRACE(ending == Ending::HangUp ? "terminal hung up" : "SIGTERM");
    TempDir dir;
    const std::string path = dir.path("DRAV0494.NAM");
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    RawPty run(dir);
    ASSERT_TRUE(run.waitUntil([&] { return run.waitingForKey(); }, "the list-code prompt"));
    run.typeAll("0494\r1\rdragon\r");
    ASSERT_TRUE(
        run.waitUntil([&] { return readOffset(run.pid(), fs::canonical(path)).has_value(); },
                      "the list open, waiting for its writer"));
    if (ending == Ending::HangUp) {
      run.hangUp();
    } else {
      run.signal(signal);
    }
    EXPECT_EQ(run.waitExit(), 128 + signal) << ::testing::PrintToString(run.outputTail());
    if (ending != Ending::HangUp) {
      EXPECT_TRUE(cooked(run.settings()));
      EXPECT_TRUE(run.cursorLeftShown());
    }
  }
}

}  // namespace
}  // namespace e2e
