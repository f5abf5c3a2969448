#pragma once
// The system calls of the file service, and the one place where a system error becomes a
// run-time error's number. Every failure is returned, never raised: the file table reports it at
// its statement, once it has tidied what the failure leaves.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/printer_command.h"
#include "runerror/failure.h"
#include "runerror/fault.h"

namespace files {

namespace systemFiles {

runerror::Result<std::string> currentDirectory();

enum class PathState {
  Exists,            // the path names something that exists
  Missing,           // the directories exist; the last component does not
  DirectoryMissing,  // a directory on the way is missing or not a directory
};

struct Located {
  std::string path;  // the path on disk
  PathState state;
};

// Each component of an absolute full name is found by its exact name, else by a name that
// differs from it only in case (the first such name in byte order). A missing last component
// keeps its upper-case name.
Located locate(const std::string& fullName);

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> identify(const std::string& path);

struct Handle {
  int fd;
  bool regular;  // only a regular file can be cut off
  FileId id;
  bool fifo = false;  // a named pipe: its data come once a writer has opened it
};
runerror::Result<Handle> openForInput(const Located& where);
// A named pipe opened for input: waits until a writer has opened it and written, or has come and
// gone (an empty list), as reading programs do. Any signal the run follows (a hang-up, SIGTERM, a
// stop) ends the wait as interrupted, for the caller to follow and, if the run goes on, wait again.
runerror::Outcome awaitWriter(int fd);

// The run's hold on a directory it writes in: an advisory lock on the directory itself, taken
// once and kept until the process ends, when the system lets it go whatever the end. Another
// run's hold is never waited for. The lock needs the directory open for reading: a directory
// the run may not read cannot be held, and one that cannot be opened otherwise (gone, no
// descriptor left) fails as an open would. Only a file system
// without locks lets the run go on without a hold.
enum class DirectoryHold { Held, HeldByAnotherRun, Unreadable };
runerror::Result<DirectoryHold> holdDirectory(const std::string& path);

// What stands at a name about to be opened for output. A link there, symbolic or a file that
// has other names too, is never written through: the name is given a file of its own.
struct OutputName {
  bool link = false;
  std::optional<FileId> reached;  // the file the name leads to now, if any
};
OutputName examineOutputName(const Located& where);
// Opens the named file for writing without changing it (the first flush cuts it off), or
// creates it. With `replace`, or when a link is found there at the open itself, the name is
// first taken from what it stood for and given a new empty file; no other file ever changes.
runerror::Result<Handle> openForOutput(const Located& where, bool replace);

// One read of up to `capacity` bytes; 0 at the end. A signal the run follows (a hang-up, SIGTERM,
// a stop) that interrupts a read that waits (a slow device, a pipe) ends it as interrupted.
runerror::Result<size_t> readBlock(int fd, char* into, size_t capacity);
// One read of up to `capacity` bytes from `offset`, as readBlock, leaving the file's own position
// where it was.
runerror::Result<size_t> readBlockAt(int fd, uint64_t offset, char* into, size_t capacity);
// One write; fewer bytes written than asked is a full disk.
[[nodiscard]] std::optional<runerror::Failure> writeBlock(int fd, const char* data, size_t size);
[[nodiscard]] std::optional<runerror::Failure> cutOff(int fd);
// The file cut to `length` bytes and its position set there; false where the system refuses.
[[nodiscard]] bool cutBackTo(int fd, uint64_t length);
// Reserves the file's space for [from, to) without changing its length; false if the system
// cannot (no room, no support, a file-size limit below `to`). A reservation that failed may
// have taken part of the room all the same: releaseSpace gives it back.
bool reserveSpace(int fd, uint64_t from, uint64_t to);
// Gives back what was reserved past the file's length.
void releaseSpace(int fd);
// The file made at least `to` bytes long, its room for [from, to) taken; false if the system
// cannot (no room, no support, a file-size limit below `to`). A refusal may have taken part of
// the room, or changed the length, all the same.
bool reserveLength(int fd, uint64_t from, uint64_t to);
// The bytes written at `offset`, leaving the file's own position where it was; the system
// taking none of them is a full disk.
[[nodiscard]] std::optional<runerror::Failure> writeBlockAt(int fd, uint64_t offset,
                                                            const char* data, size_t size);
// The file's position set to `offset`.
[[nodiscard]] std::optional<runerror::Failure> seekTo(int fd, uint64_t offset);
// The file cut to `length` bytes and its position set there.
[[nodiscard]] std::optional<runerror::Failure> cutAt(int fd, uint64_t length);
[[nodiscard]] std::optional<runerror::Failure> closeHandle(int fd);

// The normal files of a directory (no directories, no names starting with a dot), sorted.
std::vector<std::string> normalFiles(const std::string& directory);
// A regular file whose name does not start with a dot.
bool isNormalFile(const std::string& path);
[[nodiscard]] std::optional<runerror::Failure> removeFile(const std::string& path);

runerror::Result<PrinterLink> openPrinterDevice(const std::string& path);
// A hang-up or SIGTERM while a command keeps the byte waiting ends the wait as interrupted, and
// so does a signal the run follows that interrupts a write that waits.
runerror::Outcome sendByte(PrinterLink& link, unsigned char byte);

}  // namespace systemFiles

}  // namespace files
