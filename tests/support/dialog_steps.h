#pragma once
// Steps of the dialog as a user goes through them in the terminal, shared by the screen tests.
// Each waits until the program sits waiting for the next key, so that the screen is complete.
#include <optional>
#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace e2e {

inline constexpr char resultsHeading[] =
    "###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-";

// The list-code prompt: its question mark at (7, 36), the cursor shown at (7, 38).
inline ::testing::AssertionResult atListCode(PtySession& s) {
  auto r = s.waitFor(
      [&] {
        const Cursor c = s.cursor();
        return s.textAt(7, 36, 2) == "? " && c.row == 7 && c.col == 38 && c.visible;
      },
      "the list-code prompt with the cursor at (7, 38)");
  return r ? s.waitForKeyWait() : r;
}

// Keys typed at the list-code prompt, shown from (7, 38), and the program waiting for the next.
inline ::testing::AssertionResult typedAtListCode(PtySession& s, const std::string& keys) {
  if (auto r = atListCode(s); !r) return r;
  s.sendKeys(keys);
  if (auto r = s.waitForText(7, 38, keys); !r) return r;
  return s.waitForKeyWait();
}

// The count prompt after the list code: "THANKS" on row 8, the cursor shown at (10, 39).
inline ::testing::AssertionResult atCount(PtySession& s) {
  auto r = s.waitFor(
      [&] {
        const Cursor c = s.cursor();
        return s.textAt(8, 36, 6) == "THANKS" && c.row == 10 && c.col == 39 && c.visible;
      },
      "the count prompt with the cursor at (10, 39)");
  return r ? s.waitForKeyWait() : r;
}

// The word prompt for item n: its number at (12, 49) and the cursor shown at (13, 3).
inline ::testing::AssertionResult atWord(PtySession& s, int n) {
  const std::string number = std::to_string(n);
  auto r = s.waitFor(
      [&] {
        const Cursor c = s.cursor();
        return s.textAt(12, 28, 20) == "TYPE IN ITEM NUMBER:" &&
               s.textAt(12, 49, cellCount(number) + 1) == number + " " && c.row == 13 &&
               c.col == 3 && c.visible;
      },
      "the word prompt for item " + number);
  return r ? s.waitForKeyWait() : r;
}

// The print question after the scan, the cursor shown at (12, 44).
inline ::testing::AssertionResult atPrintQuestion(PtySession& s) {
  auto r = s.waitFor(
      [&] {
        const Cursor c = s.cursor();
        return s.textAt(10, 20, 41) == " WOULD YOU LIKE TO PRINT OUT THE RESULTS?" && c.row == 12 &&
               c.col == 44 && c.visible;
      },
      "the print question with the cursor at (12, 44)");
  return r ? s.waitForKeyWait() : r;
}

// From the start of the run to the count prompt: the list code typed and taken.
inline ::testing::AssertionResult answerListCode(PtySession& s, const std::string& code) {
  if (auto r = atListCode(s); !r) return r;
  s.sendKeys(code + "\r");
  return atCount(s);
}

// From the start of the run to the count typed (and Enter).
inline ::testing::AssertionResult answerCount(PtySession& s, const std::string& code,
                                              size_t count) {
  if (auto r = answerListCode(s, code); !r) return r;
  s.sendKeys(std::to_string(count) + "\r");
  return ::testing::AssertionSuccess();
}

// From the start of the run to the last word typed: list code, count, then the words. The
// count is the number of words unless given: more leaves the program asking for the next.
inline ::testing::AssertionResult answerWords(PtySession& s, const std::string& code,
                                              const std::vector<std::string>& words,
                                              std::optional<size_t> count = std::nullopt) {
  if (auto r = answerCount(s, code, count.value_or(words.size())); !r) return r;
  for (size_t i = 0; i < words.size(); ++i) {
    if (auto r = atWord(s, static_cast<int>(i) + 1); !r) return r;
    s.sendKeys(words[i] + "\r");
  }
  return ::testing::AssertionSuccess();
}

// From the start of the run to the print question.
inline ::testing::AssertionResult answerUpToPrintQuestion(PtySession& s, const std::string& code,
                                                          const std::vector<std::string>& words) {
  if (auto r = answerWords(s, code, words); !r) return r;
  return atPrintQuestion(s);
}

}  // namespace e2e
