// Reading sample data at fractional positions: a four-point Hermite reader and
// an eight-tap windowed-sinc reader. Positions are level-0 frames; a reader of
// a half-rate level scales them itself, so one position serves every level.
#include <cmath>
#include <numbers>

#include "engine/sampler/PolySamplerLayer.h"

namespace vxnode {

namespace {

constexpr int kPhases = 1024;
constexpr int kTaps = 8;
constexpr int kLobes = 4;

constexpr std::array<double, 16> kMipInv = {1.0,       0.5,        0.25,        0.125,        0.0625,     0.03125,
                                            0.015625,  0.0078125,  0.00390625,  0.001953125,  0.0009765625,
                                            0.00048828125, 0.000244140625, 0.0001220703125, 6.103515625e-05,
                                            3.0517578125e-05};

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

const Table& sincTable() {
  static const Table t;
  return t;
}

// Level-0 position to a base index h and fraction t inside an array of n.
inline void mapPosition(double pos, int b, int n, int& h, float& t) {
  double x = pos * kMipInv[static_cast<std::size_t>(b & 15)];
  x = std::clamp(x, 0.0, static_cast<double>(n - 1));
  int i = static_cast<int>(x);
  h = i < n - 1 ? i : n - 2;
  t = static_cast<float>(x - h);
}

inline float hermite(const float* s, int n, int h, float t) {
  const float p0 = h == 0 ? s[1] : s[h - 1];
  const float p1 = s[h];
  const float p2 = s[h + 1];
  const float p3 = h + 2 >= n ? s[h] : s[h + 2];
  const float c1 = 0.5f * (p2 - p0);
  const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
  const float c3 = 1.5f * (p1 - p2) + 0.5f * (p3 - p0);
  return p1 + t * (c1 + t * (c2 + t * c3));
}

} // namespace

void PolySamplerLayer::sampleHermite_(const float* l, int n, const float* r, int b, double pos, float& outL,
                                      float& outR) {
  if (n <= 3 || !l) {
    outL = outR = 0.0f;
    return;
  }
  int h;
  float t;
  mapPosition(pos, b, n, h, t);
  outL = hermite(l, n, h, t);
  outR = r ? hermite(r, n, h, t) : outL;
}

void PolySamplerLayer::sampleSinc8_(const float* l, int n, const float* r, int b, double pos, float& outL,
                                    float& outR) {
  if (n <= 7 || !l) {
    outL = outR = 0.0f;
    return;
  }
  int h;
  float t;
  mapPosition(pos, b, n, h, t);
  const int p = std::clamp(static_cast<int>(t * kPhases), 0, kPhases - 1);
  const float* row = &sincTable().taps[static_cast<std::size_t>(p * kTaps)];
  float accL = 0.0f, accR = 0.0f;
  if (h >= 3 && h + 4 < n) {
    const float* sl = l + h - 3;
    for (int k = 0; k < kTaps; ++k) accL += sl[k] * row[k];
    if (r) {
      const float* sr = r + h - 3;
      for (int k = 0; k < kTaps; ++k) accR += sr[k] * row[k];
    }
  } else {
    for (int k = 0; k < kTaps; ++k) {
      const int i = std::clamp(h - 3 + k, 0, n - 1);
      accL += l[i] * row[k];
      if (r) accR += r[i] * row[k];
    }
  }
  outL = accL;
  outR = r ? accR : accL;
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
  sampleHermite_(L.data(), static_cast<int>(L.size()), R ? R->data() : nullptr, mip ? b : 0, pos, outL, outR);
}

} // namespace vxnode
