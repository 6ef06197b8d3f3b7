#pragma once
// Eight-lane ladder filters: four (or two) trapezoidal one-pole stages with
// resonance feedback solved by linear prediction of the loop, and a
// nonlinearity in the loop. "Ladder" (transistor), "Diode", "Acid" and "Scream".
#include "engine/filters/FilterMath.h"

#include <cstdint>

namespace vxnode {

// Stage coefficients and predictions shared by the ladders.
namespace ladder {
constexpr float kFloorHz = 10.0f;
// Fills g = G / (1 + G) per lane from the lane cutoffs.
void onePoleCoefs(const float* laneCutoff, double rate, float* gOut);
// One trapezoidal one-pole: y = g x + (1 - g) s, new s = 2y - s.
inline F8 stage(F8 x, F8 g, F8& s) {
  const F8 y = g * x + (F8(1.0f) - g) * s;
  s = F8(2.0f) * y - s;
  return y;
}
// Zero states where mask is set.
inline void clearWhere(M8 mask, F8& a, F8& b, F8& c, F8& d) {
  a = vxsimd::select(mask, F8::zero(), a);
  b = vxsimd::select(mask, F8::zero(), b);
  c = vxsimd::select(mask, F8::zero(), c);
  d = vxsimd::select(mask, F8::zero(), d);
}
void clearLane(int lane, F8& a, F8& b, F8& c, F8& d);
// Outputs of the four stages of one sample.
struct Taps {
  F8 y0, y1, y2, y3;
};
// Four stages in series on v; a lane whose last output is NaN restarts from zero states.
inline Taps fourStages(F8 v, F8 g, F8& s0, F8& s1, F8& s2, F8& s3) {
  F8 n0 = s0, n1 = s1, n2 = s2, n3 = s3;
  Taps t;
  t.y0 = stage(v, g, n0);
  t.y1 = stage(t.y0, g, n1);
  t.y2 = stage(t.y1, g, n2);
  t.y3 = stage(t.y2, g, n3);
  const M8 bad = vxsimd::isNaN(t.y3);
  if (bad.any()) clearWhere(bad, n0, n1, n2, n3);
  s0 = n0;
  s1 = n1;
  s2 = n2;
  s3 = n3;
  return t;
}
} // namespace ladder

// State and settings shared by the four ladders: four stage states, the
// per-lane cutoff and loop gain, and the running rate.
class alignas(32) LadderBase {
public:
  LadderBase();
  void setLaneCutoff(int lane, float hz) { if (lane >= 0 && lane < 8) { laneCutoff[lane] = hz; dirty = 1; } }
  void setLaneRes(int lane, float r) { if (lane >= 0 && lane < 8) { laneRes[lane] = r; dirty = 1; } }
  // Rate, shared cutoff and resonance spread to the lanes, cleared states.
  void prepare(double rate);
  void reset() { s0 = s1 = s2 = s3 = F8::zero(); }
  void clearLane(int lane) { ladder::clearLane(lane, s0, s1, s2, s3); }

  F8 s0, s1, s2, s3;
  float cutoff = 1000.0f;
  float res = 0.0f;
  alignas(32) float laneCutoff[8];
  alignas(32) float laneRes[8];
  double sampleRate = 44100.0;
  std::uint8_t dirty = 1;

protected:
  // Runs a step over a block, then restarts lanes whose last state is NaN.
  template <class Self>
  static void renderBlock_(Self& self, F8* buf, int n) {
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) buf[i] = self.step(buf[i]);
    const M8 bad = vxsimd::isNaN(self.s3);
    if (bad.any()) ladder::clearWhere(bad, self.s0, self.s1, self.s2, self.s3);
  }
};

class alignas(32) TransistorLadderPoly : public LadderBase {
public:
  enum Mode : std::int32_t { kLowPass = 0, kBandPass = 1, kHighPass = 2 };

  void setLaneRes(int lane, float r, float amount) {
    if (lane < 0 || lane > 7) return;
    laneRes[lane] = r;
    laneResAmount[lane] = amount;
    dirty = 1;
  }
  void setSlope24(bool on) { const std::uint8_t v = on ? 1 : 0; if (v != slope24) { slope24 = v; dirty = 1; } }
  void updateCoeffs();
  F8 step(F8 x);
  void renderBlock(F8* buf, int n) { renderBlock_(*this, buf, n); }

  F8 g, k, comp;
  alignas(32) float laneResAmount[8] = {};
  std::uint8_t slope24 = 1;
  std::int32_t mode = kLowPass;
};

class alignas(32) DiodeLadderPoly : public LadderBase {
public:
  static constexpr float kFeedbackLimit = 16.0f;

  void updateCoeffs();
  F8 step(F8 x);
  void renderBlock(F8* buf, int n) { renderBlock_(*this, buf, n); }

  F8 g, k, outGain;
};

class alignas(32) TB303Poly : public LadderBase {
public:
  void updateCoeffs();
  F8 step(F8 x);

  F8 g, k, makeup;
  float makeupShared = 1.0f;
};

class alignas(32) MS20Poly : public LadderBase {
public:
  static constexpr double kTrackerHz = 30.0;

