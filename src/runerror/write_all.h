#pragma once
// Writes to a descriptor that do not give up on a signal or a full pipe.
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace runerror {

// One write, started again while a signal interrupts it: what write returns otherwise.
ssize_t writeOnce(int fd, const void* data, size_t size);
// Every byte written, a write cut short continued, a full pipe waited on. False, with the rest
// unwritten, once a write fails or takes nothing.
bool writeAll(int fd, std::string_view bytes);

}  // namespace runerror
