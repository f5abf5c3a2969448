#pragma once
// The searches the list scan runs over a whole block of list bytes at a time, sixteen or
// thirty-two bytes per step: where the capitalised key occurs, where the first byte lies that the
// plain line rules cannot take (so that the exact reader must), and how many lines end in a
// stretch and where.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

// A capitalised, non-empty key, found in raw bytes as it would be found in their capitals: a
// letter A to Z matches itself and its small letter, every other byte only itself.
class KeyFinder {
 public:
  explicit KeyFinder(std::string_view key);

  // The first position at or after `from` where the key starts and ends within [0, size);
  // `size` when there is none.
  size_t find(const char* data, size_t size, size_t from) const;
  // Every match from `from` on, in order, as repeated finds give them: `found` is told each one's
  // start and gives the position from which the next is wanted, past `size` for none.
  using Each = size_t (*)(void* context, size_t start);
  void findEach(const char* data, size_t size, size_t from, Each found, void* context) const;

 private:
  std::string key_;
  // Two bytes of the key, rare in lists, that are tested first at every position.
  size_t firstOffset_ = 0;
  size_t secondOffset_ = 0;
};

// A stretch this long without a CR belongs to a long line, which the exact reader measures.
constexpr size_t longLineWindow = 1024;

// Where the plain line rules stop covering [0, size), the first byte being the start of a line:
// at the first NUL (dropped from lines), byte 26 (the end of the data), LF that does not directly
// follow a CR (such an LF is line text, and a CR after it does not end the line), or start of a
// window of longLineWindow bytes without a CR; `size` when there is none. Every line that ends
// before it is shorter than 3 * longLineWindow bytes.
struct PlainStretch {
  size_t end;
  size_t returns;  // the CRs in [0, end)
};
PlainStretch plainStretch(const char* data, size_t size);

// Whether [0, size) holds none of the bytes that end a plain line or that the plain line rules
// leave to the exact reader: CR, LF, NUL and byte 26.
bool plainLineText(const char* data, size_t size);

// Whether [0, size) is `lines` plain lines that each end in CR LF: no NUL and no byte 26, every
// CR followed by an LF and every LF after a CR, as many of them as lines, and a CR LF at the end.
bool plainRun(const char* data, size_t size, size_t lines);

// How many CR bytes [0, size) holds.
size_t countReturns(const char* data, size_t size);

// Where the CR bytes of [0, size) are: one bit per byte, lowest address lowest, 64 bytes to each
// of the (size + 63) / 64 words of `into`; the bits past `size` are clear.
void returnMasks(const char* data, size_t size, uint64_t* into);

// The line that holds a byte of a stretch: its index among the stretch's lines, where it starts
// and where its CR is.
struct LinePlace {
  size_t index;
  size_t start;
  size_t cr;
};

// The lines of a stretch, for the matches of the words a read goes along for: its CRs as bits,
// and how many come before each 64 bytes, so that the line of any byte is a count away. The
// counts and bit scans take the processor's own instructions where it has them.
class LineEnds {
 public:
  // Over [0, size), a stretch of whole plain lines.
  void index(const char* data, size_t size);
  // The line holding the byte at `at`.
  LinePlace around(size_t at) const;

 private:
  const char* data_ = nullptr;
  std::vector<uint64_t> masks_;
  std::vector<uint32_t> before_;
};

}  // namespace scan
