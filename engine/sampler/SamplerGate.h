#pragma once
// The tests a zone passes before a note may start it (switch slot,
// articulation, solo and mute of the slot, key switch, controller
// conditions) and a zone's play region, written once over plain inputs: the
// layer's note start asks them of its live state, the editor of a published
// copy of that state, so what the editor shows is what a note plays.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/sampler/PolySamplerLayer.h"

namespace vxnode {

using SamplerZone = PolySamplerLayer::Zone;
using SwitchMasks = std::array<std::array<std::uint64_t, 2>, PolySamplerLayer::kSwitchSlots>;
using SwitchDefaults = std::array<std::int32_t, PolySamplerLayer::kSwitchSlots>;

// The articulation and slot masks a zone is tested against.
struct SlotMasks {
  std::uint32_t artRequire = 0, artExclude = 0; // articulation bits a zone needs / must lack
  std::uint32_t include = 0, exclude = 0;       // solo and mute of switch slots 0..31
};

inline bool samplerSlotGate(const SamplerZone& z, int slot, std::uint32_t bits, const SlotMasks& m) {
  if (z.muted) return false;
  if (!(z.switchSlot < 0 || z.switchSlot == slot)) return false;
  if (!(z.artMask & bits)) return false;
  if (m.artRequire != 0 && !(z.artMask & m.artRequire)) return false;
  if (z.artMask & m.artExclude) return false;
  if (z.switchSlot >= 0 && z.switchSlot < 32) {
    const std::uint32_t b = 1u << z.switchSlot;
    if (m.include != 0 ? !(m.include & b) : (m.exclude & b) != 0) return false;
  }
  return true;
}

inline bool samplerKeySwitchHolds(const SamplerZone& z, const SwitchMasks& masks, const SwitchDefaults& defaults,
                                  int switchKey) {
  if (z.swLast < 0) return true;
  const std::size_t slot = PolySamplerLayer::switchSlotOf(z);
  const auto& mask = masks[slot];
  int effective = defaults[slot];
  if (switchKey >= 0 && switchKey < PolySamplerLayer::kNumKeys &&
      (mask[static_cast<std::size_t>(switchKey >> 6)] >> (switchKey & 63)) & 1)
    effective = switchKey;
  return z.swLast == effective;
}

// Cc is any table of 128 controller values indexable by number.
template <class Cc>
bool samplerCcConditionsHold(const SamplerZone& z, const Cc& cc) {
  const int n = std::min<int>(z.ccCondCount, PolySamplerLayer::kCcConditions);
  for (int i = 0; i < n; ++i) {
    const int num = z.ccCondNum[static_cast<std::size_t>(i)];
    if (num > PolySamplerLayer::kMaxController) return false; // never index past the table
    const int v = cc[static_cast<std::size_t>(num)];
    if (v < z.ccCondLo[static_cast<std::size_t>(i)] || v > z.ccCondHi[static_cast<std::size_t>(i)]) return false;
  }
  return true;
}

// The articulation bits a note of articulation `art` looks for among `zones`:
// with the fallback on, the nearest articulation of its chain some zone of
// the section holds.
std::uint32_t samplerArtBitsIn(const std::vector<SamplerZone>& zones, int art, bool keyExt, int section);

// The zone's play region under the layer's start and end settings (0..1 of
// the sample), as fractions; false for a zone without a usable block.
bool samplerPlayRegion01(const SamplerZone& z, float start, float end, float& startOut, float& endOut);

} // namespace vxnode
