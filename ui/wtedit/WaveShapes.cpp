// The built-in shapes computed analytically for pictures, so a display needs
// no table for the first library entries.
#include <cmath>
#include <cstdint>

#include "framework/dsp/MathConstants.h"
#include "ui/wtedit/VXWaveDisplay.h"

namespace {

using vxmath::single::kTwoPi;
constexpr float kTwoOverPi = 0.63661975f;
constexpr float kFourOverPi = 1.2732395f;
constexpr float kOneOverPi = 0.31830987f;
// Both tables of harmonics stop early, so edges are steep but finite and ripple slightly.
constexpr int kSeriesTerms = 31;
constexpr int kPwmTerms = 47;
constexpr float kPulseWidth = 0.25f;

// Tends to (pi - x) / 2 inside a cycle, so scaling by 2/pi gives a ramp between 1 and -1; the
// callers' minus sign makes it rise.
float sawSeries(float x) {
  float s = 0.0f;
  for (int k = 1; k <= kSeriesTerms; ++k) s += std::sin(static_cast<float>(k) * x) / static_cast<float>(k);
  return s;
}

// Tends to pi/4 in the first half cycle and -pi/4 in the second, hence the 4/pi factor for a
// square of height 1.
float oddSeries(float x) {
  float s = 0.0f;
  for (int k = 1; k <= kSeriesTerms; k += 2) s += std::sin(static_cast<float>(k) * x) / static_cast<float>(k);
  return s;
}

float pulseSeries(float t, int terms) {
  float s = 0.0f;
  for (int k = 1; k <= terms; ++k) {
    const float kf = static_cast<float>(k);
    s += std::sin(kf * kTwoPi * kPulseWidth) * std::cos((kf * kTwoPi) * t) / kf;
  }
  return kPulseWidth - kTwoOverPi * s;
}

float frac(float v) { return v - std::floor(v); }

} // namespace

// t is the position in the cycle and is not wrapped here. Results are not clamped: shape 5 reaches
// about 1.3 at t = 1/6. An unknown shape draws a flat line.
float VXWaveDisplay::SampleWave(int shape, float t) {
  const float x = t * kTwoPi;
  switch (shape) {
  case 0:
    return std::sin(x);
  case 1:
    if (t < 0.25f) return 4.0f * t;
    if (t < 0.75f) return 2.0f - 4.0f * t;
    return 4.0f * t - 4.0f;
  case 2:
  case 21:
    return -kTwoOverPi * sawSeries(x);
  case 3:
    return kFourOverPi * oddSeries(x);
  case 4:
    return pulseSeries(t, kSeriesTerms);
  case 5:
    return std::sin(x) + 0.5f * std::sin(2.0f * x);
  case 6:
    return std::sin(x) + 0.7f * std::sin(3.0f * x);
  case 7:
    return 0.5f * (std::sin(x) + 0.8f * std::sin(2.0f * x) + 0.6f * std::sin(3.0f * x) + 0.4f * std::sin(4.0f * x));
  case 8: {
    float s = 0.0f;
    for (int k = 1; k <= kSeriesTerms; ++k) {
      const float kf = static_cast<float>(k);
      s += std::sin(kf * x) / (kf * (1.0f + 0.08f * kf * kf));
    }
    return -kTwoOverPi * s;
  }
  case 9: {
    // The detune grows with t, so the seven ramps start together at -1 and fan out towards the
    // cycle's end.
    constexpr float kDetune[7] = {-0.045f, -0.03f, -0.015f, 0.0f, 0.015f, 0.03f, 0.045f};
    float s = 0.0f;
    for (float d : kDetune) s += 2.0f * frac(t + t * d) - 1.0f;
    return s / 7.0f;
  }
  case 10:
    return std::sin(x + 2.0f * std::sin(x));
  case 11:
    return std::sin(x + 1.5f * std::sin(3.0f * x));
  case 12: {
    float v = 2.5f * std::sin(x);
    // Reflects the overshoot back inside -1..1: a peak of 2.5 becomes 2 - 2.5 = -0.5.
    while (v > 1.0f || v < -1.0f) {
      if (v > 1.0f) v = 2.0f - v;
      if (v < -1.0f) v = -2.0f - v;
    }
    return v;
  }
  case 13:
    return pulseSeries(t, kPwmTerms);
  case 14:
    return 0.5f * (1.0f - std::cos(x)) * (std::sin(5.0f * x) + 0.5f * std::sin(10.0f * x) + 0.25f * std::sin(14.0f * x));
  case 15: {
    float s = 0.0f;
    for (int k = 1; k <= 15; ++k) {
      const float kf = static_cast<float>(k);
      s += std::exp(-0.1f * kf) * std::sin(kf * x + 0.1f * kf * kf);
    }
    return 0.3f * s;
  }
  case 16:
    return std::floor(8.0f * std::sin(x) + 0.5f) * 0.125f;
  case 17:
    return 0.9f * std::sin(x + 2.0f * std::sin(2.76f * x));
  case 18:
    return 0.6f * std::sin(x) + 0.4f * std::sin(x / 2.0f);
  case 19:
    // Even harmonics end up negated against odd ones, which moves the ramp's jump to mid-cycle: it
    // climbs 0 to 0.5, drops to -0.5 and climbs back to 0.
    return kTwoOverPi * oddSeries(x) - kOneOverPi * sawSeries(x);
  case 20: {
    // The noise is a pure hash of t, so redrawing the same points gives the same picture. The low
    // 24 bits map to -1 up to just under 1.
    auto n = static_cast<std::uint32_t>(static_cast<std::int64_t>(t * 2147483648.0f));
    n ^= 0x12345678u;
    n ^= n << 13;
    n ^= n >> 17;
    n ^= n << 5;
    return static_cast<float>(n & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
  }
  default:
    return 0.0f;
  }
}
