#pragma once
// The place in the dialog a service call came from. Every operation the dialog calls takes one
// as a defaulted last argument, so that a failure report names the failing statement.
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace runerror {

#if defined(__cpp_lib_source_location)
using CallSite = std::source_location;

#else
// A standard library that offers no source_location to this compiler (the fuzzing build): the
// same interface from the compiler's call-site builtins.
class CallSite {
 public:
  constexpr CallSite() noexcept = default;

  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE(),
                                    unsigned column = __builtin_COLUMN()) noexcept {
    CallSite site;
    site.file_ = file;
    site.line_ = line;
    site.column_ = column;
    return site;
  }

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};
#endif

}  // namespace runerror
