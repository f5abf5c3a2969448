#pragma once
// The write-out of a kept word where the results cannot be laid out (no room to be had at once,
// a file-size limit below their length, a file system that cannot reserve): in the word's own
// pass its lines are re-read from the list where the first read found them, in large reads, and
// handed to the sink with the progress rows between them, as the word's own read would. Each
// line is checked against what the first read found there, since the list may have been changed
// in place since (the stamp does not always tell in time): at a read that comes back short or a
// line end that moved, the write-out stops, the list changed.
#include <cstdint>
#include <string_view>

#include "files/block_access.h"
#include "scan/kept_matches.h"
#include "scan/scan_sink.h"

namespace scan {

// The kept runs of `key`'s lines in the list as it was `listSize` bytes long, handed to the sink
// with the progress rows of the lines from firstLine to lastLine; false where the list is found
// changed, the sink then holding what it was handed up to there.
bool writeOut(BlockReader list, ScanSink& sink, std::string_view key, uint64_t listSize, const KeptMatches& runs,
              int32_t firstLine, int32_t lastLine);

}  // namespace scan
