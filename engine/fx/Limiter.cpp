#include "engine/fx/Limiter.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/fx/FxMath.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {
namespace {

// The 2x half-band interpolator of the true-peak detector: two branches of
// two first-order all-pass sections.
constexpr float kBranchA0 = 0.127704f, kBranchA1 = 0.679793f;
constexpr float kBranchB0 = 0.407028f, kBranchB1 = 0.897993f;

constexpr float kMixAudible = 0.001f;
constexpr float kMixSilent = 0.0001f;

void catchUpDetector(Limiter& lim);

// The windowed-sinc phases of the inter-sample reading: Kaiser window, beta
// 5 (within 0.4 % of the true value up to 22 kHz at 48 kHz).
struct FirPhases {
  float h[Limiter::kFirPhases][Limiter::kFirTaps];
};

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

FirPhases makeFirPhases() {
  constexpr int kTaps = Limiter::kFirTaps;
  constexpr double kBeta = 5.0;
  FirPhases f{};
  for (int ph = 0; ph < Limiter::kFirPhases; ++ph) {
    const double at = (ph + 1) / (Limiter::kFirPhases + 1.0);
    for (int k = 0; k < kTaps; ++k) {
      const double d = at - (k - (kTaps / 2 - 1));
      const double x = vxmath::kPi * d;
      const double sinc = d == 0.0 ? 1.0 : std::sin(x) / x;
      const double r = 2.0 * k / (kTaps - 1) - 1.0;
      f.h[ph][k] = static_cast<float>(sinc * besselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(kBeta));
    }
  }
  return f;
}

// Made as the program loads, never on the audio thread.
const FirPhases kFir = makeFirPhases();

} // namespace

Limiter::Limiter() : delayL(480, 0.0f), delayR(480, 0.0f), minVal(481, 0.0f), minTime(481, 0) {}

void Limiter::prepare(double rate) {
  sampleRate = rate;
  ceilGlideLen = std::max(64, static_cast<int>(std::floor(0.12 * rate)));
  xfadeStep = static_cast<float>(1.0 / std::max(1.0, 0.005 * rate));
  const int len = std::max(static_cast<int>(std::floor(0.01 * rate)), 472) + 8;
  if (len != delayLen || static_cast<int>(delayL.size()) != len) {
    delayLen = len;
    delayL.assign(static_cast<std::size_t>(len), 0.0f);
    delayR.assign(static_cast<std::size_t>(len), 0.0f);
    minVal.assign(static_cast<std::size_t>(len) + 1, 0.0f);
    minTime.assign(static_cast<std::size_t>(len) + 1, 0);
  }
  releaseCoef = static_cast<float>(onePoleCoef(releaseMs * 0.001, rate));
  reset();
  lookaheadTarget = std::clamp(lookaheadTarget, 0, delayLen - 1);
  delayCur = delayReq = delayPrev = lookaheadTarget;
  primed = false;
  ceilingDb = ceilGlideTo = ceilingDbTarget;
  ceilGlideLeft = 0;
}

void Limiter::reset() {
  std::fill(delayL.begin(), delayL.end(), 0.0f);
  std::fill(delayR.begin(), delayR.end(), 0.0f);
  writePos = 0;
  gain = 1.0f;
  xfade = 0.0f;
  grDb = 0.0f;
  queueClear_();
  sampleCount = 0;
  dryRampLeft = 0;
  fadeInLeft = 0;
  mix = 0.0f;
  tpState.fill(0.0f);
  resyncDelay = true;
  limRestart = true;
}

void Limiter::queueClear_() {
  minHead = minTail = minCount = 0;
}

void Limiter::applySettings(const FxParams& fx, float target) {
  mixTarget = target;
  ceilingDbTarget = std::clamp(fx.limCeilingDb, -24.0f, 0.0f);
  if (!(ceilingDbTarget == ceilingDbTarget)) ceilingDbTarget = -0.3f;
  const float rel = std::max(std::isfinite(fx.limReleaseMs) ? fx.limReleaseMs : 50.0f, 1.0f);
  if (rel != releaseMs || releaseCoef == 0.0f) {
    releaseMs = rel;
    releaseCoef = static_cast<float>(onePoleCoef(releaseMs * 0.001, sampleRate));
  }
  const float la = std::isfinite(fx.limLookaheadMs) ? std::max(fx.limLookaheadMs, 0.0f) : 0.0f;
  lookaheadTarget = static_cast<int>(std::min(static_cast<double>(delayLen - 1), std::floor(la * 0.001 * sampleRate)));
  delayReq = std::max(lookaheadTarget, 0);
  if (lookaheadTarget != attackCoefLen) {
    attackCoefLen = lookaheadTarget;
    attackCoef = lookaheadTarget < 2
                     ? 1.0f
                     : std::clamp(static_cast<float>(1.0 - std::exp(-9.0 / lookaheadTarget)), 0.0f, 1.0f);
  }
}

