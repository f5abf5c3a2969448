// Number text and the fit rule, on a destination that records what it is asked to do.
#include "print/print_item.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using print::decimalDigits;
using print::ItemEnd;
using print::numberText;
using print::PrintDestination;
using print::printItem;
using print::putDecimalDigits;
using runerror::CallSite;

namespace {

// Keeps the column as a screen-like destination would; "|" marks each line end.
class RecordingDestination final : public PrintDestination {
 public:
  RecordingDestination(int width, int column) : width_(width), column_(column) {}
  int column() const override { return column_; }
  int width() const override { return width_; }
  void beginStatement(const CallSite&) override {}
  void writeText(std::string_view text) override {
    log += text;
    column_ += static_cast<int>(text.size());
  }
  void endLine() override {
    log += '|';
    column_ = 1;
  }
  std::string log;

 private:
  int width_;
  int column_;
};

TEST(NumberText, SignPositionAndDigits) {
  struct Case {
    int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, " 0"},
      {5, " 5"},
      {-12, "-12"},
      {32767, " 32767"},
      {-32768, "-32768"},
      {INT32_MAX, " 2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(numberText(c.value), c.text);
  }
}

// Every count from 1 to 20 at both of its ends: 10^k - 1 has k digits and 10^k has k + 1,
// where an estimate from the bit width is one off if it is off at all.
TEST(DecimalDigits, EachPowerOfTenAndTheNumberBelowIt) {
  EXPECT_EQ(decimalDigits(0), 1);
  EXPECT_EQ(decimalDigits(UINT64_MAX), 20);
  uint64_t power = 1;
  for (int digits = 1; digits <= 20; ++digits) {
    SCOPED_TRACE(power);
    EXPECT_EQ(decimalDigits(power), digits);
    if (digits > 1) {
      EXPECT_EQ(decimalDigits(power - 1), digits - 1);
    }
    if (digits < 20) power *= 10;
  }
  for (uint64_t value : {uint64_t{7}, uint64_t{65535}, uint64_t{2147483648}, uint64_t{1} << 63}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(decimalDigits(value), static_cast<int>(std::to_string(value).size()));
  }
}

TEST(DecimalDigits, PutWithLeadingZeros) {
  char text[6] = "#####";
  putDecimalDigits(text, 4, 42);
  EXPECT_STREQ(text, "0042#");
  putDecimalDigits(text, 2, 1987);
  EXPECT_STREQ(text, "8742#") << "only the last digits";
}

TEST(PrintItem, FitRuleAndTerminator) {
  struct Case {
    const char* name;
    int width, column;
    std::string text;
    ItemEnd end;
    std::string log;
  };
  const std::string s33(33, 'a');
  const std::string s34(34, 'a');
  const std::string s81(81, 'a');
  const Case cases[] = {
      {"fits exactly to column 80", 80, 48, s33, ItemEnd::Continue, s33},
      {"one too long starts a new line", 80, 48, s34, ItemEnd::Continue, "|" + s34},
      {"too long from column 1 just wraps", 80, 1, s81, ItemEnd::EndLine, s81 + "|"},
      {"empty text always fits", 80, 81, "", ItemEnd::EndLine, "|"},
      {"a full row sends any text to a new line", 80, 81, "a", ItemEnd::Continue, "|a"},
      {"unlimited width never breaks", PrintDestination::unlimitedWidth, 500, s81, ItemEnd::EndLine,
       s81 + "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDestination to(c.width, c.column);
    printItem(to, c.text, c.end);
    EXPECT_EQ(to.log, c.log);
  }
}

TEST(PrintItem, NumbersCountTheirTrailingBlankInTheFitRule) {
  struct Case {
    int column;
    int32_t value;
    std::string log;
  };
  // " 12 " is four characters: from column 77 it fits, from column 78 it does not.
  const Case cases[] = {{77, 12, " 12 "}, {78, 12, "| 12 "}, {1, -7, "-7 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    RecordingDestination to(80, c.column);
    printItem(to, c.value, ItemEnd::Continue);
    EXPECT_EQ(to.log, c.log);
  }
  // The number's trailing blank is written before the line end, and the smallest int16_t keeps its
  // sign and all five digits.
  RecordingDestination to(80, 1);
  printItem(to, static_cast<int16_t>(-32768), ItemEnd::EndLine);
  EXPECT_EQ(to.log, "-32768 |");
}

}  // namespace
