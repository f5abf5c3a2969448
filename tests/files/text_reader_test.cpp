// The line and field rules over bytes. Every case runs with several block sizes, so that a CR,
// its LF, a quote or a Ctrl-Z falling on a block boundary reads the same as anywhere else.
#include "files/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using files::BlockSource;
using files::ReadResult;
using files::TextReader;

namespace {

using namespace std::string_literals;

class StringSource final : public BlockSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  size_t fill(char* into, size_t capacity) override {
    const size_t n = std::min(capacity, data_.size() - pos_);
    std::memcpy(into, data_.data() + pos_, n);
    pos_ += n;
    ++fills_;
    return n;
  }
  int fills() const { return fills_; }

 private:
  std::string data_;
  size_t pos_ = 0;
  int fills_ = 0;
};

// One step of a script: L reads a line, F a field, E tests the end.
// A read shows its text, "<62>" when it meets the end, "<5>" when it is too long; E shows -1 or 0.
std::vector<std::string> run(const std::string& bytes, const std::string& script,
                             size_t blockSize) {
  StringSource source(bytes);
  std::vector<char> block(blockSize);
  TextReader reader(source, block.data(), blockSize);
  std::vector<std::string> shown;
  std::string text;
  for (char step : script) {
    if (step == 'E') {
      shown.push_back(reader.atEnd() ? "-1" : "0");
      continue;
    }
    const ReadResult result = step == 'L' ? reader.readLine(text) : reader.readField(text);
    if (result == ReadResult::AtEnd) {
      shown.push_back("<62>");
    } else if (result == ReadResult::TooLong) {
      shown.push_back("<5>");
    } else {
      shown.push_back(text);
    }
  }
  return shown;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::string script;
  std::vector<std::string> shown;
};

const std::string longest(TextReader::maxText, 'A');

const ReadCase readCases[] = {
    // Lines.
    {"line and its CR LF", "ABC\r\nDEF\r\n", "LELE", {"ABC", "0", "DEF", "-1"}},
    {"blanks and commas are text", "  A, \"B\"  \r\n", "L", {"  A, \"B\"  "}},
    {"empty line", "\r\nX\r\n", "LL", {"", "X"}},
    {"CR takes only one LF", "A\r\n\nB\r\n", "LL", {"A", "\nB"}},
    {"CR without LF", "A\rB\r\n", "LL", {"A", "B"}},
    {"CR LF CR", "A\r\n\rB", "LLL", {"A", "", "B"}},
    {"LF alone is text", "ABC\nDEF\n", "LE", {"ABC\nDEF\n", "-1"}},
    {"CR after LF is text", "A\n\rB\rC", "LL", {"A\n\rB", "C"}},
    {"NUL dropped", "A\0B\r\n"s, "L", {"AB"}},
    {"last line without CR", "A\r\nB", "LELEL", {"A", "0", "B", "-1", "<62>"}},
    {"last line ends in CR", "A\r", "LE", {"A", "-1"}},
    {"Ctrl-Z after a line",
     "A\r\n\x1A"
     "B\r\n",
     "LEL",
     {"A", "-1", "<62>"}},
    {"Ctrl-Z inside a line",
     "AB\x1A"
     "CD",
     "LEL",
     {"AB", "-1", "<62>"}},
    {"Ctrl-Z first",
     "\x1A"
     "A",
     "EL",
     {"-1", "<62>"}},
    {"empty file", "", "ELF", {"-1", "<62>", "<62>"}},
    {"longest line", longest + "\r\n", "LE", {longest, "-1"}},
    {"line one byte too long", longest + "A\r\n", "L", {"<5>"}},
    {"NUL bytes do not count", longest + std::string(3, '\0') + "\r\n", "L", {longest}},
    // Fields.
    {"comma splits", "SMITH, JOHN\r\n", "FFE", {"SMITH", "JOHN", "-1"}},
    {"blanks around", "  ABC  \r\n", "FE", {"ABC", "-1"}},
    {"quoted comma and blank", "\"A, B\"\r\n", "FE", {"A, B", "-1"}},
    {"empty and blank lines", "\r\n   \r\nX\r\n", "FFF", {"", "", "X"}},
    {"fields join LF lines", "ABC\nDEF\n", "FE", {"ABCDEF", "-1"}},
    {"CR after dropped LF", "AB\n\rCD\r\nE", "FF", {"ABCD", "E"}},
    {"quoted across lines", "\"A\r\nB\"\r\nC", "FF", {"A\r\nB", "C"}},
    {"after quote: blanks, comma", "\"AB\"  ,CD\r\n", "FF", {"AB", "CD"}},
    {"after quote: other byte begins next", "\"AB\"X,Y", "FFF", {"AB", "X", "Y"}},
    {"after quote: CR LF", "\"AB\"\r\nC", "FF", {"AB", "C"}},
    {"unclosed quote", "\"AB", "FE", {"AB", "-1"}},
    {"empty quoted", "\"\"\r\nX", "FF", {"", "X"}},
    {"NUL dropped in both kinds", "A\0B,\"C\0D\""s, "FF", {"AB", "CD"}},
    {"tab then quote", "\t\"XY\"Z\r\n", "F", {"XY"}},
    {"tab kept at the end", " A B \t\r\n", "F", {"A B \t"}},
    {"lone comma", ",", "FF", {"", "<62>"}},
    {"blanks only to the end", "   ", "F", {"<62>"}},
    {"field one byte too long", longest + "A,B", "F", {"<5>"}},
    // Mixed: a read continues right after what the last one consumed.
    {"field then line", "A,B C\r\nD\r\n", "FLL", {"A", "B C", "D"}},
};

}  // namespace

TEST(TextReader, LineAndFieldRules) {
  for (const ReadCase& c : readCases) {
    for (size_t blockSize :
         {size_t{1}, size_t{2}, size_t{3}, size_t{512}, TextReader::defaultBlockSize}) {
      SCOPED_TRACE(std::string(c.name) + ", block of " + std::to_string(blockSize));
      EXPECT_EQ(run(c.bytes, c.script, blockSize), c.shown);
    }
  }
}

TEST(TextReader, EndOfDataIsFinal) {
  // Once the end is met, the source is not asked again and nothing after a Ctrl-Z is read.
  StringSource source(
      "A\x1A"
      "B\r\n");
  std::vector<char> block(1);
  TextReader reader(source, block.data(), block.size());
  std::string text;
  ASSERT_EQ(reader.readLine(text), ReadResult::Done);
  EXPECT_EQ(text, "A");
  const int fills = source.fills();
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.readLine(text), ReadResult::AtEnd);
  EXPECT_EQ(reader.readField(text), ReadResult::AtEnd);
  EXPECT_EQ(source.fills(), fills);
}
