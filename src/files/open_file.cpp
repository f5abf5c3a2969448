// Writing to a file: the 512-byte block, the direct write of long runs, the flush, and the
// blocks held back within room reserved ahead. What is on disk after a failure depends on exactly
// when blocks go out, so the rules here are exact.
#include "files/open_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runerror/signals.h"

using runerror::Failure;
using runerror::Fault;
using runerror::Outcome;
using runerror::Result;
namespace signals = runerror::signals;

namespace files {

Outcome OpenFile::writeText(std::string_view text) {
  // The column counts the printable bytes after the last CR. Counted over the whole run at once,
  // since the list scan copies every matching line through here.
  std::string_view sinceReturn = text;
  if (const void* cr = memrchr(text.data(), '\r', text.size())) {
    printColumn = 0;
    sinceReturn.remove_prefix(static_cast<size_t>(static_cast<const char*>(cr) - text.data()) + 1);
  }
  // Kept in 8 bits, so it wraps: counted in 8 bits too, many bytes at a time.
  uint8_t printable = 0;
  for (char c : sinceReturn)
    printable = static_cast<uint8_t>(printable + (static_cast<unsigned char>(c) >= 32 ? 1 : 0));
  printColumn = static_cast<uint8_t>(printColumn + printable);
  while (!text.empty()) {
    if (held == blockSize) {
      if (Outcome flushed = flushBlock(false); !flushed) return flushed;
      // A run of a block or more straight after a flush goes out whole, past the block.
      if (text.size() >= blockSize) return writeDirect(text);
    }
    const size_t n = std::min<size_t>(blockSize - held, text.size());
    std::memcpy(block + held, text.data(), n);
    held = static_cast<uint16_t>(held + n);
    text.remove_prefix(n);
  }
  return Outcome::done();
}

size_t OpenFile::fill(char* into, size_t capacity) {
  // A hang-up or SIGTERM is followed at every block, not only between lines: a list of NUL bytes
  // or of no line ends (the zero device, a sparse file) may hold one read for ever. A read is a
  // safe point: nothing is half written while one is under way. The data end here, and the
  // table ends the run on the signal.
  if (signals::endPending()) {
    readFault = Fault::interruption();
    return 0;
  }
  // A stop is followed here too, and the read goes on after the continue.
  if (signals::pending() && followStops != nullptr && *followStops) (*followStops)();
  // A list read from a pipe or a device may keep the program waiting: the screen is brought in
  // line first, so that it never shows an older state while nothing happens.
  if (!regular && beforeBlockingRead != nullptr && *beforeBlockingRead) (*beforeBlockingRead)();
  for (;;) {
    Result<size_t> count = systemFiles::readBlock(handle, into, capacity);
    if (count) {
      given += *count;
      return *count;
    }
    Fault fault = std::move(count).fault();
    if (fault.interrupted && !signals::endPending()) {
      // A stop or a continue: followed, and the read made again.
      if (followStops != nullptr && *followStops) (*followStops)();
      continue;
    }
    readFault = std::move(fault);
    if (!readFault->interrupted) readFault->about(name);
    return 0;
  }
}

bool OpenFile::reserveFor(size_t size) {
  if (laidOut != 0) {
    // The room is there up to the length laid out: past it, block by block.
    if (plan.batch == 0 || size > plan.batch || written + size > laidOut) return false;
    if (!ahead) ahead.reset(new (std::nothrow) char[plan.batch]);
    return ahead != nullptr;
  }
  if (!mayReserve || !regular || plan.step == 0 || size > plan.batch || written < plan.after)
    return false;
  if (written + size <= reserved) return true;
  if (!ahead) ahead.reset(new (std::nothrow) char[plan.batch]);
  if (!ahead) {
    mayReserve = false;
    return false;
  }
  const uint64_t from = std::max(reserved, written);
  const uint64_t to = std::max<uint64_t>(from + plan.step, written + size);
  spaceReserved = true;
  if (systemFiles::reserveSpace(handle, from, to)) {
    reserved = to;
    return true;
  }
  // No room ahead, or a limit near: block by block from here on, with no room taken that
  // block-by-block writing would not take.
  mayReserve = false;
  releaseReserved();
  return false;
}

void OpenFile::releaseReserved() {
  // Laid out, the room stays up to the length laid out: nothing written within it falls short.
  if (laidOut != 0) return;
  if (spaceReserved) systemFiles::releaseSpace(handle);
  spaceReserved = false;
  reserved = written;
}

std::optional<Failure> OpenFile::writeHeldBack() {
  if (aheadHeld == 0) return std::nullopt;
  const std::optional<Failure> error = systemFiles::writeBlock(handle, ahead.get(), aheadHeld);
  written += aheadHeld;
  aheadHeld = 0;
  if (error) mayReserve = false;
  return error;
}

std::optional<Failure> OpenFile::writeNow(const char* data, size_t size) {
  // A write that may fall short meets the room that block-by-block writing would leave.
  releaseReserved();
  const std::optional<Failure> error = systemFiles::writeBlock(handle, data, size);
  written += size;
  if (error) mayReserve = false;
  return error;
}

std::optional<Failure> OpenFile::handOver(const char* data, size_t size) {
  if (aheadHeld > 0 && aheadHeld + size <= plan.batch && written + aheadHeld + size <= reserved) {
    // The block may stand where it joins them already.
    if (data != ahead.get() + aheadHeld) std::memcpy(ahead.get() + aheadHeld, data, size);
    aheadHeld += size;
    return std::nullopt;
  }
  if (const std::optional<Failure> error = writeHeldBack()) return error;
  if (reserveFor(size)) {
    // The data may lie in `ahead` itself, past what was just written.
    std::memmove(ahead.get(), data, size);
    aheadHeld = size;
    return std::nullopt;
  }
  return writeNow(data, size);
}

void OpenFile::placeBlock() noexcept {
  char* const place = ahead && aheadHeld > 0 && aheadHeld + blockSize <= plan.batch &&
                              written + aheadHeld + blockSize <= reserved
                          ? ahead.get() + aheadHeld
                          : buffer.data();
  if (place != block && held > 0) std::memmove(place, block, held);
  block = place;
}

size_t OpenFile::quietRoom() const noexcept {
  const size_t free = blockSize - held;
  // The first block out cuts the old contents off; blocks go out quietly only into room already
  // reserved, to join those held back (as handOver takes them).
  if (truncatePending || aheadHeld == 0) return free;
  const uint64_t heldTo = written + aheadHeld;
  if (aheadHeld >= plan.batch || heldTo >= reserved) return free;
  const uint64_t room = std::min<uint64_t>(plan.batch - aheadHeld, reserved - heldTo);
  return free + static_cast<size_t>(room / blockSize) * blockSize;
}

void OpenFile::joinHeldBack() noexcept {
  aheadHeld += blockSize;
  held = static_cast<uint16_t>(held - blockSize);
  block += blockSize;
}

std::optional<Failure> OpenFile::writeEverything() {
  std::optional<Failure> error = writeHeldBack();
  if (!error && held > 0) error = writeNow(block, held);
  held = 0;
  placeBlock();
  return error;
}

Outcome OpenFile::flushBlock(bool closing) {
  // No look at a noted hang-up or SIGTERM here: a flush comes in the middle of a print
  // statement, and ending the run there would leave half a line in the file.
  std::optional<Failure> error;
  if (truncatePending) {
    // The old contents of the file go only now, with the first data (or at the close).
    truncatePending = false;
    if (regular) error = systemFiles::cutOff(handle);
  }
  if (!error && closing) {
    // What is held back goes first, then the last block as block-by-block writing writes it.
    error = writeHeldBack();
    if (!error && held > 0) error = writeNow(block, held);
    if (laidOut != 0) {
      // Whatever ends the run leaves what was printed up to here, and nothing placed past it.
      const std::optional<Failure> cut =
          written < laidOut ? systemFiles::cutAt(handle, written) : std::nullopt;
      if (!error) error = cut;
      laidOut = 0;
    }
    releaseReserved();
  } else if (!error && held > 0) {
    error = handOver(block, held);
  }
  held = 0;
  placeBlock();
  if (error) return writeFailure(*error, closing);
  return Outcome::done();
}

bool OpenFile::cutBack(uint64_t to) {
  if (released() || mode != FileMode::Output || to > position()) return false;
  if (to >= written + aheadHeld) {
    held = static_cast<uint16_t>(to - written - aheadHeld);
  } else if (to >= written) {
    aheadHeld = static_cast<size_t>(to - written);
    held = 0;
  } else {
    // Already with the system: the file is cut there, and the room reserved past it goes too.
    if (!regular || !systemFiles::cutBackTo(handle, to)) return false;
    written = to;
    aheadHeld = 0;
    held = 0;
    spaceReserved = false;
    reserved = written;
    laidOut = 0;
  }
  placeBlock();
  printColumn = 0;
  return true;
}

Result<bool> OpenFile::layOut(uint64_t length) {
  if (released() || mode != FileMode::Output || !regular || laidOut != 0 || length < position())
    return false;
  if (truncatePending) {
    // The old contents go before the room is taken, as the first flush would cut them.
    if (systemFiles::cutOff(handle)) return false;
    truncatePending = false;
  }
  // Held back within room reserved for them: written out first, so that a reservation refused
  // takes none of that room away from them.
  if (const std::optional<Failure> error = writeHeldBack()) return writeFailure(*error, false);
  placeBlock();
  if (!systemFiles::reserveLength(handle, written, length)) {
    // A refusal may have taken part of the room or the length all the same.
    static_cast<void>(systemFiles::cutBackTo(handle, written));
    spaceReserved = false;
    reserved = written;
    return false;
  }
  laidOut = length;
  reserved = length;
  spaceReserved = false;
  return true;
}

Outcome OpenFile::placeAt(uint64_t offset, std::string_view bytes) {
  if (const std::optional<Failure> error =
          systemFiles::writeBlockAt(handle, offset, bytes.data(), bytes.size())) {
    return writeFailure(*error, false);
  }
  return Outcome::done();
}

Outcome OpenFile::passOver(uint64_t size) {
  if (const std::optional<Failure> error = writeEverything()) return writeFailure(*error, false);
  if (const std::optional<Failure> error = systemFiles::seekTo(handle, written + size))
    return writeFailure(*error, false);
  written += size;
  placeBlock();
  return Outcome::done();
}

Outcome OpenFile::dropLayout() {
  if (laidOut == 0 || released()) return Outcome::done();
  if (const std::optional<Failure> error = writeHeldBack()) return writeFailure(*error, false);
  placeBlock();
  laidOut = 0;
  spaceReserved = false;
  reserved = written;
  if (const std::optional<Failure> error = systemFiles::cutAt(handle, written))
    return writeFailure(*error, false);
  return Outcome::done();
}

Outcome OpenFile::writeDirect(std::string_view run) {
  const std::optional<Failure> error = handOver(run.data(), run.size());
  placeBlock();
  if (error) return writeFailure(*error, false);
  return Outcome::done();
}

Fault OpenFile::writeFailure(Failure failure, bool closing) {
  if (closing || failure == Failure::DiskFull) {
    // Released before the failure is reported, so that program end does not try to write the file
    // out a second time. Nothing placed past what was written stays.
    if (laidOut != 0) static_cast<void>(systemFiles::cutAt(handle, written));
    laidOut = 0;
    if (spaceReserved) systemFiles::releaseSpace(handle);
    static_cast<void>(systemFiles::closeHandle(handle));
    handle = -1;
  }
  return Fault(failure).about(name);
}

}  // namespace files
