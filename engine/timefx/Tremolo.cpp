/*
 * Runs a stereo block in place through a modulated-delay vibrato and then an LFO-driven gain. One
 * phase drives both: the vibrato follows a sine whatever the shape, while the shape sets the gain.
 * The plain settings are targets, and processBlock moves their smoothed copies toward them once a
 * block and interpolates within it. prepare has to come first for the vibrato, which stays off
 * while mask is 0. idleAdvance stands in for processBlock over skipped frames, so that the phase,
 * the random draws and the gains keep moving.
 */
#include "engine/timefx/Tremolo.h"

#include <algorithm>
#include <cmath>

#include "engine/timefx/TimeFxMath.h"
#include "framework/plugin/FallbackRates.h"

namespace vxnode::timefx {

namespace {
constexpr double kMinRateForLines = 1000.0;
// The longest read is 2 + 2.05 a samples back, with a at most 0.01 s; the guard covers the 2 and
// the cubic's neighbours. At 48000 Hz that is 984 + 8 = 992, so a line of 1024.
constexpr double kLineSeconds = 0.01 * 2.05;
constexpr int kLineGuard = 8;
constexpr int kMinLine = 64;
constexpr double kSmoothSeconds = 0.05;
constexpr double kSlewSeconds = 0.0015;
constexpr double kFadeSeconds = 0.005;
constexpr int kEngageSamples = 7;
constexpr int kPiece = 64;

// The sine shape's position 0.5 - 0.5 cos(2 pi p) at eight wrapped phases.
__m256 sinePosition8(__m256 p) {
  const __m256 c = cos8(_mm256_mul_ps(_mm256_set1_ps(kTwoPi), p));
  return _mm256_sub_ps(_mm256_set1_ps(0.5f), _mm256_mul_ps(_mm256_set1_ps(0.5f), c));
}
// The tremolo gains (1 - d) + d sin(clamp(x, 0, 1) pi / 2) of eight positions.
__m256 gainTarget8(__m256 x, __m256 d) {
  // The clamp also keeps the angle within 0..pi/2, inside the range sin8 accepts.
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  const __m256 y = _mm256_mul_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(kPi)), _mm256_set1_ps(0.5f));
  const __m256 sn = sin8(y);
  return _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), d), _mm256_mul_ps(d, sn));
}
} // namespace

void Tremolo::prepare(double r) {
  // A NaN rate fails this comparison too and takes the fallback.
  sampleRate = r > kMinRateForLines ? r : vxrate::kFallbackEngineRate;
  const int need = static_cast<int>(std::ceil(sampleRate * kLineSeconds)) + kLineGuard;
  int n = kMinLine;
  while (n < need) n <<= 1;
  vibLineL.assign(static_cast<std::size_t>(n), 0.0f);
  vibLineR.assign(static_cast<std::size_t>(n), 0.0f);
  mask = n - 1;
  reset();
}

// Reads rateSmooth, which processBlock has already moved to its end-of-block value, so the width
// of the shape's soft edges holds still within a block.
float Tremolo::xOf_(float ph, float offset) const {
  return lfoShape(shape, ph, offset, rateSmooth, rndA, rndB, rndC);
}

float Tremolo::gainTarget_(float x, float d) const {
  return (1.0f - d) + d * std::sin(std::clamp(x, 0.0f, 1.0f) * kPi * 0.5f);
}

void Tremolo::reset() {
  std::fill(vibLineL.begin(), vibLineL.end(), 0.0f);
  std::fill(vibLineR.begin(), vibLineR.end(), 0.0f);
  writePos = 0;
  vibDepth = 0.0f;
  restartFade = 0.0f;
  vibOn = false;
  vibWet = 0.0f;
  // The mix restarts from zero and fades in, while the other smoothed values jump to their
  // targets.
  mixSmooth = 0.0f;
  rateSmooth = rate;
  depthSmooth = depth;
  stereoSmooth = stereo;
  rngState = kSeed;
  rndA = draw01(rngState);
  rndB = draw01(rngState);
  rndC = draw01(rngState);
  phase = 0.0f;
  gainL = gainTarget_(xOf_(0.0f, 0.0f), depthSmooth);
  gainR = gainTarget_(xOf_(0.0f, 0.5f * stereoSmooth), depthSmooth);
  retrigAt = -1;
}

