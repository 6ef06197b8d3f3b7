/*
 * Works out the level in dB that a filter setting gives at one frequency, by formula and without
 * running any samples. curvePointDb picks the processing rate, has computeResponse choose the
 * formula for the model, adds a second section where one is needed, then blends in the dry signal,
 * adds the drive's lift and limits the result. Many formulas are complex ratios whose phase is
 * lost once they become dB, so mixCompositeDb computes the phaser and some all-pass cases again.
 * No state is held between calls.
 */
#include "ui/displays/VXFilterResponse.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/filters/FormantFilterPoly.h"
#include "engine/filters/SacredBankPoly.h"
#include "framework/dsp/MathConstants.h"

namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;
using vxmath::single::kPi;
// Compared with squared magnitudes (std::norm), so it stands for a magnitude of 1e-10.
constexpr float kTiny = 1e-20f;

// The argument order matters: std::max(0.0f, x) returns its first argument when x is NaN, so NaN
// becomes 0.
float clamp01(float x) { return std::min(1.0f, std::max(0.0f, x)); }
// The voice comb's loop: its largest gain, damping and delay, the rate its
// damping is scaled for and its fixed low-pass.
constexpr float kCombMaxFeedback = 0.995f, kCombMaxDamp = 0.95f, kCombMinDelay = 4.0f;
constexpr float kCombDampRefRate = 88200.0f, kCombLowpassHz = 5000.0f;

// The voice diode ladder's feedback clips harder below zero (0.85 tanh(1.3 x))
// than above (tanh x): at small levels its loop gain is the mean of the two
// slopes, 5 % above k, which lifts the peak by about 2 dB near full resonance.
constexpr float kDiodeLoopSlope = (1.0f + 0.85f * 1.3f) / 2.0f;

// The cube keeps Q low over much of the range: r = 0.5 gives 0.7 + 11.3 * 0.125 = 2.11, r = 1
// gives 12.
float Qr(float r) { return std::clamp(0.7f + 11.3f * std::pow(clamp01(r), 3.0f), 0.7f, 12.0f); }
float Db(float m) { return m < 1e-6f ? VXFilterResponse::kFloorDb : 20.0f * std::log10(m); }

// Bilinear prewarp of a corner, limited to a share of the sample rate.
float Warp(float x, float lim, float sr) {
  // The 10 Hz minimum keeps the tangent above zero for callers that divide by it; lim must stay
  // below 0.5, where the tangent has its pole.
  const float xp = x < 10.0f ? 10.0f : std::min(x, lim * sr);
  return std::tan(kPi * xp / sr);
}

// The one-sample delay on the unit circle. Frequencies past half the rate are held there, where
// the result is -1.
cf Zinv(float f, float sr) {
  const float w = std::min(kPi, 2.0f * kPi * f / sr);
  return std::polar(1.0f, -w);
}

// The ladder family's one-pole stage; false when its denominator vanishes.
bool OnePole(float f, float fc, float sr, cf& p) {
  // With z = 1 (0 Hz) p is 1, with z = -1 it is 0, and at fc it is 0.5 - 0.5j: 3 dB down and 45
  // degrees late. p is not written on failure, so callers must return first.
  const float g = Warp(fc, 0.45f, sr);
  const float G = g / (1.0f + g);
  const cf z = Zinv(f, sr);
  const cf den = 1.0f + (2.0f * G - 1.0f) * z;
  if (std::norm(den) < kTiny) return false;
  p = G * (1.0f + z) / den;
  return true;
}