  void updateCoeffs();
  void prepare(double rate) {
    LadderBase::prepare(rate);
    hpState = F8::zero();
  }
  void reset() {
    LadderBase::reset();
    hpState = F8::zero();
  }
  void clearLane(int lane);
  F8 step(F8 x);
  void renderBlock(F8* buf, int n) {
    for (int i = 0; i < n; ++i) buf[i] = step(buf[i]);
  }

  F8 hpState;
  std::int32_t mode = 0;
  std::uint8_t slope24 = 0;
  F8 g, k, a;
};

// ---- per-sample steps ----

inline F8 TransistorLadderPoly::step(F8 x) {
  if (dirty) updateCoeffs();
  const F8 one(1.0f);
  const F8 g2 = g * g, g3 = g2 * g, g4 = g2 * g2;
  const F8 S4 = (one - g) * (g3 * s0 + g2 * s1 + g * s2 + s3);
  const F8 xin = x * comp;
  const F8 u = (xin - k * S4) / (one + k * g4);
  const F8 yp = S4 + g4 * u;
  const F8 v = padeTanh(xin - k * yp);
  const auto [y0, y1, y2, y3] = ladder::fourStages(v, g, s0, s1, s2, s3);
  F8 out;
  if (slope24) {
    switch (mode) {
    case kBandPass: out = F8(2.0f) * y2 - y1 - y3; break;
    case kHighPass: out = v - F8(4.0f) * y0 + F8(6.0f) * y1 - F8(4.0f) * y2 + y3; break;
    default: out = zeroNaN(y3); break;
    }
  } else {
    switch (mode) {
    case kBandPass: out = y0 - y1; break;
    case kHighPass: out = v - F8(2.0f) * y0 + y1; break;
    default: out = y1; break;
    }
  }
  return out;
}

inline F8 DiodeLadderPoly::step(F8 x) {
  if (dirty) updateCoeffs();
  const F8 one(1.0f);
  const F8 g2 = g * g, g3 = g2 * g, g4 = g2 * g2;
  const F8 S4 = (one - g) * (g3 * s0 + g2 * s1 + g * s2 + s3);
  const F8 u = (x - k * S4) / (one + k * g4);
  F8 f = vxsimd::clamp(k * (S4 + g4 * u), F8(-kFeedbackLimit), F8(kFeedbackLimit));
  f = diodeFbTanh(f, f >= F8::zero());
  const F8 y3 = ladder::fourStages(x - f, g, s0, s1, s2, s3).y3;
  return zeroNaN(y3 * outGain);
}

inline F8 TB303Poly::step(F8 x) {
  if (dirty) updateCoeffs();
  constexpr float kTap3 = 0.35f, kTap4 = 0.65f, kPosGain = 1.1f, kNegGain = 0.92f;
  const F8 one(1.0f);
  const F8 g2 = g * g, g3 = g2 * g, g4 = g2 * g2;
  const F8 omg = one - g;
  const F8 S4 = omg * (g3 * s0 + g2 * s1 + g * s2 + s3);
  const F8 S3 = omg * (g2 * s0 + g * s1 + s2);
  const F8 S = F8(kTap3) * S3 + F8(kTap4) * S4;
  const F8 gam = F8(kTap3) * g3 + F8(kTap4) * g4;
  const F8 u = (x - k * S) / (one + k * gam);
  const F8 yp = S + gam * u;
  F8 v = x - k * yp;
  v = v * vxsimd::select(v >= F8::zero(), F8(kPosGain), F8(kNegGain));
  v = padeTanh(v);
  const F8 y3 = ladder::fourStages(v, g, s0, s1, s2, s3).y3;
  return zeroNaN(y3 * makeup);
}

inline F8 MS20Poly::step(F8 x) {
  if (dirty) updateCoeffs();
  const F8 one(1.0f), two(2.0f);
  hpState = hpState + a * (x - hpState);
  const F8 xh = x - hpState;
  const F8 omg = one - g;
  const F8 y0e = (g * xh + omg * (s0 - g * k * s1)) / (one - omg * g * k);
  const F8 t = padeTanh(k * omg * (y0e - s1));
  const F8 y0 = ladder::stage(xh + t, g, s0);
  const F8 y1 = ladder::stage(y0, g, s1);
  auto byMode = [this, two](F8 in, F8 a0, F8 a1) {
    switch (mode) {
    case 1: return in - two * a0 + a1;
    case 2: case 4: return a0 - a1;
    case 3: case 5: return in - two * a0 + two * a1;
    default: return a1;
    }
  };
  F8 out = byMode(xh, y0, y1);
  if (slope24) {
    const F8 w = out;
    const F8 y2 = ladder::stage(w, g, s2);
    const F8 y3 = ladder::stage(y2, g, s3);
    out = byMode(w, y2, y3);
  }
  const M8 bad = vxsimd::isNaN(out);
  if (bad.any()) {
    ladder::clearWhere(bad, s0, s1, s2, s3);
    hpState = vxsimd::select(bad, F8::zero(), hpState);
    out = vxsimd::select(bad, F8::zero(), out);
  }
  return out;
}

} // namespace vxnode
