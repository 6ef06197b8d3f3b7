#pragma once
// The preset library as the header's preset selector sees it: every program
// preset file under the presets folder, by category and name, and the
// factory bank installed into that folder.
#include <string>
#include <vector>

namespace vxpresets {

inline constexpr const char* kProgramExt = ".vxwp";
inline constexpr const char* kInitName = "Init";
// Category of a preset lying directly in the presets folder.
inline constexpr const char* kRootCategory = "User";

struct LibraryEntry {
  std::string name;     // file name without its extension
  std::string path;     // full path; empty for the init patch
  std::string category; // first folder below the root
};

// Entry 0 is the init patch; then every ".vxwp" file (extension in any case)
// found below root, sorted by category and then name, ASCII case ignored.
// A folder that cannot be entered is skipped; a walk error keeps what was found.
std::vector<LibraryEntry> scanLibrary(const std::string& root);

// -1, 0 or 1 comparing bytes with A-Z lowered; a prefix sorts first.
int compareNoCase(const std::string& a, const std::string& b);

// Copies every ".vxwp" file of the factory folder (its sub-folders are the
// categories) into root as "Factory <category>/<name>.vxwp", leaving files
// that already exist alone (but for an empty one or one cut short that the
// preset reader refuses, a copy a power cut lost: the copies are not
// flushed). Returns the number of files written.
int installFactoryBank(const std::string& factoryDir, const std::string& root);
// The factory folder shipped with the program.
std::string factoryBankDir();

} // namespace vxpresets
