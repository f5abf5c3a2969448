#pragma once
// One print statement is a run of items to one destination: the screen, a numbered file or the
// printer. The item formatting, the fit rule and the number text are the same everywhere; only
// the four destination operations differ.
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "runerror/call_site.h"

namespace print {

enum class ItemEnd { Continue, EndLine };

class PrintDestination {
 public:
  static constexpr int unlimitedWidth = 0;
  virtual int column() const = 0;  // 1-based; 81 on a full screen row
  virtual int width() const = 0;   // columns, or unlimitedWidth
  // A print statement to the destination begins: whoever owns the destination makes it the
  // running statement, which a failure of its writes is reported at.
  virtual void beginStatement(const runerror::CallSite& where) = 0;
  virtual void writeText(std::string_view text) = 0;
  virtual void endLine() = 0;

 protected:
  ~PrintDestination() = default;
};

// The powers of ten a 64-bit magnitude can reach, 10^0 to 10^19.
inline constexpr uint64_t powersOfTen[] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};

// How many decimal digits a magnitude is written with: 1 for 0.
constexpr int decimalDigits(uint64_t magnitude) {
  // bit_width times log10(2), from below, is the count or one short; one compare puts it right.
  const uint64_t nonZero = magnitude | 1U;
  const int guess = (std::bit_width(nonZero) * 1233) >> 12;
  return guess + (nonZero >= powersOfTen[guess] ? 1 : 0);
}

// The last `count` decimal digits of a magnitude, with leading zeros, at `at`.
constexpr void putDecimalDigits(char* at, int count, uint64_t magnitude) {
  for (int i = count - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
}

// Sign position ("-" or blank) and the decimal digits; no trailing blank.
std::string numberText(int32_t value);

void printItem(PrintDestination& to, std::string_view text, ItemEnd end,
               runerror::CallSite where = runerror::CallSite::current());
void printItem(PrintDestination& to, int16_t value, ItemEnd end,
               runerror::CallSite where = runerror::CallSite::current());
void printItem(PrintDestination& to, int32_t value, ItemEnd end,
               runerror::CallSite where = runerror::CallSite::current());

}  // namespace print
