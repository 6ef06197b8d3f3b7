#pragma once
// Eight-lane state-variable filters on the trapezoidal (zero-delay-feedback)
// integrator pair: the clean SVF with six responses (also "SVF2x"), the
// two-integrator "Smooth" with its low-pass/high-pass blend, and "Morph" with
// its low/band/high weights. All three can saturate their integrators with a
// smoothed per-lane drive and add a fixed Butterworth second section (24 dB).
#include "engine/filters/FilterMath.h"

#include <cstdint>

namespace vxnode {

// Integrator drive shared by the three classes: glides drive toward its
// target, then saturates both new states by (1.538 / G) T(0.65 G s), G = 1 + 2 drive.
struct SvfDrive {
  static constexpr float kOnThreshold = 0.0001f;
  static constexpr float kDefaultCoef = 0.02f;
  static constexpr double kSmoothSeconds = 0.002;
  static constexpr double kMinRate = 8000.0;
  static float coefFor(double rate);
  static void saturate(F8& drive, F8 target, float coef, F8& s1, F8& s2) {
    drive = drive + F8(coef) * (target - drive);
    const F8 G = F8(1.0f) + F8(2.0f) * drive;
    const F8 outScale = F8(1.538f) / G;
    const F8 inScale = F8(0.65f) * G;
    s1 = outScale * rationalTanh(inScale * s1);
    s2 = outScale * rationalTanh(inScale * s2);
  }
};

// Equal-power morph from low-pass (0) through band-pass (0.5) to high-pass (1).
void morphLawWeights(float position, float& wLp, float& wBp, float& wHp);
// Smooth blend: 0 low-pass, 0.5 notch (both weights 1), 1 high-pass.
void smoothLawWeights(float position, float& wLp, float& wHp);

// State and settings shared by the three classes: both sections' integrator
// states, the integrator drive and the per-lane cutoff and Q.
class alignas(32) SvfLaneBase {
public:
  SvfLaneBase();
  // Per-lane writes that always ask for new coefficients.
  void setLaneCutoff(int lane, float hz) { if (lane >= 0 && lane < 8) { laneCutoff[lane] = hz; dirty = 1; } }
  void setLaneQ(int lane, float q) { if (lane >= 0 && lane < 8) { laneQ[lane] = q; dirty = 1; } }
  // Per-lane drive target; driveOn follows whether any lane drives.
  void setDriveTargets(const float* targets);
  // Zeroes both sections' states; the drive jumps to its target.
  void reset();
  void clearLane(int lane);

  F8 s1, s2, s1b, s2b;
  std::uint8_t driveOn = 0;
  F8 drive, driveTarget;
  float driveCoef = SvfDrive::kDefaultCoef;
  float cutoff = 1000.0f;
  float q = 0.707f;
  alignas(32) float laneCutoff[8];
  alignas(32) float laneQ[8];
  double sampleRate = 44100.0;
  std::uint8_t dirty = 1;

protected:
  // NaN states become 0 before a sample.
  void cleanStates_() {
    s1 = zeroNaN(s1);
    s2 = zeroNaN(s2);
    s1b = zeroNaN(s1b);
    s2b = zeroNaN(s2b);
  }
  // Rate, drive smoothing and cleared states; spreads the shared cutoff and Q when asked.
  void prepareBase_(double rate, bool spreadShared);
};

class alignas(32) SvfZdfPoly : public SvfLaneBase {
public:
  enum Mode : std::int32_t { kLowPass = 0, kHighPass = 1, kBandPass = 2, kNotch = 3, kPeak = 4, kAllPass = 5 };
  static constexpr float kMinQ = 0.5f;
  static constexpr float kMaxQ = 25.0f;
  static constexpr float kFloorHz = 10.0f;
  static constexpr unsigned kAllLanes = 0xFFu;

  void setCutoff(float hz);
  void setQ(float q);
  // Per-lane writes: flag the lane only when the stored value changes.
  // Inline: the filter stage's cutoff pushes write every bank of a slot.
  void setLaneCutoff(int lane, float hz) {
    if (lane < 0 || lane > 7) return;
    if (!sameBits(laneCutoff[lane], hz)) {
      laneCutoff[lane] = hz;
      dirtyLanes |= 1u << lane;
      dirty = 1;
    }
  }
  void setLaneQ(int lane, float q) {
    if (lane < 0 || lane > 7) return;
    if (!sameBits(laneQ[lane], q)) {
      laneQ[lane] = q;
      dirtyLanes |= 1u << lane;
      dirty = 1;
    }
  }
  void setSlope24(bool on);
  void updateCoeffs();
  void prepare(double rate);
  F8 tick(F8 x);

  F8 a1b, a2b, a3b;
  std::uint8_t slope24 = 0;
  std::uint8_t softClip = 0;
  F8 a1, a2, a3, k;
  std::int32_t mode = kLowPass;
  F8 blend = F8(1.0f);
  std::uint8_t blendFull = 1;
  std::uint32_t dirtyLanes = kAllLanes;
};

class alignas(32) SemFilterPoly : public SvfLaneBase {
public:
  static constexpr float kMinQ = 0.8f;
  static constexpr float kFloorHz = 20.0f;

  void setSlope24(bool on);
  // Weights from a Smooth position (0 low-pass, 0.5 notch, 1 high-pass).
  void setPosition(float position);
  void updateCoeffs();
  void prepare(double rate);
  F8 tick(F8 x);

