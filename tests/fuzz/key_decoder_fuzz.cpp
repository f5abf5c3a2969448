// The key decoder over arbitrary byte streams with arbitrary waits between reads: it never
// crashes, never holds more than one sequence's bytes, and a wait always settles what is pending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/key_decoder.h"

using console::Key;
using console::KeyDecoder;
using console::TypedCharacters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how typed characters come: one byte each, or in UTF-8.
  static const KeyDecoder bytesPrototype;
  static const KeyDecoder utf8Prototype({}, TypedCharacters::Utf8);
  KeyDecoder decoder = (data[0] & 1) != 0 ? utf8Prototype : bytesPrototype;
  size_t keys = 0;
  Key key;
  for (size_t i = 1; i < size; ++i) {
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