// The shared terms of the bilinear two-pole models (Smooth and Morph).
struct TwoPole {
  // hp, lp and bp come without their powers of g: a numerator has to scale bp by g and lp by g * g
  // to match den.
  cf hp, lp, bp, den;
  float g;
};
// q divides, so it must be above zero. The whole fraction is multiplied by (1 + z)^2, which avoids
// a division by zero at half the rate.
bool Bilinear(float f, float fc, float sr, float q, TwoPole& t) {
  const cf z = Zinv(f, sr);
  t.g = Warp(fc, 0.45f, sr);
  t.hp = (1.0f - z) * (1.0f - z);
  t.lp = (1.0f + z) * (1.0f + z);
  t.bp = (1.0f - z) * (1.0f + z);
  t.den = t.hp + (t.g / q) * t.bp + t.g * t.g * t.lp;
  return std::norm(t.den) >= kTiny;
}

// The SVF's resonance: Q from resonance and drive.
float SvfQ(float r, float drive) {
  // Q grows as D nears 1: r = 0.215 without drive gives D = 0.5 and Q = 1, while full drive gives
  // D = 0.83 and Q = 3. The switch at 0.98 makes no jump, since 0.5 / 0.02 is 25 too.
  const float k = drive < 0.0f ? 1.0f : 1.0f + (2.0f / 3.0f) * std::min(1.0f, drive);
  const float D = k * std::sqrt(clamp01(r) / 0.86f);
  return D >= 0.98f ? 25.0f : std::clamp(0.5f / (1.0f - D), 0.5f, 25.0f);
}
float Svf2xQ(float r) { return std::clamp(0.5f + 13.5f * std::pow(clamp01(r), 3.0f), 0.5f, 25.0f); }

// The tangent-ratio frequency of the analog prototypes.
float ProtoX(float f, float fc, float sr) {
  // x is 1 at the corner, below 1 under it. The frequency stops just short of half the rate, where
  // the tangent would run away.
  return std::tan(kPi * std::min(f, 0.499f * sr) / sr) / std::max(Warp(fc, 0.49f, sr), 1e-8f);
}

// Numerator of an analog second-order section by filter type (AP: 0 dB).
float ProtoNumerator(int mode, float x) {
  // These are squared magnitudes, so callers take the root after dividing. Mode 5 must be handled
  // before the call, as it would get the low-pass numerator.
  switch (mode) {
  case 1: return x * x * x * x;
  case 2: return x * x;
  case 3: return (x * x - 1.0f) * (x * x - 1.0f);
  case 4: return (x * x + 1.0f) * (x * x + 1.0f);
  default: return 1.0f;
  }
}

} // namespace

