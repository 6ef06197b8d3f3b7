/*
 * Turns the input, or an outside key, into a level per channel, smooths it in decibels, maps it
 * through a gain curve and multiplies a delayed copy of the audio by the smoothed gain.
 * processBlock seeds the detector when asked, then feeds processChunk_ pieces of at most kMaxChunk
 * samples; settings glide once per piece, everything else runs per sample. Detector state, gain
 * and delay lines carry over between calls, and with mid/side on they hold mid in the first
 * channel and side in the second. pumpDry writes the same delay lines without compressing. prepare
 * comes first, since it sizes the lines and derives the coefficients that depend on the rate.
 */
#include "engine/fx/Compressor.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/fx/FxMath.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {
namespace {

using vxmath::kPi;
constexpr float kLevelFloor = 0.0003162f; // -70 dB
// Keeps the logarithm away from zero when a power follower has run empty; as a power, 1e-12 is
// -120 dB.
constexpr float kPowFloor = 1e-12f;

float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// Worked out once per chunk so the per-sample curve needs few divisions. kneeW must stay above
// zero because the knee formulas divide by it; both callers hold it at 0.001 or more.
struct GainParams {
  float thresh, kneeW, halfK, invR, ratio, upThresh, upRatio, upCap;
  int topology;
  bool mode3;
};

// Gain in dB from the three detector levels (equal outside power mode).
float gainComputer(const GainParams& p, float lp, float lq, float lr) {
  float g = 0.0f;
  switch (p.topology) {
  case 2: { // upward
    // y is the distance below the threshold. With a threshold of -20, ratio 4 and a level of -40,
    // y is 20 and the boost 20 * 0.75 = 15 dB, which a cap of 8 then limits to 8 dB.
    const float y = p.thresh - lp;
    if (2.0f * y < -p.kneeW)
      g = 0.0f;
    else if (2.0f * y > p.kneeW)
      g = y * (1.0f - p.invR);
    else
      g = (y + p.halfK) * (y + p.halfK) * (1.0f - p.invR) / (2.0f * p.kneeW);
    return std::min(p.upCap, g);
  }
  case 3: { // up + down
    float x = lq - p.thresh;
    // In power mode the floored follower is held at the threshold or above, so x taken from lq
    // alone would not reach the upward part below. Once the fast follower drops under the top of
    // the knee, its level decides instead.
    if (p.mode3 && lp - p.thresh < p.halfK) x = lp - p.thresh;
    if (2.0f * x > p.kneeW) return x * (p.invR - 1.0f);
    if (2.0f * x >= -p.kneeW) return (x + p.halfK) * (x + p.halfK) * (p.invR - 1.0f) / (2.0f * p.kneeW);
    // The boost starts at the lower of the knee's bottom and upThresh, so the two regions can't
    // overlap. With t at -60, a level of -70 and upRatio 0.5 the gain is +5 dB.
    const float t = std::min(p.thresh - p.halfK, p.upThresh);
    if (!(t > lr)) return 0.0f;
    g = (t - lr) * p.upRatio;
    // upRatio may be negative, which turns the boost into a cut growing with the distance below t;
    // -30 dB is the limit of that cut.
    return g < -30.0f ? -30.0f : std::min(p.upCap, g);
  }
  default: { // downward and parallel
    const float x = lp - p.thresh;
    if (2.0f * x < -p.kneeW) return 0.0f;
    if (2.0f * x > p.kneeW) return x / p.ratio - x;
    // The parabola meets both neighbours without a step: it is 0 at the knee's lower edge, and
    // with knee 6 and ratio 4 it gives 36 * -0.75 / 12 = -2.25 dB at x = 3, the same as 3 / 4 - 3.
    return (x + p.halfK) * (x + p.halfK) * (p.invR - 1.0f) / (2.0f * p.kneeW);
  }
  }
}

// The Hann window of the analyser with a rational sine.
float sinApprox(float a) {
  const float pi = static_cast<float>(kPi);
  const float t = std::fabs(a) * (pi - std::fabs(a));
  // The sign is opposite to the sine's: a = pi/2 gives -1. analyzeBlock relies on this for its
  // window to start at zero. Valid for a within -pi to pi.
  return -16.0f * a * (pi - std::fabs(a)) / (49.348026f - 4.0f * t);
}

} // namespace

