#include "engine/timefx/Phaser.h"

#include <algorithm>
#include <cmath>

#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
constexpr std::array<float, 6> kFib = {0.618f, 0.764f, 1.0f, 1.236f, 1.382f, 1.618f};
constexpr std::array<float, 6> kPiT = {0.5f, 0.785f, 1.0f, 1.272f, 1.571f, 1.91f};
constexpr std::array<float, 6> kPhi = {0.382f, 0.618f, 1.0f, 1.382f, 1.618f, 2.0f};
constexpr std::array<float, 6> kTesla = {0.333f, 0.5f, 1.0f, 1.333f, 1.5f, 2.0f};
constexpr std::array<float, 5> kSweep = {20.0f, 2584.0f / 377.0f, 3141.59f / 314.159f, 6128.0f / 130.4f, 3690.0f / 369.0f};

float pade(float z) {
  z = std::clamp(z, -5.0f, 5.0f);
  const float z2 = z * z;
  const float y = z * (135135.0f + z2 * (17325.0f + z2 * (378.0f + z2))) / (135135.0f + z2 * (62370.0f + z2 * (3150.0f + 28.0f * z2)));
  return std::clamp(y, -1.0f, 1.0f);
}
double logCosh(double z) {
  const double a = std::abs(z);
  return a + std::log1p(std::exp(-2.0 * a)) - 0.6931471805599453;
}
float coef(double seconds, double rate) { return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate))); }
} // namespace

void Phaser::prepare(double rate) {
  sampleRate = rate;
  hpCoef = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * hpHz / rate)), 0.0f, 1.0f);
  coef5ms = std::clamp(coef(0.005, rate), 0.0f, 1.0f);
  coef10Hz = static_cast<float>(1.0 - std::exp(-2.0 * M_PI * 10.0 / rate));
  coef15ms = std::clamp(coef(0.015, rate), 0.0f, 1.0f);
  coef3ms = coef(0.003, rate);
  coef80ms = coef(0.08, rate);
  fbEnv = 0.0f;
  reset();
}

void Phaser::clearStates_() {
  drivePrevL = drivePrevR = hpLpL = hpLpR = 0.0f;
  apStateL.fill(0.0f);
  apStateR.fill(0.0f);
  fbEnv = fbLpL = fbLpR = fbLp2L = fbLp2R = 0.0f;
}

void Phaser::reset() {
  stageFade = 1.0f;
  prevStages = liveStages = stages;
  depthSmooth = depth;
  feedbackSmooth = feedback;
  mixSmooth = 0.0f;
  centerSmooth = centerHz;
  driveSmooth = drive;
  manualSmooth = manual;
  depth3dSmooth = depth3d;
  wetPanSmooth = wetPan;
  midSideSmooth = midSide;
  stereoSmooth = stereoOffset;
  clearStates_();
  driveGainCached = driveMakeup = 1.0f;
  lfoPhase = 0.0;
  prevPhase = 0.0f;
  jitterSeed = 0xdec0de71u;
  shSeed = 0xc0cac01au;
  jitterCounter = 0;
  jitterValue = shTargetL = shTargetR = 0.0f;
  lfoOutL = lfoOutR = lfoShape == 2 ? 1.0f : 0.0f;
  envLevel = 0.0f;
  envMapped = 0.5f;
  idleTicked = 0;
  snapOnIdle = false;
  silentSamples = 0;
}

