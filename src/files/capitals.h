#pragma once
// The one case rule of the program: file names, words and list lines are compared as their
// capitals, where the letters a to z become A to Z and every other byte stays as it is (the
// code page's accented letters too, which the rule leaves alone).
#include <string>
#include <string_view>

namespace files {

namespace {

// The byte as its capital, without a branch, so that a loop over bytes can take many at a time.
// Internal to each file that includes it: the block searches are compiled once more with AVX2,
// and a shared inline copy from that file could be the one the linker keeps for every caller.
constexpr unsigned char capitalOf(unsigned char c) {
  return static_cast<unsigned char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 'a' - 'A' : 0));
}

}  // namespace

// The capitals of `text` into a caller's string, whose storage is kept from call to call.
void capitalsInto(std::string_view text, std::string& into);

std::string capitals(std::string_view text);

}  // namespace files
