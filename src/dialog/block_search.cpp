// Block searches with SSE2, which every x86-64 processor has; a plain loop elsewhere. Every
// search gives the same answer as its plain loop, only faster.
#include "dialog/block_search.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dialog {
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

#if defined(__SSE2__)

__m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
unsigned maskOf(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// Bytes equal to `c` once bit 5 is set where `fold` has it: for a capital, both cases at once.
struct Probe {
  __m128i fold;
  __m128i want;
  explicit Probe(unsigned char key)
      : fold(_mm_set1_epi8(static_cast<char>(isCapital(key) ? 0x20 : 0))),
        want(_mm_set1_epi8(static_cast<char>(isCapital(key) ? key | 0x20 : key))) {}
  __m128i test(const char* p) const { return _mm_cmpeq_epi8(_mm_or_si128(load(p), fold), want); }
};

#endif

}  // namespace

KeyFinder::KeyFinder(std::string_view key) : key_(key) {
  // The rarest byte, then the rarest at another offset: two tests that seldom pass together.
  for (size_t i = 1; i < key_.size(); ++i) {
    if (commonness(static_cast<unsigned char>(key_[i])) < commonness(static_cast<unsigned char>(key_[firstOffset_]))) {
      firstOffset_ = i;
    }
  }
  secondOffset_ = firstOffset_;
  for (size_t i = 0; i < key_.size(); ++i) {
    if (i == firstOffset_) continue;
    if (secondOffset_ == firstOffset_ ||
        commonness(static_cast<unsigned char>(key_[i])) < commonness(static_cast<unsigned char>(key_[secondOffset_]))) {
      secondOffset_ = i;
    }
  }
}

bool KeyFinder::matchesAt(const char* at) const {
  for (size_t i = 0; i < key_.size(); ++i) {
    if (capital(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(key_[i])) return false;
  }
  return true;
}

size_t KeyFinder::find(const char* data, size_t size, size_t from) const {
  if (size < key_.size()) return size;
  const size_t last = size - key_.size();  // the last position where the key fits
  size_t i = from;
#if defined(__SSE2__)
  const Probe first(static_cast<unsigned char>(key_[firstOffset_]));
  const Probe second(static_cast<unsigned char>(key_[secondOffset_]));
  // Thirty-two starting positions per step; every byte a probe loads lies within [0, size).
  for (; i + 31 <= last; i += 32) {
    const char* a = data + i + firstOffset_;
    const char* b = data + i + secondOffset_;
    unsigned hits = maskOf(_mm_and_si128(first.test(a), second.test(b))) |
                    maskOf(_mm_and_si128(first.test(a + 16), second.test(b + 16))) << 16;
    while (hits != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(hits));
      if (matchesAt(data + at)) return at;
      hits &= hits - 1;
    }
  }
#endif
  for (; i <= last; ++i) {
    if (matchesAt(data + i)) return i;
  }
  return size;
}

size_t irregularAt(const char* data, size_t size) {
  if (size == 0) return 0;
  // A line's first byte follows no CR of its own.
  const auto first = static_cast<unsigned char>(data[0]);
  if (first == 0 || first == endOfData || first == lf) return 0;
  size_t i = 1;
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128();
  const __m128i end = _mm_set1_epi8(static_cast<char>(endOfData));
  const __m128i returns = _mm_set1_epi8(static_cast<char>(cr));
  const __m128i feeds = _mm_set1_epi8(static_cast<char>(lf));
  // Which of sixteen bytes the plain rules do not cover; `afterCr` says which follow a CR.
  const auto badBytes = [&](size_t at, __m128i& afterCr) {
    const __m128i v = load(data + at);
    afterCr = _mm_cmpeq_epi8(load(data + at - 1), returns);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, end)),
                        _mm_andnot_si128(afterCr, _mm_cmpeq_epi8(v, feeds)));
  };
  size_t windowStart = i;
  __m128i windowReturns = _mm_setzero_si128();
  for (; i + 64 <= size; i += 64) {
    __m128i r0, r1, r2, r3;
    const __m128i b0 = badBytes(i, r0);
    const __m128i b1 = badBytes(i + 16, r1);
    const __m128i b2 = badBytes(i + 32, r2);
    const __m128i b3 = badBytes(i + 48, r3);
    if (maskOf(_mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3))) != 0) {
      const unsigned low = maskOf(b0) | maskOf(b1) << 16;
      const unsigned high = maskOf(b2) | maskOf(b3) << 16;
      return low != 0 ? i + static_cast<size_t>(__builtin_ctz(low)) : i + 32 + static_cast<size_t>(__builtin_ctz(high));
    }
    // A long line: a window without a CR. Every line that ends before the first such window is
    // shorter than two windows.
    windowReturns = _mm_or_si128(windowReturns, _mm_or_si128(_mm_or_si128(r0, r1), _mm_or_si128(r2, r3)));
    if (i + 64 - windowStart >= longLineWindow) {
      if (maskOf(windowReturns) == 0) return windowStart;
      windowStart = i + 64;
      windowReturns = _mm_setzero_si128();
    }
  }
#endif
  for (; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == 0 || c == endOfData || (c == lf && data[i - 1] != '\r')) return i;
  }
  return size;
}

size_t countReturns(const char* data, size_t size) {
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i returns = _mm_set1_epi8(static_cast<char>(cr));
  while (i + 16 <= size) {
    // Byte counters that each take at most 255 steps, then summed eight at a time.
    __m128i counters = _mm_setzero_si128();
    for (int step = 0; step < 255 && i + 16 <= size; ++step, i += 16) {
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(load(data + i), returns));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < size; ++i) count += data[i] == '\r' ? 1 : 0;
  return count;
}

}  // namespace dialog
