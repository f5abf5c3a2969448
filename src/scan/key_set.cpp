// A set of keys searched over a stretch: the rare keys through the literal set where the build
// has it and a long list makes it worth compiling, the others (and all, wherever the set fails)
// by each key's pair filter, from where the set left that key.
#include "scan/key_set.h"

#include "scan/key_set_literals.h"

namespace scan {
namespace {

// A key found more often than once in this many bytes of the sample is common: it costs the
// literal set a match at every turn, and its pair filter, which skips the rest of each line it
// is found in, costs less.
constexpr uint64_t commonEvery = 512;

}  // namespace

KeySet::KeySet(const std::vector<std::string>& keys, const SetChoice& choice, uint64_t bytes)
    : choice_(choice),
      keys_(keys),
      wanted_(keys.size(), 1),
      rare_(keys.size(), 0),
      bytesLeft_(bytes),
      sampleMatches_(keys.size(), 0),
      from_(keys.size(), 0) {
  finders_.reserve(keys.size());
  for (const std::string& key : keys) finders_.emplace_back(key);
  chosen_ = choice_.kernel != SetKernel::Literals;
}

KeySet::~KeySet() { literals::release(literals_); }

void KeySet::choose() {
  chosen_ = true;
  if (bytesLeft_ < choice_.literalSetFrom) return;
  std::vector<std::string> rare;
  std::vector<size_t> ids;
  for (size_t key = 0; key < keys_.size(); ++key) {
    if (sampleMatches_[key] * commonEvery <= sampled_) {
      rare.push_back(keys_[key]);
      ids.push_back(key);
    }
  }
  literals_ = literals::compile(rare, ids);
  if (literals_ == nullptr) return;
  for (const size_t key : ids) rare_[key] = 1;
  literalKeys_ = ids.size();
}

void KeySet::search(const char* data, size_t size, Found found, void* context) {
  if (!chosen_ && sampled_ >= choice_.sampleBytes) choose();
  found_ = found;
  context_ = context;
  size_ = size;
  literalsWanted_ = 0;
  for (size_t key = 0; key < from_.size(); ++key) {
    from_[key] = wanted_[key] ? 0 : noMore;
    if (wanted_[key] && inLiteralSet(key)) ++literalsWanted_;
  }
  // The set reports the matches of every key in it, wanted or not: when most of its keys are no
  // longer wanted (kept by an earlier read), the few left are cheaper by their pairs.
  if (literalsWanted_ > 0 && literalsWanted_ * 2 < literalKeys_) {
    searchByPairs(data, size, true);
    return;
  }
  if (!chosen_) {
    searchByPairs(data, size, true);
    sampled_ += size;
    bytesLeft_ = bytesLeft_ > size ? bytesLeft_ - size : 0;
    return;
  }
  if (literalsWanted_ > 0 && literals::scan(*literals_, data, size, &KeySet::literalMatch, this) ==
                                 literals::Scan::Failed) {
    // The matches reported so far stand; the pair filters take each key on from there.
    searchByPairs(data, size, true);
    return;
  }
  searchByPairs(data, size, false);
}

bool KeySet::literalMatch(void* self, size_t key, size_t start) {
  KeySet& set = *static_cast<KeySet*>(self);
  size_t& from = set.from_[key];
  if (start < from) return true;
  from = set.found_(set.context_, key, start);
  if (from > set.size_) --set.literalsWanted_;
  return set.literalsWanted_ > 0;
}

namespace {

// One key's matches by its pair filter, handed on as the set's own.
struct PairSearch {
  KeySet::Found found;
  void* context;
  size_t key;
  size_t* sampled;  // the key's matches counted here while the set has not chosen
  static size_t match(void* self, size_t start) {
    auto& search = *static_cast<PairSearch*>(self);
    if (search.sampled != nullptr) ++*search.sampled;
    return search.found(search.context, search.key, start);
  }
};

}  // namespace

void KeySet::searchByPairs(const char* data, size_t size, bool all) {
  for (size_t key = 0; key < finders_.size(); ++key) {
    if (!all && inLiteralSet(key)) continue;
    if (from_[key] > size) continue;
    PairSearch search{found_, context_, key, chosen_ ? nullptr : &sampleMatches_[key]};
    finders_[key].findEach(data, size, from_[key], &PairSearch::match, &search);
  }
}

}  // namespace scan
