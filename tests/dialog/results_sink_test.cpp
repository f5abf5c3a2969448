// The later words' lines placed at their sections of RESULTS.TXT land byte for byte where the
// layout put them, however the sections' starts and the lines fall against the edges the
// gathered writes end at, and whether they come a line or a run of lines at a time.
#include "dialog/results_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "dialog/search_dialog.h"
#include "files/file_table.h"
#include "files/file_test_support.h"
#include "runerror/run_error.h"

using console::TextScreen;
using files::FileMode;
using files::FileTable;
using print::ItemEnd;
using print::printItem;
using runerror::RunError;

namespace {

// The edge the writes of a section's lines end at, as the sink gathers them.
constexpr size_t edge = 32 * 1024;

// A piece handed to the sink: one line (its CR LF added by the sink) or a run of whole lines
// with their CR LFs, as the second read hands them from the list's block.
struct Piece {
  bool run;
  std::string bytes;
};

struct Placed {
  std::string key;
  std::vector<Piece> pieces;
};

std::string lineOf(size_t length, char fill) {
  std::string line(length, fill);
  if (length > 0) line.back() = '|';
  return line;
}

// A run of `count` lines of `length` bytes, each with its CR LF.
std::string runOf(size_t count, size_t length, char fill) {
  std::string run;
  for (size_t i = 0; i < count; ++i)
    run += lineOf(length, static_cast<char>(fill + i % 20)) + "\r\n";
  return run;
}

std::string headingOf(const std::string& key) {
  return std::string(dialog::verticalTab) + "\r\n" + std::string(dialog::resultsFrom) + key +
         "\r\n" + std::string(dialog::verticalTab) + "\r\n";
}

class ResultsSinkTest : public TempDirTest {
 protected:
  // `before` written in order, the sections laid out after it and their pieces placed a piece of
  // each in turn, as the second read goes down the list; then every section's pass, which
  // writes the heading and passes over the lines, and the form feed. What the file holds then.
  static std::string placeAll(const std::string& before, const std::vector<Placed>& sections) {
    RunError end;
    TextScreen screen{end};
    FileTable files(end, {});
    files.openFile("RESULTS.TXT", 6, FileMode::Output);
    printItem(files.fileDestination(6), before, ItemEnd::Continue);
    dialog::ResultsSink sink(screen.print(), files, 6, end);
    std::vector<scan::ScanSink::Section> layout;
    for (const Placed& section : sections) {
      scan::ScanSink::Section laid{.key = section.key};
      for (const Piece& piece : section.pieces) {
        const auto lines =
            piece.run
                ? static_cast<uint64_t>(std::count(piece.bytes.begin(), piece.bytes.end(), '\n'))
                : 1;
        laid.lines += lines;
        laid.textBytes += piece.bytes.size() - (piece.run ? 2 * lines : 0);
      }
      layout.push_back(laid);
    }
    EXPECT_TRUE(sink.layOut(layout));
    for (size_t turn = 0;; ++turn) {
      bool any = false;
      for (size_t s = 0; s < sections.size(); ++s) {
        if (turn >= sections[s].pieces.size()) continue;
        any = true;
        const Piece& piece = sections[s].pieces[turn];
        if (piece.run) {
          sink.placeLines(s, piece.bytes);
        } else {
          sink.placeLine(s, piece.bytes);
        }
      }
      if (!any) break;
    }
    sink.placed();
    for (size_t s = 0; s < sections.size(); ++s) {
      dialog::writeWordHeading(files, 6, sections[s].key);
      sink.passPlaced(layout[s].lines, layout[s].textBytes);
    }
    printItem(files.fileDestination(6), dialog::formFeed, ItemEnd::EndLine);
    files.closeFile(6);
    return readFile("RESULTS.TXT");
  }

  static std::string expected(const std::string& before, const std::vector<Placed>& sections) {
    std::string want = before;
    for (const Placed& section : sections) {
      want += headingOf(section.key);
      for (const Piece& piece : section.pieces) want += piece.bytes + (piece.run ? "" : "\r\n");
    }
    return want + std::string(dialog::formFeed) + "\r\n";
  }
};

TEST_F(ResultsSinkTest, PlacedLinesLandWhereTheLayoutPutThemWhereverTheEdgesFall) {
  const std::string key = "WORD";
  const size_t heading = headingOf(key).size();
  // Bytes before the first section so that its lines start this far before an edge.
  const auto startingBefore = [&](size_t distance) {
    return std::string(edge - distance - heading, 'b');
  };
  std::vector<Piece> manyLines;
  for (size_t i = 0; i < 2000; ++i) manyLines.push_back({false, lineOf(60 + i % 17, 'a')});
  std::vector<Piece> manyRuns;
  for (size_t i = 0; i < 300; ++i) manyRuns.push_back({true, runOf(1 + i % 7, 64, 'A')});

  struct Case {
    const char* what;
    std::string before;
    std::vector<Placed> sections;
  };
  // A line of 68 bytes first, then the many lines.
  const auto afterA68 = [&] {
    std::vector<Piece> pieces{{false, lineOf(68, 'x')}};
    pieces.insert(pieces.end(), manyLines.begin(), manyLines.end());
    return pieces;
  };
  const Case cases[] = {
      {"a line across an edge just after the section's start",
       startingBefore(3),
       {{key, afterA68()}}},
      {"a line with its line end ending on an edge", startingBefore(70), {{key, afterA68()}}},
      {"the line end split by an edge", startingBefore(69), {{key, afterA68()}}},
      {"the line's last byte before an edge", startingBefore(68), {{key, afterA68()}}},
      {"a line longer than the gathering, then short ones",
       startingBefore(100),
       {{key, {{false, lineOf(3 * edge + 5, 'L')}, {false, lineOf(7, 'y')}}}}},
      {"a first run of two gatherings and more, from a start off the edges",
       startingBefore(1000),
       {{key, {{true, runOf(1000, 68, 'A')}, {true, runOf(3, 68, 'a')}}}}},
      {"a run exactly one gathering long, from an edge",
       std::string(2 * edge - heading, 'b'),
       {{key, {{true, runOf(512, 62, 'A')}, {true, runOf(2, 62, 'a')}}}}},
      {"many lines over many edges, in three sections placed by turns",
       startingBefore(17),
       {{key, manyLines}, {"SECOND", manyRuns}, {"THIRD", manyLines}}},
      {"an empty section between two",
       startingBefore(5),
       {{key, {{false, lineOf(40, 'x')}}}, {"EMPTY", {}}, {"LAST", manyLines}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = placeAll(c.before, c.sections);
    const std::string want = expected(c.before, c.sections);
    ASSERT_EQ(got.size(), want.size());
    size_t at = 0;
    while (at < got.size() && got[at] == want[at]) ++at;
    EXPECT_EQ(at, got.size()) << "first differing byte";
  }
}

}  // namespace
