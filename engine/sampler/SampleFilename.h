#pragma once
// What an orchestral sample file's name says about it: the orchestra section,
// the articulation, the microphone position and two markers (a key-switch
// patch, a whole-section patch). Shared by the library scan, which places
// files by it, and the SFZ loader, which tags zones by it.
#include <string_view>

namespace vxnode {

inline constexpr int kOrchestraSections = 33;
inline constexpr int kOrchestraArticulations = 5;
inline constexpr int kMicPositions = 4;

struct SampleNameTags {
  int section = -1;      // 0..32, -1 when the name names none
  int articulation = 0;  // 0 Long, 1 Stacc, 2 Pizz, 3 Trem, 4 Accent
  bool keySwitch = false;
  int microphone = 0;    // 0..3
  bool sectionMarker = false;
};

// A bare file name or a whole path; only the part after the last separator counts.
SampleNameTags parseSampleFilename(std::string_view name);

// The seating keys of the 33 sections, in section order.
extern const char* const kSectionKeys[kOrchestraSections];

} // namespace vxnode
