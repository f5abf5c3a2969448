#pragma once
// The terminal's terminfo entry for the length of one look: read when made, let go again when
// gone, whoever else uses terminfo keeping their own. What is wanted from it is copied out.
#include <optional>
#include <string>

// The curses library's own type.
struct term;

namespace console {

class TerminfoEntry {
 public:
  // The entry for TERM, for the terminal on fd. A missing or unknown TERM leaves it unread.
  explicit TerminfoEntry(int fd);
  ~TerminfoEntry();
  TerminfoEntry(const TerminfoEntry&) = delete;
  TerminfoEntry& operator=(const TerminfoEntry&) = delete;

  bool read() const { return read_; }
  // A string capability; empty when the entry lacks it (or was not read).
  std::string text(const char* name) const;
  // A numeric capability, when the entry has it.
  std::optional<int> number(const char* name) const;

 private:
  term* previous_ = nullptr;
  bool read_ = false;
};

}  // namespace console
