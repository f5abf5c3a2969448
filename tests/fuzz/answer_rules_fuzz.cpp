// The text rule and the number rule over arbitrary typed answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/answer_rules.h"

using console::takeText;
using console::takeWholeNumber;
using console::TextAnswer;
using console::WholeNumberAnswer;
using runerror::Failure;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 255) return -1;  // an answer holds at most 255 characters
  const std::string_view answer(reinterpret_cast<const char*>(data), size);

  const TextAnswer text = takeText(answer);
  if (text.accepted && text.value.size() > answer.size()) std::abort();
  if (!text.accepted && !text.value.empty()) std::abort();

  const WholeNumberAnswer number = takeWholeNumber(answer);
  if (number.accepted && number.error) std::abort();
  if (number.error && *number.error != Failure::Overflow && *number.error != Failure::TypeMismatch)
    std::abort();

  // A plain decimal in range reads as itself.
  if (size > 0 && size <= 5) {
    bool digits = true;
    for (char c : answer) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      const long value = std::strtol(std::string(answer).c_str(), nullptr, 10);
      if (value <= 32767 && (!number.accepted || number.value != value)) std::abort();
    }
  }
  return 0;
}
