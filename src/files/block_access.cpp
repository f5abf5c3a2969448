// The block reader and the quiet line writer over an open file's own block.
#include "files/block_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "files/open_file.h"
#include "runerror/run_error.h"

std::string_view BlockReader::unread() const { return file_->reader->unread(); }

void BlockReader::consume(size_t count) { file_->reader->consume(count); }

uint64_t BlockReader::position() const { return file_->given - file_->reader->unread().size(); }

const std::string& BlockReader::name() const { return file_->name; }

std::optional<FileStamp> BlockReader::stamp() const {
  struct stat status {};
  if (!file_->regular || ::fstat(file_->handle, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileStamp{.device = static_cast<uint64_t>(status.st_dev),
                   .inode = static_cast<uint64_t>(status.st_ino),
                   .size = static_cast<uint64_t>(status.st_size),
                   .modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec),
                   .modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec),
                   .changedSeconds = static_cast<int64_t>(status.st_ctim.tv_sec),
                   .changedNanoseconds = static_cast<int64_t>(status.st_ctim.tv_nsec)};
}

size_t BlockReader::readAt(uint64_t offset, char* into, size_t size, CallSite where) {
  runError().enterStatement(where);
  runError().nameSubject(file_->name);
  size_t done = 0;
  while (done < size) {
    const size_t count = systemFiles::readBlockAt(file_->handle, offset + done, into + done, size - done);
    if (count == 0) break;
    done += count;
  }
  return done;
}

size_t QuietLines::room() const {
  if (file_ == nullptr) return 0;
  const OpenFile& file = *file_;
  const size_t free = OpenFile::blockSize - file.held;
  // The first block out cuts the old contents off; blocks go out quietly only into room already
  // reserved, to join those held back (as handOver takes them).
  if (file.truncatePending || file.aheadHeld == 0) return free;
  const size_t batch = file.plan.batch;
  const uint64_t heldTo = file.written + file.aheadHeld;
  if (file.aheadHeld >= batch || heldTo >= file.reserved) return free;
  const uint64_t ahead = std::min<uint64_t>(batch - file.aheadHeld, file.reserved - heldTo);
  return free + static_cast<size_t>(ahead / OpenFile::blockSize) * OpenFile::blockSize;
}

void QuietLines::put(std::string_view line) {
  // Streamed into the block as writeText and endLine give a line shorter than a block: a full
  // block goes out when the next byte comes, never a run past the block.
  OpenFile& file = *file_;
  const auto copy = [&file](const char* bytes, size_t size) {
    while (size > 0) {
      if (file.held == OpenFile::blockSize) file.flushBlock(false);
      const size_t n = std::min<size_t>(OpenFile::blockSize - file.held, size);
      std::memcpy(file.buffer.data() + file.held, bytes, n);
      file.held = static_cast<uint16_t>(file.held + n);
      bytes += n;
      size -= n;
    }
  };
  copy(line.data(), line.size());
  copy("\r\n", 2);
  file.printColumn = 0;
}