namespace VXFilterResponse {

float svfResponse(float f, float fc, float r, int mode, float sr, float q) {
  if (mode < 0 || mode > 5) mode = 0;
  if (q <= 0.0f) q = Qr(r);
  // An all-pass is flat by itself; its notches appear only against the dry signal, in
  // mixCompositeDb.
  if (mode == 5) return 0.0f;
  const float x = ProtoX(f, fc, sr);
  const float qq = std::max(q, 0.5f);
  const float D = (x * x - 1.0f) * (x * x - 1.0f) + x * x / (qq * qq);
  if (D < 1e-12f) return kFloorDb;
  return Db(std::sqrt(ProtoNumerator(mode, x) / D));
}

float ladderResponse(float f, float fc, float r, float sr, float drive, int mode, bool steep) {
  const float rr = clamp01(r);
  // Bends the steep type's resonance upward: 0.5 becomes 0.73, while 0 and 1 stay put.
  const float t = steep ? 1.0f - std::pow(1.0f - rr, 1.8888f) : rr;
  cf P;
  if (!OnePole(f, fc, sr, P)) return kFloorDb;
  const float k = 4.1f * t * (1.0f + (2.0f / 3.0f) * clamp01(drive));
  const cf P2 = P * P, P4 = P2 * P2, Q = 1.0f - P;
  // At the corner P4 is -0.25, so the loop closes at k = 4. Full resonance without drive has k =
  // 4.1 and L = -0.025, a tall but finite peak.
  const cf L = 1.0f + k * P4;
  if (std::norm(L) < kTiny) return kFloorDb;
  cf N;
  // Q here is the one-pole high-pass 1 - P. The feedback runs round four stages either way; steep
  // only changes which stages form the output. Modes other than 1 and 2 draw the low-pass.
  if (steep)
    N = mode == 1 ? Q * Q * Q * Q : mode == 2 ? P2 * Q * Q : P4;
  else
    N = mode == 1 ? Q * Q : mode == 2 ? P * Q : P2;
  return Db(std::abs(N) / std::abs(L) * (1.0f + 1.025f * t));
}

float diodeResponse(float f, float fc, float r, float sr) {
  cf P;
  if (!OnePole(f, fc, sr, P)) return kFloorDb;
  const float p = r < 0.0f ? 1.0f : std::pow(1.0f - clamp01(r), 1.9517f);
  // k runs from 0.35 at r = 0 to 3.89 at r = 1. Times the loop slope of 1.0525 that makes 4.09,
  // just past the 4 at which four equal poles close the loop.
  const float k = std::clamp(0.35f + 3.5362f * (1.0f - p), 0.0f, 17.05f);
  const cf P4 = P * P * P * P;
  const cf L = 1.0f + kDiodeLoopSlope * k * P4;
  if (std::norm(L) < kTiny) return kFloorDb;
  return Db(std::abs(P4) / std::abs(L) * (1.0f + 0.5f * k));
}

float ms20Response(float f, float fc, float r, int mode, float sr) {
  cf P;
  if (!OnePole(f, fc, sr, P)) return kFloorDb;
  const float k = 2.05f * clamp01(r);
  // The loop holds a band-pass, P * (1 - P), which is 0.5 at the corner, so L vanishes at k = 2
  // and is -0.025 at full resonance.
  const cf L = 1.0f - k * P * (1.0f - P);
  if (std::norm(L) < kTiny) return kFloorDb;
  const int m = mode < 0 ? 0 : std::min(mode, 5);
  cf N;
  switch (m) {
  case 0: N = P * P; break;
  case 1: N = L - 2.0f * P + P * P; break;
  case 2:
  case 4: N = P - P * P; break;
  default: N = L - 2.0f * P + 2.0f * P * P; break;
  }
  // A 30 Hz high-pass in series: at 0 Hz dc equals a, so B is 0 and even the low-pass curve falls
  // away at the bottom.
  const float a = std::clamp(1.0f - std::exp(-2.0f * kPi * 30.0f / sr), 0.0f, 1.0f);
  const cf z = Zinv(f, sr);
  const cf dc = 1.0f - (1.0f - a) * z;
  const float B = std::norm(dc) <= kTiny ? 1.0f : std::abs(1.0f - a / dc);
  return Db(std::abs(N) / std::abs(L) * B);
}

float semResponse(float f, float fc, float r, int mode, float sr, float q) {
  // Only a negative q asks for the value from r, 0.5 to 6 along a quarter sine; zero counts as a
  // given q and is raised to 0.01 below.
  if (q < 0.0f) q = 0.5f + 5.5f * std::sin(clamp01(r) * kPi / 2.0f);
  TwoPole t;
  if (!Bilinear(f, fc, sr, std::max(q, 0.01f), t)) return kFloorDb;
  cf N;
  if (mode == 2 || mode == 4) {
    N = t.g * t.bp;
  } else {
    // K slides from low-pass (0) to high-pass (1). At 0.5 both weights are 1, and their sum
    // cancels at the corner as a notch.
    const float K = mode == 1 ? 1.0f : (mode == 3 || mode == 5) ? 0.5f : 0.0f;
    const float wHP = K < 0.5f ? 2.0f * K : 1.0f;
    const float wLP = K < 0.5f ? 1.0f : 1.0f - 2.0f * (K - 0.5f);
    N = wHP * t.hp + wLP * t.g * t.g * t.lp;
  }
  return Db(std::abs(N) / std::abs(t.den));
}

float svfMorphResponse(float f, float fc, float r, float sr, float morph) {
  TwoPole t;
  if (!Bilinear(f, fc, sr, Qr(r), t)) return kFloorDb;
  // K runs from -1 (low-pass) through 0 (band-pass) to 1 (high-pass). A morph of 0.25 gives K =
  // -0.5: half low-pass and 0.87 band-pass.
  const float K = morph < 0.0f ? -1.0f : 2.0f * std::min(1.0f, morph) - 1.0f;
  const cf N = std::max(0.0f, K) * t.hp + t.g * t.g * std::max(0.0f, -K) * t.lp +
               t.g * std::sqrt(std::max(0.0f, 1.0f - K * K)) * t.bp;
  return Db(std::abs(N) / std::abs(t.den));
}

// The voice comb: the input scaled by 1 / (1 + g^2) into a loop of gain g
// (negative feedback turns its sign) through the damping low-pass, a fixed
// 5 kHz low-pass and a delay tuned so that the loop's phase closes at fc.
float combResponse(float f, float fc, float r, float sr, float feedback, float damping) {
  const float s = sr > 1000.0f ? sr : 48000.0f;
  const float fb = std::min(std::fabs(feedback), kCombMaxFeedback);
  // Resonance covers part of the way left to the largest gain: feedback 0.5 with r = 0.5 gives
  // 0.7475. It can only add to the feedback, and g stays below 1.
  const float g = std::clamp(fb + clamp01(r) * (kCombMaxFeedback - fb), 0.0f, kCombMaxFeedback);
  const float sign = feedback < 0.0f ? -1.0f : 1.0f;
  // Poles of the two one-pole low-passes; the damping's follows the rate.
  const float pd = std::pow(std::clamp(damping, 0.0f, kCombMaxDamp), kCombDampRefRate / s);
  const float pl = std::exp(-2.0f * kPi * kCombLowpassHz / s);
  const cf z = Zinv(f, s);
  const cf Hd = (1.0f - pd) / (1.0f - pd * z), Hl = (1.0f - pl) / (1.0f - pl * z);
  const auto phaseDelay = [](float pole, float w) {
    return w < 1e-6f ? 0.0f : std::atan2(pole * std::sin(w), 1.0f - pole * std::cos(w)) / w;
  };
  const float w0 = 2.0f * kPi * std::max(fc, 20.0f) / s;
  // The low-passes delay the loop too, so their delay at fc is taken off the period of s / fc
  // samples; otherwise the comb would sound flat. The minimum delay wins at high corners.
  const float D = std::max(kCombMinDelay, s / std::max(fc, 20.0f) - phaseDelay(pd, w0) - phaseDelay(pl, w0));
  const float w = std::min(kPi, 2.0f * kPi * f / s);
  // A negative sign turns the loop by half a cycle, which moves the peaks to near odd multiples of
  // fc / 2.
  const cf V = sign * g * Hd * Hl * std::polar(1.0f, -w * D);
  const cf one = 1.0f - V;
  if (std::norm(one) < 1e-12f) return kFloorDb;
  return Db(1.0f / ((1.0f + g * g) * std::abs(one)));
}

float formantResponse(float f, float fc, float r, float sr, float vowel, float formantY) {
  // The exponent is log10(2), so ten times the corner doubles the shift: 200 Hz gives 0.5, 2000 Hz
  // gives 1 and 20000 Hz gives 2.
  const float shift = std::clamp(std::pow(0.0005f * fc, 0.30103f), 0.25f, 2.0f);
  vxformant::Band b[4];
  vxformant::bands(vowel, formantY, shift, clamp01(r), sr, b);
  const float w = std::min(kPi, 2.0f * kPi * f / sr);
  // The bands run in parallel and their outputs add, so between two
  // formants their opposite phases cancel: the sum is complex.
  const cf z1 = std::polar(1.0f, -w), z2 = z1 * z1;
  cf sum = 0.0f;
  for (const vxformant::Band& band : b) {
    const float w0 = 2.0f * kPi * std::max(band.freq, 1.0f) / sr;
    const float alpha = std::sin(w0) / (2.0f * std::max(band.q, 0.05f));
    const float a0 = 1.0f + alpha;
    // Dividing by a0 gives each band a peak of 1 at its centre, so band.gain alone sets its level
    // there.
    const float a1 = -2.0f * std::cos(w0) / a0, a2 = (1.0f - alpha) / a0, b0 = alpha / a0, b2 = -alpha / a0;
    const cf den = 1.0f + a1 * z1 + a2 * z2;
    if (std::norm(den) >= 1e-12f) sum += band.gain * (b0 + b2 * z2) / den;
  }
  return Db(std::abs(sum));
}

float apMixDb(float f, float fc, float q1, float sr, float mix, bool second, float q2) {
  const float x = ProtoX(f, fc, sr);
  const float u = 1.0f - x * x;
  const auto ap = [&](float q) {
    const float qq = std::max(q, 0.5f);
    const float den = u * u + x * x / (qq * qq);
    if (den < kTiny) return cf(1.0f, 0.0f);
    // n * n / den equals n over its conjugate: magnitude 1, phase only. At the corner it is -1, so
    // an even mix of one stage cancels there; two stages give +1 and the notches move to either
    // side.
    const cf n(u, -x / qq);
    return n * n / den;
  };
  cf a = ap(q1);
  if (second) a *= ap(q2);
  return 20.0f * std::log10(std::max(1e-6f, std::abs((1.0f - mix) + mix * a)));
}

float mixCompositeDb(float db, float f, float fc, float r, int mode, int model, float sr, float mix, bool twoAllpass,
                     float drive, bool phaserNeg, bool steep) {
  if (mix >= 0.999f) return db;
  float value = 0.0f;
  if (model == 24) {
    const cf T = vxphgraph::transfer(f, fc, std::max(0.5f, Qr(r)), sr, phaserNeg, steep);
    value = std::abs((1.0f - mix) + mix * T);
  } else if (mode == 5 && (model == 0 || model == 23 || model == 5)) {
    const float q = model == 5 ? Svf2xQ(r) : SvfQ(r, drive);
    return apMixDb(f, fc, q, sr, mix, twoAllpass, 0.70710677f);
  } else {
    // Without a phase the two parts are added as if in step: -6 dB at mix 0.5 gives 0.25 + 0.5 =
    // 0.75, or -2.5 dB.
    value = mix * std::pow(10.0f, db / 20.0f) + (1.0f - mix);
  }
  return 20.0f * std::log10(std::max(value, 1e-6f));
}

float computeResponse(float f, float fc, float r, int mode, int model, float sr, const float*, float combFb, float combDamp,
                      float vowel, float morph, float drive, float qOverride, bool steep, bool phaserNeg, float formantY) {
  fc = std::max(20.0f, std::min(fc, 0.495f * sr));
  switch (model) {
  case 1: return ladderResponse(f, fc, r, sr, drive, mode, steep);
  case 2: return combResponse(f, fc, r, sr, combFb, combDamp);
  case 3: return formantResponse(f, fc, r, sr, vowel, formantY);
  case 4: return diodeResponse(f, fc, r, sr);
  case 5: return svfResponse(f, fc, r, mode, sr, qOverride >= 0.0f ? qOverride : Svf2xQ(r));
  case 6: return semResponse(f, fc, r, mode, sr, qOverride);
  case 7: return vx303graph::responseDb(f, fc, r, sr);
  case 8: return ms20Response(f, fc, r, mode, sr);
  case 23: return svfMorphResponse(f, fc, r, sr, morph);
  case 24: {
    const float m = std::max(1e-6f, std::abs(vxphgraph::transfer(f, fc, std::max(0.5f, Qr(r)), sr, phaserNeg, steep)));
    return 20.0f * std::log10(m);
  }
  default: break;
  }
  if (model >= 9 && model <= 22) {
    const float N = 0.7f + 11.3f * std::pow(clamp01(r), 3.0f);
    // Maps the resonance to 4..16, 5.5 for r = 0.5. vxsacred::response turns this range back into
    // 0.7..12 for its low-passes, so both must change together.
    const float q = N < 0.7f ? 4.0f : 4.0f + 12.0f * clamp01((std::min(12.0f, N) - 0.7f) / 11.3f);
    const double m = std::abs(vxsacred::response(model, f, fc, q, sr));
    return m < 1e-6 ? -120.0f : static_cast<float>(20.0 * std::log10(m));
  }
  return svfResponse(f, fc, r, mode, sr, qOverride >= 0.0f ? qOverride : SvfQ(r, drive));
}

// 44100 becomes 88200, while 96000 stays. The threshold lies 1 Hz under 88200 so that a slightly
// rounded rate is not doubled.
float stageRate(float hostRate) {
  constexpr float kHighRate = 88199.0f;
  return hostRate < kHighRate ? 2.0f * hostRate : hostRate;
}

float curvePointDb(const FilterPoint& p, float f, float hostRate) {
  const float sr = stageRate(hostRate);
  const bool steep = p.steep;
  float R = computeResponse(f, p.fc, p.r, p.mode, p.model, sr, nullptr, p.combFb, p.combDamp, p.vowel, p.morph, p.drive, -1.0f,
                            steep, p.phaserNeg, p.formantY);
  bool twoAllpass = p.model == 5;
  // Adding dB multiplies the sections. Models 1 and 24 are left out because their own formulas
  // take steep. The second pass has no resonance or drive; models 8 and 23 ignore the Butterworth
  // Q and use their shape at r = 0.
  const bool second = steep && (p.model == 0 || p.model == 5 || p.model == 6 || p.model == 8 || p.model == 23);
  if (second) {
    R += computeResponse(f, p.fc, 0.0f, p.mode, p.model, sr, nullptr, p.combFb, p.combDamp, p.vowel, p.morph, 0.0f, 0.70710677f,
                         true, p.phaserNeg, p.formantY);
    if (p.model == 0 || p.model == 23) twoAllpass = true;
  } else if (p.model == 5) {
    // The oversampled SVF always runs a Butterworth section of its type behind it.
    const float fc = std::max(20.0f, std::min(p.fc, 0.495f * sr));
    const float x = ProtoX(f, fc, sr);
    // 1.9999999 is 1 / Q^2 for Q = 0.7071, so D is nearly x^4 + 1 and the low-pass is 3 dB down at
    // x = 1.
    const float D = (x * x - 1.0f) * (x * x - 1.0f) + 1.9999999f * x * x;
    if (p.mode != 5) {
      const float m = D < 1e-12f ? 0.0f : std::sqrt(ProtoNumerator(p.mode < 0 || p.mode > 5 ? 0 : p.mode, x) / D);
      R += m < 1e-6f ? kFloorDb : 20.0f * std::log10(m);
    }
  }
  float value = mixCompositeDb(R, f, p.fc, p.r, p.mode, p.model, sr, p.mix, twoAllpass, p.drive, p.phaserNeg, steep);
  const float dr = clamp01(p.drive), rr = clamp01(p.r);
  float x = 0.0f;
  if (p.model == 0)
    x = dr / (1.0f + 2.0f * std::min(1.0f, std::sqrt(rr / 0.86f)));
  else if (p.model == 1 || p.model == 4)
    x = dr;
  else
    x = dr / (1.0f + 2.0f * rr * rr * rr);
  if (x > 0.01f) {
    // With S = e the lift is 10 * x dB. At x = 1 model 1 has S = 5.5 instead and gains 12.6 dB.
    // This comes after the mix, so the dry part is lifted too.
    const float e = std::pow(10.0f, std::min(1.0f, x));
    const float S = p.model == 1 ? (e - 1.0f) / 2.0f + 1.0f : e;
    value += 20.0f * std::log10(std::max(1e-6f, e / std::sqrt(S)));
  }
  return std::clamp(value, -60.0f, 48.0f);
}

} // namespace VXFilterResponse

