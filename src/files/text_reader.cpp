// Lines and fields over blocks of bytes. The line reader is the inner loop of the list scan, so it
// works on whole runs of the block with memchr and touches single bytes only at a line's end.
#include "files/text_reader.h"

#include <cstring>

namespace {

constexpr char cr = '\r';
constexpr char lf = '\n';
constexpr char endOfData = 26;
constexpr char nul = 0;

// Appends [begin, end) less its NUL bytes; `afterLf` tells whether the last byte taken is an LF.
void appendWithoutNul(std::string& into, const char* begin, const char* end, bool& afterLf) {
  while (begin < end) {
    const auto* found = static_cast<const char*>(std::memchr(begin, nul, static_cast<size_t>(end - begin)));
    const char* to = found != nullptr ? found : end;
    if (to > begin) {
      into.append(begin, to);
      afterLf = to[-1] == lf;
    }
    begin = found != nullptr ? found + 1 : end;
  }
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

ReadResult TextReader::readLine(std::string& into) {
  into.clear();
  if (nextByte() < 0) return ReadResult::AtEnd;
  putBack();
  bool afterLf = false;
  for (;;) {
    if (pos_ == held_ && !refill()) return ReadResult::Done;  // a last line without CR
    const char* begin = block_ + pos_;
    const char* end = block_ + held_;
    const auto* lineEnd = static_cast<const char*>(std::memchr(begin, cr, static_cast<size_t>(end - begin)));
    const char* stop = lineEnd != nullptr ? lineEnd : end;
    const auto* dataEnd =
        static_cast<const char*>(std::memchr(begin, endOfData, static_cast<size_t>(stop - begin)));
    if (dataEnd != nullptr) stop = dataEnd;
    appendWithoutNul(into, begin, stop, afterLf);
    if (into.size() > maxText) return ReadResult::TooLong;
    pos_ = static_cast<size_t>(stop - block_);
    if (dataEnd != nullptr) {
      moreData_ = false;
      return ReadResult::Done;
    }
    if (lineEnd == nullptr) continue;  // the block is used up; the line goes on in the next one
    ++pos_;
    if (afterLf) {
      // A CR straight after an LF belongs to the text and does not end the line.
      into.push_back(cr);
      afterLf = false;
      if (into.size() > maxText) return ReadResult::TooLong;
      continue;
    }
    const int next = nextByte();
    if (next >= 0 && next != lf) putBack();
    return ReadResult::Done;
  }
}

ReadResult TextReader::readField(std::string& into) {
  into.clear();
  int byte = 0;
  do byte = nextByte();
  while (byte == ' ');
  if (byte < 0) return ReadResult::AtEnd;

  const auto takeLineEnd = [this] {
    const int next = nextByte();
    if (next >= 0 && next != lf) putBack();
  };

  if (byte == '"') {
    for (;;) {
      byte = nextByte();
      if (byte < 0) return ReadResult::Done;
      if (byte == '"') break;
      if (byte == nul) continue;
      into.push_back(static_cast<char>(byte));
      if (into.size() > maxText) return ReadResult::TooLong;
    }
    do byte = nextByte();
    while (byte == ' ');
    if (byte == cr) {
      takeLineEnd();
    } else if (byte >= 0 && byte != ',') {
      putBack();  // it begins the next field
    }
    return ReadResult::Done;
  }

  // Unquoted: LFs vanish, and so does a CR right after one, so a field may run across lines.
  bool afterLf = false;
  for (; byte >= 0 && byte != ','; byte = nextByte()) {
    if (byte == cr) {
      if (afterLf) {
        afterLf = false;
        continue;
      }
      takeLineEnd();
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

  size_t first = 0;
  while (first < into.size() && (into[first] == ' ' || into[first] == '\t')) ++first;
  size_t last = into.size();
  while (last > first && into[last - 1] == ' ') --last;
  if (last > first && into[first] == '"') {
    const size_t quote = into.find('"', first + 1);
    const size_t stop = quote == std::string::npos ? last : quote;
    into.erase(stop);
    into.erase(0, first + 1);
  } else {
    into.erase(last);
    into.erase(0, first);
  }
  return ReadResult::Done;
}
