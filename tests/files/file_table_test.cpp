// The file table on real files: what is on disk when, the modes and numbers, names on disk, the
// sharing rules and deleting.
#include "files/file_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "file_test_support.h"
#include "support/run_end.h"
#include "support/run_signals.h"

using files::FileMode;
using files::FileTable;
using print::PrintDestination;

namespace {

class FileTableTest : public TempDirTest {
 protected:
  // One print statement of the given texts to file `number`, the last one with a line end.
  void print(int16_t number, std::initializer_list<std::string_view> texts) {
    PrintDestination& out = files.fileDestination(number);
    for (std::string_view text : texts) out.writeText(text);
    out.endLine();
  }
  FileTable files{endBeforeTheRun()};
};

TEST_F(FileTableTest, OutputReplacesOldContentsOnlyWhenDataGoesOut) {
  writeFile("OLD.TXT", std::string(1000, 'x'));
  files.openFile("OLD.TXT", 1, FileMode::Output);
  print(1, {"SHORT"});
  EXPECT_EQ(sizeOf("OLD.TXT"), 1000U) << "nothing reaches the disk before the block fills";
  files.closeFile(1);
  EXPECT_EQ(readFile("OLD.TXT"), "SHORT\r\n");

  writeFile("OLD.TXT", std::string(1000, 'x'));
  files.openFile("OLD.TXT", 1, FileMode::Output);
  files.closeFile(1);
  EXPECT_EQ(sizeOf("OLD.TXT"), 0U);
}

TEST_F(FileTableTest, BlocksOf512AndDirectWrites) {
  files.openFile("OUT.TXT", 2, FileMode::Output);
  PrintDestination& out = files.fileDestination(2);
  out.writeText(std::string(512, 'a'));
  EXPECT_EQ(sizeOf("OUT.TXT"), 0U) << "a full block waits for the next byte";
  out.writeText("b");
  EXPECT_EQ(sizeOf("OUT.TXT"), 512U);

  // 511 more fill the block; the first byte of the next run of 700 forces the flush, and as 512
  // or more are left, all 700 go to the disk in one write.
  out.writeText(std::string(511, 'c'));
  out.writeText(std::string(700, 'd'));
  EXPECT_EQ(sizeOf("OUT.TXT"), 1024U + 700U);

  // A run that leaves fewer than 512 bytes after its flush is buffered.
  out.writeText(std::string(300, 'e'));
  out.writeText(std::string(700, 'f'));
  EXPECT_EQ(sizeOf("OUT.TXT"), 1024U + 700U + 512U);

  // Exactly 512 left after the flush go out directly too.
  out.writeText(std::string(24, 'g'));
  out.writeText(std::string(512, 'h'));
  EXPECT_EQ(sizeOf("OUT.TXT"), 1024U + 700U + 512U + 512U + 512U);
  files.closeFile(2);
  EXPECT_EQ(readFile("OUT.TXT"), std::string(512, 'a') + "b" + std::string(511, 'c') +
                                     std::string(700, 'd') + std::string(300, 'e') +
                                     std::string(700, 'f') + std::string(24, 'g') +
                                     std::string(512, 'h'));
}

TEST_F(FileTableTest, BytesAreStoredUnchanged) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  files.openFile("ALL.BIN", 3, FileMode::Output);
  print(3, {all});
  print(3, {"\x0B"});
  print(3, {"\x0C"});
  print(3, {"A", "B", "C"});
  files.closeFile(3);
  EXPECT_EQ(readFile("ALL.BIN"), all + "\r\n\x0B\r\n\x0C\r\nABC\r\n");
}

TEST_F(FileTableTest, ColumnCountsPrintableBytesSinceCr) {
  files.openFile("COL.TXT", 4, FileMode::Output);
  PrintDestination& out = files.fileDestination(4);
  EXPECT_EQ(out.width(), PrintDestination::unlimitedWidth);
  EXPECT_EQ(out.column(), 1);
  out.writeText("AB\x0B\x0C\t\x1A");
  EXPECT_EQ(out.column(), 3);
  out.writeText("XY\rZ");
  EXPECT_EQ(out.column(), 2);
  out.writeText("\n");
  EXPECT_EQ(out.column(), 2) << "an LF does not end the column";
  out.endLine();
  out.writeText(std::string(256, 'q'));
  EXPECT_EQ(out.column(), 1) << "the column is kept in 8 bits";
}