namespace vx303graph {

float responseDb(float f, float fc, float r, float sr) {
  cf P;
  if (!OnePole(f, fc, sr, P)) return VXFilterResponse::kFloorDb;
  const float rr = clamp01(r);
  const float k = 4.0f * rr;
  const cf P3 = P * P * P, P4 = P3 * P;
  // The feedback blends the third and fourth stages. At the corner and full resonance L is -0.35j,
  // so the loop does not close there.
  const cf T = 0.35f * P3 + 0.65f * P4;
  const cf L = 1.0f + k * T;
  if (std::norm(L) < kTiny) return VXFilterResponse::kFloorDb;
  return Db(std::abs(P4) / std::abs(L) * (1.0f + 1.6f * rr));
}

} // namespace vx303graph

namespace vxphgraph {

cf transfer(float f, float fc, float q, float sr, bool negative, bool eightStages) {
  const float s = sr > 1000.0f ? sr : 48000.0f;
  const float c = std::min(0.49f * s, std::max(10.0f, fc));
  const float ff = std::min(0.499f * s, std::max(0.0f, f));
  const float gc = std::tan(kPi * c / s);
  const float x = std::tan(kPi * ff / s) / std::max(gc, 1e-8f);
  // Each stage turns the phase by 90 degrees at the corner and keeps magnitude 1; E chains four or
  // eight of them.
  const cf a1 = (1.0f - cf(0.0f, x)) / (1.0f + cf(0.0f, x));
  const cf A = a1 * a1;
  const cf E = eightStages ? A * A * A * A : A * A;
  const float G = gc / (1.0f + gc);
  const cf z = Zinv(ff, s);
  const auto lowPass = [&](float k) { return k * (1.0f + z) / (1.0f + (2.0f * k - 1.0f) * z); };
  // Keeps the feedback to a band around the corner. F is 0 at 0 Hz and its magnitude stays below
  // 1, so the division for W holds even at fb = 1.
  const cf F = (1.0f - lowPass(G / 20.0f)) * lowPass(std::min(0.9f, 20.0f * G));
  const float fb = clamp01((q - 0.5f) / 9.5f);
  cf W = (1.0f + fb / 2.0f) * E / (1.0f - fb * F * E);
  // Without feedback, the plain sum is 1 at 0 Hz and cancels where E = -1; the negated one cancels
  // at 0 Hz and peaks there.
  if (negative) W = -W;
  return (1.0f + W) / 2.0f;
}

} // namespace vxphgraph

