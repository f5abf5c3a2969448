// One read of a typed answer: the prompt, the editing loop over the keyboard, the line break of
// Enter, and the refusals. Where standard output is redirected, the prompt, the line breaks and
// the refusal texts go through the screen's print side, which sends them to the stream; the
// answer itself reaches the stream only when Enter accepts it for checking.
#include "console/line_input.h"

#include "console/answer_rules.h"
#include "console/line_editor.h"
#include "runerror/run_error.h"

using runerror::CallSite;
using runerror::Failure;
using runerror::RunError;

namespace console {

namespace {

constexpr std::string_view redoText = "Redo from start";

}  // namespace

std::string LineInput::readAnswer(std::string_view prompt) {
  print_.writeText(prompt);
  print_.writeText("? ");

  // The answer shows on the display unless neither side is the console.
  const bool stdinConsole = flags_.stdinIsConsole;
  const bool stdoutConsole = flags_.stdoutIsConsole;
  const bool echo = stdinConsole || stdoutConsole;
  LineEditor editor(surface_, echo);
  for (;;) {
    Key key;
    if (!keys_.keyWaiting()) {
      editor.idle();
      editor.showCursor();
      surface_.sync();
    }
    if (!keys_.nextKey(key)) {
      // A terminal that hung up ends its input too: then the hang-up ends the run, not 62.
      run_.checkSignals();
      editor.idle();
      editor.moveCursorPastEnd();
      run_.nameSubject("standard input");
      run_.raiseError(Failure::InputPastEndOfFile);
    }
    editor.hideCursor();
    switch (editor.feed(key)) {
      case EditStep::More: break;
      case EditStep::Break: editor.moveCursorPastEnd(); run_.breakProgram();
      case EditStep::Done:
        if (!stdoutConsole) {
          // The stream gets the answer as it stands; with Enter pressed inside it, the part
          // from the cursor on comes first, as the display would have left it there.
          const std::string& text = editor.text();
          if (editor.cursorIndex() < text.size())
            print_.writeText(std::string_view(text).substr(editor.cursorIndex()));
          print_.writeText(text);
          print_.endLine();
          if (stdinConsole) editor.breakLine();
        } else {
          editor.breakLine();
        }
        return editor.text();
    }
  }
}

void LineInput::refuse(std::optional<Failure> error) {
  print_.endLine();
  if (error) {
    print_.writeText(RunError::messageText(*error));
    print_.endLine();
  }
  print_.writeText(redoText);
  print_.endLine();
}

std::string LineInput::readText(std::string_view prompt, CallSite where) {
  run_.enterStatement(where);
  for (;;) {
    TextAnswer answer = takeText(readAnswer(prompt));
    if (answer.accepted) return std::move(answer.value);
    refuse(std::nullopt);
  }
}

int16_t LineInput::readWholeNumber(std::string_view prompt, CallSite where) {
  run_.enterStatement(where);
  for (;;) {
    const WholeNumberAnswer answer = takeWholeNumber(readAnswer(prompt));
    if (answer.accepted) return answer.value;
    refuse(answer.error);
  }
}

}  // namespace console
