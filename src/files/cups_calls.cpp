#include "files/cups_calls.h"

#include <dlfcn.h>

namespace {

// The library's interface version, the same since its first release for Linux.
constexpr const char* libraryName = "libcups.so.2";

const CupsCalls* load() {
  void* library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static CupsCalls calls;
  bool complete = true;
#define DRAVSEEK_CUPS_LOAD(name)                                                  \
  calls.name = reinterpret_cast<decltype(calls.name)>(::dlsym(library, #name)); \
  complete = complete && calls.name != nullptr;
  DRAVSEEK_CUPS_CALLS(DRAVSEEK_CUPS_LOAD)
#undef DRAVSEEK_CUPS_LOAD
  // The library stays loaded to the end of the run: its connections may still be closing.
  return complete ? &calls : nullptr;
}

}  // namespace

const CupsCalls* cupsCalls() {
  static const CupsCalls* const calls = load();
  return calls;
}
