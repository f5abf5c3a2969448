#pragma once
// The ways the scan searches a block for the set of words whose matches a read keeps; each
// finds the same matches.
#include <cstdint>

namespace scan {

enum class SetKernel {
  Pairs,     // every word by its own pair filter, one pass of the block per word
  Literals,  // the rare words in one pass of a literal set compiled for them, where the build
             // has one and it can be had; the common words, and all where it cannot, by pairs
};

struct SetChoice {
  SetKernel kernel = SetKernel::Literals;
  // For the literal set: the bytes searched by pairs first, whose matches tell the rare words
  // from the common ones, and the least length of list left after them for which a set is
  // compiled at all (below it compiling costs more than the set saves).
  uint64_t sampleBytes = 64 * 1024;
  uint64_t literalSetFrom = 4 << 20;
};

}  // namespace scan
