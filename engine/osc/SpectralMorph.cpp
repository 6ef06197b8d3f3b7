/*
 * Moves a 2048-sample cycle into bins 0 to 1024, reshapes those bins and turns them back into a
 * wave. analyseFrame() fills a Spectrum, morph() clears the output, maps a 0..1 amount to the
 * chosen transform's own parameter and runs it, and synthesiseFrame() packs the result for the
 * inverse transform. The transforms read `in` while they write or add to `out`, so the two have to
 * be different objects. Bins that a transform doesn't reach rely on the clearing.
 */
#include "engine/osc/SpectralMorph.h"

#include "engine/core/SpectralTables.h"
#include "framework/dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxspec {

namespace {

constexpr int kHalf = kFrameLength / 2; // 1024
// Equal to 0.5 / 2048, the input scale WDL_real_fft expects, so analysis followed by synthesis
// returns the wave at its input level.
constexpr float kAnalysisScale = 0.000244140625f; // 2^-12
constexpr float kPhi = 1.618034f;
constexpr float kTiny = 1e-9f;
constexpr float kMagFloor = 1e-12f;
constexpr float kHighPassScale = 1.0009756f;
constexpr float kDisperse = -0.05f;
constexpr int kDisperseCentre = 48;
constexpr float kRandomDepth = 15.0f;
constexpr int kMaxRandomRow = 14;
constexpr double kRandomFloor = 0.01;
constexpr float kShepardRatioLo = 0.5f, kShepardRatioHi = 2.0f, kShepardEps = 0.001f;
constexpr float kShepardWrap = 0.99f;

void clear(Spectrum& s) {
  std::memset(s.re, 0, sizeof s.re);
  std::memset(s.im, 0, sizeof s.im);
}

void copyThrough(const Spectrum& in, Spectrum& out, int n) {
  for (int k = 0; k <= n; ++k) {
    out.re[k] = in.re[k];
    out.im[k] = in.im[k];
  }
}

float magnitude(const Spectrum& s, int k) { return std::hypot(s.re[k], s.im[k]); }

// Harmonic 1 stays, harmonic k moves to 1 + s (k - 1), split linearly between bins.
void stretch(const Spectrum& in, Spectrum& out, int n, float s) {
  out.re[0] = in.re[0];
  out.im[0] = in.im[0];
  if (s <= kTiny) return;
  const int m = std::max(n, 1);
  // Index of the last harmonic whose target 1 + s i is still within m. It is limited as a float
  // before the cast, since a tiny s gives a value too large for an int.
  const float last = std::floor(static_cast<float>(m - 1) / s);
  if (last < 0.0f) return;
  const int top = static_cast<int>(std::min(last, static_cast<float>(kHalf - 1)));
  for (int i = 0; i <= top; ++i) {
    const int k = i + 1;
    const float p = std::max(1.0f + s * static_cast<float>(i), 1.0f);
    const float jf = std::floor(p);
    const int j = static_cast<int>(jf);
    // With s = 0.5 harmonic 2 lands on 1.5 and gives half of itself to bin 1 and half to bin 2.
    // Several harmonics can share a bin, hence the additions.
    const float f = p - jf;
    if (j <= m) {
      out.re[j] += (1.0f - f) * in.re[k];
      out.im[j] += (1.0f - f) * in.im[k];
    }
    if (j < m) {
      out.re[j + 1] += f * in.re[k];
      out.im[j + 1] += f * in.im[k];
    }
  }
}

void inharmonic(const Spectrum& in, Spectrum& out, int n, float e) {
  out.re[0] = in.re[0];
  out.im[0] = in.im[0];
  for (int i = 0; i < kHalf; ++i) {
    const int k = i + 1;
    // Exponent 0 gives p = i + 1, the identity. With e = 1 harmonic 3 (i = 2) goes to 1 + 2 * 3 =
    // 7, and a negative e crowds the harmonics downward.
    const float p = std::max(1.0f + static_cast<float>(i) * std::pow(static_cast<float>(i + 1), e), 1.0f);
    const float jf = std::floor(p);
    if (!(jf <= static_cast<float>(n))) return; // later harmonics land higher still
    const int j = static_cast<int>(jf);
    const float f = p - jf;
    out.re[j] += (1.0f - f) * in.re[k];
    out.im[j] += (1.0f - f) * in.im[k];
    if (j < n) {
      out.re[j + 1] += f * in.re[k];
      out.im[j + 1] += f * in.im[k];
    }
  }
}

// Output bin i reads the input at F i between bins of its own parity, scaled by F.
void parityResample(const Spectrum& in, Spectrum& out, int n, float F) {
  // The pitch ratio in kVocode can make F this large; the input then passes unchanged.
  if (F > static_cast<float>(kHalf)) {
    copyThrough(in, out, n);
    return;
  }
  out.re[0] = in.re[0];
  out.im[0] = in.im[0];
  if (F <= kTiny) return;
  const int m = std::min(static_cast<int>(std::floor(static_cast<float>(kHalf) / F)), n);
  for (int i = 1; i <= m; ++i) {
    const float p = std::max(F * static_cast<float>(i), 1.0f);
    const float j0f = std::floor(p);
    const int j0 = static_cast<int>(j0f);
    // Steps down one bin when j0 and i differ in parity, so odd outputs come from odd inputs and
    // even from even. For F = 1.5 and i = 3, p = 4.5 gives j0 = 4, j = 3 and t = 0.75: a quarter
    // of bin 3 plus three quarters of bin 5, times 1.5.
    const int j = j0 - ((i + j0) % 2);
    const float t = (p - static_cast<float>(j)) / 2.0f;
    // Above bin 1024 there is nothing to read, so a missing neighbour counts as zero.
    const float ar = j <= kHalf ? in.re[j] : 0.0f, ai = j <= kHalf ? in.im[j] : 0.0f;
    const float br = j <= kHalf - 2 ? in.re[j + 2] : 0.0f, bi = j <= kHalf - 2 ? in.im[j + 2] : 0.0f;
    out.re[i] = F * ((1.0f - t) * ar + t * br);
    out.im[i] = F * ((1.0f - t) * ai + t * bi);
  }
}

void lowPass(const Spectrum& in, Spectrum& out, int n, float a) {
  // The edge is a ramp one bin wide, so the cutoff glides between bins. Amount 0 gives c = 2 and
  // keeps bins 0 and 1; amount 0.5 gives c = 33 and keeps bins 0 to 32 if the count allows.
  const float c = std::min(static_cast<float>((n | 1) + 1), std::exp2(10.0f * a) + 1.0f);
  for (int k = 0; k <= kHalf; ++k) {
    const float g = std::clamp(c - static_cast<float>(k), 0.0f, 1.0f);
    if (g <= 0.0f) return;
    out.re[k] = g * in.re[k];
    out.im[k] = g * in.im[k];
  }
}

void highPass(const Spectrum& in, Spectrum& out, int n, float a) {
  // Amount 0 gives c just above 1, which removes DC and keeps bin 1 at about 0.999; at amount 1
  // only about 0.001 of bin 1024 is left.
  const float c = std::exp2(10.0f * a) * kHighPassScale;
  const int top = std::min(n | 1, kHalf);
  for (int k = 0; k <= top; ++k) {
    const float g = std::clamp(static_cast<float>(k) + 1.0f - c, 0.0f, 1.0f);
    out.re[k] = g * in.re[k];
    out.im[k] = g * in.im[k];
  }
}

void disperse(const Spectrum& in, Spectrum& out, int n, float a) {
  // Zero at amount 0.5 with a change of sign there, so the two halves of the range bend the phase
  // in opposite directions.
  const float kappa = (2.0f * a - 1.0f) * kDisperse;
  const int top = std::min(n | 1, kHalf);
  for (int k = 0; k <= top; ++k) {
    // The angle is quadratic in k and zero at bins 0 and 48. It is a pure rotation, so magnitudes
    // stay. Amount 1 turns bin 50 by -0.05 * 50 * 2 = -5 radians.
    const float theta = kappa * static_cast<float>(k) * static_cast<float>(k - kDisperseCentre);
    const float c = std::cos(theta), s = std::sin(theta);
    out.re[k] = c * in.re[k] - s * in.im[k];
    out.im[k] = s * in.re[k] + c * in.im[k];
  }
}

} // namespace