  std::uint8_t bandOut = 0;
  F8 g, k, kPlusG, den;
  F8 wLp = F8(1.0f), wHp;
  F8 gPlusSqrt2, den2;
  std::uint8_t slope24 = 0;
  float morph = 0.0f;
  float wLpScalar = 1.0f, wHpScalar = 0.0f;
};

class alignas(32) SvfMorphPoly : public SvfLaneBase {
public:
  static constexpr float kMinQ = 0.5f;
  static constexpr float kFloorHz = 10.0f;

  void setSlope24(bool on);
  // Requests a morph position; the weights are remade only when it moved.
  void setMorph(float position);
  void updateCoeffs();
  void prepare(double rate);
  F8 tick(F8 x);

  F8 g, k, a1;
  F8 wLp = F8(1.0f), wBp, wHp;
  F8 a1b;
  std::uint8_t slope24 = 0;
  float morph = 0.0f;
  float weightsMadeAt = 0.0f;

private:
  void makeWeights_(float position);
};

// ---- per-sample steps (inline: they run for every lane-sample) ----

namespace svfdetail {
constexpr float kSqrt2 = 1.4142135f;
// One section's response by mode from its input, band-pass, low-pass and damping.
inline F8 modeOut(std::int32_t mode, F8 x, F8 bp, F8 lp, F8 k) {
  switch (mode) {
  case SvfZdfPoly::kHighPass: return x - k * bp - lp;
  case SvfZdfPoly::kBandPass: return bp;
  case SvfZdfPoly::kNotch: return x - k * bp;
  case SvfZdfPoly::kPeak: return (x - k * bp - lp) - lp;
  case SvfZdfPoly::kAllPass: return x - F8(2.0f) * k * bp;
  default: return lp;
  }
}
} // namespace svfdetail

inline F8 SvfZdfPoly::tick(F8 x) {
  if (dirty) updateCoeffs();
  cleanStates_();
  const F8 u = x - s2;
  const F8 bp = a1 * s1 + a2 * u;
  const F8 lp = s2 + a2 * s1 + a3 * u;
  F8 n1 = F8(2.0f) * bp - s1;
  F8 n2 = F8(2.0f) * lp - s2;
  if (driveOn) {
    F8 d1 = n1, d2 = n2;
    SvfDrive::saturate(drive, driveTarget, driveCoef, d1, d2);
    if (blendFull) {
      n1 = d1;
      n2 = d2;
    } else {
      n1 = n1 + blend * (d1 - n1);
      n2 = n2 + blend * (d2 - n2);
    }
  }
  s1 = n1;
  s2 = n2;
  F8 y = svfdetail::modeOut(mode, x, bp, lp, k);
  if (slope24) {
    const F8 u2 = y - s2b;
    const F8 bp2 = a1b * s1b + a2b * u2;
    const F8 lp2 = s2b + a2b * s1b + a3b * u2;
    s1b = F8(2.0f) * bp2 - s1b;
    s2b = F8(2.0f) * lp2 - s2b;
    y = svfdetail::modeOut(mode, y, bp2, lp2, F8(svfdetail::kSqrt2));
  }
  if (softClip) {
    constexpr float kKnee = 0.66f;
    constexpr float kSpan = 0.34f;
    constexpr float kInvSpan = 2.941176f;
    const F8 a = vxsimd::abs(y);
    const F8 z = vxsimd::max(a - F8(kKnee), F8::zero()) * F8(kInvSpan);
    const F8 mag = vxsimd::min(a, F8(kKnee)) + F8(kSpan) * rationalTanh(z);
    const F8 signBit = F8(_mm256_and_ps(y.v, _mm256_set1_ps(-0.0f)));
    y = F8(_mm256_or_ps(mag.v, signBit.v));
  }
  return y;
}

inline F8 SemFilterPoly::tick(F8 x) {
  if (dirty) updateCoeffs();
  cleanStates_();
  const F8 hp = (x - kPlusG * s1 - s2) / den;
  const F8 bp = s1 + g * hp;
  const F8 lp = s2 + g * bp;
  F8 n1 = g * hp + bp;
  F8 n2 = g * bp + lp;
  if (driveOn) SvfDrive::saturate(drive, driveTarget, driveCoef, n1, n2);
  s1 = n1;
  s2 = n2;
  F8 y = bandOut ? bp : wLp * lp + wHp * hp;
  if (slope24) {
    const F8 hp2 = (y - gPlusSqrt2 * s1b - s2b) / den2;
    const F8 bp2 = s1b + g * hp2;
    const F8 lp2 = s2b + g * bp2;
    s1b = g * hp2 + bp2;
    s2b = g * bp2 + lp2;
    y = bandOut ? bp2 : wLp * lp2 + wHp * hp2;
  }
  return zeroNaN(y);
}

inline F8 SvfMorphPoly::tick(F8 x) {
  if (dirty) updateCoeffs();
  cleanStates_();
  const F8 hp = (x - k * s1 - s2 - g * s1) * a1;
  const F8 bp = s1 + g * hp;
  const F8 lp = s2 + g * bp;
  F8 n1 = g * hp + bp;
  F8 n2 = g * bp + lp;
  if (driveOn) SvfDrive::saturate(drive, driveTarget, driveCoef, n1, n2);
  s1 = n1;
  s2 = n2;
  F8 y = wLp * lp + wBp * bp + wHp * hp;
  if (slope24) {
    const F8 hp2 = (y - F8(svfdetail::kSqrt2) * s1b - s2b - g * s1b) * a1b;
    const F8 bp2 = s1b + g * hp2;
    const F8 lp2 = s2b + g * bp2;
    s1b = g * hp2 + bp2;
    s2b = g * bp2 + lp2;
    y = wLp * lp2 + wBp * bp2 + wHp * hp2;
  }
  return y;
}

} // namespace vxnode
