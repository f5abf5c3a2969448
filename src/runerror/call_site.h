#pragma once
// The place in the dialog a service call came from. Every operation the dialog calls takes one
// as a defaulted last argument, so that a failure report names the failing statement.
//
// Built on the compiler's call-site builtins rather than <source_location>, so that every
// compiler the project builds with (the fuzzing build included) takes it.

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
