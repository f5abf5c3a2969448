#pragma once
// What the file layer offers a reader of whole blocks and a writer of whole lines: the list scan
// works on the read-ahead block of the list in place and puts runs of matching lines into the
// results file's block, without reaching into how an open file keeps either.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runerror/call_site.h"
#include "runerror/fault.h"

namespace files {

struct OpenFile;  // files/open_file.h
class FileTable;

// What tells whether a regular file is still the one read before: which file it is, its size,
// the time its data were last written, and the time its data or its times were last changed,
// which the system sets itself: a user can put the first back, never the second.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A file open for input, a block at a time. Valid while the file stays open.
class BlockReader {
 public:
  // The bytes read ahead and not yet returned, in place (none at the end of the data), valid
  // until the next read, end test or consume.
  std::string_view unread() const;
  // The first `count` of them returned, as a read of them would have; a read or an end test
  // refills the block once it is used up.
  void consume(size_t count);
  // Where in the file the first unread byte lies: the bytes the file has given so far, less
  // those unread.
  uint64_t position() const;
  // The name of the file, as a failure names it.
  const std::string& name() const;
  // The file's stamp now; none for a file that is not a regular file.
  std::optional<FileStamp> stamp() const;
  // Up to `size` bytes from `offset` into `into`, read past the block, whose own reads still
  // follow on; fewer only at the end of the file. A failure is a failed read of the file, to be
  // reported at `where`.
  runerror::Result<size_t> readAt(uint64_t offset, char* into, size_t size,
                                  runerror::CallSite where = runerror::CallSite::current());

 private:
  friend class FileTable;
  explicit BlockReader(OpenFile& file) : file_(&file) {}
  OpenFile* file_;
};

// Output goes to the system in blocks of this many bytes.
inline constexpr size_t outputBlockSize = 512;

// Whole lines for a file open for output, each as a print statement of the line would write it,
// but with no look-up and no statement of its own: only as many bytes as the file takes now
// without handing anything to the system, so that none of them can fail and nothing else can
// happen between them.
class QuietLines {
 public:
  // A line holding neither CR nor LF, and its line end: taken, true, where the file takes them
  // that way now; false, nothing done, where it does not (a line of a block or more, a block
  // due to be written, a number not open for output).
  bool take(std::string_view line);

 private:
  friend class FileTable;
  OpenFile* file_ = nullptr;
};

}  // namespace files