Compressor::Compressor() : delayL(240, 0.0f), delayR(240, 0.0f) {}

void Compressor::prepare(double rate) {
  sampleRate = rate;
  // Room for 5 ms plus a margin, with a lower limit. At 44.1 kHz, 220 is raised to 232 and the
  // length becomes 240, the size the constructor gives; at 96 kHz it is 488.
  const int len = std::max(static_cast<int>(std::floor(std::max(rate, 8000.0) * 0.005)), 232) + 8;
  if (len != delayLen || static_cast<int>(delayL.size()) != len) {
    delayLen = len;
    delayL.assign(static_cast<std::size_t>(len), 0.0f);
    delayR.assign(static_cast<std::size_t>(len), 0.0f);
  }
  // Must come before the delay positions are set below, because it zeroes delayCur and delayPrev.
  reset();
  setTimes(attackMs, releaseMs);
  if (scHpHz > 0.0f)
    scHpCoef = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * kPi * scHpHz / rate)), 0.0f, 1.0f);
  xfadeStep = static_cast<float>(1.0 / std::max(1.0, rate * 0.005));
  lookaheadTarget = std::clamp(lookaheadTarget, 0, delayLen - 1);
  // With all three equal the line starts at its full look-ahead, and no length crossfade runs.
  delayCur = delayReq = delayPrev = lookaheadTarget;
  xfade = 0.0f;
  gainSmoothCoef = std::clamp(static_cast<float>(1.0 - std::exp(-1.0 / (rate * 0.00015))), 0.0f, 1.0f);
  for (int k = 0; k < kBands; ++k) {
    // Band centres are spaced evenly on a logarithmic scale, from 60 Hz at k = 0 to 18 kHz at k =
    // 31.
    const double f = std::pow(10.0, 1.7781513 + 2.477121 * k / 31.0);
    goertzelCoef[static_cast<std::size_t>(k)] = static_cast<float>(2.0 * std::cos(2.0 * kPi * f / rate));
  }
}

void Compressor::setTimes(float attack, float release) {
  attackMs = attack;
  releaseMs = release;
  attackCoef = static_cast<float>(onePoleCoef(attackMs * 0.001, sampleRate));
  // The release time is shortened by 1.608, so 100 ms is computed as about 62 ms. holdDb and envDb
  // release one after the other with this coefficient, while the single-stage power followers
  // divide it by the same 1.608.
  releaseCoef = static_cast<float>(onePoleCoef(releaseMs / 1.608 * 0.001, sampleRate));
}

void Compressor::clearRunning() {
  ratio = ratioTarget;
  kneeDb = kneeDbTarget;
  threshDb = threshDbTarget;
  makeupDb = makeupDbTarget;
  envDb.fill(-120.0f);
  holdDb.fill(-120.0f);
  // Lets the next sample, or seedFromBlock_, set the detector directly to a level rather than
  // climb from -120 dB.
  primed = false;
  powFast.fill(0.0f);
  powFloored.fill(0.0f);
  powCapped.fill(0.0f);
  msPow.fill(0.0f);
  scLp.fill(0.0f);
  gainSm.fill(1.0f);
  gainPrimed = false;
  std::fill(delayL.begin(), delayL.end(), 0.0f);
  std::fill(delayR.begin(), delayR.end(), 0.0f);
  // filled = 0 marks the lines as holding nothing yet, so stepDelay_ reports a longer delay as not
  // ready until enough samples have been written.
  writePos = delayCur = delayPrev = filled = 0;
  xfade = 0.0f;
  delayReq = std::max(lookaheadTarget, 0);
  cubicHistL.fill(0.0f);
  cubicHistR.fill(0.0f);
  grDb = 0.0f;
  dryRampLeft = 0;
}

