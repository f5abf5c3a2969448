// What the program says about a failure outside its screen: the line on standard error names a
// file as the program looked for it, and --help or --version that cannot be written says so.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/process_harness.h"

namespace e2e {
namespace {

TEST(ErrorLine, NamesTheListInCapitalsAsItWasLookedFor) {
  TempDir dir;
  const StreamResult run = runWithStreams(dir, "abcd\r\n1\r\nblue\r\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.errors, "dravseek: DRAVABCD.NAM: File not found\n");
}

// As other programs do: an answer that cannot be written is a failure, not an empty success.
TEST(CommandLine, HelpOrVersionThatCannotBeWrittenFailsWithALine) {
  for (const char* option : {"--version", "--help"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const std::string errors = dir.root() + "/stderr.bin";
    Environment env;
    env.arguments = {option};
    const int status = runConnected(
        dir, "",
        [&](int) {
          const int full = ::open("/dev/full", O_WRONLY);
          const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (full < 0 || err < 0) ::_exit(125);
          ::dup2(full, 1);
          ::dup2(err, 2);
        },
        env);
    EXPECT_EQ(status, 1) << describeStatus(status);
    EXPECT_EQ(fileText(errors), "dravseek: write error: No space left on device\n");
  }
}

}  // namespace
}  // namespace e2e
