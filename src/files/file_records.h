#pragma once
// The records of the bound file numbers and the printer: what the file table works on, and what
// program end writes out and closes. Nothing here reports a failure; each is returned, named
// after its file, to whoever owns the statement or the end.
#include <map>
#include <memory>

#include "files/printer.h"
#include "files/printer_settings.h"
#include "runerror/end_ports.h"
#include "runerror/fault.h"

namespace files {

struct OpenFile;  // files/open_file.h

class FileRecords final : public runerror::FileCloser {
 public:
  using Table = std::map<int, std::unique_ptr<OpenFile>>;

  explicit FileRecords(PrinterSettings printer);
  // Only records that never reached program end, as in a test: the descriptors go, nothing is
  // written.
  ~FileRecords() override;
  FileRecords(const FileRecords&) = delete;
  FileRecords& operator=(const FileRecords&) = delete;

  Table& files() noexcept { return files_; }
  const Table& files() const noexcept { return files_; }
  Printer& printer() noexcept { return printer_; }

  // The file under `number` written out, closed and forgotten; forgotten too when that fails. A
  // number not bound, or a file a failure has released already, is only forgotten.
  runerror::Outcome close(int number);
  // Every file closed in turn, then the printer. A failure comes back with the files closed so
  // far forgotten, the failing one among them; the next call goes on with the rest.
  runerror::Outcome closeAllFiles() override;

 private:
  Table files_;
  Printer printer_;
};

}  // namespace files
