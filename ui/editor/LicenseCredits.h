#pragma once
// The components the program is built with and their licences, gathered
// from the Debian packages' copyright files when the program is built
// (cmake/GenerateLicenses.cmake). The full texts are in the licences file
// beside the program.
#include <vector>

namespace vxabout {

struct Credit {
  const char* name;
  const char* licence;
};

const std::vector<Credit>& credits();

// The file with the full licence texts, installed beside the program.
inline constexpr const char* kLicencesFile = "Resources/licenses.txt";

} // namespace vxabout
