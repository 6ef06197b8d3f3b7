/*
 * Prepares a sample block for playing and drawing: it raises quiet audio to full scale, condenses
 * the left channel into a signed overview, proposes start and end positions around the audible
 * part, and stretches an overview to a display's width. Only normaliseSample changes the block.
 */
#include "wavetable/OscSamples.h"

#include <algorithm>
#include <cmath>

namespace vxwt {

namespace {
constexpr float kSilentPeak = 1e-6f;
constexpr float kFullScale = 0.999f;
constexpr float kAudible = 0.001f;
constexpr int kMargin = 64;
constexpr int kMinRegionGap = 48;
} // namespace

void normaliseSample(vxnode::SampleBlock& block) {
  float peak = 0.0f;
  for (float v : block.left) peak = std::max(peak, std::fabs(v));
  for (float v : block.right) peak = std::max(peak, std::fabs(v));
  // Near-silence is not amplified, and peaks at or above 0.999 stay as they are. A peak of 0.25
  // gives a gain of 4, shared by both channels to keep their balance.
  if (peak > kSilentPeak && peak < kFullScale) {
    const float g = 1.0f / peak;
    for (float& v : block.left) v *= g;
    for (float& v : block.right) v *= g;
  }
}

int computeSampleOverview(const vxnode::SampleBlock& block, Overview& out) {
  out.fill(0.0f);
  const std::size_t n = block.left.size();
  if (n < 2) return static_cast<int>(n);
  // The floor keeps silence from dividing by zero.
  float peak = 1e-6f;
  for (float v : block.left) peak = std::max(peak, std::fabs(v));
  for (int g = 0; g < kOverviewPoints; ++g) {
    const std::size_t a = n * static_cast<std::size_t>(g) / kOverviewPoints;
    const std::size_t b = std::min(n * static_cast<std::size_t>(g + 1) / kOverviewPoints, n);
    // Keeps the sign of the strongest value: -0.8 wins over 0.5. With fewer samples than points,
    // some ranges are empty and stay 0.
    float best = 0.0f;
    for (std::size_t i = a; i < b; ++i)
      if (std::fabs(block.left[i]) > std::fabs(best)) best = block.left[i];
    out[static_cast<std::size_t>(g)] = best / peak;
  }
  return static_cast<int>(n);
}

bool proposeRegion(const vxnode::SampleBlock& block, float& start, float& end) {
  const int n = static_cast<int>(block.left.size());
  if (n < 2) return false;
  const bool stereo = block.right.size() == block.left.size();
  auto level = [&](int i) {
    const float l = std::fabs(block.left[static_cast<std::size_t>(i)]);
    return stereo ? std::max(l, std::fabs(block.right[static_cast<std::size_t>(i)])) : l;
  };
  // When nothing is audible both stay at the last sample, so the proposal is the block's tail.
  int first = n - 1, last = n - 1;
  for (int i = 0; i < n; ++i)
    if (level(i) > kAudible) {
      first = i;
      break;
    }
  for (int i = n - 1; i >= 0; --i)
    if (level(i) > kAudible) {
      last = i;
      break;
    }
  const int s = std::max(first, kMargin);
  const int e = std::min(last + kMargin, n - 1);
  // Fails only for blocks under 18 samples, where s is 64 and e at most 16; start and end are then
  // untouched.
  if (!(s - kMinRegionGap < e)) return false;
  start = static_cast<float>(s - kMargin) / static_cast<float>(n - 1);
  end = static_cast<float>(e) / static_cast<float>(n - 1);
  return true;
}

void fillDisplay(const Overview& source, float* values, int n) {
  // A single value would make the divisor n - 1 below zero-valued.
  if (n == 1) {
    values[0] = source[0];
    return;
  }
  for (int i = 0; i < n; ++i)
    values[i] = source[static_cast<std::size_t>(std::min(static_cast<long long>(i) * (kOverviewPoints - 1) / (n - 1), 511LL))];
}

} // namespace vxwt
