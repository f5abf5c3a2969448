// The texts of the numbered run-time errors, by number. A number without a text here reads as
// "Unprintable error", the text of 255.
#include <array>
#include <string_view>

#include "runerror/failure.h"
#include "runerror/run_error.h"

namespace runerror {

namespace {

// The text is a view of a string literal, so it needs no owner and outlasts every caller.
struct Message {
  Failure failure;
  std::string_view text;
};

// The size is written out, so a new error needs it raised too: one entry too many does not
// compile, but one too few leaves a blank entry with number 0 and an empty text, which a search
// for 0 would then find.
constexpr std::array<Message, 44> runTimeErrors{{
    {Failure::SyntaxError, "Syntax error"},
    {Failure::ReturnWithoutGosub, "RETURN without GOSUB"},
    {Failure::OutOfData, "Out of DATA"},
    {Failure::IllegalFunctionCall, "Illegal function call"},
    {Failure::Overflow, "Overflow"},
    {Failure::OutOfMemory, "Out of memory"},
    {Failure::SubscriptOutOfRange, "Subscript out of range"},
    {Failure::DuplicateDefinition, "Duplicate definition"},
    {Failure::DivisionByZero, "Division by zero"},
    {Failure::TypeMismatch, "Type mismatch"},
    {Failure::OutOfStringSpace, "Out of string space"},
    {Failure::StringFormulaTooComplex, "String formula too complex"},
    {Failure::NoResume, "No RESUME"},
    {Failure::ResumeWithoutError, "RESUME without error"},
    {Failure::DeviceTimeout, "Device timeout"},
    {Failure::DeviceFault, "Device fault"},
    {Failure::OutOfPaper, "Out of paper"},
    {Failure::VariableRequired, "Variable required"},
    {Failure::FieldOverflow, "FIELD overflow"},
    {Failure::InternalError, "Internal error"},
    {Failure::BadFileNameOrNumber, "Bad file name or number"},
    {Failure::FileNotFound, "File not found"},
    {Failure::BadFileMode, "Bad file mode"},
    {Failure::FileAlreadyOpen, "File already open"},
    {Failure::FieldStatementActive, "FIELD statement active"},
    {Failure::DeviceIOError, "Device I/O error"},
    {Failure::FileAlreadyExists, "File already exists"},
    {Failure::BadRecordLength, "Bad record length"},
    {Failure::DiskFull, "Disk full"},
    {Failure::InputPastEndOfFile, "Input past end of file"},
    {Failure::BadRecordNumber, "Bad record number"},
    {Failure::BadFileName, "Bad file name"},
    {Failure::TooManyFiles, "Too many files"},
    {Failure::DeviceUnavailable, "Device unavailable"},
    {Failure::CommunicationBufferOverflow, "Communication-buffer overflow"},
    {Failure::PermissionDenied, "Permission denied"},
    {Failure::DiskNotReady, "Disk not ready"},
    {Failure::DiskMediaError, "Disk-media error"},
    {Failure::FeatureUnavailable, "Feature unavailable"},
    {Failure::RenameAcrossDisks, "Rename across disks"},
    {Failure::PathFileAccessError, "Path/File access error"},
    {Failure::PathNotFound, "Path not found"},
    {Failure::FeatureRemoved, "Feature removed"},
    {Failure::UnprintableError, "Unprintable error"},
}};

}  // namespace

// Takes a plain int, so numbers outside the enumeration are accepted as well. The table is
// searched from the front: 53 gives "File not found", while 8 has no entry and falls through to
// the end.
std::string_view RunError::messageText(int number) {
  for (const Message& m : runTimeErrors) {
    // The enumerator is widened to int rather than the number narrowed to the enumeration's eight
    // bits: narrowed, 258 would become 2 and read as "Syntax error".
    if (static_cast<int>(m.failure) == number) return m.text;
  }
  // Reached by zero, negative numbers, gaps in the table and anything above 255. The wording
  // repeats the entry for 255, so the two have to change together.
  return "Unprintable error";
}

}  // namespace runerror
