#pragma once
// The byte rules for reading text files: lines and fields over a stream of blocks. A CR ends a
// line and takes one LF with it, byte 26 ends the data for good, NUL bytes are dropped.
//
// The reader knows nothing of system files: it asks its BlockSource for the next block only when
// every byte of the last one has been returned, so the source is called once per block and never
// per byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace files {

class BlockSource {
 public:
  // Fills at most `capacity` bytes into `into`; 0 means the data has ended.
  virtual size_t fill(char* into, size_t capacity) = 0;

 protected:
  ~BlockSource() = default;
};

enum class ReadResult {
  Done,     // a value was read
  AtEnd,    // the first read met the end of the data
  TooLong,  // the text grew past the longest text a read may return
};

class TextReader {
 public:
  // Longest line or field a read returns.
  static constexpr size_t maxText = 32'766;
  // Input is read ahead in large blocks: what a read returns does not depend on the block size.
  static constexpr size_t defaultBlockSize = 64 * 1024;

  // The block is the caller's and outlives the reader.
  TextReader(BlockSource& source, char* block, size_t blockSize) noexcept
      : source_(source), block_(block), capacity_(blockSize) {}

  // One byte (0 to 255), or -1 when the read meets the end.
  int nextByte();
  // Steps back over the byte that nextByte returned last.
  void putBack() noexcept { --pos_; }

  // The end test: looks one byte ahead and puts it back.
  bool atEnd() {
    if (nextByte() < 0) return true;
    putBack();
    return false;
  }

  // The bytes read ahead and not yet returned, in place; none once the data has ended. A reader
  // of whole lines may take them here and mark them returned with consume, as if read.
  std::string_view unread() const noexcept {
    return moreData_ ? std::string_view(block_ + pos_, held_ - pos_) : std::string_view();
  }
  void consume(size_t count) noexcept { pos_ += count; }

  ReadResult readLine(std::string& into);
  ReadResult readField(std::string& into);

 private:
  bool refill();
  // After the CR that ends a line or a field: an LF that follows goes with it.
  void takeLf();
  int nextNonBlank();
  ReadResult readQuoted(std::string& into);
  // The field whose first byte is `byte`, up to a comma or a line's end, untrimmed.
  ReadResult readUnquoted(int byte, std::string& into);
  // Blanks and tabs before the field and blanks after it go.
  static void trimUnquoted(std::string& field);

  BlockSource& source_;
  char* block_;
  size_t capacity_;
  size_t held_ = 0;
  size_t pos_ = 0;
  bool moreData_ = true;
};

}  // namespace files
