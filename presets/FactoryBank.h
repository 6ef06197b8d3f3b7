#pragma once
// The factory bank's recipes: each preset is the init patch with a few of
// the instrument's own parameters set, named by their parameter names so a
// recipe never depends on index order, and with modulation routes named by
// their source and destination labels. The bank writer (app/) applies them
// to a fresh instrument and saves each through the program-preset saver.
#include <string>
#include <utility>
#include <vector>

namespace vxfactorybank {

// One modulation route of a recipe: the labels the matrix shows.
struct Route {
  const char* source;
  const char* dest;
  float depth;
};

// Where a preset's key sounds, in octaves from the key itself; unpitched
// sounds (noise hits, risers) have none.
inline constexpr int kUnpitched = 99;

struct Recipe {
  const char* name;
  const char* category; // a style of the preset browser, and the folder the file goes into
  const char* tags;     // "wide": the preset claims a stereo image; "velocity": it plays louder when struck harder
  const char* desc;
  int octave;           // kUnpitched, or the octave note 60 sounds in relative to 261.63 Hz
  std::vector<std::pair<const char*, double>> values; // parameter name, plain value
  std::vector<Route> routes = {};
};

inline constexpr const char* kAuthor = "Corvalith";

// The categories, in the order the README lists them.
const std::vector<std::string>& categories();
const std::vector<Recipe>& recipes();

} // namespace vxfactorybank
