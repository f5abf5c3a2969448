#pragma once
// What program end writes (the failure report and the closing prompt), on its way out: to the
// screen as plain console output, or unchanged to a redirected standard output. Chosen once, when
// the console is set up.
#include <string_view>

#include "console/report_surface.h"
#include "console/stream_writer.h"

namespace console {

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual void write(std::string_view text) = 0;
  virtual void lineEnd() = 0;
};

// Plain console output over the screen's cells: it sets no colours and knows no text window. It
// starts where the print position stands, wraps after column 80 and, at the bottom, moves the
// whole screen up. The print position follows it down, so that the cursor shown at the end
// stands under the report.
class ConsoleWriter final : public ReportWriter {
 public:
  explicit ConsoleWriter(ReportSurface& surface) : surface_(surface) {}
  void write(std::string_view text) override;
  void lineEnd() override;

 private:
  void start();
  void nextRow();

  ReportSurface& surface_;
  bool started_ = false;
  int row_ = 1;
  int column_ = 1;
};

// The report's bytes as they are, on the stream.
class StreamReportWriter final : public ReportWriter {
 public:
  explicit StreamReportWriter(StreamWriter& stream) : stream_(stream) {}
  void write(std::string_view text) override { stream_.writeRaw(text); }
  void lineEnd() override { stream_.writeRaw("\r\n"); }

 private:
  StreamWriter& stream_;
};

}  // namespace console
