#include "engine/timefx/RingMod.h"

#include <algorithm>
#include <cmath>

#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
constexpr float kMaxCarrier = 19845.0f;
constexpr float kFadeBand = 2000.0f;
constexpr float kDuckLevel = 0.35f;

double frac(double x) { return x - std::floor(x); }
float blep(float t, float dt) {
  if (t < dt) {
    const float u = t / dt;
    return 2.0f * u - u * u - 1.0f;
  }
  if (t > 1.0f - dt) {
    const float u = (t - 1.0f) / dt;
    return u * u + 2.0f * u + 1.0f;
  }
  return 0.0f;
}
} // namespace

void RingMod::prepare(double rate) {
  sampleRate = rate;
  hpCoef = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * hpHz / rate)), 0.0f, 1.0f);
  hilbertL.prepare(rate);
  hilbertR.prepare(rate);
  shiftPhase = halfPhase = thirdPhase = bellPhase = 0.0;
  partialPhase.fill(0.0);
  stateReset(true);
}

void RingMod::stateReset(bool zeroPhases) {
  if (zeroPhases) {
    shiftPhase = halfPhase = thirdPhase = bellPhase = 0.0;
    partialPhase.fill(0.0);
  }
  if (pendingShape >= 0) shape = pendingShape;
  if (pendingSacred >= 0) sacredMode = pendingSacred;
  pendingShape = pendingSacred = -1;
  duckTarget = duckGain = 1.0f;
  prevShifter = shifter;
  shifterFade = 1.0f;
  mixSmooth = 0.0f;
  freqPrev = freq;
  envAmountPrev = envAmount;
  hpLpL = hpLpR = envLevel = 0.0f;
  hilbertL.clear();
  hilbertR.clear();
  delayBL = delayBR = 0.0f;
  subSmooth = sub;
  bellSmooth = bell;
  stereo90Smooth = stereo90;
}

void RingMod::setSettings(const RingSettings& s) {
  freq = std::clamp(s.freq, 0.1f, 20000.0f);
  auto request = [this](int value, int& current, int& pending, int& other) {
    if (value != current) {
      pending = value;
      duckTarget = kDuckLevel;
    } else if (pending >= 0) {
      pending = -1;
      if (other < 0) duckTarget = 1.0f;
    }
  };
  request(std::clamp(s.numberSet, 0, 5), sacredMode, pendingSacred, pendingShape);
  request(std::clamp(s.shape, 0, 3), shape, pendingShape, pendingSacred);
  trackedFreq = std::max(s.trackedFreq, 20.0f);
  const int mode = std::clamp(s.shifter, 0, 2);
  if (mode != shifter) {
    if (shifterFade < 1.0f && mode == prevShifter) {
      prevShifter = shifter;
      shifterFade = 1.0f - shifterFade;
    } else {
      prevShifter = shifter;
      shifterFade = 0.0f;
    }
    shifter = mode;
  }
  const float hp = std::clamp(s.hpHz, 10.0f, 2000.0f);
  if (std::abs(hp - hpHz) > 0.5f) {
    hpHz = hp;
    hpCoef = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * hp / sampleRate)), 0.0f, 1.0f);
  }
  stereo90 = std::clamp(s.stereo90, 0.0f, 1.0f);
  envAmount = std::clamp(s.env, 0.0f, 1.0f);
  sub = std::clamp(s.sub, 0.0f, 1.0f);
  bell = std::clamp(s.bell, 0.0f, 1.0f);
  mix = std::clamp(s.mix, 0.0f, 1.0f);
}

void RingMod::ratios_(float& r1, float& r2, float& r3, int& k) const {
  switch (sacredMode) {
  case 1:
    r1 = 1.0f, r2 = 1.618034f, r3 = 0.0f, k = 2;
    break;
  case 2:
    r1 = 1.0f, r2 = 3.1415927f, r3 = 0.0f, k = 2;
    break;
  case 3:
    r1 = 1.0f, r2 = 5.0f / 3.0f, r3 = 8.0f / 3.0f, k = 3;
    break;
  case 4:
  case 5:
    r1 = 3.0f, r2 = 6.0f, r3 = 9.0f, k = 3;
    break;
  default:
    r1 = 1.0f, r2 = 0.0f, r3 = 0.0f, k = 1;
  }
}

