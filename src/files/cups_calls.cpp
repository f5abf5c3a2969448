#include "files/cups_calls.h"

#include <dlfcn.h>

#include <string_view>

namespace {

// The library's interface version, the same since its first release for Linux.
constexpr const char* libraryName = "libcups.so.2";

// Whether the loader's reason is a lack of memory rather than a missing or unusable file: it
// could not map a segment of the library or of one it brings, or could not allocate.
bool lackOfMemory(std::string_view reason) {
  return reason.find("failed to map") != std::string_view::npos ||
         reason.find("cannot map") != std::string_view::npos ||
         reason.find("allocate memory") != std::string_view::npos ||
         reason.find("out of memory") != std::string_view::npos;
}

CupsLibrary load() {
  CupsLibrary loaded;
  void* library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    loaded.outOfMemory = reason != nullptr && lackOfMemory(reason);
    return loaded;
  }
  static CupsCalls calls;
  bool complete = true;
#define DRAVSEEK_CUPS_LOAD(name)                                                  \
  calls.name = reinterpret_cast<decltype(calls.name)>(::dlsym(library, #name)); \
  complete = complete && calls.name != nullptr;
  DRAVSEEK_CUPS_CALLS(DRAVSEEK_CUPS_LOAD)
#undef DRAVSEEK_CUPS_LOAD
  // The library stays loaded to the end of the run: the print's own processes use it.
  if (complete) loaded.calls = &calls;
  return loaded;
}

}  // namespace

const CupsLibrary& cupsLibrary() {
  static const CupsLibrary library = load();
  return library;
}
