// --help, --version and the usage error, answered before start-up takes over the terminal.
#include "dialog/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "runerror/write_all.h"

#ifndef DRAVSEEK_VERSION
#error "DRAVSEEK_VERSION must be defined by the build (the project's version)"
#endif

namespace {

constexpr std::string_view usageLine = "Usage: dravseek [-h | --help | --version]\n";

constexpr std::string_view helpText =
    "Search a DRAVLIST of bulletin-board systems for up to 50 words.\n"
    "\n"
    "Run without arguments in the directory that holds the list, DRAVnnnn.NAM: the\n"
    "program asks for the list's date code, the number of words and the words, copies\n"
    "every line that holds a word (ignoring case) into RESULTS.TXT and offers to\n"
    "print it.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Environment:\n"
    "  DRAVSEEK_PRINTER  where the printer's output goes: unset or empty, the print\n"
    "                    scheduler's default queue, else /dev/lp0; \"cups:NAME\", the\n"
    "                    queue NAME (\"cups:\" alone, the default queue); \"|command\",\n"
    "                    the standard input of the command run by /bin/sh; anything\n"
    "                    else, the path of a character device\n"
    "  DRAVSEEK_PRINTER_TIMEOUT  seconds a printer command may go without taking\n"
    "                    a byte, or without ending once it has them all, and the\n"
    "                    scheduler may take to answer (30)\n"
    "  CUPS_SERVER       the print scheduler to ask, when not the machine's own\n"
    "  TERM, COLORTERM, NO_COLOR, LC_ALL/LC_CTYPE/LANG  how the screen is drawn\n"
    "\n"
    "Exit status: 0 after a normal end or a break, 1 when the terminal cannot be\n"
    "drawn on or --help/--version cannot be written, 2 for a wrong argument, 255\n"
    "after a failure report, 129 or 143 when a hang-up or SIGTERM ended the run.\n"
    "\n"
    "More in the manual page, man dravseek, and in the user's guide DSEEK2_1.DOC\n"
    "(installed in share/doc/dravseek, /usr/share/doc/dravseek from the package).\n";

// The answer is the whole output: one that cannot be written (a full disk, a closed stream) is a
// failure, said on standard error, so that a script does not take an empty answer for one.
int answer(std::string_view text) {
  errno = 0;
  if (writeAll(STDOUT_FILENO, text)) return 0;
  const int err = errno;
  writeAll(STDERR_FILENO, "dravseek: write error" + (err != 0 ? ": " + std::string(std::strerror(err)) : "") + "\n");
  return 1;
}

}  // namespace

int answerCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return -1;
  const std::string_view first = argv[1];
  const bool help = first == "-h" || first == "--help";
  if (argc == 2 && help) return answer(std::string(usageLine) + std::string(helpText));
  if (argc == 2 && first == "--version") return answer("dravseek " DRAVSEEK_VERSION "\n");
  // Only one option at a time: the first argument that is not one names the mistake.
  const bool firstKnown = help || first == "--version";
  const std::string_view wrong = firstKnown ? std::string_view(argv[2]) : first;
  writeAll(STDERR_FILENO, "dravseek: unexpected argument '" + std::string(wrong) + "'\n" +
                              std::string(usageLine) + "Try 'dravseek --help' for more.\n");
  return 2;
}
