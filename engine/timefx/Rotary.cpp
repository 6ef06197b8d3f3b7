/*
 * Splits the mono sum into three bands, writes each to its own delay line and reads it back at a
 * distance set by that band's rotor phase. prepare sizes the lines and calls reset, and must run
 * before processBlock, which indexes them through mask. Targets such as mix, width and rate are
 * plain public fields; each block moves their smoothed twins and ramps from the old to the new
 * value over its samples. While the effect is idle, idleClockTick keeps the rotors turning without
 * touching audio.
 */
#include "engine/timefx/Rotary.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/timefx/TimeFxMath.h"
#include "framework/plugin/FallbackRates.h"

namespace vxnode::timefx {

namespace {
constexpr double kMinRateForLines = 1000.0;
constexpr double kLineSeconds = 0.003;
constexpr int kLineGuard = 8;
constexpr int kMinLine = 64;
constexpr float kMinDelay = 3.0f;
// Largest change of a delay per sample, which bounds the Doppler shift to 3 percent, about half a
// semitone.
constexpr float kDelaySlew = 0.03f;
constexpr double kHoldSeconds = 0.02;
constexpr std::array<float, 3> kDefaultRates = {0.7f, 1.4f, 5.8f};
constexpr std::array<float, 3> kDefaultDepths = {0.4f, 0.6f, 0.8f};
constexpr std::array<float, 3> kStartPhases = {0.0f, 0.25f, 0.5f};

// Butterworth low-pass and high-pass at one corner, as b0, b1, b2, a1, a2 with a0 divided out.
// They share their denominator; running either one twice gives the fourth-order crossover slope.
void designPair(double f, double rate, std::array<float, 5>& lp, std::array<float, 5>& hp) {
  const double w = 2.0 * M_PI * f / rate;
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / std::sqrt(2.0);
  const double a0 = 1.0 + alpha;
  const float a1 = static_cast<float>(-2.0 * cw / a0);
  const float a2 = static_cast<float>((1.0 - alpha) / a0);
  lp = {static_cast<float>((1.0 - cw) / 2.0 / a0), static_cast<float>((1.0 - cw) / a0),
        static_cast<float>((1.0 - cw) / 2.0 / a0), a1, a2};
  hp = {static_cast<float>((1.0 + cw) / 2.0 / a0), static_cast<float>(-(1.0 + cw) / a0),
        static_cast<float>((1.0 + cw) / 2.0 / a0), a1, a2};
}

// The three-band split as two vector steps of two sections each, every lane
// with the arithmetic of one chain alone: first the low-pass and high-pass
// of the input, then the high crossover's two halves on the upper part (mid,
// high) and on the low part, which takes the same phase. The states stay in
// registers through a block.
struct Crossover {
  __m128 c[2][5];
  __m128 s[4][2];
  float* st;

  Crossover(const std::array<float, 5>& lowLp, const std::array<float, 5>& lowHp, const std::array<float, 5>& highLp,
            const std::array<float, 5>& highHp, std::array<float, 24>& state)
      : st(state.data()) {
    // The coefficients are copied, so design_ has to run before the object is built.
    for (std::size_t k = 0; k < 5; ++k) {
      c[0][k] = _mm_setr_ps(lowLp[k], lowHp[k], 0.0f, 0.0f);
      c[1][k] = _mm_setr_ps(highLp[k], highHp[k], highLp[k], highHp[k]);
    }
    // Lanes in the order of the chains' states; each chain's first section
    // keeps its state behind the second's.
    for (int j = 0; j < 2; ++j) {
      s[0][j] = _mm_setr_ps(st[2 + j], st[6 + j], 0.0f, 0.0f);
      s[1][j] = _mm_setr_ps(st[0 + j], st[4 + j], 0.0f, 0.0f);
      s[2][j] = _mm_setr_ps(st[10 + j], st[14 + j], st[18 + j], st[22 + j]);
      s[3][j] = _mm_setr_ps(st[8 + j], st[12 + j], st[16 + j], st[20 + j]);
    }
  }

