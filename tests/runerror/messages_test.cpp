// The numbered error texts and the form of the failure location.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "runerror/run_error.h"

using runerror::CallSite;
using runerror::RunError;

namespace {

// Compared by content in the tests below, so a number with no text of its own must give exactly
// these words.
constexpr std::string_view unprintable = "Unprintable error";

TEST(MessageText, TheErrorsTheProgramMeetsHaveTheirTexts) {
  struct NumberedText {
    int number;
    std::string_view text;
  };
  const NumberedText cases[] = {
      {5, "Illegal function call"},
      {24, "Device timeout"},
      {27, "Out of paper"},
      {53, "File not found"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      // Numbers without a text of their own, and 255, whose text is the one they share.
      {1, unprintable},
      {12, unprintable},
      {255, unprintable},
  };
  for (const NumberedText& c : cases) {
    SCOPED_TRACE("error " + std::to_string(c.number));
    EXPECT_EQ(RunError::messageText(c.number), c.text);
  }
}

TEST(MessageText, FortyThreeNumbersHaveATextOfTheirOwnAndEveryOtherIsUnprintable) {
  std::set<std::string_view> texts;
  int withText = 0;
  // The loop stops at 254 because 255 has the shared text as its own entry and could not be told
  // apart from a number without one.
  for (int number = 0; number < 255; ++number) {
    SCOPED_TRACE("error " + std::to_string(number));
    const std::string_view text = RunError::messageText(number);
    EXPECT_FALSE(text.empty());
    // Skipped before the insert below, which would otherwise fail at the second number giving the
    // shared text.
    if (text == unprintable) continue;
    ++withText;
    // The set holds views, not copies, so the texts must outlive the calls that return them. A
    // failed insert means two numbers share a text.
    EXPECT_TRUE(texts.insert(text).second) << "a second number with " << text;
  }
  // With 255's own, the table holds 44 numbered texts.
  EXPECT_EQ(withText, 43);
  for (int outside : {-1, 256, 1000})
    EXPECT_EQ(RunError::messageText(outside), unprintable) << outside;
}

TEST(LocationText, IsFourHexDigitsColonFourHexDigits) {
  // regex_match must cover the whole text, so 0A1F:0003 passes, while lower-case digits or
  // anything before or after the form fails.
  const std::regex form("[0-9A-F]{4}:[0-9A-F]{4}");
  const CallSite first = CallSite::current();
  const CallSite second = CallSite::current();
  for (const CallSite& site : {first, second}) {
    const std::string text = RunError::locationText(site);
    SCOPED_TRACE(text);
    EXPECT_TRUE(std::regex_match(text, form));
  }
}

// The default argument is evaluated where the function is called, so the site is the caller's
// statement. Calling current() in the body would give every caller the same place.
CallSite siteOfThisLine(CallSite where = CallSite::current()) { return where; }

TEST(LocationText, SameForOneStatementAndDifferentForAnother) {
  CallSite sites[3];
  for (CallSite& site : sites) site = siteOfThisLine();  // one statement, three times
  const CallSite other = siteOfThisLine();
  // Two calls on one line must still differ, so a location made from the line number alone would
  // fail here. Splitting this declaration over two lines would lose that case.
  const CallSite onSameLineFirst = siteOfThisLine(), onSameLineSecond = siteOfThisLine();

  EXPECT_EQ(RunError::locationText(sites[0]), RunError::locationText(sites[1]));
  EXPECT_EQ(RunError::locationText(sites[0]), RunError::locationText(sites[2]));
  EXPECT_NE(RunError::locationText(sites[0]), RunError::locationText(other));
  EXPECT_NE(RunError::locationText(onSameLineFirst), RunError::locationText(onSameLineSecond));
}

}  // namespace
