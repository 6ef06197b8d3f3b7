#include "engine/sampler/SampleBlock.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/sampler/SamplerRead.h"

namespace vxnode {

namespace {

// The half-band decimator: a Kaiser-windowed half-band low pass whose odd
// taps h1, h3, ... reach 41 frames each side (h0 = 0.5). It passes up to 0.21
// of the rate and stops from 0.29 by about 100 dB, so a mip level read one
// frame per output sample (a transposition by whole octaves) folds nothing
// audible back into its band.
constexpr int kHalfbandOddTaps = 21;
constexpr double kHalfbandBeta = 10.0;

const std::array<float, kHalfbandOddTaps>& halfbandOdd() {
  static const std::array<float, kHalfbandOddTaps> taps = [] {
    const double half = 2.0 * kHalfbandOddTaps; // the window reaches just past the last tap
    std::array<float, kHalfbandOddTaps> t{};
    for (int k = 0; k < kHalfbandOddTaps; ++k) {
      const double d = 2 * k + 1;
      const double sinc = std::sin(0.5 * std::numbers::pi * d) / (std::numbers::pi * d);
      const double u = d / half;
      t[static_cast<std::size_t>(k)] = static_cast<float>(sinc * sampread::besselI0(kHalfbandBeta * std::sqrt(1.0 - u * u)) / sampread::besselI0(kHalfbandBeta));
    }
    return t;
  }();
  return taps;
}

} // namespace

// Output j is x[2j] / 2 plus each odd tap times the pair of odd-indexed
// samples around it, each tap added across a tile of outputs four at a time:
// the same sums in the same order as one output after another, so the mip
// levels keep their bits.
void halveRun(const float* x, const float* r, int half, float* out) {
  static_assert(kHalveOddReach == kHalfbandOddTaps);
  const auto& odd = halfbandOdd();
  constexpr int kTile = 256;
  alignas(32) double a[kTile];
  for (int j0 = 0; j0 < half; j0 += kTile) {
    const int len = std::min(kTile, half - j0);
    for (int j = 0; j < len; ++j) a[j] = 0.5 * static_cast<double>(x[2 * (j0 + j)]);
    for (int k = 0; k < kHalfbandOddTaps; ++k) {
      const double c = static_cast<double>(odd[static_cast<std::size_t>(k)]);
      // x[2j - (2k+1)] is r[j - k - 1] and x[2j + (2k+1)] is r[j + k].
      const float* lo = r + j0 - k - 1;
      const float* hi = r + j0 + k;
      const __m256d cv = _mm256_set1_pd(c);
      int j = 0;
      for (; j + 4 <= len; j += 4) {
        const __m256d pair = _mm256_cvtps_pd(_mm_add_ps(_mm_loadu_ps(lo + j), _mm_loadu_ps(hi + j)));
        _mm256_store_pd(a + j, _mm256_add_pd(_mm256_load_pd(a + j), _mm256_mul_pd(cv, pair)));
      }
      for (; j < len; ++j) a[j] += c * static_cast<double>(lo[j] + hi[j]);
    }
    for (int j = 0; j < len; ++j) out[j0 + j] = static_cast<float>(a[j]);
  }
}

// The odd samples are gathered once into a padded row (its ends repeat the
// first and last sample).
void halveForLevel(const std::vector<float>& x, std::vector<float>& out) {
  const int n = static_cast<int>(x.size());
  const int half = n / 2;
  out.assign(static_cast<std::size_t>(half), 0.0f);
  if (half == 0) return;
  constexpr int pad = kHalfbandOddTaps + 1;
  std::vector<float> row(static_cast<std::size_t>(half + 2 * pad));
  for (int m = -pad; m < half + pad; ++m)
    row[static_cast<std::size_t>(m + pad)] = x[static_cast<std::size_t>(std::clamp(2 * m + 1, 0, n - 1))];
  halveRun(x.data(), row.data() + pad, half, out.data());
}

void SampleBlock::buildMipmap() {
  stereo = !right.empty();
  levels = 1;
  for (auto& m : mipLeft) m.clear();
  for (auto& m : mipRight) m.clear();
  const std::vector<float>* srcL = &left;
  const std::vector<float>* srcR = &right;
  for (int l = 0; l < SampleView::kMaxLevels - 1; ++l) {
    if (static_cast<int>(srcL->size()) < kMinLevelSource) break;
    halveForLevel(*srcL, mipLeft[static_cast<std::size_t>(l)]);
    if (stereo && srcR->size() == srcL->size()) halveForLevel(*srcR, mipRight[static_cast<std::size_t>(l)]);
    srcL = &mipLeft[static_cast<std::size_t>(l)];
    srcR = &mipRight[static_cast<std::size_t>(l)];
    ++levels;
  }
}

SampleView SampleBlock::view() const {
  SampleView v;
  if (left.empty()) return v;
  const bool twoChannels = stereo && right.size() == left.size();
  v.levelData[0] = left.data();
  v.levelDataRight[0] = twoChannels ? right.data() : nullptr;
  v.levelLength[0] = static_cast<std::int32_t>(left.size());
  int count = 1;
  for (int l = 1; l < levels && l < SampleView::kMaxLevels; ++l) {
    const auto& ml = mipLeft[static_cast<std::size_t>(l - 1)];
    if (ml.empty()) break;
    v.levelData[l] = ml.data();
    const auto& mr = mipRight[static_cast<std::size_t>(l - 1)];
    v.levelDataRight[l] = twoChannels && mr.size() == ml.size() ? mr.data() : nullptr;
    v.levelLength[l] = static_cast<std::int32_t>(ml.size());
    ++count;
  }
  v.levelCount = count;
  v.sourceLength = static_cast<std::int32_t>(left.size());
  v.sourceRate = rate;
  v.rootKey = rootNote;
  return v;
}

} // namespace vxnode
