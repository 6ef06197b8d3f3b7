/*
 * Turns filter settings into normalised second-order coefficients and evaluates the response they
 * give. recalc applies closed formulas picked by the type. The matched setters clamp their inputs,
 * place the poles from an analog pair, then solve for a numerator whose squared magnitude meets
 * the prototype at chosen frequencies. They leave their settings in the object, and reapplyDesign_
 * feeds those back through the same setter. No design touches s1 or s2, so the running state
 * carries over into the new coefficients.
 */
#include "engine/core/Biquad.h"

#include <algorithm>

#include "framework/dsp/MathConstants.h"

namespace vxnode {
namespace {

using vxmath::kPi;
// Upper bound for a shelf's pole angle in radians per sample. A high-shelf boost multiplies w0 by
// sqrt(A): w0 = 1.5 with A = 10 gives 4.74, past pi, where the cosine in matchedPoles would fold
// back.
constexpr double kShelfPoleLimit = 3.1101767270538954; // 0.99 pi
constexpr double kTiny = 1e-300;
constexpr double kHuge = 1e300;

// A vanishing denominator gives a large positive value whatever the sign of num; the callers pass
// squared magnitudes, which are not negative.
double guardDiv(double num, double den) {
  if (std::fabs(den) < kTiny) return kHuge;
  return num / den;
}

// Poles of the impulse-invariant mapping of an analog pole pair.
void matchedPoles(double wp, double qv, double& a1, double& a2) {
  // A q below 0.5 puts zeta above 1 and gives two real poles, hence cosh. At q = 0.5, zeta and c
  // are both 1, so the result is a double pole at exp(-wp).
  const double zeta = 1.0 / (2.0 * qv);
  const double c = zeta <= 1.0 ? std::cos(std::sqrt(1.0 - zeta * zeta) * wp)
                               : std::cosh(std::sqrt(zeta * zeta - 1.0) * wp);
  a1 = -2.0 * std::exp(-zeta * wp) * c;
  a2 = std::exp(-2.0 * zeta * wp);
}

} // namespace

void Biquad::recalc() {
  // The cap holds w below pi, so sin(w) stays positive; at 44100 Hz it is 21829.5 Hz.
  const double fc = std::min(0.495 * sampleRate, std::max(static_cast<double>(freq), 1.0));
  const double w = 2.0 * kPi * fc / sampleRate;
  const double c = std::cos(w);
  const double alpha = std::sin(w) / (2.0 * static_cast<double>(q));
  // The square root of the linear gain, because a peak's numerator and denominator each supply one
  // factor: 40 dB gives a = 10 and a centre gain of a * a = 100.
  const double a = std::pow(10.0, static_cast<double>(gainDb) / 40.0);
  // The cases that assign just the nb values rely on this shared denominator.
  double nb0 = 1, nb1 = 0, nb2 = 0, na0 = 1 + alpha, na1 = -2 * c, na2 = 1 - alpha;
  switch (type) {
  case kLowPass:
    nb0 = (1 - c) / 2, nb1 = 1 - c, nb2 = (1 - c) / 2;
    break;
  case kHighPass:
    nb0 = (1 + c) / 2, nb1 = -(1 + c), nb2 = (1 + c) / 2;
    break;
  case kBandPass:
    nb0 = alpha, nb1 = 0, nb2 = -alpha;
    break;
  case kNotch:
    nb0 = 1, nb1 = -2 * c, nb2 = 1;
    break;
  case kPeak:
    nb0 = 1 + alpha * a, nb1 = -2 * c, nb2 = 1 - alpha * a;
    na0 = 1 + alpha / a, na2 = 1 - alpha / a;
    break;
  case kLowShelf: {
    const double sa = 2 * std::sqrt(a) * alpha;
    nb0 = a * ((a + 1) - (a - 1) * c + sa);
    nb1 = 2 * a * ((a - 1) - (a + 1) * c);
    nb2 = a * ((a + 1) - (a - 1) * c - sa);
    na0 = (a + 1) + (a - 1) * c + sa;
    na1 = -2 * ((a - 1) + (a + 1) * c);
    na2 = (a + 1) + (a - 1) * c - sa;
    break;
  }
  case kHighShelf: {
    const double sa = 2 * std::sqrt(a) * alpha;
    nb0 = a * ((a + 1) + (a - 1) * c + sa);
    nb1 = -2 * a * ((a - 1) + (a + 1) * c);
    nb2 = a * ((a + 1) + (a - 1) * c - sa);
    na0 = (a + 1) - (a - 1) * c + sa;
    na1 = 2 * ((a - 1) - (a + 1) * c);
    na2 = (a + 1) - (a - 1) * c - sa;
    break;
  }
  case kAllPass:
    nb0 = 1 - alpha, nb1 = -2 * c, nb2 = 1 + alpha;
    break;
  default:
    nb0 = 1, nb1 = 0, nb2 = 0, na0 = 1, na1 = 0, na2 = 0;
    break;
  }
  // A q of zero makes alpha infinite; keep the section finite as a pass-through.
  if (!std::isfinite(na0) || std::fabs(na0) < kTiny) {
    b0 = 1, b1 = b2 = a1 = a2 = 0;
    return;
  }
  b0 = static_cast<float>(nb0 / na0);
  b1 = static_cast<float>(nb1 / na0);
  b2 = static_cast<float>(nb2 / na0);
  a1 = static_cast<float>(na1 / na0);
  a2 = static_cast<float>(na2 / na0);
  // Checked again after narrowing, since a finite double can become infinite as a float.
  if (!std::isfinite(b0) || !std::isfinite(b1) || !std::isfinite(b2) || !std::isfinite(a1) || !std::isfinite(a2)) {
    b0 = 1, b1 = b2 = a1 = a2 = 0;
  }
}

namespace {

struct Matched {
  double w0 = 0, a1 = 0, a2 = 0, A0 = 0, A1 = 0, A2 = 0, phi0 = 0, phi1 = 0, phi2 = 0;
};

Matched matchedCommon(double fc, double rate, double wp, double qv) {
  Matched m;
  m.w0 = 2.0 * kPi * fc / rate;
  matchedPoles(wp, qv, m.a1, m.a2);
  // With phi0 = cos^2(w0/2), phi1 = sin^2(w0/2) and phi2 = sin^2(w0), the denominator's squared
  // magnitude at w0 is A0 * phi0 + A1 * phi1 + A2 * phi2. A0 is its value at DC and A1 its value
  // at Nyquist.
  m.A0 = (1 + m.a1 + m.a2) * (1 + m.a1 + m.a2);
  m.A1 = (1 - m.a1 + m.a2) * (1 - m.a1 + m.a2);
  m.A2 = -4 * m.a2;
  const double s = std::sin(m.w0 / 2);
  m.phi1 = s * s;
  m.phi0 = 1 - m.phi1;
  m.phi2 = 4 * m.phi0 * m.phi1;
  return m;
}

} // namespace

// Stores the clamped design values and returns the design frequency.
static double matchedPrologue(Biquad& s, float f, float qv) {
  s.q = std::max(qv, 0.05f);
  const float lim = static_cast<float>(0.495 * s.sampleRate);
  // Just the upper limit is stored: freq may stay below 1 Hz while the design itself uses 1 Hz.
  s.freq = std::min(f, lim);
  return std::max(static_cast<double>(s.freq), 1.0);
}

static void storeMatched(Biquad& s, const Matched& m, double B0, double B1, double B2) {
  // Inverts B0 = (b0 + b1 + b2)^2, B1 = (b0 - b1 + b2)^2 and B2 = -4 * b0 * b2. W is b0 + b2, and
  // b0 is the larger root of the resulting quadratic. B0 = 1 with B1 = B2 = 0 gives W = 0.5, so b0
  // = b1 = 0.5 and b2 = 0. The clamps keep negative inputs out of the square roots.
  const double r0 = std::sqrt(std::max(B0, 0.0));
  const double r1 = std::sqrt(std::max(B1, 0.0));
  const double W = (r0 + r1) / 2;
  const double nb0 = (W + std::sqrt(std::max(W * W + B2, 0.0))) / 2;
  const double nb1 = (r0 - r1) / 2;
  const double nb2 = nb0 > 1e-12 ? -B2 / (4 * nb0) : 0.0;
  s.b0 = static_cast<float>(nb0);
  s.b1 = static_cast<float>(nb1);
  s.b2 = static_cast<float>(nb2);
  s.a1 = static_cast<float>(m.a1);
  s.a2 = static_cast<float>(m.a2);
}

// The numerator from the prototype's squared magnitude at DC, Nyquist and fc.
static void solveMatched(Biquad& s, const Matched& m, double h0, double hn, double hc) {
  const double B0 = m.A0 * h0;
  const double B1 = m.A1 * hn;
  // hc times the denominator's squared magnitude is what the numerator must reach at fc; removing
  // the DC and Nyquist shares leaves B2 * phi2.
  const double B2 = m.phi2 > 1e-18 ? ((m.A0 * m.phi0 + m.A1 * m.phi1 + m.A2 * m.phi2) * hc - B0 * m.phi0 - B1 * m.phi1) / m.phi2
                                   : 0.0;
  storeMatched(s, m, B0, B1, B2);
}

void Biquad::setMatchedShelf(bool high, float f, float qv, float gain) {
  design = high ? kMatchedHighShelf : kMatchedLowShelf;
  type = high ? kHighShelf : kLowShelf;
  gainDb = gain;
  const double fc = matchedPrologue(*this, f, qv);
  // Such a small gain is treated as flat, but the settings are already stored, so a later
  // reapplyDesign_ still works.
  if (std::fabs(gain) < 0.01f) {
    b0 = 1, b1 = b2 = a1 = a2 = 0;
    return;
  }
  const double A = std::pow(10.0, static_cast<double>(gain) / 40.0);
  const double w0 = 2.0 * kPi * fc / sampleRate;
  const double wp = std::min(high ? w0 * std::sqrt(A) : w0 / std::sqrt(A), kShelfPoleLimit);
  const Matched m = matchedCommon(fc, sampleRate, wp, q);
  const double u = A / (static_cast<double>(q) * q);
  const double x = kPi / m.w0;
  const double x2 = x * x;
  double h0, hn, hc;
  if (!high) {
    // All targets are squared magnitudes. At 40 dB A is 10, so DC gets 10^4 (40 dB) and fc gets A
    // * A = 100, half the gain in dB.
    h0 = A * A * A * A;
    hn = A * A * guardDiv((A - x2) * (A - x2) + u * x2, (1 - A * x2) * (1 - A * x2) + u * x2);
  } else {
    h0 = 1.0;
    hn = A * A * guardDiv((1 - A * x2) * (1 - A * x2) + u * x2, (A - x2) * (A - x2) + u * x2);
  }
  hc = A * A;
  solveMatched(*this, m, h0, hn, hc);
}

void Biquad::setMatchedPeak(float f, float qv, float gain) {
  design = kMatchedPeak;
  type = kPeak;
  gainDb = gain;
  const double fc = matchedPrologue(*this, f, qv);
  if (std::fabs(gain) < 0.01f) {
    b0 = 1, b1 = b2 = a1 = a2 = 0;
    return;
  }
  const double G = std::pow(10.0, static_cast<double>(gain) / 20.0);
  const double w0 = 2.0 * kPi * fc / sampleRate;
  const Matched m = matchedCommon(fc, sampleRate, w0, q);
  const double G2 = G * G;
  // Two conditions hold at the centre: the squared response equals G2, and its slope is zero so
  // the peak sits on fc. R2 is the numerator's required derivative with respect to phi1. DC is
  // pinned to unity through B0 = A0, while the Nyquist gain follows from the solution.
  const double R2 = G2 * (m.A1 - m.A0 + 4 * (m.phi0 - m.phi1) * m.A2);
  const double B2 = (G2 * (m.phi0 * m.A0 + m.phi1 * m.A1 + m.phi2 * m.A2) - m.phi1 * R2 - m.A0) / (4 * m.phi1 * m.phi1);
  const double B1 = m.A0 + R2 + 4 * (m.phi1 - m.phi0) * B2;
  const double r1 = std::sqrt(std::max(B1, 0.0));
  const double s0 = 1 + m.a1 + m.a2;
  const double W = (s0 + r1) / 2;
  const double nb0 = (W + std::sqrt(std::max(W * W + B2, 0.0))) / 2;
  b0 = static_cast<float>(nb0);
  b1 = static_cast<float>((s0 - r1) / 2);
  b2 = static_cast<float>(nb0 > 1e-12 ? -B2 / (4 * nb0) : 0.0);
  a1 = static_cast<float>(m.a1);
  a2 = static_cast<float>(m.a2);
}

void Biquad::setMatchedBP(float f, float qv) {
  design = kMatchedBandPass;
  type = kBandPass;
  gainDb = 0.0f;
  const double fc = matchedPrologue(*this, f, qv);
  const double w0 = 2.0 * kPi * fc / sampleRate;
  const Matched m = matchedCommon(fc, sampleRate, w0, q);
  const double x = kPi / m.w0;
  const double x2 = x * x;
  const double iq2 = 1.0 / (static_cast<double>(q) * q);
  // The prototype's squared magnitude at Nyquist, x being Nyquist over fc. With fc at a quarter of
  // the rate and q = 1, x2 is 4 and hn = 4 / (9 + 4), about 0.31.
  const double hn = guardDiv(x2 * iq2, (1 - x2) * (1 - x2) + x2 * iq2);
  solveMatched(*this, m, 0.0, hn, 1.0);
}

void Biquad::setMatchedLowHigh_(bool high, float f, float qv) {
  type = high ? kHighPass : kLowPass;
  gainDb = 0.0f;
  const double fc = matchedPrologue(*this, f, qv);
  const double w0 = 2.0 * kPi * fc / sampleRate;
  const Matched m = matchedCommon(fc, sampleRate, w0, q);
  const double x = kPi / m.w0;
  const double x2 = x * x;
  const double iq2 = 1.0 / (static_cast<double>(q) * q);
  const double den = (1 - x2) * (1 - x2) + x2 * iq2;
  const double hn = high ? guardDiv(x2 * x2, den) : guardDiv(1.0, den);
  // Both prototypes have magnitude q at fc, so q = 0.707 gives a squared value near 0.5, or -3 dB.
  const double qq = static_cast<double>(q) * q;
  solveMatched(*this, m, high ? 0.0 : 1.0, hn, qq);
}

// The setters write back the same clamped values, so repeating this at an unchanged rate gives the
// same coefficients.
void Biquad::reapplyDesign_() {
  switch (design) {
  case kMatchedLowPass:
    setMatchedLowHigh_(false, freq, q);
    break;
  case kMatchedHighPass:
    setMatchedLowHigh_(true, freq, q);
    break;
  case kMatchedBandPass:
    setMatchedBP(freq, q);
    break;
  case kMatchedLowShelf:
    setMatchedShelf(false, freq, q, gainDb);
    break;
  case kMatchedHighShelf:
    setMatchedShelf(true, freq, q, gainDb);
    break;
  case kMatchedPeak:
    setMatchedPeak(freq, q, gainDb);
    break;
  default:
    recalc();
    break;
  }
}

double Biquad::magSquaredAt(double w) const {
  const double c1 = std::cos(w), s1v = std::sin(w), c2 = std::cos(2 * w), s2v = std::sin(2 * w);
  const double nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1v + b2 * s2v);
  const double dr = 1 + a1 * c1 + a2 * c2, di = -(a1 * s1v + a2 * s2v);
  const double den = dr * dr + di * di;
  // A squared magnitude is never negative, so -1 cannot be mistaken for a result.
  if (den < kTiny) return -1.0;
  return (nr * nr + ni * ni) / den;
}

double Biquad::magnitudeDb(double hz) const {
  const double w = 2.0 * kPi * std::max(hz, 1.0) / sampleRate;
  const double m2 = magSquaredAt(w);
  if (m2 < 0.0) return 0.0;
  // The factor is 10 because m2 is already squared; the floor limits a perfect null to -300 dB.
  return 10.0 * std::log10(std::max(m2, 1e-30));
}

} // namespace vxnode
