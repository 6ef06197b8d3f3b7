// The master chain's tail: the all-pass master stage with its saturator,
// and the output DC blocker.
#include "engine/fx/FxChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/FxChainInternal.h"

namespace vxnode {

using namespace fxchainimpl;

void FxChain::applyMasterStage(float* left, float* right, int n) {
  binaural_.processLR(left, right, n, settings.binauralAmount, settings.binauralAmount > kMaxBinauralHz || settings.binauralForce);
  if (n < 1) return;
  const std::array<float, kStageLanes> lanePick{0, 1, 0, 1};
  auto coef = [&](int section, int lane) {
    return lanePick[static_cast<std::size_t>(lane)] == 0 ? Halfband12::kChainA[static_cast<std::size_t>(section)]
                                                        : Halfband12::kChainB[static_cast<std::size_t>(section)];
  };
  auto runChain = [&](StageChain& chain, std::array<float, kStageLanes>& x) {
    for (int s = 0; s < kStageSections; ++s)
      for (int l = 0; l < kStageLanes; ++l)
        x[static_cast<std::size_t>(l)] =
            chain[static_cast<std::size_t>(s)][static_cast<std::size_t>(l)].tick(coef(s, l), x[static_cast<std::size_t>(l)]);
  };
  for (int i = 0; i < n; ++i) {
    if (!dirty_) dirty_ = left[i] != 0.0f || right[i] != 0.0f;
    const float l = finite(left[i]) ? left[i] : 0.0f;
    const float r = finite(right[i]) ? right[i] : 0.0f;
    std::array<float, kStageLanes> x{l, l, r, r};
    runChain(stageFirst_, x);
    for (float& v : x) v = tubeSaturate(v);
    std::swap(x[0], x[1]);
    std::swap(x[2], x[3]);
    for (float& v : x) v = kTubeGain * v - kTubeBiasOut;
    runChain(stageSecond_, x);
    left[i] = 0.5f * (x[0] + x[1]);
    right[i] = 0.5f * (x[2] + x[3]);
  }
  if (!finite(left[n - 1]) || !finite(right[n - 1])) {
    clearMasterStage_();
    for (int i = 0; i < n; ++i) {
      left[i] = storable(left[i]);
      right[i] = storable(right[i]);
    }
  }
}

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
  for (float v : dcState_) {
    if (!finite(v)) {
      std::fill(left, left + n, 0.0f);
      std::fill(right, right + n, 0.0f);
      dcState_ = {};
      return;
    }
  }
}

} // namespace vxnode
