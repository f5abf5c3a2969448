#pragma once
// The block searches written once over a vector width, for the two files that compile them:
// block_search.cpp with sixteen-byte vectors (SSE2, which every x86-64 processor has), and
// block_search_avx2.cpp with thirty-two (AVX2), built with that processor's instructions and
// called only where the processor has them. Everything here that holds code is internal to the
// file that includes it: a shared inline function would be compiled twice, once with AVX2, and
// the linker could keep that copy for the SSE2 path too.
#include <cstddef>
#include <cstdint>

#include "files/capitals.h"
#include "scan/block_search.h"

namespace scan::kernel {

constexpr unsigned char cr = '\r';
constexpr unsigned char lf = '\n';
constexpr unsigned char endOfData = 26;

// The key as the searches take it: its bytes and the two that are tested first.
struct Key {
  const unsigned char* text;
  size_t length;
  size_t offsetA;
  size_t offsetB;
};

struct Found {
  bool found;
  size_t at;
};

// The AVX2 instances, each search whole (block_search_avx2.cpp); the line lookups with popcnt
// and the bit scans of BMI.
Found findAvx2(const char* data, size_t i, size_t last, const Key& key);
using EachMatch = size_t (*)(void* context, size_t start);
size_t findEachAvx2(const char* data, size_t i, size_t last, const Key& key, EachMatch found,
                    void* context);
PlainStretch plainStretchAvx2(const char* data, size_t size);
size_t countReturnsAvx2(const char* data, size_t size, size_t& i);
void returnMasksAvx2(const char* data, size_t size, size_t& i, uint64_t* into);
uint32_t countMaskedAvx2(const uint64_t* masks, size_t words, uint32_t* before);
LinePlace lineAroundAvx2(const char* data, const uint64_t* masks, const uint32_t* before,
                         size_t at);
bool plainRunAvx2(const char* data, size_t size, size_t lines);

namespace {

constexpr bool isCapital(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// The probes below take a byte for a capital key where bit 5 set in both makes them equal: a
// letter's two cases differ only there. That takes every byte whose capital is the key, by the
// one case rule, which the matches are then checked by.
constexpr bool probesTakeEveryCase() {
  for (int c = 0; c < 256; ++c) {
    const unsigned char key = files::capitalOf(static_cast<unsigned char>(c));
    if (isCapital(key) ? (c | 0x20) != (key | 0x20) : c != key) return false;
  }
  return true;
}
static_assert(probesTakeEveryCase());

inline bool matchesAt(const Key& key, const char* at) {
  for (size_t i = 0; i < key.length; ++i) {
    if (files::capitalOf(static_cast<unsigned char>(at[i])) != key.text[i]) return false;
  }
  return true;
}

// The bits of the lowest `n` positions, n from 0 to 64.
inline uint64_t below(size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// The plain search from position i on, counting CRs in [0, position) from `returns`, which
// holds those in [0, i - 1); i >= 1.
inline PlainStretch plainTail(const char* data, size_t size, size_t i, size_t returns) {
  for (; i < size; ++i) {
    returns += data[i - 1] == '\r' ? 1 : 0;
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == 0 || c == endOfData || (c == lf && data[i - 1] != '\r')) return {i, returns};
  }
  return {size, returns + (data[size - 1] == '\r' ? 1 : 0)};
}

// Over a vector width W: W::V, W::width and the steps of Sse2 in block_search.cpp. Masks are
// one bit per byte, lowest address lowest.

// Bytes whose capital is `key`: bit 5 set first where the key is a capital, which then matches
// both cases at once.
template <typename W>
struct Probe {
  typename W::V fold;
  typename W::V want;
  explicit Probe(unsigned char key)
      : fold(W::splat(isCapital(key) ? 0x20 : 0)),
        want(W::splat(isCapital(key) ? key | 0x20 : key)) {}
  typename W::V test(const char* p) const { return W::equal(W::either(W::load(p), fold), want); }
};

// The first start in [i, last] where the key matches, two vectors of starts at a time while a
// whole step fits; otherwise the start where the steps stopped, with found false.
template <typename W>
inline Found findKey(const char* data, size_t i, size_t last, const Key& key) {
  constexpr size_t w = W::width;
  const Probe<W> a(key.text[key.offsetA]);
  const Probe<W> b(key.text[key.offsetB]);
  for (; i + 2 * w - 1 <= last; i += 2 * w) {
    const char* p = data + i;
    uint64_t hits = W::mask(W::both(a.test(p + key.offsetA), b.test(p + key.offsetB))) |
                    W::mask(W::both(a.test(p + key.offsetA + w), b.test(p + key.offsetB + w))) << w;
    for (; hits != 0; hits &= hits - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(hits));
      if (matchesAt(key, data + at)) return {true, at};
    }
  }
  return {false, i};
}

// Every start in [i, last] where the key matches, in order, each told to `found`, which gives the
// position from which the next is wanted: the hits of a step that come before it are passed over
// without a search of their own, so that a key in every line costs no new search per line. Gives
// where the plain loop is to go on from, past `last` when `found` wanted no more.
template <typename W>
inline size_t findEachKey(const char* data, size_t i, size_t last, const Key& key, EachMatch found,
                          void* context) {
  constexpr size_t w = W::width;
  const Probe<W> a(key.text[key.offsetA]);
  const Probe<W> b(key.text[key.offsetB]);
  size_t from = i;
  while (i + 2 * w - 1 <= last) {
    if (from >= i + 2 * w) {
      i = from;
      continue;
    }
    const char* p = data + i;
    uint64_t hits = W::mask(W::both(a.test(p + key.offsetA), b.test(p + key.offsetB))) |
                    W::mask(W::both(a.test(p + key.offsetA + w), b.test(p + key.offsetB + w))) << w;
    if (from > i) hits &= ~below(from - i);
    while (hits != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(hits));
      hits &= hits - 1;
      if (!matchesAt(key, data + at)) continue;
      from = found(context, at);
      if (from > last) return from;
      hits &= from - i >= 2 * w ? 0 : ~below(from - i);
    }
    i += 2 * w;
  }
  return from > i ? from : i;
}

// For the vector at p: the bytes the plain line rules do not cover; `afterCr` gets those that
// follow a CR.
template <typename W>
inline typename W::V irregular(const char* p, typename W::V& afterCr) {
  const typename W::V v = W::load(p);
  afterCr = W::equal(W::load(p - 1), W::splat(cr));
  return W::either(W::either(W::equal(v, W::zero()), W::equal(v, W::splat(endOfData))),
                   W::bButNotA(afterCr, W::equal(v, W::splat(lf))));
}

// Sixty-four bytes a step, in as many vectors as that takes.
template <typename W>
inline PlainStretch plainStretch(const char* data, size_t size) {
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
      return {i + at, W::sum64(counted) +
                          static_cast<size_t>(__builtin_popcountll(crMask & below(at + 1)))};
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

// Whether [0, size) is `lines` CR LF lines without a NUL or a byte 26, size >= W::width and the
// last two bytes CR LF: a vector's LFs must be exactly its CRs moved on by one byte (the CR of the
// vector before carried in), so that every CR has its LF and every LF its CR. The last bytes are
// taken by a vector that ends at the end, its bytes already seen shifted out.
template <typename W>
inline bool plainRunSteps(const char* data, size_t size, size_t lines) {
  constexpr size_t w = W::width;
  const typename W::V returns = W::splat(cr), feeds = W::splat(lf), nuls = W::zero(),
                      ends = W::splat(endOfData);
  uint64_t carry = 0;
  size_t count = 0;
  const auto step = [&](const char* p, size_t skip) {
    const typename W::V v = W::load(p);
    const uint64_t bad = W::mask(W::either(W::equal(v, nuls), W::equal(v, ends))) >> skip;
    const uint64_t crs = W::mask(W::equal(v, returns)) >> skip;
    const uint64_t lfs = W::mask(W::equal(v, feeds)) >> skip;
    const uint64_t expected = ((crs << 1) | carry) & below(w - skip);
    carry = crs >> (w - skip - 1);
    count += static_cast<size_t>(__builtin_popcountll(crs));
    return bad == 0 && lfs == expected;
  };
  size_t i = 0;
  for (; i + w <= size; i += w) {
    if (!step(data + i, 0)) return false;
  }
  if (i < size && !step(data + size - w, w - (size - i))) return false;
  return count == lines;
}

// How many CRs come before each word of masks, into `before`; the total.
inline uint32_t countMasked(const uint64_t* masks, size_t words, uint32_t* before) {
  uint32_t count = 0;
  for (size_t w = 0; w < words; ++w) {
    before[w] = count;
    count += static_cast<uint32_t>(__builtin_popcountll(masks[w]));
  }
  return count;
}

// The line of a stretch of whole plain lines that holds the byte at `at`, from the stretch's CRs
// as bits and the counts before each word of them.
inline LinePlace lineAround(const char* data, const uint64_t* masks, const uint32_t* before,
                            size_t at) {
  const size_t word = at / 64;
  const uint64_t below = masks[word] & ((uint64_t{1} << (at % 64)) - 1);
  const size_t index = before[word] + static_cast<size_t>(__builtin_popcountll(below));
  size_t start = 0;
  if (index > 0) {
    // The CR before it, and its LF.
    size_t w = word;
    uint64_t m = below;
    while (m == 0) m = masks[--w];
    const size_t cr = w * 64 + 63 - static_cast<size_t>(__builtin_clzll(m));
    start = cr + 1 + (data[cr + 1] == '\n' ? 1 : 0);
  }
  size_t w = word;
  uint64_t m = masks[word] & ~((uint64_t{1} << (at % 64)) - 1);
  while (m == 0) m = masks[++w];
  return {index, start, w * 64 + static_cast<size_t>(__builtin_ctzll(m))};
}

template <typename W>
inline size_t countReturns(const char* data, size_t size, size_t& i) {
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
inline void returnMasks(const char* data, size_t size, size_t& i, uint64_t* into) {
  constexpr size_t n = 64 / W::width;
  for (; i + 64 <= size; i += 64) {
    uint64_t returns = 0;
    for (size_t k = 0; k < n; ++k) {
      returns |= W::mask(W::equal(W::load(data + i + k * W::width), W::splat(cr)))
                 << (k * W::width);
    }
    into[i / 64] = returns;
  }
}

}  // namespace

}  // namespace scan::kernel
