// Lines and fields over blocks of bytes. The line reader is the inner loop of the list scan, so it
// works on whole runs of the block with memchr and touches single bytes only at a line's end.
#include "files/text_reader.h"

#include <cstring>

namespace files {

namespace {

constexpr char cr = '\r';
constexpr char lf = '\n';
constexpr char endOfData = 26;
constexpr char nul = 0;

// Appends [begin, end) less its NUL bytes; `afterLf` tells whether the last byte taken is an LF.
void appendWithoutNul(std::string& into, const char* begin, const char* end, bool& afterLf) {
  while (begin < end) {
    const auto* found =
        static_cast<const char*>(std::memchr(begin, nul, static_cast<size_t>(end - begin)));
    const char* to = found != nullptr ? found : end;
    if (to > begin) {
      into.append(begin, to);
      afterLf = to[-1] == lf;
    }
    begin = found != nullptr ? found + 1 : end;
  }
}

// Where a line's stretch of one block stops: at the line's CR, at byte 26, or at the block's end
// with the line going on in the next block.
enum class StretchEnd { Cr, DataEnd, BlockEnd };

struct Stretch {
  const char* stop;
  StretchEnd end;
};

Stretch lineStretch(const char* begin, const char* end) {
  const auto* lineEnd =
      static_cast<const char*>(std::memchr(begin, cr, static_cast<size_t>(end - begin)));
  const char* stop = lineEnd != nullptr ? lineEnd : end;
  if (const auto* dataEnd = static_cast<const char*>(
          std::memchr(begin, endOfData, static_cast<size_t>(stop - begin)))) {
    return {dataEnd, StretchEnd::DataEnd};
  }
  return {stop, lineEnd != nullptr ? StretchEnd::Cr : StretchEnd::BlockEnd};
}

}  // namespace

bool TextReader::refill() {
  held_ = source_.fill(block_, capacity_);
  pos_ = 0;
  if (held_ == 0) moreData_ = false;
  return held_ != 0;
}

int TextReader::nextByte() {
  if (!moreData_) return -1;
  if (pos_ == held_ && !refill()) return -1;
  const auto byte = static_cast<unsigned char>(block_[pos_++]);
  if (byte == endOfData) {
    // The 26 stays the next byte, and nothing from here on is ever read.
    --pos_;
    moreData_ = false;
    return -1;
  }
  return byte;
}

void TextReader::takeLf() {
  const int next = nextByte();
  if (next >= 0 && next != lf) putBack();
}

ReadResult TextReader::readLine(std::string& into) {
  into.clear();
  if (nextByte() < 0) return ReadResult::AtEnd;
  putBack();
  bool afterLf = false;
  for (;;) {
    if (pos_ == held_ && !refill()) return ReadResult::Done;  // a last line without CR
    const char* begin = block_ + pos_;
    const Stretch stretch = lineStretch(begin, block_ + held_);
    appendWithoutNul(into, begin, stretch.stop, afterLf);
    if (into.size() > maxText) return ReadResult::TooLong;
    pos_ = static_cast<size_t>(stretch.stop - block_);
    if (stretch.end == StretchEnd::DataEnd) {
      moreData_ = false;
      return ReadResult::Done;
    }
    if (stretch.end == StretchEnd::BlockEnd) continue;
    ++pos_;
    if (!afterLf) {
      takeLf();
      return ReadResult::Done;
    }
    // A CR straight after an LF belongs to the text and does not end the line.
    into.push_back(cr);
    afterLf = false;
    if (into.size() > maxText) return ReadResult::TooLong;
  }
}

int TextReader::nextNonBlank() {
  int byte = 0;
  do byte = nextByte();
  while (byte == ' ');
  return byte;
}

ReadResult TextReader::readField(std::string& into) {
  into.clear();
  const int first = nextNonBlank();
  if (first < 0) return ReadResult::AtEnd;
  if (first == '"') return readQuoted(into);
  const ReadResult result = readUnquoted(first, into);
  if (result == ReadResult::Done) trimUnquoted(into);
  return result;
}

ReadResult TextReader::readQuoted(std::string& into) {
  for (;;) {
    const int byte = nextByte();
    if (byte < 0) return ReadResult::Done;
    if (byte == '"') break;
    if (byte == nul) continue;
    into.push_back(static_cast<char>(byte));
    if (into.size() > maxText) return ReadResult::TooLong;
  }
  const int after = nextNonBlank();
  if (after == cr) {
    takeLf();
  } else if (after >= 0 && after != ',') {
    putBack();  // it begins the next field
  }
  return ReadResult::Done;
}

// LFs vanish, and so does a CR right after one, so a field may run across lines.
ReadResult TextReader::readUnquoted(int byte, std::string& into) {
  bool afterLf = false;
  for (; byte >= 0 && byte != ','; byte = nextByte()) {
    if (byte == cr) {
      if (afterLf) {
        afterLf = false;
        continue;
      }
      takeLf();
      break;
    }
    if (byte == lf) {
      afterLf = true;
      continue;
    }
    if (byte == nul) continue;
    afterLf = false;
    into.push_back(static_cast<char>(byte));
    if (into.size() > maxText) return ReadResult::TooLong;
  }
  return ReadResult::Done;
}

void TextReader::trimUnquoted(std::string& field) {
  size_t first = 0;
  while (first < field.size() && (field[first] == ' ' || field[first] == '\t')) ++first;
  size_t last = field.size();
  while (last > first && field[last - 1] == ' ') --last;
  if (last > first && field[first] == '"') {
    // A field that begins with a quote once its blanks and tabs are gone is the text up to the
    // next quote.
    const size_t quote = field.find('"', first + 1);
    const size_t stop = quote == std::string::npos ? last : quote;
    field.erase(stop);
    field.erase(0, first + 1);
  } else {
    field.erase(last);
    field.erase(0, first);
  }
}

}  // namespace files
