/*
 * Runs typed answers through takeText and takeWholeNumber and compares the outcomes with tables,
 * one row to an answer. The loop under each table checks first whether the answer was accepted,
 * and the value only if it was. A refused number is also compared by its error, so the kind of
 * refusal is part of the rule.
 */
#include "console/answer_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using console::takeText;
using console::takeWholeNumber;
using console::TextAnswer;
using console::WholeNumberAnswer;
using runerror::Failure;

namespace {

struct TextCase {
  std::string answer;
  bool accepted;
  std::string value;
};

// Blanks around an answer are dropped, those between quotes kept. A comma refuses an unquoted
// answer but is plain text in a quoted one. The closing quote may be missing, but once it is there
// only blanks may follow it; a quote after other text is an ordinary character.
TEST(TextRule, TakesQuotedAndUnquotedAnswers) {
  const std::vector<TextCase> cases{
      {"", true, ""},
      {"     ", true, ""},
      {"   0494   ", true, "0494"},
      {"04,94", false, ""},
      {"\"04,94\"", true, "04,94"},
      {"\"  keep blanks  \"", true, "  keep blanks  "},
      {"  \"ab", true, "ab"},
      {"\"ab\" x", false, ""},
      {"\"ab\"   ", true, "ab"},
      {"a\"b", true, "a\"b"},
      {"y", true, "y"},
      {"two words ", true, "two words"},
      {",", false, ""},
      {"\"\"", true, ""},
  };
  for (const TextCase& c : cases) {
    // The brackets make an empty answer and outer blanks visible when a row fails.
    SCOPED_TRACE("answer [" + c.answer + "]");
    const TextAnswer got = takeText(c.answer);
    EXPECT_EQ(got.accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(got.value, c.value);
    }
  }
}

struct NumberCase {
  std::string answer;
  bool accepted;
  int value;                     // when accepted
  std::optional<Failure> error;  // when refused: none, overflow or mismatch
};

// With the mark & the two part by size: 3000000000& is too large for the mark itself and is a
// mismatch, while 100000& suits the mark and only overflows the result.
constexpr Failure overflow = Failure::Overflow;
constexpr Failure mismatch = Failure::TypeMismatch;

// The result lies between -32768 and 32767, checked after rounding: -32768.5 goes to the even
// -32768 and is taken, 32767.5 goes to 32768 and overflows. Unmarked hexadecimal fills sixteen
// bits, so &HFFFF is -1, but &H8000& is 32768 and too large. Blanks between digits are ignored in
// decimal forms only: 1 2 is 12, while &H1 0 is refused.
TEST(NumberRule, ReadsWholeNumbersInEveryForm) {
  const std::vector<NumberCase> cases{
      // decimal forms, blanks inside ignored
      {"", true, 0, {}},
      {"12", true, 12, {}},
      {"1 2", true, 12, {}},
      {"- 5", true, -5, {}},
      {"+7", true, 7, {}},
      {"  42  ", true, 42, {}},
      {"-32768", true, -32768, {}},
      {"32767", true, 32767, {}},
      {"0000000000000000000000000012", true, 12, {}},
      {"-", true, 0, {}},
      {".", true, 0, {}},
      // rounding, half to even
      {"2.5", true, 2, {}},
      {"3.5", true, 4, {}},
      {"-2.5", true, -2, {}},
      {"2.5000001", true, 3, {}},
      {"0.5", true, 0, {}},
      {"1.5", true, 2, {}},
      {"32767.4", true, 32767, {}},
      {"-32768.5", true, -32768, {}},
      {".05", true, 0, {}},
      // only 19 significant digits count: the 20th digit does not lift the half
      {"2.5000000000000000001", true, 2, {}},
      {"2.500000000000000001", true, 3, {}},
      // exponents
      {"1E1", true, 10, {}},
      {"1E", true, 1, {}},
      {"1D2", true, 100, {}},
      {"1e-1", true, 0, {}},
      {"15E-1", true, 2, {}},
      {"25 E -1", true, 2, {}},
      {"0E99999", true, 0, {}},
      {"1E-99999", true, 0, {}},
      // hexadecimal and octal
      {"&H1F", true, 31, {}},
      {"&hff", true, 255, {}},
      {"&HFFFF", true, -1, {}},
      {"&H8000", true, -32768, {}},
      {"&H7FFF", true, 32767, {}},
      {"&O17", true, 15, {}},
      {"&17", true, 15, {}},
      {"&H-1F", true, -31, {}},
      {"&H", true, 0, {}},
      {"&H10000", false, 0, overflow},
      {"&H1FFFFFFFF", false, 0, overflow},
      {"&H1 0", false, 0, {}},
      // type marks
      {"5%", true, 5, {}},
      {"5!", true, 5, {}},
      {"5#", true, 5, {}},
      {"5@", true, 5, {}},
      {"5&", true, 5, {}},
      {"5 %", true, 5, {}},
      {"&HFFFF%", true, -1, {}},
      {"2.5#", true, 2, {}},
      {"1.2345@", true, 1, {}},
      {"5.0%", false, 0, mismatch},
      {"1E1%", false, 0, mismatch},
      {"32768%", false, 0, mismatch},
      {"5.0&", false, 0, mismatch},
      {"3000000000&", false, 0, mismatch},
      {"100000&", false, 0, overflow},
      {"1.23456@", false, 0, mismatch},
      {"1E2@", false, 0, mismatch},
      {"&H10000%", false, 0, mismatch},
      {"&H1FFFFFFFF&", false, 0, mismatch},
      {"&H8000&", false, 0, overflow},
      {"&H100000000@", false, 0, overflow},
      {"&H100000000!", false, 0, overflow},
      {"&HFFFFFFFF@", false, 0, overflow},
      {"&O77777777777@", false, 0, overflow},
      {"&H1 %", false, 0, {}},
      {"5%%", false, 0, {}},
      // out of range
      {"32768", false, 0, overflow},
      {"-32769", false, 0, overflow},
      {"32767.5", false, 0, overflow},
      {"1E5", false, 0, overflow},
      {"1E400#", false, 0, overflow},
      {"123456789012345678901234567890", false, 0, overflow},
      // something after the number
      {"abc", false, 0, {}},
      {"12abc", false, 0, {}},
      {"1,2", false, 0, {}},
      {"5-", false, 0, {}},
      {"1.2.3", false, 0, {}},
      {",", false, 0, {}},
      {"E5", false, 0, {}},
      {"-D", false, 0, {}},
      {"&O19", false, 0, {}},
      {"&H 1F", false, 0, {}},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("answer [" + c.answer + "]");
    const WholeNumberAnswer got = takeWholeNumber(c.answer);
    EXPECT_EQ(got.accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(got.value, c.value);
    } else {
      // An empty error is an expectation too: 12abc must be refused with neither overflow nor
      // mismatch.
      EXPECT_EQ(got.error, c.error);
    }
  }
}

}  // namespace
