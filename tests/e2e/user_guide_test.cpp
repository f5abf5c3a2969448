// The user's guide that the farewell names, DSEEK2_1.DOC: a plain text of 80 columns with CR LF
// line ends, whose settings and exit statuses are those that --help gives.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/process_harness.h"

namespace e2e {
namespace {

const std::string guidePath = std::string(DRAVSEEK_SOURCE_DIR) + "/sample/DSEEK2_1.DOC";

std::vector<std::string> linesOf(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size()) {
    lines.push_back(text.substr(from, at - from));
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// The lines of a part of a text, its heading line included: from the line that starts with
// `heading` up to the next heading underlined, or to the end; for --help, whose headings end in
// a colon, up to the next empty line.
std::vector<std::string> part(const std::vector<std::string>& lines, const std::string& heading) {
  std::vector<std::string> found;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!inside && lines[i].rfind(heading, 0) == 0) {
      inside = true;
      found.push_back(lines[i]);
      continue;
    }
    const bool nextHeading =
        i + 1 < lines.size() && !lines[i].empty() && lines[i + 1].rfind("---", 0) == 0;
    if (inside && (nextHeading || (lines[i].empty() && heading.back() == ':'))) break;
    if (inside) found.push_back(lines[i]);
  }
  return found;
}

// The names of the settings: the capitals that begin a line indented by two blanks, before the
// description (LC_ALL, LC_CTYPE and LANG on one line count as three).
std::set<std::string> settingNames(const std::vector<std::string>& lines) {
  static const std::regex entry("^  ([A-Z][A-Z_]+(?:(?:, |/)[A-Z][A-Z_]+)*)( |$)");
  static const std::regex name("[A-Z][A-Z_]+");
  std::set<std::string> names;
  for (const std::string& line : lines) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    const std::string list = m[1];
    for (auto it = std::sregex_iterator(list.begin(), list.end(), name);
         it != std::sregex_iterator(); ++it) {
      names.insert(it->str());
    }
  }
  return names;
}

std::set<int> numbersIn(const std::string& text) {
  static const std::regex number("\\b[0-9]+\\b");
  std::set<int> numbers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
       it != std::sregex_iterator(); ++it) {
    numbers.insert(std::stoi(it->str()));
  }
  return numbers;
}

std::string helpText() {
  TempDir dir;
  Environment env;
  env.arguments = {"--help"};
  const StreamResult run = runWithStreams(dir, "", env);
  EXPECT_EQ(run.status, 0) << run.errors;
  return run.output;
}

TEST(UserGuide, IsPlainTextOfEightyColumnsWithCrLfLineEnds) {
  const std::string guide = fileText(guidePath);
  ASSERT_FALSE(guide.empty()) << guidePath;
  ASSERT_EQ(guide.substr(guide.size() - 2), "\r\n") << "the last line ends in CR LF";
  const std::vector<std::string> lines = linesOf(guide, "\r\n");
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]);
    EXPECT_LE(lines[i].size(), 80u);
    for (char c : lines[i])
      EXPECT_TRUE(c >= 32 && c < 127) << "byte " << int(static_cast<unsigned char>(c));
  }
}

TEST(UserGuide, NamesTheSettingsAndExitStatusesThatHelpGives) {
  const std::vector<std::string> guide = linesOf(fileText(guidePath), "\r\n");
  const std::vector<std::string> help = linesOf(helpText(), "\n");

  const std::set<std::string> helpSettings = settingNames(part(help, "Environment:"));
  ASSERT_TRUE(helpSettings.count("DRAVSEEK_PRINTER")) << "the settings of --help are not found";
  EXPECT_EQ(settingNames(part(guide, "SETTINGS")), helpSettings);

  std::string helpStatus;
  for (const std::string& line : part(help, "Exit status:")) helpStatus += line + " ";
  std::set<int> guideStatus;
  for (const std::string& line : part(guide, "EXIT STATUS")) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("^  ([0-9]+) "))) guideStatus.insert(std::stoi(m[1]));
  }
  ASSERT_TRUE(numbersIn(helpStatus).count(255)) << "the exit statuses of --help are not found";
  EXPECT_EQ(guideStatus, numbersIn(helpStatus));
}

}  // namespace
}  // namespace e2e