void Compressor::settleInSilence() {
  const float floorPow = kLevelFloor * kLevelFloor;
  // 0.332192808 is log2(10) / 10, so this is the threshold as a power: -20 dB becomes 0.01.
  const float thrPow = std::exp2(0.332192808f * threshDb);
  const float upThrPow = std::exp2(0.332192808f * upThreshDb);
  envDb.fill(fastAmpDb(kLevelFloor));
  holdDb = envDb;
  powFast.fill(floorPow);
  // Keeps the limits processChunk_ enforces: the floored follower rests no lower than the
  // threshold, the capped one no higher than the upward threshold.
  powFloored.fill(std::max(floorPow, thrPow));
  powCapped.fill(std::min(floorPow, upThrPow));
  msPow.fill(0.0f);
  cubicHistL.fill(0.0f);
  cubicHistR.fill(0.0f);
  reseedRms = reseedCubic = reseedPower = false;
  // Stops both seedFromBlock_ and the first-sample priming in processChunk_ from overwriting these
  // levels.
  primed = true;
}

void Compressor::reset() {
  clearRunning();
  mix = 0.0f;
  // The key is dropped as well, so a caller that uses one has to set both pointers again after a
  // reset.
  sideL = sideR = nullptr;
  goertzelS1.fill(0.0f);
  goertzelS2.fill(0.0f);
  spectrum.fill(0.0f);
  goertzelPos = 0;
}

void Compressor::setMidSide(bool on) {
  if (on == midSide) return;
  midSide = on;
  // Recodes the audio already waiting in the lines, so the look-ahead carries on across the
  // switch. A pair 1.0 and 0.5 becomes mid 0.75 and side 0.25, and decodes back to 1.0 and 0.5.
  for (int i = 0; i < delayLen; ++i) {
    float& l = delayL[static_cast<std::size_t>(i)];
    float& r = delayR[static_cast<std::size_t>(i)];
    const float a = l, b = r;
    if (on) {
      l = (a + b) * 0.5f;
      r = (a - b) * 0.5f;
    } else {
      l = a + b;
      r = a - b;
    }
  }
  {
    // The high-pass state is linear in the signal and converts like a sample. Decibel and power
    // levels are not, so those are cleared below and measured afresh.
    const float a = scLp[0], b = scLp[1];
    scLp[0] = on ? (a + b) * 0.5f : a + b;
    scLp[1] = on ? (a - b) * 0.5f : a - b;
  }
  envDb.fill(-120.0f);
  holdDb.fill(-120.0f);
  primed = false;
  powFast.fill(0.0f);
  powFloored.fill(0.0f);
  powCapped.fill(0.0f);
  msPow.fill(0.0f);
  gainSm.fill(1.0f);
  gainPrimed = false;
  reseedRms = detectMode == 1;
  reseedCubic = detectMode == 2;
}

float Compressor::gainComputerDb(float levelDb) const {
  const float kneeW = std::max(kneeDb, 0.001f);
  // One level stands in for all three detectors and mode3 is off. The vintage changes to the knee
  // are left out, so this is the plain curve at the current, still gliding settings.
  const GainParams p{threshDb, kneeW, kneeW / 2, 1.0f / ratio, ratio, upThreshDb, upRatio, upCapDb, topology, false};
  float g = gainComputer(p, levelDb, levelDb, levelDb);
  if (rangeDb < -0.01f && g < rangeDb) g = rangeDb;
  return g;
}

void Compressor::processBlock(float* left, float* right, int n) {
  blockGrDb = 0.0f;
  if (seedPending) {
    seedPending = false;
    // An already primed detector keeps its state; the n test also protects the division by n in
    // the seeding.
    if (!primed && n >= 1) seedFromBlock_(left, right, n);
  }
  if (n <= kMaxChunk) {
    processChunk_(left, right, n);
  } else {
    // processChunk_ reads the key from index 0, so the pointers move along with the audio for each
    // chunk and are put back afterwards for the caller.
    const float* sl = sideL;
    const float* sr = sideR;
    for (int off = 0; off < n; off += kMaxChunk) {
      if (sl && sr) {
        sideL = sl + off;
        sideR = sr + off;
      }
      processChunk_(left + off, right + off, std::min(kMaxChunk, n - off));
    }
    sideL = sl;
    sideR = sr;
  }
  // Published once, as the deepest reduction over all chunks. blockGrDb starts at 0, so a block
  // that was only boosted shows 0.
  grDb = blockGrDb;
}

