#pragma once
// The place in the dialog a service call came from. Every operation the dialog calls takes one
// as a defaulted last argument, so that a failure report names the failing statement.
#include <source_location>

using CallSite = std::source_location;
