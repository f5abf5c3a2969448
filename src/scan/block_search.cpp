// Block searches with AVX2 where the processor has it (asked once, at the first search), SSE2
// otherwise, which every x86-64 processor has; a plain loop on other processors and for the
// last bytes of a block. Every way gives the same answer as the plain loop.
#include "scan/block_search.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define DRAVSEEK_X86 1
#endif

namespace scan {
namespace {

constexpr unsigned char cr = '\r';
constexpr unsigned char lf = '\n';
constexpr unsigned char endOfData = 26;

bool isCapital(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// How often a byte turns up in a list of boards: blanks, digits and dashes in every line, common
// letters in most. Lower is rarer; the key's rarest bytes are tested first.
int commonness(unsigned char c) {
  if (c == ' ' || c == '-' || (c >= '0' && c <= '9')) return 4;
  switch (c) {
    case 'E': case 'A': case 'O': case 'I': case 'T': case 'N': case 'S': case 'R': return 3;
    case 'H': case 'L': case 'D': case 'U': case 'C': case 'M': case 'B': return 2;
    default: return isCapital(c) ? 1 : 0;
  }
}

// The byte as its capital: what the line rules compare.
unsigned char capital(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// The key as the searches take it: its bytes and the two that are tested first.
struct Key {
  const unsigned char* text;
  size_t length;
  size_t offsetA;
  size_t offsetB;
  bool matchesAt(const char* at) const {
    for (size_t i = 0; i < length; ++i) {
      if (capital(static_cast<unsigned char>(at[i])) != text[i]) return false;
    }
    return true;
  }
};

struct Found {
  bool found;
  size_t at;
};

// The bits of the lowest `n` positions, n from 0 to 64.
uint64_t below(size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// The plain search from position i on, counting CRs in [0, position) from `returns`, which
// holds those in [0, i - 1); i >= 1.
PlainStretch plainTail(const char* data, size_t size, size_t i, size_t returns) {
  for (; i < size; ++i) {
    returns += data[i - 1] == '\r' ? 1 : 0;
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == 0 || c == endOfData || (c == lf && data[i - 1] != '\r')) return {i, returns};
  }
  return {size, returns + (data[size - 1] == '\r' ? 1 : 0)};
}

#if defined(DRAVSEEK_X86)

// Sixteen bytes at a time. Masks are one bit per byte, lowest address lowest.
namespace sse2 {

__m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
uint64_t maskOf(__m128i v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
__m128i splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }

// Bytes whose capital is `key`: bit 5 set first where the key is a capital, which then matches
// both cases at once.
struct Probe {
  __m128i fold;
  __m128i want;
  explicit Probe(unsigned char key)
      : fold(splat(isCapital(key) ? 0x20 : 0)), want(splat(isCapital(key) ? key | 0x20 : key)) {}
  __m128i test(const char* p) const { return _mm_cmpeq_epi8(_mm_or_si128(load(p), fold), want); }
};

// The first start in [i, last] where the key matches, 32 starts at a time while a whole step
// fits; otherwise the start where the steps stopped, with found false.
Found find(const char* data, size_t i, size_t last, const Key& key) {
  const Probe a(key.text[key.offsetA]);
  const Probe b(key.text[key.offsetB]);
  for (; i + 31 <= last; i += 32) {
    const char* p = data + i;
    uint64_t hits = maskOf(_mm_and_si128(a.test(p + key.offsetA), b.test(p + key.offsetB))) |
                    maskOf(_mm_and_si128(a.test(p + key.offsetA + 16), b.test(p + key.offsetB + 16))) << 16;
    for (; hits != 0; hits &= hits - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(hits));
      if (key.matchesAt(data + at)) return {true, at};
    }
  }
  return {false, i};
}

// For the sixteen bytes at p: those the plain rules do not cover; `afterCr` gets those that
// follow a CR.
__m128i irregular(const char* p, __m128i& afterCr) {
  const __m128i v = load(p);
  afterCr = _mm_cmpeq_epi8(load(p - 1), splat(cr));
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, splat(endOfData))),
                      _mm_andnot_si128(afterCr, _mm_cmpeq_epi8(v, splat(lf))));
}

uint64_t sum64(__m128i v) {
  return static_cast<uint64_t>(_mm_cvtsi128_si64(v)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

PlainStretch plainStretch(const char* data, size_t size) {
  size_t i = 1;
  __m128i counted = _mm_setzero_si128();  // CRs in [0, i - 1), in two halves
  size_t windowStart = i;
  __m128i windowReturns = _mm_setzero_si128();
  for (; i + 64 <= size; i += 64) {
    __m128i r0, r1, r2, r3;
    const __m128i b0 = irregular(data + i, r0);
    const __m128i b1 = irregular(data + i + 16, r1);
    const __m128i b2 = irregular(data + i + 32, r2);
    const __m128i b3 = irregular(data + i + 48, r3);
    if (maskOf(_mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3))) != 0) {
      const uint64_t bad = maskOf(b0) | maskOf(b1) << 16 | maskOf(b2) << 32 | maskOf(b3) << 48;
      const uint64_t afterCr = maskOf(r0) | maskOf(r1) << 16 | maskOf(r2) << 32 | maskOf(r3) << 48;
      const auto at = static_cast<size_t>(__builtin_ctzll(bad));
      return {i + at, sum64(counted) + static_cast<size_t>(__builtin_popcountll(afterCr & below(at + 1)))};
    }
    const __m128i returns = _mm_or_si128(_mm_or_si128(r0, r1), _mm_or_si128(r2, r3));
    const __m128i ones = _mm_sub_epi8(_mm_sub_epi8(_mm_setzero_si128(), _mm_add_epi8(r0, r1)), _mm_add_epi8(r2, r3));
    counted = _mm_add_epi64(counted, _mm_sad_epu8(ones, _mm_setzero_si128()));
    // A long line: a window without a CR. Every line that ends before the first such window is
    // shorter than two windows.
    windowReturns = _mm_or_si128(windowReturns, returns);
    if (i + 64 - windowStart >= longLineWindow) {
      if (maskOf(windowReturns) == 0) return {windowStart, sum64(counted)};
      windowStart = i + 64;
      windowReturns = _mm_setzero_si128();
    }
  }
  return plainTail(data, size, i, sum64(counted));
}

size_t countReturns(const char* data, size_t size, size_t& i) {
  size_t count = 0;
  while (i + 16 <= size) {
    // Byte counters that each take at most 255 steps, then summed eight at a time.
    __m128i counters = _mm_setzero_si128();
    for (int step = 0; step < 255 && i + 16 <= size; ++step, i += 16) {
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(load(data + i), splat(cr)));
    }
    count += sum64(_mm_sad_epu8(counters, _mm_setzero_si128()));
  }
  return count;
}

}  // namespace sse2

