#include "engine/timefx/Chorus.h"

#include <algorithm>
#include <cmath>

#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
constexpr float kMaxBaseStep = 0.0595f;
constexpr float kMaxDepthStep = 0.0198333f;
constexpr double kWowRate = 0.5;
constexpr double kFlutterRate = 6.0;
constexpr int kSilenceFlushed = -536870912;

float wrap01(double p) { return static_cast<float>(p - std::floor(p)); }
} // namespace

void Chorus::prepare(double sr) {
  sampleRate = sr;
  const double s = sr > 1.0 ? sr : 48000.0;
  smoothCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.0104 * s)));
  lineLength = static_cast<int>(static_cast<float>(sr) * 0.119f) + 8;
  for (auto* v : {&lineLeft, &lineRight, &envLineLeft, &envLineRight}) v->assign(static_cast<std::size_t>(lineLength), 0.0f);
  writePos = 0;
  dcCoef = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * 5.0 / sr)), 0.0f, 1.0f);
  baseDelayTarget = static_cast<float>(0.01 * sr);
  dcStateMulti.fill(0.0f);
  incW_ = kWowRate / sr;
  incF_ = kFlutterRate / sr;
  incA_ = rate / sr;
  toneDirty = true;
  reset();
}

float Chorus::shape_(double phase) const {
  const float p = wrap01(phase);
  switch (lfoShape_) {
  case 1:
    return p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
  case 4:
    return p < 0.5f ? 1.0f : -1.0f;
  default:
    return std::sin(kTwoPi * p);
  }
}

float Chorus::tickA_() {
  const double before = phaseA_;
  phaseA_ += incA_;
  if (phaseA_ >= 1.0) phaseA_ -= std::floor(phaseA_);
  if (lfoShape_ == 5) {
    if (phaseA_ < before) shValueA_ = 2.0f * draw01(shSeed_) - 1.0f;
    return shValueA_;
  }
  return shape_(phaseA_);
}

float Chorus::tickB_() {
  const double before = phaseB_;
  phaseB_ += incA_;
  if (phaseB_ >= 1.0) phaseB_ -= std::floor(phaseB_);
  if (lfoShape_ == 5) {
    if (phaseB_ < before) shValueB_ = 2.0f * draw01(shSeed_) - 1.0f;
    return shValueB_;
  }
  return shape_(phaseB_);
}

void Chorus::reset() {
  feedbackSmoothed = feedbackTarget;
  spreadSmoothed = spreadTarget;
  mixSmoothed = 0.0f;
  std::fill(lineLeft.begin(), lineLeft.end(), 0.0f);
  std::fill(lineRight.begin(), lineRight.end(), 0.0f);
  writePos = 0;
  envelope.fill(0.0f);
  dcStateSingle.fill(0.0f);
  if (pendingVoices >= 0) voices = pendingVoices;
  if (pendingEnsemble >= 0) ensemble = pendingEnsemble;
  if (pendingSacred >= 0) sacred = pendingSacred;
  pendingVoices = pendingEnsemble = pendingSacred = -1;
  hasRun = false;
  holdSamples = 0;
  dipGain = dipTarget = dipChunkStart = 1.0f;
  dipStep = 0.0f;
  dcStateMulti.fill(0.0f);
  clearTone_();
  depthSmoothed = depthTarget;
  stereoSmoothed = stereoTarget;
  tzfSmoothed = tzfTarget;
  widthSmoothed = widthTarget;
  toneSmoothed = toneTarget;
  brillianceSmoothed = brillianceTarget;
  brillianceCoef = std::clamp(
      static_cast<float>(1.0 - std::exp(-2.0 * M_PI * 6000.0 * std::pow(0.166, brillianceSmoothed) / sampleRate)), 0.0f,
      1.0f);
  toneDirty = true;
  rampsReady = false;
  phaseA_ = 0.0;
  phaseB_ = 0.25;
  phaseW_ = 0.0;
  phaseF_ = 0.33;
  shSeed_ = 0x5EED1234u;
  shValueA_ = shValueB_ = 0.0f;
  lfoValueA = shape_(0.0);
  lfoValueB = shape_(0.25);
  voiceMod.fill(lfoValueA);
  brillianceState.fill(0.0f);
  jitterSeed = 0xC0FFEE13u;
  jitterCounter = 0;
  jitterValue = 0.0f;
  bbdSmoothed = bbdTarget;
  bbdLowpassSingle.fill(0.0f);
  bbdLowpassMulti.fill(0.0f);
  std::fill(envLineLeft.begin(), envLineLeft.end(), 0.0f);
  std::fill(envLineRight.begin(), envLineRight.end(), 0.0f);
  silenceCounter = 0;
  idleClock = 0;
  idleFresh = true;
}

