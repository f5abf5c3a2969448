// The block searches that decide, a vector at a time, whether bytes re-read from the list are the
// lines that were kept there: they must answer as the byte-by-byte rule answers, whatever
// vector edge a CR, an LF or a forbidden byte falls on, and read no byte past the stretch.
#include "scan/block_search.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>

namespace {

// The rule itself: no NUL and no byte 26, every CR followed by an LF and every LF after a CR,
// `lines` CRs, and a CR LF at the end.
bool plainRunByBytes(const std::string& bytes, size_t lines) {
  const size_t size = bytes.size();
  if (size < 2 || bytes[size - 2] != '\r' || bytes[size - 1] != '\n') return false;
  size_t returns = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c == '\0' || c == '\x1A') return false;
    if (c == '\r' && (i + 1 == size || bytes[i + 1] != '\n')) return false;
    if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
    returns += c == '\r' ? 1 : 0;
  }
  return returns == lines;
}

// The kernel over a copy of exactly the bytes, so that a load past them is a read past the heap
// block the address sanitizer sees.
bool plainRunOnHeap(const std::string& bytes, size_t lines) {
  const std::unique_ptr<char[]> copy(new char[bytes.size()]);
  bytes.copy(copy.get(), bytes.size());
  return scan::plainRun(copy.get(), bytes.size(), lines);
}

TEST(BlockSearchTest, APlainRunIsToldAsTheByteRuleTellsItWhereverTheFaultFalls) {
  std::mt19937 random(26);
  // Sizes from within one sixteen-byte vector to several thirty-two-byte ones, the line ends
  // landing on every offset of a vector.
  for (size_t size = 2; size <= 140; ++size) {
    for (int variant = 0; variant < 3; ++variant) {
      // Lines of random lengths, the last one ending exactly at `size`.
      std::string run;
      size_t lines = 0;
      while (run.size() < size) {
        const size_t room = size - run.size();
        size_t text =
            room <= 2 ? 0 : std::uniform_int_distribution<size_t>(0, variant == 0 ? 3 : 70)(random);
        if (text + 2 > room || room - (text + 2) == 1) text = room - 2;
        for (size_t i = 0; i < text; ++i) run += static_cast<char>('A' + random() % 26);
        run += "\r\n";
        ++lines;
      }
      ASSERT_EQ(run.size(), size);
      ASSERT_TRUE(plainRunByBytes(run, lines)) << "size " << size;
      EXPECT_TRUE(plainRunOnHeap(run, lines)) << "size " << size;
      EXPECT_FALSE(plainRunOnHeap(run, lines + 1)) << "size " << size;
      EXPECT_FALSE(plainRunOnHeap(run, lines - 1)) << "size " << size;
      // Every byte in turn made each of the bytes the rule cares about.
      for (size_t at = 0; at < size; ++at) {
        for (const char fault : {'\r', '\n', '\0', '\x1A', 'x'}) {
          std::string changed = run;
          changed[at] = fault;
          for (const size_t count : {lines - 1, lines, lines + 1}) {
            EXPECT_EQ(plainRunOnHeap(changed, count), plainRunByBytes(changed, count))
                << "size " << size << ", byte " << at << " made " << int{fault} << ", " << count
                << " lines";
          }
        }
      }
    }
  }
}

}  // namespace