void Compressor::seedFromBlock_(const float* left, const float* right, int n) {
  const bool key = sideL && sideR;
  // Local copies of the high-pass state: processChunk_ filters the same samples again and has to
  // start from the untouched values.
  float lp0 = scLp[0], lp1 = scLp[1];
  float pk[2] = {0.0f, 0.0f};
  double ms[2] = {0.0, 0.0};
  for (int i = 0; i < n; ++i) {
    float a = key ? sideL[i] : left[i];
    float b = key ? sideR[i] : right[i];
    if (midSide) {
      const float m = (a + b) * 0.5f, s = (a - b) * 0.5f;
      a = m, b = s;
    }
    a = finiteOr0(a), b = finiteOr0(b);
    if (scHpHz > 0.0f) {
      lp0 += scHpCoef * (a - lp0);
      lp1 += scHpCoef * (b - lp1);
      if (!std::isfinite(lp0)) lp0 = 0.0f;
      if (!std::isfinite(lp1)) lp1 = 0.0f;
      a -= lp0;
      b -= lp1;
    }
    pk[0] = std::max(pk[0], std::fabs(a));
    pk[1] = std::max(pk[1], std::fabs(b));
    ms[0] += static_cast<double>(a) * a;
    ms[1] += static_cast<double>(b) * b;
  }
  for (int c = 0; c < 2; ++c) {
    const float m = static_cast<float>(ms[c] / n);
    const float mf = std::max(1e-7f, m);
    const std::size_t cc = static_cast<std::size_t>(c);
    // All three power followers start from the block's mean square, held at 1e-7 or above, so one
    // sharp sample does not set them.
    powFast[cc] = powFloored[cc] = powCapped[cc] = mf;
    if (detectMode == 1) {
      envDb[cc] = holdDb[cc] = fastPowDb(mf);
      msPow[cc] = std::max(0.0f, m);
    }
  }
  if (detectMode == 1) {
    // Otherwise the first sample would replace the mean just stored in msPow with its own square.
    reseedRms = false;
  } else {
    const float link = midSide ? 0.0f : stereoLink;
    const float mx = std::max(pk[0], pk[1]);
    for (int c = 0; c < 2; ++c) {
      // Linking pulls the quieter channel up toward the louder one: peaks 0.2 and 0.8 with link
      // 0.5 become 0.5 and 0.8.
      const float l = pk[c] + link * (mx - pk[c]);
      envDb[static_cast<std::size_t>(c)] = holdDb[static_cast<std::size_t>(c)] = fastAmpDb(std::max(kLevelFloor, l));
    }
  }
  reseedPower = false;
  primed = true;
}

float Compressor::stepDelay_(bool needReady) {
  // A delay of 100 counts as ready only after 101 samples are in the line, so the read position
  // does not move onto samples that were never written. The returned value weights the old
  // position, delayPrev.
  const bool ready = !needReady || delayReq == 0 || filled > delayReq;
  return stepDelayChange(delayCur, delayReq, delayPrev, xfade, xfadeStep, ready);
}

