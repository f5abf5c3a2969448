// Writes a synthetic DRAVLIST of fictional boards and the search words the benchmark uses.
//
//   gen_dravlist LINES SEED LIST_FILE WORDS_FILE
//
// Every line has the column layout of the results heading: phone (12), three blanks, name (31),
// a blank, board program (11), info (5), since (4 digits), then CR LF, 69 bytes in all. The same
// LINES and SEED always give the same bytes: the generator is its own (splitmix64), so neither
// the standard library nor the platform changes the output.
//
// WORDS_FILE gets 50 words, one per line, in mixed case, ordered so that the first 1 and the
// first 10 are each a mix too: a word in every line, words in about half, a tenth and a
// hundredth of the lines, rare words and words that never occur.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 without the bias of a plain modulo worth worrying about for these small n.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
  bool chance(uint32_t perMillion) { return below(1000000) < perMillion; }
};

// Invented words only. Common parts carry most names; the rare ones appear about once in ten
// thousand lines (or less) so that a search for them finds a handful of lines.
constexpr std::array adjectives{"MIDNIGHT", "COPPER", "SILVER",    "RUSTY",  "HIDDEN",   "LONELY",
                                "ELECTRIC", "QUIET",  "ROARING",   "DUSTY",  "NORTHERN", "AMBER",
                                "CRIMSON",  "HOLLOW", "WANDERING", "GOLDEN", "FROSTY",   "SLEEPY",
                                "WINDY",    "GRAVEL", "ALPINE",    "CEDAR",  "VELVET",   "IRON"};
constexpr std::array nouns{
    "KETTLE",      "LIGHTHOUSE", "HARBOR", "LIBRARY", "GARAGE",   "ORCHARD", "CASTLE", "CELLAR",
    "OUTPOST",     "BEACON",     "MEADOW", "CANYON",  "WORKSHOP", "TAVERN",  "ATTIC",  "DOCKYARD",
    "OBSERVATORY", "MILL",       "POND",   "BRIDGE",  "FORGE",    "GROVE",   "CITY",   "ROAD"};
constexpr std::array suffixes{"BBS",  "EXCHANGE", "STATION",    "RELAY",     "ONLINE",
                              "LINK", "HQ",       "CONNECTION", "SHAREWARE", "DEPOT"};
constexpr std::array rareWords{"ZEPHYRINE", "MARMALADE", "QUINCEWOOD", "PLOVERDALE", "SNICKET"};
constexpr std::array programs{"KESTREL",  "TIDEPOOL", "LANTERN", "BRAMBLE", "OSPREY",
                              "QUILLBOX", "MARLIN",   "FERNWAY", "HALYARD", "CINDERBOX"};
constexpr std::array infos{"300", "1200", "2400", "9600", "V22B", "V32", "V32B"};

// Ordered as described at the top. Never generated: words of letters that no table above holds.
constexpr std::array searchWords{
    "Kestrel",    "555",       "bbs",     "Lighthouse", "zephyrine",   "Xylofrond",  "v32b",
    "1991",       "marmalade", "Qwombat", "copper",     "Station",     "harbor",     "Tidepool",
    "quincewood", "Vexillume", "2400",    "Midnight",   "relay",       "Orchard",    "ploverdale",
    "Zarquonel",  "lantern",   "CANYON",  "hq",         "snicket",     "Brimwaxle",  "frosty",
    "Tavern",     "osprey",    "1987",    "Gravel",     "ObSeRvAtOrY", "Jubblewick", "cinderbox",
    "Velvet",     "dockyard",  "mill",    "Quillbox",   "Fernway",     "Thrumpet",   "iron",
    "Depot",      "Meadow",    "halyard", "Shareware",  "Wanderin",    "1200",       "Ambre",
    "Forge"};
constexpr std::array absentWords{"XYLOFROND", "QWOMBAT",    "VEXILLUME", "ZARQUONEL",
                                 "BRIMWAXLE", "JUBBLEWICK", "THRUMPET",  "AMBRE"};

