#pragma once
// File names: the short-name shape of each component (8 bytes, a dot, 3 bytes),
// "." and "..", forbidden bytes, and the wildcard match used by deleting.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace files {

// Longest full name accepted; a longer one is a bad file name. It is the longest path Linux takes.
inline constexpr size_t maxFullName = 4095;

// The absolute full name of `name` taken from `currentDirectory` (absolute, used as it stands),
// or nothing when the name is refused as a bad file name. Wildcards are refused unless allowed,
// and then only in the last component.
std::optional<std::string> shapeFullName(std::string_view name, std::string_view currentDirectory,
                                         bool wildcardsAllowed);

bool hasWildcards(std::string_view component);

// Whether a directory entry's (upper-cased) name is a short name that could have been typed.
bool isShortName(std::string_view name);

// The short-name match: base and extension are compared as blank-padded fields of 8 and 3 bytes,
// "?" takes any byte of its field (the padding too), "*" the rest of its field.
bool matchesWildcards(std::string_view pattern, std::string_view name);

}  // namespace files
