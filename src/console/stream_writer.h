#pragma once
// The plain writer for a redirected standard output: printed characters as bytes, codes 10 and
// 13 and every line end as CR LF, the column counted on the stream for the fit rule. Buffered;
// flushed before every key is read and at the end of the run. Write failures are ignored.
#include <string>
#include <string_view>

class StreamWriter {
 public:
  explicit StreamWriter(int fd) : fd_(fd) {}
  ~StreamWriter() { flush(); }
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  void writeText(std::string_view text);  // print-path rules above
  void endLine();                         // CR LF, column 1
  void writeRaw(std::string_view bytes);  // unchanged bytes (the failure report); column 1 after CR or LF
  int column() const { return column_; }
  void flush();

 private:
  int fd_;
  int column_ = 1;
  std::string buffer_;
};