void Chorus::setSettings(const ChorusSettings& s) {
  const float sr = static_cast<float>(sampleRate);
  baseDelayTarget = std::max(0.001f * std::clamp(s.delayMs, 1.0f, 40.0f) * sr, 2.0f);
  rate = std::max(s.rateHz, 0.0f);
  depthTarget = std::max(0.001f * std::clamp(s.depthMs, 0.0f, 15.0f) * sr, 0.0f);
  spreadTarget = std::clamp(s.spread, 0.0f, 1.0f);
  bbdTarget = std::clamp(s.bbd, 0.0f, 1.0f);
  brillianceTarget = std::clamp(s.brilliance, 0.0f, 1.0f);
  feedbackTarget = std::clamp(s.feedback, -0.95f, 0.95f);
  stereoTarget = std::clamp(s.stereoMs, -20.0f, 20.0f);
  jitterAmount = std::clamp(s.jitter, 0.0f, 1.0f);
  tzfTarget = std::clamp(s.tzf, 0.0f, 1.0f);
  lfoShape_ = s.lfoShape == 1 ? 1 : (s.lfoShape == 2 ? 4 : (s.lfoShape == 3 ? 5 : 0));
  nativeSine = lfoShape_ == 0;
  widthTarget = std::clamp(s.width, 0.0f, 1.0f);
  wow = std::clamp(s.wow, 0.0f, 1.0f);
  flutter = std::clamp(s.flutter, 0.0f, 1.0f);
  toneTarget = std::clamp(s.tone, -1.0f, 1.0f);
  mixTarget = std::clamp(s.mix, 0.0f, 1.0f);
  auto settle = [this] {
    if (pendingVoices < 0 && pendingEnsemble < 0 && pendingSacred < 0) dipTarget = 1.0f;
  };
  const int v = std::clamp(s.voices, 1, kMaxVoices);
  if (ensemble > 0 || v == voices) {
    pendingVoices = -1;
    settle();
  } else {
    pendingVoices = v;
    dipTarget = 0.0f;
  }
  const int sc = std::clamp(s.sacred, 0, 3);
  if (sc == sacred) {
    pendingSacred = -1;
    settle();
  } else if (sc != pendingSacred) {
    if (hasRun) {
      pendingSacred = sc;
      dipTarget = 0.0f;
    } else {
      sacred = sc;
    }
  }
  const int e = std::clamp(s.ensemble, 0, 4);
  if (e == ensemble) {
    pendingEnsemble = -1;
    settle();
  } else if (e != pendingEnsemble) {
    if (hasRun) {
      pendingEnsemble = e;
      dipTarget = 0.0f;
    } else {
      ensemble = e;
    }
  }
}

void Chorus::dipTick_(int n) {
  if (pendingVoices >= 0 && dipGain <= 0.000001f) {
    const int old = voices;
    voices = pendingVoices;
    pendingVoices = -1;
    if (old == 1 && voices > 1) dcStateMulti = dcStateSingle;
    if (voices == 1 && old > 1) dcStateSingle = dcStateMulti;
    if (pendingEnsemble >= 0) ensemble = pendingEnsemble;
    if (pendingSacred >= 0) sacred = pendingSacred;
    pendingEnsemble = pendingSacred = -1;
    dipTarget = 1.0f;
  } else if (pendingVoices < 0 && (pendingEnsemble >= 0 || pendingSacred >= 0) && dipGain <= 0.000001f) {
    if (pendingEnsemble >= 0) ensemble = pendingEnsemble;
    if (pendingSacred >= 0) sacred = pendingSacred;
    pendingEnsemble = pendingSacred = -1;
    dipTarget = 1.0f;
  }
  if (holdSamples > 0) {
    holdSamples -= n;
    if (holdSamples <= 0) {
      holdSamples = 0;
      dipTarget = 1.0f;
    }
  }
  const float start = dipGain;
  dipChunkStart = start;
  const bool closing = dipTarget < start;
  const float step = static_cast<float>(n) / std::max(static_cast<float>((closing ? 0.005 : 0.01) * sampleRate), 1.0f);
  dipGain = closing ? std::max(start - step, dipTarget) : std::min(start + step, dipTarget);
  dipStep = n > 0 ? (dipGain - start) / static_cast<float>(n) : 0.0f;
}