void Compressor::processChunk_(float* left, float* right, int n) {
  if (n <= 0) return;
  // The step depends on n, so the glide has the same 52 ms time constant however the audio is cut
  // up. At 48 kHz a chunk of 64 moves a setting about 2.5% of the way to its target.
  const float a = static_cast<float>(1.0 - std::exp(-n / (0.052 * sampleRate)));
  makeupDb += a * (makeupDbTarget - makeupDb);
  threshDb += a * (threshDbTarget - threshDb);
  ratio += a * (ratioTarget - ratio);
  kneeDb += a * (kneeDbTarget - kneeDb);
  const float m0 = mix;
  const float m1 = m0 + a * (mixTarget - m0);
  mix = m1;
  // Stays true while a former delay or its crossfade is still in use, so turning look-ahead off
  // fades the line out instead of jumping.
  const bool lookahead = lookaheadTarget > 0 || delayCur > 0 || delayReq > 0 || xfade > 0.0f;
  const bool key = sideL && sideR;
  const float rmsCoef = std::clamp(static_cast<float>(1.0 - std::exp(-1.0 / (0.03 * sampleRate))), 0.0f, 1.0f);
  // Has to run before the mid/side coding below, since it sums left and right itself.
  if (analysisOn) analyzeBlock(left, right, n);
  if (midSide) {
    for (int i = 0; i < n; ++i) {
      const float l = left[i], r = right[i];
      left[i] = (l + r) * 0.5f;
      right[i] = (l - r) * 0.5f;
    }
  }
  float atk = attackCoef, rel = releaseCoef, knee = kneeDb;
  switch (vintage) {
  case 1:
    atk *= 0.4f, rel *= 0.6f, knee += 4.0f;
    break;
  case 2: {
    // Maps the attack knob onto a much faster range: 1 ms or less gives 0.02 ms, 200 ms or more
    // gives 0.8 ms, logarithmically between.
    const double t = std::clamp(std::log(std::max(static_cast<double>(attackMs), 1.0)) / std::log(200.0), 0.0, 1.0);
    atk = std::clamp(static_cast<float>(1.0 - std::exp(-1.0 / (std::pow(40.0, t) * 0.00002 * sampleRate))), 0.0f, 1.0f);
    rel *= 1.4f;
    knee = 0.0f;
    break;
  }
  case 3:
    atk *= 0.7f, rel *= 1.25f, knee += 3.0f;
    break;
  default:
    break;
  }
  const float kneeW = std::max(knee, 0.001f);
  const float safeRatio = std::max(ratio, 1.0f);
  const GainParams gp{threshDb, kneeW, kneeW / 2, 1.0f / safeRatio, safeRatio, upThreshDb, upRatio, upCapDb, topology,
                      detectMode == 3};
  float mkDb;
  if (autoMakeup) {
    // Half the reduction a 0 dB signal would get: threshold -20 and ratio 4 give 7.5 dB. A range
    // of -10 limits that to 5 dB on the next line.
    mkDb = topology == 1 ? 0.0f : -0.5f * threshDb * (1.0f - 1.0f / std::max(ratio, 1.01f));
    if (rangeDb < -0.01f) mkDb = std::min(mkDb, -0.5f * rangeDb);
  } else {
    mkDb = makeupDb;
  }
  float mk = fastDbToGain(mkDb);
  if ((topology == 2 || topology == 3) && autoMakeup) mk = 1.0f;
  const float thrPow = std::exp2(0.332192808f * threshDb);
  const float upThrPow = std::exp2(0.332192808f * upThreshDb);
  // Taking the larger coefficient means the gain smoothing is never slower than the attack itself.
  const float gs = std::max(gainSmoothCoef, atk);
  const float link = midSide ? 0.0f : stereoLink;
  float vintK = vintage == 1 ? 0.35f : (vintage == 2 ? 1.5f : 0.0f);
  const bool firstGain = !gainPrimed;

  for (int i = 0; i < n; ++i) {
    float x[2];
    if (key) {
      float kl = sideL[i], kr = sideR[i];
      if (midSide) {
        const float m = (kl + kr) * 0.5f, s = (kl - kr) * 0.5f;
        kl = m, kr = s;
      }
      x[0] = kl, x[1] = kr;
    } else {
      x[0] = left[i], x[1] = right[i];
    }
    // A NaN or infinity would stay in the recursive filters and envelopes, so the detector hears
    // zero instead.
    x[0] = finiteOr0(x[0]);
    x[1] = finiteOr0(x[1]);
    if (scHpHz > 0.0f) {
      for (int c = 0; c < 2; ++c) {
        float& s = scLp[static_cast<std::size_t>(c)];
        s += scHpCoef * (x[c] - s);
        if (!std::isfinite(s)) s = 0.0f;
        x[c] -= s;
      }
    }
    float level[2];
    for (int c = 0; c < 2; ++c) {
      const std::size_t cc = static_cast<std::size_t>(c);
      switch (detectMode) {
      case 1: {
        float& st = msPow[cc];
        if (reseedRms)
          st = x[c] * x[c];
        else
          st += rmsCoef * (x[c] * x[c] - st);
        // Written as a negated comparison so that a NaN is caught as well as a negative value.
        if (!(st >= 0.0f)) st = 0.0f;
        level[c] = std::sqrt(std::max(st, 0.0f));
        break;
      }
      case 2: {
        auto& h = c == 0 ? cubicHistL : cubicHistR;
        if (reseedCubic) h.fill(x[c]);
        const float w = h[0], d = h[1], e = h[2], xx = x[c];
        // The peak is sought between the two middle samples of a four-point cubic, one sample
        // behind the newest. For 0, 1, 1, 0 the curve reaches 1.125 halfway, which the samples
        // alone would miss.
        float lv = std::fabs(e);
        for (float t : {0.25f, 0.5f, 0.75f}) {
          const float p = 0.5f * (2.0f * d + (e - w) * t + (2.0f * w - 5.0f * d + 4.0f * e - xx) * t * t +
                                  (3.0f * d - w - 3.0f * e + xx) * t * t * t);
          lv = std::max(lv, std::fabs(p));
        }
        h = {d, e, xx};
        level[c] = lv;
        break;
      }
      default:
        level[c] = std::fabs(x[c]);
        break;
      }
    }
    // Cleared only after the channel loop, so both channels take their new start.
    if (detectMode == 1) reseedRms = false;
    if (detectMode == 2) reseedCubic = false;
    const float mx = std::max(level[0], level[1]);
    for (float& l : level) l += link * (mx - l);
    // The first sample after a clear becomes the level at once. When a seed or settleInSilence
    // came first, this is skipped.
    if (!primed) {
      for (int c = 0; c < 2; ++c) {
        const std::size_t cc = static_cast<std::size_t>(c);
        const float av = std::max(kLevelFloor, std::fabs(x[c]));
        envDb[cc] = holdDb[cc] = fastAmpDb(av);
        powFast[cc] = powFloored[cc] = powCapped[cc] = av * av;
        if (detectMode == 1) msPow[cc] = x[c] * x[c];
      }
      reseedPower = false;
      primed = true;
    }
    float g[2];
    for (int c = 0; c < 2; ++c) {
      const std::size_t cc = static_cast<std::size_t>(c);
      const float U = fastAmpDb(std::max(kLevelFloor, level[c]));
      float V = rel;
      if (vintage == 1 && envDb[cc] > threshDb + 6.0f) V = rel * 0.5f;
      // Program-dependent release: the further the level has fallen below the envelope, the faster
      // it lets go. A gap of 4 dB scales the coefficient by 1.5, and from 10 dB on it stays at 3.
      if (autoRelease && envDb[cc] > U) V = std::clamp(V * std::clamp(0.5f + 0.25f * (envDb[cc] - U), 0.5f, 3.0f), 0.0f, 1.0f);
      if (vintage == 3 && envDb[cc] > U) V = std::clamp(V * std::clamp(0.6f + 0.15f * (envDb[cc] - U), 0.6f, 2.0f), 0.0f, 1.0f);
      const float u = U > -400.0f ? U : -120.0f;
      // Two stages: the hold jumps up to a new peak and releases with V, and the envelope then
      // chases the hold with the attack upward and V downward.
      holdDb[cc] = std::max(V * u + (1.0f - V) * holdDb[cc], u);
      envDb[cc] += (envDb[cc] < holdDb[cc] ? atk : V) * (holdDb[cc] - envDb[cc]);
      if (!(envDb[cc] > -400.0f)) envDb[cc] = holdDb[cc] = -120.0f;
      float lp = envDb[cc], lq = envDb[cc], lr = envDb[cc];
      if (detectMode == 3) {
        float p = std::max(kLevelFloor, level[c]);
        p *= p;
        if (reseedPower) powFast[cc] = powFloored[cc] = powCapped[cc] = p;
        const float vp = V / 1.608f;
        auto follow = [&](float& f) { f += (f < p ? atk : vp) * (p - f); };
        follow(powFast[cc]);
        if (!(powFast[cc] >= 0.0f)) powFast[cc] = 0.0f;
        follow(powFloored[cc]);
        // Resting at the threshold, this follower starts a hit's attack from there rather than
        // from silence.
        if (!(powFloored[cc] >= thrPow)) powFloored[cc] = thrPow;
        follow(powCapped[cc]);
        // The mirror case: held at the upward threshold, it need not first fall back from a loud
        // passage before the upward boost can begin.
        if (powCapped[cc] > upThrPow) powCapped[cc] = upThrPow;
        if (!(powCapped[cc] >= 0.0f)) powCapped[cc] = 0.0f;
        lq = fastPowDb(std::max(kPowFloor, powFloored[cc]));
        lp = fastPowDb(std::max(kPowFloor, powFast[cc]));
        lr = fastPowDb(std::max(kPowFloor, powCapped[cc]));
      }
      float G = gainComputer(gp, lp, lq, lr);
      if (rangeDb < -0.01f && G < rangeDb) G = rangeDb;
      blockGrDb = std::max(blockGrDb, -G);
      g[c] = G;
    }
    if (detectMode == 3) reseedPower = false;
    for (int c = 0; c < 2; ++c) {
      const float target = fastDbToGain(g[c]) * mk;
      // After a clear the gain starts on its target instead of gliding there from 1.
      if (i == 0 && firstGain)
        gainSm[static_cast<std::size_t>(c)] = target;
      else
        gainSm[static_cast<std::size_t>(c)] += gs * (target - gainSm[static_cast<std::size_t>(c)]);
    }
    float dry[2];
    if (!lookahead) {
      // The lines are written even with no look-ahead, so that turning it on later finds recent
      // audio in them.
      delayL[static_cast<std::size_t>(writePos)] = left[i];
      delayR[static_cast<std::size_t>(writePos)] = right[i];
      if (++writePos >= delayLen) writePos = 0;
      delayCur = delayReq = delayPrev = 0;
      xfade = 0.0f;
      filled = std::min(filled + 1, delayLen);
      dry[0] = left[i];
      dry[1] = right[i];
    } else {
      const float w = stepDelay_(true);
      filled = std::min(filled + 1, delayLen);
      delayL[static_cast<std::size_t>(writePos)] = left[i];
      delayR[static_cast<std::size_t>(writePos)] = right[i];
      // The sample is stored before it is read, so a delay of 0 returns the current one. Negative
      // positions wrap: writePos 3 with delay 10 in a line of 248 reads index 241.
      int rc = writePos - std::clamp(delayCur, 0, delayLen - 1);
      if (rc < 0) rc += delayLen;
      dry[0] = delayL[static_cast<std::size_t>(rc)];
      dry[1] = delayR[static_cast<std::size_t>(rc)];
      if (w > 0.0f) {
        int rp = writePos - std::clamp(delayPrev, 0, delayLen - 1);
        if (rp < 0) rp += delayLen;
        dry[0] = dry[0] * (1.0f - w) + delayL[static_cast<std::size_t>(rp)] * w;
        dry[1] = dry[1] * (1.0f - w) + delayR[static_cast<std::size_t>(rp)] * w;
      }
      if (++writePos >= delayLen) writePos = 0;
    }
    // Reaches m1 on the last sample, which is where the next chunk's ramp begins.
    const float mi = m0 + static_cast<float>(i + 1) * (m1 - m0) / static_cast<float>(n);
    float out[2];
    for (int c = 0; c < 2; ++c) {
      float wet = dry[c] * gainSm[static_cast<std::size_t>(c)];
      if (vintK > 0.0f) {
        const float gr = -g[c];
        // The drive follows the gain reduction: 6 dB under vintage 1 gives 1 + 0.35 * 0.5 = 1.175.
        // Dividing by d afterwards undoes the level it added.
        const float d = gr > 0.0f ? 1.0f + vintK * std::min(1.0f, gr / 12.0f) : 1.0f;
        if (d > 1.0001f) wet = softClip3(wet * d) / d;
      }
      // Parallel mode adds the wet signal on top of the full dry one; the others crossfade between
      // the two.
      out[c] = topology == 1 ? dry[c] + mi * wet : (1.0f - mi) * dry[c] + mi * wet;
    }
    left[i] = out[0];
    right[i] = out[1];
  }
  gainPrimed = true;
  if (midSide) {
    for (int i = 0; i < n; ++i) {
      const float m = left[i], s = right[i];
      left[i] = m + s;
      right[i] = m - s;
    }
  }
}

