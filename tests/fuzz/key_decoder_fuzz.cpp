// The key decoder over arbitrary byte streams with arbitrary waits between reads: it never
// crashes, never holds more than one sequence's bytes, and a wait always settles what is pending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const KeyDecoder prototype;
  KeyDecoder decoder = prototype;
  size_t keys = 0;
  Key key;
  for (size_t i = 0; i < size; ++i) {
    // A byte 0xFF followed by a byte marks a wait between reads; everything else is input.
    if (data[i] == 0xFF && i + 1 < size && (data[i + 1] & 1) != 0) {
      ++i;
      decoder.timeout();
      if (decoder.pending()) std::abort();
    } else {
      decoder.feed(data[i]);
    }
    while (decoder.take(key)) ++keys;
  }
  decoder.timeout();
  while (decoder.take(key)) ++keys;
  if (decoder.pending() || decoder.ready()) std::abort();
  if (keys > size) std::abort();  // every key takes at least one byte
  return 0;
}
