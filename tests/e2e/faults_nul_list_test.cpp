// Lists that are one endless or enormous run of NUL bytes: the zero device, a sparse 5 GB file,
// a 100 MB line of NULs. NULs are dropped from a line, so the line never reaches its length limit
// and never ends; a hang-up or SIGTERM must still end the run at once, with its own status.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string());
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
      {"the zero device", [](const std::string& at) { fs::create_symlink("/dev/zero", at); }, false, true},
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
                   (ending == Ending::HangUp ? "terminal hung up" : ending == Ending::Sighup ? "SIGHUP" : "SIGTERM"));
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
        EXPECT_EQ(run.output().find("WOULD YOU LIKE"), std::string::npos) << "the scan went on to its end";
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

}  // namespace
}  // namespace e2e