void Compressor::pumpDry(float* left, float* right, int n) {
  for (int i = 0; i < n; ++i) {
    const float w = stepDelay_(true);
    filled = std::min(filled + 1, delayLen);
    float l = left[i], r = right[i];
    // The lines hold mid and side in this mode, so live input is coded before it is stored and
    // decoded again when read.
    if (midSide) {
      const float m = (l + r) * 0.5f, s = (l - r) * 0.5f;
      l = m, r = s;
    }
    delayL[static_cast<std::size_t>(writePos)] = l;
    delayR[static_cast<std::size_t>(writePos)] = r;
    if (dryRampLeft > 0) {
      int rc = writePos - std::clamp(delayCur, 0, delayLen - 1);
      if (rc < 0) rc += delayLen;
      float dl = delayL[static_cast<std::size_t>(rc)];
      float dr = delayR[static_cast<std::size_t>(rc)];
      if (w > 0.0f) {
        int rp = writePos - std::clamp(delayPrev, 0, delayLen - 1);
        if (rp < 0) rp += delayLen;
        dl = dl * (1.0f - w) + delayL[static_cast<std::size_t>(rp)] * w;
        dr = dr * (1.0f - w) + delayR[static_cast<std::size_t>(rp)] * w;
      }
      if (midSide) {
        const float m = dl, s = dr;
        dl = m + s, dr = m - s;
      }
      // Starts at 0, fully delayed, and moves to the live input over dryRampLen samples. After
      // that the audio passes untouched while the lines keep filling.
      const float q = 1.0f - static_cast<float>(dryRampLeft) / static_cast<float>(std::max(1, dryRampLen));
      left[i] = left[i] * q + dl * (1.0f - q);
      right[i] = right[i] * q + dr * (1.0f - q);
      --dryRampLeft;
    }
    if (++writePos >= delayLen) writePos = 0;
  }
}