// Thirty-two bytes at a time, the same steps.
namespace avx2 {

#define DRAVSEEK_AVX2 __attribute__((target("avx2,popcnt,bmi")))

DRAVSEEK_AVX2 __m256i load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
DRAVSEEK_AVX2 uint64_t maskOf(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
DRAVSEEK_AVX2 __m256i splat(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }

struct Probe {
  __m256i fold;
  __m256i want;
  DRAVSEEK_AVX2 explicit Probe(unsigned char key)
      : fold(splat(isCapital(key) ? 0x20 : 0)), want(splat(isCapital(key) ? key | 0x20 : key)) {}
  DRAVSEEK_AVX2 __m256i test(const char* p) const { return _mm256_cmpeq_epi8(_mm256_or_si256(load(p), fold), want); }
};

DRAVSEEK_AVX2 Found find(const char* data, size_t i, size_t last, const Key& key) {
  const Probe a(key.text[key.offsetA]);
  const Probe b(key.text[key.offsetB]);
  for (; i + 63 <= last; i += 64) {
    const char* p = data + i;
    uint64_t hits = maskOf(_mm256_and_si256(a.test(p + key.offsetA), b.test(p + key.offsetB))) |
                    maskOf(_mm256_and_si256(a.test(p + key.offsetA + 32), b.test(p + key.offsetB + 32))) << 32;
    for (; hits != 0; hits &= hits - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(hits));
      if (key.matchesAt(data + at)) return {true, at};
    }
  }
  return {false, i};
}

DRAVSEEK_AVX2 __m256i irregular(const char* p, __m256i& afterCr) {
  const __m256i v = load(p);
  afterCr = _mm256_cmpeq_epi8(load(p - 1), splat(cr));
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()), _mm256_cmpeq_epi8(v, splat(endOfData))),
      _mm256_andnot_si256(afterCr, _mm256_cmpeq_epi8(v, splat(lf))));
}

DRAVSEEK_AVX2 uint64_t sum64(__m256i v) {
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}

