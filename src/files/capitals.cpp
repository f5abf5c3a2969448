/*
 * Capitalises text byte by byte, into a caller's string or a new one.
 */
#include "files/capitals.h"

namespace files {

void capitalsInto(std::string_view text, std::string& into) {
  // Sized first, since the loop stores by index and never grows the string.
  into.resize(text.size());
  const char* from = text.data();
  char* to = into.data();
  for (size_t i = 0; i < text.size(); ++i) {
    to[i] = static_cast<char>(capitalOf(static_cast<unsigned char>(from[i])));
  }
}

std::string capitals(std::string_view text) {
  std::string result;
  capitalsInto(text, result);
  return result;
}

}  // namespace files