void Phaser::setSettings(const PhaserSettings& s) {
  mix = std::clamp(s.mix, 0.0f, 1.0f);
  rateHz = std::max(0.0f, s.rateHz);
  depth = std::clamp(s.depth, 0.0f, 1.0f);
  feedback = std::clamp(s.feedback, -1.0f, 1.0f);
  centerHz = std::clamp(s.centreHz, 20.0f, 16000.0f);
  const int st = kMap[static_cast<std::size_t>(std::clamp(s.stagesIndex, 0, 5))];
  if (st != stages) {
    if (stageFade < 1.0f && st == prevStages) {
      prevStages = stages;
      stages = st;
      stageFade = 1.0f - stageFade;
    } else {
      const int old = stages;
      prevStages = stages;
      stages = st;
      stageFade = 0.0f;
      const int need = std::max(st, old);
      if (liveStages < need) {
        for (int k = liveStages; k < need; ++k) apStateL[static_cast<std::size_t>(k)] = apStateR[static_cast<std::size_t>(k)] = 0.0f;
        liveStages = need;
      }
    }
  }
  sacredMode = std::clamp(s.numberSet, 0, 4);
  stereoOffset = std::clamp(s.stereo, 0.0f, 0.5f);
  jitterAmount = std::clamp(s.jitter, 0.0f, 1.0f);
  depth3d = std::clamp(s.depth3d, 0.0f, 1.0f);
  lfoShape = std::clamp(s.lfoShape, 0, 3);
  drive = std::clamp(s.drive, 0.0f, 1.0f);
  manual = std::clamp(s.manual, 0.0f, 1.0f);
  wetPan = std::clamp(s.wetPan, -1.0f, 1.0f);
  const float h = std::clamp(s.hpHz, 10.0f, 2000.0f);
  if (std::abs(h - hpHz) > 0.5f) {
    hpHz = h;
    hpCoef = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * h / sampleRate)), 0.0f, 1.0f);
  }
  midSide = std::clamp(s.midSide, 0.0f, 1.0f);
}

float Phaser::rate_(int n) {
  float r = rateHz;
  if (jitterAmount > 0.001f) {
    jitterCounter += n;
    const int p = std::max(1, static_cast<int>(0.05 * sampleRate));
    bool drew = false;
    while (jitterCounter >= p) {
      xorshift(jitterSeed);
      jitterCounter -= p;
      drew = true;
    }
    if (drew) jitterValue = (static_cast<float>(jitterSeed & 0xFFFFFFu) * (1.0f / 16777216.0f) - 0.5f) * 2.0f * 0.05f;
    r = std::max(0.0f, r * (1.0f + jitterAmount * jitterValue));
  }
  return r;
}

void Phaser::lfo_(float& lL, float& lR, float sigma) {
  stereoSmooth += (stereoOffset - stereoSmooth) * coef10Hz;
  const float p = static_cast<float>(lfoPhase);
  const float o = stereoSmooth + 0.5f * depth3dSmooth;
  float pR = p + o;
  pR -= std::floor(pR);
  switch (lfoShape) {
  case 1:
    lL = 4.0f * std::abs(p - 0.5f) - 1.0f;
    lR = 4.0f * std::abs(pR - 0.5f) - 1.0f;
    break;
  case 2:
    lfoOutL += std::clamp((p < 0.5f ? 1.0f : -1.0f) - lfoOutL, -sigma, sigma);
    lfoOutR += std::clamp((pR < 0.5f ? 1.0f : -1.0f) - lfoOutR, -sigma, sigma);
    lL = lfoOutL;
    lR = lfoOutR;
    break;
  case 3: {
    const float fo = o - std::floor(o);
    auto draw = [this] { return static_cast<float>(xorshift(shSeed) & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f; };
    if (prevPhase > p) {
      shTargetL = draw();
      if (fo == 0.0f) shTargetR = draw();
    } else {
      const float t = 1.0f - fo;
      if (fo != 0.0f && prevPhase < t && t <= p) shTargetR = draw();
    }
    lfoOutL += std::clamp(shTargetL - lfoOutL, -sigma, sigma);
    lfoOutR += std::clamp(shTargetR - lfoOutR, -sigma, sigma);
    lL = lfoOutL;
    lR = lfoOutR;
    break;
  }
  default:
    lL = fastSin(kTwoPi * p);
    lR = fastSin(kTwoPi * pR);
  }
  if (lfoShape < 2) {
    lfoOutL = lL;
    lfoOutR = lR;
  }
  prevPhase = p;
}

void Phaser::process(float* left, float* right, int n) {
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    processChunk_(left + done, right + done, m);
    done += m;
  }
}