DRAVSEEK_AVX2 PlainStretch plainStretch(const char* data, size_t size) {
  size_t i = 1;
  __m256i counted = _mm256_setzero_si256();
  size_t windowStart = i;
  __m256i windowReturns = _mm256_setzero_si256();
  for (; i + 64 <= size; i += 64) {
    __m256i r0, r1;
    const __m256i b0 = irregular(data + i, r0);
    const __m256i b1 = irregular(data + i + 32, r1);
    if (!_mm256_testz_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b0, b1))) {
      const uint64_t bad = maskOf(b0) | maskOf(b1) << 32;
      const uint64_t afterCr = maskOf(r0) | maskOf(r1) << 32;
      const auto at = static_cast<size_t>(__builtin_ctzll(bad));
      return {i + at, sum64(counted) + static_cast<size_t>(__builtin_popcountll(afterCr & below(at + 1)))};
    }
    const __m256i ones = _mm256_sub_epi8(_mm256_setzero_si256(), _mm256_add_epi8(r0, r1));
    counted = _mm256_add_epi64(counted, _mm256_sad_epu8(ones, _mm256_setzero_si256()));
    windowReturns = _mm256_or_si256(windowReturns, _mm256_or_si256(r0, r1));
    if (i + 64 - windowStart >= longLineWindow) {
      if (_mm256_testz_si256(windowReturns, windowReturns)) return {windowStart, sum64(counted)};
      windowStart = i + 64;
      windowReturns = _mm256_setzero_si256();
    }
  }
  return plainTail(data, size, i, sum64(counted));
}

DRAVSEEK_AVX2 size_t countReturns(const char* data, size_t size, size_t& i) {
  size_t count = 0;
  while (i + 32 <= size) {
    __m256i counters = _mm256_setzero_si256();
    for (int step = 0; step < 255 && i + 32 <= size; ++step, i += 32) {
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(load(data + i), splat(cr)));
    }
    count += sum64(_mm256_sad_epu8(counters, _mm256_setzero_si256()));
  }
  return count;
}

#undef DRAVSEEK_AVX2

}  // namespace avx2

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                           __builtin_cpu_supports("bmi");
  return have;
}

#endif

}  // namespace

KeyFinder::KeyFinder(std::string_view key) : key_(key) {
  // The rarest byte, then the rarest at another offset: two tests that seldom pass together.
  const auto rank = [this](size_t i) { return commonness(static_cast<unsigned char>(key_[i])); };
  for (size_t i = 1; i < key_.size(); ++i) {
    if (rank(i) < rank(firstOffset_)) firstOffset_ = i;
  }
  secondOffset_ = firstOffset_;
  for (size_t i = 0; i < key_.size(); ++i) {
    if (i != firstOffset_ && (secondOffset_ == firstOffset_ || rank(i) < rank(secondOffset_))) secondOffset_ = i;
  }
}

size_t KeyFinder::find(const char* data, size_t size, size_t from) const {
  if (size < key_.size()) return size;
  const Key key{reinterpret_cast<const unsigned char*>(key_.data()), key_.size(), firstOffset_, secondOffset_};
  const size_t last = size - key_.size();  // the last position where the key fits
  size_t i = from;
#if defined(DRAVSEEK_X86)
  // Every byte a step loads lies within [0, size).
  const Found found = haveAvx2() ? avx2::find(data, i, last, key) : sse2::find(data, i, last, key);
  if (found.found) return found.at;
  i = found.at;
#endif
  for (; i <= last; ++i) {
    if (key.matchesAt(data + i)) return i;
  }
  return size;
}

PlainStretch plainStretch(const char* data, size_t size) {
  if (size == 0) return {0, 0};
  // A line's first byte follows no CR of its own.
  const auto first = static_cast<unsigned char>(data[0]);
  if (first == 0 || first == endOfData || first == lf) return {0, 0};
#if defined(DRAVSEEK_X86)
  return haveAvx2() ? avx2::plainStretch(data, size) : sse2::plainStretch(data, size);
#else
  return plainTail(data, size, 1, 0);
#endif
}

size_t countReturns(const char* data, size_t size) {
  size_t i = 0;
  size_t count = 0;
#if defined(DRAVSEEK_X86)
  count = haveAvx2() ? avx2::countReturns(data, size, i) : sse2::countReturns(data, size, i);
#endif
  for (; i < size; ++i) count += data[i] == '\r' ? 1 : 0;
  return count;
}

}  // namespace scan
