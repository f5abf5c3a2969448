// Failures of real system parts: a full disk, a read-only disk, a directory where a file is
// expected, a missing directory, access refused, no descriptor left, a file busy as a program.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "file_test_support.h"
#include "files/file_table.h"
#include "files/open_file.h"
#include "files/system_files.h"
#include "runerror/run_error.h"
#include "support/run_end.h"

using files::FileMode;
using files::FileTable;
using files::OpenFile;
namespace systemFiles = files::systemFiles;
using runerror::Failure;
using runerror::Fault;
using runerror::Outcome;
using runerror::Result;
using runerror::RunError;

namespace {

class FaultTest : public TempDirTest {
 protected:
  void TearDown() override {
    for (const std::string& point : mounts_) ::umount2(point.c_str(), MNT_DETACH);
    TempDirTest::TearDown();
  }
  // A small tmpfs of its own; false where this process may not mount one.
  bool mountSmallDisk(const std::string& point, const char* options) {
    std::filesystem::create_directory(point);
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, options) != 0) return false;
    mounts_.push_back((dir_ / point).string());
    return true;
  }
  FileTable files{endBeforeTheRun()};

  // The system calls' open of `name` as the file table names it, without the table: its
  // failure as a value, or the descriptor, closed again.
  static Outcome openByName(std::string_view name, FileMode mode) {
    Result<std::string> full = FileTable::normaliseName(name, false);
    if (!full) return std::move(full).fault();
    const systemFiles::Located located = systemFiles::locate(*full);
    Result<systemFiles::Handle> handle = mode == FileMode::Input
                                             ? systemFiles::openForInput(located)
                                             : systemFiles::openForOutput(located, false);
    if (!handle) return std::move(handle).fault();
    ::close(handle->fd);
    return Outcome::done();
  }

  // A record of `name` open for output, as the file table makes one.
  static std::unique_ptr<OpenFile> outputRecord(std::string_view name) {
    Result<std::string> full = FileTable::normaliseName(name, false);
    EXPECT_TRUE(full.ok());
    Result<systemFiles::Handle> handle =
        systemFiles::openForOutput(systemFiles::locate(*full), false);
    EXPECT_TRUE(handle.ok());
    auto file = std::make_unique<OpenFile>();
    file->mode = FileMode::Output;
    file->handle = handle->fd;
    file->regular = handle->regular;
    file->truncatePending = true;
    file->name = std::string(name);
    return file;
  }

 private:
  std::vector<std::string> mounts_;
};

// A full disk comes back from the write that meets it, named after the file, with the file
// released: nothing of it is written again, at its close or at program end.
TEST_F(FaultTest, DiskFull) {
  if (!mountSmallDisk("SMALL", "size=64k")) GTEST_SKIP() << "mounting a 64 KiB tmpfs needs root";
  struct Case {
    const char* name;
    size_t runSize;  // the bytes of one writeText; 100 KiB in all
  };
  const Case cases[] = {{"short lines, block by block", 100},
                        {"one long run, written directly", 100 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("SMALL/RESULTS.TXT");
    const std::unique_ptr<OpenFile> file = outputRecord("SMALL/RESULTS.TXT");
    Outcome written;
    for (size_t sent = 0; written && sent < 100 * 1024; sent += c.runSize) {
      written = file->writeText(std::string(c.runSize, 'r'));
    }
    if (written) written = file->flushBlock(true);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.fault().failure, Failure::DiskFull);
    EXPECT_EQ(written.fault().subject, std::optional<std::string>("SMALL/RESULTS.TXT"));
    EXPECT_TRUE(file->released());
    // What reached the disk stays there.
    const uintmax_t size = sizeOf("SMALL/RESULTS.TXT");
    EXPECT_GT(size, 0U);
    EXPECT_LE(size, 64U * 1024U);
  }
}

TEST_F(FaultTest, DiskFullAtProgramEnd) {
  if (!mountSmallDisk("SMALL", "size=64k")) GTEST_SKIP() << "mounting a 64 KiB tmpfs needs root";
  // The full file is closed before its report; program end then writes out the others, and the
  // full one is not tried, and reported, a second time.
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        RunError end;
        FileTable table(end);
        end.start({.files = &table.closer()});
        table.openFile("OTHER.TXT", 2, FileMode::Output);
        table.fileDestination(2).writeText("KEPT\r\n");
        table.openFile("SMALL/RESULTS.TXT", 6, FileMode::Output);
        table.fileDestination(6).writeText(std::string(100 * 1024, 'r'));
      },
      ::testing::ExitedWithCode(255),
      "^\r\nDisk full in module DS2_1NEW at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  EXPECT_EQ(readFile("OTHER.TXT"), "KEPT\r\n");
}

TEST_F(FaultTest, WriteProtectedDisk) {
  if (!mountSmallDisk("RO", "size=64k")) GTEST_SKIP() << "mounting a tmpfs needs root";
  writeFile("RO/OLD.TXT", "old\r\n");
  ASSERT_EQ(::mount("tmpfs", "RO", "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  for (const char* name : {"RO/NEW.TXT", "RO/OLD.TXT"}) {
    SCOPED_TRACE(name);
    const Outcome opened = openByName(name, FileMode::Output);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.fault().failure, Failure::PermissionDenied);
  }
  EXPECT_EQ(Outcome(systemFiles::removeFile((dir_ / "RO/OLD.TXT").string())).fault().failure,
            Failure::PermissionDenied);
  files.openFile("RO/OLD.TXT", 1, FileMode::Input);
  EXPECT_EQ(files.readLine(1), "old");
}

