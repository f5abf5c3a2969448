// The SVG writer. Cells are 9 by 16 pixels, the shape of the PC's text cells, so an 80 by 25
// screen is 720 by 400. Equal neighbours are merged (an area of one background, a run of one
// block glyph, a word of one colour) to keep the files small.
#include "e2e/pictures/screen_svg.h"

#include <array>
#include <map>

namespace pictures {

namespace {

constexpr int cellWidth = 9;
constexpr int cellHeight = 16;
constexpr int fontSize = 15;  // a common monospace font is then about 9 pixels wide
constexpr int baseline = 12;  // from the top of the cell
constexpr int cursorHeight = 2;

constexpr std::array<std::string_view, 16> palette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// Block glyphs are drawn, not set in the font: a font draws them at its own height, which
// leaves gaps between rows or spills into the next one. The shades are dot patterns of the
// foreground over the background, as the PC draws them.
enum class Shade { Solid, Light, Medium, Dark };
struct Block {
  std::string_view glyph;
  int top, height;  // pixels within the cell
  Shade shade;
};
constexpr std::array<Block, 6> blocks = {{
    {"\u2580", 0, cellHeight / 2, Shade::Solid},               // upper half
    {"\u2584", cellHeight / 2, cellHeight / 2, Shade::Solid},  // lower half
    {"\u2588", 0, cellHeight, Shade::Solid},                   // full block
    {"\u2591", 0, cellHeight, Shade::Light},
    {"\u2592", 0, cellHeight, Shade::Medium},
    {"\u2593", 0, cellHeight, Shade::Dark},
}};

// The lit dots of one 4 by 2 tile of a shade, as x, y, width (one pixel high).
struct Dots {
  std::string_view name;
  std::vector<std::array<int, 3>> dots;
};
Dots dotsOf(Shade shade) {
  switch (shade) {
    case Shade::Light: return {"light", {{0, 0, 1}, {2, 1, 1}}};
    case Shade::Medium: return {"medium", {{0, 0, 1}, {2, 0, 1}, {1, 1, 1}, {3, 1, 1}}};
    case Shade::Dark: return {"dark", {{1, 0, 3}, {0, 1, 2}, {3, 1, 1}}};
    case Shade::Solid: break;
  }
  return {};
}

const Block* blockOf(const std::string& glyph) {
  for (const Block& b : blocks) {
    if (b.glyph == glyph) return &b;
  }
  return nullptr;
}

// Blank, or nothing XML can carry (control characters): only the background shows.
bool isBlank(const std::string& glyph) {
  for (char c : glyph) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ') return false;
  }
  return true;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string rect(int x, int y, int width, int height, std::string_view fill) {
  return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" +
         std::string(fill) + "\"/>\n";
}

// The pattern's id for a shade in a colour: "light-FFFF55".
std::string patternId(Shade shade, const std::string& colour) {
  return std::string(dotsOf(shade).name) + "-" + colour.substr(1);
}

// The patterns of the shades that the grid uses, in id order.
std::string patterns(const ScreenGrid& grid) {
  std::map<std::string, std::string> used;
  for (const e2e::Cell& cell : grid.cells) {
    const Block* block = blockOf(cell.glyph);
    if (block == nullptr || block->shade == Shade::Solid) continue;
    const std::string colour = colourHex(cell.fg, true);
    const std::string id = patternId(block->shade, colour);
    if (used.count(id) != 0) continue;
    std::string out =
        "<pattern id=\"" + id + "\" width=\"4\" height=\"2\" patternUnits=\"userSpaceOnUse\">";
    for (const auto& [x, y, width] : dotsOf(block->shade).dots) {
      out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
             std::to_string(width) + "\" height=\"1\" fill=\"" + colour + "\"/>";
    }
    used[id] = out + "</pattern>\n";
  }
  if (used.empty()) return {};
  std::string out = "<defs>\n";
  for (const auto& [id, pattern] : used) out += pattern;
  return out + "</defs>\n";
}

// The background most cells have: one rectangle under the whole picture.
std::string commonBackground(const ScreenGrid& grid) {
  std::map<std::string, int> counts;
  for (const e2e::Cell& cell : grid.cells) ++counts[colourHex(cell.bg, false)];
  std::string best;
  int bestCount = -1;
  for (const auto& [colour, count] : counts) {  // in name order, so a tie always goes one way
    if (count > bestCount) {
      best = colour;
      bestCount = count;
    }
  }
  return best;
}

// Rectangles of the other backgrounds: runs along each row, a run that continues the same run
// of the row above made taller.
std::string backgrounds(const ScreenGrid& grid, const std::string& common) {
  struct Area {
    int col, length, firstRow, rowCount;
    std::string colour;
  };
  std::vector<Area> done;
  std::vector<Area> open;  // reaching down to the row before
  for (int row = 1; row <= grid.rows; ++row) {
    std::vector<Area> runs;
    for (int col = 1; col <= grid.cols;) {
      const std::string colour = colourHex(grid.at(row, col).bg, false);
      int end = col + 1;
      while (end <= grid.cols && colourHex(grid.at(row, end).bg, false) == colour) ++end;
      if (colour != common) runs.push_back({col, end - col, row, 1, colour});
      col = end;
    }
    std::vector<Area> next;
    for (Area& run : runs) {
      bool continued = false;
      for (Area& above : open) {
        if (above.rowCount > 0 && above.col == run.col && above.length == run.length &&
            above.colour == run.colour) {
          ++above.rowCount;
          next.push_back(above);
          above.rowCount = 0;  // taken
          continued = true;
          break;
        }
      }
      if (!continued) next.push_back(run);
    }
    for (const Area& above : open) {
      if (above.rowCount > 0) done.push_back(above);
    }
    open = std::move(next);
  }
  for (const Area& a : open) done.push_back(a);
  // Top to bottom, left to right, whatever order the areas were closed in.
  std::map<std::pair<int, int>, std::string> ordered;
  for (const Area& a : done) {
    ordered[{a.firstRow, a.col}] = rect((a.col - 1) * cellWidth, (a.firstRow - 1) * cellHeight,
                                        a.length * cellWidth, a.rowCount * cellHeight, a.colour);
  }
  std::string out;
  for (const auto& [place, text] : ordered) out += text;
  return out;
}

std::string blockGlyphs(const ScreenGrid& grid) {
  std::string out;
  for (int row = 1; row <= grid.rows; ++row) {
    for (int col = 1; col <= grid.cols;) {
      const e2e::Cell& cell = grid.at(row, col);
      const Block* block = blockOf(cell.glyph);
      if (block == nullptr) {
        ++col;
        continue;
      }
      int end = col + 1;
      while (end <= grid.cols && grid.at(row, end).glyph == cell.glyph &&
             grid.at(row, end).fg == cell.fg) {
        ++end;
      }
      const std::string colour = colourHex(cell.fg, true);
      out += rect(
          (col - 1) * cellWidth, (row - 1) * cellHeight + block->top, (end - col) * cellWidth,
          block->height,
          block->shade == Shade::Solid ? colour : "url(#" + patternId(block->shade, colour) + ")");
      col = end;
    }
  }
  return out;
}

// Text, one element per word: neighbouring glyphs of one colour. Every glyph is given its
// cell's x, so that the columns stay true whatever width the font has; a renderer that takes
// only the first x still starts every word in its column.
std::string texts(const ScreenGrid& grid) {
  std::string out;
  for (int row = 1; row <= grid.rows; ++row) {
    for (int col = 1; col <= grid.cols;) {
      const e2e::Cell& first = grid.at(row, col);
      if (isBlank(first.glyph) || blockOf(first.glyph) != nullptr) {
        ++col;
        continue;
      }
      std::string text;
      std::string xs;
      for (; col <= grid.cols; ++col) {
        const e2e::Cell& cell = grid.at(row, col);
        if (cell.fg != first.fg || isBlank(cell.glyph) || blockOf(cell.glyph) != nullptr) break;
        text += cell.glyph;
        xs += (xs.empty() ? "" : " ") + std::to_string((col - 1) * cellWidth);
      }
      out += "<text x=\"" + xs + "\" y=\"" + std::to_string((row - 1) * cellHeight + baseline) +
             "\" fill=\"" + colourHex(first.fg, true) + "\">" + escaped(text) + "</text>\n";
    }
  }
  return out;
}

}  // namespace

ScreenGrid grabScreen(const e2e::PtySession& session) {
  ScreenGrid grid;
  grid.rows = session.rows();
  grid.cols = session.cols();
  for (int row = 1; row <= grid.rows; ++row) {
    for (int col = 1; col <= grid.cols; ++col) grid.cells.push_back(session.cellAt(row, col));
  }
  grid.cursor = session.cursor();
  return grid;
}

std::string colourHex(int colour, bool foreground) {
  if (colour < 0 || colour > 15) colour = foreground ? 7 : 0;
  return std::string(palette[colour]);
}

std::string screenSvg(const ScreenGrid& grid, std::string_view title) {
  const int width = grid.cols * cellWidth;
  const int height = grid.rows * cellHeight;
  const std::string common = commonBackground(grid);
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) + "\">\n";
  out += "<title>" + escaped(title) + "</title>\n";
  out += patterns(grid);
  out += "<rect width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
         "\" fill=\"" + common + "\"/>\n";
  out += backgrounds(grid, common);
  out += blockGlyphs(grid);
  out += "<g font-family=\"DejaVu Sans Mono,Consolas,Menlo,monospace\" font-size=\"" +
         std::to_string(fontSize) + "\">\n";
  out += texts(grid);
  out += "</g>\n";
  const e2e::Cursor& c = grid.cursor;
  if (c.visible && c.row >= 1 && c.row <= grid.rows && c.col >= 1 && c.col <= grid.cols) {
    // The PC's underline cursor, drawn in the foreground colour of the cell it stands on.
    out += rect((c.col - 1) * cellWidth, c.row * cellHeight - cursorHeight - 1, cellWidth,
                cursorHeight, colourHex(grid.at(c.row, c.col).fg, true));
  }
  out += "</svg>\n";
  return out;
}

}  // namespace pictures
