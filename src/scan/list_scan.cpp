// The scan's passes: which read each one makes, and what it does when the list has changed.
#include "scan/list_scan.h"

#include "files/file_table.h"
#include "scan/first_read.h"
#include "scan/list_read.h"
#include "scan/second_read.h"
#include "scan/write_out.h"

using files::FileTable;
using runerror::Failure;
using runerror::Fault;
using runerror::Outcome;
using runerror::Result;

namespace scan {

ListScan::ListScan(FileTable& files, int16_t listFile, std::vector<std::string> keys,
                   ScanOptions options)
    : files_(files), listFile_(listFile), keys_(std::move(keys)), options_(std::move(options)) {}

ListScan::~ListScan() = default;

Outcome ListScan::pass(std::string_view key, ScanSink& sink) {
  const size_t index = passes_++;
  if (foretold_ && (index >= keys_.size() || keys_[index] != key)) {
    // Passes asked for in another order than foretold read the list themselves from here on.
    forget(sink);
    foretold_ = false;
  }
  Result<bool> done = false;
  switch (plan_) {
    case Plan::SecondRead: done = secondRead(index, key, sink); break;
    case Plan::Placed: done = placedPass(index, sink); break;
    case Plan::WriteOut: done = writeOutPass(index, key, sink); break;
    case Plan::OwnReads: break;
  }
  if (!done) return std::move(done).fault();
  if (!*done) return firstRead(index, key, sink);
  return Outcome::done();
}

Outcome ListScan::firstRead(size_t index, std::string_view key, ScanSink& sink) {
  forget(sink);
  // With passes to come, this read is the first of two: it goes along for them.
  if (foretold_ && options_.twoReads && index + 1 < keys_.size()) {
    first_ = std::make_unique<FirstRead>(index, keys_, options_.budget, options_.set);
  }
  Outcome read;
  lastLine_ = ownRead(key, sink, first_.get(), read).lastLine();
  if (!read || first_ == nullptr) return read;
  first_->endRead(files_.blockReader(listFile_).stamp());
  if (!first_->whole()) {
    first_.reset();
    return read;
  }
  std::vector<ScanSink::Section> sections;
  for (size_t pass = index + 1; pass < keys_.size(); ++pass) {
    const FirstRead::Word& word = first_->words()[first_->wordOf(pass)];
    sections.push_back({.key = keys_[pass], .lines = word.lines, .textBytes = word.textBytes});
  }
  // A layout for the next pass alone would place nothing: it is written out from the list as
  // it stands.
  plan_ = sections.size() > 1 && sink.layOut(sections) ? Plan::SecondRead : Plan::WriteOut;
  return read;
}

Result<bool> ListScan::secondRead(size_t index, std::string_view key, ScanSink& sink) {
  if (index != first_->read() + 1 || files_.blockReader(listFile_).stamp() != first_->stamp() ||
      !sink.atSection(0)) {
    return false;
  }
  const uint64_t place = sink.place();
  if (first_->allKept()) {
    // Every word's lines are kept: only the stretches that hold them are read again.
    WriteOut out(files_.blockReader(listFile_), sink, *first_, first_->wordOf(index),
                 first_->placedSections(), options_.firstLine, lastLine_);
    Result<bool> run = out.run();
    if (!run) return run;
    if (*run && files_.blockReader(listFile_).stamp() == first_->stamp()) {
      placed(sink, out.checkpoints());
      return true;
    }
  } else {
    // Some are only counted: the list is read again for the word, and searched for those.
    SecondRead second(*first_, sink, options_.firstLine, lastLine_);
    Outcome outcome;
    const ListRead read = ownRead(key, sink, &second, outcome);
    if (!outcome) return std::move(outcome).fault();
    const FirstRead::Word& own = first_->words()[first_->wordOf(index)];
    // Its own lines as many and as long as the first read counted them: the later sections
    // start where they were laid out.
    if (second.complete() && read.lastLine() == lastLine_ && read.lines() == own.lines &&
        read.textBytes() == own.textBytes &&
        files_.blockReader(listFile_).stamp() == first_->stamp()) {
      placed(sink, second.checkpoints());
      return true;
    }
  }
  if (Outcome back = takeBack(sink, place); !back) return std::move(back).fault();
  return false;
}

void ListScan::placed(ScanSink& sink, std::vector<std::vector<Checkpoint>> checkpoints) {
  sink.placed();
  checkpoints_ = std::move(checkpoints);
  first_->releaseRuns();
  plan_ = Plan::Placed;
}

Result<bool> ListScan::placedPass(size_t index, ScanSink& sink) {
  const size_t word = first_->wordOf(index);
  if (word == FirstRead::none || files_.blockReader(listFile_).stamp() != first_->stamp() ||
      !sink.atSection(index - first_->read() - 1)) {
    return false;
  }
  const uint64_t place = sink.place();
  scan::placedPass(sink, checkpoints_[word], options_.firstLine);
  // A change while the rows were made is a change under the word's pass, as a read of its own
  // would have met it.
  if (files_.blockReader(listFile_).stamp() == first_->stamp()) return true;
  if (Outcome back = takeBack(sink, place); !back) return std::move(back).fault();
  return false;
}

Result<bool> ListScan::writeOutPass(size_t index, std::string_view key, ScanSink& sink) {
  const size_t word = first_->wordOf(index);
  if (word == FirstRead::none) return false;
  if (!first_->words()[word].kept) {
    // Only counted: a read of its own, the other words' runs staying kept.
    Outcome read;
    ownRead(key, sink, nullptr, read);
    if (!read) return std::move(read).fault();
    return true;
  }
  if (files_.blockReader(listFile_).stamp() != first_->stamp()) return false;
  const uint64_t place = sink.place();
  // The stamp is looked at again at the end, for a change that came while the lines were
  // written out and left the lines themselves as they were.
  WriteOut out(files_.blockReader(listFile_), sink, *first_, word,
               std::vector<std::vector<size_t>>(first_->words().size()), options_.firstLine,
               lastLine_);
  Result<bool> run = out.run();
  if (!run) return run;
  if (*run && files_.blockReader(listFile_).stamp() == first_->stamp()) return true;
  if (Outcome back = takeBack(sink, place); !back) return std::move(back).fault();
  return false;
}

ListRead ListScan::ownRead(std::string_view key, ScanSink& sink, ReadCompanion* companion,
                           Outcome& outcome) {
  ListRead read(files_, listFile_, key, sink, options_.firstLine, companion);
  outcome = options_.path == ScanPath::Blocks ? read.byBlocks() : read.byLines();
  return read;
}

void ListScan::forget(ScanSink& sink) {
  if (plan_ == Plan::SecondRead || plan_ == Plan::Placed) sink.dropLayout();
  plan_ = Plan::OwnReads;
  first_.reset();
  checkpoints_.clear();
}

Outcome ListScan::takeBack(ScanSink& sink, uint64_t place) {
  // What the word has in the results so far came from a list that is no longer there: it goes,
  // and the word reads the list as it is now. Where it cannot go, the results would hold lines
  // of two lists under one heading: the run ends, the list's medium no longer the one it read.
  const std::string name = files_.blockReader(listFile_).name();
  forget(sink);
  if (!sink.takeBack(place)) return Fault(Failure::DiskMediaError).about(name);
  files_.reopenFile(listFile_);
  return Outcome::done();
}

}  // namespace scan