void analyseFrame(const float* frame, float* work, Spectrum& out) {
  for (int i = 0; i < kFrameLength; ++i) {
    const float x = frame[i] * kAnalysisScale;
    work[i] = std::isfinite(x) ? x : 0.0f;
  }
  VX_fft_prepare_real(kFrameLength);
  WDL_real_fft(work, kFrameLength, 0);
  // The packed real transform puts its two purely real bins, DC and Nyquist, in the first pair;
  // the others lie in the permuted order that WDL_fft_permute resolves.
  out.re[0] = work[0];
  out.im[0] = 0.0f;
  out.re[kHalf] = work[1];
  out.im[kHalf] = 0.0f;
  for (int k = 1; k < kHalf; ++k) {
    const int p = WDL_fft_permute(kHalf, k);
    out.re[k] = work[2 * p];
    out.im[k] = work[2 * p + 1];
  }
}

void synthesiseFrame(const Spectrum& in, float* frame) {
  std::memset(frame, 0, sizeof(float) * kFrameLength);
  for (int k = 1; k < kHalf; ++k) {
    const int p = WDL_fft_permute(kHalf, k);
    frame[2 * p] = in.re[k];
    frame[2 * p + 1] = in.im[k];
  }
  // The imaginary parts of DC and Nyquist have no slot in the packed layout and are dropped.
  frame[0] = in.re[0];
  frame[1] = in.re[kHalf];
  VX_fft_prepare_real(kFrameLength);
  WDL_real_fft(frame, kFrameLength, 1);
}

