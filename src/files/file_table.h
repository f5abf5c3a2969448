#pragma once
// FileTable: numbered sequential text files (1 to 255) and the printer. Lines end in CR LF when
// written; when read a CR ends a line and takes one LF with it, and byte 26 ends the data.
// Output is buffered in 512-byte blocks. The table owns the statements the dialog gives it: every
// failure below it comes back to it as a value, and it ends the run with the numbered report at
// that statement, through the run's RunError.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/block_access.h"
#include "files/printer_settings.h"
#include "files/system_files.h"
#include "files/text_reader.h"
#include "print/print_item.h"
#include "runerror/call_site.h"
#include "runerror/run_error.h"

namespace files {

enum class FileMode : uint8_t { Input = 1, Output = 2 };

class FileRecords;  // files/file_records.h
struct OpenFile;    // files/open_file.h

// How blocks of output go to the system. Every full block is due to be written when it fills;
// once a file has `after` bytes, its space is reserved `step` bytes at a time, and the blocks
// that fall within the reservation are handed over together, up to `batch` bytes in one write.
// Where no reservation can be had (no room, a file-size limit near, not a regular file), each
// block is written the moment it fills, so that what is on disk and the failure are always those
// of block-by-block writing. A step of 0 writes every block on its own.
struct WriteAhead {
  size_t after = 64 * 1024;
  size_t step = 4 * 1024 * 1024;
  size_t batch = 256 * 1024;
};

// How the table reads and writes; the defaults are the run's.
struct FileTableOptions {
  // The read-ahead block of every file opened for input; what a read returns does not depend on
  // it.
  size_t inputBlockSize = TextReader::defaultBlockSize;
  WriteAhead writeAhead;
  PrinterSettings printer{};
};

class FileTable final {
 public:
  FileTable(runerror::RunError& run, const FileTableOptions& options = {});
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  void openFile(std::string_view name, int16_t number, FileMode mode,
                runerror::CallSite where = runerror::CallSite::current());
  // The destination for one print statement to a file open for output; each number has its
  // own.
  print::PrintDestination& fileDestination(
      int16_t number, runerror::CallSite where = runerror::CallSite::current());
  print::PrintDestination& printerDestination(
      runerror::CallSite where = runerror::CallSite::current());
  // The end of what is printed now: a printer command must have taken every byte and ended
  // well. A failure is reported at the print statement that sent the last byte, as a failure
  // found while sending it would be.
  void endPrintJob();
  std::string readField(int16_t number, runerror::CallSite where = runerror::CallSite::current());
  std::string readLine(int16_t number, runerror::CallSite where = runerror::CallSite::current());
  // The same into the caller's text, whose storage is kept from line to line.
  void readLine(int16_t number, std::string& into,
                runerror::CallSite where = runerror::CallSite::current());
  bool atEnd(int16_t number, runerror::CallSite where = runerror::CallSite::current());
  // A file open for input read a block at a time, in place; raises what a read raises for a
  // number not open for input.
  BlockReader blockReader(int16_t number, runerror::CallSite where = runerror::CallSite::current());
  // Whole lines to the file open for output under `number` without a statement each; raises
  // nothing, names nothing.
  QuietLines quietLines(int16_t number);
  // For a file open for output: the bytes printed to it so far, a place to come back to; 0 for a
  // number not open for output.
  uint64_t outputPosition(int16_t number) const;
  // Everything printed to the file open for output under `number` after `position`, a line's
  // end, undone, as if it had never been printed; false where that cannot be done (not open for
  // output, released by a failure, the bytes already on a file that cannot be cut). Raises
  // nothing, names nothing.
  bool cutBack(int16_t number, uint64_t position);
  // Laying a file out, for output written out of order: the file open for output under
  // `number` given `length` bytes at once, its room taken, so that lines placed ahead of what is
  // printed, and every byte printed up to there, cannot fall short. What the file holds past
  // what is printed is provisional: the file is cut there when it is closed, whatever ends the
  // run. False, nothing changed, where the room cannot be had (no room, a file-size limit
  // below `length`, a file system that cannot reserve, not a regular file, not open for
  // output) or where more than `length` is printed already. Names nothing.
  bool layOut(int16_t number, uint64_t length);
  // Bytes put at `offset` of the file laid out, past what is printed; a failed write is raised.
  void placeAt(int16_t number, uint64_t offset, std::string_view bytes,
               runerror::CallSite where = runerror::CallSite::current());
  // The next `size` bytes after what is printed are there already, placed: what is printed
  // reaches past them, as if they had been printed.
  void passOver(int16_t number, uint64_t size,
                runerror::CallSite where = runerror::CallSite::current());
  // Not laid out any more: the file ends at what is printed, and its room is that of writing
  // block by block. A number not laid out is left as it is.
  void dropLayout(int16_t number, runerror::CallSite where = runerror::CallSite::current());
  // The file open for input under `number` opened again by its name: read from its first byte,
  // as the name finds it now.
  void reopenFile(int16_t number, runerror::CallSite where = runerror::CallSite::current());
  // Called before a read that may keep the program waiting (a list on a pipe or a device), so
  // that whatever shows the run's state can bring it in line first.
  void setBeforeBlockingRead(std::function<void()> hook) { beforeBlockingRead_ = std::move(hook); }
  void closeFile(int16_t number, runerror::CallSite where = runerror::CallSite::current());
  void deleteFile(std::string_view name, runerror::CallSite where = runerror::CallSite::current());
  // What program end closes: every file written out, then the printer.
  runerror::FileCloser& closer() noexcept;

  // The full name (absolute, upper-cased, 8.3 rules); "Bad file name" for a bad name.
  static runerror::Result<std::string> normaliseName(std::string_view name, bool wildcardsAllowed);

 private:
  class FilePrint;
  class PrinterPrint;

  [[noreturn]] void fail(const runerror::Fault& fault);
  // The value, or the run ended with its fault.
  template <typename T>
  T take(runerror::Result<T>&& result) {
    if (!result) fail(result.fault());
    return std::move(result).value();
  }
  void check(runerror::Outcome&& outcome) {
    if (!outcome) fail(outcome.fault());
  }
  void checkRead(OpenFile& file, ReadResult result);
  void holdDirectoryOf(const std::string& path);
  OpenFile& boundFile(int16_t number);
  OpenFile& inputFile(int16_t number);
  void closeRecord(int number);

  runerror::RunError& run_;
  const std::unique_ptr<FileRecords> records_;
  std::map<int, std::unique_ptr<OpenFile>>& files_;
  // Each number's print destination, made at its first print statement: a statement for every
  // matching line looks its number up here.
  std::array<std::unique_ptr<FilePrint>, 256> filePrints_;
  std::unique_ptr<PrinterPrint> printerPrint_;
  // No file the run reads is ever one of its outputs by another name: the files opened for input,
  // and the files that output names led to before they were given files of their own.
  std::vector<systemFiles::FileId> filesRead_;
  std::vector<systemFiles::FileId> linkTargets_;
  const FileTableOptions options_;
  std::function<void()> beforeBlockingRead_;
  // A stop that comes while a read or the printer waits: followed there, and the wait goes on.
  const std::function<void()> followStops_ = [this] { run_.followStops(); };
};

}  // namespace files