void Chorus::control_(int n, float& fm, float& slew) {
  float r = rate;
  if (ensemble > 0) {
    const Ensemble& row = kEns[static_cast<std::size_t>(std::min(ensemble, 4) - 1)];
    depthSmoothed = row.depthMs * 0.001f * static_cast<float>(sampleRate);
    voices = row.voices;
    spreadSmoothed = spreadTarget = row.spread;
    stereoSmoothed = row.stereoMs;
    r = row.rate;
  }
  if (jitterAmount > 0.001f) {
    const int period = std::max(1, static_cast<int>(0.05 * sampleRate));
    jitterCounter += n;
    bool drew = false;
    while (jitterCounter >= period) {
      xorshift(jitterSeed);
      jitterCounter -= period;
      drew = true;
    }
    if (drew) jitterValue = (static_cast<float>(jitterSeed & 0xFFFFFFu) * (1.0f / 16777216.0f) - 0.5f) * 2.0f * 0.05f;
    r = std::max(r * (1.0f + jitterAmount * jitterValue), 0.001f);
  }
  float w = 0.0f, f = 0.0f;
  if (wow > 0.001f) {
    phaseW_ += incW_ * n;
    phaseW_ -= std::floor(phaseW_);
    w = std::sin(kTwoPi * static_cast<float>(phaseW_));
  }
  if (flutter > 0.001f) {
    phaseF_ += incF_ * n;
    phaseF_ -= std::floor(phaseF_);
    f = std::sin(kTwoPi * static_cast<float>(phaseF_));
  }
  const float rr = r * (1.0f + 0.2f * wow * w);
  incA_ = std::max(rr, 0.0f) / sampleRate;
  fm = 1.0f + 0.3f * flutter * f;
  slew = 4.0f * kPi * std::max(rr, 0.01f) / static_cast<float>(sampleRate);
  const float baseT = (1.0f - tzfSmoothed) * baseDelayTarget;
  const float stereoT = stereoSmoothed * 0.001f * static_cast<float>(sampleRate);
  const float depthT = depthSmoothed;
  if (!rampsReady) {
    rampBase = baseT;
    rampStereo = stereoT;
    rampDepth = depthT;
    rampDepthMod = fm;
    rampModDepth = depthT * fm;
    rampsReady = true;
  }
  const float inv = 1.0f / static_cast<float>(n);
  baseStep_ = std::clamp((baseT - rampBase) * inv, -kMaxBaseStep, kMaxBaseStep);
  stereoStep_ = std::clamp((stereoT - rampStereo) * inv, -kMaxBaseStep, kMaxBaseStep);
  depthStep_ = std::clamp((depthT - rampDepth) * inv, -kMaxDepthStep, kMaxDepthStep);
  fmStep_ = (fm - rampDepthMod) * inv;
}

float Chorus::read_(const std::vector<float>& line, float d) const {
  d = std::clamp(d, 0.0f, static_cast<float>(lineLength - 4));
  const int p = static_cast<int>(d);
  const float f = d - static_cast<float>(p);
  int i0 = f > 0.0f ? writePos - p - 1 : writePos - p;
  const float t = f > 0.0f ? 1.0f - f : 0.0f;
  auto at = [&](int i) {
    i %= lineLength;
    if (i < 0) i += lineLength;
    return line[static_cast<std::size_t>(i)];
  };
  return cubic(at(i0 - 1), at(i0), at(i0 + 1), at(i0 + 2), t);
}

void Chorus::clearTone_() {
  for (auto& s : tone_) s.clear();
}

void Chorus::updateTone_(float prevTone) {
  toneChanged = std::abs(toneSmoothed - prevTone) > 0.0000001f;
  toneActive = std::abs(toneSmoothed) > 0.001f || toneChanged;
  if (!toneActive) {
    clearTone_();
    toneDirty = false;
    return;
  }
  const double g = 6.0 * toneSmoothed;
  toneTo_[0].shelf(sampleRate, 400.0, 0.7, -g, false);
  toneTo_[2].shelf(sampleRate, 2500.0, 0.7, g, true);
  if (toneChanged) {
    toneFrom_[0].shelf(sampleRate, 400.0, 0.7, -6.0 * prevTone, false);
    toneFrom_[2].shelf(sampleRate, 2500.0, 0.7, 6.0 * prevTone, true);
  } else {
    toneFrom_[0] = toneTo_[0];
    toneFrom_[2] = toneTo_[2];
  }
  toneDirty = false;
}

