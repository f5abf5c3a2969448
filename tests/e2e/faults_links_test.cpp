// The run's working files are its own. A link at TEMPLIST.DAT, A.INF or RESULTS.TXT, symbolic or
// hard, is never written through: the outside file stays byte for byte, and a link to the list
// itself ends the run with the list untouched.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/dialog_steps.h"
#include "support/process_harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string lair = "555-111-1111   Dragon Lair                    PCBOARD   9600  1991";
const std::string quiet = "555-000-0000   Quiet Board                    WILDCAT   2400  1990";
const std::string listText = lair + "\r\n" + quiet + "\r\n";
const std::string notes = "the user's own notes, not the run's\r\n";
const std::string typed = "0494\r\n1\r\ndragon\r\nN\r\n";

enum class Link { Symbolic, Dangling, Hard };

const char* nameOf(Link link) {
  switch (link) {
    case Link::Symbolic: return "symbolic link";
    case Link::Dangling: return "dangling symbolic link";
    case Link::Hard: return "hard link";
  }
  return "";
}

void makeLink(Link link, const std::string& target, const std::string& at) {
  if (link == Link::Hard) {
    fs::create_hard_link(target, at);
  } else {
    fs::create_symlink(target, at);
  }
}

bool isPlainFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

TEST(WorkingFileLinks, ALinkToAnOutsideFileIsReplacedAndTheFileStaysAsItWas) {
  for (const char* working : {"TEMPLIST.DAT", "A.INF", "RESULTS.TXT"}) {
    for (const Link link : {Link::Symbolic, Link::Dangling, Link::Hard}) {
      SCOPED_TRACE(std::string(nameOf(link)) + " at " + working);
      TempDir dir;
      dir.writeFile("DRAV0494.NAM", listText);
      const std::string outside = dir.root() + "/NOTES";
      const std::string gone = dir.root() + "/GONE";
      std::ofstream(outside, std::ios::binary) << notes;
      makeLink(link, link == Link::Dangling ? gone : outside, dir.path(working));

      const StreamResult run = runWithStreams(dir, typed);
      EXPECT_EQ(run.status, 0) << describeStatus(run.status) << "\n" << run.errors;
      EXPECT_EQ(fileText(outside), notes);
      EXPECT_FALSE(fs::exists(gone)) << "something was made where the dangling link points";
      EXPECT_EQ(dir.readFile("RESULTS.TXT"), expectedResults({lair, quiet}, {"dragon"}));
      EXPECT_TRUE(isPlainFile(dir.path("RESULTS.TXT")));
      // The two working files are the run's own, and only they are deleted at the end.
      EXPECT_EQ(dir.listFiles(), (std::vector<std::string>{"DRAV0494.NAM", "RESULTS.TXT"}));
    }
  }
}

TEST(WorkingFileLinks, ALinkToTheListEndsTheRunAndLeavesTheListAsItWas) {
  for (const char* working : {"TEMPLIST.DAT", "A.INF", "RESULTS.TXT"}) {
    for (const Link link : {Link::Symbolic, Link::Hard}) {
      SCOPED_TRACE(std::string(nameOf(link)) + " at " + working + " to the list");
      TempDir dir;
      dir.writeFile("DRAV0494.NAM", listText);
      makeLink(link, link == Link::Hard ? dir.path("DRAV0494.NAM") : "DRAV0494.NAM",
               dir.path(working));

      const StreamResult run = runWithStreams(dir, typed);
      EXPECT_EQ(run.status, 255) << describeStatus(run.status);
      EXPECT_EQ(dir.readFile("DRAV0494.NAM"), listText);
      EXPECT_NE(run.output.find("\r\nPermission denied in module DS2_1NEW at address "),
                std::string::npos)
          << ::testing::PrintToString(
                 run.output.substr(run.output.size() > 200 ? run.output.size() - 200 : 0));
      EXPECT_EQ(run.errors, "dravseek: DRAV0494.NAM: Permission denied\n");
      // Nothing of the list was read: the results hold the headings only.
      EXPECT_EQ(dir.readFile("RESULTS.TXT"),
                std::string(resultsHeading) + "\r\n\x0b\r\nRESULTS FROM dragon\r\n\x0b\r\n");
    }
  }
}

}  // namespace
}  // namespace e2e