void Limiter::processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n) {
  engaged = fx.limMix >= kMixAudible;
  const float target = std::clamp(fx.limMix, 0.0f, 1.0f);
  if (engaged) {
    limDryArmed = false;
    if (!latencyOn) catchUpDetector(*this);
    latencyOn = true;
    // A chain that starts from silence (reset, or waking from its sleep)
    // limits at once: the first hit after a rest must not pass unlimited.
    const bool fromSilence = ctx.afterReset || ctx.wokeFromIdle;
    if (limRestart || fromSilence) {
      if (!fromSilence) fadeInLen = fadeInLeft = std::max(1, static_cast<int>(std::floor(sampleRate * 0.005)));
      mix = mixTarget = target;
      limRestart = false;
    }
    applySettings(fx, target);
    process(left, right, n);
    return;
  }
  if (mix < kMixAudible) {
    if (!limDryArmed) {
      dryRampLen = dryRampLeft = std::max(1, static_cast<int>(std::floor(sampleRate * 0.005)));
      limDryArmed = true;
    }
    latencyOn = false;
    pumpDry(left, right, n);
    limRestart = true;
    return;
  }
  // Fading out through the mix glide.
  limDryArmed = false;
  if (!latencyOn) catchUpDetector(*this);
  latencyOn = true;
  applySettings(fx, 0.0f);
  process(left, right, n);
  limRestart = true;
}

void Limiter::snapDelays_() {
  delayCur = delayReq = delayPrev = std::max(lookaheadTarget, 0);
  xfade = 0.0f;
  resyncDelay = false;
}

void Limiter::process(float* left, float* right, int n) {
  if (n < 1) return;
  if (!primed) {
    ceilingDb = ceilGlideTo = ceilingDbTarget;
    ceilGlideLeft = 0;
    primed = true;
  }
  if (resyncDelay) snapDelays_();
  for (int off = 0; off < n; off += kMaxChunk) processChunk_(left + off, right + off, std::min(kMaxChunk, n - off));
}

// Advances the delay-change state by one sample and returns the weight of
// the previous delay for this sample.
float Limiter::stepDelay_() { return stepDelayChange(delayCur, delayReq, delayPrev, xfade, xfadeStep, true); }

void Limiter::readDelayed_(float& l, float& r, float weight) {
  const std::size_t w = static_cast<std::size_t>(writePos);
  delayL[w] = std::isfinite(l) ? l : 0.0f;
  delayR[w] = std::isfinite(r) ? r : 0.0f;
  int rc = writePos - std::clamp(delayCur, 0, delayLen - 1);
  if (rc < 0) rc += delayLen;
  float dl = delayL[static_cast<std::size_t>(rc)];
  float dr = delayR[static_cast<std::size_t>(rc)];
  if (weight > 0.0f) {
    int rp = writePos - std::clamp(delayPrev, 0, delayLen - 1);
    if (rp < 0) rp += delayLen;
    dl = dl * (1.0f - weight) + delayL[static_cast<std::size_t>(rp)] * weight;
    dr = dr * (1.0f - weight) + delayR[static_cast<std::size_t>(rp)] * weight;
  }
  if (++writePos >= delayLen) writePos = 0;
  l = dl;
  r = dr;
}