float RingMod::wave_(double phase, float r, float fc) const {
  const float p = static_cast<float>(phase);
  const float dt = std::clamp(r * fc / static_cast<float>(sampleRate), 1e-6f, 0.5f);
  switch (shape) {
  case 1:
    return 4.0f * std::abs(static_cast<float>(frac(p + 0.25)) - 0.5f) - 1.0f;
  case 2: {
    float v = p < 0.5f ? 1.0f : -1.0f;
    v += 2.0f * blep(p, dt);
    v -= 2.0f * blep(static_cast<float>(frac(p + 0.5)), dt);
    return v;
  }
  case 3: {
    const float s = static_cast<float>(frac(p + 0.5));
    return 2.0f * s - 1.0f - 2.0f * blep(s, dt);
  }
  default:
    return fastSin(kTwoPi * p);
  }
}

void RingMod::process(float* left, float* right, int n) {
  if (n <= kChunk) {
    processChunk_(left, right, n);
    return;
  }
  const float f1 = freq, e1 = envAmount, f0 = freqPrev, e0 = envAmountPrev;
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    const float t = static_cast<float>(done + m) / static_cast<float>(n);
    freq = f0 + t * (f1 - f0);
    envAmount = e0 + t * (e1 - e0);
    processChunk_(left + done, right + done, m);
    done += m;
  }
  freq = f1;
  envAmount = e1;
}

