#include "engine/sampler/SampleBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {

constexpr int kTaps = 31; // odd: a half-band low pass centred on its middle tap
constexpr int kHalf = kTaps / 2;

// Windowed-sinc half-band low pass (cutoff a quarter of the rate), unity at DC.
const std::array<float, kTaps>& halfBand() {
  static const std::array<float, kTaps> taps = [] {
    std::array<float, kTaps> t{};
    double sum = 0.0;
    for (int i = 0; i < kTaps; ++i) {
      const double x = i - kHalf;
      const double sinc = x == 0.0 ? 0.5 : std::sin(0.5 * std::numbers::pi * x) / (std::numbers::pi * x);
      const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kTaps - 1)) +
                       0.08 * std::cos(4.0 * std::numbers::pi * i / (kTaps - 1));
      t[static_cast<std::size_t>(i)] = static_cast<float>(sinc * w);
      sum += sinc * w;
    }
    for (float& v : t) v = static_cast<float>(v / sum);
    return t;
  }();
  return taps;
}

void halve(const std::vector<float>& in, std::vector<float>& out) {
  const auto& h = halfBand();
  const int n = static_cast<int>(in.size());
  out.assign(static_cast<std::size_t>(n / 2), 0.0f);
  for (int o = 0; o < n / 2; ++o) {
    double acc = 0.0;
    for (int k = 0; k < kTaps; ++k) {
      const int i = std::clamp(2 * o + k - kHalf, 0, n - 1);
      acc += static_cast<double>(h[static_cast<std::size_t>(k)]) * in[static_cast<std::size_t>(i)];
    }
    out[static_cast<std::size_t>(o)] = static_cast<float>(acc);
  }
}

} // namespace

void SampleBlock::buildMipmap() {
  stereo = !right.empty();
  levels = 1;
  for (auto& m : mipLeft) m.clear();
  for (auto& m : mipRight) m.clear();
  const std::vector<float>* srcL = &left;
  const std::vector<float>* srcR = &right;
  for (int l = 0; l < SampleView::kMaxLevels - 1; ++l) {
    if (static_cast<int>(srcL->size()) < kMinLevelSource) break;
    halve(*srcL, mipLeft[static_cast<std::size_t>(l)]);
    if (stereo && srcR->size() == srcL->size()) halve(*srcR, mipRight[static_cast<std::size_t>(l)]);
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