void Phaser::processChunk_(float* left, float* right, int n) {
  if (n <= 0) return;
  const double sr = sampleRate;
  const float c1 = static_cast<float>(1.0 - std::exp(-n / (0.05 * std::max(sr, 8000.0))));
  const float c2 = smoothing(n, 0.05, sr);
  const float drive0 = driveSmooth;
  driveSmooth += c1 * (drive - driveSmooth);
  centerSmooth += c1 * (centerHz - centerSmooth);
  manualSmooth += c1 * (manual - manualSmooth);
  depth3dSmooth += c1 * (depth3d - depth3dSmooth);
  depthSmooth += c2 * (depth - depthSmooth);
  feedbackSmooth += c2 * (feedback - feedbackSmooth);
  const float mix0 = mixSmooth;
  mixSmooth += c2 * (mix - mixSmooth);
  wetPanSmooth += c2 * (wetPan - wetPanSmooth);
  midSideSmooth += c2 * (midSide - midSideSmooth);
  float peak = 0.0f;
  for (int i = 0; i < n; ++i) peak = std::max(peak, std::max(std::abs(left[i]), std::abs(right[i])));
  if (peak < 1e-5f) {
    silentSamples += n;
    if (silentSamples > static_cast<int>(0.1 * sr)) clearStates_();
  } else {
    silentSamples = 0;
  }
  const float r = rate_(n);
  const float c = std::clamp(centerSmooth, 20.0f, 16000.0f);
  const float rho = std::sqrt(std::max(kSweep[static_cast<std::size_t>(sacredMode)], 1.0001f));
  const float fLo = c / rho, fHi = c * rho, fHi3 = fHi * (1.0f + 0.25f * depth3dSmooth);
  const float span = 0.5f * std::log2(fHi / std::max(fLo, 1.0f));
  const float span3 = 0.5f * std::log2(fHi3 / std::max(fLo, 1.0f));
  const float cL = std::sqrt(fLo * fHi), cR = std::sqrt(fLo * fHi3);
  std::array<float, kMaxStages> q{};
  const std::array<float, 6>* table = sacredMode == 1 ? &kFib : sacredMode == 2 ? &kPiT : sacredMode == 3 ? &kPhi : &kTesla;
  for (int k = 0; k < kMaxStages; ++k)
    q[static_cast<std::size_t>(k)] =
        sacredMode == 0 ? 1.0f : (1.0f + 0.02f * static_cast<float>(k / 6)) * (*table)[static_cast<std::size_t>((5 * k) % 6)];
  const double iota = r / sr;
  const float sigma = static_cast<float>(4.0 * M_PI * iota);
  const float fadeStep = 1.0f / std::max(1.0f, static_cast<float>(0.01 * sr));
  const float fsr = static_cast<float>(sr);
  for (int i = 0; i < n; ++i) {
    float lL = 0.0f, lR = 0.0f;
    lfo_(lL, lR, sigma);
    lfoPhase += iota;
    if (lfoPhase >= 1.0) lfoPhase -= 1.0;
    const float inL = left[i], inR = right[i];
    if (manualSmooth > 0.001f) {
      const float a = std::max(std::abs(inL), std::abs(inR));
      const float k = a > envLevel ? coef5ms : coef80ms;
      envLevel = std::min(1.0f, a + (envLevel - a) * (1.0f - k));
      const float d = 20.0f * std::log10(std::max(envLevel, 1e-5f));
      const float v = std::clamp((d + 48.0f) / 21.0f - 1.0f, -1.0f, 1.0f);
      envMapped += (v - envMapped) * coef15ms;
      lL = lL * (1.0f - manualSmooth) + manualSmooth * envMapped;
      lR = lR * (1.0f - manualSmooth) + manualSmooth * envMapped;
    }
    const float eL = std::clamp(depthSmooth * span * lL, -10.0f, 10.0f);
    const float eR = std::clamp(depthSmooth * span3 * lR, -10.0f, 10.0f);
    const float fL = cL * fastExp2(eL), fR = cR * fastExp2(eR);
    float x[2] = {inL, inR};
    float lows[2] = {0.0f, 0.0f};
    if (hpCoef > 0.001f && hpHz > 11.0f) {
      hpLpL += hpCoef * (x[0] - hpLpL);
      hpLpR += hpCoef * (x[1] - hpLpR);
      x[0] -= hpLpL;
      x[1] -= hpLpR;
      lows[0] = hpLpL;
      lows[1] = hpLpR;
    }
    const float di = drive0 + static_cast<float>(i + 1) * (driveSmooth - drive0) / static_cast<float>(n);
    const float g = 1.0f + 3.0f * di;
    if (g != driveGainCached) {
      driveGainCached = g;
      driveMakeup = std::pow(g, -0.8f);
    }
    float* prev[2] = {&drivePrevL, &drivePrevR};
    for (int ch = 0; ch < 2; ++ch) {
      if (di > 1e-4f) {
        const float v = g * x[ch], w = *prev[ch];
        const float yMid = pade(0.5f * (v + w));
        float y = yMid;
        if (std::abs(v - w) >= 0.001f) {
          const float yAd = static_cast<float>((logCosh(v) - logCosh(w)) / (static_cast<double>(v) - w));
          y = yMid + std::min(1.0f, (std::abs(v - w) - 0.001f) * 1000.0f) * (yAd - yMid);
        }
        x[ch] = driveMakeup * y;
        *prev[ch] = v;
      } else {
        *prev[ch] = x[ch];
      }
    }
    const float a = 0.5f * (std::abs(inL) + std::abs(inR));
    fbEnv += (a - fbEnv) * (a > fbEnv ? coef3ms : coef80ms);
    const float phi = std::clamp((fbEnv - 1e-5f) * 1010.1f, 0.0f, 1.0f) * feedbackSmooth;
    float wet[2];
    bool bad = false;
    for (int ch = 0; ch < 2; ++ch) {
      const float f = ch == 0 ? fL : fR;
      auto& st = ch == 0 ? apStateL : apStateR;
      std::array<float, kMaxStages> ak{};
      for (int k = 0; k < liveStages; ++k) {
        const float w = kPi * std::clamp(q[static_cast<std::size_t>(k)] * f, 20.0f, 0.49f * fsr) / fsr;
        const float s = fastSin(w), co = fastSin(w + kPi * 0.5f);
        ak[static_cast<std::size_t>(k)] = (s - co) / std::max(1e-6f, s + co);
      }
      const float w0 = kPi * std::clamp(f, 20.0f, 0.49f * fsr) / fsr;
      const float s0 = fastSin(w0), co0 = fastSin(w0 + kPi * 0.5f);
      const float g0 = s0 / std::max(1e-6f, s0 + co0);
      const float lambda = std::min(0.9f, 20.0f * g0), eta = 0.05f * g0;
      float G = 1.0f, S = 0.0f, Gp = 1.0f, Sp = 0.0f, Gs = 1.0f, Ss = 0.0f;
      for (int k = 0; k < liveStages; ++k) {
        G *= ak[static_cast<std::size_t>(k)];
        S = ak[static_cast<std::size_t>(k)] * S + st[static_cast<std::size_t>(k)];
        if (k + 1 == prevStages) Gp = G, Sp = S;
        if (k + 1 == stages) Gs = G, Ss = S;
      }
      if (stageFade < 1.0f) {
        G = Gp + stageFade * (Gs - Gp);
        S = Sp + stageFade * (Ss - Sp);
      } else {
        G = Gs;
        S = Ss;
      }
      const float gamma = 1.0f + 0.5f * std::abs(phi);
      float& A = ch == 0 ? fbLpL : fbLpR;
      float& B = ch == 0 ? fbLp2L : fbLp2R;
      const float u0 = (gamma * x[ch] + phi * (1.0f - eta) * ((1.0f - lambda) * A - B + lambda * S)) /
                       (1.0f - phi * (1.0f - eta) * lambda * G);
      const float y0 = G * u0 + S;
      const float bp = (1.0f - eta) * (lambda * y0 + (1.0f - lambda) * A - B);
      float u = gamma * x[ch] + phi * pade(g * bp) / g;
      float outPrev = 0.0f, outNow = 0.0f;
      for (int k = 0; k < liveStages; ++k) {
        const float v = ak[static_cast<std::size_t>(k)] * u + st[static_cast<std::size_t>(k)];
        st[static_cast<std::size_t>(k)] = u - ak[static_cast<std::size_t>(k)] * v;
        u = v;
        if (k + 1 == prevStages) outPrev = u;
        if (k + 1 == stages) outNow = u;
      }
      wet[ch] = stageFade < 1.0f ? outPrev + stageFade * (outNow - outPrev) : outNow;
      if (!std::isfinite(wet[ch])) bad = true;
      else {
        const float lp = A + lambda * (wet[ch] - A);
        A = 2.0f * lp - A;
        const float lp2 = B + eta * (lp - B);
        B = 2.0f * lp2 - B;
      }
    }
    if (stageFade < 1.0f) {
      stageFade = std::min(1.0f, stageFade + fadeStep);
      if (stageFade >= 1.0f) prevStages = liveStages = stages;
    }
    if (bad) {
      clearStates_();
      envLevel = 0.0f;
      envMapped = 0.5f;
      shTargetL = shTargetR = 0.0f;
      wet[0] = wet[1] = 0.0f;
    }
    float pL = 0.5f * (wet[0] + x[0]) + lows[0];
    float pR = 0.5f * (wet[1] + x[1]) + lows[1];
    if (midSideSmooth > 0.001f) {
      const float ms = midSideSmooth;
      const float mid = 0.5f * (inL + inR), side = 0.5f * (pL - pR);
      pL = (1.0f - ms) * pL + ms * (mid + side);
      pR = (1.0f - ms) * pR + ms * (mid - side);
    }
    if (std::abs(wetPanSmooth) > 0.001f) {
      const float pan = wetPanSmooth;
      const float gl = pan > 0.0f ? 1.0f - pan : 1.0f, gr = pan < 0.0f ? 1.0f + pan : 1.0f;
      pL = inL + gl * (pL - inL);
      pR = inR + gr * (pR - inR);
    }
    const float m = mix0 + static_cast<float>(i + 1) * (mixSmooth - mix0) / static_cast<float>(n);
    left[i] = inL + m * (pL - inL);
    right[i] = inR + m * (pR - inR);
  }
}

