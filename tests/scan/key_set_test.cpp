// Every kernel of the key set finds what the line rules find: a letter A to Z matches itself and
// its small letter, every other byte only itself; and each key's matches follow on from where
// its last one said, whichever kernel finds them and however the searches are cut.
#include "scan/key_set.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scan/literal_set_probe.h"

namespace {

using scan::KeySet;
using scan::SetChoice;
using scan::SetKernel;

unsigned char capital(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

enum class Literals { None, All, Rare };

struct Kernel {
  SetChoice choice;
  const char* what;
  Literals literals;  // which keys the literal set takes
};

// The pair filters, and where a literal set can be had, every key through it and the keys
// sorted by a first search of `sample` bytes.
std::vector<Kernel> kernels(uint64_t sample) {
  std::vector<Kernel> all = {{{.kernel = SetKernel::Pairs}, "pair filters", Literals::None}};
  if (scanTests::literalSetCanBeHad()) {
    constexpr SetKernel kernel = SetKernel::Literals;
    all.push_back(
        {{.kernel = kernel, .sampleBytes = 0, .literalSetFrom = 0}, "literal set", Literals::All});
    all.push_back({{.kernel = kernel, .sampleBytes = sample, .literalSetFrom = 0},
                   "literal set after a sample",
                   Literals::Rare});
  }
  return all;
}

// Each match as (key, start); the next match of a key is wanted `skip` bytes after its start.
struct Matches {
  size_t skip = 1;
  size_t offset = 0;  // of the searched bytes in the whole text
  std::vector<std::vector<size_t>> byKey;
  static size_t found(void* self, size_t key, size_t start) {
    auto& m = *static_cast<Matches*>(self);
    m.byKey[key].push_back(m.offset + start);
    return start + m.skip;
  }
};

// What the line rules find: the first start at or after `from` where the capitals equal the key.
std::vector<size_t> expected(const std::string& text, const std::string& key, size_t skip,
                             size_t pieceSize) {
  std::vector<size_t> out;
  for (size_t piece = 0; piece < text.size(); piece += pieceSize) {
    const size_t end = std::min(text.size(), piece + pieceSize);
    for (size_t at = piece; at + key.size() <= end;) {
      bool same = true;
      for (size_t i = 0; i < key.size() && same; ++i) {
        same =
            capital(static_cast<unsigned char>(text[at + i])) == static_cast<unsigned char>(key[i]);
      }
      if (!same) {
        ++at;
        continue;
      }
      out.push_back(at);
      at += skip;
    }
  }
  return out;
}

TEST(KeySetTest, EveryKernelFoldsExactlyTheLettersAToZ) {
  // Each byte that is its own capital as a key of one byte, over every byte.
  std::vector<std::string> keys;
  std::string every;
  for (int c = 0; c < 256; ++c) {
    every.push_back(static_cast<char>(c));
    if (capital(static_cast<unsigned char>(c)) == c) keys.emplace_back(1, static_cast<char>(c));
  }
  for (const Kernel& kernel : kernels(0)) {
    if (kernel.literals == Literals::Rare) continue;
    SCOPED_TRACE(kernel.what);
    KeySet set(keys, kernel.choice, every.size());
    Matches got;
    got.byKey.resize(keys.size());
    set.search(every.data(), every.size(), &Matches::found, &got);
    EXPECT_EQ(set.inLiteralSet(0), kernel.literals == Literals::All);
    for (size_t k = 0; k < keys.size(); ++k) {
      EXPECT_EQ(got.byKey[k], expected(every, keys[k], 1, every.size()))
          << "key byte " << +static_cast<unsigned char>(keys[k][0]);
    }
  }
}

TEST(KeySetTest, EachKeyFollowsOnFromWhereItsLastMatchSaidInEveryKernel) {
  // Dense and rare keys, overlapping and repeated, over a text of few bytes cut into searches.
  std::string text;
  uint32_t state = 1994;
  const char alphabet[] = "aAbB-1\r x";
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245 + 12345;
    text.push_back(alphabet[(state >> 16) % (sizeof alphabet - 1)]);
  }
  text += "RARE KEY";
  const std::vector<std::string> keys = {"A",        "AB",       "ABA", "B-1", "X",
                                         "RARE KEY", "AAAAAAAA", "-",   "1\r", "BB"};
  for (const size_t skip : {size_t{1}, size_t{3}, size_t{40}}) {
    for (const size_t pieceSize : {size_t{64}, size_t{1000}, text.size()}) {
      for (const Kernel& kernel : kernels(2000)) {
        SCOPED_TRACE(std::string(kernel.what) + ", skip " + std::to_string(skip) +
                     ", searches of " + std::to_string(pieceSize));
        KeySet set(keys, kernel.choice, text.size());
        Matches got;
        got.skip = skip;
        got.byKey.resize(keys.size());
        for (size_t piece = 0; piece < text.size(); piece += pieceSize) {
          got.offset = piece;
          set.search(text.data() + piece, std::min(pieceSize, text.size() - piece), &Matches::found,
                     &got);
        }
        // The rare key in the set once it is had (after the sample, from the search after it on),
        // the key in every few bytes left to its pairs.
        const bool sampledFirst = kernel.literals == Literals::Rare && pieceSize == text.size();
        EXPECT_EQ(set.inLiteralSet(5), kernel.literals != Literals::None && !sampledFirst);
        EXPECT_EQ(set.inLiteralSet(0), kernel.literals == Literals::All);
        for (size_t k = 0; k < keys.size(); ++k)
          EXPECT_EQ(got.byKey[k], expected(text, keys[k], skip, pieceSize)) << keys[k];
      }
    }
  }
}

TEST(KeySetTest, AKeyNotWantedIsNotLookedFor) {
  const std::string text = "one two one two";
  for (const Kernel& kernel : kernels(0)) {
    if (kernel.literals == Literals::Rare) continue;
    SCOPED_TRACE(kernel.what);
    KeySet set({"ONE", "TWO"}, kernel.choice, text.size());
    set.want(0, false);
    Matches got;
    got.byKey.resize(2);
    set.search(text.data(), text.size(), &Matches::found, &got);
    EXPECT_EQ(got.byKey[0], std::vector<size_t>{});
    EXPECT_EQ(got.byKey[1], (std::vector<size_t>{4, 12}));
  }
}

}  // namespace
