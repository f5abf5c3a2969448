#pragma once

namespace files {

// A shared library loaded when it is first needed rather than linked into every run: its calls
// are found by name into a table of pointers, and the table is had whole or not at all.
//
// The table is a struct with a pointer for every call and a findIn that names them, both made
// from one list of the calls:
//
//   #define FOO_CALLS(call) call(fooOpen) call(fooClose)
//   struct FooCalls {
//     FOO_CALLS(DRAVSEEK_CALL_POINTER)
//     void findIn(CallFinder& find) { FOO_CALLS(DRAVSEEK_FIND_CALL) }
//   };
//   const LoadedLibrary<FooCalls> foo = loadLibrary<FooCalls>("libfoo.so.1");
//
// A library once loaded stays loaded to the end of the run, and nothing here raises a failure.

#define DRAVSEEK_CALL_POINTER(name) decltype(&::name) name = nullptr;
#define DRAVSEEK_FIND_CALL(name) find(name, #name);

// The calls of one loaded library, looked up by name.
class CallFinder {
 public:
  explicit CallFinder(void* library) : library_(library) {}
  template <typename Call>
  void operator()(Call& call, const char* name) {
    call = reinterpret_cast<Call>(address(name));
    complete_ = complete_ && call != nullptr;
  }
  // Whether every call asked for was found.
  bool complete() const { return complete_; }

 private:
  void* address(const char* name) const;

  void* library_;
  bool complete_ = true;
};

struct OpenedLibrary {
  void* handle = nullptr;  // none where it could not be loaded
  // It is there but could not be mapped or its loading ran out of memory: the run is out of
  // memory, not without the library.
  bool outOfMemory = false;
};

OpenedLibrary openLibrary(const char* name);

template <typename Calls>
struct LoadedLibrary {
  // None where the library is not installed, cannot be loaded or lacks a call.
  const Calls* calls = nullptr;
  bool outOfMemory = false;  // as OpenedLibrary's
};

// Loads the library `name` and finds its calls; made once for each table, by the caller's
// first use.
template <typename Calls>
LoadedLibrary<Calls> loadLibrary(const char* name) {
  LoadedLibrary<Calls> loaded;
  const OpenedLibrary library = openLibrary(name);
  loaded.outOfMemory = library.outOfMemory;
  if (library.handle == nullptr) return loaded;
  static Calls calls;
  CallFinder find(library.handle);
  calls.findIn(find);
  if (find.complete()) loaded.calls = &calls;
  return loaded;
}

}  // namespace files