void RingMod::processChunk_(float* left, float* right, int n) {
  if (n <= 0) return;
  const float sr = static_cast<float>(sampleRate);
  const float c = smoothing(n, 0.052, sampleRate);
  const float mix0 = mixSmooth, sub0 = subSmooth;
  mixSmooth += (mix - mixSmooth) * c;
  subSmooth += (sub - subSmooth) * c;
  bellSmooth += (bell - bellSmooth) * c;
  if ((pendingShape >= 0 || pendingSacred >= 0) && duckGain <= 0.3501f) {
    if (pendingShape >= 0) shape = pendingShape;
    if (pendingSacred >= 0) sacredMode = pendingSacred;
    pendingShape = pendingSacred = -1;
    duckTarget = 1.0f;
  }
  const float duck0 = duckGain;
  if (duckGain > duckTarget)
    duckGain = std::max(duckTarget, duckGain - 0.65f * static_cast<float>(n) / std::max(1.0f, sr * 0.005f));
  else
    duckGain = std::min(std::min(duckTarget, 1.0f), duckGain + 0.65f * static_cast<float>(n) / std::max(1.0f, sr * 0.01f));
  if (mixSmooth < 1e-4f && mix < 1e-4f) return;
  float r1, r2, r3;
  int k;
  ratios_(r1, r2, r3, k);
  const float fr0 = freqPrev, en0 = envAmountPrev;
  stereo90Smooth += (stereo90 - stereo90Smooth) * smoothing(n, 0.015, std::max(sampleRate, 8000.0));
  const float o = 0.25f * stereo90Smooth;
  const float release = std::exp(-1.0f / (0.05f * sr));
  const float fmax = std::min(0.45f * sr, kMaxCarrier);
  const float invN = 1.0f / static_cast<float>(n);
  const bool shifting = shifter != 0 || (shifterFade < 1.0f && prevShifter != 0);
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i + 1) * invN;
    float xl = left[i], xr = right[i];
    const float inL = std::isfinite(xl) ? xl : 0.0f;
    const float inR = std::isfinite(xr) ? xr : 0.0f;
    hpLpL += hpCoef * (inL - hpLpL);
    hpLpR += hpCoef * (inR - hpLpR);
    const float hl = inL - hpLpL, hr = inR - hpLpR;
    const float a = std::max(std::abs(hl), std::abs(hr));
    envLevel = a > envLevel ? a : a + (envLevel - a) * release;
    const float f0 = sacredMode == 5 ? trackedFreq : fr0 + t * (freq - fr0);
    const float e = en0 + t * (envAmount - en0);
    const float fc = std::min(fmax / r1 - 1.0f, f0 * (1.0f + e * envLevel));
    const float w2 = k >= 2 ? std::clamp((fmax - fc * r2) / kFadeBand, 0.0f, 1.0f) : 0.0f;
    const float w3 = k == 3 ? std::clamp((fmax - fc * r3) / kFadeBand, 0.0f, 1.0f) : 0.0f;
    auto carrier = [&](double off) {
      float v = wave_(frac(partialPhase[0] + off), r1, fc);
      if (w2 > 0.0f) v += w2 * wave_(frac(partialPhase[1] + off), r2, fc);
      if (w3 > 0.0f) v += w3 * wave_(frac(partialPhase[2] + off), r3, fc);
      return v;
    };
    const float cl = carrier(0.0), cr = carrier(o);
    float yl = hl * cl / static_cast<float>(k), yr = hr * cr / static_cast<float>(k);
    const double theta = shiftPhase;
    const double step = fc / sampleRate;
    shiftPhase += step;
    if (shiftPhase >= 1.0) shiftPhase -= 1.0;
    partialPhase[0] = frac(partialPhase[0] + step * r1);
    partialPhase[1] = frac(partialPhase[1] + step * r2);
    partialPhase[2] = frac(partialPhase[2] + step * r3);
    halfPhase = frac(halfPhase + step * 0.5);
    thirdPhase = frac(thirdPhase + step / 3.0);
    bellPhase = frac(bellPhase + step * 9.0);
    const float s = sub0 + t * (subSmooth - sub0);
    if (s > 0.001f) {
      const float ql = wave_(halfPhase, 0.5f, fc) + wave_(thirdPhase, 1.0f / 3.0f, fc);
      const float qr = wave_(frac(halfPhase + o), 0.5f, fc) + wave_(frac(thirdPhase + o), 1.0f / 3.0f, fc);
      const float cs = std::cos(s * kPi * 0.5f), sn = std::sin(s * kPi * 0.5f);
      yl = yl * cs + 0.70710677f * hl * ql * sn;
      yr = yr * cs + 0.70710677f * hr * qr * sn;
    }
    const float wb = std::clamp((fmax - 9.0f * fc) / kFadeBand, 0.0f, 1.0f);
    if (bellSmooth > 0.001f && wb > 0.0f) {
      const float b = wb * bellSmooth;
      const float cs = std::cos(b * kPi * 0.5f), sn = std::sin(b * kPi * 0.5f);
      yl = yl * cs + yl * wave_(bellPhase, 9.0f, fc) * sn;
      yr = yr * cs + yr * wave_(frac(bellPhase + o), 9.0f, fc) * sn;
    }
    float upL = 0.0f, downL = 0.0f, upR = 0.0f, downR = 0.0f;
    if (shifting) {
      const float al = hilbertL.runI(hl), ar = hilbertR.runI(hr);
      const float bl = delayBL, br = delayBR;
      delayBL = hilbertL.runQ(hl);
      delayBR = hilbertR.runQ(hr);
      const float thL = kTwoPi * static_cast<float>(theta);
      const float thR = kTwoPi * static_cast<float>(frac(theta + o));
      const float sl = fastSin(thL), cl2 = fastSin(thL + kPi * 0.5f);
      const float sr2 = fastSin(thR), cr2 = fastSin(thR + kPi * 0.5f);
      upL = al * cl2 - bl * sl;
      downL = al * cl2 + bl * sl;
      upR = ar * cr2 - br * sr2;
      downR = ar * cr2 + br * sr2;
    }
    auto pick = [&](int mode, float ring, float up, float down) { return mode == 1 ? up : (mode == 2 ? down : ring); };
    float wetL = pick(shifter, yl, upL, downL), wetR = pick(shifter, yr, upR, downR);
    if (shifterFade < 1.0f) {
      const float pl = pick(prevShifter, yl, upL, downL), pr = pick(prevShifter, yr, upR, downR);
      wetL = pl + shifterFade * (wetL - pl);
      wetR = pr + shifterFade * (wetR - pr);
      shifterFade += 1.0f / std::max(1.0f, 0.01f * sr);
      if (shifterFade >= 1.0f) {
        shifterFade = 1.0f;
        prevShifter = shifter;
      }
    }
    const float m = mix0 + t * (mixSmooth - mix0);
    const float g = duck0 + t * (duckGain - duck0);
    const float wg = g * fastSin(m * kPi * 0.5f);
    const float dg = fastSin(m * g * kPi * 0.5f + kPi * 0.5f);
    left[i] = dg * xl + wg * wetL;
    right[i] = dg * xr + wg * wetR;
  }
  freqPrev = freq;
  envAmountPrev = envAmount;
}

void RingMod::resumeAfterIdle(std::int64_t n) {
  stateReset(false);
  if (n <= 0 || sampleRate <= 0.0) return;
  float r1, r2, r3;
  int k;
  ratios_(r1, r2, r3, k);
  const float fmax = std::min(0.45f * static_cast<float>(sampleRate), kMaxCarrier);
  const float f = std::min(fmax / r1 - 1.0f, sacredMode == 5 ? trackedFreq : freq);
  const double d = static_cast<double>(n) * f / sampleRate;
  shiftPhase = frac(shiftPhase + d);
  partialPhase[0] = frac(partialPhase[0] + d * r1);
  partialPhase[1] = frac(partialPhase[1] + d * r2);
  partialPhase[2] = frac(partialPhase[2] + d * r3);
  halfPhase = frac(halfPhase + d / 2.0);
  thirdPhase = frac(thirdPhase + d / 3.0);
  bellPhase = frac(bellPhase + 9.0 * d);
}

} // namespace vxnode::timefx
