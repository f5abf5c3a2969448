// The SVG writer on small hand-made grids: what a picture holds for given cells.
#include "e2e/pictures/screen_svg.h"

#include <gtest/gtest.h>

namespace pictures {
namespace {

// A grid of `rows` texts (one code point per cell), all in fg on bg.
ScreenGrid gridOf(const std::vector<std::string>& rows, int fg, int bg) {
  ScreenGrid grid;
  grid.rows = static_cast<int>(rows.size());
  // The first row sets the width of the grid, so `rows` must not be empty and each row needs as
  // many code points as the first: at() finds a cell by (row - 1) * cols + (col - 1), and a
  // shorter row would shift the ones after it.
  grid.cols = e2e::cellCount(rows[0]);
  for (const std::string& row : rows) {
    for (const std::string& glyph : e2e::codePoints(row)) grid.cells.push_back({glyph, fg, bg});
  }
  // A shown cursor would add a rectangle of its own and upset the exact counts of "<rect ".
  grid.cursor.visible = false;
  return grid;
}

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  // The search resumes one byte after the last match's start, so overlapping matches count too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ScreenSvg, PaletteIsTheVgaOne) {
  const char* expected[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                              "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                              "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(colourHex(i, true), expected[i]) << i;
    EXPECT_EQ(colourHex(i, false), expected[i]) << i;
  }
  // -1 lies outside the palette, so the flag decides: 7 for a foreground, 0 for a background.
  EXPECT_EQ(colourHex(-1, true), "#AAAAAA");
  EXPECT_EQ(colourHex(-1, false), "#000000");
}

TEST(ScreenSvg, TextIsOneElementPerWordOfOneColourWithEveryGlyphInItsColumn) {
  ScreenGrid grid = gridOf({"a<b & c>  ", "          "}, 14, 4);
  grid.at(1, 3).fg = 3;  // "b" in another colour
  // Row 2 has its baseline at 16 + 12 = 28, and columns 3 and 4 start at 2 * 9 = 18 and 3 * 9 =
  // 27.
  grid.at(2, 3) = {"X", 15, 4};
  grid.at(2, 4) = {"Y", 15, 4};
  const std::string svg = screenSvg(grid, "A & B");
  EXPECT_NE(svg.find("<title>A &amp; B</title>"), std::string::npos) << svg;
  const char* expected[] = {
      "<text x=\"0 9\" y=\"12\" fill=\"#FFFF55\">a&lt;</text>",
      "<text x=\"18\" y=\"12\" fill=\"#00AAAA\">b</text>",
      "<text x=\"36\" y=\"12\" fill=\"#FFFF55\">&amp;</text>",
      "<text x=\"54 63\" y=\"12\" fill=\"#FFFF55\">c&gt;</text>",
      "<text x=\"18 27\" y=\"28\" fill=\"#FFFFFF\">XY</text>",
  };
  for (const char* text : expected)
    EXPECT_NE(svg.find(text), std::string::npos) << text << "\n" << svg;
  // The colour change splits "a<b" in two; with "&", "c>" and "XY" that makes five, and blanks add
  // none.
  EXPECT_EQ(occurrences(svg, "<text "), 5) << svg;
}

TEST(ScreenSvg, BackgroundsAreOneRectanglePerArea) {
  // Red everywhere but a white bar over two rows and a black last row.
  ScreenGrid grid = gridOf({"      ", "      ", "      ", "      "}, 7, 4);
  // Red keeps 12 of the 24 cells against 6 white and 6 black, so it stays the common background.
  for (int row = 2; row <= 3; ++row) {
    for (int col = 2; col <= 4; ++col) grid.at(row, col).bg = 7;
  }
  for (int col = 1; col <= 6; ++col) grid.at(4, col).bg = -1;
  const std::string svg = screenSvg(grid, "t");
  EXPECT_NE(svg.find("<rect width=\"54\" height=\"64\" fill=\"#AA0000\"/>"), std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<rect x=\"9\" y=\"16\" width=\"27\" height=\"32\" fill=\"#AAAAAA\"/>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"48\" width=\"54\" height=\"16\" fill=\"#000000\"/>"),
            std::string::npos)
      << svg;
  // The base, the bar and the last row: red gets no rectangle beyond the base, and the bar's two
  // equal runs are joined into one.
  EXPECT_EQ(occurrences(svg, "<rect "), 3) << svg;
  EXPECT_EQ(occurrences(svg, "<text "), 0) << svg;
}

TEST(ScreenSvg, BlockGlyphsAreDrawnAndTheCursorMarkedOnlyWhenShown) {
  ScreenGrid grid = gridOf({"░░░▀▀ ░"}, 14, 4);
  // Two equal half blocks would merge into one rectangle 18 wide; the second colour keeps them
  // apart.
  grid.at(1, 5).fg = 3;
  // The cursor stands on the blank in column 6, which draws nothing itself but still has
  // foreground 14.
  grid.cursor = {1, 6, false};
  const std::string hidden = screenSvg(grid, "t");
  // The light shade is a pattern of the foreground's dots, defined once for both runs.
  EXPECT_EQ(occurrences(hidden, "<pattern id=\"light-FFFF55\""), 1) << hidden;
  EXPECT_NE(hidden.find("<rect x=\"0\" y=\"0\" width=\"27\" height=\"16\" "
                        "fill=\"url(#light-FFFF55)\"/>"),
            std::string::npos)
      << hidden;
  // The blank in column 6 ends the run, so the last shade starts anew at 6 * 9 = 54.
  EXPECT_NE(hidden.find("<rect x=\"54\" y=\"0\" width=\"9\" height=\"16\" "
                        "fill=\"url(#light-FFFF55)\"/>"),
            std::string::npos)
      << hidden;
  // Upper halves, one per colour.
  EXPECT_NE(hidden.find("<rect x=\"27\" y=\"0\" width=\"9\" height=\"8\" fill=\"#FFFF55\"/>"),
            std::string::npos)
      << hidden;
  EXPECT_NE(hidden.find("<rect x=\"36\" y=\"0\" width=\"9\" height=\"8\" fill=\"#00AAAA\"/>"),
            std::string::npos)
      << hidden;
  EXPECT_EQ(occurrences(hidden, "<text "), 0) << hidden;

  grid.cursor.visible = true;
  const std::string shown = screenSvg(grid, "t");
  // x is 5 * 9 = 45 and y is 16 - 2 - 1 = 13, which leaves one pixel free below the mark.
  EXPECT_NE(shown.find("<rect x=\"45\" y=\"13\" width=\"9\" height=\"2\" fill=\"#FFFF55\"/>"),
            std::string::npos)
      << shown;
  // Compared with the hidden picture because the pattern's dots are "<rect " elements as well.
  EXPECT_EQ(occurrences(shown, "<rect "), occurrences(hidden, "<rect ") + 1)
      << "the cursor is marked only while it is shown\n"
      << hidden;
}

}  // namespace
}  // namespace pictures
