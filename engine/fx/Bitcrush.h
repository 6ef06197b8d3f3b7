#pragma once
// The bitcrusher: a drive stage with asymmetric soft clipping, an optional
// anti-alias filter, sample-rate reduction by sample-and-hold (stepped or
// interpolated) with a stereo offset of the hold clock, word-length
// reduction with triangular dither and error-feedback noise shaping, an
// output filter and tilt, a DC blocker and a dry/wet mix.
#include <array>
#include <cstdint>

#include "engine/core/Biquad.h"
#include "engine/core/FxParams.h"
#include "engine/fx/FxSlotContext.h"

namespace vxnode {

class Bitcrush {
public:
  static constexpr int kMaxChunk = 64;
  static constexpr std::uint32_t kSeed = 0xC1A55E42u;

  double sampleRate = 44100.0;
  float dcPole = 0.9975f;
  float rate = 0.0f, rateFactor = 1.0f;
  float bits = 0.0f, bitDepthTarget = 16.0f, bitDepth = 16.0f;
  int sacred = 0;
  float drive = 0.0f, driveNow = 0.0f;
  float dither = 0.0f;
  float dc = 0.0f, dcNow = 0.0f;
  float asym = 0.0f, asymNow = 0.0f;
  float stereo = 0.0f;
  float ns = 0.0f;
  bool antiAlias = false;
  bool filterHp = false;
  float filterHz = 20000.0f, filterHzNow = 20000.0f;
  float tilt = 0.0f, tiltNow = 0.0f;
  float mix = 0.0f, mixNow = 0.0f;
  int holdMode = 0, holdPending = -1;
  float holdFade = 1.0f, holdFadeTarget = 1.0f;
  std::array<float, 2> held{}, prevHeld{}, phase{}, err{};
  float lastOffset = -1.0f, lastHold = -1.0f;
  std::uint32_t rng = kSeed;
  bool filterOn = false, tiltOn = false, aaOn = false, dirty = true;
  std::array<Biquad, 2> filter{}, tiltLow{}, tiltHigh{}, aa1{}, aa2{};
  float aaCutoff = -1.0f;
  std::array<float, 2> dcIn{}, dcOut{};
  // The slot was idle in its previous block.
  bool slotIdle = true;

  void prepare(double rate);
  // A chain reset: the next active block wakes the effect afresh.
  void reset() {
    slotIdle = true;
    mixNow = 0.0f;
  }
  void processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);
  void processChunk_(float* left, float* right, int n);
  void updateCoeffs();

private:
  void wake_();
};

} // namespace vxnode
