// The master chain's tail: the all-pass master stage with its saturator,
// and the output DC blocker.
#include "engine/fx/FxChain.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

// AllpassSection::tick through the sections, lane by lane.
inline __m128 runSections(StageVectors& v, const __m128* coef, __m128 x) {
  for (int s = 0; s < FxChain::kStageSections; ++s) {
    const __m128 y = _mm_add_ps(_mm_mul_ps(coef[s], _mm_sub_ps(x, v.y1[s])), v.x1[s]);
    v.x1[s] = x;
    v.y1[s] = y;
    x = y;
  }
  return x;
}

// From the first stage's output to the second stage's input, two samples'
// lanes at once: tubeSaturate lane by lane (the clamp keeps std::clamp's
// order of tests, so a NaN passes through), the two lanes of each side
// changing places, and the output gain and bias.
inline __m256 betweenStages(__m256 y) {
  __m256 v = _mm256_mul_ps(_mm256_add_ps(y, _mm256_set1_ps(kTubeOffset)), _mm256_set1_ps(kTubeDrive));
  v = _mm256_min_ps(_mm256_set1_ps(kTubeLimit), _mm256_max_ps(_mm256_set1_ps(-kTubeLimit), v));
  const __m256 v2 = _mm256_mul_ps(v, v);
  __m256 x = _mm256_div_ps(_mm256_mul_ps(v, _mm256_add_ps(v2, _mm256_set1_ps(27.0f))),
                           _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(9.0f), v2), _mm256_set1_ps(27.0f)));
  x = _mm256_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(kTubeGain), x), _mm256_set1_ps(FxChain::kTubeBiasOut));
}

// Samples per pass: the first stage takes a run of samples, the saturator
// the whole run, then the second stage. Each stage's sections then wait
// only on their own previous sample, not on the other stage and the
// saturator, so the samples of a run overlap in the processor.
constexpr int kStageRun = 64;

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
  // Each sample's lanes are left, left, right, right.
  alignas(32) __m128 mid[kStageRun];
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
  const __m128 half = _mm_set1_ps(0.5f);
  for (int at = 0; at < n; at += kStageRun) {
    const int m = std::min(kStageRun, n - at);
    float* const l = left + at;
    float* const r = right + at;
    // The inputs four samples at a time: any that is not 0 (a NaN neither)
    // marks the stage dirty, and a non-finite one enters as 0.
    __m128 moved = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= m; i += 4) {
      const __m128 xl = _mm_loadu_ps(l + i), xr = _mm_loadu_ps(r + i);
      moved = _mm_or_ps(moved, _mm_or_ps(_mm_cmpneq_ps(xl, _mm_setzero_ps()), _mm_cmpneq_ps(xr, _mm_setzero_ps())));
      const __m128 cl = _mm_and_ps(xl, _mm_cmple_ps(_mm_and_ps(xl, magnitude), largest));
      const __m128 cr = _mm_and_ps(xr, _mm_cmple_ps(_mm_and_ps(xr, magnitude), largest));
      const __m128 lLow = _mm_unpacklo_ps(cl, cl), lHigh = _mm_unpackhi_ps(cl, cl);
      const __m128 rLow = _mm_unpacklo_ps(cr, cr), rHigh = _mm_unpackhi_ps(cr, cr);
      mid[i] = _mm_movelh_ps(lLow, rLow);
      mid[i + 1] = _mm_movehl_ps(rLow, lLow);
      mid[i + 2] = _mm_movelh_ps(lHigh, rHigh);
      mid[i + 3] = _mm_movehl_ps(rHigh, lHigh);
    }
    bool dirty = _mm_movemask_ps(moved) != 0;
    for (; i < m; ++i) {
      dirty = dirty || l[i] != 0.0f || r[i] != 0.0f;
      const float li = finite(l[i]) ? l[i] : 0.0f;
      const float ri = finite(r[i]) ? r[i] : 0.0f;
      mid[i] = _mm_setr_ps(li, li, ri, ri);
    }
    dirty_ = dirty_ || dirty;
    for (i = 0; i < m; ++i) mid[i] = runSections(first, coef, mid[i]);
    for (i = 0; i + 2 <= m; i += 2) {
      const __m256 two = betweenStages(_mm256_load_ps(reinterpret_cast<const float*>(mid + i)));
      _mm256_store_ps(reinterpret_cast<float*>(mid + i), two);
    }
    if (i < m) mid[i] = _mm256_castps256_ps128(betweenStages(_mm256_set_m128(mid[i], mid[i])));
    // Each side's output is half the sum of its two lanes, four samples at a time.
    for (i = 0; i + 4 <= m; i += 4) {
      const __m128 o0 = runSections(second, coef, mid[i]);
      const __m128 o1 = runSections(second, coef, mid[i + 1]);
      const __m128 o2 = runSections(second, coef, mid[i + 2]);
      const __m128 o3 = runSections(second, coef, mid[i + 3]);
      const __m128 sums01 = _mm_hadd_ps(o0, o1), sums23 = _mm_hadd_ps(o2, o3);
      _mm_storeu_ps(l + i, _mm_mul_ps(half, _mm_shuffle_ps(sums01, sums23, _MM_SHUFFLE(2, 0, 2, 0))));
      _mm_storeu_ps(r + i, _mm_mul_ps(half, _mm_shuffle_ps(sums01, sums23, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    for (; i < m; ++i) {
      alignas(16) float o[kStageLanes];
      _mm_store_ps(o, runSections(second, coef, mid[i]));
      l[i] = 0.5f * (o[0] + o[1]);
      r[i] = 0.5f * (o[2] + o[3]);
    }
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
  const bool led = settings.dcLeadLeft && settings.dcLeadRight && settings.dcLeadFrom < n;
  if (!(led ? dc_.process(left, right, n, settings.dcLeadFrom, settings.dcLeadLeft, settings.dcLeadRight)
            : dc_.process(left, right, n))) {
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
  }
}

} // namespace vxnode
