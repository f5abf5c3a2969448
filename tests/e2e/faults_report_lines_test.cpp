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

}  // namespace
}  // namespace e2e
