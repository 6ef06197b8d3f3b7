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

// The vector steps of AllpassSection::tick, on four lanes or eight.
inline __m128 vadd(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 vsub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 vmul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m256 vadd(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 vsub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
inline __m256 vmul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }

// AllpassSection::tick through the sections, lane by lane.
template <class V, class State>
inline V runSections(State& v, const V* coef, V x) {
  for (int s = 0; s < FxChain::kStageSections; ++s) {
    const V y = vadd(vmul(coef[s], vsub(x, v.y1[s])), v.x1[s]);
    v.x1[s] = x;
    v.y1[s] = y;
    x = y;
  }
  return x;
}

// Both stages side by side: the first stage's four lanes below, the second
// stage's above. The second stage works one sample behind the first, so the
// two run as one chain of eight-lane steps.
struct BothStages {
  __m256 x1[FxChain::kStageSections];
  __m256 y1[FxChain::kStageSections];
};

BothStages joinStages(const StageVectors& first, const StageVectors& second) {
  BothStages b;
  for (int s = 0; s < FxChain::kStageSections; ++s) {
    b.x1[s] = _mm256_set_m128(second.x1[s], first.x1[s]);
    b.y1[s] = _mm256_set_m128(second.y1[s], first.y1[s]);
  }
  return b;
}

void splitStages(const BothStages& b, StageVectors& first, StageVectors& second) {
  for (int s = 0; s < FxChain::kStageSections; ++s) {
    first.x1[s] = _mm256_castps256_ps128(b.x1[s]);
    first.y1[s] = _mm256_castps256_ps128(b.y1[s]);
    second.x1[s] = _mm256_extractf128_ps(b.x1[s], 1);
    second.y1[s] = _mm256_extractf128_ps(b.y1[s], 1);
  }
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

// From the first stage's output to the second stage's input: the saturator,
// the two lanes of each side changing places, and the output gain and bias.
inline __m128 betweenStages(__m128 x) {
  x = tubeSaturate4(x);
  x = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(kTubeGain), x), _mm_set1_ps(FxChain::kTubeBiasOut));
}

} // namespace

void FxChain::applyMasterStage(float* left, float* right, int n) {
  binaural_.processLR(left, right, n, settings.binauralAmount, settings.binauralAmount > kMaxBinauralHz || settings.binauralForce);
  if (n < 1) return;
  // Lanes 0 and 2 take chain A's coefficients, lanes 1 and 3 chain B's.
  __m128 coef[kStageSections];
  __m256 coefBoth[kStageSections];
  for (int s = 0; s < kStageSections; ++s) {
    const float a = Halfband12::kChainA[static_cast<std::size_t>(s)];
    const float b = Halfband12::kChainB[static_cast<std::size_t>(s)];
    coef[s] = _mm_setr_ps(a, b, a, b);
    coefBoth[s] = _mm256_set_m128(coef[s], coef[s]);
  }
  // The first stage's lanes of one input sample (left, left, right, right).
  auto input = [&](int i) {
    if (!dirty_) dirty_ = left[i] != 0.0f || right[i] != 0.0f;
    const float l = finite(left[i]) ? left[i] : 0.0f;
    const float r = finite(right[i]) ? right[i] : 0.0f;
    return _mm_setr_ps(l, l, r, r);
  };
  auto output = [&](int i, __m128 x) {
    alignas(16) float o[kStageLanes];
    _mm_store_ps(o, x);
    left[i] = 0.5f * (o[0] + o[1]);
    right[i] = 0.5f * (o[2] + o[3]);
  };
  StageVectors first, second;
  loadStage(stageFirst_, first);
  loadStage(stageSecond_, second);
  // Sample 0 through the first stage; then each step takes sample i through
  // the first stage and sample i - 1 through the second; the last sample
  // ends alone in the second stage.
  __m128 between = betweenStages(runSections(first, coef, input(0)));
  BothStages both = joinStages(first, second);
  for (int i = 1; i < n; ++i) {
    const __m256 x = runSections(both, coefBoth, _mm256_set_m128(between, input(i)));
    output(i - 1, _mm256_extractf128_ps(x, 1));
    between = betweenStages(_mm256_castps256_ps128(x));
  }
  splitStages(both, first, second);
  output(n - 1, runSections(second, coef, between));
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
    // The state in locals, which the stores to x cannot touch.
    float x1 = dcState_[static_cast<std::size_t>(2 * c)];
    float y1 = dcState_[static_cast<std::size_t>(2 * c + 1)];
    const float coef = dcCoef_;
    for (int i = 0; i < n; ++i) {
      const float y = x[i] - x1 + coef * y1;
      x1 = x[i];
      y1 = y;
      x[i] = y;
    }
    dcState_[static_cast<std::size_t>(2 * c)] = x1;
    dcState_[static_cast<std::size_t>(2 * c + 1)] = y1;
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
