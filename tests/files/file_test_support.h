#pragma once
// A fresh directory per test, made the current directory, and a check that a statement ends the
// run with a given message. The run is never started in these tests, so a failure report is the
// message text alone, on standard output; the check moves standard output onto the standard
// error that the death test reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "files/file_table.h"

#define EXPECT_RUN_ENDS_WITH(statement, message) \
  EXPECT_EXIT(                                   \
      {                                          \
        ::dup2(STDERR_FILENO, STDOUT_FILENO);    \
        statement;                               \
      },                                         \
      ::testing::ExitedWithCode(255), "^" message "$")

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravseek-files.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // Never the machine's own print scheduler: with none to reach, an unset printer is the
    // parallel port on every machine.
    ::setenv("CUPS_SERVER", "/dev/null/no-scheduler", 1);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }
  static uintmax_t sizeOf(const std::string& name) { return std::filesystem::file_size(name); }

  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Output held back early and in small steps, so that a small disk sees every part of the way,
// and output written block by block, as the other side of every comparison.
constexpr files::WriteAhead heldBackSoon{.after = 4096, .step = 16 * 1024, .batch = 8 * 1024};
constexpr files::WriteAhead blockByBlock{.after = 0, .step = 0, .batch = 0};

// Runs `use` with a fresh tmpfs of `pages` pages mounted on the folder DISK of the current
// directory; false, without running it, where this process may not mount one.
inline bool withSmallDisk(size_t pages, const std::function<void()>& use) {
  std::filesystem::create_directory("DISK");
  const std::string options =
      "size=" + std::to_string(pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
  if (::mount("tmpfs", "DISK", "tmpfs", 0, options.c_str()) != 0) return false;
  use();
  ::umount2("DISK", MNT_DETACH);
  return true;
}
