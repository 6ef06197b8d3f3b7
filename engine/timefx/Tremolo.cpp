#include "engine/timefx/Tremolo.h"

#include <algorithm>
#include <cmath>

#include "engine/timefx/TimeFxMath.h"
#include "framework/plugin/FallbackRates.h"

namespace vxnode::timefx {

namespace {
constexpr double kMinRateForLines = 1000.0;
constexpr double kLineSeconds = 0.01 * 2.05;
constexpr int kLineGuard = 8;
constexpr int kMinLine = 64;
constexpr double kSmoothSeconds = 0.05;
constexpr double kSlewSeconds = 0.0015;
constexpr double kFadeSeconds = 0.005;
constexpr int kEngageSamples = 7;
} // namespace

void Tremolo::prepare(double r) {
  sampleRate = r > kMinRateForLines ? r : vxrate::kFallbackEngineRate;
  const int need = static_cast<int>(std::ceil(sampleRate * kLineSeconds)) + kLineGuard;
  int n = kMinLine;
  while (n < need) n <<= 1;
  vibLineL.assign(static_cast<std::size_t>(n), 0.0f);
  vibLineR.assign(static_cast<std::size_t>(n), 0.0f);
  mask = n - 1;
  reset();
}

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
  for (int i = 0; i < n; ++i) stepPhase_(inc);
}

void Tremolo::processBlock(float* left, float* right, int n) {
  if (n <= 0) return;
  const float sr = static_cast<float>(sampleRate);
  const float c50 = smoothing(n, kSmoothSeconds, sampleRate);
  const float mix0 = mixSmooth, rate0 = rateSmooth, depth0 = depthSmooth, stereo0 = stereoSmooth;
  mixSmooth += c50 * (mix - mixSmooth);
  rateSmooth += c50 * (rate - rateSmooth);
  depthSmooth += c50 * (depth - depthSmooth);
  stereoSmooth += c50 * (stereo - stereoSmooth);
  const float sigma = 1.0f / std::max(1.0f, static_cast<float>(kSlewSeconds) * sr);
  const float phi = 1.0f / std::max(1.0f, static_cast<float>(kFadeSeconds) * sr);

  if (!vibOn && vibCents > 0.0f && mask > 0) {
    vibOn = true;
    vibWet = 0.0f;
    engageCount = 0;
    std::fill(vibLineL.begin(), vibLineL.end(), 0.0f);
    std::fill(vibLineR.begin(), vibLineR.end(), 0.0f);
  }
  float dt = 0.0f;
  if (vibOn && mask > 0 && vibCents > 0.0f && vibWet >= 1.0f)
    dt = std::min(kMaxVibratoSeconds,
                  (std::exp2(vibCents / 1200.0f) - 1.0f) / (kTwoPi * std::max(rate, kMinRate)));
  const float vib0 = vibDepth;
  vibDepth += c50 * (dt - vibDepth);
  if (vibCents == 0.0f && vibDepth * sr < 0.001f) vibDepth = 0.0f;

  const float invN = 1.0f / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i + 1) * invN;
    const float m = mix0 + t * (mixSmooth - mix0);
    const float r = rate0 + t * (rateSmooth - rate0);
    const float d = depth0 + t * (depthSmooth - depth0);
    const float st = stereo0 + t * (stereoSmooth - stereo0);
    if (i == retrigAt) {
      if (vibOn) {
        oldPhase = phase;
        restartFade = 1.0f;
      }
      phase = 0.0f;
    }
    float xl = left[i], xr = right[i];
    if (vibOn) {
      vibLineL[static_cast<std::size_t>(writePos)] = xl;
      vibLineR[static_cast<std::size_t>(writePos)] = xr;
      const float a = sr * (vib0 + t * (vibDepth - vib0));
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
      if (engageCount >= kEngageSamples) target = (vibCents > 0.0f || a > 1.0f) ? 1.0f : 0.0f;
      else ++engageCount;
      vibWet += std::clamp(target - vibWet, -phi, phi);
      xl += vibWet * (vl - xl);
      xr += vibWet * (vr - xr);
      writePos = (writePos + 1) & mask;
    }
    const float tl = gainTarget_(xOf_(phase, 0.0f), d);
    const float tr = gainTarget_(xOf_(phase, 0.5f * st), d);
    gainL += std::clamp(tl - gainL, -sigma, sigma);
    gainR += std::clamp(tr - gainR, -sigma, sigma);
    left[i] = xl * (1.0f - m * (1.0f - gainL));
    right[i] = xr * (1.0f - m * (1.0f - gainR));
    stepPhase_(r / sr);
  }
  if (vibOn && vibCents == 0.0f && vibDepth == 0.0f && vibWet == 0.0f) vibOn = false;
  retrigAt = -1;
}

} // namespace vxnode::timefx