namespace vxsacred {

namespace {

cd Section(double b0, double b1, double b2, double a0, double a1, double a2, cd z) {
  return (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z);
}

struct Cook {
  double alpha, c;
  cd z;
};
Cook Prep(double f0, double q, double f, double sr) {
  const double w0 = 2.0 * std::numbers::pi * f0 / sr;
  return {std::sin(w0) / (2.0 * q), std::cos(w0), std::polar(1.0, -2.0 * std::numbers::pi * f / sr)};
}

} // namespace

cd rbjNotch(double f0, double q, double f, double sr) {
  const Cook k = Prep(f0, q, f, sr);
  return Section(1.0, -2.0 * k.c, 1.0, 1.0 + k.alpha, -2.0 * k.c, 1.0 - k.alpha, k.z);
}

cd rbjBp(double f0, double q, double f, double sr) {
  const Cook k = Prep(f0, q, f, sr);
  return Section(k.alpha, 0.0, -k.alpha, 1.0 + k.alpha, -2.0 * k.c, 1.0 - k.alpha, k.z);
}

// The numerator holds the denominator's coefficients in reverse order, so the magnitude is 1 and
// only the phase changes.
cd rbjAp(double f0, double q, double f, double sr) {
  const Cook k = Prep(f0, q, f, sr);
  return Section(1.0 - k.alpha, -2.0 * k.c, 1.0 + k.alpha, 1.0 + k.alpha, -2.0 * k.c, 1.0 - k.alpha, k.z);
}

cd response(int model, double f, double fc, double q, double sr) {
  fc = std::max(fc, 20.0);
  const double top = std::min(20500.0, 0.45 * sr);
  const double fadeStart = std::min(18000.0, 0.4 * sr);
  const cd z = std::polar(1.0, -2.0 * std::numbers::pi * f / sr);
  // Fades a partial out as it nears the top instead of dropping it at once; at a rate of 88200
  // this happens between 18000 and 20500 Hz.
  const auto w = [&](double F) { return 1.0 - smoothstep((F - fadeStart) / (top - fadeStart)); };
  const double qs = 0.7 + 11.3 * std::clamp((q - 4.0) / 12.0, 0.0, 1.0);
  const cd s = (1.0 - z) / (1.0 + z);
  const auto lowPass = [&](double corner) {
    const cd S = s / std::tan(std::numbers::pi * std::min(corner, 0.49 * sr) / sr);
    return 1.0 / (S * S + S / qs + 1.0);
  };
  if (model == 11) {
    cd h(1.0, 0.0);
    for (double J : kFibInvRatios) {
      // A fading notch blends towards 1, not 0, because it is a factor of the product. Its Q grows
      // with J, so each notch has the same width in Hz until top limits its frequency.
      const double wj = w(fc * J);
      if (wj > 0.0) h *= (1.0 - wj) + wj * rbjNotch(std::min(top, fc * J), J * std::max(q / 4.0, 1.0), f, sr);
    }
    return h;
  }
  if (model == 12) {
    const cd S2 = s / std::tan(std::numbers::pi * std::min({0.49 * sr, top, fc * kPhi}) / sr);
    return lowPass(fc) + w(fc * kPhi) * (S2 / (S2 * S2 + S2 / qs + 1.0));
  }
  if (model == 13) return lowPass(fc * kPhi) * lowPass(fc * kPhi2) * lowPass(fc * kPhi3);
  const BankSpec* spec = bankSpec(model);
  if (!spec) return {1.0, 0.0};
  cd sum(0.0, 0.0);
  for (int i = 0; i < std::min(spec->bands, kMaxBands); ++i) {
    const double ratio = spec->ratio[i];
    const double wi = w(fc * ratio);
    if (wi <= 0.0) continue;
    // Without constantQ, and before qMul, bands share one width in Hz: at q = 4, ratio 2 gets Q 4
    // and ratio 4 gets Q 8, both fc / 2 wide.
    const double qi = spec->constantQ ? q * spec->qMul[i] : q * 0.5 * ratio * spec->qMul[i];
    sum += wi * spec->gain[i] * rbjBp(std::min(top, fc * ratio), qi, f, sr);
  }
  if (spec->postMode == 1) {
    const double p = std::exp(-2.0 * std::numbers::pi * std::min(top, fc * spec->postRatio) / sr);
    sum *= (1.0 - p) / (1.0 - p * z);
  } else if (spec->postMode == 2) {
    // These change only the phase of the sum, which shows in the level once H is added to it
    // below.
    for (double hz : {300.0, 800.0, 2000.0, 5000.0}) sum *= rbjAp(hz, 0.7, f, sr);
  }
  // As fc * lowRatio climbs from 6000 to 14000 Hz, the output crosses over from the bank to the
  // plain input, so the curve goes flat rather than silent when the bands fade out.
  const double H = smoothstep((fc * spec->lowRatio - 6000.0) / 8000.0);
  return H + sum * std::sqrt(std::max(q, 1e-6) / 4.0) * (1.0 - H) * spec->wetNorm;
}

} // namespace vxsacred