void Chorus::process(float* left, float* right, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(left[i])) left[i] = 0.0f;
    if (!std::isfinite(right[i])) right[i] = 0.0f;
  }
  hasRun = true;
  idleFresh = false;
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    processChunk_(left + done, right + done, m);
    done += m;
  }
}

void Chorus::processChunk_(float* left, float* right, int n) {
  if (n <= 0 || lineLength <= 8) return;
  dipTick_(n);
  const float sr = static_cast<float>(sampleRate);
  const float a = smoothing(n, 0.05, sampleRate);
  const float mixStart = mixSmoothed;
  spreadSmoothed += a * (spreadTarget - spreadSmoothed);
  depthSmoothed += a * (depthTarget - depthSmoothed);
  mixSmoothed += a * (mixTarget - mixSmoothed);
  feedbackSmoothed += a * (feedbackTarget - feedbackSmoothed);
  widthSmoothed += a * (widthTarget - widthSmoothed);
  const float mixEnd = mixSmoothed;
  bbdLowpassCoef = 1.0f - std::exp(-kTwoPi * 12000.0f * std::pow(3.0f, -std::clamp(bbdSmoothed, 0.0f, 1.0f)) / sr);
  stereoSmoothed += a * (stereoTarget - stereoSmoothed);
  const float tzfStart = tzfSmoothed;
  tzfSmoothed += a * (tzfTarget - tzfSmoothed);
  const float tzfEnd = tzfSmoothed;
  const float brillStart = brillianceSmoothed;
  if (std::abs(brillianceTarget - brillianceSmoothed) > 0.00001f) {
    brillianceSmoothed += a * (brillianceTarget - brillianceSmoothed);
    if (std::abs(brillianceTarget - brillianceSmoothed) <= 0.00001f) brillianceSmoothed = brillianceTarget;
    brillianceCoef = std::clamp(1.0f - std::exp(-kTwoPi * 6000.0f * std::pow(0.166f, brillianceSmoothed) / sr), 0.0f, 1.0f);
  }
  const float brillEnd = brillianceSmoothed;
  const float prevTone = toneSmoothed;
  if (std::abs(toneTarget - toneSmoothed) > 0.0001f) {
    toneSmoothed += a * (toneTarget - toneSmoothed);
    toneDirty = true;
  } else if (toneChanged) {
    toneDirty = true;
  }
  // Silence watch: flush the lines once a tail has died away.
  float peak = 0.0f;
  for (int i = 0; i < n; ++i) peak = std::max(peak, std::max(std::abs(left[i]), std::abs(right[i])));
  if (peak >= 0.00001f) {
    silenceCounter = 0;
  } else {
    silenceCounter += n;
    if (silenceCounter > static_cast<int>(0.1 * sampleRate)) {
      float linePeak = 0.0f;
      for (int i = 0; i < lineLength; ++i)
        linePeak = std::max(linePeak, std::max(std::abs(lineLeft[static_cast<std::size_t>(i)]),
                                               std::abs(lineRight[static_cast<std::size_t>(i)])));
      if (linePeak > 0.0001f) {
        silenceCounter = static_cast<int>(0.08 * sampleRate);
      } else {
        silenceCounter = kSilenceFlushed;
        std::fill(lineLeft.begin(), lineLeft.end(), 0.0f);
        std::fill(lineRight.begin(), lineRight.end(), 0.0f);
        brillianceState.fill(0.0f);
        dcStateSingle.fill(0.0f);
        envelope.fill(0.0f);
      }
    }
  }
  float fm = 1.0f, slew = 0.0f;
  control_(n, fm, slew);
  if (toneDirty) updateTone_(prevTone);
  const float c10 = smoothing(1, 0.01, sampleRate);
  const int v = voices;
  const bool multi = v > 1;

  // Voice tables.
  std::array<float, kMaxVoices> pk{}, cosk{}, sink{}, gL{}, gR{}, wk{};
  float compL = 1.0f, compR = 1.0f;
  if (multi) {
    float sl = 0.0f, srr = 0.0f, ql = 0.0f, qr = 0.0f;
    const int h = (v + 1) / 2 - 1;
    for (int k = 0; k < v; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      float p = 0.0f;
      switch (sacred) {
      case 1:
        p = wrap01(k * 0.618034);
        break;
      case 2:
        p = wrap01(k * 0.381966);
        break;
      case 3:
        p = wrap01(k / M_PI);
        break;
      default:
        p = static_cast<float>(k) / static_cast<float>(v);
      }
      pk[kk] = p;
      cosk[kk] = fastSin(kTwoPi * p + kPi * 0.5f);
      sink[kk] = fastSin(kTwoPi * p);
      const float u = 2.0f * static_cast<float>(k) / static_cast<float>(v - 1) - 1.0f;
      gL[kk] = 0.5f - 0.5f * spreadSmoothed * u;
      gR[kk] = 0.5f + 0.5f * spreadSmoothed * u;
      sl += gL[kk];
      srr += gR[kk];
      ql += gL[kk] * gL[kk];
      qr += gR[kk] * gR[kk];
      wk[kk] = v == 2 ? 1.0f : 1.0f - static_cast<float>(k / 2) / static_cast<float>(h);
    }
    const float c = std::clamp(depthSmoothed * fm * 6000.0f / sr, 0.0f, 1.0f);
    float normL = (1.0f - c) * sl + c * std::sqrt(std::max(ql, 1e-12f));
    float normR = (1.0f - c) * srr + c * std::sqrt(std::max(qr, 1e-12f));
    if (!(normL > 1e-12f)) normL = 1e-12f;
    if (!(normR > 1e-12f)) normR = 1e-12f;
    compL = sl / normL;
    compR = srr / normR;
  }

  const float invN = 1.0f / static_cast<float>(n);
  auto& bbdLp = multi ? bbdLowpassMulti : bbdLowpassSingle;
  auto& dc = multi ? dcStateMulti : dcStateSingle;
  const bool bbdOn = bbdTarget >= 0.0001f || bbdSmoothed >= 0.0001f;
  for (int i = 0; i < n; ++i) {
    const float k = static_cast<float>(i + 1) * invN;
    const float mix = mixStart + k * (mixEnd - mixStart);
    const float z = tzfStart + k * (tzfEnd - tzfStart);
    const float beta = brillStart + k * (brillEnd - brillStart);
    const float dip = dipChunkStart + static_cast<float>(i + 1) * dipStep;
    rampBase += baseStep_;
    rampStereo += stereoStep_;
    rampDepth += depthStep_;
    rampDepthMod += fmStep_;
    rampModDepth = rampDepth * rampDepthMod;
    const float c = rampBase, D = rampModDepth, s = rampStereo;
    const float tA = tickA_();
    const float tB = tickB_();
    const float xL = left[i], xR = right[i];
    float xc[2] = {xL, xR};
    if (bbdOn) {
      for (int ch = 0; ch < 2; ++ch) {
        bbdSmoothed += smoothCoef * (bbdTarget - bbdSmoothed);
        envelope[static_cast<std::size_t>(ch)] += c10 * (std::abs(xc[ch]) - envelope[static_cast<std::size_t>(ch)]);
        xc[ch] = xc[ch] * (1.0f - bbdSmoothed) + bbdSmoothed * xc[ch] / std::sqrt(envelope[static_cast<std::size_t>(ch)] + 0.1f);
      }
    }
    const float centre = std::max(c, std::abs(s) + 2.0f);
    float wet[2] = {0.0f, 0.0f};
    float env[2] = {0.0f, 0.0f};
    if (!multi) {
      if (nativeSine) {
        lfoValueA = tA;
        lfoValueB = tB;
      } else {
        lfoValueA += std::clamp(tA - lfoValueA, -slew, slew);
        lfoValueB += std::clamp(tB - lfoValueB, -slew, slew);
      }
      const float dL = std::max(centre + D * (2.0f + lfoValueA) + s, 2.0f);
      const float dR = std::max(centre + D * (2.0f - lfoValueA) - s, 2.0f);
      const float nL = z < 0.999999f ? read_(lineLeft, dL) : 0.0f;
      const float nR = z < 0.999999f ? read_(lineRight, dR) : 0.0f;
      if (z > 0.001f) {
        const float q = D + 4.0f + std::abs(s);
        const float refL = q + s, refR = q - s;
        const float modL = std::max(refL + D * lfoValueA, 2.0f), modR = std::max(refR - D * lfoValueA, 2.0f);
        const float tzL = 0.5f * (read_(lineLeft, refL) + read_(lineLeft, modL));
        const float tzR = 0.5f * (read_(lineRight, refR) + read_(lineRight, modR));
        wet[0] = (1.0f - z) * nL + z * tzL;
        wet[1] = (1.0f - z) * nR + z * tzR;
        env[0] = (1.0f - z) * dL + z * 0.5f * (refL + modL);
        env[1] = (1.0f - z) * dR + z * 0.5f * (refR + modR);
      } else {
        wet[0] = nL;
        wet[1] = nR;
        env[0] = dL;
        env[1] = dR;
      }
    } else {
      const double phaseNow = phaseA_;
      std::array<float, kMaxVoices> m{};
      for (int q = 0; q < v; ++q) {
        const std::size_t qq = static_cast<std::size_t>(q);
        if (nativeSine) {
          m[qq] = tA * cosk[qq] + tB * sink[qq];
          voiceMod[qq] = m[qq];
        } else {
          voiceMod[qq] += std::clamp(shape_(phaseNow + pk[qq]) - voiceMod[qq], -slew, slew);
          m[qq] = voiceMod[qq];
        }
      }
      const float q = D + 4.0f + std::abs(s);
      const float refL = q + s, refR = q - s;
      const float rhoL = z > 0.001f ? read_(lineLeft, refL) : 0.0f;
      const float rhoR = z > 0.001f ? read_(lineRight, refR) : 0.0f;
      float gsL = 0.0f, gsR = 0.0f, eL = 0.0f, eR = 0.0f;
      for (int vv = 0; vv < v; ++vv) {
        const std::size_t qq = static_cast<std::size_t>(vv);
        const float tapL = std::max(centre + D * (2.0f + m[qq]) + s * wk[qq], 2.0f);
        const float tapR = std::max(centre + D * (2.0f + m[qq]) - s * wk[qq], 2.0f);
        float lk = read_(lineLeft, tapL), rk = read_(lineRight, tapR);
        float elk = tapL, erk = tapR;
        if (z > 0.001f) {
          const float modL = std::max(refL + D * m[qq], 2.0f), modR = std::max(refR + D * m[qq], 2.0f);
          lk = (1.0f - z) * lk + z * 0.5f * (rhoL + read_(lineLeft, modL));
          rk = (1.0f - z) * rk + z * 0.5f * (rhoR + read_(lineRight, modR));
          elk = (1.0f - z) * tapL + z * 0.5f * (refL + modL);
          erk = (1.0f - z) * tapR + z * 0.5f * (refR + modR);
        }
        wet[0] += gL[qq] * lk;
        wet[1] += gR[qq] * rk;
        gsL += gL[qq];
        gsR += gR[qq];
        eL += gL[qq] * elk;
        eR += gR[qq] * erk;
      }
      wet[0] *= 2.0f / static_cast<float>(v);
      wet[1] *= 2.0f / static_cast<float>(v);
      env[0] = gsL > 1e-9f ? eL / gsL : 0.0f;
      env[1] = gsR > 1e-9f ? eR / gsR : 0.0f;
    }
    // Feedback, darkened by the brilliance low-pass, and the line writes.
    float w[2];
    for (int ch = 0; ch < 2; ++ch) {
      const std::size_t cc = static_cast<std::size_t>(ch);
      brillianceState[cc] += brillianceCoef * (wet[ch] - brillianceState[cc]);
      const float fb = (1.0f - beta) * wet[ch] + beta * brillianceState[cc];
      w[ch] = xc[ch] + feedbackSmoothed * fb * (multi ? dip : 1.0f);
      if (bbdSmoothed > 0.0001f) {
        const float g = 1.0f + 0.5f * bbdSmoothed;
        const float u = std::clamp(g * w[ch], -3.0f, 3.0f);
        w[ch] = (1.0f - bbdSmoothed) * w[ch] + bbdSmoothed * (u * (27.0f + u * u) / (27.0f + 9.0f * u * u)) / g;
      }
    }
    if (!std::isfinite(w[0]) || !std::isfinite(w[1])) {
      brillianceState.fill(0.0f);
      envelope.fill(0.0f);
      dc.fill(0.0f);
      for (auto* l : {&lineLeft, &lineRight, &envLineLeft, &envLineRight}) std::fill(l->begin(), l->end(), 0.0f);
    } else {
      lineLeft[static_cast<std::size_t>(writePos)] = w[0];
      lineRight[static_cast<std::size_t>(writePos)] = w[1];
    }
    envLineLeft[static_cast<std::size_t>(writePos)] = envelope[0];
    envLineRight[static_cast<std::size_t>(writePos)] = envelope[1];
    if (multi) writePos = writePos + 1 >= lineLength ? 0 : writePos + 1;
    float y[2] = {wet[0] * (multi ? compL : 1.0f), wet[1] * (multi ? compR : 1.0f)};
    for (int ch = 0; ch < 2; ++ch) {
      const std::size_t cc = static_cast<std::size_t>(ch);
      if (bbdOn) {
        bbdSmoothed += smoothCoef * (bbdTarget - bbdSmoothed);
        const int md = env[ch] < 0.0f ? 0 : static_cast<int>(std::min(env[ch], static_cast<float>(lineLength - 2)) + 0.5f);
        int idx = (writePos - md) % lineLength;
        if (idx < 0) idx += lineLength;
        const float ed = (ch == 0 ? envLineLeft : envLineRight)[static_cast<std::size_t>(idx)];
        y[ch] = y[ch] * (1.0f - bbdSmoothed) + bbdSmoothed * y[ch] * std::sqrt(ed + 0.1f);
      }
      if (bbdSmoothed > 0.0001f) {
        bbdLp[cc] += bbdLowpassCoef * (y[ch] - bbdLp[cc]);
        y[ch] = (1.0f - bbdSmoothed) * y[ch] + bbdSmoothed * bbdLp[cc];
      }
      dc[cc] += dcCoef * (y[ch] - dc[cc]);
      y[ch] -= dc[cc];
    }
    if (!multi) writePos = writePos + 1 >= lineLength ? 0 : writePos + 1;
    if (toneActive) {
      if (toneChanged) {
        auto lerp = [k](const Section& a0, const Section& b0, Section& out) {
          out.b0 = a0.b0 + k * (b0.b0 - a0.b0);
          out.b1 = a0.b1 + k * (b0.b1 - a0.b1);
          out.b2 = a0.b2 + k * (b0.b2 - a0.b2);
          out.a1 = a0.a1 + k * (b0.a1 - a0.a1);
          out.a2 = a0.a2 + k * (b0.a2 - a0.a2);
        };
        lerp(toneFrom_[0], toneTo_[0], tone_[0]);
        lerp(toneFrom_[0], toneTo_[0], tone_[1]);
        lerp(toneFrom_[2], toneTo_[2], tone_[2]);
        lerp(toneFrom_[2], toneTo_[2], tone_[3]);
      } else {
        for (int f = 0; f < 4; ++f) {
          const Section& src = toneTo_[f < 2 ? 0 : 2];
          Section& dst = tone_[static_cast<std::size_t>(f)];
          dst.b0 = src.b0;
          dst.b1 = src.b1;
          dst.b2 = src.b2;
          dst.a1 = src.a1;
          dst.a2 = src.a2;
        }
      }
      y[0] = tone_[0].run(tone_[2].run(y[0]));
      y[1] = tone_[1].run(tone_[3].run(y[1]));
    }
    if (widthSmoothed < 0.999f) {
      const float mid = 0.5f * (y[0] + y[1]);
      y[0] = mid + widthSmoothed * (y[0] - mid);
      y[1] = mid + widthSmoothed * (y[1] - mid);
    }
    const float gd = fastSin(mix * kPi * 0.5f + kPi * 0.5f);
    const float gw = fastSin(mix * kPi * 0.5f);
    left[i] = gd * xL + gw * dip * y[0];
    right[i] = gd * xR + gw * dip * y[1];
  }
}

