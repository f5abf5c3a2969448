#pragma once
// The print scheduler's client library, loaded the first time a print queue is asked for. Most
// runs never print, and linking the library would load it and the thirty-odd libraries it
// brings into every run: about three times as long to start and 4.8 MB more memory.
#include <cups/cups.h>

// Every call of the library the program makes.
#define DRAVSEEK_CUPS_CALLS(call)                                                          \
  call(cupsDoRequest) call(cupsEncryption) call(cupsGetResponse) call(cupsLastError)       \
  call(cupsSendRequest) call(cupsServer) call(cupsSetPasswordCB2) call(cupsUser)           \
  call(cupsWriteRequestData) call(httpAssembleURIf) call(httpClose) call(httpConnect2)     \
  call(httpSetTimeout) call(ippAddBoolean) call(ippAddInteger) call(ippAddString)          \
  call(ippAddStrings) call(ippDelete) call(ippFindAttribute) call(ippGetCount)             \
  call(ippGetInteger) call(ippGetString) call(ippNewRequest) call(ippPort)

struct CupsCalls {
#define DRAVSEEK_CUPS_POINTER(name) decltype(&::name) name = nullptr;
  DRAVSEEK_CUPS_CALLS(DRAVSEEK_CUPS_POINTER)
#undef DRAVSEEK_CUPS_POINTER
};

// The library's calls, loaded at the first use; none where the library is not installed, which
// is a machine without a print scheduler to ask.
const CupsCalls* cupsCalls();
