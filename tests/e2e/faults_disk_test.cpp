// A disk that fills up under the program: a small real tmpfs mounted over its directory, or a
// file-size limit. What reached the disk before the full block stays there.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace e2e {
namespace {

constexpr size_t block = 512;  // the file buffer
constexpr char reportTail[] = " in module DS2_1NEW at address ";

size_t pagesFor(size_t bytes) { return (bytes + pageSize() - 1) / pageSize(); }

// Rows (1-based) whose text starts with the report of `message`.
std::vector<int> reportRows(const PtySession& s, const std::string& message) {
  std::vector<int> rows;
  for (int r = 1; r <= s.rows(); ++r) {
    if (s.rowText(r).rfind(message + reportTail, 0) == 0) rows.push_back(r);
  }
  return rows;
}

std::string boardLine(int i) {
  char text[96];
  std::snprintf(text, sizeof text,
                "555-%03d-%04d   Dragon Board %04d             WILDCAT   2400  1990", i % 1000, i,
                i);
  return text;
}

TEST(DiskFull, WhatReachedTheDiskStaysInWholeBlocksAndTheRunEndsWith255) {
  const std::vector<std::string> smallList = {boardLine(1), boardLine(2)};
  std::vector<std::string> longList;
  for (int i = 0; i < 200; ++i) longList.push_back(boardLine(i));
  auto joined = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
  };
  // Fifty words of a hundred letters: about 5 kB of TEMPLIST.DAT.
  std::vector<std::string> longWords;
  std::string typedLongWords;
  for (int i = 0; i < 50; ++i) {
    longWords.push_back(std::string(100, static_cast<char>('a' + i % 26)) + std::to_string(i));
    typedLongWords += longWords.back() + "\r\n";
  }
  std::string longWordsFile;
  for (const std::string& w : longWords) longWordsFile += w + "\r\n";

  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> list;  // DRAV0494.NAM, or none
    size_t fillerPages;                            // a file that takes room before the run
    size_t freePages;                              // room left for the run's own files
    std::string input;
    std::string file;       // the file that meets the full disk
    std::string wouldHold;  // what it would hold on a disk with room
    size_t pagesKept;       // how much of it reaches the disk
    std::vector<std::string> reports;
    std::vector<std::string> leftOnDisk;
  };
  const Case cases[] = {
      {"TEMPLIST.DAT written while the words are typed",
       smallList,
       0,
       1,
       "0494\r\n50\r\n" + typedLongWords + "n\r\n",
       "TEMPLIST.DAT",
       longWordsFile,
       1,
       {"Disk full"},
       {"DRAV0494.NAM", "TEMPLIST.DAT"}},
      {"RESULTS.TXT written by the scan",
       longList,
       0,
       3,
       "0494\r\n1\r\ndragon\r\nn\r\n",
       "RESULTS.TXT",
       expectedResults(longList, {"dragon"}),
       1,
       {"Disk full"},
       {"A.INF", "DRAV0494.NAM", "RESULTS.TXT", "TEMPLIST.DAT"}},
      // TEMPLIST.DAT takes the last page; A.INF, written out when it is closed, finds none.
      {"A.INF written out when it is closed",
       smallList,
       0,
       1,
       "0494\r\n1\r\ndragon\r\nn\r\n",
       "A.INF",
       "DRAV0494.NAM\r\n",
       0,
       {"Disk full"},
       {"A.INF", "DRAV0494.NAM", "TEMPLIST.DAT"}},
      // The list is missing; RESULTS.TXT, still in its buffer, is written out by program end
      // on a disk the temporary files have just filled.
      {"RESULTS.TXT written out by program end after another failure",
       std::nullopt,
       1,
       2,
       "0494\r\n1\r\ndragon\r\n",
       "RESULTS.TXT",
       "###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-\r\n\x0b\r\n"
       "RESULTS FROM dragon\r\n\x0b\r\n",
       0,
       {"File not found", "Disk full"},
       {"A.INF", "FILLER", "RESULTS.TXT", "TEMPLIST.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string listBytes = c.list ? joined(*c.list) : "";
    SmallDisk disk(dir, (pagesFor(listBytes.size()) + c.fillerPages + c.freePages) * pageSize());
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    if (c.list) dir.writeFile("DRAV0494.NAM", listBytes);
    if (c.fillerPages > 0) dir.writeFile("FILLER", std::string(c.fillerPages * pageSize(), 'f'));

    PtyOptions options;
    options.stdinBytes = c.input;
    PtySession s(dir, options);
    EXPECT_EQ(s.waitExit(), 255) << s.dump();

    std::vector<int> rows;
    std::string firstAddress;
    for (const std::string& message : c.reports) {
      const std::vector<int> found = reportRows(s, message);
      ASSERT_EQ(found.size(), 1U) << message << "\n" << s.dump();
      // Each report starts with a line end of its own: one empty row between two reports.
      if (!rows.empty()) {
        EXPECT_EQ(found[0], rows.back() + 2) << s.dump();
      }
      rows.push_back(found[0]);
      // A failure while program end writes a file out is reported at the first one's place.
      const std::string address = s.textAt(found[0], static_cast<int>(message.size() + 32), 9);
      if (firstAddress.empty()) firstAddress = address;
      EXPECT_EQ(address, firstAddress);
    }
    EXPECT_TRUE(cooked(s.terminalSettings()));
    EXPECT_TRUE(s.cursor().visible);

    EXPECT_EQ(dir.listFiles(), c.leftOnDisk);
    const std::optional<std::string> kept = dir.readFile(c.file);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->size() % block, 0U);
    EXPECT_EQ(kept->size(), c.pagesKept * pageSize());
    if (c.pagesKept > 0) {
      ASSERT_GT(c.wouldHold.size(), kept->size() + block) << "the case must overflow the disk";
    }
    EXPECT_EQ(*kept, c.wouldHold.substr(0, kept->size()))
        << "the blocks on disk are the file's first";
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A file-size limit (ulimit -f) is a disk that is full at that size: the write past it fails,
// the run ends with "Disk full" and gives the terminal back, and the file keeps what fitted.
TEST(FileSizeLimit, AWriteBeyondItIsADiskFull) {
  std::vector<std::string> list;
  for (int i = 0; i < 200; ++i) list.push_back(boardLine(i));
  std::string listBytes;
  for (const std::string& l : list) listBytes += l + "\r\n";
  std::string typedWords;
  std::string wordsFile;
  for (int i = 0; i < 50; ++i) {
    const std::string word = std::string(100, static_cast<char>('a' + i % 26)) + std::to_string(i);
    typedWords += word + "\r\n";
    wordsFile += word + "\r\n";
  }
  struct Case {
    const char* what;
    rlim_t limit;
    std::string input;
    std::string file;       // the file that meets the limit
    std::string wouldHold;  // what it would hold without one
    std::vector<std::string> leftOnDisk;
  };
  const Case cases[] = {
      {"RESULTS.TXT, a limit of whole blocks: the next write is refused",
       4096,
       "0494\r\n1\r\ndragon\r\nn\r\n",
       "RESULTS.TXT",
       expectedResults(list, {"dragon"}),
       {"A.INF", "DRAV0494.NAM", "RESULTS.TXT", "TEMPLIST.DAT"}},
      {"RESULTS.TXT, a limit inside a block: a short write",
       4000,
       "0494\r\n1\r\ndragon\r\nn\r\n",
       "RESULTS.TXT",
       expectedResults(list, {"dragon"}),
       {"A.INF", "DRAV0494.NAM", "RESULTS.TXT", "TEMPLIST.DAT"}},
      {"TEMPLIST.DAT while the words are typed",
       1024,
       "0494\r\n50\r\n" + typedWords + "n\r\n",
       "TEMPLIST.DAT",
       wordsFile,
       {"DRAV0494.NAM", "TEMPLIST.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.wouldHold.size(), c.limit + block) << "the case must pass the limit";
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", listBytes);
    PtyOptions options;
    options.stdinBytes = c.input;
    options.fileSizeLimit = c.limit;
    PtySession s(dir, options);
    EXPECT_EQ(s.waitExit(), 255) << s.dump();
    EXPECT_EQ(reportRows(s, "Disk full").size(), 1U) << s.dump();
    EXPECT_TRUE(cooked(s.terminalSettings()));
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_EQ(dir.listFiles(), c.leftOnDisk);
    EXPECT_EQ(dir.readFile(c.file), c.wouldHold.substr(0, c.limit));
  }
}

// Standard output redirected to a file that meets the limit is like any output nobody takes:
// what does not fit is dropped, and the run goes on to its normal end.
TEST(FileSizeLimit, RedirectedStandardOutputThatMeetsItIsIgnored) {
  constexpr rlim_t limit = 16384;
  const std::vector<std::string> list = {boardLine(1), boardLine(2)};
  std::string input = "0494\r\n";
  for (int i = 0; i < 2000; ++i) input += "x\r\n";  // each refused: a screenful of text
  input += "1\r\ndragon\r\nn\r\n";

  auto run = [&](std::optional<rlim_t> fileSizeLimit, std::string& output) {
    TempDir dir;
    dir.writeFile("DRAV0494.NAM", boardLine(1) + "\r\n" + boardLine(2) + "\r\n");
    const std::string outPath = dir.root() + "/stdout.bin";
    const int status = runConnected(dir, input, [&](int in) {
      if (fileSizeLimit) {
        const rlimit l{*fileSizeLimit, *fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &l) != 0) ::_exit(125);
      }
      connectToFiles(in, outPath);
    });
    EXPECT_EQ(status, 0) << describeStatus(status);
    EXPECT_EQ(dir.readFile("RESULTS.TXT"), expectedResults(list, {"dragon"}));
    EXPECT_EQ(dir.listFiles(), (std::vector<std::string>{"DRAV0494.NAM", "RESULTS.TXT"}));
    std::ifstream in(outPath, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string whole;
  std::string limited;
  {
    SCOPED_TRACE("without a limit");
    run(std::nullopt, whole);
  }
  {
    SCOPED_TRACE("with a limit");
    run(limit, limited);
  }
  ASSERT_GT(whole.size(), limit) << "the output must pass the limit";
  EXPECT_EQ(limited, whole.substr(0, limit));
}

}  // namespace
}  // namespace e2e
