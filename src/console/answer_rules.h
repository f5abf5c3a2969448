#pragma once
// How a typed answer is taken apart: as a text, or as a 16-bit whole number. Pure functions;
// a refusal is an ordinary result, not an error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runerror/failure.h"

namespace console {

struct TextAnswer {
  bool accepted = false;
  std::string value;
};

struct WholeNumberAnswer {
  bool accepted = false;
  int16_t value = 0;
  // When refused: none for a plain "Redo from start", or the run-time error whose text is shown
  // first ("Overflow", "Type mismatch").
  std::optional<runerror::Failure> error;
};

TextAnswer takeText(std::string_view answer);
WholeNumberAnswer takeWholeNumber(std::string_view answer);

}  // namespace console
