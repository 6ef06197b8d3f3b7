// The master chain's tail: the all-pass master stage with its saturator,
// and the output DC blocker.
#include "engine/fx/FxChain.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/FxChainInternal.h"

namespace vxnode {

using namespace fxchainimpl;

namespace {

// The master stage's four lanes (left, left, right, right) in one vector:
// every step is the scalar step lane by lane, in the same order, so the
// samples are the scalar path's bit for bit.
struct StageVectors {
  __m128 x1[FxChain::kStageSections];
  __m128 y1[FxChain::kStageSections];
};

void loadStage(const FxChain::StageChain& chain, StageVectors& v) {
  for (int s = 0; s < FxChain::kStageSections; ++s) {
    const auto& q = chain[static_cast<std::size_t>(s)];
    v.x1[s] = _mm_setr_ps(q[0].x1, q[1].x1, q[2].x1, q[3].x1);
    v.y1[s] = _mm_setr_ps(q[0].y1, q[1].y1, q[2].y1, q[3].y1);
  }
}

void storeStage(const StageVectors& v, FxChain::StageChain& chain) {
  for (int s = 0; s < FxChain::kStageSections; ++s) {
    alignas(16) float x1[FxChain::kStageLanes], y1[FxChain::kStageLanes];
    _mm_store_ps(x1, v.x1[s]);
    _mm_store_ps(y1, v.y1[s]);
    auto& q = chain[static_cast<std::size_t>(s)];
    for (int l = 0; l < FxChain::kStageLanes; ++l) {
      q[static_cast<std::size_t>(l)].x1 = x1[l];
      q[static_cast<std::size_t>(l)].y1 = y1[l];
    }
  }
}

// AllpassSection::tick on four lanes.
inline __m128 runStage(StageVectors& v, const __m128* coef, __m128 x) {
  for (int s = 0; s < FxChain::kStageSections; ++s) {
    const __m128 y = _mm_add_ps(_mm_mul_ps(coef[s], _mm_sub_ps(x, v.y1[s])), v.x1[s]);
    v.x1[s] = x;
    v.y1[s] = y;
    x = y;
  }
  return x;
}

// tubeSaturate on four lanes; the clamp keeps std::clamp's order of tests
// (a NaN passes through).
inline __m128 tubeSaturate4(__m128 y) {
  __m128 v = _mm_mul_ps(_mm_add_ps(y, _mm_set1_ps(kTubeOffset)), _mm_set1_ps(kTubeDrive));
  v = _mm_min_ps(_mm_set1_ps(kTubeLimit), _mm_max_ps(_mm_set1_ps(-kTubeLimit), v));
  const __m128 v2 = _mm_mul_ps(v, v);
  return _mm_div_ps(_mm_mul_ps(v, _mm_add_ps(v2, _mm_set1_ps(27.0f))),
                    _mm_add_ps(_mm_mul_ps(_mm_set1_ps(9.0f), v2), _mm_set1_ps(27.0f)));
}

} // namespace

void FxChain::applyMasterStage(float* left, float* right, int n) {
  binaural_.processLR(left, right, n, settings.binauralAmount, settings.binauralAmount > kMaxBinauralHz || settings.binauralForce);
  if (n < 1) return;
  // Lanes 0 and 2 take chain A's coefficients, lanes 1 and 3 chain B's.
  __m128 coef[kStageSections];
  for (int s = 0; s < kStageSections; ++s) {
    const float a = Halfband12::kChainA[static_cast<std::size_t>(s)];
    const float b = Halfband12::kChainB[static_cast<std::size_t>(s)];
    coef[s] = _mm_setr_ps(a, b, a, b);
  }
  StageVectors first, second;
  loadStage(stageFirst_, first);
  loadStage(stageSecond_, second);
  const __m128 gain = _mm_set1_ps(kTubeGain);
  const __m128 bias = _mm_set1_ps(kTubeBiasOut);
  for (int i = 0; i < n; ++i) {
    if (!dirty_) dirty_ = left[i] != 0.0f || right[i] != 0.0f;
    const float l = finite(left[i]) ? left[i] : 0.0f;
    const float r = finite(right[i]) ? right[i] : 0.0f;
    __m128 x = runStage(first, coef, _mm_setr_ps(l, l, r, r));
    x = tubeSaturate4(x);
    // the two lanes of each side change places
    x = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
    x = _mm_sub_ps(_mm_mul_ps(gain, x), bias);
    x = runStage(second, coef, x);
    alignas(16) float o[kStageLanes];
    _mm_store_ps(o, x);
    left[i] = 0.5f * (o[0] + o[1]);
    right[i] = 0.5f * (o[2] + o[3]);
  }
  storeStage(first, stageFirst_);
  storeStage(second, stageSecond_);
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
