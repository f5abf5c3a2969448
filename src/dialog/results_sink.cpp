// RESULTS.TXT and the progress row as the scan's sink, and the layout of the later words' lines.
#include "dialog/results_sink.h"

#include <algorithm>
#include <cstring>

#include "print/print_item.h"

using console::ScreenPrint;
using files::FileTable;
using print::ItemEnd;
using print::printItem;
using runerror::RunError;

namespace dialog {
namespace {

// Every line ends in CR LF.
constexpr uint64_t lineEnd = 2;

// The bytes of the heading lines before a word's lines, for a word of `length` bytes.
uint64_t headingBytes(size_t length) {
  return 2 * (verticalTab.size() + lineEnd) + resultsFrom.size() + length + lineEnd;
}

// A section's lines are gathered for one write at their place, one gathering per word, so that
// fifty words take under 2 MiB. The writes end at multiples of this size in the file (but a
// section's last): the page cache takes a write that fills its pages whole in large pages,
// and frees them as such when the file is next emptied, while writes across their edges cost
// about twice as much, and as much again when the file is emptied.
constexpr size_t gatherSize = 32 * 1024;

}  // namespace

ResultsSink::ResultsSink(ScreenPrint& screen, FileTable& files, int16_t resultsFile, RunError& end)
    : screen_(screen),
      files_(files),
      resultsFile_(resultsFile),
      end_(end),
      quiet_(files.quietLines(resultsFile)) {}

ResultsSink::~ResultsSink() = default;

void ResultsSink::safePoint() { end_.checkSignals(); }

void ResultsSink::matchingLine(std::string_view line) {
  printItem(files_.fileDestination(resultsFile_), line, ItemEnd::EndLine);
}

void ResultsSink::linesPassed(int32_t first, int32_t last) {
  screen_.printCounted(scanProgress, first, last);
}

bool ResultsSink::layOut(std::span<const Section> sections) {
  laid_.clear();
  // The present pass's lines end here; each later word's heading follows the lines before it.
  uint64_t at = place();
  for (const Section& section : sections) {
    at += headingBytes(section.key.size());
    laid_.emplace_back().start = at;
    at += section.textBytes + lineEnd * section.lines;
  }
  at += formFeed.size() + lineEnd;
  if (laid_.empty() || !files_.layOut(resultsFile_, at)) {
    laid_.clear();
    return false;
  }
  return true;
}

bool ResultsSink::atSection(size_t section) {
  return section < laid_.size() && place() == laid_[section].start;
}

void ResultsSink::writeGathered(Laid& section) {
  if (section.held == 0) return;
  files_.placeAt(resultsFile_, section.start + section.written,
                 std::string_view(section.gathered.get(), section.held));
  section.written += section.held;
  section.held = 0;
}

size_t ResultsSink::toEdge(const Laid& section) {
  const uint64_t at = section.start + section.written + section.held;
  return gatherSize - static_cast<size_t>(at % gatherSize);
}

void ResultsSink::gather(Laid& section, std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t edge = toEdge(section);
    if (section.held == 0 && bytes.size() >= gatherSize) {
      // A long run of lines goes to its place straight from the list's block, up to an edge.
      const size_t direct = bytes.size() - (bytes.size() - edge) % gatherSize;
      files_.placeAt(resultsFile_, section.start + section.written, bytes.substr(0, direct));
      section.written += direct;
      bytes.remove_prefix(direct);
      continue;
    }
    if (!section.gathered) section.gathered = std::make_unique_for_overwrite<char[]>(gatherSize);
    const size_t taken = std::min(bytes.size(), edge);
    std::memcpy(section.gathered.get() + section.held, bytes.data(), taken);
    section.held += taken;
    bytes.remove_prefix(taken);
    if (taken == edge) writeGathered(section);
  }
}

void ResultsSink::placeLine(size_t section, std::string_view line) {
  Laid& laid = laid_[section];
  const size_t edge = toEdge(laid);
  if (line.size() + lineEnd > edge) {
    // Across an edge: in two writes, each ending where a write may.
    gather(laid, line);
    gather(laid, "\r\n");
    return;
  }
  if (!laid.gathered) laid.gathered = std::make_unique_for_overwrite<char[]>(gatherSize);
  char* to = laid.gathered.get() + laid.held;
  std::memcpy(to, line.data(), line.size());
  to[line.size()] = '\r';
  to[line.size() + 1] = '\n';
  laid.held += line.size() + lineEnd;
  if (line.size() + lineEnd == edge) writeGathered(laid);
}

void ResultsSink::placeLines(size_t section, std::string_view lines) {
  // The list's CR LF line ends are the results' own.
  gather(laid_[section], lines);
}

void ResultsSink::placed() {
  for (Laid& section : laid_) {
    writeGathered(section);
    section.gathered.reset();
  }
}

void ResultsSink::passPlaced(uint64_t lines, uint64_t textBytes) {
  files_.passOver(resultsFile_, textBytes + lineEnd * lines);
}

void ResultsSink::dropLayout() {
  laid_.clear();
  files_.dropLayout(resultsFile_);
}

}  // namespace dialog
