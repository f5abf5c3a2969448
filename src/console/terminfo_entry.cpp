#include "console/terminfo_entry.h"

#include <curses.h>
#include <term.h>

namespace console {

TerminfoEntry::TerminfoEntry(int fd) : previous_(cur_term) {
  int status = 0;
  // With a status to fill in, a missing or unknown TERM is reported here instead of ending the
  // program.
  read_ = setupterm(nullptr, fd, &status) == OK;
}

TerminfoEntry::~TerminfoEntry() {
  if (read_) del_curterm(set_curterm(previous_));
}

std::string TerminfoEntry::text(const char* name) const {
  if (!read_) return {};
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

std::optional<int> TerminfoEntry::number(const char* name) const {
  if (!read_) return std::nullopt;
  const int value = tigetnum(const_cast<char*>(name));
  return value >= 0 ? std::optional<int>(value) : std::nullopt;
}

}  // namespace console
