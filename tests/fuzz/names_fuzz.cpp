// Name normalisation over arbitrary names: a name it accepts is upper-cased, holds no forbidden
// byte, keeps the 8.3 shape in every component, and normalises to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/names.h"

using files::hasWildcards;
using files::isShortName;
using files::shapeFullName;

namespace {

bool forbidden(unsigned char c) {
  // The parameter is unsigned so that bytes from 128 up do not count as below 32, as they would in
  // a signed char.
  return c < 32 ||
         std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool wildcards = (data[0] & 1) != 0;
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
  // Refusing a name is a valid outcome; the checks below bind only the names that come back.
  const auto full = shapeFullName(name, "/WORK/DIR", wildcards);
  if (!full) return 0;
  if (full->empty() || (*full)[0] != '/') std::abort();
  size_t start = 1;
  // For /WORK/DIR the components start at 1 and 6, and the next start, 10, is past the size of 9.
  // The <= also visits the empty component after a trailing slash.
  while (start <= full->size()) {
    size_t end = full->find('/', start);
    if (end == std::string::npos) end = full->size();
    const std::string_view component(full->data() + start, end - start);
    for (unsigned char c : component) {
      if ((c >= 'a' && c <= 'z') || forbidden(c)) std::abort();
      if (!wildcards && (c == '*' || c == '?')) std::abort();
    }
    if (!component.empty() && !hasWildcards(component) && !isShortName(component)) std::abort();
    start = end + 1;
  }
  // The directory differs from the first call's on purpose: a full name must come back unchanged
  // whatever directory it is shaped against.
  const auto again = shapeFullName(*full, "/", wildcards);
  if (!again || *again != *full) std::abort();
  return 0;
}
