// The table of numbered files: opening, the sharing rules, reading, the end test, closing and
// deleting.
#include "files/file_table.h"

#include <algorithm>
#include <new>

#include "files/capitals.h"
#include "files/file_records.h"
#include "files/names.h"
#include "files/open_file.h"
#include "files/printer.h"
#include "files/system_files.h"

using print::PrintDestination;
using runerror::CallSite;
using runerror::Failure;
using runerror::Fault;
using runerror::FileCloser;
using runerror::RunError;

namespace files {

// A print statement's destination: the file's own, its failures reported at the statement.
class FileTable::FilePrint final : public PrintDestination {
 public:
  FilePrint(FileTable& table, OpenFile& file) : table_(table), file_(&file) {}
  void bind(OpenFile& file) noexcept { file_ = &file; }

  int column() const override { return file_->column(); }
  int width() const override { return PrintDestination::unlimitedWidth; }
  void beginStatement(const CallSite& where) override { table_.run_.enterStatement(where); }
  void writeText(std::string_view text) override { table_.check(file_->writeText(text)); }
  void endLine() override { table_.check(file_->endLine()); }

 private:
  FileTable& table_;
  OpenFile* file_;
};

// The printer as a print statement's destination; it remembers the statement that sent the
// last byte, where the end of the print job reports its failure.
class FileTable::PrinterPrint final : public PrintDestination {
 public:
  explicit PrinterPrint(FileTable& table) : table_(table) {}

  int column() const override { return printer().column(); }
  int width() const override { return Printer::printerWidth; }
  void beginStatement(const CallSite& where) override { table_.run_.enterStatement(where); }
  void writeText(std::string_view text) override {
    if (!text.empty()) last_ = table_.run_.statement();
    table_.check(printer().writeText(text));
  }
  void endLine() override {
    last_ = table_.run_.statement();
    table_.check(printer().endLine());
  }
  const CallSite& lastStatement() const noexcept { return last_; }

 private:
  Printer& printer() const { return table_.records_->printer(); }

