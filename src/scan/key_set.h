#pragma once
// The search of a stretch of list bytes for a whole set of keys, for the words whose matches a
// read keeps. Two kernels give the same matches: each key on its own with the pair filter of
// KeyFinder, or, where the build has a literal-set library, the rare keys in one pass of a set
// compiled for them, which costs about the same for one key as for fifty. A key found in many
// lines is cheaper by its pair filter, which skips the rest of a line once it is found there,
// and compiling the set is worth it only over a long list: the keys' first matches decide.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/block_search.h"
#include "scan/set_kernel.h"

namespace scan {

struct LiteralSet;  // key_set_literals.cpp

class KeySet {
 public:
  // Called for a match of key number `key` (its place in the constructor's list) that starts
  // at `start`: gives the position from which that key's next match is wanted, past the
  // stretch (noMore) when none is.
  using Found = size_t (*)(void* context, size_t key, size_t start);
  static constexpr size_t noMore = SIZE_MAX;

  // keys: capitalised, non-empty; every key wanted. `bytes`: about how many bytes the searches
  // will cover, which tells whether a literal set is worth compiling.
  KeySet(const std::vector<std::string>& keys, const SetChoice& choice, uint64_t bytes);
  ~KeySet();
  KeySet(const KeySet&) = delete;
  KeySet& operator=(const KeySet&) = delete;

  // Whether the searches look for the key at all.
  void want(size_t key, bool wanted) { wanted_[key] = wanted; }

  // The matches of the wanted keys that start and end within [0, size): for each key its
  // matches in order, each at or after the position the call for its last one gave. The calls
  // for different keys may come in any order among themselves.
  void search(const char* data, size_t size, Found found, void* context);

  // Whether the key is searched through the literal set now.
  bool inLiteralSet(size_t key) const { return literals_ != nullptr && rare_[key]; }

 private:
  // The keys' matches from from_ on, key by key: those not in the literal set, or all.
  void searchByPairs(const char* data, size_t size, bool all);
  // After the first searches: the rare keys into a literal set, if one is worth having.
  void choose();
  // One match from the literal set, reported in the order of the matches' ends; false once no
  // key of the set wants another.
  static bool literalMatch(void* self, size_t key, size_t start);

  const SetChoice choice_;
  std::vector<KeyFinder> finders_;
  std::vector<std::string> keys_;
  std::vector<char> wanted_;
  std::vector<char> rare_;  // in the literal set
  LiteralSet* literals_ = nullptr;
  size_t literalKeys_ = 0;
  // The first searches, by pairs: the bytes searched and each key's matches, until choose().
  bool chosen_ = false;
  uint64_t bytesLeft_;
  uint64_t sampled_ = 0;
  std::vector<size_t> sampleMatches_;
  // During a search: where each key's next match is wanted, how many keys of the literal set
  // still want one, and whom to tell.
  std::vector<size_t> from_;
  size_t literalsWanted_ = 0;
  size_t size_ = 0;
  Found found_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace scan
