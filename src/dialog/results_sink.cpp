// RESULTS.TXT and the progress row as the scan's sink, and the layout of the later words' lines.
#include "dialog/results_sink.h"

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

// A section's lines are gathered up to this many bytes for one write at their place: one
// gathering per word, so that fifty words take under 2 MiB.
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

void ResultsSink::gather(Laid& section, std::string_view bytes) {
  if (section.held + bytes.size() > gatherSize) writeGathered(section);
  if (bytes.size() >= gatherSize) {
    // A long run of lines goes to its place straight from the list's block.
    files_.placeAt(resultsFile_, section.start + section.written, bytes);
    section.written += bytes.size();
    return;
  }
  if (!section.gathered) section.gathered = std::make_unique_for_overwrite<char[]>(gatherSize);
  std::memcpy(section.gathered.get() + section.held, bytes.data(), bytes.size());
  section.held += bytes.size();
}

void ResultsSink::placeLine(size_t section, std::string_view line) {
  Laid& laid = laid_[section];
  if (laid.held + line.size() + lineEnd > gatherSize) writeGathered(laid);
  if (line.size() + lineEnd > gatherSize) {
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
