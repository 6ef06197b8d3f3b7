// The sinc table and the layer's reader entry points over SamplerRead.h.
#include <cmath>
#include <numbers>

#include "engine/sampler/PolySamplerLayer.h"
#include "engine/sampler/SamplerRead.h"

namespace vxnode {

namespace sampread {

namespace {
constexpr int kLobes = 4;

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
        if (ax >= 0.000001f) {
          const float w = ax < kLobes ? std::sin(pi * ax / kLobes) / (pi * ax / kLobes) : 0.0f;
          t = std::sin(pi * x) / (pi * x) * w;
        }
        row[k] = t;
        sum += t;
      }
      if (sum > 1e-9f)
        for (int k = 0; k < kTaps; ++k) row[k] /= sum;
    }
  }
};
} // namespace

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
  const bool mip = b >= 1 && static_cast<int>(k.mipsLeft.size()) > b;
  const std::vector<float>& L = mip ? k.mipsLeft[static_cast<std::size_t>(b)] : k.left;
  const std::vector<float>* R = nullptr;
  if (k.stereo) R = mip && static_cast<int>(k.mipsRight.size()) > b ? &k.mipsRight[static_cast<std::size_t>(b)] : &k.right;
  sampread::readHermite(L.data(), static_cast<int>(L.size()), R ? R->data() : nullptr, mip ? b : 0, pos, outL, outR);
}

} // namespace vxnode