  // Transposed direct form II on four lanes. z[0] takes the old z[1], so it must be updated first.
  static __m128 section(const __m128* k, __m128* z, __m128 x) {
    const __m128 y = _mm_add_ps(_mm_mul_ps(k[0], x), z[0]);
    z[0] = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(k[1], x), _mm_mul_ps(k[3], y)), z[1]);
    z[1] = _mm_sub_ps(_mm_mul_ps(k[2], x), _mm_mul_ps(k[4], y));
    return y;
  }

  // Low, mid and high of one sample.
  void run(float x, float* out) {
    const __m128 lowUp = section(c[0], s[1], section(c[0], s[0], _mm_set1_ps(x)));
    // The shuffle puts the upper part in lanes 0 and 1 and the low part in lanes 2 and 3. Adding
    // the two halves of the low part gives back its level with only the crossover's phase turn,
    // which keeps it aligned with mid and high.
    const __m128 halves = section(c[1], s[3], section(c[1], s[2], _mm_shuffle_ps(lowUp, lowUp, _MM_SHUFFLE(0, 0, 1, 1))));
    alignas(16) float v[4];
    _mm_store_ps(v, halves);
    out[0] = v[2] + v[3];
    out[1] = v[0];
    out[2] = v[1];
  }

  // Writes the filter states back, so the array holds the current values only once the object is
  // gone. An index of -1 marks an unused lane.
  ~Crossover() {
    alignas(16) float v[4];
    const int at[4][4] = {{2, 6, -1, -1}, {0, 4, -1, -1}, {10, 14, 18, 22}, {8, 12, 16, 20}};
    for (int g = 0; g < 4; ++g)
      for (int j = 0; j < 2; ++j) {
        _mm_store_ps(v, s[g][j]);
        for (int lane = 0; lane < 4; ++lane)
          if (at[g][lane] >= 0) st[at[g][lane] + j] = v[lane];
      }
  }
};
} // namespace

Rotary::Rotary() {
  for (std::size_t b = 0; b < bands.size(); ++b) {
    bands[b].rate = bands[b].rateSmooth = kDefaultRates[b];
    bands[b].depth = bands[b].depthSmooth = kDefaultDepths[b];
  }
}

void Rotary::prepare(double r) {
  // The comparison is also false for NaN, so that takes the fallback rate as well.
  sampleRate = r > kMinRateForLines ? r : vxrate::kFallbackEngineRate;
  const int need = static_cast<int>(std::ceil(sampleRate * kLineSeconds)) + kLineGuard;
  // A power of two lets the positions wrap with a mask. At 48000 the need is 144 + 8 = 152
  // samples, which gives 256.
  int m = kMinLine;
  while (m < need) m <<= 1;
  delayLo.assign(static_cast<std::size_t>(m), 0.0f);
  delayMid.assign(static_cast<std::size_t>(m), 0.0f);
  delayHi.assign(static_cast<std::size_t>(m), 0.0f);
  mask = m - 1;
  reset();
}

void Rotary::design_() {
  designPair(lowXSmooth, sampleRate, lowCrossLp, lowCrossHp);
  // The upper corner is held to 0.45 of the rate, since the design breaks down at Nyquist.
  designPair(std::min(0.45 * sampleRate, static_cast<double>(highXSmooth)), sampleRate, highCrossLp, highCrossHp);
}

float Rotary::xOf_(const Band& b, float offset) const {
  return lfoShape(b.shape, b.phase, offset, b.rateSmooth, b.rndA, b.rndB, b.rndC);
}

