// The redirected standard output: the bytes that reach the stream, the column counted on it,
// and the screen handing its print path over to it.
#include "console/stream_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "console/text_screen.h"

namespace {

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
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  std::string drain() {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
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
  const Case cases[] = {
      {"line feed and carriage return each become CR LF", "a\nb\rc", false, "a\r\nb\r\nc"},
      {"a line end is CR LF", "abc", true, "abc\r\n"},
      {"other control codes pass unchanged", std::string("\a\t\x0b\x0c\x1c\x00", 6), false,
       std::string("\a\t\x0b\x0c\x1c\x00", 6)},
      {"high codes pass unchanged", "\xB0\xDF\xFF", false, "\xB0\xDF\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
    EXPECT_EQ(w.column(), c.column);
  }
}

TEST(StreamWriter, RawBytesAndDestructorFlush) {
  Pipe p;
  {
    StreamWriter w(p.writeEnd());
    w.writeRaw("\r\nFile not found");
    EXPECT_EQ(w.column(), 15);
    w.writeRaw("\r\n");
    EXPECT_EQ(w.column(), 1);
  }
  EXPECT_EQ(p.drain(), "\r\nFile not found\r\n");
}

TEST(StreamWriter, AClosedReaderIsIgnored) {
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  {
    Pipe p;
    p.closeRead();
    StreamWriter w(p.writeEnd());
    w.writeText(std::string(200000, 'x'));
    w.flush();
    w.writeText("more");
    EXPECT_EQ(w.column(), 200005);
  }
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(StreamWriter, RedirectedScreenPrintsToTheStreamOnly) {
  Pipe p;
  StreamWriter w(p.writeEnd());
  TextScreen s;
  s.redirectTo(&w);
  s.setColours(14, 4);
  s.clear();
  s.moveCursor(20, 48);
  printItem(s, std::string(81, 'x'), ItemEnd::EndLine);
  printItem(s, std::string(70, 'a'), ItemEnd::Continue);
  printItem(s, std::string(11, 'b'), ItemEnd::EndLine);  // from column 71 it does not fit
  s.sync();
  EXPECT_EQ(p.drain(), std::string(81, 'x') + "\r\n" + std::string(70, 'a') + "\r\n" +
                           std::string(11, 'b') + "\r\n");
  // The model keeps what clear, setColours and moveCursor did, and nothing of the print.
  EXPECT_EQ(s.row(), 20);
  EXPECT_EQ(s.cursorColumn(), 48);
  for (int r = 1; r <= screenRows; ++r) {
    for (int c = 1; c <= screenColumns; ++c) ASSERT_EQ(s.cell(r, c), (Cell{' ', 0x4E})) << r << "," << c;
  }
  EXPECT_EQ(s.column(), 1);
}

}  // namespace
