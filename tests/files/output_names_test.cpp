// What an output open does to whatever stands at the name: a link is never written through, and
// a file the run reads is never one of its outputs by another name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "file_test_support.h"
#include "files/file_table.h"
#include "runerror/run_error.h"
#include "support/run_end.h"

using files::FileMode;
using files::FileTable;
using print::PrintDestination;
using runerror::RunError;

namespace {

namespace fs = std::filesystem;

class OutputNameTest : public TempDirTest {
 protected:
  void writeLine(FileTable& table, int16_t number, std::string_view text) {
    PrintDestination& out = table.fileDestination(number);
    out.writeText(text);
    out.endLine();
  }
};

TEST_F(OutputNameTest, ALinkAtTheNameIsReplacedAndWhatItLedToStaysAsItWas) {
  fs::create_directory("OUTSIDE");
  const std::string notes = "notes that are not the run's\r\n";
  struct Case {
    const char* what;
    void (*arrange)();
  };
  const Case cases[] = {
      {"symbolic link to a file", [] { fs::create_symlink("OUTSIDE/NOTES", "RESULTS.TXT"); }},
      {"dangling symbolic link", [] { fs::create_symlink("OUTSIDE/GONE", "RESULTS.TXT"); }},
      {"hard link to a file", [] { fs::create_hard_link("OUTSIDE/NOTES", "RESULTS.TXT"); }},
      {"small-letter symbolic link", [] { fs::create_symlink("OUTSIDE/NOTES", "results.txt"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(".")) {
      if (entry.path().filename() != "OUTSIDE") fs::remove(entry.path());
    }
    fs::remove("OUTSIDE/GONE");
    writeFile("OUTSIDE/NOTES", notes);
    c.arrange();
    // A long line too: the first block out is the one that would cut the target off.
    {
      FileTable table{endBeforeTheRun()};
      table.openFile("RESULTS.TXT", 6, FileMode::Output);
      writeLine(table, 6, std::string(600, 'r'));
      EXPECT_TRUE(table.closer().closeAllFiles().ok());
    }
    EXPECT_EQ(readFile("OUTSIDE/NOTES"), notes);
    EXPECT_FALSE(exists("OUTSIDE/GONE")) << "nothing is made where a dangling link points";
    const std::string name = exists("results.txt") ? "results.txt" : "RESULTS.TXT";
    struct stat info {};
    ASSERT_EQ(::lstat(name.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1U);
    EXPECT_EQ(readFile(name), std::string(600, 'r') + "\r\n");
  }
}

TEST_F(OutputNameTest, AFileOfOneNameKeepsItsContentsUntilTheFirstFlush) {
  writeFile("RESULTS.TXT", std::string(1000, 'x'));
  struct stat before {};
  ASSERT_EQ(::stat("RESULTS.TXT", &before), 0);
  FileTable table{endBeforeTheRun()};
  table.openFile("RESULTS.TXT", 6, FileMode::Output);
  writeLine(table, 6, "NEW");
  EXPECT_EQ(sizeOf("RESULTS.TXT"), 1000U);
  table.closeFile(6);
  struct stat after {};
  ASSERT_EQ(::stat("RESULTS.TXT", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, written in place";
  EXPECT_EQ(readFile("RESULTS.TXT"), "NEW\r\n");
}

// Whichever comes second, the output open of a link to a file the run reads or the input open of
// a file an output name led to, is refused before anything changes.
TEST_F(OutputNameTest, AFileTheRunReadsIsNeverAnOutputByAnotherName) {
  const std::string list = "555-111-1111   Dragon Lair\r\n";
  struct Case {
    const char* what;
    bool symbolic;
    bool readFirst;
  };
  const Case cases[] = {
      {"symbolic link, list read first", true, true},
      {"hard link, list read first", false, true},
      {"symbolic link, list read after", true, false},
      {"hard link, list read after", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("TEMPLIST.DAT");
    writeFile("DRAV0494.NAM", list);
    if (c.symbolic) {
      fs::create_symlink("DRAV0494.NAM", "TEMPLIST.DAT");
    } else {
      fs::create_hard_link("DRAV0494.NAM", "TEMPLIST.DAT");
    }
    EXPECT_RUN_ENDS_WITH(
        {
          FileTable table{endBeforeTheRun()};
          if (c.readFirst) {
            table.openFile("DRAV0494.NAM", 5, FileMode::Input);
            table.closeFile(5);
          }
          table.openFile("TEMPLIST.DAT", 8, FileMode::Output);
          writeLine(table, 8, "blue");
          table.closeFile(8);
          table.openFile("DRAV0494.NAM", 5, FileMode::Input);
        },
        "Permission denied");
    EXPECT_EQ(readFile("DRAV0494.NAM"), list);
    // Refused at the output open, the link is left as it was.
    if (c.readFirst) {
      EXPECT_EQ(readFile("TEMPLIST.DAT"), list);
    }
  }
}

}  // namespace

namespace {

// A run writing in a directory holds it until it ends, whatever the end: another run there is
// refused before it writes or deletes anything; a run in another directory is not held back.
TEST_F(OutputNameTest, ARunHoldsItsDirectoryUntilItEnds) {
  writeFile("OTHER.TXT", "other\r\n");
  std::filesystem::create_directory("OTHERDIR");
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    FileTable table{endBeforeTheRun()};
    table.openFile("TEMPLIST.DAT", 8, FileMode::Output);
    char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    // Until the parent lets go; the lock goes with the process, closed or not.
    if (::read(release[0], &byte, 1) < 0) ::_exit(1);
    ::_exit(0);
  }
  ASSERT_GT(holder, 0);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  FileTable table{endBeforeTheRun()};
  EXPECT_RUN_ENDS_WITH(table.openFile("RESULTS.TXT", 6, FileMode::Output), "Permission denied");
  EXPECT_RUN_ENDS_WITH(table.deleteFile("OTHER.TXT"), "Permission denied");
  EXPECT_EQ(readFile("OTHER.TXT"), "other\r\n");
  EXPECT_FALSE(exists("RESULTS.TXT"));
  EXPECT_EXIT(
      {
        table.openFile("OTHERDIR/RESULTS.TXT", 6, FileMode::Output);
        table.closeFile(6);
        std::exit(exists("OTHERDIR/RESULTS.TXT") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  ASSERT_EQ(::write(release[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_EQ(status, 0);
  table.openFile("RESULTS.TXT", 6, FileMode::Output);
  table.closeFile(6);
  EXPECT_TRUE(exists("RESULTS.TXT"));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace

namespace {

// The line on standard error names a file as the program looked for it: in capitals, however
// the name was typed.
TEST_F(OutputNameTest, TheErrorLineNamesTheFileInCapitals) {
  std::filesystem::create_directory("RESULTS.TXT");
  struct Case {
    const char* name;
    FileMode mode;
    const char* line;
  };
  const Case cases[] = {
      {"dravabcd.nam", FileMode::Input, "dravseek: DRAVABCD.NAM: File not found\n"},
      {"Results.txt", FileMode::Output, "dravseek: RESULTS.TXT: Path/File access error\n"},
      {"drav12345.nam", FileMode::Input, "dravseek: DRAV12345.NAM: Bad file name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          const int null = ::open("/dev/null", O_WRONLY);
          ::dup2(null, STDOUT_FILENO);
          RunError end;
          FileTable table(end);
          end.start({.files = &table.closer(), .errorLine = true});
          table.openFile(c.name, 5, c.mode);
        },
        ::testing::ExitedWithCode(255), std::string("^") + c.line + "$");
  }
}

}  // namespace
