#include "files/cups_calls.h"

namespace files {

namespace {

// The library's interface version, the same since its first release for Linux.
constexpr const char* libraryName = "libcups.so.2";

}  // namespace

const CupsLibrary& cupsLibrary() {
  // The library stays loaded to the end of the run: the print's own processes use it.
  static const CupsLibrary library = loadLibrary<CupsCalls>(libraryName);
  return library;
}

}  // namespace files