namespace {

// The detector's state for both channels in vectors of four lanes (left
// branch A, left branch B, right branch A, right branch B): x and y of the
// two sections of each branch of each of the two stages. Every step is the
// scalar step lane by lane in the same order, so the result is the scalar
// detector's bit for bit.
constexpr int kTpStates = 16; // floats per channel
struct TpLanes {
  __m128 x[2][2], y[2][2]; // [stage][section]
};

TpLanes loadTp(const float* st) {
  TpLanes v;
  for (int stage = 0; stage < 2; ++stage)
    for (int sec = 0; sec < 2; ++sec) {
      const int a = 8 * stage + 2 * sec, b = a + 4;
      v.x[stage][sec] = _mm_setr_ps(st[a], st[b], st[kTpStates + a], st[kTpStates + b]);
      v.y[stage][sec] = _mm_setr_ps(st[a + 1], st[b + 1], st[kTpStates + a + 1], st[kTpStates + b + 1]);
    }
  return v;
}

void storeTp(const TpLanes& v, float* st) {
  for (int stage = 0; stage < 2; ++stage)
    for (int sec = 0; sec < 2; ++sec) {
      const int a = 8 * stage + 2 * sec, b = a + 4;
      alignas(16) float x[4], y[4];
      _mm_store_ps(x, v.x[stage][sec]);
      _mm_store_ps(y, v.y[stage][sec]);
      st[a] = x[0], st[b] = x[1], st[kTpStates + a] = x[2], st[kTpStates + b] = x[3];
      st[a + 1] = y[0], st[b + 1] = y[1], st[kTpStates + a + 1] = y[2], st[kTpStates + b + 1] = y[3];
    }
}

// up2 on the four lanes of one stage.
inline __m128 up2Lanes(TpLanes& v, int stage, __m128 x) {
  const __m128 c[2] = {_mm_setr_ps(kBranchA0, kBranchB0, kBranchA0, kBranchB0),
                       _mm_setr_ps(kBranchA1, kBranchB1, kBranchA1, kBranchB1)};
  for (int sec = 0; sec < 2; ++sec) {
    const __m128 y = _mm_add_ps(_mm_mul_ps(c[sec], _mm_sub_ps(x, v.y[stage][sec])), v.x[stage][sec]);
    v.x[stage][sec] = x;
    v.y[stage][sec] = y;
    x = y;
  }
  return x;
}

// std::max(|p|, |q|) of the two phases of each channel, in lanes 0 and 2.
inline __m128 phasePeaks(__m128 o) {
  const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), o);
  return _mm_max_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)), a);
}

// The detector over n samples from the state it stands in; peaks may be null.
void detect(float* state, const float* left, const float* right, int n, float* peaks) {
  TpLanes v = loadTp(state);
  for (int i = 0; i < n; ++i) {
    const float l = std::isfinite(left[i]) ? left[i] : 0.0f;
    const float r = std::isfinite(right[i]) ? right[i] : 0.0f;
    // lanes: the first stage's two branches a and b of each channel
    const __m128 ab = up2Lanes(v, 0, _mm_setr_ps(l, l, r, r));
    const __m128 fromA = up2Lanes(v, 1, _mm_shuffle_ps(ab, ab, _MM_SHUFFLE(2, 2, 0, 0)));
    const __m128 fromB = up2Lanes(v, 1, _mm_shuffle_ps(ab, ab, _MM_SHUFFLE(3, 3, 1, 1)));
    if (peaks) {
      alignas(16) float pa[4], pb[4];
      _mm_store_ps(pa, phasePeaks(fromA));
      _mm_store_ps(pb, phasePeaks(fromB));
      peaks[i * 4] = pa[0];
      peaks[i * 4 + 1] = pb[0];
      peaks[i * 4 + 2] = pa[2];
      peaks[i * 4 + 3] = pb[2];
    }
  }
  storeTp(v, state);
}

// Switched off the limiter does not run its detector. The detector forgets
// its past within about 200 samples (its slowest pole is 0.898), so running
// it from rest over the look-ahead line, which holds the last 480 or more
// inputs as the detector takes them, lands on the state it would have had
// running all along.
void catchUpDetector(Limiter& lim) {
  lim.tpState.fill(0.0f);
  const int w = std::clamp(lim.writePos, 0, lim.delayLen);
  detect(lim.tpState.data(), lim.delayL.data() + w, lim.delayR.data() + w, lim.delayLen - w, nullptr);
  detect(lim.tpState.data(), lim.delayL.data(), lim.delayR.data(), w, nullptr);
}

} // namespace

