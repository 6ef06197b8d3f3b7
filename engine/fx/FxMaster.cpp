// The master tail: the binaural shift and saturating all-pass stage, the
// DC blocker, the limiter and the stereo tool.
#include "engine/fx/FxChain.h"

#include <algorithm>
#include <cmath>

#include "engine/fx/FxChainShared.h"

namespace vxnode {

namespace {
using fxchain::finite;
using fxchain::kAudible;
using fxchain::kMaxBinauralHz;
using fxchain::storable;
// Master stage saturator: input offset and scale, limit, output gain.
constexpr float kTubeOffset = 0.03f;
constexpr float kTubeDrive = 0.85f;
constexpr float kTubeLimit = 3.0f;
constexpr float kTubeGain = 1.2f;
// The offset is added before the curve, so positive and negative input bend differently. Clamping
// to -3..3 keeps the result within -1..1: v = 3 gives 3 * 36 / 108 = 1. Zero input does not give
// zero: v = 0.03 * 0.85 = 0.0255 and the curve returns about the same, which is why the caller
// subtracts a bias after the gain.
float tubeSaturate(float y) {
  const float v = std::clamp((y + kTubeOffset) * kTubeDrive, -kTubeLimit, kTubeLimit);
  const float v2 = v * v;
  return v * (v2 + 27.0f) / (9.0f * v2 + 27.0f);
}
} // namespace

void FxChain::clearMasterStage_() {
  stageFirst_ = {};
  stageSecond_ = {};
}

// Works in place. The binaural shift comes first and is called even for an empty block; the rest
// needs at least one sample, because the check at the end reads index n - 1. Each channel is split
// into two lanes: lanes 0 and 1 carry left, lanes 2 and 3 right, with chain A on the even lanes
// and chain B on the odd ones.
void FxChain::applyMasterStage(float* left, float* right, int n) {
  binaural_.processLR(left, right, n, settings_.binauralHz, settings_.binauralHz > kMaxBinauralHz || settings_.binauralForce);
  if (n < 1) return;
  const std::array<float, kStageLanes> lanePick{0, 1, 0, 1};
  auto coef = [&](int section, int lane) {
    return lanePick[static_cast<std::size_t>(lane)] == 0 ? Halfband12::kChainA[static_cast<std::size_t>(section)]
                                                        : Halfband12::kChainB[static_cast<std::size_t>(section)];
  };
  // Sections run in series, each taking the previous one's output, while the four lanes stay
  // independent. The section loop must therefore be the outer order of the signal path.
  auto runChain = [&](StageChain& chain, std::array<float, kStageLanes>& x) {
    for (int s = 0; s < kStageSections; ++s)
      for (int l = 0; l < kStageLanes; ++l)
        x[static_cast<std::size_t>(l)] =
            chain[static_cast<std::size_t>(s)][static_cast<std::size_t>(l)].tick(coef(s, l), x[static_cast<std::size_t>(l)]);
  };
  for (int i = 0; i < n; ++i) {
    // Tests the raw input before it is made finite, so a NaN also counts as signal and a later
    // unforced reset does the full work.
    if (!dirty_) dirty_ = left[i] != 0.0f || right[i] != 0.0f;
    const float l = finite(left[i]) ? left[i] : 0.0f;
    const float r = finite(right[i]) ? right[i] : 0.0f;
    std::array<float, kStageLanes> x{l, l, r, r};
    runChain(stageFirst_, x);
    for (float& v : x) v = tubeSaturate(v);
    // Swapping within each channel sends the lane that went through chain A into chain B and the
    // reverse, so both lanes have met both chains when they are averaged.
    std::swap(x[0], x[1]);
    std::swap(x[2], x[3]);
    for (float& v : x) v = kTubeGain * v - kTubeBiasOut_;
    runChain(stageSecond_, x);
    left[i] = 0.5f * (x[0] + x[1]);
    right[i] = 0.5f * (x[2] + x[3]);
  }
  // The samples fed in were made finite, so a bad last sample means the filter states can no
  // longer be used. They are cleared for the next block and this block's output is passed through
  // storable.
  if (!finite(left[n - 1]) || !finite(right[n - 1])) {
    clearMasterStage_();
    for (int i = 0; i < n; ++i) {
      left[i] = storable(left[i]);
      right[i] = storable(right[i]);
    }
  }
}

// Each channel keeps its last input and last output in dcState_: left in 0 and 1, right in 2 and
// 3. A constant input cancels in x - x1, leaving only the decaying feedback; with a coefficient of
// 0.5, a steady 1 would come out as 1, 0.5, 0.25.
void FxChain::applyDcBlocker(float* left, float* right, int n) {
  for (int c = 0; c < 2; ++c) {
    float* x = c == 0 ? left : right;
    float& x1 = dcState_[static_cast<std::size_t>(2 * c)];
    float& y1 = dcState_[static_cast<std::size_t>(2 * c + 1)];
    for (int i = 0; i < n; ++i) {
      const float y = x[i] - x1 + dcCoef_ * y1;
      x1 = x[i];
      y1 = y;
      x[i] = y;
    }
  }
  // A NaN in the fed-back output would persist from block to block, so one bad state silences both
  // channels for this block and restarts the blocker from zero.
  for (float v : dcState_) {
    if (!finite(v)) {
      std::fill(left, left + n, 0.0f);
      std::fill(right, right + n, 0.0f);
      dcState_ = {};
      return;
    }
  }
}

void FxChain::processLim(const FxParams& fx, float* left, float* right, int n) {
  proc_.limiter.processSlot(fx, FxSlotContext{afterReset_, wokeFromIdle_, settings_.meteringOn}, left, right, n);
  // Copied after the call, so the chain's flags reflect what the limiter decided in this block.
  limiterEngaged_ = proc_.limiter.engaged;
  limLatencyOn_ = proc_.limiter.latencyOn;
}

void FxChain::processStereo(const FxParams& fx, float* left, float* right, int n) {
  // Both the requested mix and the smoothed one must be inaudible, so a fade-out is finished
  // before the tool is skipped.
  if (fx.stMix < kAudible && proc_.stereo.mixNow < kAudible) {
    stereoIdle_ = true;
    return;
  }
  const bool waking = stereoIdle_;
  stereoIdle_ = false;
  proc_.stereo.width = std::clamp(fx.stWidth, 0.0f, 2.0f);
  proc_.stereo.mid = std::clamp(fx.stMid, 0.0f, 2.0f);
  proc_.stereo.setBassMonoHz(fx.stBassMonoHz);
  proc_.stereo.balance = std::clamp(fx.stBalance, -1.0f, 1.0f);
  proc_.stereo.mix = std::clamp(fx.stMix, 0.0f, 1.0f);
  // Targets are written before this point because the jump to the full mix copies the mix set
  // above. Only a chain reset jumps.
  if (waking) {
    proc_.stereo.reset();
    if (afterReset_) proc_.stereo.mixNow = proc_.stereo.mix;
  }
  for (int p = 0; p < n; p += StereoTool::kMaxChunk)
    proc_.stereo.processChunk_(left + p, right + p, std::min(StereoTool::kMaxChunk, n - p));
}

// The table is needed because the ids are not one run: slot 9 maps to 1411, between 1363 and 1364.
// Slots 6, 13 and 14 and any slot out of range give -1.
int vxFxMasterParamForSlot(int slot) {
  static constexpr int kMasterParams[FxChain::kNumSlots] = {1356, 1357, 1358, 1359, 1360, 1361, -1,   1362, 1363, 1411,
                                                             1364, 1365, 1366, -1,   -1,   1367, 1368, 1369, 1370};
  if (slot < 0 || slot >= FxChain::kNumSlots) return -1;
  return kMasterParams[slot];
}

} // namespace vxnode
