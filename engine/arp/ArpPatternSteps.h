#pragma once
// One arpeggiator pattern as a description: its length and 128 steps of up
// to 16 fields in column order, read from a pattern's lanes and written back
// into them. The file format lives with the readers (io/ArpPatternFile).
#include <array>
#include <cstdint>

namespace vxnode {
struct TestParams;
}

namespace vxarpfile {

// One step, in column order.
struct Step {
  std::int32_t on = 1;
  std::int32_t degree = 0;
  float level = 1.0f;
  std::int32_t tie = 0;
  std::int32_t ratchet = 1;
  std::int32_t pitch = 0;
  std::int32_t gate = 100;
  std::int32_t chance = 100;
  std::int32_t chord = 0;
  float mod[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::int32_t accent = 0;
  std::int32_t octave = 0;
  std::int32_t delay = 0;
};

// A pattern as read: its length (as effective, 1..128) and the steps found.
struct PatternText {
  int length = 16;
  int lines = 0;
  std::array<Step, 128> steps{};
};

// Pattern `pattern` of arp `arp` (a negative pattern: the arp's selected one):
// its length and all 128 steps.
PatternText patternSteps(vxnode::TestParams& params, int arp, int pattern);
// Writes a parsed pattern into its lanes: the steps found, clamped, the rest
// back to their defaults, and the length.
void applyPatternSteps(vxnode::TestParams& params, int arp, int pattern, const PatternText& parsed);

} // namespace vxarpfile
