#pragma once
// The literal-set library behind the Literals kernel of KeySet, in a file of its own so that a
// build without the library has only the answers of a set that cannot be had.
#include <cstddef>
#include <string>
#include <vector>

namespace scan {

struct LiteralSet;

namespace literals {

// The keys compiled into one set that matches a letter A to Z in either case and every other
// byte only as itself, each key's matches reported with its number from `ids`; null when it
// cannot be had (no library, a processor it does not run on, no memory). Nothing here raises a
// failure of the run.
LiteralSet* compile(const std::vector<std::string>& keys, const std::vector<size_t>& ids);
void release(LiteralSet* set) noexcept;

// Called for every match in [0, size), in the order of the matches' ends: the key's number and
// where the match starts. False stops the scan.
using Match = bool (*)(void* context, size_t key, size_t start);
enum class Scan { Done, Stopped, Failed };
Scan scan(LiteralSet& set, const char* data, size_t size, Match match, void* context) noexcept;

}  // namespace literals
}  // namespace scan