TEST_F(FileTableTest, ReadsLinesAcrossLargeBlocks) {
  // More than one read-ahead block of lines of every length from 0 to 299.
  std::string bytes;
  std::vector<std::string> lines;
  for (int i = 0; bytes.size() < 200'000; ++i) {
    lines.emplace_back(static_cast<size_t>(i % 300), static_cast<char>('A' + i % 26));
    bytes += lines.back() + "\r\n";
  }
  writeFile("DRAV0494.NAM", bytes);
  files.openFile("DRAV0494.NAM", 5, FileMode::Input);
  std::string line;
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_FALSE(files.atEnd(5)) << "line " << i;
    files.readLine(5, line);
    ASSERT_EQ(line, lines[i]) << "line " << i;
  }
  EXPECT_TRUE(files.atEnd(5));
  files.closeFile(5);
}

TEST_F(FileTableTest, ReopenStartsAgainAndCloseAllWritesOut) {
  files.openFile("TEMPLIST.DAT", 8, FileMode::Output);
  print(8, {"KETTLE"});
  print(8, {"LANTERN"});
  files.closeFile(8);
  files.closeFile(8);  // not bound: nothing happens
  files.openFile("TEMPLIST.DAT", 3, FileMode::Input);
  EXPECT_EQ(files.readField(3), "KETTLE");
  files.closeFile(3);
  files.openFile("TEMPLIST.DAT", 3, FileMode::Input);
  EXPECT_EQ(files.readField(3), "KETTLE");
  EXPECT_EQ(files.readLine(3), "LANTERN");

  files.openFile("RESULTS.TXT", 6, FileMode::Output);
  print(6, {"HEADING"});
  EXPECT_TRUE(files.closer().closeAllFiles().ok());
  EXPECT_EQ(readFile("RESULTS.TXT"), "HEADING\r\n");
  files.openFile("RESULTS.TXT", 6, FileMode::Input);  // every number is free again
  files.openFile("TEMPLIST.DAT", 3, FileMode::Input);
}

TEST_F(FileTableTest, NumbersAndModes) {
  writeFile("IN.TXT", "A\r\n");
  files.openFile("IN.TXT", 1, FileMode::Input);
  files.openFile("OUT.TXT", 255, FileMode::Output);
  EXPECT_RUN_ENDS_WITH(files.openFile("X", 0, FileMode::Input), "Bad file name or number");
  EXPECT_RUN_ENDS_WITH(files.openFile("X", 256, FileMode::Output), "Bad file name or number");
  EXPECT_RUN_ENDS_WITH(files.openFile("", 2, FileMode::Output), "Bad file name or number");
  EXPECT_RUN_ENDS_WITH(files.readLine(2), "Bad file name or number");
  EXPECT_RUN_ENDS_WITH(files.readField(2), "Bad file name or number");
  EXPECT_RUN_ENDS_WITH(files.atEnd(2), "Bad file name or number");
  EXPECT_RUN_ENDS_WITH(files.fileDestination(2), "Bad file name or number");
  EXPECT_RUN_ENDS_WITH(files.fileDestination(1), "Bad file mode");
  EXPECT_RUN_ENDS_WITH(files.atEnd(255), "Bad file mode");
  EXPECT_RUN_ENDS_WITH(files.readLine(255), "Input past end of file");
  EXPECT_RUN_ENDS_WITH(files.readField(255), "Input past end of file");
  EXPECT_RUN_ENDS_WITH(files.openFile("OTHER.TXT", 1, FileMode::Input), "File already open");
  files.readLine(1);
  EXPECT_RUN_ENDS_WITH(files.readLine(1), "Input past end of file");
  EXPECT_RUN_ENDS_WITH(files.readField(1), "Input past end of file");
}

