#pragma once
// What the editor draws of the sampler while it plays, published by the
// audio thread at the end of its blocks (only while an editor watches)
// through a SnapshotCell: the lanes' positions, loops and directions, the
// live grains, the zone the last note started, and the settings the zone
// gate and the read-outs take. The editor reads a whole copy; it never
// reaches the lanes or the settings the audio thread writes.
#include <array>
#include <cstdint>

#include "engine/sampler/SamplerGate.h"

namespace vxnode {

struct SamplerLaneShown {
  std::int32_t zone = -1;
  std::uint8_t active = 0, looping = 0, reverse = 0;
  double pos = 0.0;
  std::int64_t loopStart = 0, loopEnd = 0;
  std::int64_t domain = 0; // frames the position runs over
};

struct SamplerGrainShown {
  float position = 0.0f, phase = 0.0f, spread = 0.0f;
};

// The inputs of the zone gate, as the audio thread last held them.
struct SamplerGateInputs {
  SlotMasks masks;
  std::int32_t section = 0, articulation = 0, keyExt = 0, switchKey = -1;
  SwitchMasks switchMasks{};
  SwitchDefaults switchDefaults{};
  std::array<std::uint8_t, PolySamplerLayer::kControllers> cc{};
};

struct SamplerPlayState {
  static constexpr int kGrains = 128;
  std::array<SamplerLaneShown, PolySamplerLayer::kLanes> lanes{};
  std::int32_t grainCount = 0;
  std::array<SamplerGrainShown, kGrains> grains{};
  // (zone generation << 32) | zone index of the last note started; 0 before any.
  std::uint64_t lastPlayedZone = 0;
  SamplerGateInputs gate;
  float start = 0.0f, end = 1.0f;
  float attackMs = 0.5f, decayMs = 0.5f, sustain = 1.0f, releaseMs = 0.5f;
  std::int32_t filterType = 0;
  float cutoffHz = 20000.0f, resonance = 0.0f;
};

inline bool samplerZonePasses(const SamplerZone& z, const SamplerGateInputs& g, std::uint32_t artBits) {
  return samplerSlotGate(z, g.section, artBits, g.masks) &&
         samplerKeySwitchHolds(z, g.switchMasks, g.switchDefaults, g.switchKey);
}

} // namespace vxnode

namespace vxnode {

struct PolySamplerLayer::PlayStateOut {
  SnapshotCell<SamplerPlayState> cell;
  SamplerPlayState scratch;
};

} // namespace vxnode