void Limiter::firPeaks_(const float* past, const float* in, int n, float* out) {
  constexpr int kPast = kFirTaps - 1;
  float x[kPast + kMaxChunk];
  std::copy(past, past + kPast, x);
  for (int i = 0; i < n; ++i) x[kPast + i] = std::isfinite(in[i]) ? in[i] : 0.0f;
  for (int i = 0; i < n; ++i) {
    const float* w = x + i;
    float peak = 0.0f;
    for (const float* h : kFir.h) {
      // Eight partial sums, added in a fixed order.
      float acc[8] = {};
      for (int k = 0; k < kFirTaps; k += 8)
        for (int j = 0; j < 8; ++j) acc[j] += h[k + j] * w[k + j];
      const float v = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
      peak = std::max(peak, std::fabs(v));
    }
    out[i] = peak;
  }
}

void Limiter::tpPrepass_(const float* left, const float* right, int n, float* peaks) {
  detect(tpState.data(), left, right, n, peaks);
}

void Limiter::processChunk_(float* left, float* right, int n) {
  const float m0 = mix;
  const float m1 = m0 + (mixTarget - m0) * static_cast<float>(1.0 - std::exp(-n / (0.052 * sampleRate)));
  mix = m1;
  const float prevCeilDb = ceilingDb;
  if (std::fabs(ceilingDbTarget - ceilGlideTo) > 0.0001f) {
    ceilGlideFrom = ceilingDb;
    ceilGlideTo = ceilingDbTarget;
    ceilGlideLeft = ceilGlideLen;
  }
  if (ceilGlideLeft > 0 && ceilGlideLen > 0) {
    ceilGlideLeft = std::max(0, ceilGlideLeft - n);
    const double h = std::clamp(1.0 - static_cast<double>(ceilGlideLeft) / std::max(1, ceilGlideLen), 0.0, 1.0);
    using vxmath::kPi;
    ceilingDb = ceilGlideFrom + (ceilGlideTo - ceilGlideFrom) * static_cast<float>((1.0 - std::cos(kPi * h)) / 2.0);
  } else {
    ceilGlideLeft = 0;
    ceilingDb = ceilingDbTarget;
  }
  const float c0 = fastDbToGain(prevCeilDb);
  const float c1 = fastDbToGain(ceilingDb);
  const float cStep = (c1 - c0) / static_cast<float>(n);

  if (mixTarget < kMixSilent && mix < kMixSilent) {
    for (int i = 0; i < n; ++i) readDelayed_(left[i], right[i], stepDelay_());
    gain = 1.0f;
    grDb = 0.0f;
    return;
  }

  float peaks[kMaxChunk * 4];
  tpPrepass_(left, right, n, peaks);
  // The look-ahead line holds the inputs before this chunk, as written.
  float firL[kMaxChunk], firR[kMaxChunk];
  {
    constexpr int kPast = kFirTaps - 1;
    float pastL[kPast], pastR[kPast];
    for (int k = 0; k < kPast; ++k) {
      int at = writePos - kPast + k;
      if (at < 0) at += delayLen;
      pastL[k] = delayL[static_cast<std::size_t>(at)];
      pastR[k] = delayR[static_cast<std::size_t>(at)];
    }
    firPeaks_(pastL, left, n, firL);
    firPeaks_(pastR, right, n, firR);
  }
  const int qCap = delayLen + 1;
  float minGain = gain;
  for (int i = 0; i < n; ++i) {
    const float c = c0 + cStep * static_cast<float>(i + 1);
    const float mi = m0 + (m1 - m0) * static_cast<float>(i + 1) / static_cast<float>(n);
    // Windows: the attack covers the shorter of the delays in play, the
    // minimum the longer, so a change never lets a peak through unseen.
    int w = delayReq;
    int qWin = delayReq;
    float coef = attackCoef;
    if (delayCur != delayReq || xfade > 0.0f) {
      const int da = xfade > 0.0f ? delayPrev : delayCur;
      const int db = xfade > 0.0f ? delayCur : delayReq;
      w = std::min(da, db);
      qWin = std::max(da, db);
      coef = w < 2 ? 1.0f : std::clamp(static_cast<float>(1.0 - std::exp(-9.0 / w)), 0.0f, 1.0f);
    }
    // Peak of the undelayed input; NaN asks for nothing, infinity for silence.
    float peak = 0.0f;
    const float cand[8] = {std::fabs(left[i]), std::fabs(right[i]), peaks[i * 4], peaks[i * 4 + 1], peaks[i * 4 + 2],
                           peaks[i * 4 + 3], firL[i], firR[i]};
    for (float v : cand)
      if (v > peak) peak = v;
    const float r = peak > c ? c / peak : 1.0f;
    // Monotonic queue of the last qWin + 1 targets.
    while (minCount > 0 && minTime[static_cast<std::size_t>(minHead)] + qWin < sampleCount) {
      minHead = (minHead + 1) % qCap;
      --minCount;
    }
    while (minCount > 0) {
      const int last = (minTail - 1 + qCap) % qCap;
      if (minVal[static_cast<std::size_t>(last)] >= r) {
        minTail = last;
        --minCount;
      } else {
        break;
      }
    }
    if (minCount == qCap) { // cannot happen with qWin < delayLen; keep the queue sound anyway
      minHead = (minHead + 1) % qCap;
      --minCount;
    }
    minVal[static_cast<std::size_t>(minTail)] = r;
    minTime[static_cast<std::size_t>(minTail)] = sampleCount;
    minTail = (minTail + 1) % qCap;
    ++minCount;
    const float m = minVal[static_cast<std::size_t>(minHead)];
    if (m >= gain)
      gain += releaseCoef * (m - gain);
    else if (w > 0)
      gain += coef * (m - gain);
    else
      gain = m;
    ++sampleCount;
    minGain = std::min(minGain, gain);

    const float inL = left[i], inR = right[i];
    float dl = inL, dr = inR;
    readDelayed_(dl, dr, stepDelay_());
    float wl = dl * gain, wr = dr * gain;
    wl = std::clamp(wl, -c, c);
    wr = std::clamp(wr, -c, c);
    if (!std::isfinite(wl)) wl = 0.0f;
    if (!std::isfinite(wr)) wr = 0.0f;
    float ol = (1.0f - mi) * dl + mi * wl;
    float orr = (1.0f - mi) * dr + mi * wr;
    if (fadeInLeft > 0) {
      const float a = 1.0f - static_cast<float>(fadeInLeft) / static_cast<float>(std::max(1, fadeInLen));
      const float ul = std::isfinite(inL) ? std::clamp(inL, -c, c) : 0.0f;
      const float ur = std::isfinite(inR) ? std::clamp(inR, -c, c) : 0.0f;
      ol = a * ol + (1.0f - a) * ul;
      orr = a * orr + (1.0f - a) * ur;
      --fadeInLeft;
    }
    left[i] = ol;
    right[i] = orr;
  }
  grDb = -20.0f * std::log10(std::max(minGain, 0.000001f));
}

