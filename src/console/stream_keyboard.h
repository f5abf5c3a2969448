#pragma once
// StreamKeyboard: keys from a redirected standard input. Every byte is the key of that
// character code; nothing is decoded.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "console/key.h"

namespace console {

class StreamKeyboard final : public KeySource {
 public:
  explicit StreamKeyboard(int fd) : fd_(fd), buffer_(blockSize) {}

  // True while bytes are read and unused, or more can be read at once; a key that would mean a
  // wait (an idle pipe) or the end of the input is not waiting.
  bool keyWaiting() override;
  // False at the end of the input, or when it cannot be read.
  bool nextKey(Key& key) override;
  // Drops the bytes read and not yet used.
  void discardWaiting() override;
  // Called when a signal interrupts the wait for input (an idle pipe): the run may end, stop or
  // redraw before the wait goes on.
  void setWakeHook(std::function<void()> hook) { wakeHook_ = std::move(hook); }

 private:
  static constexpr size_t blockSize = 65536;
  bool fill(bool wait);

  int fd_;
  std::vector<uint8_t> buffer_;
  size_t next_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
  std::function<void()> wakeHook_;
};

}  // namespace console
