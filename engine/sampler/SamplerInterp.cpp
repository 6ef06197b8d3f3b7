// The sinc table and the layer's reader entry points over SamplerRead.h.
#include <cmath>
#include <numbers>

#include "engine/sampler/PolySamplerLayer.h"
#include "engine/sampler/SamplerRead.h"

namespace vxnode {

namespace sampread {

namespace {
constexpr int kLobes = 4;

// One row of taps for each fractional position i / kPhases. Tap 3 belongs to the frame at or just
// before the read position, so the row reaches three frames back and the rest forward.
struct Table {
  std::array<float, kPhases * kTaps> taps{};
  Table() {
    const float pi = std::numbers::pi_v<float>;
    for (int i = 0; i < kPhases; ++i) {
      const float f = static_cast<float>(i) / kPhases;
      float sum = 0.0f;
      float* row = &taps[static_cast<std::size_t>(i * kTaps)];
      for (int k = 0; k < kTaps; ++k) {
        const float x = static_cast<float>(k - 3) - f;
        const float ax = std::fabs(x);
        float t = 1.0f;
        // At distance zero the formula would divide zero by zero; its limit, 1, is used instead.
        if (ax >= 0.000001f) {
          const float w = ax < kLobes ? std::sin(pi * ax / kLobes) / (pi * ax / kLobes) : 0.0f;
          t = std::sin(pi * x) / (pi * x) * w;
        }
        row[k] = t;
        sum += t;
      }
      // Scaling the row to a sum of 1 keeps a constant signal at the same level whatever the
      // fraction.
      if (sum > 1e-9f)
        for (int k = 0; k < kTaps; ++k) row[k] /= sum;
    }
  }
};
} // namespace

namespace {
constexpr double kBandKaiserBeta = 10.0; // side lobes near -100 dB

// Holds one half of a symmetric kernel, from its centre outward. The loop fills all but the last
// point, which stays zero.
struct BandKernel {
  std::array<float, kBandZeroCrossings * kBandResolution + 2> points{};
  BandKernel() {
    const double norm = besselI0(kBandKaiserBeta);
    for (int i = 0; i <= kBandZeroCrossings * kBandResolution; ++i) {
      const double x = static_cast<double>(i) / kBandResolution;
      const double u = x / kBandZeroCrossings;
      const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      // The max keeps a rounding error at the outer edge from reaching the square root as a
      // negative number.
      const double w = besselI0(kBandKaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / norm;
      points[static_cast<std::size_t>(i)] = static_cast<float>(sinc * w);
    }
  }
};
} // namespace

// Built by the first call and shared from then on.
const float* bandKernel() {
  static const BandKernel k;
  return k.points.data();
}

const float* sincTable() {
  static const Table t;
  return t.taps.data();
}

} // namespace sampread

void PolySamplerLayer::sampleHermite_(const float* l, int n, const float* r, int b, double pos, float& outL,
                                      float& outR) {
  sampread::readHermite(l, n, r, b, pos, outL, outR);
}

void PolySamplerLayer::sampleSinc8_(const float* l, int n, const float* r, int b, double pos, float& outL,
                                    float& outR) {
  sampread::readSinc8(l, n, r, b, pos, outL, outR);
}

void PolySamplerLayer::sampleHermite_(const Zone& z, int b, double pos, float& outL, float& outR) const {
  if (!z.block) {
    outL = outR = 0.0f;
    return;
  }
  const SampleBlock& k = *z.block;
  // Level 0, or a level the block lacks, is read from the full-resolution samples, and the reader
  // is then told level 0 so that its positions fit the data.
  const bool mip = b >= 1 && static_cast<int>(k.mipsLeft.size()) > b;
  const std::vector<float>& L = mip ? k.mipsLeft[static_cast<std::size_t>(b)] : k.left;
  const std::vector<float>* R = nullptr;
  if (k.stereo) R = mip && static_cast<int>(k.mipsRight.size()) > b ? &k.mipsRight[static_cast<std::size_t>(b)] : &k.right;
  sampread::readHermite(L.data(), static_cast<int>(L.size()), R ? R->data() : nullptr, mip ? b : 0, pos, outL, outR);
}

} // namespace vxnode