void Chorus::idleClockReset() {
  phaseA_ = 0.0;
  phaseB_ = 0.25;
  phaseW_ = 0.0;
  phaseF_ = 0.33;
  jitterSeed = 0xC0FFEE13u;
  jitterCounter = 0;
  jitterValue = 0.0f;
  rampsReady = false;
  idleClock = 0;
  idleFresh = true;
}

void Chorus::idleClockTick(int n) {
  if (n <= 0) return;
  if (idleFresh) {
    spreadSmoothed = spreadTarget;
    stereoSmoothed = stereoTarget;
    tzfSmoothed = tzfTarget;
    depthSmoothed = depthTarget;
    if (pendingVoices >= 0) voices = pendingVoices;
    if (pendingEnsemble >= 0) ensemble = pendingEnsemble;
    if (pendingSacred >= 0) sacred = pendingSacred;
    pendingVoices = pendingEnsemble = pendingSacred = -1;
    hasRun = false;
    holdSamples = 0;
    dipGain = dipTarget = dipChunkStart = 1.0f;
    dipStep = 0.0f;
    rampsReady = false;
    lfoValueA = shape_(0.0);
    lfoValueB = shape_(0.25);
    voiceMod.fill(lfoValueA);
    idleFresh = false;
  }
  hasRun = true;
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    dipTick_(m);
    const float a = smoothing(m, 0.05, sampleRate);
    depthSmoothed += a * (depthTarget - depthSmoothed);
    spreadSmoothed += a * (spreadTarget - spreadSmoothed);
    stereoSmoothed += a * (stereoTarget - stereoSmoothed);
    tzfSmoothed += a * (tzfTarget - tzfSmoothed);
    float fm = 1.0f, slew = 0.0f;
    control_(m, fm, slew);
    float tA = 0.0f, tB = 0.0f;
    for (int i = 0; i < m; ++i) {
      rampBase += baseStep_;
      rampStereo += stereoStep_;
      rampDepth += depthStep_;
      rampDepthMod += fmStep_;
      rampModDepth = rampDepth * rampDepthMod;
      tA = tickA_();
      tB = tickB_();
      if (voices <= 1) {
        if (nativeSine) {
          lfoValueA = tA;
          lfoValueB = tB;
        } else {
          lfoValueA += std::clamp(tA - lfoValueA, -slew, slew);
          lfoValueB += std::clamp(tB - lfoValueB, -slew, slew);
        }
      }
    }
    done += m;
  }
  idleClock += n;
}

