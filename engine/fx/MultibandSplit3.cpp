/*
 * Designs 18 filter sections and runs both channels through them to get three bands. prepare comes
 * first, since it sets the rate and the coefficients; then setCrossovers moves the corners per
 * block and split filters with what update designed last. While snapNext is set, the next
 * setCrossovers jumps instead of gliding.
 */
#include "engine/fx/MultibandSplit3.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

void MultibandSplit3::prepare(double rate) {
  sampleRate = rate;
  for (Biquad& b : sections) {
    b.sampleRate = rate;
    b.clear();
  }
  update();
  snapNext = true;
}

void MultibandSplit3::clearStates() {
  for (Biquad& b : sections) b.clear();
  snapNext = true;
}

void MultibandSplit3::update() {
  // Sections 0 to 15 are four groups of four, left pair before right pair; 16 and 17 serve one
  // channel each. split indexes by this order.
  for (int i = 0; i < 18; ++i) {
    Biquad& b = sections[static_cast<std::size_t>(i)];
    int type;
    float f;
    if (i < 4) {
      type = Biquad::kLowPass, f = xoverLoHz;
    } else if (i < 8) {
      type = Biquad::kHighPass, f = xoverLoHz;
    } else if (i < 12) {
      type = Biquad::kLowPass, f = xoverHiHz;
    } else if (i < 16) {
      type = Biquad::kHighPass, f = xoverHiHz;
    } else {
      type = Biquad::kAllPass, f = xoverHiHz;
    }
    b.type = type;
    b.freq = f;
    b.q = 0.707f;
    b.gainDb = 0.0f;
    b.design = Biquad::kCookbook;
    b.sampleRate = sampleRate;
    b.recalc();
  }
}

void MultibandSplit3::setCrossovers(float lowHz, float highHz, int n) {
  const float lo = std::clamp(std::isfinite(lowHz) ? lowHz : 200.0f, 40.0f, 1500.0f);
  // The upper corner stays at least 50 Hz above the lower: asking for 1500 and 1000 Hz gives 1500
  // and 1550.
  const float hi = std::max(std::min(std::isfinite(highHz) ? highHz : 2000.0f, 16000.0f), std::max(200.0f, lo + 50.0f));
  if (snapNext) {
    snapNext = false;
    if (lo == xoverLoHz && hi == xoverHiHz) return;
    xoverLoHz = lo;
    xoverHiHz = hi;
    update();
    return;
  }
  // Share of the glide done in n samples, 50 ms time constant: 480 samples at 48 kHz give about
  // 0.18.
  const float p = n < 1 ? 0.2f : static_cast<float>(1.0 - std::exp(-n / (0.05 * std::max(sampleRate, 8000.0))));
  bool moved = false;
  // Inside 0.5 Hz the corner rests, which ends the redesigns.
  if (xoverLoHz > 0.001f && std::fabs(lo - xoverLoHz) > 0.5f) {
    xoverLoHz *= std::pow(lo / xoverLoHz, p);
    moved = true;
  }
  if (xoverHiHz > 0.001f && std::fabs(hi - xoverHiHz) > 0.5f) {
    xoverHiHz *= std::pow(hi / xoverHiHz, p);
    moved = true;
  }
  if (moved) update();
}

void MultibandSplit3::split(const float* left, const float* right, int n, float* lowL, float* lowR, float* midL,
                            float* midR, float* highL, float* highR) {
  auto& s = sections;
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      const float x = c == 0 ? left[i] : right[i];
      const int o = c * 2;
      const float low = s[16 + c].tick(s[1 + o].tick(s[0 + o].tick(x)));
      // Mid and high share this high-passed signal.
      const float up = s[5 + o].tick(s[4 + o].tick(x));
      const float mid = s[9 + o].tick(s[8 + o].tick(up));
      const float high = s[13 + o].tick(s[12 + o].tick(up));
      (c == 0 ? lowL : lowR)[i] = low;
      (c == 0 ? midL : midR)[i] = mid;
      (c == 0 ? highL : highR)[i] = high;
    }
  }
}

} // namespace vxnode
