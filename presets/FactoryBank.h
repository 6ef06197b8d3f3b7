#pragma once
// The factory bank's recipes: each preset is the init patch with a few of
// the instrument's own parameters set, named by their parameter names so a
// recipe never depends on index order. The bank writer (tools/) applies them
// to a fresh instrument and saves each through the program-preset saver.
#include <string>
#include <utility>
#include <vector>

namespace vxfactorybank {

struct Recipe {
  const char* name;
  const char* category; // also the folder the file goes into
  const char* tags;
  const char* desc;
  std::vector<std::pair<const char*, double>> values; // parameter name, plain value
};

inline constexpr const char* kAuthor = "Corvalith";

const std::vector<Recipe>& recipes();

} // namespace vxfactorybank
