/*
 * Works out which articulation bits a note should look for among the zones, and turns a zone's
 * frame limits and the layer's start and end settings into one play region.
 */
#include "engine/sampler/SamplerGate.h"

namespace vxnode {

namespace {

constexpr int kArtCount = 5;
// long, staccato, pizzicato, tremolo, accent
constexpr int kLongArt = 0, kStaccArt = 1, kPizzArt = 2, kTremArt = 3, kAccentArt = 4;

// The articulation tried when the played one has no zones, in order.
constexpr int kChain[kArtCount][3] = {
    {kAccentArt, kTremArt, kStaccArt}, {kAccentArt, kPizzArt, kLongArt}, {kStaccArt, kAccentArt, kLongArt},
    {kLongArt, kAccentArt, kStaccArt}, {kStaccArt, kLongArt, kTremArt},
};

} // namespace

std::uint32_t samplerArtBitsIn(const std::vector<SamplerZone>& zones, int art, bool keyExt, int section) {
  const std::uint32_t bit = 1u << (art & 7);
  if (!keyExt) return bit;
  // 255 accepts the articulations of bits 0 to 7, so a note is not refused for its articulation
  // alone.
  if (zones.empty()) return 255;
  auto present = [&](std::uint32_t b) {
    // Muted zones count as present here; samplerSlotGate turns them away later.
    for (const SamplerZone& z : zones)
      if ((z.switchSlot < 0 || z.switchSlot == section) && (z.artMask & b)) return true;
    return false;
  };
  if (present(bit)) return bit;
  for (int f : kChain[std::clamp(art, 0, kArtCount - 1)])
    if (present(1u << f)) return 1u << f;
  return 255;
}

bool samplerPlayRegion01(const SamplerZone& z, float start, float end, float& startOut, float& endOut) {
  if (!z.block) return false;
  const int n = z.block->frames();
  if (n < 2) return false;
  const double s = z.startFrame < 0 ? 0.0 : std::min(z.startFrame, n - 1);
  const double e = z.endFrame < 0 ? n : z.endFrame == 0 ? 1 : std::min(z.endFrame, n);
  const double a = std::clamp(std::min(start, end), 0.0f, 1.0f);
  const double b = std::clamp(std::max(start, end), 0.0f, 1.0f);
  // Start and end act within the zone's own limits: frames 100 to 1100 of 2000 with 0.25 and 0.5
  // give 350 to 600, returned as 0.175 and 0.3.
  const double span = std::max(e - s, 1.0);
  const double st = std::clamp(s + span * a, 0.0, static_cast<double>(n - 1));
  const double en = std::clamp(s + span * b, 1.0, static_cast<double>(n));
  startOut = static_cast<float>(std::clamp(st / n, 0.0, 1.0));
  endOut = static_cast<float>(std::clamp(en / n, 0.0, 1.0));
  return endOut > startOut;
}

} // namespace vxnode
