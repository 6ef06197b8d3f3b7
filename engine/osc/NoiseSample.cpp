/*
 * Builds a ladder of ever shorter copies of a loaded noise sample, each made from the one before
 * by a shared low-pass filter that keeps every second position. setChannels takes over the channel
 * data and buildMips derives the levels from it, so buildMips has to run after the channels
 * change.
 */
#include "engine/osc/NoiseSample.h"

#include "engine/core/TestParams.h"
#include "framework/dsp/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vxnode {

namespace {

constexpr int kCentre = kNoiseHalfBandTaps / 2;

std::vector<float> makeHalfBand() {
  using vxmath::kPi;
  std::vector<float> h(kNoiseHalfBandTaps);
  double sum = 0.0;
  for (int i = 0; i < kNoiseHalfBandTaps; ++i) {
    const int b = i - kCentre;
    // The centre tap takes the limit 0.5, since the formula would divide zero by zero there.
    const double ideal = b == 0 ? 0.5 : std::sin(b * kPi / 2.0) / (b * kPi);
    const double n = kNoiseHalfBandTaps - 1;
    const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * i / n) + 0.08 * std::cos(4.0 * kPi * i / n);
    h[static_cast<size_t>(i)] = static_cast<float>(w * ideal);
    sum += h[static_cast<size_t>(i)];
  }
  for (float& t : h) t = static_cast<float>(t / sum);
  return h;
}

} // namespace

const float* noiseHalfBand() {
  static const std::vector<float> taps = makeHalfBand();
  return taps.data();
}

void decimateHalf(std::span<const float> in, std::vector<float>& out) {
  const int n = static_cast<int>(in.size());
  // out must not own the samples in views: it is cleared and resized before they are read.
  out.clear();
  if (n <= 0) return;
  const float* h = noiseHalfBand();
  const int m = std::max(1, (n + 1) / 2);
  out.resize(static_cast<size_t>(m));
  for (int w = 0; w < m; ++w) {
    float acc = 0.0f;
    for (int i = 0; i < kNoiseHalfBandTaps; ++i) {
      // Five input samples give three outputs, centred on inputs 0, 2 and 4. For w = 0 the first
      // 31 taps fall before the start and read sample 0.
      const int idx = std::clamp(2 * w + i - kCentre, 0, n - 1);
      acc += h[i] * in[static_cast<size_t>(idx)];
    }
    out[static_cast<size_t>(w)] = acc;
  }
}

void TestParams::NoiseSampleBuf::setChannels(std::vector<float>& l, std::vector<float>& r) {
  left = std::move(l);
  l = {};
  // A right channel that is empty, of another length or bit-identical to the left is not kept, and
  // r then stays with the caller.
  const bool keep = !left.empty() && r.size() == left.size() &&
                    std::memcmp(r.data(), left.data(), left.size() * sizeof(float)) != 0;
  if (keep) {
    right = std::move(r);
    r = {};
  } else {
    std::vector<float>().swap(right);
  }
}

void TestParams::NoiseSampleBuf::buildMips() {
  for (auto& v : mipLeft) std::vector<float>().swap(v);
  for (auto& v : mipRight) std::vector<float>().swap(v);
  if (left.empty()) return;
  auto build = [](const std::vector<float>& src, std::vector<float>* levels) {
    decimateHalf(src, levels[0]);
    for (int k = 1; k < kMipLevels; ++k) {
      // Levels past this point stay empty, as all were cleared above.
      if (static_cast<int>(levels[k - 1].size()) < kMinLevelForNext) break;
      decimateHalf(levels[k - 1], levels[k]);
    }
  };
  build(left, mipLeft);
  if (!right.empty()) build(right, mipRight);
}

} // namespace vxnode
