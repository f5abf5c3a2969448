// The Literals kernel over Hyperscan's literal sets: one block-mode database for all keys,
// every key caseless, which folds the ASCII letters and no other byte (a test checks every
// pair of bytes). Without the library (DRAVSEEK_LITERAL_SET unset) no set can be had.
//
// The library is loaded the first time a set is worth compiling, a long list with several
// words, not linked: most runs never need it, and its own start-up work before main would run
// in every run, beyond the reach of the run's out-of-memory report.
#include "scan/key_set_literals.h"

#if defined(DRAVSEEK_LITERAL_SET)
#include <hs.h>

#include <new>

#include "files/loaded_library.h"
#endif

using files::CallFinder;
using files::loadLibrary;

namespace scan {

#if defined(DRAVSEEK_LITERAL_SET)

struct LiteralSet {
  hs_database_t* database = nullptr;
  hs_scratch_t* scratch = nullptr;
  std::vector<size_t> lengths;  // of each key by its number, for where its matches start
  // During a scan.
  literals::Match match = nullptr;
  void* context = nullptr;
};

namespace literals {
namespace {

// The library's interface version in Debian's package.
constexpr const char* libraryName = "libhs.so.5";

#define DRAVSEEK_HS_CALLS(call)                                                  \
  call(hs_valid_platform) call(hs_compile_lit_multi) call(hs_free_compile_error) \
      call(hs_alloc_scratch) call(hs_free_scratch) call(hs_free_database) call(hs_scan)

struct Calls {
  DRAVSEEK_HS_CALLS(DRAVSEEK_CALL_POINTER)
  void findIn(CallFinder& find) { DRAVSEEK_HS_CALLS(DRAVSEEK_FIND_CALL) }
};

// Loaded at the first use; none where the library is not installed (or cannot be loaded), the
// set then not had whatever the reason.
const Calls* library() {
  static const Calls* const calls = loadLibrary<Calls>(libraryName).calls;
  return calls;
}

// Once a set exists, the library is loaded.
const Calls& hs() { return *library(); }

// While the library compiles, a failed allocation is its own to report (as an error the set
// then is not had for), not the run's "Out of memory": the pair filters need no more memory.
class LibraryAllocations {
 public:
  LibraryAllocations() : before_(std::set_new_handler(nullptr)) {}
  ~LibraryAllocations() { std::set_new_handler(before_); }
  LibraryAllocations(const LibraryAllocations&) = delete;
  LibraryAllocations& operator=(const LibraryAllocations&) = delete;

 private:
  std::new_handler before_;
};

int onMatch(unsigned id, unsigned long long /*from*/, unsigned long long to, unsigned /*flags*/,
            void* context) {
  auto& set = *static_cast<LiteralSet*>(context);
  return set.match(set.context, id, static_cast<size_t>(to) - set.lengths[id]) ? 0 : 1;
}

}  // namespace

LiteralSet* compile(const std::vector<std::string>& keys, const std::vector<size_t>& ids) {
  if (keys.empty()) return nullptr;
  const LibraryAllocations allocations;
  if (library() == nullptr || hs().hs_valid_platform() != HS_SUCCESS) return nullptr;
  auto* set = new (std::nothrow) LiteralSet;
  if (set == nullptr) return nullptr;
  try {
    std::vector<const char*> texts;
    std::vector<size_t> lengths;
    std::vector<unsigned> flags(keys.size(), HS_FLAG_CASELESS);
    std::vector<unsigned> numbers;
    for (size_t i = 0; i < keys.size(); ++i) {
      texts.push_back(keys[i].data());
      lengths.push_back(keys[i].size());
      numbers.push_back(static_cast<unsigned>(ids[i]));
      if (set->lengths.size() <= ids[i]) set->lengths.resize(ids[i] + 1);
      set->lengths[ids[i]] = keys[i].size();
    }
    hs_compile_error_t* error = nullptr;
    if (hs().hs_compile_lit_multi(texts.data(), flags.data(), numbers.data(), lengths.data(),
                                  static_cast<unsigned>(keys.size()), HS_MODE_BLOCK, nullptr,
                                  &set->database, &error) != HS_SUCCESS) {
      hs().hs_free_compile_error(error);
      set->database = nullptr;
    } else if (hs().hs_alloc_scratch(set->database, &set->scratch) != HS_SUCCESS) {
      set->scratch = nullptr;
    }
  } catch (const std::bad_alloc&) {
  }
  if (set->scratch == nullptr) {
    release(set);
    return nullptr;
  }
  return set;
}

void release(LiteralSet* set) noexcept {
  if (set == nullptr) return;
  hs().hs_free_scratch(set->scratch);
  hs().hs_free_database(set->database);
  delete set;
}

Scan scan(LiteralSet& set, const char* data, size_t size, Match match, void* context) noexcept {
  set.match = match;
  set.context = context;
  switch (hs().hs_scan(set.database, data, static_cast<unsigned>(size), 0, set.scratch, onMatch,
                       &set)) {
    case HS_SUCCESS: return Scan::Done;
    case HS_SCAN_TERMINATED: return Scan::Stopped;
    default: return Scan::Failed;
  }
}

}  // namespace literals

#else

namespace literals {

LiteralSet* compile(const std::vector<std::string>& /*keys*/, const std::vector<size_t>& /*ids*/) {
  return nullptr;
}
void release(LiteralSet* /*set*/) noexcept {}
Scan scan(LiteralSet& /*set*/, const char* /*data*/, size_t /*size*/, Match /*match*/,
          void* /*context*/) noexcept {
  return Scan::Failed;
}

}  // namespace literals

#endif

}  // namespace scan
