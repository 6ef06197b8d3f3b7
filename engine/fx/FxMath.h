#pragma once
// Fast decibel conversions shared by the dynamics processors. They trade a
// few thousandths of a dB for speed and saturate at about +-60 dB, which the
// gain computers never need to exceed.
#include <bit>
#include <cmath>
#include <cstdint>

namespace vxnode {

// 2^x for x in -10..10 (clamped), polynomial fraction and exponent bits.
inline float fastExp2(float x) {
  if (x == 0.0f) return 1.0f;
  x = x < -10.0f ? -10.0f : (x > 10.0f ? 10.0f : x);
  const float fl = std::floor(x);
  const float f = x - fl;
  const float p = 1.0f + f * (0.693147182f + f * (0.240226507f + f * 0.0666263029f));
  const std::int32_t e = static_cast<std::int32_t>(fl) + 127;
  const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(e) << 23);
  return p * scale;
}

// log2 of a positive value; -127 for zero, negatives and NaN.
inline float fastLog2(float v) {
  if (!(v > 0.0f)) return -127.0f;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const int exponent = static_cast<int>((bits >> 23) & 0xFFu) - 127;
  const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
  const float p = (((-0.0565708503f * m + 0.447179556f) * m - 1.46995676f) * m + 2.82120252f) * m - 1.74179387f;
  return static_cast<float>(exponent) + 1.44269502f * p;
}

// Decibels to a linear amplitude factor; exactly 1 at 0 dB.
inline float fastDbToGain(float db) { return fastExp2(db * 0.166096404f); }
// Linear amplitude to decibels.
inline float fastAmpDb(float v) { return 6.02059984f * fastLog2(v); }
// Linear power (squared amplitude) to decibels.
inline float fastPowDb(float v) { return 3.01029992f * fastLog2(v); }

// One-pole coefficient for a time constant of `seconds` at `rate`, per sample.
inline double onePoleCoef(double seconds, double rate) {
  const double t = seconds * rate;
  if (!(t > 0.0)) return 1.0;
  return 1.0 - std::exp(-1.0 / t);
}

// The cubic soft clip used by several colour stages: c(c^2 + 27)/(9c^2 + 27)
// of c clamped to -3..3; slope 1 at the origin, +-1 at +-3.
inline float softClip3(float x) {
  const float c = x < -3.0f ? -3.0f : (x > 3.0f ? 3.0f : x);
  const float c2 = c * c;
  return c * (c2 + 27.0f) / (9.0f * c2 + 27.0f);
}

// One sample of a click-free change of delay: when a new length waits and the
// line is ready, it takes over and the previous one is faded out across
// 1/step samples. Returns the weight of the previous delay for this sample.
inline float stepDelayChange(int& cur, int req, int& prev, float& xfade, float step, bool ready) {
  if (req != cur && ready && xfade <= 0.0f) {
    prev = cur;
    cur = req;
    xfade = 1.0f - step;
    return 1.0f;
  }
  if (xfade > 0.0f) {
    const float w = xfade;
    xfade = xfade - step > 0.0f ? xfade - step : 0.0f;
    return w;
  }
  return 0.0f;
}

} // namespace vxnode
