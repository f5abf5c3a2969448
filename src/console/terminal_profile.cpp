// Reading the terminal's description: what the renderer needs is copied out of the terminfo
// entry, which is let go again (TerminfoEntry); nothing here holds on to terminfo state.
#include "console/terminal_profile.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/terminfo_entry.h"
#include "print/glyphs.h"

using print::localeSpeaksUtf8;

namespace console {

namespace {

// Only these two exact lower-case spellings count; a null pointer or other text, such as
// "TrueColor", gives false.
bool saysTrueColour(const char* colorTerm) {
  return colorTerm != nullptr &&
         (std::strcmp(colorTerm, "truecolor") == 0 || std::strcmp(colorTerm, "24bit") == 0);
}

}  // namespace

// The tests run from strongest to weakest, so the first match wins and their order matters. With
// 256 colours and COLORTERM "truecolor" the result is TrueColour, not Palette256; with 88 colours
// and no COLORTERM it falls through to Ansi16.
ColourMode chooseColourMode(int colours, bool hasSetaf, const char* colorTerm,
                            const char* noColor) {
  if (noColor != nullptr && noColor[0] != '\0') return ColourMode::Monochrome;
  // This stands before the COLORTERM test, so a terminal whose description offers under 8 colours
  // stays monochrome even when COLORTERM says "truecolor".
  if (!hasSetaf || colours < 8) return ColourMode::Monochrome;
  if (saysTrueColour(colorTerm)) return ColourMode::TrueColour;
  if (colours >= 256) return ColourMode::Palette256;
  if (colours >= 16) return ColourMode::Ansi16;
  return ColourMode::Ansi8;
}

GlyphMode glyphModeOfLocale() {
  return localeSpeaksUtf8() ? GlyphMode::Utf8 : GlyphMode::LineDrawing;
}

namespace {

void appendWithoutPadding(std::string& out, std::string_view capability) {
  for (size_t i = 0; i < capability.size(); ++i) {
    if (capability.substr(i, 2) == "$<") {
      const size_t end = capability.find('>', i);
      // A "$<" that is never closed is no padding and is copied as ordinary text.
      if (end != std::string_view::npos) {
        // The loop's own increment then steps past the '>': in "ab$<5>c", i goes from 2 to 5, the
        // next character read is 'c', and "abc" comes out.
        i = end;
        continue;
      }
    }
    out.push_back(capability[i]);
  }
}

}  // namespace

std::string withoutPadding(const std::string& capability) {
  std::string out;
  appendWithoutPadding(out, capability);
  return out;
}

void appendCapability(std::string& out, const std::string& capability, int first, int second) {
  if (capability.empty()) return;
  // Both numbers are always passed; a capability that uses one parameter, such as setaf, ignores
  // the second.
  const char* expanded = tiparm(capability.c_str(), first, second);
  // Padding is taken out after expansion, and the result is copied at once because tiparm's buffer
  // is reused by its next call. A failed expansion leaves out as it was.
  if (expanded != nullptr) appendWithoutPadding(out, expanded);
}

std::string expandCapability(const std::string& capability, int first, int second) {
  std::string out;
  appendCapability(out, capability, first, second);
  return out;
}

ProfileOrProblem readTerminalProfile(int fd) {
  const char* term = std::getenv("TERM");
  // Past this test term is neither null nor empty, so the messages below can append it.
  if (term == nullptr || term[0] == '\0') {
    return {std::nullopt,
            "dravseek: TERM is not set, so there is no terminal description to place the cursor "
            "with; set TERM to the name of this terminal"};
  }
  const TerminfoEntry entry(fd);
  if (!entry.read()) {
    return {std::nullopt, std::string("dravseek: no terminfo description for TERM=") + term +
                              ", so the cursor cannot be placed; set TERM to a known terminal"};
  }
  TerminalProfile profile;
  TerminalVocabulary& caps = profile.caps;
  caps.cup = entry.text("cup");
  caps.clear = entry.text("clear");
  caps.sgr0 = entry.text("sgr0");
  caps.setaf = entry.text("setaf");
  caps.setab = entry.text("setab");
  caps.bold = entry.text("bold");
  caps.blink = entry.text("blink");
  caps.rev = entry.text("rev");
  caps.smul = entry.text("smul");
  caps.civis = entry.text("civis");
  caps.cnorm = entry.text("cnorm");
  caps.cvvis = entry.text("cvvis");
  caps.ss = entry.text("Ss");
  caps.smacs = entry.text("smacs");
  caps.rmacs = entry.text("rmacs");
  caps.enacs = entry.text("enacs");
  caps.acsc = entry.text("acsc");
  caps.bel = entry.text("bel");
  // A missing count becomes 0, which chooseColourMode turns into Monochrome.
  caps.colours = entry.number("colors").value_or(0);

  if (caps.cup.empty()) {
    return {std::nullopt, std::string("dravseek: the terminal TERM=") + term +
                              " cannot place the cursor (its terminfo description has no cup)"};
  }
  // Foreground and background must both be settable for any colour to be used.
  profile.colours = chooseColourMode(caps.colours, !caps.setaf.empty() && !caps.setab.empty(),
                                     std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
  profile.glyphs = glyphModeOfLocale();
  return {profile, {}};
}

}  // namespace console
