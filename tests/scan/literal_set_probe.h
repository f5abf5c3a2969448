#pragma once
// Whether this build on this machine can have a literal set at all (the library built in,
// installed, and able to run on the processor): one is compiled for a single key and let go.
#include "scan/key_set_literals.h"

namespace scanTests {

inline bool literalSetCanBeHad() {
  scan::LiteralSet* set = scan::literals::compile({"KEY"}, {0});
  scan::literals::release(set);
  return set != nullptr;
}

}  // namespace scanTests
