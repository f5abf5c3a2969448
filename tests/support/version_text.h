#pragma once
// What --version says, line by line, as GNU's rules ask for it: the version, the copyright of
// LICENSE in the source, the licence and that there is no warranty. For the tests that build
// with DRAVSEEK_SOURCE_DIR and DRAVSEEK_VERSION.
#include <string>
#include <vector>

#include "support/process_harness.h"

namespace e2e {

inline std::vector<std::string> versionLines() {
  const std::string licence = fileText(std::string(DRAVSEEK_SOURCE_DIR) + "/LICENSE");
  const std::string mark = "Copyright (c) ";
  const size_t at = licence.find(mark);
  const std::string holder =
      at == std::string::npos
          ? ""
          : licence.substr(at + mark.size(), licence.find('\n', at) - at - mark.size());
  return {std::string("dravseek ") + DRAVSEEK_VERSION, "Copyright (C) " + holder,
          "License MIT: <https://opensource.org/license/mit>",
          "This is free software: you are free to change and redistribute it.",
          "There is NO WARRANTY, to the extent permitted by law."};
}

}  // namespace e2e
