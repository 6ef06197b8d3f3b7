#pragma once
// An orchestral library folder read by its file names: the walk that finds
// its instrument files, the grouping of files into instruments across their
// articulations, and the rule deciding which file holds a seat of the
// section table. No sound is read here.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/sampler/SampleFilename.h"

namespace vxio {

// One scanned instrument: its files per articulation (empty where it has
// none) and the articulations found for it.
struct OrchestraInstrument {
  std::string name;
  std::array<std::string, vxnode::kOrchestraArticulations> paths;
  std::uint32_t artMask = 0;
  bool operator==(const OrchestraInstrument&) const = default;
};

// Files are found at most this many folder levels below the library folder.
inline constexpr int kOrchestraMaxDepth = 3;

// Visits the library's ".sfz" and ".sf2" files (key-switch patches left out):
// a folder's files before its subfolders, the subfolders last-listed first,
// each wholly before the next; directory links are followed. stop() is asked
// before each folder; false when it stopped the walk.
bool walkOrchestraLibrary(const std::filesystem::path& folder, const std::function<bool()>& stop,
                          const std::function<void(const std::filesystem::path&)>& onFile);

// Groups files into instruments by parent folder and stem without its
// articulation words, in the order the instruments were first met.
class OrchestraInstrumentList {
public:
  void add(const std::filesystem::path& file);
  const std::vector<OrchestraInstrument>& instruments() const { return list_; }
  std::vector<OrchestraInstrument> take() { return std::move(list_); }

  // The instrument key and display name a file stem gives (for tests too).
  static std::string keyOf(const std::string& parentFolder, const std::string& stem);
  static std::string displayNameOf(const std::string& stem);

private:
  std::vector<OrchestraInstrument> list_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Whether a file (its name) takes the section-table seat held by another:
// a plain sustain over anything else, a whole-section patch over a single one.
bool takesSectionSeat(const std::string& newName, const std::string& heldName);
// Whether a file may hold a section seat at all (ensemble patches may not).
bool mayHoldSectionSeat(const std::string& fileName);

} // namespace vxio
