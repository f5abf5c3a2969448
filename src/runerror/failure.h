#pragma once
// The numbered run-time errors, each named after its text in the message table. A number
// without a name of its own reads as "Unprintable error", the text of 255.
#include <cstdint>

namespace runerror {

enum class Failure : uint8_t {
  SyntaxError = 2,
  ReturnWithoutGosub = 3,
  OutOfData = 4,
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  SubscriptOutOfRange = 9,
  DuplicateDefinition = 10,
  DivisionByZero = 11,
  TypeMismatch = 13,
  OutOfStringSpace = 14,
  StringFormulaTooComplex = 16,
  NoResume = 19,
  ResumeWithoutError = 20,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  VariableRequired = 40,
  FieldOverflow = 50,
  InternalError = 51,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  FieldStatementActive = 56,
  DeviceIOError = 57,
  FileAlreadyExists = 58,
  BadRecordLength = 59,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadRecordNumber = 63,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  CommunicationBufferOverflow = 69,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  FeatureUnavailable = 73,
  RenameAcrossDisks = 74,
  PathFileAccessError = 75,
  PathNotFound = 76,
  FeatureRemoved = 80,
  UnprintableError = 255,
};

}  // namespace runerror