void morph(int type, float amount, const Spectrum& in, Spectrum& out, int count, float fullScale, float pitchHz,
           float refHz) {
  clear(out);
  const float a = amount >= 0.0f ? std::min(amount, 1.0f) : 0.0f; // NaN counts as 0
  const int n = std::clamp(count, 0, kHalf);
  switch (type) {
  // The exponent runs from -4 to 4, so the harmonic spacing goes from 1/16 through 1 at amount 0.5
  // to 16.
  case kHarmStretch: stretch(in, out, n, std::exp2(8.0f * a - 4.0f)); break;
  case kInharmonic: inharmonic(in, out, n, 2.4f * a - 1.2f); break;
  case kSmear: {
    // The cube brings the smear in quickly: amount 0.5 already gives strength 0.875.
    const float k = 1.0f - a;
    smear(in, out, n, 1.0f - k * k * k);
    break;
  }
  case kRandomize: randomize(in, out, n, kRandomDepth * a, fullScale); break;
  case kFibShift: stretch(in, out, n, std::pow(kPhi, 4.0f * a - 2.0f)); break;
  case kPhiScale: parityResample(in, out, n, std::pow(kPhi, 2.0f - 4.0f * a)); break;
  case kLowPass: lowPass(in, out, n, a); break;
  case kHighPass: highPass(in, out, n, a); break;
  case kPhaseDisperse: disperse(in, out, n, a); break;
  case kVocode: {
    float F = std::exp2(1.0f - 2.0f * a);
    // Output bin i sounds at i * pitchHz. Reading input bin i * pitchHz / refHz keeps the formants
    // where they lie at refHz, whatever the note. A pitch or reference that isn't positive leaves
    // the ratio out.
    if (pitchHz > 0.0f && refHz > 0.0f) F = F * (pitchHz / refHz);
    parityResample(in, out, n, F);
    break;
  }
  case kFormantScale: parityResample(in, out, n, std::exp2(2.0f - 4.0f * a)); break;
  case kShepardTone: shepard(in, out, n, a); break;
  default: copyThrough(in, out, n); break;
  }
}

void smear(const Spectrum& in, Spectrum& out, int n, float x) {
  clear(out);
  n = std::clamp(n, 0, kHalf);
  const float keep = 1.0f - x;
  // Magnitude M with the phase of bin k; a silent bin takes 90 degrees.
  auto put = [&](int k, float m) {
    const float mag = magnitude(in, k);
    if (mag > kMagFloor) {
      out.re[k] = in.re[k] / mag * m;
      out.im[k] = in.im[k] / mag * m;
    } else {
      out.re[k] = 0.0f;
      out.im[k] = m;
    }
  };
  const float m0 = keep * magnitude(in, 0);
  put(0, m0);
  const float m1 = keep * magnitude(in, 1);
  put(1, m1);
  // Even and odd bins run as two separate chains. With x = 0.5, a bin 1 of magnitude 1 and silent
  // odd bins above it, bin 1 gets 0.5 and bin 3 gets 0.25; the carry 0.25 * 1.25 = 0.3125 then
  // gives bin 5 about 0.156.
  float carryEven = m0, carryOdd = m1;
  for (int i = 1; i <= n / 2; ++i) {
    const float fi = static_cast<float>(i);
    const float grow = (fi - 0.75f + 1.0f) / fi;
    const float m = keep * magnitude(in, 2 * i) + x * carryEven;
    put(2 * i, m);
    carryEven = m * grow;
    // At i = 512 the odd partner would be bin 1025, past the end of the arrays.
    if (i == kHalf / 2) continue;
    const float mo = keep * magnitude(in, 2 * i + 1) + x * carryOdd;
    put(2 * i + 1, mo);
    carryOdd = mo * grow;
  }
}

