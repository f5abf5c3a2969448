#pragma once
// LineInput: reads one typed answer with its prompt, editing keys and "Redo from start" refusals,
// and returns it as a text or a 16-bit whole number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/edit_surface.h"
#include "console/key.h"
#include "console/screen_print.h"
#include "runerror/call_site.h"
#include "runerror/console_flags.h"
#include "runerror/failure.h"

namespace runerror {
class RunError;
}  // namespace runerror

namespace console {

class LineInput {
 public:
  // `flags` say whether each side is the console (both, unless given); they are kept by whoever
  // made the run.
  // The prompt, the refusals and, on a redirected output, the accepted answer go through the
  // print path; the answer is typed on the edit surface. An input that ends, or the break key,
  // ends the run through `run`.
  LineInput(runerror::RunError& run, ScreenPrint& print, EditSurface& surface, KeySource& keys,
            const runerror::ConsoleFlags& flags = bothConsole)
      : run_(run), print_(print), surface_(surface), keys_(keys), flags_(flags) {}

  std::string readText(std::string_view prompt,
                       runerror::CallSite where = runerror::CallSite::current());
  int16_t readWholeNumber(std::string_view prompt,
                          runerror::CallSite where = runerror::CallSite::current());

 private:
  // One attempt: prompt, "? ", editing until Enter, and Enter's line break; the answer typed.
  std::string readAnswer(std::string_view prompt);
  // The refusal lines, with the text of run-time error `error` first when there is one.
  void refuse(std::optional<runerror::Failure> error);

  static constexpr runerror::ConsoleFlags bothConsole{true, true};
  runerror::RunError& run_;
  ScreenPrint& print_;
  EditSurface& surface_;
  KeySource& keys_;
  const runerror::ConsoleFlags& flags_;
};

}  // namespace console
