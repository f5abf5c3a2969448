#pragma once
// The scan of one list for a run of words, one word's pass at a time, in the order the dialog
// asks for them. Each pass gives exactly what reading the list line by line for that word
// gives: the same lines to the sink, the same progress rows, the same failure at the same line.
//
// The list is read once for all words where it can be: while the first word's pass reads each
// block, the block is searched for every later word as well, and their matches are kept
// (delta-coded, within a memory budget); a later word's pass then writes its lines out from
// there, re-reading them from the list in large reads. A word whose matches would pass the
// budget, a list that is not a regular file, and a list that changed since it was read get a
// read of their own, line by line as ever.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_sink.h"
#include "scan/set_kernel.h"

class FileTable;

namespace scan {

enum class ScanPath {
  Blocks,  // whole stretches of the list's block at a time, the exact reader where needed
  Lines,   // every line through the exact reader, one at a time
};

struct ScanOptions {
  ScanPath path = ScanPath::Blocks;
  bool onePass = true;  // false: every word reads the list itself
  // Bytes for the kept matches of all later words together.
  size_t budget = size_t{6} << 20;
  // How a block is searched for the words whose matches are kept.
  SetChoice set = {};
  // The number of the first line: 1 in the dialog; a test of the line counter starts near its
  // end.
  int32_t firstLine = 1;
};

// Letters a to z become A to Z; every other byte stays as it is. Into a caller's text, whose
// storage is kept.
void capitalsInto(std::string_view text, std::string& into);

class ListScan {
 public:
  // keys: the words in capitals, in the order their passes are expected, as far as they are
  // known; a pass for another key than the one expected just reads the list itself.
  ListScan(FileTable& files, int16_t listFile, std::vector<std::string> keys, ScanOptions options = {});
  ~ListScan();
  ListScan(const ListScan&) = delete;
  ListScan& operator=(const ListScan&) = delete;

  // One word's pass over the list open under listFile; key is the word in capitals. It ends
  // after the last line, or the run ends with the failure a read, a write or the line counter
  // meets.
  void pass(std::string_view key, ScanSink& sink);

  struct Collector;  // list_scan.cpp

 private:
  void ownPass(std::string_view key, ScanSink& sink, Collector* collector);
  // The lines of the kept word in `slot` written out from the list; false, with nothing of them
  // left in the sink, where the list is no longer the one its matches were kept from.
  bool writeOut(size_t slot, ScanSink& sink);

  FileTable& files_;
  const int16_t listFile_;
  const std::vector<std::string> keys_;
  const ScanOptions options_;
  size_t passes_ = 0;
  int32_t lastLine_ = 0;  // the last line of the list as the first pass read it
  std::unique_ptr<Collector> collector_;
};

}  // namespace scan
