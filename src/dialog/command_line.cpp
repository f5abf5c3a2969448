// --help, --version and the usage error, answered before start-up takes over the terminal. The
// options are read as getopt_long reads them, as in every GNU-style program: a long option may
// be shortened to any prefix that is its own, and "--" ends the options.
#include "dialog/command_line.h"

#include <getopt.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runerror/write_all.h"

using runerror::writeAll;

#ifndef DRAVSEEK_VERSION
#error "DRAVSEEK_VERSION must be defined by the build (the project's version)"
#endif
#ifndef DRAVSEEK_COPYRIGHT
#error \
    "DRAVSEEK_COPYRIGHT must be defined by the build (the year and holder of LICENSE's copyright)"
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
    "                    scheduler's default queue as lp(1) chooses it, else\n"
    "                    /dev/lp0; \"cups:NAME\" or \"cups:NAME/INSTANCE\", that queue\n"
    "                    (\"cups:\" alone, the default queue); \"|command\", the\n"
    "                    standard input of the command run by /bin/sh; anything\n"
    "                    else, the path of a character device\n"
    "  DRAVSEEK_PRINTER_TIMEOUT  seconds a printer command may go without taking\n"
    "                    a byte, or without ending once it has them all, and a\n"
    "                    whole print on a queue may take (30)\n"
    "  LPDEST, PRINTER   the default queue, as for lp(1); then lpoptions(1)'s\n"
    "  CUPS_SERVER       the print scheduler to ask, when not the machine's own\n"
    "  TERM, COLORTERM, NO_COLOR, LC_ALL/LC_CTYPE/LANG  how the screen is drawn\n"
    "\n"
    "Exit status: 0 after a normal end or a break, 1 when the terminal cannot be\n"
    "drawn on or --help/--version cannot be written, 2 for a wrong argument, 255\n"
    "after a failure report, 129 or 143 when a hang-up or SIGTERM ended the run.\n"
    "\n"
    "More in the manual page, man dravseek, and in the user's guide DSEEK2_1.DOC;\n"
    "both it and a sample list to try, examples/DRAV0494.NAM, are installed in\n"
    "share/doc/dravseek (/usr/share/doc/dravseek from the package).\n";

// As GNU's rules ask: the version, the copyright and the licence, and that there is no warranty.
constexpr std::string_view versionText =
    "dravseek " DRAVSEEK_VERSION
    "\n"
    "Copyright (C) " DRAVSEEK_COPYRIGHT
    "\n"
    "License MIT: <https://opensource.org/license/mit>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The answer is the whole output: one that cannot be written (a full disk, a closed stream) is a
// failure, said on standard error, so that a script does not take an empty answer for one.
int answer(std::string_view text) {
  errno = 0;
  if (writeAll(STDOUT_FILENO, text)) return 0;
  const int err = errno;
  writeAll(STDERR_FILENO, "dravseek: write error" +
                              (err != 0 ? ": " + std::string(std::strerror(err)) : "") + "\n");
  return 1;
}

// A usage error: what is wrong (getopt_long has said it already for an option it does not
// know), then the usage. Written in pieces straight from the texts, one write.
int refuse(std::optional<std::string_view> wrong) {
  constexpr std::string_view tryHelp = "Try 'dravseek --help' for more information.\n";
  const std::string_view pieces[] = {wrong ? "dravseek: unexpected argument '" : "",
                                     wrong.value_or(""), wrong ? "'\n" : "", usageLine, tryHelp};
  iovec parts[std::size(pieces)];
  for (size_t i = 0; i < std::size(pieces); ++i) {
    parts[i] = iovec{const_cast<char*>(pieces[i].data()), pieces[i].size()};
  }
  // A usage error that cannot be said is a usage error all the same.
  const ssize_t written = ::writev(STDERR_FILENO, parts, static_cast<int>(std::size(parts)));
  static_cast<void>(written);
  return 2;
}

}  // namespace

int answerCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return -1;
  // getopt_long orders the arguments, not their text; its messages name the program as typed
  // here, whatever path it was started by.
  std::vector<char*> args;
  args.push_back(const_cast<char*>("dravseek"));
  for (int i = 1; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  constexpr int versionOption = 256;
  static const option options[] = {{"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, versionOption},
                                   {nullptr, 0, nullptr, 0}};

  int asked = 0;
  optind = 1;
  opterr = 1;
  for (;;) {
    const int option = ::getopt_long(argc, args.data(), "h", options, nullptr);
    if (option == -1) break;
    if (option != 'h' && option != versionOption) return refuse(std::nullopt);
    // Only one option at a time: a second one is the mistake.
    if (asked != 0) return refuse(args[optind - 1]);
    asked = option;
  }
  // The run takes no arguments, before "--" or after it.
  if (optind < argc) return refuse(args[optind]);
  if (asked == 'h') return answer(std::string(usageLine) + std::string(helpText));
  if (asked == versionOption) return answer(versionText);
  return -1;
}
