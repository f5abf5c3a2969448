#pragma once
// The scan of one list for a run of words, one word's pass at a time, in the order the dialog
// asks for them. Each pass gives exactly what reading the list line by line for that word
// gives: the same lines to the sink, the same progress rows, the same failure at the same line.
//
// A regular list is read at most twice for all words. The first read, the first word's own,
// searches every later word too, counting its lines and keeping them as runs within a memory
// budget: the counts tell where each word's lines will stand in the results. Where the results
// can be laid out at that length, the second read, the next word's own, puts every later word's
// lines at their places, from the kept runs or by searching again; the later passes read nothing
// and make their progress rows. Where no layout can be had, a kept word's lines are re-read from
// the list in its own pass; a list that is not a regular file, or one that changed since it was
// read, is read again for the word.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runerror/fault.h"
#include "scan/scan_sink.h"
#include "scan/set_kernel.h"

namespace files {
class FileTable;
}

namespace scan {

enum class ScanPath {
  Blocks,  // whole stretches of the list's block at a time, the exact reader where needed
  Lines,   // every line through the exact reader, one at a time
};

struct ScanOptions {
  ScanPath path = ScanPath::Blocks;
  bool twoReads = true;  // false: every word reads the list itself
  // Bytes for the kept runs of all later words together.
  size_t budget = size_t{6} << 20;
  // How a block is searched for the words the first read goes along for.
  SetChoice set = {};
  // The number of the first line: 1 in the dialog; a test of the line counter starts near its
  // end.
  int32_t firstLine = 1;
};

class FirstRead;
class ListRead;
class ReadCompanion;
struct Checkpoint;

class ListScan {
 public:
  // keys: the words in capitals, in the order their passes are expected, as far as they are
  // known; a pass for another key than the one expected just reads the list itself.
  ListScan(files::FileTable& files, int16_t listFile, std::vector<std::string> keys,
           ScanOptions options = {});
  ~ListScan();
  ListScan(const ListScan&) = delete;
  ListScan& operator=(const ListScan&) = delete;

  // One word's pass over the list open under listFile; key is the word in capitals. It ends
  // after the last line, or with the failure the line counter or a read of the list past its
  // block meets, for the caller to report. What the file table and the sink raise ends the run
  // as they raise it.
  runerror::Outcome pass(std::string_view key, ScanSink& sink);

 private:
  // What the passes after the first read do.
  enum class Plan {
    OwnReads,    // each reads the list itself
    SecondRead,  // the next reads it again, and places the later words' lines
    Placed,      // their lines are in the results
    WriteOut,    // no layout could be had: a kept word's lines are re-read in its pass
  };
  runerror::Outcome firstRead(size_t index, std::string_view key, ScanSink& sink);
  runerror::Result<bool> secondRead(size_t index, std::string_view key, ScanSink& sink);
  // The second read has placed the later words' lines: their passes make their rows.
  void placed(ScanSink& sink, std::vector<std::vector<Checkpoint>> checkpoints);
  runerror::Result<bool> placedPass(size_t index, ScanSink& sink);
  runerror::Result<bool> writeOutPass(size_t index, std::string_view key, ScanSink& sink);
  // The read's failure, if any, is in `outcome`.
  ListRead ownRead(std::string_view key, ScanSink& sink, ReadCompanion* companion,
                   runerror::Outcome& outcome);
  // The plan for the later passes let go, and the layout with it.
  void forget(ScanSink& sink);
  // The list found changed under a pass that has handed lines over since `place`: they go, or
  // the pass fails where they cannot.
  runerror::Outcome takeBack(ScanSink& sink, uint64_t place);

  files::FileTable& files_;
  const int16_t listFile_;
  const std::vector<std::string> keys_;
  const ScanOptions options_;
  size_t passes_ = 0;
  bool foretold_ = true;  // the passes so far came as the keys foretold them
  int32_t lastLine_ = 0;  // the last line of the list as the first read read it
  Plan plan_ = Plan::OwnReads;
  std::unique_ptr<FirstRead> first_;
  std::vector<std::vector<Checkpoint>> checkpoints_;  // of the first read's words, once placed
};

}  // namespace scan
