// Output held back within room reserved ahead and written in large runs must leave exactly what
// block-by-block writing leaves: the same bytes on disk, the same room taken, the same failure
// after the same print statement, wherever the disk fills up or a file-size limit is met. A file
// laid out at its whole length, with lines placed ahead of what is printed, must leave what
// printing it in order leaves, wherever the run ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "file_test_support.h"
#include "files/file_table.h"
#include "runerror/run_error.h"
#include "support/run_end.h"

using files::FileMode;
using files::FileTable;
using files::WriteAhead;
using print::ItemEnd;
using print::printItem;
using runerror::Failure;
using runerror::RunError;

namespace {

// What one run of the print statements left behind.
struct Outcome {
  int status = -1;          // exit status of the run
  std::string report;       // the failure report on standard output
  std::string statements;   // one byte per print statement that completed
  std::string onDisk;       // OUT.TXT afterwards
  long long roomLeft = -1;  // free bytes of the disk afterwards, where it is a disk of its own

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The texts of the print statements: mostly lines of a list, some of them runs of a block or
// more, which go to the system past the block, a few longer than what is held back at once.
std::vector<std::string> statementTexts() {
  std::vector<std::string> texts;
  uint32_t seed = 1994;
  for (int i = 0; i < 1600; ++i) {
    seed = seed * 1103515245U + 12345U;
    size_t length = (seed >> 16) % 23 == 0 ? 500 + (seed >> 8) % 1200 : 40 + (seed >> 12) % 40;
    if (i % 300 == 299) length = 9000 + i;
    texts.emplace_back(length, static_cast<char>('A' + i % 26));
  }
  return texts;
}

std::string readAll(int fd) {
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    out.append(chunk, static_cast<size_t>(n));
  return out;
}

// Runs the statements in a child process, as the program would: the file opened for output,
// every text printed with a line end, the file closed, the run ended.
Outcome run(const std::string& path, const WriteAhead& plan, std::optional<rlim_t> sizeLimit,
            const std::string& disk) {
  int report[2];
  int progress[2];
  if (::pipe(report) != 0 || ::pipe(progress) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(report[1], STDOUT_FILENO);
    ::close(report[0]);
    ::close(progress[0]);
    if (sizeLimit) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*sizeLimit, *sizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    RunError end;
    FileTable files(end, {.writeAhead = plan});
    end.start({.files = &files.closer()});
    files.openFile(path, 6, FileMode::Output);
    for (const std::string& text : statementTexts()) {
      printItem(files.fileDestination(6), text, ItemEnd::EndLine);
      [[maybe_unused]] const ssize_t n = ::write(progress[1], ".", 1);
    }
    files.closeFile(6);
    end.endProgram();
  }
  ::close(report[1]);
  ::close(progress[1]);
  Outcome outcome;
  outcome.statements = readAll(progress[0]);
  outcome.report = readAll(report[0]);
  ::close(progress[0]);
  ::close(report[0]);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
  std::ifstream in(path, std::ios::binary);
  outcome.onDisk.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  struct statvfs room {};
  if (!disk.empty() && ::statvfs(disk.c_str(), &room) == 0) {
    outcome.roomLeft =
        static_cast<long long>(room.f_bavail) * static_cast<long long>(room.f_frsize);
  }
  return outcome;
}

std::string describe(const Outcome& o) {
  return "status " + std::to_string(o.status) + ", " + std::to_string(o.statements.size()) +
         " statements, " + std::to_string(o.onDisk.size()) + " bytes on disk, room left " +
         std::to_string(o.roomLeft) + ", report [" + o.report + "]";
}

class WriteAheadTest : public TempDirTest {
 protected:
  static void expectSameFile(const std::string& got, const std::string& want) {
    if (got == want) return;
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    ADD_FAILURE() << "the file differs from byte " << at << " of " << got.size() << " (want "
                  << want.size() << ")";
  }
};

TEST_F(WriteAheadTest, AFullDiskAnywhereLeavesWhatBlockByBlockWritingLeaves) {
  bool sawFailure = false;
  bool sawSuccess = false;
  // From a disk with no room for the file's first block to one that takes all of it.
  for (size_t pages = 1; pages <= 64; ++pages) {
    SCOPED_TRACE("a disk of " + std::to_string(pages) + " pages");
    Outcome outcomes[2];
    for (int way = 0; way < 2; ++way) {
      const bool mounted = withSmallDisk(pages, [&] {
        outcomes[way] =
            run("DISK/OUT.TXT", way == 0 ? blockByBlock : heldBackSoon, std::nullopt, "DISK");
      });
      if (!mounted) GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    ASSERT_EQ(outcomes[1], outcomes[0])
        << "held back: " << describe(outcomes[1]) << "\nblock by block: " << describe(outcomes[0]);
    sawFailure |= outcomes[0].report.find("Disk full") != std::string::npos;
    sawSuccess |= outcomes[0].status == 0;
  }
  // The sizes run from a disk that fills at once to one with room for everything.
  EXPECT_TRUE(sawFailure);
  EXPECT_TRUE(sawSuccess);
}

TEST_F(WriteAheadTest, AFileSizeLimitAnywhereLeavesWhatBlockByBlockWritingLeaves) {
  // Limits below, at and past block edges, before and after holding back begins, and past the
  // whole file.
  const rlim_t limits[] = {0,    1,     511,   512,   513,    4095,   4096,   4097,
                           9000, 20480, 20481, 65536, 100003, 150000, 1 << 20};
  for (const rlim_t limit : limits) {
    SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes");
    const Outcome byBlock = run("OUT.TXT", blockByBlock, limit, "");
    const Outcome ahead = run("OUT.TXT", heldBackSoon, limit, "");
    EXPECT_EQ(ahead, byBlock) << "held back: " << describe(ahead)
                              << "\nblock by block: " << describe(byBlock);
  }
}

TEST_F(WriteAheadTest, TheReservedRoomIsGivenBackAtTheClose) {
  // The default plan, on an ordinary disk: the file is exactly what was written, and no more of
  // the disk is taken than block-by-block writing takes.
  const Outcome byBlock = run("OUT.TXT", blockByBlock, std::nullopt, "");
  struct stat plain {};
  ASSERT_EQ(::stat("OUT.TXT", &plain), 0);
  const Outcome ahead = run("OUT.TXT", WriteAhead{}, std::nullopt, "");
  struct stat reserved {};
  ASSERT_EQ(::stat("OUT.TXT", &reserved), 0);
  EXPECT_EQ(ahead, byBlock);
  EXPECT_EQ(byBlock.status, 0) << describe(byBlock);
  EXPECT_EQ(reserved.st_blocks, plain.st_blocks);
}

TEST_F(WriteAheadTest, WhatIsCutBackIsAsIfItHadNeverBeenPrinted) {
  // Cut back to a place in the block, in what is held back and on disk already; what follows
  // is written on from there, and the file is what the statements before the place and after
  // the cut give.
  const std::vector<std::string> texts = statementTexts();
  for (const WriteAhead& plan : {blockByBlock, heldBackSoon, WriteAhead{}}) {
    for (const size_t kept : {size_t{0}, size_t{3}, size_t{40}, size_t{200}, size_t{900}}) {
      for (const size_t undone : {size_t{1}, size_t{12}, size_t{300}}) {
        SCOPED_TRACE(std::to_string(kept) + " statements kept, " + std::to_string(undone) +
                     " undone, a step of " + std::to_string(plan.step));
        std::string want;
        {
          RunError end;
          FileTable files(end, {.writeAhead = plan});
          end.start({.files = &files.closer()});
          files.openFile("OUT.TXT", 6, FileMode::Output);
          for (size_t i = 0; i < kept; ++i) {
            printItem(files.fileDestination(6), texts[i], ItemEnd::EndLine);
            want += texts[i] + "\r\n";
          }
          const uint64_t place = files.outputPosition(6);
          EXPECT_EQ(place, want.size());
          for (size_t i = 0; i < undone; ++i)
            printItem(files.fileDestination(6), texts[kept + i], ItemEnd::Continue);
          EXPECT_FALSE(files.cutBack(6, files.outputPosition(6) + 1));
          ASSERT_TRUE(files.cutBack(6, place));
          EXPECT_EQ(files.outputPosition(6), place);
          // Written from the start of a line again: the column too.
          EXPECT_EQ(files.fileDestination(6).column(), 1);
          for (size_t i = 1000; i < 1040; ++i) {
            printItem(files.fileDestination(6), texts[i], ItemEnd::EndLine);
            want += texts[i] + "\r\n";
          }
          files.closeFile(6);
          EXPECT_FALSE(files.cutBack(6, 0));
        }
        expectSameFile(readFile("OUT.TXT"), want);
      }
    }
  }
}

// A file made as the scan makes RESULTS.TXT when it lays it out: pieces printed in order (the
// headings), and between them pieces placed ahead and passed over when the printing reaches
// them (a later word's lines).
struct Piece {
  std::string bytes;
  bool placed;
};

std::vector<Piece> laidOutPieces() {
  const std::vector<std::string> texts = statementTexts();
  std::vector<Piece> pieces;
  size_t next = 0;
  for (int i = 0; i < 14; ++i) {
    std::string bytes;
    // Placed pieces from a line to tens of blocks; printed ones of a few lines.
    const size_t lines = i % 2 == 1 ? size_t{1} << (i % 11) : 3;
    for (size_t k = 0; k < lines; ++k) bytes += texts[next++ % texts.size()] + "\r\n";
    pieces.push_back({bytes, i % 2 == 1});
  }
  return pieces;
}

// In a child process: the first piece printed, the file laid out at the whole length, every
// placed piece put at its place (the last first), then the pieces printed and passed over in
// order until `upTo`, where the run ends with a failure; or, with `upTo` past the last piece,
// the file closed. OUT.TXT is what is left.
std::string runLaidOut(const WriteAhead& plan, size_t upTo) {
  const std::vector<Piece> pieces = laidOutPieces();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(STDOUT_FILENO);
    RunError end;
    FileTable files(end, {.writeAhead = plan});
    end.start({.files = &files.closer()});
    files.openFile("OUT.TXT", 6, FileMode::Output);
    uint64_t total = 0;
    std::vector<uint64_t> places;
    for (const Piece& piece : pieces) {
      places.push_back(total);
      total += piece.bytes.size();
    }
    printItem(files.fileDestination(6), pieces[0].bytes, ItemEnd::Continue);
    if (!files.layOut(6, total)) ::_exit(3);
    for (size_t i = pieces.size(); i-- > 0;) {
      if (pieces[i].placed) files.placeAt(6, places[i], pieces[i].bytes);
    }
    for (size_t i = 1; i < pieces.size(); ++i) {
      if (i == upTo) end.raiseError(Failure::DeviceIOError);
      if (pieces[i].placed) {
        files.passOver(6, pieces[i].bytes.size());
      } else {
        printItem(files.fileDestination(6), pieces[i].bytes, ItemEnd::Continue);
      }
    }
    files.closeFile(6);
    ::_exit(0);
  }
  int raw = 0;
  ::waitpid(child, &raw, 0);
  if (!WIFEXITED(raw) || (WEXITSTATUS(raw) != 0 && WEXITSTATUS(raw) != 255)) {
    ADD_FAILURE() << "the run ended with " << raw;
  }
  std::ifstream in("OUT.TXT", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(WriteAheadTest, ALaidOutFileEndsWhereThePrintingReachedWhateverEndsTheRun) {
  // Ended before each piece, and not at all: the file is the pieces up to there, as printing
  // them in order leaves it, never a placed piece that the printing had not reached.
  const std::vector<Piece> pieces = laidOutPieces();
  for (const WriteAhead& plan : {blockByBlock, heldBackSoon, WriteAhead{}}) {
    std::string want = pieces[0].bytes;
    for (size_t upTo = 1; upTo <= pieces.size(); ++upTo) {
      SCOPED_TRACE("ended before piece " + std::to_string(upTo) + ", a step of " +
                   std::to_string(plan.step));
      expectSameFile(runLaidOut(plan, upTo), want);
      if (upTo < pieces.size()) want += pieces[upTo].bytes;
    }
  }
}

TEST_F(WriteAheadTest, ALayoutIsMadeOnlyWhereItsWholeRoomCanBeHad) {
  // A file-size limit below, at and past the length; a disk without room for it and one with
  // room. Refused, nothing of the room is taken and the file is as printed, and printing goes on
  // block by block; made, the file reaches the length at once.
  struct Case {
    const char* what;
    std::optional<rlim_t> limit;
    size_t diskPages;  // 0: the temporary directory
    bool made;
  };
  constexpr uint64_t length = 200'000;
  const Case cases[] = {
      {"a file-size limit a byte below the length", length - 1, 0, false},
      {"a file-size limit at the length", length, 0, true},
      {"a file-size limit past the length", length + 1, 0, true},
      {"a disk without room for the length", std::nullopt, 40, false},
      {"a disk with room for it", std::nullopt, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto attempt = [&] {
      const std::string path = c.diskPages == 0 ? "OUT.TXT" : "DISK/OUT.TXT";
      struct statvfs before {};
      ::statvfs(c.diskPages == 0 ? "." : "DISK", &before);
      const pid_t child = ::fork();
      if (child == 0) {
        if (c.limit) {
          ::signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{*c.limit, *c.limit};
          ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        RunError end;
        FileTable files(end, {.writeAhead = heldBackSoon});
        end.start({.files = &files.closer()});
        files.openFile(path, 6, FileMode::Output);
        printItem(files.fileDestination(6), "first", ItemEnd::EndLine);
        const bool made = files.layOut(6, length);
        struct stat now {};
        ::stat(path.c_str(), &now);
        struct statvfs room {};
        ::statvfs(c.diskPages == 0 ? "." : "DISK", &room);
        // Refused: no room taken on the disk of its own.
        const bool untouched = c.diskPages == 0 || room.f_bfree == before.f_bfree;
        if (made) {
          files.dropLayout(6);
        }
        printItem(files.fileDestination(6), "second", ItemEnd::EndLine);
        files.closeFile(6);
        ::_exit((made ? 1 : 0) | (made == (now.st_size == static_cast<off_t>(length)) ? 2 : 0) |
                (untouched || made ? 4 : 0));
      }
      int raw = 0;
      ::waitpid(child, &raw, 0);
      ASSERT_TRUE(WIFEXITED(raw));
      EXPECT_EQ((WEXITSTATUS(raw) & 1) != 0, c.made);
      EXPECT_NE(WEXITSTATUS(raw) & 2, 0) << "the file's length as laid out or not";
      EXPECT_NE(WEXITSTATUS(raw) & 4, 0) << "room taken by a refused layout";
      EXPECT_EQ(readFile(path), "first\r\nsecond\r\n");
    };
    if (c.diskPages == 0) {
      attempt();
    } else if (!withSmallDisk(c.diskPages, attempt)) {
      GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
  }
}

TEST_F(WriteAheadTest, ALayoutDroppedLeavesWhatWasPrintedAndCutsBackAsEver) {
  // Lines placed ahead and passed over, then the layout dropped: what was passed over stays
  // until it is cut back, what lay past it goes, and printing goes on from there.
  for (const WriteAhead& plan : {blockByBlock, heldBackSoon}) {
    SCOPED_TRACE("a step of " + std::to_string(plan.step));
    {
      RunError end;
      FileTable files(end, {.writeAhead = plan});
      end.start({.files = &files.closer()});
      files.openFile("OUT.TXT", 6, FileMode::Output);
      const std::string head(700, 'h');
      const std::string placed(3000, 'p');
      printItem(files.fileDestination(6), head, ItemEnd::Continue);
      ASSERT_TRUE(files.layOut(6, 100'000));
      files.placeAt(6, head.size(), placed);
      files.placeAt(6, 90'000, "later");
      files.passOver(6, 1000);
      EXPECT_EQ(files.outputPosition(6), head.size() + 1000);
      files.dropLayout(6);
      EXPECT_EQ(sizeOf("OUT.TXT"), head.size() + 1000);
      EXPECT_EQ(readFile("OUT.TXT"), head + placed.substr(0, 1000));
      ASSERT_TRUE(files.cutBack(6, head.size() + 10));
      printItem(files.fileDestination(6), "end", ItemEnd::EndLine);
      files.closeFile(6);
      EXPECT_EQ(readFile("OUT.TXT"), head + placed.substr(0, 10) + "end\r\n");
    }
  }
}

}  // namespace
