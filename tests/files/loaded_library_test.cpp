// A library loaded by name at its first use: its calls had whole, or none where it is missing or
// lacks one.
#include "files/loaded_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <math.h>

#include "support/probe_library.h"

using files::CallFinder;
using files::LoadedLibrary;
using files::loadLibrary;

// A call that no library has.
extern "C" int dravseekProbeAbsent();

namespace {

#define PROBE_CALLS(call) call(dravseekProbeAnswer) call(dravseekProbeTwice)
struct ProbeCalls {
  PROBE_CALLS(DRAVSEEK_CALL_POINTER)
  void findIn(CallFinder& find) { PROBE_CALLS(DRAVSEEK_FIND_CALL) }
};

#define MATHS_CALLS(call) call(cosf) call(dravseekProbeAbsent)
struct MathsCalls {
  MATHS_CALLS(DRAVSEEK_CALL_POINTER)
  void findIn(CallFinder& find) { MATHS_CALLS(DRAVSEEK_FIND_CALL) }
};

TEST(LoadedLibrary, EveryCallOfALibraryNotLinkedIn) {
  // Not mapped until it is asked for.
  ASSERT_EQ(::dlopen(DRAVSEEK_PROBE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
  const LoadedLibrary<ProbeCalls> probe = loadLibrary<ProbeCalls>(DRAVSEEK_PROBE_LIBRARY);
  ASSERT_NE(probe.calls, nullptr);
  EXPECT_FALSE(probe.outOfMemory);
  EXPECT_EQ(probe.calls->dravseekProbeAnswer(), 42);
  EXPECT_EQ(probe.calls->dravseekProbeTwice(21), 42);
  // It stays loaded, for the calls handed out.
  void* again = ::dlopen(DRAVSEEK_PROBE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(again, nullptr);
  if (again != nullptr) ::dlclose(again);
}

TEST(LoadedLibrary, NoCallsWhereTheLibraryIsMissingOrLacksOne) {
  const LoadedLibrary<ProbeCalls> missing =
      loadLibrary<ProbeCalls>("libdravseek-no-such-library.so.1");
  EXPECT_EQ(missing.calls, nullptr);
  EXPECT_FALSE(missing.outOfMemory);  // a missing file is not a lack of memory

  const LoadedLibrary<MathsCalls> lacking = loadLibrary<MathsCalls>("libm.so.6");
  EXPECT_EQ(lacking.calls, nullptr);
  EXPECT_FALSE(lacking.outOfMemory);
}

}  // namespace