void Limiter::pumpDry(float* left, float* right, int n) {
  if (resyncDelay) snapDelays_();
  if (dryRampLeft <= 0 && delayReq == delayCur && !(xfade > 0.0f)) {
    // Settled and past the ramp: the output is the input, and the delay
    // line only takes it in, as the per-sample path would write it.
    for (int i = 0; i < n;) {
      const int run = std::min(n - i, delayLen - writePos);
      float* dl = delayL.data() + writePos;
      float* dr = delayR.data() + writePos;
      for (int k = 0; k < run; ++k) {
        dl[k] = std::isfinite(left[i + k]) ? left[i + k] : 0.0f;
        dr[k] = std::isfinite(right[i + k]) ? right[i + k] : 0.0f;
      }
      i += run;
      writePos += run;
      if (writePos >= delayLen) writePos = 0;
    }
    sampleCount += n;
    gain = 1.0f;
    grDb = 0.0f;
    return;
  }
  for (int i = 0; i < n; ++i) {
    float dl = left[i], dr = right[i];
    readDelayed_(dl, dr, stepDelay_());
    if (dryRampLeft > 0) {
      const float w = 1.0f - static_cast<float>(dryRampLeft) / static_cast<float>(std::max(1, dryRampLen));
      left[i] = left[i] * w + dl * (1.0f - w);
      right[i] = right[i] * w + dr * (1.0f - w);
      --dryRampLeft;
    }
  }
  sampleCount += n;
  gain = 1.0f;
  grDb = 0.0f;
}

} // namespace vxnode
