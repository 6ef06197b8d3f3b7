/*
 * Reduces a path or file name to its last part in lower case, drops a trailing .sfz, and then
 * searches that text for known words to fill the tags. The articulation is settled by table order,
 * the microphone and the section by the length of the word that matches. Section numbers in the
 * tag table are positions in kSectionKeys, so the two lists have to change together. No state is
 * kept between calls.
 */
#include "engine/sampler/SampleFilename.h"
#include "framework/platform/AsciiText.h"

#include <cctype>
#include <string>

namespace vxnode {

namespace {

struct Tag {
  const char* text;
  int value;
};

// Articulation tags: the first found wins, so longer and rarer words come first.
constexpr Tag kArtTags[] = {
    {"pizzicato", 2}, {"tremolo", 3}, {"staccato", 1}, {"spiccato", 1}, {"accent", 4}, {"sustain", 0},
    {"normal-mod-wheel", 0}, {"normal", 0}, {"dampened", 1}, {"open", 0}, {"auto-damp", 1}, {"hit", 1},
    {"roll", 3}, {"stac", 1}, {"spic", 1}, {"pizz", 2}, {"trem", 3}, {"vib", 0}, {"sus", 0},
};

// Microphone and section tags: the longest found wins, the earlier on a tie.
constexpr Tag kMicTags[] = {
    {"outrigger", 3}, {"ambient", 2}, {"decca", 1}, {"spot", 0}, {"close", 0}, {"tree", 1},
    {"main", 1}, {"room", 2}, {"hall", 2}, {"wide", 3}, {"stage", 3}, {"far", 2},
};

// Length decides here because short words sit inside longer ones: bass-clarinet also contains bass
// (4) and clarinet (8), and the whole word gives 8. Instruments without a seat of their own share
// a number, as shaker and maracas do with snare at 16.
constexpr Tag kSecTags[] = {
    {"1st-violin", 0}, {"2nd-violin", 1}, {"viola", 2}, {"bass-trombone", 12}, {"bass-clarinet", 8},
    {"contrabassoon", 9}, {"english-horn", 7}, {"french-horn", 10}, {"alto-flute", 6}, {"piccolo", 6},
    {"all-strings", 0}, {"all-brass", 11}, {"all-woodwinds", 6}, {"cello", 3}, {"bass", 4}, {"harp", 5},
    {"flute", 6}, {"oboe", 7}, {"clarinet", 8}, {"bassoon", 9}, {"trumpet", 11}, {"trombone", 12},
    {"tuba", 13}, {"timpani", 14}, {"bassdrum", 15}, {"snare", 16}, {"cymbals", 17}, {"glockenspiel", 18},
    {"vibraphone", 19}, {"xylophone", 20}, {"tubular-bells", 21}, {"celesta", 22}, {"choir-male", 23},
    {"choir-female", 24}, {"choir-mixed", 24}, {"uprightpiano", 25}, {"upright-piano", 25},
    {"grand-piano", 25}, {"grandpiano", 25}, {"piano", 25}, {"electric-piano", 25}, {"rhodes", 25},
    {"wurlitzer", 25}, {"organ", 26}, {"harpsichord", 26}, {"clavinet", 26}, {"marimba", 27}, {"anvil", 28},
    {"gong", 29}, {"tam-tam", 29}, {"tamtam", 29}, {"triangle", 30}, {"woodblock", 31}, {"wood-block", 31},
    {"tambourine", 32}, {"handbells", 21}, {"chimes", 21}, {"bell-tree", 21}, {"belltree", 21},
    {"castanets", 20}, {"maracas", 16}, {"claves", 20}, {"shaker", 16}, {"guiro", 20}, {"alto-sax", 8},
    {"tenor-sax", 9}, {"soprano-sax", 6}, {"baritone-sax", 9}, {"cornet", 11}, {"flugelhorn", 11},
    {"euphonium", 12}, {"violin-solo", 0}, {"viola-solo", 2}, {"cello-solo", 3}, {"double-bass", 4},
    {"contrabass", 4}, {"violone", 4}, {"violin", 0}, {"horn", 10}, {"perc", 15}, {"drum", 15}, {"kit", 15},
    {"upright", 25}, {"epiano", 25}, {"synth", 26}, {"pad", 26}, {"lead", 26}, {"vox", 24}, {"voice", 24},
    {"choir", 24},
};
// Adding or removing a tag means changing its count here too.
static_assert(std::size(kArtTags) == 19 && std::size(kMicTags) == 12 && std::size(kSecTags) == 90);

constexpr std::string_view kSfzSuffix = ".sfz";

template <std::size_t N>
int longestMatch(const std::string& name, const Tag (&table)[N], int none) {
  int best = none;
  std::size_t bestLength = 0;
  for (const Tag& t : table) {
    const std::string_view tag(t.text);
    // The strict comparison keeps the earlier entry on a tie: a name with both close and decca,
    // five letters each, gives decca's 1.
    if (tag.size() > bestLength && name.find(tag) != std::string::npos) {
      best = t.value;
      bestLength = tag.size();
    }
  }
  return best;
}

bool contains(const std::string& s, std::string_view what) { return s.find(what) != std::string::npos; }

} // namespace

const char* const kSectionKeys[kOrchestraSections] = {
    "violin1", "violin2", "viola", "cello", "bass", "harp", "flute", "oboe", "clarinet", "bassoon", "horn",
    "trumpet", "trombone", "tuba", "timpani", "bassdrum", "snare", "cymbals", "glockenspiel", "vibraphone",
    "xylophone", "tubularbells", "celesta", "choirmale", "choirfemale", "piano", "organ", "marimba", "anvil",
    "gong", "triangle", "woodblock", "tambourine",
};

SampleNameTags parseSampleFilename(std::string_view text) {
  const auto slash = text.find_last_of("/\\");
  // Both kinds of slash count as separators. A path that ends in one leaves an empty name, which
  // matches no tag and returns the defaults.
  if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
  std::string name = vxascii::lowered(text);
  // A name that is nothing but the suffix keeps its text.
  if (name.size() > kSfzSuffix.size() && name.ends_with(kSfzSuffix)) name.resize(name.size() - kSfzSuffix.size());

  SampleNameTags tags;
  // With no match the articulation stays 0, the same value as a sustained one.
  for (const Tag& t : kArtTags)
    if (contains(name, t.text)) {
      tags.articulation = t.value;
      break;
    }
  tags.keySwitch = contains(name, "-ks-") || contains(name, "-ks.");
  // Without a microphone word the result is 0, which spot and close also give; a missing section
  // stays apart as -1.
  tags.microphone = longestMatch(name, kMicTags, 0);
  tags.section = longestMatch(name, kSecTags, -1);
  tags.sectionMarker = contains(name, "-sec-") || contains(name, "-sec.");
  return tags;
}

} // namespace vxnode
