// The block searches with thirty-two-byte vectors. This file alone is built with AVX2 (and the
// popcnt and bmi it comes with); its entry points are called only where the processor has them.
#include "scan/block_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace scan::kernel {
namespace {

// Supplies the thirty-two-byte vector operations that the shared search templates are written
// against, and instantiates those templates under plain function names. Each entry point passes
// its arguments straight on, so the search logic stays in the templates and only the vector steps
// are decided here. The struct holds no state.
struct Avx2 {
  using V = __m256i;
  static constexpr size_t width = 32;
  // An unaligned load, so p may be any address, but all 32 bytes from it must be readable.
  static V load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static V splat(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
  static V zero() { return _mm256_setzero_si256(); }
  static V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
  static V either(V a, V b) { return _mm256_or_si256(a, b); }
  static V both(V a, V b) { return _mm256_and_si256(a, b); }
  // The intrinsic inverts its first operand, so swapping the arguments changes the result.
  static V bButNotA(V a, V b) { return _mm256_andnot_si256(a, b); }
  static V add8(V a, V b) { return _mm256_add_epi8(a, b); }
  static V sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
  static V add64(V a, V b) { return _mm256_add_epi64(a, b); }
  // Each group of eight bytes is summed into its own 64-bit lane, at most 8 * 255 = 2040, so no
  // carry is lost.
  static V byteSums(V v) { return _mm256_sad_epu8(v, _mm256_setzero_si256()); }
  // Through uint32_t first: movemask gives a signed int, and a match in byte 31 would otherwise
  // extend its sign over the upper 32 bits.
  static uint64_t mask(V v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
  static bool any(V v) { return !_mm256_testz_si256(v, v); }
  // Lanes 1, 2, 3, 4 fold to 4, 6 and then to 10.
  static uint64_t sum64(V v) {
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
  }
};

}  // namespace

Found findAvx2(const char* data, size_t i, size_t last, const Key& key) {
  return findKey<Avx2>(data, i, last, key);
}
size_t findEachAvx2(const char* data, size_t i, size_t last, const Key& key, EachMatch found,
                    void* context) {
  return findEachKey<Avx2>(data, i, last, key, found, context);
}
PlainStretch plainStretchAvx2(const char* data, size_t size) {
  return plainStretch<Avx2>(data, size);
}
size_t countReturnsAvx2(const char* data, size_t size, size_t& i) {
  return countReturns<Avx2>(data, size, i);
}
void returnMasksAvx2(const char* data, size_t size, size_t& i, uint64_t* into) {
  returnMasks<Avx2>(data, size, i, into);
}
// Takes no vector type, since it works on mask words already made.
uint32_t countMaskedAvx2(const uint64_t* masks, size_t words, uint32_t* before) {
  return countMasked(masks, words, before);
}
bool plainRunAvx2(const char* data, size_t size, size_t lines) {
  return plainRunSteps<Avx2>(data, size, lines);
}
LinePlace lineAroundAvx2(const char* data, const uint64_t* masks, const uint32_t* before,
                         size_t at) {
  return lineAround(data, masks, before, at);
}

}  // namespace scan::kernel
#endif
