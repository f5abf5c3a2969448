// The numbered error texts and the form of the failure location.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "runerror/run_error.h"

namespace {

struct NumberedText {
  int number;
  std::string_view text;
};

// Every number with a text of its own, and a spread of numbers without one.
constexpr NumberedText messageTable[] = {
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {80, "Feature removed"},
    {255, "Unprintable error"},
    // Numbers without a text of their own.
    {1, "Unprintable error"},
    {8, "Unprintable error"},
    {12, "Unprintable error"},
    {15, "Unprintable error"},
    {26, "Unprintable error"},
    {60, "Unprintable error"},
    {65, "Unprintable error"},
    {77, "Unprintable error"},
    {81, "Unprintable error"},
    {128, "Unprintable error"},
    {254, "Unprintable error"},
};

TEST(MessageText, EveryNumberGivesItsText) {
  for (const NumberedText& entry : messageTable) {
    SCOPED_TRACE("error " + std::to_string(entry.number));
    EXPECT_EQ(RunError::messageText(entry.number), entry.text);
  }
}

TEST(LocationText, IsFourHexDigitsColonFourHexDigits) {
  const std::regex form("[0-9A-F]{4}:[0-9A-F]{4}");
  const CallSite first = CallSite::current();
  const CallSite second = CallSite::current();
  for (const CallSite& site : {first, second}) {
    const std::string text = RunError::locationText(site);
    SCOPED_TRACE(text);
    EXPECT_TRUE(std::regex_match(text, form));
  }
}

CallSite siteOfThisLine(CallSite where = CallSite::current()) { return where; }

TEST(LocationText, SameForOneStatementAndDifferentForAnother) {
  CallSite sites[3];
  for (CallSite& site : sites) site = siteOfThisLine();  // one statement, three times
  const CallSite other = siteOfThisLine();
  const CallSite onSameLineFirst = siteOfThisLine(), onSameLineSecond = siteOfThisLine();

  EXPECT_EQ(RunError::locationText(sites[0]), RunError::locationText(sites[1]));
  EXPECT_EQ(RunError::locationText(sites[0]), RunError::locationText(sites[2]));
  EXPECT_NE(RunError::locationText(sites[0]), RunError::locationText(other));
  EXPECT_NE(RunError::locationText(onSameLineFirst), RunError::locationText(onSameLineSecond));
}

}  // namespace