TEST_F(FaultTest, WrongOrMissingPlaces) {
  std::filesystem::create_directory("RESULTS.TXT");
  writeFile("PLAIN.TXT", "");
  struct Case {
    const char* name;
    FileMode mode;
    const char* message;
  };
  const Case cases[] = {
      {"RESULTS.TXT", FileMode::Output, "Path/File access error"},
      {"RESULTS.TXT", FileMode::Input, "Path/File access error"},
      {"NODIR/X.TXT", FileMode::Input, "Path not found"},
      {"NODIR/X.TXT", FileMode::Output, "Path not found"},
      {"PLAIN.TXT/X.TXT", FileMode::Output, "Path not found"},
      {"MISSING.NAM", FileMode::Input, "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.mode == FileMode::Input ? " for input" : " for output"));
    const Outcome opened = openByName(c.name, c.mode);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(RunError::messageText(opened.fault().failure), c.message);
  }
  EXPECT_FALSE(exists("NODIR"));
}

TEST_F(FaultTest, AccessRefused) {
  writeFile("SECRET.TXT", "x");
  // The directory readable, so that the run can lock it: the file is what refuses access.
  std::filesystem::permissions(
      dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
  std::filesystem::permissions("SECRET.TXT", std::filesystem::perms::none);
  // Root passes every permission check, so the child gives up root first.
  const auto asNobody = [] {
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) std::abort();
  };
  EXPECT_RUN_ENDS_WITH(
      {
        asNobody();
        files.openFile("SECRET.TXT", 1, FileMode::Input);
      },
      "Path/File access error");
  EXPECT_RUN_ENDS_WITH(
      {
        asNobody();
        files.openFile("secret.txt", 1, FileMode::Output);
      },
      "Path/File access error");
  EXPECT_RUN_ENDS_WITH(
      {
        asNobody();
        files.deleteFile("SECRET.TXT");
      },
      "Path/File access error");
}

// The run's lock on a directory needs it open for reading. Where its user may write and enter
// it but not read it, nothing keeps a second run out: nothing there is written or deleted. A
// directory held before it was closed to reading stays held.
TEST_F(FaultTest, ADirectoryThatCannotBeLockedIsNeitherWrittenNorDeleted) {
  constexpr uid_t nobody = 65534;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec);
  std::filesystem::create_directory("SHUT");
  writeFile("SHUT/OLD.TXT", "old\r\n");
  ::chmod("SHUT", 0333);
  std::filesystem::create_directory("LATER");
  // Root passes every permission check, so the child gives up root first; LATER is its own.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown("LATER", nobody, nobody), 0);
  }
  const auto asNobody = [] {
    if (::geteuid() == 0 && ::setresuid(nobody, nobody, nobody) != 0) std::abort();
  };
  EXPECT_RUN_ENDS_WITH(
      {
        asNobody();
        files.openFile("SHUT/NEW.TXT", 1, FileMode::Output);
      },
      "Permission denied");
  EXPECT_RUN_ENDS_WITH(
      {
        asNobody();
        files.deleteFile("SHUT/OLD.TXT");
      },
      "Permission denied");
  EXPECT_EXIT(
      {
        asNobody();
        files.openFile("LATER/FIRST.TXT", 1, FileMode::Output);
        ::chmod("LATER", 0333);
        files.openFile("LATER/SECOND.TXT", 2, FileMode::Output);
        files.closeFile(1);
        files.deleteFile("LATER/FIRST.TXT");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::chmod("SHUT", 0755);
  ::chmod("LATER", 0755);
  EXPECT_EQ(readFile("SHUT/OLD.TXT"), "old\r\n");
  EXPECT_FALSE(exists("SHUT/NEW.TXT"));
  EXPECT_FALSE(exists("LATER/FIRST.TXT"));
  EXPECT_TRUE(exists("LATER/SECOND.TXT"));
}

TEST_F(FaultTest, NoDescriptorLeft) {
  writeFile("LIST.NAM", "A\r\n");
  const systemFiles::Located list = systemFiles::locate((dir_ / "LIST.NAM").string());
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const int next = ::dup(0);
  ::close(next);
  rlimit few = before;
  few.rlim_cur = static_cast<rlim_t>(next) + 3;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  std::vector<int> opened;
  std::optional<Fault> refused;
  for (int tries = 0; tries < 10 && !refused; ++tries) {
    Result<systemFiles::Handle> handle = systemFiles::openForInput(list);
    if (handle) {
      opened.push_back(handle->fd);
    } else {
      refused = std::move(handle).fault();
    }
  }
  for (const int fd : opened) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->failure, Failure::TooManyFiles);
  EXPECT_LE(opened.size(), 3U);
}

TEST_F(FaultTest, ProgramBusy) {
  std::filesystem::copy_file("/bin/sleep", "RUNNING");
  // The owner may write the file, so a later refusal comes from its being run, not from its mode.
  std::filesystem::permissions("RUNNING", std::filesystem::perms::owner_all);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("RUNNING", "RUNNING", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // Wait until the program runs: then the file refuses writers.
  int probe = -1;
  for (int tries = 0; tries < 100000; ++tries) {
    probe = ::open("RUNNING", O_WRONLY);
    if (probe < 0) break;
    ::close(probe);
    ::sched_yield();
  }
  const int err = errno;
  // Either no open was refused in all the tries, or one was refused for another reason. The
  // sleeper is killed and reaped first because GTEST_SKIP returns at once.
  if (probe >= 0 || err != ETXTBSY) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    GTEST_SKIP() << "this system lets a running program be written";
  }
  // The sleeper must still be alive here. As an EXPECT, a failed check still goes on to the kill
  // below.
  EXPECT_RUN_ENDS_WITH(files.openFile("running", 1, FileMode::Output), "Permission denied");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
