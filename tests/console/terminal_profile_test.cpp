// What the terminal's description and the environment make of the screen's colours, and the
// descriptions of a few terminals as the terminfo database on this machine gives them.
#include "console/terminal_profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

using console::chooseColourMode;
using console::ColourMode;
using console::expandCapability;
using console::ProfileOrProblem;
using console::readTerminalProfile;
using console::withoutPadding;

namespace {

TEST(ColourMode, FollowsTheTerminalsColoursCOLORTERMAndNO_COLOR) {
  struct Case {
    int colours;
    bool setaf;
    const char* colorTerm;
    const char* noColor;
    ColourMode expected;
  };
  // Of the COLORTERM values tried, truecolor and 24bit count and yes changes nothing. Without them
  // the colour count decides: 256 and more give the 256-colour palette, 88 and 16 the sixteen
  // colours, 8 the eight. A count of 16777216 alone does not mean exact colours.
  const Case cases[] = {
      {256, true, nullptr, nullptr, ColourMode::Palette256},
      {256, true, "truecolor", nullptr, ColourMode::TrueColour},
      {256, true, "24bit", nullptr, ColourMode::TrueColour},
      {256, true, "yes", nullptr, ColourMode::Palette256},
      {16777216, true, nullptr, nullptr, ColourMode::Palette256},
      {88, true, nullptr, nullptr, ColourMode::Ansi16},
      {16, true, nullptr, nullptr, ColourMode::Ansi16},
      {8, true, nullptr, nullptr, ColourMode::Ansi8},
      {8, true, "truecolor", nullptr, ColourMode::TrueColour},
      // Too few colours, or none to set, whatever COLORTERM says.
      {2, true, "truecolor", nullptr, ColourMode::Monochrome},
      {0, false, "truecolor", nullptr, ColourMode::Monochrome},
      {256, false, nullptr, nullptr, ColourMode::Monochrome},
      // NO_COLOR set to anything but the empty text.
      {256, true, "truecolor", "1", ColourMode::Monochrome},
      {256, true, nullptr, "", ColourMode::Palette256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) + " colours, COLORTERM " +
                 (c.colorTerm ? c.colorTerm : "unset") + ", NO_COLOR " +
                 (c.noColor ? std::string("\"") + c.noColor + "\"" : "unset"));
    EXPECT_EQ(chooseColourMode(c.colours, c.setaf, c.colorTerm, c.noColor), c.expected);
  }
}

TEST(Capabilities, ParametersAreFilledInAndPaddingLeftOut) {
  // %i raises the first two parameters by one, turning the zero-based 6 and 37 into 7 and 38; the
  // $<5> at the end is padding, not text.
  EXPECT_EQ(expandCapability("\x1b[%i%p1%d;%p2%dH$<5>", 6, 37), "\x1b[7;38H");
  EXPECT_EQ(expandCapability("\x1b[%p1%d q", 3), "\x1b[3 q");
  EXPECT_EQ(withoutPadding("\x1b[m\x0f$<2>"), "\x1b[m\x0f");
  EXPECT_EQ(withoutPadding("a$<2*/>b$<"), "ab$<");
  EXPECT_EQ(expandCapability(""), "");
}

// TERM set for one check and put back.
class WithTerm {
 public:
  explicit WithTerm(const char* term) {
    // Copied into a string at once, because setenv and unsetenv may invalidate what getenv
    // returned.
    if (const char* old = std::getenv("TERM")) saved_ = old;
    if (term != nullptr) {
      setenv("TERM", term, 1);
    } else {
      unsetenv("TERM");
    }
  }
  ~WithTerm() {
    if (saved_) {
      setenv("TERM", saved_->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

 private:
  // Empty when TERM was not set at all, which the destructor restores by unsetting it; a TERM set
  // to the empty text is put back as such.
  std::optional<std::string> saved_;
};

TEST(TerminalProfileRead, TheDescriptionsOfTerminalsPeopleUse) {
  {
    // Lives until the end of its block, so TERM is back to its old value before the next terminal
    // is tried.
    WithTerm term("linux");
    const ProfileOrProblem linux = readTerminalProfile(STDOUT_FILENO);
    // Stops the test here, since the next lines dereference the profile.
    ASSERT_TRUE(linux.profile) << linux.problem;
    EXPECT_EQ(linux.profile->caps.colours, 8);
    EXPECT_TRUE(linux.profile->caps.ss.empty());
    EXPECT_FALSE(linux.profile->caps.cvvis.empty());
  }
  {
    WithTerm term("xterm-256color");
    const ProfileOrProblem xterm = readTerminalProfile(STDOUT_FILENO);
    ASSERT_TRUE(xterm.profile) << xterm.problem;
    EXPECT_EQ(xterm.profile->caps.colours, 256);
    EXPECT_EQ(expandCapability(xterm.profile->caps.ss, 3), "\x1b[3 q");
  }
  {
    WithTerm term("vt100");
    const ProfileOrProblem vt100 = readTerminalProfile(STDOUT_FILENO);
    ASSERT_TRUE(vt100.profile) << vt100.problem;
    // Without colours to set, the mode is monochrome whatever COLORTERM and NO_COLOR hold where
    // the test runs.
    EXPECT_EQ(vt100.profile->colours, ColourMode::Monochrome);
    EXPECT_FALSE(vt100.profile->caps.smul.empty());
  }
  struct Refused {
    const char* term;
    const char* says;
  };
  // The dumb terminal has a description but no way to place the cursor, so it is refused for
  // another reason than an unknown name or an unset TERM; the problem text has to tell the three
  // apart.
  for (const Refused& r :
       {Refused{"dumb", "has no cup"},
        Refused{"no-such-terminal", "no terminfo description for TERM=no-such-terminal"},
        Refused{nullptr, "TERM is not set"}}) {
    WithTerm term(r.term);
    const ProfileOrProblem refused = readTerminalProfile(STDOUT_FILENO);
    EXPECT_FALSE(refused.profile);
    EXPECT_NE(refused.problem.find(r.says), std::string::npos) << refused.problem;
  }
}

}  // namespace