TEST_F(FileTableTest, LineTooLong) {
  writeFile("LONG.TXT", std::string(32'767, 'L') + "\r\n");
  // Each child opens the file itself: a child's reads would move the parent's file position.
  EXPECT_RUN_ENDS_WITH(
      {
        files.openFile("LONG.TXT", 1, FileMode::Input);
        files.readLine(1);
      },
      "Illegal function call");
  EXPECT_RUN_ENDS_WITH(
      {
        files.openFile("LONG.TXT", 1, FileMode::Input);
        files.readField(1);
      },
      "Illegal function call");
}

TEST_F(FileTableTest, NamesOnDisk) {
  EXPECT_RUN_ENDS_WITH(files.openFile("DRAV12345.NAM", 5, FileMode::Input), "Bad file name");
  EXPECT_RUN_ENDS_WITH(files.openFile("*.NAM", 5, FileMode::Input), "Bad file name");
  EXPECT_RUN_ENDS_WITH(files.deleteFile("A:B"), "Bad file name");

  writeFile("DRAV0494.NAM", "UPPER\r\n");
  files.openFile("drav0494.nam", 5, FileMode::Input);
  EXPECT_EQ(files.readLine(5), "UPPER");
  files.closeFile(5);

  // Where the upper-case name is missing, a name differing only in case is found: the first in
  // byte order among several; the exact upper-case name wins over all of them.
  writeFile("drav0594.nam", "small\r\n");
  writeFile("Drav0594.Nam", "mixed\r\n");
  files.openFile("DRAV0594.NAM", 5, FileMode::Input);
  EXPECT_EQ(files.readLine(5), "mixed");
  files.closeFile(5);
  writeFile("DRAV0594.NAM", "upper\r\n");
  files.openFile("drav0594.NAM", 5, FileMode::Input);
  EXPECT_EQ(files.readLine(5), "upper");
  files.closeFile(5);

  // Directories too; output goes into a small-letter file that is there, and a new file gets
  // the upper-case name.
  std::filesystem::create_directory("lists");
  writeFile("lists/results.txt", "old contents");
  files.openFile("LISTS\\RESULTS.TXT", 6, FileMode::Output);
  print(6, {"NEW"});
  files.openFile("lists/new.txt", 7, FileMode::Output);
  EXPECT_TRUE(files.closer().closeAllFiles().ok());
  EXPECT_EQ(readFile("lists/results.txt"), "NEW\r\n");
  EXPECT_FALSE(exists("lists/RESULTS.TXT"));
  EXPECT_TRUE(exists("lists/NEW.TXT"));
  EXPECT_FALSE(exists("lists/new.txt"));
}

TEST_F(FileTableTest, SharingRules) {
  writeFile("SHARED.TXT", "A\r\n");
  struct Case {
    FileMode first;
    const char* secondName;
    FileMode second;
    bool refused;
  };
  const Case cases[] = {
      {FileMode::Input, "shared.txt", FileMode::Input, false},
      {FileMode::Input, "./SHARED.TXT", FileMode::Output, true},
      {FileMode::Output, "SHARED.TXT", FileMode::Input, true},
      {FileMode::Output, "Shared.txt", FileMode::Output, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondName);
    FileTable table{endBeforeTheRun()};
    table.openFile("SHARED.TXT", 1, c.first);
    if (c.refused) {
      EXPECT_RUN_ENDS_WITH(table.openFile(c.secondName, 2, c.second), "File already open");
    } else {
      table.openFile(c.secondName, 2, c.second);
      EXPECT_EQ(table.readLine(1), "A");
      EXPECT_EQ(table.readLine(2), "A");
    }
  }
}

TEST_F(FileTableTest, Deleting) {
  writeFile("TEMPLIST.DAT", "W\r\n");
  writeFile("A.INF", "N\r\n");
  files.openFile("TEMPLIST.DAT", 3, FileMode::Input);
  EXPECT_RUN_ENDS_WITH(files.deleteFile("templist.dat"), "File already open");
  EXPECT_RUN_ENDS_WITH(files.deleteFile("MISSING.DAT"), "File not found");
  EXPECT_RUN_ENDS_WITH(files.deleteFile("NODIR/A.INF"), "File not found");
  files.closeFile(3);
  files.deleteFile("TEMPLIST.DAT");
  files.deleteFile("a.inf");
  EXPECT_FALSE(exists("TEMPLIST.DAT"));
  EXPECT_FALSE(exists("A.INF"));

  // Wildcards match normal files only, and only names that could have been typed.
  writeFile("ONE.TMP", "");
  writeFile("two.tmp", "");
  writeFile("KEEP.TXT", "");
  writeFile("LONGERNAME.TMP", "");
  std::filesystem::create_directory("DIR.TMP");
  files.deleteFile("*.tmp");
  EXPECT_FALSE(exists("ONE.TMP"));
  EXPECT_FALSE(exists("two.tmp"));
  EXPECT_TRUE(exists("KEEP.TXT"));
  EXPECT_TRUE(exists("LONGERNAME.TMP"));
  EXPECT_TRUE(exists("DIR.TMP"));
  EXPECT_RUN_ENDS_WITH(files.deleteFile("*.TMP"), "File not found");
  EXPECT_RUN_ENDS_WITH(files.deleteFile("DIR.TMP"), "File not found");
}

TEST_F(FileTableTest, SignalsEndTheRunAtSafePoints) {
  writeFile("IN.TXT", "A\r\n");
  files.openFile("IN.TXT", 1, FileMode::Input);
  files.openFile("OUT.TXT", 2, FileMode::Output);
  const int status = 128 + SIGTERM;
  // An end on a signal writes no report: standard output, moved onto the standard error the
  // death test reads, stays empty.
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        raiseEndSignal(SIGTERM);
        files.readLine(1);
      },
      ::testing::ExitedWithCode(status), "^$");
  // A flush comes in the middle of a print statement: ending there would leave half a line in
  // the file, so the run goes on to the next safe point.
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        files.fileDestination(2).writeText(std::string(512, 'x'));
        raiseEndSignal(SIGTERM);
        files.fileDestination(2).writeText("y");
        writeFile("FLUSHED.TXT", "");
        files.readLine(1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(status), "^$");
  EXPECT_TRUE(exists("FLUSHED.TXT"));
}

