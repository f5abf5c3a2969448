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

// The searches pass vectors by value between their steps; the AVX2 steps run only inside the
// AVX2 entry points, which take them in whole, so no call between differing targets remains.
#pragma GCC diagnostic ignored "-Wpsabi"

// The vector widths: sixteen bytes (SSE2, which every x86-64 processor has) and thirty-two
// (AVX2). Masks are one bit per byte, lowest address lowest. Each search below is written once
// over these; the AVX2 instances are compiled for that processor inside entry points of their
// own, which take the whole search in (flatten), and are called only where the processor has it.
struct Sse2 {
  using V = __m128i;
  static constexpr size_t width = 16;
  static V load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static V splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
  static V zero() { return _mm_setzero_si128(); }
  static V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  static V either(V a, V b) { return _mm_or_si128(a, b); }
  static V both(V a, V b) { return _mm_and_si128(a, b); }
  static V bButNotA(V a, V b) { return _mm_andnot_si128(a, b); }
  static V add8(V a, V b) { return _mm_add_epi8(a, b); }
  static V sub8(V a, V b) { return _mm_sub_epi8(a, b); }
  static V add64(V a, V b) { return _mm_add_epi64(a, b); }
  // The eight-byte sums of the byte values.
  static V byteSums(V v) { return _mm_sad_epu8(v, _mm_setzero_si128()); }
  static uint64_t mask(V v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
  static bool any(V v) { return _mm_movemask_epi8(v) != 0; }
  static uint64_t sum64(V v) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  }
};

#define DRAVSEEK_AVX2 __attribute__((target("avx2,popcnt,bmi")))

