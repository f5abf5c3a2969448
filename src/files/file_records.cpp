#include "files/file_records.h"

#include "files/open_file.h"
#include "files/system_files.h"

using runerror::Failure;
using runerror::Fault;
using runerror::Outcome;

namespace files {

FileRecords::FileRecords(PrinterSettings printer) : printer_(std::move(printer)) {}

FileRecords::~FileRecords() {
  for (auto& [number, file] : files_) {
    if (!file->released()) static_cast<void>(systemFiles::closeHandle(file->handle));
  }
}

Outcome FileRecords::close(int number) {
  auto found = files_.find(number);
  if (found == files_.end()) return Outcome::done();
  std::unique_ptr<OpenFile> record = std::move(found->second);
  files_.erase(found);
  // A file a failure has closed already has nothing left to write out.
  if (record->released()) return Outcome::done();
  if (record->mode == FileMode::Output) {
    if (Outcome flushed = record->flushBlock(true); !flushed) {
      // The flush released the file where it failed for good; otherwise it is closed still.
      if (!record->released()) static_cast<void>(systemFiles::closeHandle(record->handle));
      return flushed;
    }
  }
  if (const std::optional<Failure> error = systemFiles::closeHandle(record->handle)) {
    return Fault(*error).about(record->name);
  }
  return Outcome::done();
}

Outcome FileRecords::closeAllFiles() {
  while (!files_.empty()) {
    if (Outcome closed = close(files_.begin()->first); !closed) return closed;
  }
  printer_.close();
  return Outcome::done();
}

}  // namespace files
