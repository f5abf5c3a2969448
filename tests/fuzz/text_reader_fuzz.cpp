// readLine, readField and the end test over arbitrary file bytes: whatever the block size the
// data arrives in, every read returns the same thing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/text_reader.h"

using files::BlockSource;
using files::ReadResult;
using files::TextReader;

namespace {

class Bytes final : public BlockSource {
 public:
  Bytes(const uint8_t* data, size_t size, size_t chunk) : data_(data), size_(size), chunk_(chunk) {}
  size_t fill(char* into, size_t capacity) override {
    size_t n = std::min<size_t>({capacity, chunk_, size_ - pos_});
    for (size_t i = 0; i < n; ++i) into[i] = static_cast<char>(data_[pos_ + i]);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t chunk_;
  size_t pos_ = 0;
};

// One pass of reads chosen by the script; what each returned, as one transcript.
std::string transcript(const uint8_t* script, size_t steps, const uint8_t* data, size_t size,
                       size_t blockSize, size_t chunk) {
  Bytes source(data, size, chunk);
  std::vector<char> block(blockSize);
  TextReader reader(source, block.data(), block.size());
  std::string out;
  std::string value;
  for (size_t i = 0; i < steps; ++i) {
    ReadResult result = ReadResult::Done;
    switch (script[i] % 3) {
      case 0: result = reader.readLine(value); break;
      case 1: result = reader.readField(value); break;
      case 2: {
        // The end test: look one byte ahead and put it back.
        const int byte = reader.nextByte();
        if (byte >= 0) reader.putBack();
        out += byte < 0 ? "E" : "M";
        continue;
      }
    }
    if (value.size() > TextReader::maxText) std::abort();
    out += static_cast<char>('0' + static_cast<int>(result));
    if (result == ReadResult::Done) out += value;
    out += '\x01';
    if (result == ReadResult::TooLong) break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t steps = 1 + data[0] % 16;
  if (size < 2 + steps) return 0;
  const size_t chunk = 1 + data[1] % 700;
  const uint8_t* script = data + 2;
  const uint8_t* file = data + 2 + steps;
  const size_t fileSize = size - 2 - steps;

  const std::string large = transcript(script, steps, file, fileSize, TextReader::defaultBlockSize,
                                       TextReader::defaultBlockSize);
  const std::string small = transcript(script, steps, file, fileSize, 512, chunk);
  const std::string tiny = transcript(script, steps, file, fileSize, 1, 1);
  if (large != small || large != tiny) std::abort();
  return 0;
}
