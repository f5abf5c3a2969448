// The block reader and the quiet line writer over an open file's own block.
#include "files/block_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "files/open_file.h"

using runerror::CallSite;
using runerror::Fault;
using runerror::Result;

namespace files {

std::string_view BlockReader::unread() const { return file_->reader->unread(); }

void BlockReader::consume(size_t count) { file_->reader->consume(count); }

uint64_t BlockReader::position() const { return file_->given - file_->reader->unread().size(); }

const std::string& BlockReader::name() const { return file_->name; }

std::optional<FileStamp> BlockReader::stamp() const {
  struct stat status {};
  if (!file_->regular || ::fstat(file_->handle, &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  return FileStamp{.device = static_cast<uint64_t>(status.st_dev),
                   .inode = static_cast<uint64_t>(status.st_ino),
                   .size = static_cast<uint64_t>(status.st_size),
                   .modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec),
                   .modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec),
                   .changedSeconds = static_cast<int64_t>(status.st_ctim.tv_sec),
                   .changedNanoseconds = static_cast<int64_t>(status.st_ctim.tv_nsec)};
}

Result<size_t> BlockReader::readAt(uint64_t offset, char* into, size_t size, CallSite where) {
  size_t done = 0;
  while (done < size) {
    Result<size_t> count =
        systemFiles::readBlockAt(file_->handle, offset + done, into + done, size - done);
    if (!count) {
      Fault fault = std::move(count).fault();
      if (fault.interrupted) return fault;
      return std::move(fault).at(where).about(file_->name);
    }
    if (*count == 0) break;
    done += *count;
  }
  return done;
}

bool QuietLines::take(std::string_view line) {
  if (file_ == nullptr) return false;
  OpenFile& file = *file_;
  const size_t size = line.size() + 2;
  if (file.held + size > OpenFile::blockSize) {
    const size_t room = file.quietRoom();
    if (line.size() >= OpenFile::blockSize || size > room) return false;
    // In place, the block after this one must stand within the room too.
    if (file.block == file.buffer.data() || size + OpenFile::blockSize > room) {
      // Streamed into the block as writeText and endLine give a line shorter than a block: a full
      // block goes out when the next byte comes, never a run past the block.
      const auto copy = [&file](const char* bytes, size_t count) {
        while (count > 0) {
          // Within the quiet room a full block only joins those held back: nothing of it
          // reaches the system here, so nothing can fail.
          if (file.held == OpenFile::blockSize) static_cast<void>(file.flushBlock(false));
          const size_t n = std::min<size_t>(OpenFile::blockSize - file.held, count);
          std::memcpy(file.block + file.held, bytes, n);
          file.held = static_cast<uint16_t>(file.held + n);
          bytes += n;
          count -= n;
        }
      };
      copy(line.data(), line.size());
      copy("\r\n", 2);
      file.printColumn = 0;
      return true;
    }
    // The block stands where it joins the blocks held back, and the room after it is theirs:
    // the line goes there whole, and the full block joins them in place.
  }
  char* to = file.block + file.held;
  std::memcpy(to, line.data(), line.size());
  to[line.size()] = '\r';
  to[line.size() + 1] = '\n';
  file.held = static_cast<uint16_t>(file.held + size);
  while (file.held > OpenFile::blockSize) file.joinHeldBack();
  file.printColumn = 0;
  return true;
}

}  // namespace files
