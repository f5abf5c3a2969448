#pragma once
// The plain writer for a redirected standard output: printed characters as bytes, codes 10 and
// 13 and every line end as CR LF, the column counted on the stream for the fit rule. Buffered;
// flushed before every key is read and at the end of the run. Write failures are ignored.
//
// The failure report goes through here when memory has run out, so writeRaw takes no memory:
// the buffer's room is taken when the writer is made, and raw bytes that do not fit in what is
// left of it go out first.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace console {

class StreamWriter {
 public:
  explicit StreamWriter(int fd);
  ~StreamWriter() { flush(); }
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  void writeText(std::string_view text);  // print-path rules above
  void endLine();                         // CR LF, column 1
  // Unchanged bytes (the failure report); column 1 after CR or LF. Takes no memory.
  void writeRaw(std::string_view bytes);
  // For every number from first to last, in order: the text and a line end, then the number's
  // text, a blank and a line end; what printing them one by one gives from column 1.
  void writeNumberedLines(std::string_view text, int32_t first, int32_t last);
  int column() const { return column_; }
  void flush();

 private:
  void appendRecords(int64_t first, int64_t last);
  void takeBlock(int64_t first);
  void buildBlock(int64_t first);
  void appendPending();
  bool writeOut(const char* bytes, size_t length);  // false once a write fails

  int fd_;
  int column_ = 1;
  std::string buffer_;

  // Numbered lines come in runs of millions, so they are kept as ready records: for an aligned
  // block of numbers (all with the same digit count) the records stand in block_ one after the
  // other, and the next block differs from it only in the digits above the block's own.
  std::string numberedText_;  // the text as given
  std::string recordHead_;    // its bytes on the stream, with the line end
  std::unique_ptr<char[]> block_;
  int64_t blockSpan_ = 0;    // numbers in a block, a power of ten
  int64_t blockFirst_ = -1;  // the first number of block_, or -1 while none is built
  int blockDigits_ = 0;
  size_t recordSize_ = 0;
  // Records of block_ that follow buffer_ on the stream but have not been written yet.
  size_t pendingFrom_ = 0;
  size_t pendingTo_ = 0;
};

}  // namespace console
