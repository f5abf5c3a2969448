#pragma once
// One print statement is a run of items to one destination: the screen, a numbered file or the
// printer. The item formatting, the fit rule and the number text are the same everywhere; only
// the four destination operations differ.
#include <cstdint>
#include <string>
#include <string_view>

#include "runerror/call_site.h"

enum class ItemEnd { Continue, EndLine };

class PrintDestination {
 public:
  static constexpr int unlimitedWidth = 0;
  virtual int column() const = 0;  // 1-based; 81 on a full screen row
  virtual int width() const = 0;   // columns, or unlimitedWidth
  // A print statement to the destination begins: whoever owns the destination makes it the
  // running statement, which a failure of its writes is reported at.
  virtual void beginStatement(const CallSite& where) = 0;
  virtual void writeText(std::string_view text) = 0;
  virtual void endLine() = 0;

 protected:
  ~PrintDestination() = default;
};

// Sign position ("-" or blank) and the decimal digits; no trailing blank.
std::string numberText(int32_t value);

void printItem(PrintDestination& to, std::string_view text, ItemEnd end,
               CallSite where = CallSite::current());
void printItem(PrintDestination& to, int16_t value, ItemEnd end,
               CallSite where = CallSite::current());
void printItem(PrintDestination& to, int32_t value, ItemEnd end,
               CallSite where = CallSite::current());