Chorus::ModState Chorus::saveMod_() const {
  return {phaseA_,  phaseB_,       phaseW_,    phaseF_,    lfoValueA,  lfoValueB,   voiceMod,
          jitterSeed, jitterCounter, jitterValue, rampBase, rampModDepth, rampStereo, rampDepth,
          rampDepthMod, rampsReady, shValueA_, shValueB_};
}

void Chorus::restoreMod_(const ModState& m) {
  phaseA_ = m.phaseA;
  phaseB_ = m.phaseB;
  phaseW_ = m.phaseW;
  phaseF_ = m.phaseF;
  lfoValueA = m.valueA;
  lfoValueB = m.valueB;
  voiceMod = m.voiceMod;
  jitterSeed = m.jitterSeed;
  jitterCounter = m.jitterCounter;
  jitterValue = m.jitterValue;
  rampBase = m.rampBase;
  rampModDepth = m.rampModDepth;
  rampStereo = m.rampStereo;
  rampDepth = m.rampDepth;
  rampDepthMod = m.rampDepthMod;
  rampsReady = m.rampsReady;
  shValueA_ = m.shValueA;
  shValueB_ = m.shValueB;
}

void Chorus::resumeAfterIdle(std::int64_t n) {
  const std::int64_t clock = idleClock;
  const double pa = phaseA_, pb = phaseB_, pw = phaseW_, pf = phaseF_;
  std::int64_t m = 0;
  double a0 = pa, b0 = pb, w0 = pw, f0 = pf;
  if (clock >= 1) {
    const ModState saved = saveMod_();
    reset();
    restoreMod_(saved);
    idleClock = 0;
    idleFresh = false;
    if (n <= clock) return;
    m = n - clock;
  } else {
    reset();
    m = std::max<std::int64_t>(n - clock, 0);
  }
  const double dt = sampleRate > 0.0 ? static_cast<double>(m) / sampleRate : 0.0;
  const double r = ensemble > 0 ? kEns[static_cast<std::size_t>(std::min(ensemble, 4) - 1)].rate : rate;
  auto adv = [](double p, double d) {
    double v = p + d;
    v -= std::floor(v);
    float f = static_cast<float>(v);
    f -= std::floor(f);
    return static_cast<double>(f);
  };
  phaseA_ = adv(a0, dt * r);
  phaseB_ = adv(b0, dt * r);
  phaseW_ = adv(w0, dt * kWowRate);
  phaseF_ = adv(f0, dt * kFlutterRate);
  lfoValueA = shape_(phaseA_);
  lfoValueB = shape_(phaseB_);
  voiceMod.fill(lfoValueA);
}

void Chorus::wake(bool timedIdle, bool needsReset, std::int64_t idleSamples, bool firstBlock) {
  const bool keep = timedIdle && needsReset;
  const ModState saved = saveMod_();
  const bool hadClock = idleClock > 0;
  if (timedIdle) {
    if (needsReset) reset();
    resumeAfterIdle(idleSamples);
  } else {
    reset();
  }
  if (keep && hadClock) {
    restoreMod_(saved);
    idleClock = 0;
  }
  if (firstBlock) {
    mixSmoothed = mixTarget;
  } else {
    dipGain = dipTarget = dipChunkStart = dipStep = 0.0f;
    holdSamples = static_cast<int>(std::abs(stereoTarget) * 0.001f * static_cast<float>(sampleRate) +
                                   2.0f * baseDelayTarget + 2.0f * depthTarget) +
                  128;
  }
}

} // namespace vxnode::timefx