// An absent word must stay absent: no table entry may hold it (a line's words are separated by
// blanks and digits never occur in these words, so one entry is the only place it could hide).
bool absentWordsAreAbsent() {
  std::vector<std::string_view> all;
  all.reserve(adjectives.size() + nouns.size() + suffixes.size() + rareWords.size() +
              programs.size() + infos.size() + 1);
  for (auto* t : adjectives) all.push_back(t);
  for (auto* t : nouns) all.push_back(t);
  for (auto* t : suffixes) all.push_back(t);
  for (auto* t : rareWords) all.push_back(t);
  for (auto* t : programs) all.push_back(t);
  for (auto* t : infos) all.push_back(t);
  all.push_back("THE");
  for (auto* a : absentWords)
    for (auto entry : all)
      if (entry.find(a) != std::string_view::npos) return false;
  return true;
}

template <typename Table>
const char* pick(Random& r, const Table& table) {
  return table[r.below(static_cast<uint32_t>(table.size()))];
}

void append(std::string& name, std::string_view part) {
  if (name.size() + (name.empty() ? 0 : 1) + part.size() > 31) return;
  if (!name.empty()) name += ' ';
  name += part;
}

// Board names are mostly in capitals, some in capitalised words, a few in small letters.
void styleCase(Random& r, std::string& name) {
  const uint32_t style = r.below(100);
  if (style < 70) return;
  bool wordStart = true;
  for (char& c : name) {
    const bool letter = c >= 'A' && c <= 'Z';
    if (letter && (style >= 95 || !wordStart)) c = static_cast<char>(c + 32);
    wordStart = c == ' ';
  }
}

void field(char* at, std::string_view text, size_t width) {
  std::memset(at, ' ', width);
  std::memcpy(at, text.data(), text.size() < width ? text.size() : width);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LINES SEED LIST_FILE WORDS_FILE\n", argv[0]);
    return 2;
  }
  const long long lines = std::strtoll(argv[1], nullptr, 10);
  Random r{std::strtoull(argv[2], nullptr, 10)};
  if (lines < 1) {
    std::fprintf(stderr, "LINES must be 1 or more\n");
    return 2;
  }
  if (!absentWordsAreAbsent()) {
    std::fprintf(stderr, "an absent search word occurs in a table\n");
    return 1;
  }

  std::FILE* words = std::fopen(argv[4], "wb");
  if (!words) {
    std::perror(argv[4]);
    return 1;
  }
  for (auto* w : searchWords) std::fprintf(words, "%s\n", w);
  if (std::fclose(words) != 0) {
    std::perror(argv[4]);
    return 1;
  }

  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::perror(argv[3]);
    return 1;
  }
  constexpr size_t lineBytes = 69;
  std::vector<char> buffer(lineBytes * 16384);
  size_t used = 0;
  std::string name;
  for (long long i = 0; i < lines; ++i) {
    char* line = buffer.data() + used;
    // Fictional numbers only: every exchange is 555 and every line number 01xx.
    std::snprintf(line, 13, "%03u-555-01%02u", 201 + r.below(789), r.below(100));
    std::memset(line + 12, ' ', 3);

    name.clear();
    if (r.chance(120000)) append(name, "THE");
    if (r.chance(650000)) append(name, pick(r, adjectives));
    append(name, r.chance(500) ? pick(r, rareWords) : pick(r, nouns));
    if (r.chance(300000)) append(name, pick(r, nouns));
    if (r.chance(450000)) append(name, "BBS");
    else if (r.chance(600000)) append(name, pick(r, suffixes));
    styleCase(r, name);
    field(line + 15, name, 31);
    line[46] = ' ';
    field(line + 47, pick(r, programs), 11);
    field(line + 58, pick(r, infos), 5);
    std::snprintf(line + 63, 5, "%04u", 1984 + r.below(11));
    line[67] = '\r';
    line[68] = '\n';
    used += lineBytes;
    if (used == buffer.size()) {
      if (std::fwrite(buffer.data(), 1, used, out) != used) break;
      used = 0;
    }
  }
  if (std::fwrite(buffer.data(), 1, used, out) != used || std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