// Delay in samples for the rotor's distance: c = 1 is the near point with the minimum delay, c =
// -1 the far one. At 48000, with radius 0.22 and full depth and Doppler, the far point is about
// 64.6 samples. processBlock repeats this formula inline, so the two have to change together.
float Rotary::dopplerTarget_(int b, const Band& band, float depth, float dopplerAmount) const {
  const float c = 2.0f * xOf_(band, 0.0f) - 1.0f;
  return kMinDelay + kRadius[static_cast<std::size_t>(b)] * depth * (1.0f - c) / kSpeedOfSound *
                         static_cast<float>(sampleRate) * dopplerAmount;
}

void Rotary::reset() {
  std::fill(delayLo.begin(), delayLo.end(), 0.0f);
  std::fill(delayMid.begin(), delayMid.end(), 0.0f);
  std::fill(delayHi.begin(), delayHi.end(), 0.0f);
  writePos = 0;
  crossState.fill(0.0f);
  mixSmooth = 0.0f;
  widthSmooth = width;
  dopplerSmooth = doppler;
  lowXSmooth = lowX;
  highXSmooth = highX;
  for (auto& b : bands) {
    b.rateSmooth = b.rate;
    b.depthSmooth = b.depth;
    b.levelSmooth = b.level;
  }
  design_();
  // A fixed seed makes the random values the same after every reset.
  rngState = kSeed;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    bands[b].phase = kStartPhases[b];
    bands[b].rndA = draw01(rngState);
    bands[b].rndB = draw01(rngState);
    bands[b].rndC = draw01(rngState);
  }
  // Needs the phases, random values and smoothed rates set above. Starting at the target matters
  // because the slew limit would take some 2000 samples to cover 60 samples of delay.
  for (std::size_t b = 0; b < bands.size(); ++b)
    bands[b].curDelay = dopplerTarget_(static_cast<int>(b), bands[b], bands[b].depth, doppler);
  // Keeps the mix at zero for the first 20 ms, 960 samples at 48000, while the lines fill.
  mixHold = static_cast<int>(kHoldSeconds * sampleRate);
}

// inc is in turns. Each wrap moves the three random values down by one and draws a new last one.
void Rotary::stepBand_(Band& band, float inc) {
  band.phase += inc;
  if (band.phase >= 1.0f) {
    band.phase -= std::floor(band.phase);
    band.rndA = band.rndB;
    band.rndB = band.rndC;
    band.rndC = draw01(rngState);
  }
}

void Rotary::idleClockTick(int n) {
  const float sr = static_cast<float>(sampleRate);
  for (auto& b : bands) {
    b.rateSmooth = b.rate;
    b.depthSmooth = b.depth;
    b.levelSmooth = b.level;
    // Stepped sample by sample, because one large step would merge several wraps into a single
    // draw.
    for (int i = 0; i < n; ++i) stepBand_(b, b.rate / sr);
  }
}

