// Name normalisation and the wildcard match.
#include "files/names.h"

#include <array>
#include <vector>

#include "files/capitals.h"
#include "files/file_table.h"
#include "files/system_files.h"

using runerror::Failure;
using runerror::Result;

namespace files {

namespace {

// Turns a typed name into an absolute path of short components, and matches short names against a
// wildcard pattern. A name is capitalised, checked for forbidden bytes, split, and applied part by
// part to the current directory's components, each part being cut to its short shape before it is
// joined on. Refusals travel up as an empty optional, and only the table's entry point turns them
// into a failure. Matching works apart from this, on blank-padded fields of fixed width.
constexpr size_t baseBytes = 8;
constexpr size_t extensionBytes = 3;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isForbidden(char c) {
  // Without the cast, bytes from 128 up would be negative where char is signed, and would be
  // refused as control bytes.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 32) return true;
  constexpr std::string_view forbidden = "\"+,:;<=>[]|";
  return forbidden.find(c) != std::string_view::npos;
}

// One component in its short shape: a 9th byte before any dot starts the extension, extension
// bytes past the third are dropped, a second dot refuses the name.
std::optional<std::string> shortShape(std::string_view component) {
  std::string out;
  size_t base = 0;
  size_t extension = 0;
  bool dotSeen = false;
  for (char c : component) {
    if (c == '.') {
      if (dotSeen) return std::nullopt;
      dotSeen = true;
      out.push_back('.');
    } else if (!dotSeen && base == baseBytes) {
      // The ninth byte acts as if a dot stood before it: ABCDEFGHIJKL gives ABCDEFGH.IJK. A real
      // dot later on is then the second one, so ABCDEFGHI.TXT is refused.
      dotSeen = true;
      out.push_back('.');
      out.push_back(c);
      extension = 1;
    } else if (!dotSeen) {
      out.push_back(c);
      ++base;
    } else if (extension < extensionBytes) {
      out.push_back(c);
      ++extension;
    }
  }
  // "NAME." is NAME with an empty extension.
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// The current directory is a Linux path and splits at '/' only; a typed name splits at both.
std::vector<std::string> splitPath(std::string_view path, bool typed) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t stop = start;
    while (stop < path.size() && !(typed ? isSeparator(path[stop]) : path[stop] == '/')) ++stop;
    // Empty parts are dropped, so doubled, leading and trailing separators add nothing, and
    // callers may take front() of any part.
    if (stop > start) parts.emplace_back(path.substr(start, stop - start));
    start = stop + 1;
  }
  return parts;
}

using Field = std::array<char, baseBytes + extensionBytes>;

Field fieldsOf(std::string_view name, bool pattern) {
  Field field;
  field.fill(' ');
  const size_t dot = name.find('.');
  const std::string_view parts[2] = {name.substr(0, dot), dot == std::string_view::npos
                                                              ? std::string_view{}
                                                              : name.substr(dot + 1)};
  const size_t offsets[2] = {0, baseBytes};
  const size_t widths[2] = {baseBytes, extensionBytes};
  for (int i = 0; i < 2; ++i) {
    for (size_t k = 0; k < widths[i] && k < parts[i].size(); ++k) {
      if (pattern && parts[i][k] == '*') {
        for (size_t rest = k; rest < widths[i]; ++rest) field[offsets[i] + rest] = '?';
        break;
      }
      field[offsets[i] + k] = parts[i][k];
    }
  }
  return field;
}

}  // namespace

bool hasWildcards(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

std::optional<std::string> shapeFullName(std::string_view name, std::string_view currentDirectory,
                                         bool wildcardsAllowed) {
  const std::string upper = capitals(name);
  for (char c : upper) {
    if (isForbidden(c)) return std::nullopt;
  }
  std::vector<std::string> path;
  // Only a relative name starts from the current directory, whose parts are neither capitalised
  // nor shortened. From /home/u, ..\data.text gives /home/DATA.TEX.
  if (upper.empty() || !isSeparator(upper.front())) path = splitPath(currentDirectory, false);
  const std::vector<std::string> given = splitPath(upper, true);
  for (size_t i = 0; i < given.size(); ++i) {
    const std::string& part = given[i];
    if (hasWildcards(part) && (!wildcardsAllowed || i + 1 != given.size())) return std::nullopt;
    if (part == ".") continue;
    if (part == "..") {
      if (path.empty()) return std::nullopt;  // above the root
      path.pop_back();
      continue;
    }
    // "." and ".." are dealt with above, so this refuses names with an empty base, such as .TXT.
    if (part.front() == '.') return std::nullopt;
    std::optional<std::string> shaped = shortShape(part);
    if (!shaped) return std::nullopt;
    path.push_back(std::move(*shaped));
  }
  if (path.empty()) return std::string(1, '/');
  std::string full;
  for (const std::string& part : path) {
    full += '/';
    full += part;
  }
  // The limit applies to the joined result, current directory included.
  if (full.size() > maxFullName) return std::nullopt;
  return full;
}

bool isShortName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (isForbidden(c) || c == '/' || c == '\\') return false;
  }
  const std::optional<std::string> shaped = shortShape(name);
  // A name that shaping would alter could not have come from typing: LONGFILENAME would become
  // LONGFILE.NAM, and "NAME." would lose its dot.
  return shaped && *shaped == name;
}

bool matchesWildcards(std::string_view pattern, std::string_view name) {
  const Field want = fieldsOf(pattern, true);
  const Field have = fieldsOf(name, false);
  for (size_t i = 0; i < want.size(); ++i) {
    // A question mark also accepts padding, so AB? matches AB as well as ABC.
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}

Result<std::string> FileTable::normaliseName(std::string_view name, bool wildcardsAllowed) {
  // Looked up even for an absolute name, so a failure here is returned before the name is judged.
  Result<std::string> current = systemFiles::currentDirectory();
  if (!current) return current;
  std::optional<std::string> full = shapeFullName(name, *current, wildcardsAllowed);
  if (!full) return Failure::BadFileName;
  return std::move(*full);
}

}  // namespace files
