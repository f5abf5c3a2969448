#include "files/loaded_library.h"

#include <dlfcn.h>

#include <string_view>

namespace files {

namespace {

// Whether the loader's reason is a lack of memory rather than a missing or unusable file: it
// could not map a segment of the library or of one it brings, or could not allocate.
bool lackOfMemory(std::string_view reason) {
  return reason.find("failed to map") != std::string_view::npos ||
         reason.find("cannot map") != std::string_view::npos ||
         reason.find("allocate memory") != std::string_view::npos ||
         reason.find("out of memory") != std::string_view::npos;
}

}  // namespace

void* CallFinder::address(const char* name) const { return ::dlsym(library_, name); }

OpenedLibrary openLibrary(const char* name) {
  OpenedLibrary opened;
  opened.handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (opened.handle == nullptr) {
    const char* reason = ::dlerror();
    opened.outOfMemory = reason != nullptr && lackOfMemory(reason);
  }
  return opened;
}

}  // namespace files
