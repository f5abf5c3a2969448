// The redirected standard output: the bytes that reach the stream, the column counted on it,
// and the screen handing its print path over to it.
#include "console/stream_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "console/counted_rows.h"
#include "console/text_screen.h"
#include "support/run_end.h"

using console::Cell;
using console::CountedRow;
using console::screenColumns;
using console::ScreenFrame;
using console::screenRows;
using console::StreamWriter;
using console::TextScreen;
using print::ItemEnd;
using print::printItem;

namespace {

// A pipe whose read end does not block, so a test can look at what has arrived so far without
// waiting for more. Nobody reads while the writer writes, so the output has to fit into the pipe.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    closeRead();
    close(fds_[1]);
  }
  int writeEnd() const { return fds_[1]; }
  void closeRead() {
    // Also called by the destructor; the -1 keeps a descriptor closed early from being closed
    // twice, when its number may already belong to another file.
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  std::string drain() {
    std::string got;
    char buffer[4096];
    ssize_t n;
    // An empty pipe makes read return -1 here instead of waiting, an end of file 0; both end the
    // loop.
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0)
      got.append(buffer, static_cast<size_t>(n));
    return got;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(StreamWriter, BytesOnTheStream) {
  struct Case {
    const char* name;
    std::string text;
    bool endLine;
    std::string bytes;
  };
  // The control codes are given with their length, 6, because the last is a NUL, at which a plain
  // C string would end.
  const Case cases[] = {
      {"line feed and carriage return each become CR LF", "a\nb\rc", false, "a\r\nb\r\nc"},
      {"a line end is CR LF", "abc", true, "abc\r\n"},
      {"other control codes pass unchanged", std::string("\a\t\x0b\x0c\x1c\x00", 6), false,
       std::string("\a\t\x0b\x0c\x1c\x00", 6)},
      {"high codes pass unchanged", "\xB0\xDF\xFF", false, "\xB0\xDF\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made before the writer and so destroyed after it: a flush in the writer's destructor still
    // finds the descriptor open.
    Pipe p;
    StreamWriter w(p.writeEnd());
    w.writeText(c.text);
    if (c.endLine) w.endLine();
    EXPECT_EQ(p.drain(), "") << "written before a flush";
    w.flush();
    EXPECT_EQ(p.drain(), c.bytes);
  }
}

TEST(StreamWriter, ColumnCountedOnTheStream) {
  struct Case {
    const char* name;
    std::string text;
    int column;
  };
  // Columns count from 1 and tab stops lie at 9, 17 and so on: abc leaves column 4 and a tab goes
  // to 9, while after eight characters the column is already 9 and a tab goes on to 17.
  const Case cases[] = {
      {"starts at 1", "", 1},
      {"each character", "abc", 4},
      {"vertical tab and form feed", "ab\x0b", 1},
      {"form feed", "ab\x0c", 1},
      {"line feed", "ab\ncd", 3},
      {"bell counts", "\a", 2},
      {"tab to the next stop", "abc\t", 9},
      {"tab on a stop", "abcdefgh\t", 17},
      {"no wrap at 80", std::string(100, 'x'), 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe p;
    StreamWriter w(p.writeEnd());
    w.writeText(c.text);
    // Asked without a flush: the column follows the text as it is handed over, not as it reaches
    // the stream.
    EXPECT_EQ(w.column(), c.column);
  }
}

TEST(StreamWriter, RawBytesAndDestructorFlush) {
  Pipe p;
  {
    StreamWriter w(p.writeEnd());
    w.writeRaw("\r\nFile not found");
    // The line break sets the column to 1 and the 14 characters of the message move it to 15.
    EXPECT_EQ(w.column(), 15);
    w.writeRaw("\r\n");
    EXPECT_EQ(w.column(), 1);
  }
  // No flush was called; the bytes got here when the writer was destroyed at the end of the block
  // above.
  EXPECT_EQ(p.drain(), "\r\nFile not found\r\n");
}

TEST(StreamWriter, AClosedReaderIsIgnored) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  // Writing to a pipe without a reader raises SIGPIPE, which would by default kill the test
  // program; ignored, it lets the write fail with an error instead. The old disposition is put
  // back at the end.
  sigaction(SIGPIPE, &ignore, &old);
  {
    Pipe p;
    p.closeRead();
    StreamWriter w(p.writeEnd());
    w.writeText(std::string(200000, 'x'));
    w.flush();
    w.writeText("more");
    // The failed output still counts: 200000 + 4 characters from column 1 give 200005.
    EXPECT_EQ(w.column(), 200005);
  }
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(StreamWriter, RedirectedScreenPrintsToTheStreamOnly) {
  Pipe p;
  StreamWriter w(p.writeEnd());
  TextScreen s{endBeforeTheRun()};
  s.redirectTo(&w);
  s.print().setColours(14, 4);
  s.print().clear();
  s.print().moveCursor(20, 48);
  // Starts at column 1 of the stream, wherever moveCursor put the model's cursor, so the 81
  // characters go out without a line break before them.
  printItem(s.print(), std::string(81, 'x'), ItemEnd::EndLine);
  printItem(s.print(), std::string(70, 'a'), ItemEnd::Continue);
  printItem(s.print(), std::string(11, 'b'), ItemEnd::EndLine);  // from column 71 it does not fit
  // Also flushes the stream, which is why no call to w.flush() is needed before the pipe is read.
  s.sync();
  EXPECT_EQ(p.drain(), std::string(81, 'x') + "\r\n" + std::string(70, 'a') + "\r\n" +
                           std::string(11, 'b') + "\r\n");
  // The model keeps what clear, setColours and moveCursor did, and nothing of the print.
  EXPECT_EQ(s.state().row, 20);
  EXPECT_EQ(s.state().column, 48);
  const ScreenFrame frame = s.frames().takeFrame();
  for (int r = 1; r <= screenRows; ++r) {
    for (int c = 1; c <= screenColumns; ++c)
      ASSERT_EQ(frame.cell(r, c), (Cell{' ', 0x4E})) << r << "," << c;
  }
  // Asked through the print path, the column is the stream's, not the model's 48.
  EXPECT_EQ(s.print().column(), 1);
}

// A file for output too large for a pipe, read back whole.
class StreamFile {
 public:
  StreamFile() : file_(std::tmpfile()) { EXPECT_NE(file_, nullptr); }
  ~StreamFile() { std::fclose(file_); }
  int fd() const { return fileno(file_); }
  std::string contents() const {
    std::string got;
    char buffer[65536];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd(), buffer, sizeof buffer, at)) > 0; at += n) {
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  std::FILE* file_;
};

::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  // Shows up to 60 bytes ahead of the first difference: at byte 100 the extract starts at 40.
  // Below 60 it starts at 0, since the unsigned subtraction would wrap round.
  const size_t from = at < 60 ? 0 : at - 60;
  return ::testing::AssertionFailure()
         << got.size() << " bytes instead of " << want.size() << ", apart from byte " << at
         << ":\n  got  " << ::testing::PrintToString(got.substr(from, 120)) << "\n  want "
         << ::testing::PrintToString(want.substr(from, 120));
}

// Every statement reaches the stream, byte for byte as made one by one, whatever stands before
// it on the stream and however the numbers are split between calls.
TEST(StreamWriter, CountedRowsAreTheirStatementsByteForByte) {
  using counted::Call;
  using counted::Then;
  CountedRow otherLabel = counted::scanRow;
  otherLabel.label = "LINE\nNUMBER\r";  // line ends inside the label
  CountedRow rowOn25 = counted::withPlaces(counted::scanRow, 25, 1, 25, 70);
  struct Case {
    const char* name;
    std::string before;  // printed with no line end before the first call
    std::vector<Call> calls;
    bool keyLine = false;
  };
  const std::vector<Case> cases = {
      {"at column 1", "", {{1, 12}}},
      {"from column 50 the label starts a line", std::string(49, 'x'), {{1, 3}}},
      {"from column 30 it fits", std::string(29, 'x'), {{7, 7}, {8, 9}}},
      {"99999 to 100000", "", {{99'990, 100'010}}},
      {"a long run", "", {{1, 120'000}}},
      {"blocks whose upper digits change two and three at a time",
       "",
       {{185'000, 215'000}, {995'000, 1'005'000}, {1'995'000, 2'005'000}}},
      {"up to the largest number", "", {{INT32_MAX - 25'000, INT32_MAX}}},
      {"runs that follow each other",
       "",
       {{9'990, 10'005}, {10'006, 20'010}, {20'011, 20'011}, {20'012, 29'999}, {30'000, 30'000}}},
      {"runs out of order",
       "",
       {{50'005, 50'008}, {50'001, 50'004}, {3, 4}, {60'000, 60'002}, {59'999, 59'999}}},
      {"other output between runs",
       "",
       {{1, 15'000, Then::Print},
        {15'001, 15'002, Then::Flush},
        {15'003, 40'000, Then::Report},
        {40'001, 40'001}}},
      {"below zero", "", {{-12, 12}}},
      {"two labels in turn",
       "",
       {{1, 3},
        {4, 6, Then::Nothing, &otherLabel},
        {7, 20'000},
        {20'001, 30'000, Then::Nothing, &otherLabel}}},
      {"the key line shown", std::string(70, 'x'), {{1, 11'000, Then::Print}}, true},
      {"on row 25", std::string(70, 'x'), {{1, 11'000, Then::Nothing, &rowOn25}}},
  };
  // One screen prints a whole run with printCounted, the other the same statements singly, each
  // into its own file. Whatever else a case does goes to both, so the files must end up equal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFile rangedFile;
    StreamFile oneByOneFile;
    StreamWriter rangedStream(rangedFile.fd());
    StreamWriter oneByOneStream(oneByOneFile.fd());
    TextScreen ranged{endBeforeTheRun()};
    TextScreen oneByOne{endBeforeTheRun()};
    ranged.redirectTo(&rangedStream);
    oneByOne.redirectTo(&oneByOneStream);
    for (TextScreen* s : {&ranged, &oneByOne}) {
      if (c.keyLine) s->editing().setKeyLine(true);
      // Leaves the streams in the middle of a line: 49 characters put the first statement at
      // column 50.
      printItem((*s).print(), c.before, ItemEnd::Continue);
    }
    for (const Call& call : c.calls) {
      ranged.print().printCounted(*call.row, call.first, call.last);
      counted::statementsOneByOne(oneByOne, *call.row, call.first, call.last);
      EXPECT_EQ(rangedStream.column(), 1);
      for (TextScreen* s : {&ranged, &oneByOne}) {
        if (call.then == Then::Print) counted::otherPrint(*s);
        if (call.then == Then::Flush) s->sync();
      }
      if (call.then == Then::Report) {
        // Written straight to the stream, past the screen: the next run finds the stream at column
        // 10 and must take that into account.
        rangedStream.writeRaw("\r\nDisk full");
        oneByOneStream.writeRaw("\r\nDisk full");
      }
    }
    ranged.sync();
    oneByOne.sync();
    EXPECT_TRUE(sameBytes(rangedFile.contents(), oneByOneFile.contents()));
    // The model keeps the colours and the place of the last statement's number.
    EXPECT_EQ(ranged.state().row, oneByOne.state().row);
    EXPECT_EQ(ranged.state().column, oneByOne.state().column);
    EXPECT_EQ(ranged.state().attribute, oneByOne.state().attribute);
    EXPECT_EQ(ranged.state().foreground, oneByOne.state().foreground);
    EXPECT_EQ(ranged.state().background, oneByOne.state().background);
  }
}

}  // namespace