Phaser::Clock Phaser::saveClock_() const {
  return {lfoPhase, jitterSeed, shSeed,  jitterCounter, jitterValue, shTargetR,    prevPhase,
          lfoOutL,  lfoOutR,    shTargetL, stereoSmooth, manualSmooth, depth3dSmooth};
}

void Phaser::restoreClock_(const Clock& c) {
  lfoPhase = c.lfoPhase;
  jitterSeed = c.jitterSeed;
  shSeed = c.shSeed;
  jitterCounter = c.jitterCounter;
  jitterValue = c.jitterValue;
  shTargetR = c.shTargetR;
  prevPhase = c.prevPhase;
  lfoOutL = c.lfoOutL;
  lfoOutR = c.lfoOutR;
  shTargetL = c.shTargetL;
  stereoSmooth = c.stereoSmooth;
  manualSmooth = c.manualSmooth;
  depth3dSmooth = c.depth3dSmooth;
}

void Phaser::idleClockTick(int n) {
  if (snapOnIdle) {
    manualSmooth = manual;
    depth3dSmooth = depth3d;
    stereoSmooth = stereoOffset;
    lfoOutL = lfoOutR = lfoShape == 2 ? 1.0f : 0.0f;
    snapOnIdle = false;
  }
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    const float c1 = static_cast<float>(1.0 - std::exp(-m / (0.05 * std::max(sampleRate, 8000.0))));
    manualSmooth += c1 * (manual - manualSmooth);
    depth3dSmooth += c1 * (depth3d - depth3dSmooth);
    const double iota = rate_(m) / sampleRate;
    const float sigma = static_cast<float>(4.0 * M_PI * iota);
    for (int i = 0; i < m; ++i) {
      if (lfoShape >= 2) {
        float a, b;
        lfo_(a, b, sigma);
      } else {
        stereoSmooth += (stereoOffset - stereoSmooth) * coef10Hz;
        prevPhase = static_cast<float>(lfoPhase);
      }
      lfoPhase += iota;
      if (lfoPhase >= 1.0) lfoPhase -= 1.0;
    }
    done += m;
  }
  idleTicked += n;
}

void Phaser::resumeAfterIdle(std::int64_t n) {
  const Clock saved = saveClock_();
  const std::int64_t t = idleTicked;
  reset();
  if (t > 0) {
    restoreClock_(saved);
    idleTicked = 0;
  }
  const std::int64_t rest = n - t;
  if (rest > 0 && sampleRate > 0.0) {
    const double v = saved.lfoPhase + static_cast<double>(rest) * rateHz / sampleRate;
    lfoPhase = v - std::floor(v);
  } else {
    lfoPhase = saved.lfoPhase;
    if (t > 0) return;
  }
  if (lfoShape == 2) {
    lfoOutL = lfoPhase < 0.5 ? 1.0f : -1.0f;
    double pr = lfoPhase + stereoSmooth + 0.5 * depth3dSmooth;
    pr -= std::floor(pr);
    lfoOutR = pr < 0.5 ? 1.0f : -1.0f;
  }
  prevPhase = static_cast<float>(lfoPhase);
}

} // namespace vxnode::timefx