void Rotary::processBlock(float* left, float* right, int n) {
  if (n <= 0) return;
  const float sr = static_cast<float>(sampleRate);
  const float c50 = smoothing(n, 0.05, sampleRate);
  const float c30 = smoothing(n, 0.03, sampleRate);
  // The corners glide in log frequency, so equal steps are equal intervals: halfway from 250 to
  // 1000 Hz is 500. Both corners must be above zero.
  const float lx = std::exp(std::log(lowXSmooth) + (std::log(lowX) - std::log(lowXSmooth)) * c30);
  const float hx = std::exp(std::log(highXSmooth) + (std::log(highX) - std::log(highXSmooth)) * c30);
  // Spares the trigonometry of a redesign unless a corner would move by more than 0.1 percent,
  // 0.25 Hz at 250.
  if (std::abs(lx - lowXSmooth) > 0.001f * lowXSmooth || std::abs(hx - highXSmooth) > 0.001f * highXSmooth) {
    lowXSmooth = lx;
    highXSmooth = hx;
    design_();
  }
  const float mix0 = mixSmooth;
  if (mixHold > 0) {
    mixHold -= n;
  } else {
    mixSmooth += (mix - mixSmooth) * c50;
    if (mix <= 0.0f && mixSmooth < 1e-5f) mixSmooth = 0.0f;
  }
  const float width0 = widthSmooth, doppler0 = dopplerSmooth;
  widthSmooth += c50 * (width - widthSmooth);
  dopplerSmooth += c50 * (doppler - dopplerSmooth);
  // Values at the start of the block. The ramps reach the new ones exactly at the last sample,
  // where the next block takes over.
  std::array<float, 3> r0{}, d0{}, g0{};
  for (std::size_t b = 0; b < 3; ++b) {
    r0[b] = bands[b].rateSmooth;
    d0[b] = bands[b].depthSmooth;
    g0[b] = bands[b].levelSmooth;
    bands[b].rateSmooth += c50 * (bands[b].rate - bands[b].rateSmooth);
    bands[b].depthSmooth += c50 * (bands[b].depth - bands[b].depthSmooth);
    bands[b].levelSmooth += c50 * (bands[b].level - bands[b].levelSmooth);
  }
  std::array<float*, 3> lines = {delayLo.data(), delayMid.data(), delayHi.data()};
  Crossover crossover(lowCrossLp, lowCrossHp, highCrossLp, highCrossHp, crossState);
  const float invN = 1.0f / static_cast<float>(n);
  const float samplesPerMetre = sr / kSpeedOfSound, invRate = 1.0f / sr;
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i + 1) * invN;
    const float m = mix0 + t * (mixSmooth - mix0);
    const float w = width0 + t * (widthSmooth - width0);
    const float dop = doppler0 + t * (dopplerSmooth - doppler0);
    const float mono = 0.5f * (left[i] + right[i]);
    float split[3];
    crossover.run(mono, split);
    float sumL = 0.0f, sumR = 0.0f;
    for (std::size_t b = 0; b < 3; ++b) {
      Band& band = bands[b];
      const float r = r0[b] + t * (band.rateSmooth - r0[b]);
      const float d = d0[b] + t * (band.depthSmooth - d0[b]);
      const float g = g0[b] + t * (band.levelSmooth - g0[b]);
      // Written before the read, so a delay of 0 would be this very sample; the minimum of 3
      // leaves room for the newer neighbour a cubic read needs.
      lines[b][writePos] = split[b];
      // The rotor's position: the sine shape is its angle's cosine and sine.
      float c, s;
      if (band.shape == 0) {
        sinCosTurn(band.phase, s, c);
        c = -c;
      } else {
        c = 2.0f * xOf_(band, 0.0f) - 1.0f;
        s = 2.0f * xOf_(band, 0.25f) - 1.0f;
      }
      const float target = kMinDelay + kRadius[b] * d * (1.0f - c) * samplesPerMetre * dop;
      band.curDelay += std::clamp(target - band.curDelay, -kDelaySlew, kDelaySlew);
      const float y = readCubic(lines[b], mask, writePos, band.curDelay);
      // At full depth the level falls from 1 at the near point to 0.1 at the far one.
      const float v = y * (1.0f - 0.45f * d * (1.0f - c)) * g;
      // Equal power about the centre: sqrt 2 cos(pi/4 + a) = cos a - sin a,
      // sqrt 2 sin(pi/4 + a) = cos a + sin a.
      float ps, pc;
      // The clamp keeps the angle within an eighth of a turn, where one side reaches zero and the
      // other the square root of 2. At the centre both gains are 1.
      sinCosEighthTurn(std::clamp(d * s * w, -1.0f, 1.0f) * (kPi * 0.25f), ps, pc);
      sumL += (pc - ps) * v;
      sumR += (pc + ps) * v;
      stepBand_(band, r * invRate);
    }
    left[i] += m * (sumL - left[i]);
    right[i] += m * (sumR - right[i]);
    writePos = (writePos + 1) & mask;
  }
}

} // namespace vxnode::timefx
