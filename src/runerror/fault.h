#pragma once
// What a step below the statements gives back when it cannot do its work: the numbered failure
// and what the line on standard error says of it. The steps only return it; the layer that owns
// the running statement (the file table, the screen, the line input, the dialog) turns it into
// the run's failure report.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "runerror/call_site.h"
#include "runerror/failure.h"

namespace runerror {

struct Fault {
  Failure failure = Failure::InternalError;
  // The file or device the failure is about, unquoted, where the step knows it better than the
  // statement does (a print queue as the scheduler named it); none: the statement's own. The
  // empty name is a name too, and shows as ''.
  std::optional<std::string> subject;
  // Why, where the message alone does not tell it: the program's own words, then the directory
  // or file they are about.
  std::string causeWhy;
  std::string causeName;
  // The statement the failure belongs to, where that is not the running one (the read of the
  // list whose line counter runs out in the middle of a scan).
  std::optional<CallSite> site;
  // A wait ended because a hang-up or SIGTERM came: the run ends on the signal, not on a
  // numbered failure.
  bool interrupted = false;

  Fault() = default;
  // A bare failure is a fault of the running statement's own; made from one where it is returned.
  Fault(Failure f) : failure(f) {}  // NOLINT(google-explicit-constructor)

  static Fault interruption() {
    Fault fault;
    fault.interrupted = true;
    return fault;
  }
  Fault& about(std::string_view name) & {
    subject.emplace(name);
    return *this;
  }
  Fault&& about(std::string_view name) && { return std::move(about(name)); }
  Fault&& because(std::string_view why, std::string_view name) && {
    causeWhy = why;
    causeName = name;
    return std::move(*this);
  }
  Fault&& at(const CallSite& where) && {
    site = where;
    return std::move(*this);
  }
};

// A value, or the fault that kept the step from making it. It must be looked at: a fault that
// nobody reports would let the run go on as if the step had done its work.
template <typename T>
class [[nodiscard]] Result {
 public:
  // Made where it is returned, from the value or the fault: implicit on purpose.
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}        // NOLINT
  Result(Fault fault) : held_(std::in_place_index<1>, std::move(fault)) {}    // NOLINT
  Result(Failure failure) : held_(std::in_place_index<1>, Fault(failure)) {}  // NOLINT

  bool ok() const noexcept { return held_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() & { return std::get<0>(held_); }
  T&& value() && { return std::get<0>(std::move(held_)); }
  const T& operator*() const& { return std::get<0>(held_); }
  T& operator*() & { return std::get<0>(held_); }
  const T* operator->() const { return &std::get<0>(held_); }
  T* operator->() { return &std::get<0>(held_); }
  const Fault& fault() const& { return std::get<1>(held_); }
  Fault&& fault() && { return std::get<1>(std::move(held_)); }

 private:
  std::variant<T, Fault> held_;
};

// A step that makes nothing: done, or the fault.
class [[nodiscard]] Outcome {
 public:
  Outcome() = default;
  // Made where it is returned, from the fault, or from the system calls' own optional failure:
  // implicit on purpose.
  Outcome(Fault fault) : fault_(std::move(fault)) {}    // NOLINT
  Outcome(Failure failure) : fault_(Fault(failure)) {}  // NOLINT
  Outcome(std::optional<Failure> failure) {             // NOLINT
    if (failure) fault_.emplace(*failure);
  }
  template <typename T>
  Outcome(Result<T>&& result) {  // NOLINT: a result whose value is not needed, its fault kept
    if (!result.ok()) fault_.emplace(std::move(result).fault());
  }

  static Outcome done() { return {}; }
  bool ok() const noexcept { return !fault_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  const Fault& fault() const& { return *fault_; }
  Fault&& fault() && { return std::move(*fault_); }
  // The first of two outcomes that failed: `later` is looked at only when this one is done.
  Outcome& orElse(Outcome&& later) {
    if (ok()) fault_ = std::move(later.fault_);
    return *this;
  }

 private:
  std::optional<Fault> fault_;
};

}  // namespace runerror
