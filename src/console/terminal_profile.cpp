// Reading the terminal's description. The entry is read, copied and let go again, as the key
// table does with its own read: nothing here holds on to terminfo state.
#include "console/terminal_profile.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <cstring>

#include "console/glyphs.h"

namespace {

std::string stringCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

bool saysTrueColour(const char* colorTerm) {
  return colorTerm != nullptr &&
         (std::strcmp(colorTerm, "truecolor") == 0 || std::strcmp(colorTerm, "24bit") == 0);
}

}  // namespace

ColourMode chooseColourMode(int colours, bool hasSetaf, const char* colorTerm,
                            const char* noColor) {
  if (noColor != nullptr && noColor[0] != '\0') return ColourMode::Monochrome;
  if (!hasSetaf || colours < 8) return ColourMode::Monochrome;
  if (saysTrueColour(colorTerm)) return ColourMode::TrueColour;
  if (colours >= 256) return ColourMode::Palette256;
  if (colours >= 16) return ColourMode::Ansi16;
  return ColourMode::Ansi8;
}

GlyphMode glyphModeOfLocale() {
  return localeSpeaksUtf8() ? GlyphMode::Utf8 : GlyphMode::LineDrawing;
}

std::string withoutPadding(const std::string& capability) {
  std::string out;
  for (size_t i = 0; i < capability.size(); ++i) {
    if (capability.compare(i, 2, "$<") == 0) {
      const size_t end = capability.find('>', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    out.push_back(capability[i]);
  }
  return out;
}

std::string expandCapability(const std::string& capability, int first, int second) {
  if (capability.empty()) return {};
  const char* expanded = tiparm(capability.c_str(), first, second);
  return expanded == nullptr ? std::string() : withoutPadding(expanded);
}

ProfileOrProblem readTerminalProfile(int fd) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') {
    return {std::nullopt,
            "dravseek: TERM is not set, so there is no terminal description to place the cursor "
            "with; set TERM to the name of this terminal"};
  }
  int status = 0;
  TERMINAL* const previous = cur_term;
  if (setupterm(nullptr, fd, &status) != OK) {
    return {std::nullopt, std::string("dravseek: no terminfo description for TERM=") + term +
                              ", so the cursor cannot be placed; set TERM to a known terminal"};
  }
  TerminalProfile profile;
  TerminalVocabulary& caps = profile.caps;
  caps.cup = stringCapability("cup");
  caps.clear = stringCapability("clear");
  caps.sgr0 = stringCapability("sgr0");
  caps.setaf = stringCapability("setaf");
  caps.setab = stringCapability("setab");
  caps.bold = stringCapability("bold");
  caps.blink = stringCapability("blink");
  caps.rev = stringCapability("rev");
  caps.smul = stringCapability("smul");
  caps.civis = stringCapability("civis");
  caps.cnorm = stringCapability("cnorm");
  caps.cvvis = stringCapability("cvvis");
  caps.ss = stringCapability("Ss");
  caps.smacs = stringCapability("smacs");
  caps.rmacs = stringCapability("rmacs");
  caps.enacs = stringCapability("enacs");
  caps.acsc = stringCapability("acsc");
  caps.bel = stringCapability("bel");
  const int colours = tigetnum(const_cast<char*>("colors"));
  caps.colours = colours > 0 ? colours : 0;
  del_curterm(set_curterm(previous));

  if (caps.cup.empty()) {
    return {std::nullopt, std::string("dravseek: the terminal TERM=") + term +
                              " cannot place the cursor (its terminfo description has no cup)"};
  }
  profile.colours = chooseColourMode(caps.colours, !caps.setaf.empty() && !caps.setab.empty(),
                                     std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
  profile.glyphs = glyphModeOfLocale();
  return {profile, {}};
}
