// The text rule and the number rule for typed answers.
//
// A number is kept as its significant decimal digits and the position of the decimal point, so
// that rounding half to even and the range checks are exact; a value that could reach 16 bits
// never needs more than the 19 significant digits that are used.
#include "console/answer_rules.h"

#include <cstddef>

using runerror::Failure;

namespace console {

namespace {

constexpr char blank = ' ';
constexpr size_t significantDigits = 19;

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  void advance() { ++pos_; }
  void skipBlanks() {
    while (!atEnd() && text_[pos_] == blank) ++pos_;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number as read: sign, significant digits, where the point falls, and how it was written.
struct Number {
  bool negative = false;
  std::string digits;     // significant digits, no leading zeros
  long long pointAt = 0;  // digits before the decimal point (may be negative or past the end)
  bool whole = true;      // written without decimal point or exponent
  bool exponent = false;
  int fractionTyped = 0;     // digits typed after the decimal point
  bool radix = false;        // a hexadecimal or octal form
  bool radixTooBig = false;  // needs more than 32 bits
  uint64_t radixValue = 0;
};

WholeNumberAnswer refuse(std::optional<Failure> error = std::nullopt) {
  return WholeNumberAnswer{false, 0, error};
}

void readRadix(Cursor& in, Number& n) {
  n.radix = true;
  in.advance();  // the ampersand
  unsigned base = 8;
  const char kind = in.peek();
  if (kind == 'H' || kind == 'h') {
    base = 16;
    in.advance();
  } else if (kind == 'O' || kind == 'o') {
    in.advance();
  }
  if (in.peek() == '+' || in.peek() == '-') {
    n.negative = in.peek() == '-';
    in.advance();
  }
  for (;;) {
    const char c = in.peek();
    unsigned d;
    if (isDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      break;
    }
    if (d >= base) break;
    in.advance();
    n.radixValue = n.radixValue * base + d;
    if (n.radixValue > 0xFFFFFFFFULL) {
      n.radixTooBig = true;
      n.radixValue = 0xFFFFFFFFULL + 1;  // stays above 32 bits, never wraps
    }
  }
}

// Blanks anywhere inside a decimal number are ignored, so each part skips the blanks after it.
void readDecimal(Cursor& in, Number& n) {
  if (in.peek() == '+' || in.peek() == '-') {
    n.negative = in.peek() == '-';
    in.advance();
    in.skipBlanks();
  }
  bool point = false;
  bool mantissa = false;        // a digit or the point was taken: only then can an exponent follow
  long long integerDigits = 0;  // significant digits before the point, counting dropped ones
  for (;;) {
    const char c = in.peek();
    if (isDigit(c)) {
      mantissa = true;
      if (point) ++n.fractionTyped;
      if (n.digits.empty() && c == '0') {
        if (point) --n.pointAt;  // a leading zero after the point moves the point left
      } else {
        if (n.digits.size() < significantDigits) n.digits.push_back(c);
        if (!point) ++integerDigits;
      }
      in.advance();
    } else if (c == '.' && !point) {
      mantissa = true;
      point = true;
      n.whole = false;
      in.advance();
    } else {
      break;
    }
    in.skipBlanks();
  }
  n.pointAt += integerDigits;

  const char e = in.peek();
  if (mantissa && (e == 'E' || e == 'e' || e == 'D' || e == 'd')) {
    n.whole = false;
    n.exponent = true;
    in.advance();
    in.skipBlanks();
    bool negativeExponent = false;
    if (in.peek() == '+' || in.peek() == '-') {
      negativeExponent = in.peek() == '-';
      in.advance();
      in.skipBlanks();
    }
    long long exponentValue = 0;
    while (isDigit(in.peek())) {
      if (exponentValue < 1000000) exponentValue = exponentValue * 10 + (in.peek() - '0');
      in.advance();
      in.skipBlanks();
    }
    n.pointAt += negativeExponent ? -exponentValue : exponentValue;
  }
}

// The magnitude rounded to a whole number, half to even. False when it has more than 19 digits.
bool roundedMagnitude(const Number& n, uint64_t& magnitude) {
  magnitude = 0;
  if (n.digits.empty()) return true;
  if (n.pointAt > 19) return false;
  const auto len = static_cast<long long>(n.digits.size());
  for (long long i = 0; i < n.pointAt; ++i) {
    const int d = i < len ? n.digits[static_cast<size_t>(i)] - '0' : 0;
    magnitude = magnitude * 10 + static_cast<uint64_t>(d);
  }
  if (n.pointAt < 0) return true;     // below 0.1: rounds to 0
  const long long first = n.pointAt;  // the first digit after the point
  if (first >= len) return true;
  const char next = n.digits[static_cast<size_t>(first)];
  bool up = next > '5';
  if (next == '5') {
    bool more = false;
    for (long long i = first + 1; i < len; ++i)
      more = more || n.digits[static_cast<size_t>(i)] != '0';
    up = more || (magnitude % 2 == 1);
  }
  if (up) ++magnitude;
  return true;
}

// The value times 10000 fits a signed 64-bit integer (the requirement of the @ mark).
bool fitsScaled(const Number& n) {
  if (n.digits.empty()) return true;
  unsigned __int128 scaled = 0;
  const long long places = n.pointAt + 4;
  if (places > 20) return false;
  const auto len = static_cast<long long>(n.digits.size());
  for (long long i = 0; i < places; ++i) {
    const int d = i < len ? n.digits[static_cast<size_t>(i)] - '0' : 0;
    scaled = scaled * 10 + static_cast<unsigned>(d);
  }
  const unsigned __int128 limit = (static_cast<unsigned __int128>(1) << 63) - (n.negative ? 0 : 1);
  return scaled <= limit;
}

}  // namespace

TextAnswer takeText(std::string_view answer) {
  Cursor in(answer);
  in.skipBlanks();
  std::string value;
  if (in.peek() == '"') {
    in.advance();
    while (!in.atEnd() && in.peek() != '"') {
      value.push_back(in.peek());
      in.advance();
    }
    if (!in.atEnd()) in.advance();  // the closing quote
  } else {
    while (!in.atEnd() && in.peek() != ',') {
      value.push_back(in.peek());
      in.advance();
    }
    while (!value.empty() && value.back() == blank) value.pop_back();
  }
  in.skipBlanks();
  if (!in.atEnd()) return TextAnswer{};
  return TextAnswer{true, std::move(value)};
}

WholeNumberAnswer takeWholeNumber(std::string_view answer) {
  Cursor in(answer);
  in.skipBlanks();
  Number n;
  if (in.peek() == '&') {
    readRadix(in, n);
  } else {
    readDecimal(in, n);
  }

  // The type mark; the decimal form allows blanks before it (they were skipped as inner blanks).
  const char mark = in.peek();
  const bool marked = mark == '%' || mark == '&' || mark == '!' || mark == '#' || mark == '@';
  if (marked) in.advance();

  // The value as a signed 64-bit whole number, or out of reach.
  bool inReach = true;
  int64_t value = 0;
  if (n.radix) {
    inReach = !n.radixTooBig;
    int64_t v = static_cast<int64_t>(n.radixValue);
    // Up to 65535 a hexadecimal or octal value is a 16-bit pattern; with the & mark, 32 bits.
    if (inReach && mark != '&' && v <= 0xFFFF && v >= 0x8000) v -= 0x10000;
    if (inReach && mark == '&' && v >= 0x80000000LL) v -= 0x100000000LL;
    value = n.negative ? -v : v;
  } else {
    uint64_t magnitude = 0;
    inReach = roundedMagnitude(n, magnitude) && magnitude <= (1ULL << 62);
    value = n.negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  }

  if (marked) {
    bool met = true;
    switch (mark) {
      case '%': met = n.whole && inReach && value >= -32768 && value <= 32767; break;
      case '&': met = n.whole && inReach && value >= INT32_MIN && value <= INT32_MAX; break;
      case '@':
        // A hexadecimal or octal value too big for 32 bits meets it and overflows below.
        met = !n.exponent && n.fractionTyped <= 4 && (n.radix || fitsScaled(n));
        break;
      default:  // ! and # take any number
        break;
    }
    if (!met) return refuse(Failure::TypeMismatch);
  }

  if (!inReach || value < -32768 || value > 32767) return refuse(Failure::Overflow);

  in.skipBlanks();
  if (!in.atEnd()) return refuse();
  return WholeNumberAnswer{true, static_cast<int16_t>(value), std::nullopt};
}

}  // namespace console
