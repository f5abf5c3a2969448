// Writing to a file: the 512-byte block, the direct write of long runs, the flush, and the
// blocks held back within room reserved ahead. What is on disk after a failure depends on exactly
// when blocks go out, so the rules here are exact.
#include "files/open_file.h"

#include <algorithm>
#include <cstring>

#include "console/text_screen.h"
#include "runerror/run_error.h"

void OpenFile::writeText(std::string_view text) {
  // The column counts the printable bytes after the last CR. Counted over the whole run at once,
  // since the list scan copies every matching line through here.
  std::string_view sinceReturn = text;
  if (const void* cr = memrchr(text.data(), '\r', text.size())) {
    printColumn = 0;
    sinceReturn.remove_prefix(static_cast<size_t>(static_cast<const char*>(cr) - text.data()) + 1);
  }
  // Kept in 8 bits, so it wraps: counted in 8 bits too, many bytes at a time.
  uint8_t printable = 0;
  for (char c : sinceReturn) printable = static_cast<uint8_t>(printable + (static_cast<unsigned char>(c) >= 32 ? 1 : 0));
  printColumn = static_cast<uint8_t>(printColumn + printable);
  while (!text.empty()) {
    if (held == bufferSize) {
      owner->flushBlock(*this, false);
      // A run of a block or more straight after a flush goes out whole, past the block.
      if (text.size() >= bufferSize) {
        owner->writeDirect(*this, text);
        return;
      }
    }
    const size_t n = std::min<size_t>(bufferSize - held, text.size());
    std::memcpy(buffer.data() + held, text.data(), n);
    held = static_cast<uint16_t>(held + n);
    text.remove_prefix(n);
  }
}

size_t QuietLines::room() const {
  if (file_ == nullptr) return 0;
  const OpenFile& file = *file_;
  const size_t free = file.bufferSize - file.held;
  // The first block out cuts the old contents off; blocks go out quietly only into room already
  // reserved, to join those held back (as handOver takes them).
  if (file.truncatePending || file.aheadHeld == 0) return free;
  const size_t batch = table_->writeAhead_.batch;
  const uint64_t heldTo = file.written + file.aheadHeld;
  if (file.aheadHeld >= batch || heldTo >= file.reserved) return free;
  const uint64_t ahead = std::min<uint64_t>(batch - file.aheadHeld, file.reserved - heldTo);
  return free + static_cast<size_t>(ahead / file.bufferSize) * file.bufferSize;
}

void QuietLines::put(std::string_view line) {
  // Streamed into the block as writeText and endLine give a line shorter than a block: a full
  // block goes out when the next byte comes, never a run past the block.
  OpenFile& file = *file_;
  const auto copy = [&file](const char* bytes, size_t size) {
    while (size > 0) {
      if (file.held == file.bufferSize) file.owner->flushBlock(file, false);
      const size_t n = std::min<size_t>(file.bufferSize - file.held, size);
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

size_t OpenFile::fill(char* into, size_t capacity) {
  // A list read from a pipe or a device may keep the program waiting: the screen is brought in
  // line first, so that it never shows an older state while nothing happens.
  if (!regular) textScreen().sync();
  return systemFiles::readBlock(handle, into, capacity);
}

void FileTable::releaseAndRaise(OpenFile& file, int error) {
  // The record leaves the table before the error is raised, so that program end does not try
  // to write it out a second time.
  auto found = files_.find(file.number);
  std::unique_ptr<OpenFile> record = std::move(found->second);
  files_.erase(found);
  if (record->spaceReserved) systemFiles::releaseSpace(record->handle);
  static_cast<void>(systemFiles::closeHandle(record->handle));
  runError().raiseError(error);
}

bool FileTable::reserveFor(OpenFile& file, size_t size) {
  const WriteAhead& plan = writeAhead_;
  if (!file.mayReserve || !file.regular || plan.step == 0 || size > plan.batch || file.written < plan.after) {
    return false;
  }
  if (file.written + size <= file.reserved) return true;
  if (!file.ahead) file.ahead.reset(new (std::nothrow) char[plan.batch]);
  if (!file.ahead) {
    file.mayReserve = false;
    return false;
  }
  const uint64_t from = std::max(file.reserved, file.written);
  const uint64_t to = std::max<uint64_t>(from + plan.step, file.written + size);
  file.spaceReserved = true;
  if (systemFiles::reserveSpace(file.handle, from, to)) {
    file.reserved = to;
    return true;
  }
  // No room ahead, or a limit near: block by block from here on, with no room taken that
  // block-by-block writing would not take.
  file.mayReserve = false;
  releaseReserved(file);
  return false;
}

void FileTable::releaseReserved(OpenFile& file) {
  if (file.spaceReserved) systemFiles::releaseSpace(file.handle);
  file.spaceReserved = false;
  file.reserved = file.written;
}

int FileTable::writeHeldBack(OpenFile& file) {
  if (file.aheadHeld == 0) return 0;
  const int error = systemFiles::writeBlock(file.handle, file.ahead.get(), file.aheadHeld);
  file.written += file.aheadHeld;
  file.aheadHeld = 0;
  if (error != 0) file.mayReserve = false;
  return error;
}

int FileTable::writeNow(OpenFile& file, const char* data, size_t size) {
  // A write that may fall short meets the room that block-by-block writing would leave.
  releaseReserved(file);
  const int error = systemFiles::writeBlock(file.handle, data, size);
  file.written += size;
  if (error != 0) file.mayReserve = false;
  return error;
}

int FileTable::handOver(OpenFile& file, const char* data, size_t size) {
  if (file.aheadHeld > 0 && file.aheadHeld + size <= writeAhead_.batch &&
      file.written + file.aheadHeld + size <= file.reserved) {
    std::memcpy(file.ahead.get() + file.aheadHeld, data, size);
    file.aheadHeld += size;
    return 0;
  }
  if (const int error = writeHeldBack(file)) return error;
  if (reserveFor(file, size)) {
    std::memcpy(file.ahead.get(), data, size);
    file.aheadHeld = size;
    return 0;
  }
  return writeNow(file, data, size);
}

void FileTable::flushBlock(OpenFile& file, bool closing) {
  // No look at a noted hang-up or SIGTERM here: a flush comes in the middle of a print
  // statement, and ending the run there would leave half a line in the file.
  int error = 0;
  if (file.truncatePending) {
    // The old contents of the file go only now, with the first data (or at the close).
    file.truncatePending = false;
    if (file.regular) error = systemFiles::cutOff(file.handle);
  }
  if (error == 0 && closing) {
    // What is held back goes first, then the last block as block-by-block writing writes it.
    error = writeHeldBack(file);
    if (error == 0 && file.held > 0) error = writeNow(file, file.buffer.data(), file.held);
    releaseReserved(file);
  } else if (error == 0 && file.held > 0) {
    error = handOver(file, file.buffer.data(), file.held);
  }
  file.held = 0;
  if (error == 0) return;
  runError().nameSubject(file.name);
  if (closing || error == 61) releaseAndRaise(file, error);
  runError().raiseError(error);
}

void FileTable::writeDirect(OpenFile& file, std::string_view run) {
  const int error = handOver(file, run.data(), run.size());
  if (error == 0) return;
  runError().nameSubject(file.name);
  if (error == 61) releaseAndRaise(file, error);
  runError().raiseError(error);
}
