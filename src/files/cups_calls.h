#pragma once
// The print scheduler's client library, loaded the first time a print queue is asked for. Most
// runs never print, and linking the library would load it and the thirty-odd libraries it
// brings into every run: about three times as long to start and 4.8 MB more memory.
#include <cups/cups.h>

#include "files/loaded_library.h"

namespace files {

// Every call of the library the program makes: the destination calls that choose a queue as
// lp does and carry a job to it, and the connection they go over.
#define DRAVSEEK_CUPS_CALLS(call)                                                             \
  call(cupsAddOption) call(cupsCancelDestJob) call(cupsCopyDestInfo) call(cupsCreateDestJob)  \
      call(cupsEncryption) call(cupsFindDestSupported) call(cupsFinishDestDocument)           \
          call(cupsGetNamedDest) call(cupsGetOption) call(cupsLastError) call(cupsServer)     \
              call(cupsSetPasswordCB2) call(cupsStartDestDocument) call(cupsWriteRequestData) \
                  call(httpClose) call(httpConnect2) call(httpFlush) call(httpGetStatus)      \
                      call(httpHead) call(httpSetTimeout) call(httpUpdate) call(ippGetCount)  \
                          call(ippGetString) call(ippPort)

struct CupsCalls {
  DRAVSEEK_CUPS_CALLS(DRAVSEEK_CALL_POINTER)
  void findIn(CallFinder& find) { DRAVSEEK_CUPS_CALLS(DRAVSEEK_FIND_CALL) }
};

// No calls where the library is not installed (or lacks a call): a machine without a print
// scheduler to ask.
using CupsLibrary = LoadedLibrary<CupsCalls>;

// The library, loaded at the first use.
const CupsLibrary& cupsLibrary();

}  // namespace files
