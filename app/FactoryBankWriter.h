#pragma once
// Writes the factory bank: every recipe applied to the init patch of a fresh
// instrument and saved through the program-preset saver as
// <folder>/<category>/<name>.vxwp.
#include <string>

namespace vxfactorybank {

// The number of presets written; -1 with `error` set when a recipe names an
// unknown parameter or a file cannot be saved.
int writeBank(const std::string& folder, std::string& error);

} // namespace vxfactorybank