struct Avx2 {
  using V = __m256i;
  static constexpr size_t width = 32;
  DRAVSEEK_AVX2 static V load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  DRAVSEEK_AVX2 static V splat(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
  DRAVSEEK_AVX2 static V zero() { return _mm256_setzero_si256(); }
  DRAVSEEK_AVX2 static V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
  DRAVSEEK_AVX2 static V either(V a, V b) { return _mm256_or_si256(a, b); }
  DRAVSEEK_AVX2 static V both(V a, V b) { return _mm256_and_si256(a, b); }
  DRAVSEEK_AVX2 static V bButNotA(V a, V b) { return _mm256_andnot_si256(a, b); }
  DRAVSEEK_AVX2 static V add8(V a, V b) { return _mm256_add_epi8(a, b); }
  DRAVSEEK_AVX2 static V sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
  DRAVSEEK_AVX2 static V add64(V a, V b) { return _mm256_add_epi64(a, b); }
  DRAVSEEK_AVX2 static V byteSums(V v) { return _mm256_sad_epu8(v, _mm256_setzero_si256()); }
  DRAVSEEK_AVX2 static uint64_t mask(V v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
  DRAVSEEK_AVX2 static bool any(V v) { return !_mm256_testz_si256(v, v); }
  DRAVSEEK_AVX2 static uint64_t sum64(V v) {
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
  }
};

// Bytes whose capital is `key`: bit 5 set first where the key is a capital, which then matches
// both cases at once.
template <typename W>
struct Probe {
  typename W::V fold;
  typename W::V want;
  explicit Probe(unsigned char key)
      : fold(W::splat(isCapital(key) ? 0x20 : 0)), want(W::splat(isCapital(key) ? key | 0x20 : key)) {}
  typename W::V test(const char* p) const { return W::equal(W::either(W::load(p), fold), want); }
};

// The first start in [i, last] where the key matches, two vectors of starts at a time while a
// whole step fits; otherwise the start where the steps stopped, with found false.
template <typename W>
Found findKey(const char* data, size_t i, size_t last, const Key& key) {
  constexpr size_t w = W::width;
  const Probe<W> a(key.text[key.offsetA]);
  const Probe<W> b(key.text[key.offsetB]);
  for (; i + 2 * w - 1 <= last; i += 2 * w) {
    const char* p = data + i;
    uint64_t hits = W::mask(W::both(a.test(p + key.offsetA), b.test(p + key.offsetB))) |
                    W::mask(W::both(a.test(p + key.offsetA + w), b.test(p + key.offsetB + w))) << w;
    for (; hits != 0; hits &= hits - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(hits));
      if (key.matchesAt(data + at)) return {true, at};
    }
  }
  return {false, i};
}

// For the vector at p: the bytes the plain rules do not cover; `afterCr` gets those that
// follow a CR.
template <typename W>
typename W::V irregular(const char* p, typename W::V& afterCr) {
  const typename W::V v = W::load(p);
  afterCr = W::equal(W::load(p - 1), W::splat(cr));
  return W::either(W::either(W::equal(v, W::zero()), W::equal(v, W::splat(endOfData))),
                   W::bButNotA(afterCr, W::equal(v, W::splat(lf))));
}

// Sixty-four bytes a step, in as many vectors as that takes.
template <typename W>
PlainStretch plainStretch(const char* data, size_t size) {
  using V = typename W::V;
  constexpr size_t n = 64 / W::width;
  size_t i = 1;
  V counted = W::zero();  // CRs in [0, i - 1), in eight-byte sums
  size_t windowStart = i;
  V windowReturns = W::zero();
  for (; i + 64 <= size; i += 64) {
    V afterCr[n];
    V bad[n];
    for (size_t k = 0; k < n; ++k) bad[k] = irregular<W>(data + i + k * W::width, afterCr[k]);
    V anyBad = bad[0];
    V returns = afterCr[0];
    V ones = afterCr[0];
    for (size_t k = 1; k < n; ++k) {
      anyBad = W::either(anyBad, bad[k]);
      returns = W::either(returns, afterCr[k]);
      ones = W::add8(ones, afterCr[k]);
    }
    if (W::any(anyBad)) {
      uint64_t badMask = 0;
      uint64_t crMask = 0;
      for (size_t k = 0; k < n; ++k) {
        badMask |= W::mask(bad[k]) << (k * W::width);
        crMask |= W::mask(afterCr[k]) << (k * W::width);
      }
      const auto at = static_cast<size_t>(__builtin_ctzll(badMask));
      return {i + at, W::sum64(counted) + static_cast<size_t>(__builtin_popcountll(crMask & below(at + 1)))};
    }
    // Each lane of `ones` is minus the CRs it saw.
    counted = W::add64(counted, W::byteSums(W::sub8(W::zero(), ones)));
    // A long line: a window without a CR. Every line that ends before the first such window is
    // shorter than two windows.
    windowReturns = W::either(windowReturns, returns);
    if (i + 64 - windowStart >= longLineWindow) {
      if (!W::any(windowReturns)) return {windowStart, W::sum64(counted)};
      windowStart = i + 64;
      windowReturns = W::zero();
    }
  }
  return plainTail(data, size, i, W::sum64(counted));
}

template <typename W>
size_t countReturns(const char* data, size_t size, size_t& i) {
  size_t count = 0;
  while (i + W::width <= size) {
    // Byte counters that each take at most 255 steps, then summed eight at a time.
    typename W::V counters = W::zero();
    for (int step = 0; step < 255 && i + W::width <= size; ++step, i += W::width) {
      counters = W::sub8(counters, W::equal(W::load(data + i), W::splat(cr)));
    }
    count += W::sum64(W::byteSums(counters));
  }
  return count;
}

template <typename W>
size_t returnPositions(const char* data, size_t size, size_t& i, uint32_t* into) {
  constexpr size_t n = 64 / W::width;
  size_t count = 0;
  for (; i + 64 <= size; i += 64) {
    uint64_t returns = 0;
    for (size_t k = 0; k < n; ++k) {
      returns |= W::mask(W::equal(W::load(data + i + k * W::width), W::splat(cr))) << (k * W::width);
    }
    for (; returns != 0; returns &= returns - 1) {
      into[count++] = static_cast<uint32_t>(i + static_cast<size_t>(__builtin_ctzll(returns)));
    }
  }
  return count;
}

// The AVX2 entry points: each search whole, compiled for AVX2.
#define DRAVSEEK_AVX2_WHOLE __attribute__((target("avx2,popcnt,bmi"), flatten))
DRAVSEEK_AVX2_WHOLE Found findAvx2(const char* data, size_t i, size_t last, const Key& key) {
  return findKey<Avx2>(data, i, last, key);
}
DRAVSEEK_AVX2_WHOLE PlainStretch plainStretchAvx2(const char* data, size_t size) {
  return plainStretch<Avx2>(data, size);
}
DRAVSEEK_AVX2_WHOLE size_t countReturnsAvx2(const char* data, size_t size, size_t& i) {
  return countReturns<Avx2>(data, size, i);
}
DRAVSEEK_AVX2_WHOLE size_t returnPositionsAvx2(const char* data, size_t size, size_t& i, uint32_t* into) {
  return returnPositions<Avx2>(data, size, i, into);
}
#undef DRAVSEEK_AVX2_WHOLE
#undef DRAVSEEK_AVX2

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
  const Found found = haveAvx2() ? findAvx2(data, i, last, key) : findKey<Sse2>(data, i, last, key);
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
  return haveAvx2() ? plainStretchAvx2(data, size) : plainStretch<Sse2>(data, size);
#else
  return plainTail(data, size, 1, 0);
#endif
}

size_t countReturns(const char* data, size_t size) {
  size_t i = 0;
  size_t count = 0;
#if defined(DRAVSEEK_X86)
  count = haveAvx2() ? countReturnsAvx2(data, size, i) : countReturns<Sse2>(data, size, i);
#endif
  for (; i < size; ++i) count += data[i] == '\r' ? 1 : 0;
  return count;
}

size_t returnPositions(const char* data, size_t size, uint32_t* into) {
  size_t i = 0;
  size_t count = 0;
#if defined(DRAVSEEK_X86)
  count = haveAvx2() ? returnPositionsAvx2(data, size, i, into) : returnPositions<Sse2>(data, size, i, into);
#endif
  for (; i < size; ++i) {
    if (data[i] == '\r') into[count++] = static_cast<uint32_t>(i);
  }
  return count;
}

}  // namespace scan