void Tremolo::stepPhase_(float inc) {
  phase += inc;
  if (phase >= 1.0f) {
    phase -= std::floor(phase);
    // The finished glide ended at rndB, so the new cycle starts there; a right channel already
    // past the wrap was gliding from b to c and carries on unbroken.
    rndA = rndB;
    rndB = rndC;
    rndC = draw01(rngState);
  }
}

void Tremolo::idleAdvance(int n) {
  rateSmooth = rate;
  depthSmooth = depth;
  stereoSmooth = stereo;
  const float inc = rate / static_cast<float>(sampleRate);
  // Stepped frame by frame because every wrap must take its random draw.
  for (int i = 0; i < n; ++i) stepPhase_(inc);
  // The slewed gains stand where the LFO has them, as a running tremolo's
  // would: a wake does not slew in from where the sleep began.
  gainL = gainTarget_(xOf_(phase, 0.0f), depthSmooth);
  gainR = gainTarget_(xOf_(phase, 0.5f * stereoSmooth), depthSmooth);
}

void Tremolo::processBlock(float* left, float* right, int n) {
  if (n <= 0) return;
  const float sr = static_cast<float>(sampleRate);
  // Depends on the block length, so the smoothing time does not: 480 frames at 48000 Hz give 1 -
  // exp(-0.2), about 0.18 of the way.
  const float c50 = smoothing(n, kSmoothSeconds, sampleRate);
  const float mix0 = mixSmooth, rate0 = rateSmooth, depth0 = depthSmooth, stereo0 = stereoSmooth;
  mixSmooth += c50 * (mix - mixSmooth);
  rateSmooth += c50 * (rate - rateSmooth);
  depthSmooth += c50 * (depth - depthSmooth);
  stereoSmooth += c50 * (stereo - stereoSmooth);
  // Largest gain change per sample: a full swing takes 1.5 ms, 72 samples at 48000 Hz.
  const float sigma = 1.0f / std::max(1.0f, static_cast<float>(kSlewSeconds) * sr);
  const float phi = 1.0f / std::max(1.0f, static_cast<float>(kFadeSeconds) * sr);

  // The lines are not written while the vibrato is off, so old audio is cleared before they are
  // read again.
  if (!vibOn && vibCents > 0.0f && mask > 0) {
    vibOn = true;
    vibWet = 0.0f;
    engageCount = 0;
    std::fill(vibLineL.begin(), vibLineL.end(), 0.0f);
    std::fill(vibLineR.begin(), vibLineR.end(), 0.0f);
  }
  float dt = 0.0f;
  // The delay swing stays at zero until the wet fade is complete. A delay swinging by A seconds at
  // f Hz bends the pitch ratio by up to 2 pi f A, solved here for A: 100 cents at 4 Hz give 0.0595
  // / 25.13, about 2.4 ms.
  if (vibOn && mask > 0 && vibCents > 0.0f && vibWet >= 1.0f)
    dt = std::min(kMaxVibratoSeconds,
                  (std::exp2(vibCents / 1200.0f) - 1.0f) / (kTwoPi * std::max(rate, kMinRate)));
  const float vib0 = vibDepth;
  vibDepth += c50 * (dt - vibDepth);
  // The exponential approach would not reach zero soon by itself, and switching off below needs an
  // exact zero.
  if (vibCents == 0.0f && vibDepth * sr < 0.001f) vibDepth = 0.0f;

  const float invN = 1.0f / static_cast<float>(n);
  // A piece at a time: first each sample's restart, vibrato and LFO position
  // in order, then the gain targets of the whole piece eight at a time, then
  // the slewed gains.
  alignas(32) float posL[kPiece], posR[kPiece], depths[kPiece], mixes[kPiece];
  const bool sine = shape < 1 || shape > 5;
  for (int from = 0; from < n; from += kPiece) {
    const int len = std::min(kPiece, n - from);
    for (int j = 0; j < len; ++j) {
      const int i = from + j;
      // Reaches 1 on the last sample, so the next block starts from the values this one ended on.
      const float t = static_cast<float>(i + 1) * invN;
      const float r = rate0 + t * (rateSmooth - rate0);
      const float st = stereo0 + t * (stereoSmooth - stereo0);
      mixes[j] = mix0 + t * (mixSmooth - mix0);
      depths[j] = depth0 + t * (depthSmooth - depth0);
      if (i == retrigAt) {
        if (vibOn) {
          // The vibrato crossfades from the old phase, which keeps running, to the restarted one;
          // the gains need no such fade because they are slewed.
          oldPhase = phase;
          restartFade = 1.0f;
        }
        phase = 0.0f;
      }
      if (vibOn) {
        float xl = left[i], xr = right[i];
        vibLineL[static_cast<std::size_t>(writePos)] = xl;
        vibLineR[static_cast<std::size_t>(writePos)] = xr;
        const float a = sr * (vib0 + t * (vibDepth - vib0));
        // Keeps the delay at 2 + 0.05 a samples or more, so the cubic's furthest point, two past
        // the read index, does not pass the sample just written.
        const float base = 2.0f + 1.05f * a;
        auto readAt = [&](float ph, float& outL, float& outR) {
          float pr = ph + 0.5f * st;
          if (pr >= 1.0f) pr -= 1.0f;
          outL = readCubic(vibLineL.data(), mask, writePos, base + a * std::sin(kTwoPi * ph));
          outR = readCubic(vibLineR.data(), mask, writePos, base + a * std::sin(kTwoPi * pr));
        };
        float vl, vr;
        readAt(phase, vl, vr);
        if (restartFade > 0.0f) {
          float ol, orr;
          readAt(oldPhase, ol, orr);
          vl += restartFade * (ol - vl);
          vr += restartFade * (orr - vr);
          restartFade = std::max(0.0f, restartFade - phi);
          oldPhase += r / sr;
          if (oldPhase >= 1.0f) oldPhase -= std::floor(oldPhase);
        }
        float target = 0.0f;
        // The first seven samples only fill the cleared line. After the cents go to zero, the wet
        // signal stays until the swing is down to one sample.
        if (engageCount >= kEngageSamples) target = (vibCents > 0.0f || a > 1.0f) ? 1.0f : 0.0f;
        else ++engageCount;
        // The last clamped step lands exactly on the target, which the tests for 1 and 0 rely on.
        vibWet += std::clamp(target - vibWet, -phi, phi);
        left[i] = xl + vibWet * (vl - xl);
        right[i] = xr + vibWet * (vr - xr);
        writePos = (writePos + 1) & mask;
      }
      if (sine) {
        // The sine's position is taken below from its wrapped phase.
        float pr = phase + 0.5f * st;
        if (pr >= 1.0f) pr -= 1.0f;
        posL[j] = phase;
        posR[j] = pr;
      } else {
        posL[j] = xOf_(phase, 0.0f);
        posR[j] = xOf_(phase, 0.5f * st);
      }
      stepPhase_(r / sr);
    }
    // Rounded up to full vectors, 10 to 16 for example; kPiece is a multiple of eight, so the
    // padding fits and its results go unused.
    const int whole = (len + 7) & ~7;
    std::fill(posL + len, posL + whole, 0.0f);
    std::fill(posR + len, posR + whole, 0.0f);
    std::fill(depths + len, depths + whole, 0.0f);
    for (int j = 0; j < whole; j += 8) {
      const __m256 d = _mm256_load_ps(depths + j);
      __m256 xl = _mm256_load_ps(posL + j), xr = _mm256_load_ps(posR + j);
      if (sine) {
        xl = sinePosition8(xl);
        xr = sinePosition8(xr);
      }
      _mm256_store_ps(posL + j, gainTarget8(xl, d));
      _mm256_store_ps(posR + j, gainTarget8(xr, d));
    }
    for (int j = 0; j < len; ++j) {
      const int i = from + j;
      gainL += std::clamp(posL[j] - gainL, -sigma, sigma);
      gainR += std::clamp(posR[j] - gainR, -sigma, sigma);
      // The mix scales the gain's dip: mix 0.5 with gain 0.4 multiplies the sample by 0.7.
      left[i] = left[i] * (1.0f - mixes[j] * (1.0f - gainL));
      right[i] = right[i] * (1.0f - mixes[j] * (1.0f - gainR));
    }
  }
  if (vibOn && vibCents == 0.0f && vibDepth == 0.0f && vibWet == 0.0f) vibOn = false;
  // The index counts within one block, so it is dropped even if it lay past the end.
  retrigAt = -1;
}

} // namespace vxnode::timefx
