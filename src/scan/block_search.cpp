// Block searches with AVX2 where the processor has it (asked once, at the first search), SSE2
// otherwise, which every x86-64 processor has; a plain loop on other processors and for the
// last bytes of a block. Every way gives the same answer as the plain loop.
#include "scan/block_search.h"

#include <cstdint>
#include <cstring>

#include "scan/block_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define DRAVSEEK_X86 1
#endif

namespace scan {
namespace {

using namespace kernel;

// How often a byte turns up in a list of boards: blanks, digits and dashes in every line, common
// letters in most. Lower is rarer; the key's rarest bytes are tested first.
int commonness(unsigned char c) {
  if (c == ' ' || c == '-' || (c >= '0' && c <= '9')) return 4;
  switch (c) {
    case 'E':
    case 'A':
    case 'O':
    case 'I':
    case 'T':
    case 'N':
    case 'S':
    case 'R': return 3;
    case 'H':
    case 'L':
    case 'D':
    case 'U':
    case 'C':
    case 'M':
    case 'B': return 2;
    default: return isCapital(c) ? 1 : 0;
  }
}

#if defined(DRAVSEEK_X86)

// Sixteen-byte vectors: the steps each search is written over.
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
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  }
};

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
    if (i != firstOffset_ && (secondOffset_ == firstOffset_ || rank(i) < rank(secondOffset_)))
      secondOffset_ = i;
  }
}

size_t KeyFinder::find(const char* data, size_t size, size_t from) const {
  if (size < key_.size()) return size;
  const Key key{reinterpret_cast<const unsigned char*>(key_.data()), key_.size(), firstOffset_,
                secondOffset_};
  const size_t last = size - key_.size();  // the last position where the key fits
  size_t i = from;
#if defined(DRAVSEEK_X86)
  // Every byte a step loads lies within [0, size).
  const Found found = haveAvx2() ? findAvx2(data, i, last, key) : findKey<Sse2>(data, i, last, key);
  if (found.found) return found.at;
  i = found.at;
#endif
  for (; i <= last; ++i) {
    if (matchesAt(key, data + i)) return i;
  }
  return size;
}

void KeyFinder::findEach(const char* data, size_t size, size_t from, Each found,
                         void* context) const {
  if (size < key_.size()) return;
  const Key key{reinterpret_cast<const unsigned char*>(key_.data()), key_.size(), firstOffset_,
                secondOffset_};
  const size_t last = size - key_.size();
  size_t i = from;
#if defined(DRAVSEEK_X86)
  i = haveAvx2() ? findEachAvx2(data, i, last, key, found, context)
                 : findEachKey<Sse2>(data, i, last, key, found, context);
#endif
  while (i <= last) {
    if (matchesAt(key, data + i)) {
      i = found(context, i);
    } else {
      ++i;
    }
  }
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

bool plainLineText(const char* data, size_t size) {
  size_t i = 0;
#if defined(DRAVSEEK_X86)
  // Sixteen bytes a step: a line is short, and the wider steps would rarely be taken.
  using W = Sse2;
  const W::V returns = W::splat(cr), feeds = W::splat(lf), nuls = W::zero(),
             ends = W::splat(endOfData);
  for (; i + W::width <= size; i += W::width) {
    const W::V v = W::load(data + i);
    if (W::any(W::either(W::either(W::equal(v, returns), W::equal(v, feeds)),
                         W::either(W::equal(v, nuls), W::equal(v, ends))))) {
      return false;
    }
  }
#endif
  for (; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == cr || c == lf || c == 0 || c == endOfData) return false;
  }
  return true;
}

bool plainRun(const char* data, size_t size, size_t lines) {
  if (size < 2 || data[size - 2] != '\r' || data[size - 1] != '\n') return false;
#if defined(DRAVSEEK_X86)
  // Most runs are a line or a few: one mask per vector, no counters to sum.
  if (haveAvx2() && size >= 32) return plainRunAvx2(data, size, lines);
  if (size >= Sse2::width) return plainRunSteps<Sse2>(data, size, lines);
#endif
  // Every CR followed by an LF and every LF after a CR: as many of each as of the pairs.
  size_t returns = 0;
  size_t feeds = 0;
  size_t pairs = 0;
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == 0 || c == endOfData) return false;
    returns += c == cr ? 1 : 0;
    feeds += c == lf ? 1 : 0;
    pairs += c == cr && i + 1 < size && data[i + 1] == '\n' ? 1 : 0;
  }
  return returns == lines && feeds == lines && pairs == lines;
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

void returnMasks(const char* data, size_t size, uint64_t* into) {
  size_t i = 0;
#if defined(DRAVSEEK_X86)
  if (haveAvx2()) {
    returnMasksAvx2(data, size, i, into);
  } else {
    returnMasks<Sse2>(data, size, i, into);
  }
#endif
  for (; i < size; i += 64) {
    uint64_t returns = 0;
    for (size_t k = i; k < size && k < i + 64; ++k) returns |= uint64_t{data[k] == '\r'} << (k - i);
    into[i / 64] = returns;
  }
}

void LineEnds::index(const char* data, size_t size) {
  data_ = data;
  const size_t words = (size + 63) / 64;
  if (masks_.size() < words) {
    masks_.resize(words);
    before_.resize(words);
  }
  returnMasks(data, size, masks_.data());
#if defined(DRAVSEEK_X86)
  if (haveAvx2()) {
    countMaskedAvx2(masks_.data(), words, before_.data());
    return;
  }
#endif
  countMasked(masks_.data(), words, before_.data());
}

LinePlace LineEnds::around(size_t at) const {
#if defined(DRAVSEEK_X86)
  if (haveAvx2()) return lineAroundAvx2(data_, masks_.data(), before_.data(), at);
#endif
  return lineAround(data_, masks_.data(), before_.data(), at);
}

}  // namespace scan
