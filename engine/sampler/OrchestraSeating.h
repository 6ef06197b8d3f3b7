#pragma once
// The orchestra's seating plan seen from the conductor: 33 sections as ring
// sectors of a half circle, each with its family and colour. Section ids are
// also the bits of the sampler's key-switch solo and mute masks (ids < 32).
#include <array>
#include <cstdint>

#include "engine/sampler/SampleFilename.h"

namespace vxnode {

struct OrchestraSection {
  std::int32_t id;
  const char* label;
  std::uint8_t family; // 0 Strings, 1 Brass, 2 Woodwinds, 3 Percussion, 4 Keys, 5 Vocals
  // Degrees counter-clockwise from the right-hand horizontal.
  float startAngle, endAngle;
  // In units of the plan radius.
  float innerRadius, outerRadius;
  std::uint8_t r, g, b;
  // The section's short lower-case name, as sample file names carry it.
  const char* key() const { return kSectionKeys[id]; }
};

inline constexpr int kSeatingSections = kOrchestraSections;
inline constexpr const char* kSeatingFamilies[6] = {"Strings", "Brass", "Woodwinds", "Percussion", "Keys", "Vocals"};

inline const std::array<OrchestraSection, kSeatingSections>& defaultSeating() {
  static const std::array<OrchestraSection, kSeatingSections> table = {{
      {0, "VIOLINS 1", 0, 140.0f, 172.0f, 0.40f, 0.62f, 250, 220, 90},
      {1, "VIOLINS 2", 0, 108.0f, 140.0f, 0.40f, 0.62f, 250, 220, 90},
      {2, "VIOLAS", 0, 72.0f, 108.0f, 0.40f, 0.62f, 250, 220, 90},
      {3, "CELLOS", 0, 38.0f, 72.0f, 0.40f, 0.62f, 250, 220, 90},
      {4, "BASSES", 0, 8.0f, 38.0f, 0.40f, 0.62f, 250, 220, 90},
      {5, "HARP", 0, 172.0f, 180.0f, 0.40f, 0.62f, 180, 140, 220},
      {6, "FLUTES", 2, 148.0f, 180.0f, 0.62f, 0.81f, 120, 200, 220},
      {7, "OBOES", 2, 118.0f, 148.0f, 0.62f, 0.81f, 120, 200, 220},
      {8, "CLARINETS", 2, 90.0f, 118.0f, 0.62f, 0.81f, 120, 200, 220},
      {9, "BASSOONS", 2, 62.0f, 90.0f, 0.62f, 0.81f, 120, 200, 220},
      {10, "FRENCH HORNS", 1, 155.0f, 180.0f, 0.81f, 1.00f, 220, 130, 70},
      {11, "TRUMPETS", 1, 50.0f, 78.0f, 0.81f, 1.00f, 220, 130, 70},
      {12, "TROMBONES", 1, 22.0f, 50.0f, 0.81f, 1.00f, 220, 130, 70},
      {13, "TUBA", 1, 0.0f, 22.0f, 0.81f, 1.00f, 220, 130, 70},
      {14, "TIMPANI", 3, 130.0f, 155.0f, 0.81f, 1.00f, 220, 80, 80},
      {15, "BASS DRUM", 3, 78.0f, 96.0f, 0.81f, 1.00f, 220, 80, 80},
      {16, "SNARE", 3, 96.0f, 113.0f, 0.81f, 1.00f, 220, 80, 80},
      {17, "CYMBALS", 3, 113.0f, 130.0f, 0.81f, 1.00f, 220, 80, 80},
      {18, "GLOCKENS.", 3, 36.0f, 50.0f, 0.62f, 0.81f, 220, 80, 80},
      {19, "VIBRAPH.", 3, 50.0f, 62.0f, 0.62f, 0.81f, 220, 80, 80},
      {20, "XYLOPH.", 3, 22.0f, 36.0f, 0.62f, 0.81f, 220, 80, 80},
      {21, "TUB.BELLS", 3, 8.0f, 22.0f, 0.62f, 0.81f, 220, 80, 80},
      {22, "CELESTA", 4, 80.0f, 100.0f, 0.22f, 0.40f, 200, 200, 200},
      {23, "CHOIR M", 5, 0.0f, 80.0f, 0.22f, 0.40f, 140, 220, 140},
      {24, "CHOIR F", 5, 100.0f, 180.0f, 0.22f, 0.40f, 140, 220, 140},
      {25, "PIANO", 4, 173.75f, 180.0f, 1.00f, 1.18f, 230, 200, 130},
      {26, "ORGAN", 4, 167.5f, 173.75f, 1.00f, 1.18f, 220, 180, 130},
      {27, "MARIMBA", 3, 161.25f, 167.5f, 1.00f, 1.18f, 200, 120, 90},
      {28, "ANVIL", 3, 155.0f, 161.25f, 1.00f, 1.18f, 180, 100, 80},
      {29, "GONG", 3, 18.75f, 25.0f, 1.00f, 1.18f, 210, 130, 80},
      {30, "TRIANGLE", 3, 12.5f, 18.75f, 1.00f, 1.18f, 220, 150, 90},
      {31, "WOODBLOCK", 3, 6.25f, 12.5f, 1.00f, 1.18f, 190, 130, 90},
      {32, "TAMBOURINE", 3, 0.0f, 6.25f, 1.00f, 1.18f, 200, 140, 100},
  }};
  return table;
}

} // namespace vxnode