void randomize(const Spectrum& in, Spectrum& out, int n, float t, float fullScale) {
  clear(out);
  n = std::clamp(n, 0, kHalf);
  out.re[0] = in.re[0];
  out.im[0] = in.im[0];
  const float* table = randomTable();
  // Rows r and r + 1 are mixed, so r stops at 14; depth 15 gives fr = 1 and uses row 15 alone.
  const int r = std::min(static_cast<int>(std::floor(t)), kMaxRandomRow);
  const float fr = t - static_cast<float>(r);
  const int m = std::min(2 * (n / 2) + 1, kHalf);
  float w[kBins];
  double energy = 0.0, kept = 0.0;
  for (int k = 1; k <= m; ++k) {
    const float v0 = table[r * kRandomRowLength + k];
    const float v1 = table[(r + 1) * kRandomRowLength + k];
    // A table value of -1 keeps its bin with weight t + 1 at any depth; a higher value v cuts it
    // once t reaches 1 / (v + 1).
    const float w0 = std::max(0.0f, 1.0f - (v0 + 1.0f) * t) * (t + 1.0f);
    const float w1 = std::max(0.0f, 1.0f - (v1 + 1.0f) * t) * (t + 1.0f);
    w[k] = (1.0f - fr) * w0 + fr * w1;
    const double re = in.re[k], im = in.im[k];
    const double p = re * re + im * im;
    energy += p;
    kept += p * static_cast<double>(w[k]) * static_cast<double>(w[k]);
  }
  if (energy <= 0.0) return;
  // A mask that keeps almost no energy gives way to the input.
  const double rho = kept / energy;
  // With rho = 0.005 beta is 0.25, a quarter input and three quarters mask. If the mask keeps
  // nothing, beta is 1 and h is 0, so the gain below becomes 1 and the input comes through.
  const double beta = rho < kRandomFloor ? (1.0 - rho / kRandomFloor) * (1.0 - rho / kRandomFloor) : 0.0;
  const double delta = 1.0 - beta;
  const double h = kept > 0.0 ? std::sqrt(energy / kept) * delta : 0.0;
  const float fb = static_cast<float>(beta), fd = static_cast<float>(delta), fh = static_cast<float>(h);
  for (int k = 1; k <= m; ++k) {
    const float mag = std::sqrt(in.re[k] * in.re[k] + in.im[k] * in.im[k]);
    if (!(mag > kMagFloor)) continue;
    // The factor h makes up for the energy the mask took away, but the masked part can lift a bin
    // no higher than fullScale, and a bin already louder than that isn't raised.
    const float gain = std::min(fd * std::max(fullScale / mag, 1.0f), fh * w[k]) + fb;
    out.re[k] = gain * in.re[k];
    out.im[k] = gain * in.im[k];
  }
}

void shepard(const Spectrum& in, Spectrum& out, int n, float position) {
  clear(out);
  n = std::clamp(n, 0, kHalf);
  float b = position >= 0.0f ? std::min(position, 1.0f) : 0.0f;
  const float wrapped = kShepardWrap * b;
  b = (wrapped - std::floor(wrapped)) / kShepardWrap;
  // At position 1 the spectrum stays as it is. At 0 the odd bins vanish and even bin k holds input
  // bin k / 2, the whole sound one octave up.
  const float d = 1.0f - b;
  const int top = std::min(n | 1, kHalf);
  for (int k = 0; k <= top; ++k) {
    if (k & 1) {
      out.re[k] = b * in.re[k];
      out.im[k] = b * in.im[k];
      continue;
    }
    if (k > n) continue;
    const int h = k / 2;
    const float g = magnitude(in, k), o = magnitude(in, h);
    const float m = g + (o - g) * d;
    // Levels within about a factor of two of each other turn from one angle to the other at
    // magnitude m; further apart, unit vectors are mixed and a silent bin adds no direction. The
    // epsilon avoids a division by zero when o is 0.
    const float ratio = (g + kShepardEps) / (o + kShepardEps);
    if (ratio > kShepardRatioLo && ratio < kShepardRatioHi) {
      const float ak = std::atan2(in.im[k], in.re[k]);
      const float ah = std::atan2(in.im[h], in.re[h]);
      const float theta = ak + (ah - ak) * d;
      out.re[k] = m * std::cos(theta);
      out.im[k] = m * std::sin(theta);
    } else {
      const float ukr = g > kMagFloor ? in.re[k] / g : 0.0f, uki = g > kMagFloor ? in.im[k] / g : 0.0f;
      const float uhr = o > kMagFloor ? in.re[h] / o : 0.0f, uhi = o > kMagFloor ? in.im[h] / o : 0.0f;
      out.re[k] = m * ((1.0f - d) * ukr + d * uhr);
      out.im[k] = m * ((1.0f - d) * uki + d * uhi);
    }
  }
}

} // namespace vxspec