void Compressor::analyzeBlock(const float* left, const float* right, int n) {
  const std::uint32_t since = analysisClock.feed(n);
  // After about one second's worth of samples without a read the analyser stops spending time on a
  // display nobody looks at.
  if (since >= static_cast<std::uint32_t>(std::floor(std::max(sampleRate, 8000.0)))) {
    analysisIdle = true;
    return;
  }
  // A window broken off by the pause can't be continued, so the analysis restarts at its first
  // sample.
  if (analysisIdle) {
    analysisIdle = false;
    goertzelPos = 0;
    goertzelS1.fill(0.0f);
    goertzelS2.fill(0.0f);
  }
  const float pi = static_cast<float>(kPi);
  for (int i = 0; i < n; ++i) {
    // The quarter-turn offset puts the window at 0 for position 0 and at 1 for position 128.
    float ang = 2.0f * pi * static_cast<float>(goertzelPos) / 256.0f + pi / 2.0f;
    if (ang > pi) ang -= 2.0f * pi;
    const float w = 0.5f + 0.5f * sinApprox(ang);
    const float s = (left[i] + right[i]) * 0.5f * w;
    for (int k = 0; k < kBands; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      const float s0 = s + goertzelCoef[kk] * goertzelS1[kk] - goertzelS2[kk];
      goertzelS2[kk] = goertzelS1[kk];
      goertzelS1[kk] = s0;
    }
    if (++goertzelPos >= 256) {
      for (int k = 0; k < kBands; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        // The last two states give the band's magnitude without running a complex sum. Under this
        // window a full-scale sine on a band's centre reaches about 64, hence the division that
        // brings it to 1.
        const float s1 = goertzelS1[kk], s2 = goertzelS2[kk];
        // The editor reads the bins while this runs: each is stored whole.
        std::atomic_ref<float>(spectrum[kk]).store(
            std::min(1.0f, std::sqrt(std::max(0.0f, s1 * s1 + s2 * s2 - goertzelCoef[kk] * s1 * s2)) / 64.0f),
            std::memory_order_relaxed);
        goertzelS1[kk] = goertzelS2[kk] = 0.0f;
      }
      goertzelPos = 0;
    }
  }
}

} // namespace vxnode