// A line that never ends and never grows (the zero device: NUL bytes, dropped, for ever) is one
// endless read: a hang-up or SIGTERM must end it within a block, not wait for a line's end.
TEST_F(FileTableTest, ASignalEndsARunInsideALineOfNulBytes) {
  files.openFile("/dev/zero", 5, FileMode::Input);
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        // The signal comes from a timer, over and over, while the read is under way.
        takeRunSignals();
        std::signal(SIGALRM, [](int) { std::raise(SIGTERM); });
        itimerval often{};
        often.it_interval.tv_usec = often.it_value.tv_usec = 10'000;
        ::setitimer(ITIMER_REAL, &often, nullptr);
        files.readLine(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^$");
}

// A named pipe is read as its writer gives it: the open waits for the writer, however late, and
// the reading goes on to the writer's close. A hang-up or SIGTERM ends the wait.
TEST_F(FileTableTest, ANamedPipeIsReadFromItsWriterToItsEnd) {
  ASSERT_EQ(::mkfifo("LIST.NAM", 0644), 0);
  std::thread writer([] {
    // Opening for writing waits for the reader; the first line comes a moment later still.
    const int fd = ::open("LIST.NAM", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (std::string_view line : {"A\r\n", "B\r\n"}) {
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
    }
    ::close(fd);
  });
  files.openFile("LIST.NAM", 5, FileMode::Input);
  EXPECT_EQ(files.readLine(5), "A");
  EXPECT_EQ(files.readLine(5), "B");
  EXPECT_TRUE(files.atEnd(5));
  files.closeFile(5);
  writer.join();

  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        raiseEndSignal(SIGTERM);
        files.openFile("LIST.NAM", 5, FileMode::Input);
        std::exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^$");
}

}  // namespace