  FileTable& table_;
  CallSite last_{};
};

namespace {

constexpr int firstNumber = 1;
constexpr int lastNumber = 255;

using Table = FileRecords::Table;

// The open file that is the same file as `fullName` (or `id`, for a file reached by another name).
const OpenFile* sameFile(const Table& files, const std::string& fullName,
                         const std::optional<systemFiles::FileId>& id) {
  for (const auto& [number, file] : files) {
    if (file->fullName == fullName || (id && file->id == *id)) return file.get();
  }
  return nullptr;
}

bool contains(const std::vector<systemFiles::FileId>& ids, const systemFiles::FileId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The directory part and the last component of a full name.
std::pair<std::string, std::string> splitLast(const std::string& fullName) {
  const size_t slash = fullName.rfind('/');
  return {slash == 0 ? std::string("/") : fullName.substr(0, slash), fullName.substr(slash + 1)};
}

}  // namespace

FileTable::FileTable(RunError& run, const FileTableOptions& options)
    : run_(run),
      records_(std::make_unique<FileRecords>(options.printer)),
      files_(records_->files()),
      printerPrint_(std::make_unique<PrinterPrint>(*this)),
      options_(options) {
  records_->printer().setFollowStops(&followStops_);
}

FileTable::~FileTable() = default;

FileCloser& FileTable::closer() noexcept { return *records_; }

void FileTable::fail(const Fault& fault) { run_.raise(fault); }

// The run's hold on the directory of `path` (a path on disk), taken before anything in it is
// written or deleted: a second run there is refused, as a lock violation, and so is a run that
// cannot take the hold, since nothing would keep a second run out.
void FileTable::holdDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == 0 ? std::string("/") : path.substr(0, slash);
  switch (take(systemFiles::holdDirectory(directory))) {
    case systemFiles::DirectoryHold::Held: return;
    case systemFiles::DirectoryHold::HeldByAnotherRun:
      fail(Fault(Failure::PermissionDenied)
               .because("another run is using the directory ", directory));
    case systemFiles::DirectoryHold::Unreadable:
      fail(Fault(Failure::PermissionDenied)
               .because("no read permission to lock the directory ", directory));
  }
  fail(Failure::PermissionDenied);
}

OpenFile& FileTable::boundFile(int16_t number) {
  auto found = files_.find(number);
  if (found == files_.end()) fail(Failure::BadFileNameOrNumber);
  run_.nameSubject(found->second->name);
  return *found->second;
}

OpenFile& FileTable::inputFile(int16_t number) {
  OpenFile& file = boundFile(number);
  if (file.mode != FileMode::Input) fail(Failure::InputPastEndOfFile);
  return file;
}

void FileTable::openFile(std::string_view name, int16_t number, FileMode mode, CallSite where) {
  run_.enterStatement(where);
  // A failure names the file as it was looked for: in capitals, whatever was typed.
  const std::string usedName = capitals(name);
  run_.nameSubject(usedName);
  if (number < firstNumber || number > lastNumber || name.empty())
    fail(Failure::BadFileNameOrNumber);
  const std::string fullName = take(normaliseName(name, false));
  if (files_.count(number) != 0) fail(Failure::FileAlreadyOpen);
  const systemFiles::Located located = systemFiles::locate(fullName);
  const std::optional<systemFiles::FileId> id = systemFiles::identify(located.path);
  if (const OpenFile* other = sameFile(files_, fullName, id)) {
    // Only readers may share a file.
    if (other->mode != FileMode::Input || mode != FileMode::Input) fail(Failure::FileAlreadyOpen);
  }

  // A list reached through a link at an output name would be cut off by the first flush, or
  // read back as what the run wrote: whichever of the two opens comes second is refused, as a
  // sharing violation, before anything is changed.
  systemFiles::OutputName outputName;
  if (mode == FileMode::Output) {
    if (located.state != systemFiles::PathState::DirectoryMissing) holdDirectoryOf(located.path);
    outputName = systemFiles::examineOutputName(located);
    if (outputName.link && outputName.reached && contains(filesRead_, *outputName.reached)) {
      fail(Failure::PermissionDenied);
    }
  } else if (id && contains(linkTargets_, *id)) {
    fail(Failure::PermissionDenied);
  }

  std::unique_ptr<OpenFile> file(new (std::nothrow) OpenFile);
  if (mode == FileMode::Input && file)
    file->inputBlock.reset(new (std::nothrow) char[options_.inputBlockSize]);
  if (!file || (mode == FileMode::Input && !file->inputBlock)) fail(Failure::OutOfMemory);

  const systemFiles::Handle handle =
      take(mode == FileMode::Input ? systemFiles::openForInput(located)
                                   : systemFiles::openForOutput(located, outputName.link));
  if (mode == FileMode::Input) {
    filesRead_.push_back(handle.id);
  } else if (outputName.link && outputName.reached) {
    linkTargets_.push_back(*outputName.reached);
  }
  file->mode = mode;
  file->handle = handle.fd;
  file->regular = handle.regular;
  file->id = handle.id;
  file->truncatePending = mode == FileMode::Output;
  file->fullName = fullName;
  file->name = usedName;
  file->plan = options_.writeAhead;
  file->beforeBlockingRead = &beforeBlockingRead_;
  file->followStops = &followStops_;
  if (mode == FileMode::Input)
    file->reader.emplace(*file, file->inputBlock.get(), options_.inputBlockSize);
  files_.emplace(number, std::move(file));
  if (handle.fifo && mode == FileMode::Input) {
    // Bound first, so that a signal that ends the wait finds it in the table to close.
    if (beforeBlockingRead_) beforeBlockingRead_();
    // A stop or a continue is followed and the wait goes on; a hang-up or SIGTERM ends the run.
    while (!systemFiles::awaitWriter(handle.fd)) run_.checkSignals();
  }
}

PrintDestination& FileTable::fileDestination(int16_t number, CallSite where) {
  run_.enterStatement(where);
  OpenFile& file = boundFile(number);
  if (file.mode != FileMode::Output) fail(Failure::BadFileMode);
  std::unique_ptr<FilePrint>& print = filePrints_[static_cast<size_t>(number)];
  if (!print) {
    print = std::make_unique<FilePrint>(*this, file);
  } else {
    print->bind(file);
  }
  return *print;
}

PrintDestination& FileTable::printerDestination(CallSite where) {
  run_.enterStatement(where);
  return *printerPrint_;
}

void FileTable::endPrintJob() {
  if (!records_->printer().opened()) return;
  run_.enterStatement(printerPrint_->lastStatement());
  check(records_->printer().finishJob());
}

void FileTable::checkRead(OpenFile& file, ReadResult result) {
  // The data ended early because a read failed: that failure, not the end.
  if (file.readFault) {
    Fault fault = std::move(*file.readFault);
    file.readFault.reset();
    fail(fault);
  }
  if (result == ReadResult::AtEnd) fail(Failure::InputPastEndOfFile);
  if (result == ReadResult::TooLong) fail(Failure::IllegalFunctionCall);
}

std::string FileTable::readField(int16_t number, CallSite where) {
  run_.enterStatement(where);
  run_.checkSignals();
  std::string value;
  OpenFile& file = inputFile(number);
  checkRead(file, file.reader->readField(value));
  return value;
}

std::string FileTable::readLine(int16_t number, CallSite where) {
  std::string line;
  readLine(number, line, where);
  return line;
}

void FileTable::readLine(int16_t number, std::string& into, CallSite where) {
  run_.enterStatement(where);
  run_.checkSignals();
  OpenFile& file = inputFile(number);
  checkRead(file, file.reader->readLine(into));
}

bool FileTable::atEnd(int16_t number, CallSite where) {
  run_.enterStatement(where);
  OpenFile& file = boundFile(number);
  if (file.mode != FileMode::Input) fail(Failure::BadFileMode);
  const bool end = file.reader->atEnd();
  if (end) checkRead(file, ReadResult::Done);
  return end;
}

BlockReader FileTable::blockReader(int16_t number, CallSite where) {
  run_.enterStatement(where);
  return BlockReader(inputFile(number));
}

QuietLines FileTable::quietLines(int16_t number) {
  QuietLines quiet;
  const auto found = files_.find(number);
  if (found != files_.end() && found->second->mode == FileMode::Output) {
    quiet.file_ = found->second.get();
  }
  return quiet;
}

uint64_t FileTable::outputPosition(int16_t number) const {
  const auto found = files_.find(number);
  if (found == files_.end() || found->second->mode != FileMode::Output) return 0;
  return found->second->position();
}

bool FileTable::cutBack(int16_t number, uint64_t position) {
  const auto found = files_.find(number);
  return found != files_.end() && found->second->cutBack(position);
}

bool FileTable::layOut(int16_t number, uint64_t length) {
  const auto found = files_.find(number);
  return found != files_.end() && take(found->second->layOut(length));
}

void FileTable::placeAt(int16_t number, uint64_t offset, std::string_view bytes, CallSite where) {
  run_.enterStatement(where);
  OpenFile& file = boundFile(number);
  if (file.mode != FileMode::Output || file.laidOut == 0 || offset + bytes.size() > file.laidOut) {
    fail(Failure::BadFileMode);
  }
  check(file.placeAt(offset, bytes));
}

void FileTable::passOver(int16_t number, uint64_t size, CallSite where) {
  run_.enterStatement(where);
  OpenFile& file = boundFile(number);
  if (file.mode != FileMode::Output || file.laidOut == 0 || file.position() + size > file.laidOut) {
    fail(Failure::BadFileMode);
  }
  check(file.passOver(size));
}

void FileTable::dropLayout(int16_t number, CallSite where) {
  run_.enterStatement(where);
  const auto found = files_.find(number);
  if (found == files_.end() || found->second->mode != FileMode::Output) return;
  run_.nameSubject(found->second->name);
  check(found->second->dropLayout());
}

void FileTable::reopenFile(int16_t number, CallSite where) {
  run_.enterStatement(where);
  const std::string name = inputFile(number).name;
  closeRecord(number);
  openFile(name, number, FileMode::Input, where);
}

void FileTable::closeRecord(int number) {
  const auto found = files_.find(number);
  if (found != files_.end() && !found->second->released()) run_.nameSubject(found->second->name);
  check(records_->close(number));
}

void FileTable::closeFile(int16_t number, CallSite where) {
  run_.enterStatement(where);
  closeRecord(number);
}

void FileTable::deleteFile(std::string_view name, CallSite where) {
  run_.enterStatement(where);
  run_.nameSubject(capitals(name));
  const std::string fullName = take(normaliseName(name, true));
  const auto [directory, pattern] = splitLast(fullName);
  if (pattern.empty()) fail(Failure::FileNotFound);

  std::vector<std::pair<std::string, std::string>> matches;  // full name, path on disk
  if (hasWildcards(pattern)) {
    const systemFiles::Located place = systemFiles::locate(directory);
    if (place.state != systemFiles::PathState::Exists) fail(Failure::FileNotFound);
    for (const std::string& entry : systemFiles::normalFiles(place.path)) {
      const std::string upper = capitals(entry);
      if (isShortName(upper) && matchesWildcards(pattern, upper)) {
        matches.emplace_back((directory == "/" ? "" : directory) + "/" + upper,
                             (place.path == "/" ? "" : place.path) + "/" + entry);
      }
    }
  } else {
    const systemFiles::Located place = systemFiles::locate(fullName);
    if (place.state == systemFiles::PathState::Exists && systemFiles::isNormalFile(place.path)) {
      matches.emplace_back(fullName, place.path);
    }
  }
  if (matches.empty()) fail(Failure::FileNotFound);
  holdDirectoryOf(matches.front().second);
  for (const auto& [matchName, path] : matches) {
    if (sameFile(files_, matchName, systemFiles::identify(path)) != nullptr)
      fail(Failure::FileAlreadyOpen);
    if (const std::optional<Failure> error = systemFiles::removeFile(path)) fail(*error);
  }
}

}  // namespace files
