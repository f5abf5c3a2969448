#pragma once
// OpenFile: the record of one bound file number. For output it takes what is printed to the file
// and holds the 512-byte block; for input it holds the read-ahead block and its reader. Every
// failure is returned, named after the file, for the file table to report.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_table.h"
#include "files/system_files.h"
#include "files/text_reader.h"
#include "runerror/failure.h"
#include "runerror/fault.h"

namespace files {

struct OpenFile final : public BlockSource {
  static constexpr uint16_t blockSize = outputBlockSize;

  FileMode mode = FileMode::Input;
  int handle = -1;  // -1 once a failure has released the file
  bool truncatePending = false;
  uint16_t held = 0;        // output: bytes waiting in the block
  uint8_t printColumn = 0;  // printable bytes since the last CR; wraps past 255
  // The block being filled: the record's own, or, while blocks are held back, the place in
  // `ahead` where it is to join them, so that a line is copied once on its way to the system.
  std::array<char, blockSize> buffer{};
  char* block = buffer.data();
  std::string fullName;
  std::string name;  // as the dialog gave it, in capitals: what a failure on standard error names
  systemFiles::FileId id{};
  bool regular = false;
  WriteAhead plan;  // output: how full blocks go to the system
  const std::function<void()>* beforeBlockingRead = nullptr;  // input: the table's hook
  // Input: how the table follows a stop that comes while a read waits; the read then goes on.
  const std::function<void()>* followStops = nullptr;
  // Input: why the data ended early, a read that failed or was interrupted; the reader saw an
  // end of data, and the table reports this instead.
  std::optional<runerror::Fault> readFault;

  // Output to a regular file: whole blocks handed over but not yet written, all within the space
  // reserved ahead, so that writing them out cannot fall short.
  std::unique_ptr<char[]> ahead;
  size_t aheadHeld = 0;
  uint64_t written = 0;        // bytes the system has taken since the file was cut off
  uint64_t reserved = 0;       // the file's space is reserved up to here
  bool spaceReserved = false;  // room may be taken past the file's length
  bool mayReserve = true;
  // Laid out: the file was given this length at once, its room taken, so that lines placed
  // ahead of the position and every byte printed up to there cannot fall short. Past the
  // position, what the file holds is provisional: it is cut at the position when it is closed.
  // 0 when not laid out.
  uint64_t laidOut = 0;

  // Input only.
  std::unique_ptr<char[]> inputBlock;
  std::optional<TextReader> reader;
  uint64_t given = 0;  // bytes the system has given the reader

  int column() const noexcept { return 1 + printColumn; }
  runerror::Outcome writeText(std::string_view text);
  runerror::Outcome endLine() {
    // The common case at once: room in the block for both bytes, and the column back to 0.
    if (held + 2 <= blockSize) {
      block[held] = '\r';
      block[held + 1] = '\n';
      held = static_cast<uint16_t>(held + 2);
      printColumn = 0;
      return runerror::Outcome::done();
    }
    return writeText("\r\n");
  }

  // Hands the block to the system. A full disk, or any failure while closing, releases the file
  // before the failure is returned.
  runerror::Outcome flushBlock(bool closing);
  // Output: where in the file the next byte printed goes, counting what is held back and what
  // waits in the block.
  uint64_t position() const noexcept { return written + aheadHeld + held; }
  // Output: every byte printed after `to`, a line's end, undone, on disk too; false where that
  // cannot be done, and then nothing is changed.
  bool cutBack(uint64_t to);
  // Released by a failure: its descriptor is gone, and nothing of it is ever written again.
  bool released() const noexcept { return handle < 0; }

  // Output: the bytes, line ends included, that the block and the room for blocks held back
  // take now without a write to the system.
  size_t quietRoom() const noexcept;
  // A full block handed over as a flush hands it over, from where it stands in `ahead`: no copy.
  // Only while the block stands there and quietRoom() covered it.
  void joinHeldBack() noexcept;

  // Output, laid out: see laidOut. False, and nothing changed, where the room cannot be had (no
  // room, a file-size limit below `length`, a file system that cannot reserve, not a regular
  // file), or where the file is past `length` already.
  // A failure writing out what was held back before the layout is returned.
  runerror::Result<bool> layOut(uint64_t length);
  // Bytes put at `offset`, past the position, within the length laid out. A failure releases
  // nothing.
  runerror::Outcome placeAt(uint64_t offset, std::string_view bytes);
  // The next `size` bytes from the position are there already, placed: the position passes
  // over them.
  runerror::Outcome passOver(uint64_t size);
  // No longer laid out: the file ends at what has reached the system of what was printed, and
  // its room is that of writing block by block.
  runerror::Outcome dropLayout();

  size_t fill(char* into, size_t capacity) override;

 private:
  runerror::Outcome writeDirect(std::string_view run);
  // The run as block-by-block writing would write it now: held back within a reservation, or
  // written at once.
  std::optional<runerror::Failure> handOver(const char* data, size_t size);
  bool reserveFor(size_t size);
  std::optional<runerror::Failure> writeHeldBack();
  std::optional<runerror::Failure> writeNow(const char* data, size_t size);
  void releaseReserved();
  // The block where the next one fills: in `ahead` where it will join the blocks held back.
  void placeBlock() noexcept;
  // What is held back and in the block written now, at the position.
  std::optional<runerror::Failure> writeEverything();
  // The failure named after the file; with `release`, or for a full disk, the file released
  // first, so that program end does not try to write it out a second time.
  runerror::Fault writeFailure(runerror::Failure failure, bool release);
};

}  // namespace files
