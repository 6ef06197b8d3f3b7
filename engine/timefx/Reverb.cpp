#include "engine/timefx/Reverb.h"

#include <algorithm>
#include <cmath>

#include "engine/timefx/Sinc.h"
#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
constexpr double kLineSeconds = 0.64000004529953;
constexpr float kDesignRate = 44100.0f;
constexpr float kHadamardScale = 0.35355338f;
constexpr float kSizeScaleAtDefault = 5.2780303955078125f;
constexpr double kAlignSeconds = 0.011609977324263039;
constexpr std::array<std::array<float, 8>, 10> kTables = {{
    {29.7f, 37.1f, 41.1f, 43.7f, 53.1f, 59.3f, 61.9f, 67.3f},
    {21, 34, 47, 55, 63, 76, 83, 89},
    {31, 41, 59, 29, 53, 58, 43, 67},
    {25, 40.4f, 53.8f, 75, 65.45f, 80.9f, 47.5f, 57.5f},
    {33, 39, 47, 59, 63, 69, 79, 86},
    {23, 31, 41, 47, 53, 61, 71, 79},
    {46, 28, 20, 19, 15, 13, 11, 9},
    {73, 79, 83, 89, 71, 67, 61, 53},
    {17, 19, 23, 26, 29, 22, 21, 18},
    {5, 7, 8, 9, 11, 12, 6, 10},
}};
constexpr std::array<std::array<float, 6>, 10> kErMs = {{
    {7, 11, 17, 23, 31, 41},
    {5, 8, 13, 21, 34, 55},
    {3, 9, 15, 22, 31, 47},
    {6, 10, 16, 26, 42, 68},
    {3, 6, 9, 18, 27, 36},
    {5, 7, 11, 17, 23, 29},
    {5.7f, 7.1f, 9.5f, 12.5f, 15.2f, 19.2f},
    {30, 47, 63, 81, 102, 128},
    {4, 8, 13, 17, 21, 25},
    {1.5f, 3, 5, 7, 9, 12},
}};
constexpr std::array<int, 6> kDiffBase = {211, 154, 560, 410, 313, 679};
constexpr std::array<float, 6> kDiffLfoMul = {2.896f, 3.632f, 4.688f, 5.872f, 6.704f, 7.472f};
constexpr std::array<float, 8> kLineLfoMul = {2.096f, 2.864f, 3.376f, 3.856f, 4.432f, 4.688f, 5.072f, 5.648f};
// Algorithm constants: diffusion, damping, size and modulation shifts.
constexpr std::array<std::array<float, 4>, 5> kAlgorithms = {{
    {0.0f, 0.0f, 0.0f, 0.0f},
    {0.1f, -0.1f, 0.05f, 0.1f},
    {-0.05f, 0.0f, 0.08f, 0.2f},
    {-0.15f, 0.1f, -0.05f, -0.1f},
    {0.17f, 0.0f, 0.1f, 0.4f},
}};
constexpr int kSpring = 4;

bool isPrime(int n) {
  if (n == 2 || n == 3) return true;
  if (n < 2 || n % 2 == 0) return false;
  for (int d = 3; d * d <= n; d += 2)
    if (n % d == 0) return false;
  return true;
}

float onePoleCoef(float hz, double rate) {
  return std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * hz / rate)), 0.0f, 1.0f);
}

float crossCoef(float x, double rate) { return onePoleCoef(x < 0.0f ? 200.0f : 200.0f + 8000.0f * std::min(1.0f, x), rate); }

float t60Gain(float samples, float seconds, double rate) {
  return std::min(0.9995f, static_cast<float>(std::pow(10.0, -3.0 * samples / (seconds * rate))));
}
} // namespace

Reverb::Reverb() = default;

void Reverb::prepare(double rate) {
  holdFadeCoef = matrixCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * rate)));
  holdFade = 0.0f;
  matrixBlend = static_cast<float>(set_.matrix);
  for (auto* v : {&dryCopyL, &dryCopyR, &irInL, &irInR}) v->assign(kScratch, 0.0f);
  const int align = static_cast<int>(std::llround(rate * kAlignSeconds));
  irAlignLen = std::max(0, align - VXConvolver::kBlock);
  irAlignL.assign(static_cast<std::size_t>(std::max(1, irAlignLen)), 0.0f);
  irAlignR.assign(static_cast<std::size_t>(std::max(1, irAlignLen)), 0.0f);
  irAlignPos = 0;
  sampleRate = rate;
  rate8k_ = static_cast<float>(std::max(rate, 8000.0));
  gateRelease = fastExp2(-7.0f * 1.442695f / std::max(1.0f, set_.gateMs * 0.001f * static_cast<float>(rate)));
  convolver_.init(rate);
  const int lineCap = std::max(8, static_cast<int>(rate * kLineSeconds));
  for (auto& l : lines) l.assign(static_cast<std::size_t>(lineCap), 0.0f);
  lineWrite.fill(0);
  rebuildLineLengths();
  for (int k = 0; k < kDiffusers; ++k) {
    const double v = rate * kDiffBase[static_cast<std::size_t>(k)] / kDesignRate;
    const int n = std::max(8, static_cast<int>(std::floor(v)));
    const float f = std::floor(v) >= 8 ? static_cast<float>(v - std::floor(v)) : 0.0f;
    const std::size_t kk = static_cast<std::size_t>(k);
    diffLen[kk] = n;
    diffFrac[kk] = f;
    diffFracHigh[kk] = f >= 0.5f;
    const float d = f >= 0.5f ? f : f + 1.0f;
    diffApCoef[kk] = (1.0f - d) / (1.0f + d);
    diffusers[kk].assign(static_cast<std::size_t>(n + 4), 0.0f);
    diffWrite[kk] = 0;
    diffApState[kk] = 0.0f;
  }
  vxsinc::table();
  predelayLen = static_cast<int>(0.5 * rate) + 4;
  predelayMid.assign(static_cast<std::size_t>(predelayLen), 0.0f);
  predelaySide.assign(static_cast<std::size_t>(predelayLen), 0.0f);
  predelayWrite = 0;
  // The reverse arrays of the network and of the response path are both
  // sized here, whatever response is loaded, so no load ever re-creates them.
  const int rev = static_cast<int>(2.0 * rate);
  for (auto* v : {&reverseL, &reverseR, &irReverseL, &irReverseR}) v->assign(static_cast<std::size_t>(rev), 0.0f);
  shimmerLen = static_cast<int>(0.25 * rate) + 4;
  shimmerBuf.assign(static_cast<std::size_t>(shimmerLen), 0.0f);
  grainLen = std::max(64.0f, 0.2f * static_cast<float>(shimmerLen));
  predelaySamples = std::min(std::max(0.0f, static_cast<float>(0.01 * rate)), std::max(0.0f, predelayLen - 2.0f));
  sizeScale = 5.278f;
  lowCutHzSmoothed = 20.0f;
  highCutHzSmoothed = 20000.0f;
  tiltApplied = 0.0f;
  midGainApplied = 1.0f;
  designMid_();
  designTilt_();
  reset();
}

void Reverb::designMid_() {
  for (auto& s : midEq) {
    s.peak(sampleRate, 800.0, 0.7, (midGainApplied - 1.0f) * 8.0f);
  }
}

void Reverb::designTilt_() {
  for (int k = 0; k < 4; ++k) {
    const bool high = k >= 2;
    const double db = high ? tiltApplied / 2.0 : -tiltApplied / 2.0;
    tiltWet[static_cast<std::size_t>(k)].shelf(sampleRate, 1000.0, 0.7, db, high);
    tiltIr[static_cast<std::size_t>(k)].shelf(sampleRate, 1000.0, 0.7, db, high);
  }
}

void Reverb::rebuildLineLengths() {
  cachedTLow = cachedTHigh = -1.0f;
  const int c = lines[0].empty() ? 0 : static_cast<int>(lines[0].size());
  const float r = roomApplied;
  const float k = static_cast<float>(sampleRate / kDesignRate);
  const int set = currentSet < 0 || currentSet == 10 ? 0 : std::min(currentSet, 9);
  const auto& ms = kTables[static_cast<std::size_t>(set)];
  const int h = static_cast<int>(std::ceil(r * 0.33f * k * 2500.0f));
  bool capped = false;
  int cap = 0;
  float t = 1.0f;
  if (c >= 1) {
    cap = static_cast<int>(std::floor((c - h - 8) / k));
    if (cap >= 17) {
      capped = true;
      float longest = 0.0f;
      for (float m : ms) longest = std::max(longest, r * m * 0.001f * kDesignRate);
      if (static_cast<float>(cap) < longest) t = static_cast<float>(cap) / longest;
    }
  }
  std::array<int, kLines> chosen{};
  for (int i = 0; i < kLines; ++i) {
    const std::size_t ii = static_cast<std::size_t>(i);
    int j = static_cast<int>(t * ms[ii] * r * 0.001f * kDesignRate);
    if (capped && cap < std::max(8, j)) j = cap;
    j = std::max(8, j);
    auto taken = [&](int v) {
      for (int q = 0; q < i; ++q)
        if (chosen[static_cast<std::size_t>(q)] == v) return true;
      return false;
    };
    int prime = j;
    for (int s = 0; s < j - 1; ++s) {
      const int up = j + s;
      if ((up & 1) && isPrime(up) && !taken(up)) {
        prime = up;
        break;
      }
      const int down = j - s;
      if (down > 1 && isPrime(down) && !taken(down)) {
        prime = down;
        break;
      }
    }
    if (capped && prime > cap) prime = std::max(8, cap);
    chosen[ii] = prime;
    const double v = static_cast<double>(k) * prime;
    int len = static_cast<int>(std::floor(v));
    bool limited = false;
    if (capped && c - h - 8 < std::max(8, len)) {
      len = c - h - 8;
      limited = true;
    }
    if (len < 8) {
      len = 8;
      limited = true;
    }
    lineLen[ii] = len;
    lineModRoom[ii] = std::max(0, std::min(len - 32, h));
    lineRing[ii] = len + lineModRoom[ii] + 4;
    if (capped) lineRing[ii] = std::min(lineRing[ii], c);
    if (c >= 1) lineRing[ii] = std::min(lineRing[ii], c);
    const float f = limited ? 0.0f : static_cast<float>(v - std::floor(v));
    lineFrac[ii] = f;
    lineFracHigh[ii] = f >= 0.5f;
    const float d = f >= 0.5f ? f : f + 1.0f;
    lineApCoef[ii] = (1.0f - d) / (1.0f + d);
    lineApState[ii] = 0.0f;
    if (lineWrite[ii] >= lineRing[ii]) lineWrite[ii] = 0;
  }
}

void Reverb::applySacredNow_(int set) {
  currentSet = set;
  rebuildLineLengths();
  for (int i = 0; i < kLines; ++i) {
    const std::size_t ii = static_cast<std::size_t>(i);
    std::fill(lines[ii].begin(), lines[ii].end(), 0.0f);
    lineWrite[ii] = 0;
    lineApState[ii] = 0.0f;
    xoverState[ii] = 0.0f;
    lowCutState[ii] = 0.0f;
  }
  gainsPrimed = false;
  freeze = 0.0f;
}

void Reverb::setSettings(const ReverbSettings& s) {
  const bool wasReverse = set_.reverse;
  const int oldAlg = set_.algorithm;
  set_ = s;
  set_.mix = std::clamp(s.mix, 0.0f, 1.0f);
  set_.size = std::clamp(s.size, 0.0f, 1.0f);
  sizeScale = std::exp2(12.0f * set_.size - 6.0f);
  const float room = std::clamp(s.room, 0.25f, 6.0f);
  if (std::abs(room - roomApplied) > 0.01f) roomDirty = true;
  set_.room = room;
  set_.modRate = std::clamp(s.modRate, 0.004f, 8.0f);
  set_.damp = std::clamp(s.damp, 0.0f, 1.0f);
  predelaySamples = std::clamp(0.001f * s.predelayMs * static_cast<float>(sampleRate), 0.0f,
                               std::max(0.0f, predelayLen - 2.0f));
  set_.width = std::clamp(s.width, 0.0f, 2.0f);
  set_.shimmer = std::clamp(s.shimmer, 0.0f, 1.0f);
  set_.shimmerPitch = std::clamp(s.shimmerPitch, -24.0f, 24.0f);
  set_.gateMs = std::clamp(s.gateMs, 30.0f, 800.0f);
  gateRelease = fastExp2(-7.0f * 1.442695f / std::max(1.0f, set_.gateMs * 0.001f * static_cast<float>(sampleRate)));
  set_.gate = std::clamp(s.gate, 0.0f, 1.0f);
  set_.gateThreshold = std::clamp(s.gateThreshold, 0.0f, 1.0f);
  set_.matrix = s.matrix == 1 ? 1 : 0;
  set_.irMix = std::clamp(s.irMix, 0.0f, 1.0f);
  const int ns = s.numberSet >= 0 && s.numberSet <= 9 ? s.numberSet : 0;
  if (ns != currentSet) pendingSet = ns;
  set_.modDepth = std::clamp(s.modDepth, 0.0f, 1.0f);
  set_.dampLo = std::clamp(s.dampLo, 0.0f, 1.0f);
  set_.lowDecay = std::clamp(s.lowDecay, 0.1f, 2.0f);
  set_.highDecay = std::clamp(s.highDecay, 0.1f, 2.0f);
  set_.lowCutHz = std::clamp(s.lowCutHz, 20.0f, 2000.0f);
  set_.highCutHz = std::clamp(s.highCutHz, 200.0f, 20000.0f);
  set_.duck = std::clamp(s.duck, 0.0f, 1.0f);
  set_.duckThresholdDb = std::clamp(s.duckThresholdDb, -60.0f, 0.0f);
  duckThreshold = std::pow(10.0f, set_.duckThresholdDb / 20.0f);
  diffusion = s.diffusion < 0.0f ? 0.5f : 0.5f + 0.35f * std::clamp(s.diffusion, 0.0f, 1.0f);
  set_.algorithm = std::clamp(s.algorithm, 0, 4);
  const auto& alg = kAlgorithms[static_cast<std::size_t>(set_.algorithm)];
  algDiffusionShift = alg[0];
  algDampShift = alg[1];
  algSizeShift = alg[2];
  algModShift = alg[3];
  const bool spring = set_.algorithm == kSpring;
  if (spring && oldAlg != kSpring) {
    for (int k = 4; k < 6; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      std::fill(diffusers[kk].begin(), diffusers[kk].end(), 0.0f);
      diffWrite[kk] = 0;
      diffApState[kk] = 0.0f;
      diffLfoPhase[kk] = diffLfoValue[kk] = diffLfoStep[kk] = 0.0f;
    }
  }
  springActive = spring;
  // Mid gain and tilt follow their settings with a 48 ms glide per block.
  const float glide = 1.0f - std::exp(-blockSeconds / 0.048f);
  const float mid = std::clamp(s.midGain, 0.5f, 1.0f);
  set_.midGain = mid;
  if (std::abs(mid - midGainApplied) > 0.002f) {
    midGainApplied += glide * (mid - midGainApplied);
    designMid_();
  }
  const float tilt = std::clamp(s.tiltDb, -12.0f, 12.0f);
  set_.tiltDb = tilt;
  if (std::abs(tilt - tiltApplied) > 0.02f) {
    tiltApplied += glide * (tilt - tiltApplied);
    designTilt_();
  }
  if (std::abs(lowCutHzSmoothed - set_.lowCutHz) > 0.5f) lowCutHzSmoothed += glide * (set_.lowCutHz - lowCutHzSmoothed);
  if (std::abs(highCutHzSmoothed - set_.highCutHz) > 0.5f)
    highCutHzSmoothed += glide * (set_.highCutHz - highCutHzSmoothed);
  if (set_.reverse && !wasReverse) engageReverse_();
  reverseOn_ = set_.reverse;
}

void Reverb::engageReverse_() {
  reverseWrite = 0;
  reversePhaseA = 0.0f;
  reverseStartA = 0;
  for (auto* v : {&reverseL, &reverseR, &irReverseL, &irReverseR}) std::fill(v->begin(), v->end(), 0.0f);
  const float len = static_cast<float>(reverseL.size());
  reverseCountdown = static_cast<int>(std::max(1024.0f, 0.2f * len));
  reversePhaseB = -1.0f;
  reverseXfadeLen = std::max(64, static_cast<int>(0.005 * sampleRate));
  reverseXfadeCount = 0;
}

void Reverb::reset() {
  irMixSmoothed = 0.0f;
  for (auto* v : {&irReverseL, &irReverseR, &irAlignL, &irAlignR}) std::fill(v->begin(), v->end(), 0.0f);
  irAlignPos = 0;
  irSideClearRequest_.store(false, std::memory_order_relaxed);
  for (int i = 0; i < kLines; ++i) {
    const std::size_t ii = static_cast<std::size_t>(i);
    std::fill(lines[ii].begin(), lines[ii].end(), 0.0f);
    lineWrite[ii] = 0;
    lineApState[ii] = xoverState[ii] = lowCutState[ii] = 0.0f;
    midEq[ii].clear();
  }
  lowCutFilt.fill(0.0f);
  highCutFilt.fill(0.0f);
  lowCutCoef = highCutCoef = -1.0f;
  convolver_.reset();
  for (auto& s : tiltWet) s.clear();
  for (auto& s : tiltIr) s.clear();
  for (int k = 0; k < kDiffusers; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    std::fill(diffusers[kk].begin(), diffusers[kk].end(), 0.0f);
    diffWrite[kk] = 0;
    diffApState[kk] = 0.0f;
  }
  std::fill(predelayMid.begin(), predelayMid.end(), 0.0f);
  std::fill(predelaySide.begin(), predelaySide.end(), 0.0f);
  predelayWrite = 0;
  freeze = 0.0f;
  std::fill(shimmerBuf.begin(), shimmerBuf.end(), 0.0f);
  shimmerWrite = 0;
  grainClock = 0.0f;
  shimmerLp.fill(0.0f);
  grainActive.fill(false);
  grainPos.fill(0.0f);
  grainPhase.fill(0.0f);
  predelaySmoothed = predelaySamples;
  widthSmoothed = set_.width;
  diffusionSmoothed = diffusion;
  shimmerSmoothed = shimmerApplied = set_.shimmer;
  modDepthSmoothed = set_.modDepth;
  dampLoSmoothed = dampLoPrev = set_.dampLo;
  dampSmoothed = dampPrev = set_.damp;
  gateSmoothed = gateApplied = set_.gate;
  duckSmoothed = duckApplied = set_.duck;
  lineFadeApplied = lineFade;
  sizeScaleSmoothed = sizeScale;
  outputComp = 1.0f;
  compPrimed = false;
  mixSmoothed = 0.0f;
  gainsPrimed = false;
  fadeInCount = static_cast<int>(0.005 * sampleRate);
  fadeInStep = 1.0f / static_cast<float>(std::max(1, fadeInCount));
  shimmerIn = 0.0f;
  shimmerOut = 0.0f;
  reverseWrite = 0;
  reversePhaseA = 0.0f;
  reverseStartA = 0;
  const float len = static_cast<float>(reverseL.size());
  reverseCountdown = set_.reverse ? static_cast<int>(std::max(1024.0f, 0.2f * len)) : 0;
  reverseXfadeLen = std::max(64, static_cast<int>(0.005 * sampleRate));
  reverseXfadeCount = 0;
  reversePhaseB = -1.0f;
  std::fill(reverseL.begin(), reverseL.end(), 0.0f);
  std::fill(reverseR.begin(), reverseR.end(), 0.0f);
  duckEnv = 0.0f;
  duckGain = 1.0f;
  gateEnv = 0.0f;
  if (pendingSet >= 0 || roomDirty) {
    roomApplied = set_.room;
    roomDirty = false;
    applySacredNow_(pendingSet >= 0 ? pendingSet : currentSet);
    pendingSet = -1;
  }
  lineFade = lineFadeApplied = 1.0f;
  midGainApplied = set_.midGain;
  designMid_();
  tiltApplied = set_.tiltDb;
  designTilt_();
  algModShiftSmoothed = algModShift;
  matrixBlend = static_cast<float>(set_.matrix);
  holdFade = set_.hold ? 1.0f : 0.0f;
  idleAdvanced = 0;
  diffLfoPhase.fill(0.0f);
  diffLfoValue.fill(0.0f);
  diffLfoStep.fill(0.0f);
  lineLfoPhase.fill(0.0f);
  lineLfoValue.fill(0.0f);
  lineLfoStep.fill(0.0f);
  diffLfoCountdown = lineLfoCountdown = 0;
}

void Reverb::loadCustomIR(const float* left, const float* right, int frames, double irRate) {
  convolver_.loadIR(left, right, frames, irRate);
  irSideClearRequest_.store(true, std::memory_order_release);
}

float Reverb::tailSeconds() const {
  if (sampleRate <= 0.0) return 0.0f;
  int w = 0;
  for (int i = 0; i < kLines; ++i) w = std::max(w, lineLen[static_cast<std::size_t>(i)] + lineModRoom[static_cast<std::size_t>(i)]);
  return 0.001f * set_.predelayMs + static_cast<float>(w / sampleRate);
}

void Reverb::processBlock(float* left, float* right, int n) {
  if (irSideClearRequest_.exchange(false, std::memory_order_acq_rel)) {
    for (auto* v : {&irReverseL, &irReverseR, &irAlignL, &irAlignR}) std::fill(v->begin(), v->end(), 0.0f);
    irAlignPos = 0;
  }
  for (int done = 0; done < n;) {
    const int m = std::min(kPiece, n - done);
    piece_(left + done, right + done, m);
    done += m;
  }
}

void Reverb::advanceLfos_(float depth) {
  (void)depth;
  const float sr = static_cast<float>(sampleRate);
  const int nd = springActive ? 6 : 4;
  if (--diffLfoCountdown <= 0) {
    diffLfoCountdown = 16;
    for (int k = 0; k < nd; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      diffLfoPhase[kk] += 4.0f * modRateApplied * kDiffLfoMul[kk] / sr;
      diffLfoPhase[kk] -= std::floor(diffLfoPhase[kk]);
      diffLfoStep[kk] = (fastSin(kTwoPi * diffLfoPhase[kk]) - diffLfoValue[kk]) * 0.0625f;
    }
  }
  for (int k = 0; k < nd; ++k) diffLfoValue[static_cast<std::size_t>(k)] += diffLfoStep[static_cast<std::size_t>(k)];
  if (--lineLfoCountdown <= 0) {
    lineLfoCountdown = 16;
    for (int i = 0; i < kLines; ++i) {
      const std::size_t ii = static_cast<std::size_t>(i);
      lineLfoPhase[ii] += 4.0f * modRateApplied * kLineLfoMul[ii] / sr;
      lineLfoPhase[ii] -= std::floor(lineLfoPhase[ii]);
      lineLfoStep[ii] = (fastSin(kTwoPi * lineLfoPhase[ii]) - lineLfoValue[ii]) * 0.0625f;
    }
  }
  for (int i = 0; i < kLines; ++i) lineLfoValue[static_cast<std::size_t>(i)] += lineLfoStep[static_cast<std::size_t>(i)];
}

float Reverb::allpass_(int k, float x, float g, float offset, float modFade) {
  const std::size_t kk = static_cast<std::size_t>(k);
  std::vector<float>& buf = diffusers[kk];
  const int len = static_cast<int>(buf.size());
  const int w = diffWrite[kk];
  float fixed;
  if (diffFrac[kk] == 0.0f) {
    fixed = buf[static_cast<std::size_t>((w + 4) % len)];
  } else {
    const int a = (w + 4 + (diffFracHigh[kk] ? 0 : 1)) % len;
    const int b = (a - 1 + len) % len;
    fixed = (buf[static_cast<std::size_t>(a)] - diffApState[kk]) * diffApCoef[kk] + buf[static_cast<std::size_t>(b)];
    if (!std::isfinite(fixed)) fixed = 0.0f;
    diffApState[kk] = fixed;
  }
  float rd = fixed;
  if (modFade > 0.0f) {
    float pos = static_cast<float>(w + 4) + offset - diffFrac[kk];
    pos -= std::floor(pos / len) * len;
    const int p = std::min(len - 1, static_cast<int>(pos));
    const float modded = vxsinc::read(buf.data(), len, p, pos - static_cast<float>(p));
    rd = modFade >= 1.0f ? modded : fixed + modFade * (modded - fixed);
  }
  float y = rd - g * x;
  float wv = x + g * y;
  if (!std::isfinite(y) || !std::isfinite(wv)) y = wv = 0.0f;
  buf[static_cast<std::size_t>(w)] = wv;
  diffWrite[kk] = w + 1 >= len ? 0 : w + 1;
  return y;
}

float Reverb::readLine_(int i, float offset, float modFade) {
  const std::size_t ii = static_cast<std::size_t>(i);
  const std::vector<float>& buf = lines[ii];
  const int ring = lineRing[ii];
  const int w = lineWrite[ii];
  float fixed;
  if (lineFrac[ii] == 0.0f) {
    fixed = buf[static_cast<std::size_t>((w + lineModRoom[ii] + 4) % ring)];
  } else {
    const int a = (w + lineModRoom[ii] + 4 + (lineFracHigh[ii] ? 0 : 1)) % ring;
    const int b = (a - 1 + ring) % ring;
    fixed = (buf[static_cast<std::size_t>(a)] - lineApState[ii]) * lineApCoef[ii] + buf[static_cast<std::size_t>(b)];
    if (!std::isfinite(fixed)) fixed = 0.0f;
    lineApState[ii] = fixed;
  }
  if (modFade <= 0.0f) return fixed;
  float pos = static_cast<float>(w + 4) + offset - lineFrac[ii];
  pos -= std::floor(pos / ring) * ring;
  const int p = std::min(ring - 1, static_cast<int>(pos));
  const float modded = vxsinc::read(buf.data(), ring, p, pos - static_cast<float>(p));
  return modFade >= 1.0f ? modded : fixed + modFade * (modded - fixed);
}

void Reverb::runShimmerClock_(float rho, int gap, bool produce, float& sum) {
  const float interval = grainLen / 8.0f;
  grainClock += 1.0f;
  if (grainClock >= interval) {
    grainClock -= interval;
    for (std::size_t g = 0; g < 8; ++g) {
      if (grainActive[g]) continue;
      grainActive[g] = true;
      grainPhase[g] = 0.0f;
      float pos = static_cast<float>(shimmerWrite - gap);
      pos -= std::floor(pos / shimmerLen) * shimmerLen;
      grainPos[g] = pos;
      break;
    }
  }
  const float len = static_cast<float>(shimmerLen);
  for (std::size_t g = 0; g < 8; ++g) {
    if (!grainActive[g]) continue;
    if (produce) {
      const int k = static_cast<int>(grainPos[g]);
      const float t = grainPos[g] - static_cast<float>(k);
      auto at = [&](int idx) {
        idx %= shimmerLen;
        if (idx < 0) idx += shimmerLen;
        return shimmerBuf[static_cast<std::size_t>(idx)];
      };
      const float v = cubic(at(k - 1), at(k), at(k + 1), at(k + 2), t);
      const float win = 0.5f - 0.5f * fastSin(kTwoPi * grainPhase[g] + kPi * 0.5f);
      sum += v * win;
    }
    grainPos[g] += rho;
    if (grainPos[g] >= len) grainPos[g] -= len;
    grainPhase[g] += 1.0f / grainLen;
    if (grainPhase[g] >= 1.0f) grainActive[g] = false;
  }
}

void Reverb::piece_(float* left, float* right, int n) {
  const double rate = sampleRate;
  const float sr = static_cast<float>(rate);
  const float invN = 1.0f / static_cast<float>(n);
  // Block-rate smoothing.
  const float a = smoothing(n, 0.05, rate8k_);
  blockSeconds = static_cast<float>(n / rate);
  duckSmoothed += a * (set_.duck - duckSmoothed);
  shimmerSmoothed += a * (set_.shimmer - shimmerSmoothed);
  dampLoSmoothed += a * (set_.dampLo - dampLoSmoothed);
  gateSmoothed += a * (set_.gate - gateSmoothed);
  sizeScaleSmoothed += a * (sizeScale - sizeScaleSmoothed);
  dampSmoothed += a * (set_.damp - dampSmoothed);
  const float b = 1.0f - std::exp(-blockSeconds / 0.005f);
  if (pendingSet >= 0 || roomDirty) {
    lineFade += b * (0.0f - lineFade);
    if (lineFade < 0.001f) {
      if (roomDirty) {
        roomApplied = set_.room;
        roomDirty = false;
      }
      applySacredNow_(pendingSet >= 0 ? pendingSet : currentSet);
      pendingSet = -1;
      lineFade = 0.0f;
    }
  } else if (lineFade < 1.0f) {
    lineFade += b * (1.0f - lineFade);
    if (lineFade > 0.999f) lineFade = 1.0f;
  }
  const float c = smoothing(n, 0.052, rate);
  const float mix0 = mixSmoothed;
  const float diff0 = diffusionSmoothed;
  const float width0 = widthSmoothed;
  mixSmoothed += c * (set_.mix - mixSmoothed);
  widthSmoothed += c * (set_.width - widthSmoothed);
  diffusionSmoothed += c * (diffusion - diffusionSmoothed);
  predelayCoef = 1.0f - std::exp(-1.0f / (rate8k_ * 0.052f));
  const float algGlide = 1.0f - std::exp(-blockSeconds / 0.048f);
  const float algMod0 = algModShiftSmoothed;
  algModShiftSmoothed += algGlide * (algModShift - algModShiftSmoothed);
  if (std::abs(algModShift - algModShiftSmoothed) < 0.0001f) algModShiftSmoothed = algModShift;

  // Pre-filters in place; the dry signal is kept apart when they act.
  const bool cutActive = lowCutHzSmoothed > 21.0f || highCutHzSmoothed < 19999.0f;
  const bool tiltActive = std::abs(tiltApplied) > 0.05f;
  const float* dryL = left;
  const float* dryR = right;
  if (cutActive || tiltActive) {
    std::copy(left, left + n, dryCopyL.begin());
    std::copy(right, right + n, dryCopyR.begin());
    dryL = dryCopyL.data();
    dryR = dryCopyR.data();
  }
  {
    const float newLo = std::min(1.0f, 1.0f - std::exp(-kTwoPi * lowCutHzSmoothed / sr));
    const float newHi = std::min(1.0f, 1.0f - std::exp(-kTwoPi * highCutHzSmoothed / sr));
    if (lowCutCoef < 0.0f) {
      lowCutCoef = newLo;
      highCutCoef = newHi;
    }
    const float dLo = (newLo - lowCutCoef) * invN, dHi = (newHi - highCutCoef) * invN;
    const bool lowOn = lowCutHzSmoothed > 21.0f, highOn = highCutHzSmoothed < 19999.0f;
    for (int i = 0; i < n; ++i) {
      lowCutCoef += dLo;
      highCutCoef += dHi;
      float* ch[2] = {left + i, right + i};
      for (int k = 0; k < 2; ++k) {
        float x = *ch[k];
        lowCutFilt[static_cast<std::size_t>(k)] += lowCutCoef * (x - lowCutFilt[static_cast<std::size_t>(k)]);
        if (lowOn) x -= lowCutFilt[static_cast<std::size_t>(k)];
        highCutFilt[static_cast<std::size_t>(k)] += highCutCoef * (x - highCutFilt[static_cast<std::size_t>(k)]);
        if (highOn) x = highCutFilt[static_cast<std::size_t>(k)];
        *ch[k] = x;
      }
    }
    lowCutCoef = newLo;
    highCutCoef = newHi;
  }

  // The impulse-response path.
  const bool loaded = convolver_.hasResponse();
  const bool irActive = set_.irMix > 0.0001f || irMixSmoothed > 0.0001f;
  const bool irRuns = loaded && irActive;
  if (loaded) {
    for (int i = 0; i < n; ++i) {
      float l = left[i], r = right[i];
      if (freeze > 0.000001f) {
        l *= 1.0f - freeze;
        r *= 1.0f - freeze;
      }
      if (irAlignLen > 0) {
        std::swap(l, irAlignL[static_cast<std::size_t>(irAlignPos)]);
        std::swap(r, irAlignR[static_cast<std::size_t>(irAlignPos)]);
        if (++irAlignPos >= irAlignLen) irAlignPos = 0;
      }
      irInL[static_cast<std::size_t>(i)] = l;
      irInR[static_cast<std::size_t>(i)] = r;
    }
  }
  convolver_.processInPlace(irInL.data(), irInR.data(), loaded ? n : 0, irRuns ? 1.0f : 0.0f);
  if (!irRuns)
    for (auto& s : tiltIr) s.clear();

  const int set = std::clamp(currentSet, 0, 9);
  for (int j = 0; j < 6; ++j)
    erTaps_[static_cast<std::size_t>(j)] = static_cast<int>(sr * kErMs[static_cast<std::size_t>(set)][static_cast<std::size_t>(j)] * 0.001f);

  // Shimmer parameters.
  const bool shimmerActive = set_.shimmer > 0.0001f || shimmerSmoothed > 0.0001f;
  const float rho = fastExp2(set_.shimmerPitch / 12.0f);
  const int gap = static_cast<int>(rho * grainLen) + 4;
  const float pole = rho > 1.0f ? std::exp(-kPi / rho) : 0.0f;

  const float holdTarget = set_.hold ? 1.0f : 0.0f;
  if (!set_.hold) modRateApplied = set_.modRate;

  // Diffusion coefficients.
  const float amt0 = std::clamp((diff0 - 0.5f) / 0.35f, 0.0f, 1.0f);
  const float amt1 = std::clamp((diffusionSmoothed - 0.5f) / 0.35f, 0.0f, 1.0f);
  const float base = std::clamp(0.5f + algDiffusionShift, 0.0f, 0.95f);
  const float span = std::min(0.95f - base, 0.35f);
  const float sizeF = std::max(0.05f, 1.0f + 3.0f * algSizeShift);
  const float td = std::max(0.02f, std::max(0.04f, sizeF * sizeScaleSmoothed));
  const int nd = springActive ? 6 : 4;
  std::array<float, kDiffusers> diffGain{};
  for (int k = 0; k < kDiffusers; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    diffGain[kk] = k < nd ? static_cast<float>(std::pow(10.0, -3.0 * (diffLen[kk] + diffFrac[kk]) / (td * rate))) : 1.0f;
  }

  // Line decay and loudness compensation (frozen while holding).
  const float tm = std::max(0.04f, sizeF * sizeScale);
  if (!set_.hold) {
    const float dd = set_.damp + algDampShift;
    const float hf = dd < 0.0f ? 1.0f : 1.0f - 0.85f * std::min(1.0f, dd);
    const float tLow = std::max(0.04f, tm * set_.lowDecay);
    const float tHigh = std::max(0.04f, hf * tm * set_.highDecay);
    if (tLow != cachedTLow || tHigh != cachedTHigh) {
      for (int i = 0; i < kLines; ++i) {
        const std::size_t ii = static_cast<std::size_t>(i);
        const float len = static_cast<float>(lineLen[ii]) + lineFrac[ii];
        gLow[ii] = t60Gain(len, tLow, rate);
        gHigh[ii] = t60Gain(len, tHigh, rate);
      }
      cachedTLow = tLow;
      cachedTHigh = tHigh;
    }
    float avg = 0.0f;
    for (int i = 0; i < kLines; ++i) avg += static_cast<float>(lineLen[static_cast<std::size_t>(i)]) + lineFrac[static_cast<std::size_t>(i)];
    avg = std::max(1.0f, avg / kLines);
    const float g1 = t60Gain(avg, std::max(0.02f, tm), rate);
    const float g2 = t60Gain(avg, std::max(0.02f, std::max(0.04f, sizeF * kSizeScaleAtDefault)), rate);
    const float r = std::clamp(std::sqrt(std::max(1e-6f, 1.0f - g1 * g1)) / std::sqrt(std::max(1e-6f, 1.0f - g2 * g2)),
                               0.125f, 8.0f);
    if (!compPrimed) {
      outputComp = r;
      compPrimed = true;
    } else {
      outputComp += (1.0f - std::exp(-static_cast<float>(n) / (sr * 0.06f))) * (r - outputComp);
    }
  }
  std::array<float, kLines> gl0 = gLowSmoothed, gh0 = gHighSmoothed;
  for (int i = 0; i < kLines; ++i) {
    const std::size_t ii = static_cast<std::size_t>(i);
    if (!gainsPrimed) {
      gLowSmoothed[ii] = gLow[ii];
      gHighSmoothed[ii] = gHigh[ii];
      gl0[ii] = gLow[ii];
      gh0[ii] = gHigh[ii];
    } else {
      gLowSmoothed[ii] += a * (gLow[ii] - gLowSmoothed[ii]);
      gHighSmoothed[ii] += a * (gHigh[ii] - gHighSmoothed[ii]);
    }
  }
  gainsPrimed = true;
  const float cx0 = crossCoef(algDampShift + dampPrev, rate), cx1 = crossCoef(algDampShift + dampSmoothed, rate);
  dampPrev = dampSmoothed;
  const float lx0 = dampLoPrev, lx1 = dampLoSmoothed;
  dampLoPrev = dampLoSmoothed;
  const float dry0 = std::cos(kPi * 0.5f * mix0), dry1 = std::cos(kPi * 0.5f * mixSmoothed);
  const float wet0 = std::sin(kPi * 0.5f * mix0), wet1 = std::sin(kPi * 0.5f * mixSmoothed);
  const float comp0 = outputComp;
  const float fade0 = lineFadeApplied, gate0 = gateApplied, duck0 = duckApplied, shim0 = shimmerApplied;
  const bool midActive = std::abs(midGainApplied - 1.0f) > 0.02f;
  const float freezeCoef = 1.0f - std::exp(-1.0f / (rate8k_ * 0.01f));
  const float depthCoef = 1.0f - std::exp(-1.0f / (rate8k_ * 0.15f));
  const float irCoef = 1.0f - std::exp(-1.0f / (sr * 0.005f));
  const bool gateOn = set_.gate > 0.001f || gateSmoothed > 0.001f;
  const bool duckOn = set_.duck > 0.001f || duckSmoothed > 0.001f;
  const float duckDecay = std::exp(-1.0f / (0.045f * sr));
  const float duckCoef = 1.0f - std::exp(-1.0f / (0.0004f * sr));

  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i + 1) * invN;
    freeze += (holdTarget - freeze) * freezeCoef;
    if (freeze > 0.9995f) freeze = 1.0f;
    if (freeze < 0.0005f) freeze = 0.0f;
    modDepthSmoothed += ((set_.hold ? 0.0f : set_.modDepth) - modDepthSmoothed) * depthCoef;
    float xl = left[i], xr = right[i];
    if (fadeInCount > 0) {
      const float f = 1.0f - static_cast<float>(fadeInCount) * fadeInStep;
      xl *= f;
      xr *= f;
      --fadeInCount;
    }
    if (!std::isfinite(xl)) xl = 0.0f;
    if (!std::isfinite(xr)) xr = 0.0f;
    // Pre-delay in mid/side.
    predelayMid[static_cast<std::size_t>(predelayWrite)] = 0.5f * (xl + xr);
    predelaySide[static_cast<std::size_t>(predelayWrite)] = 0.5f * (xl - xr);
    predelaySmoothed += (predelaySamples - predelaySmoothed) * predelayCoef;
    const float d = predelayLen < 4 ? 0.0f : std::clamp(predelaySmoothed, 0.0f, static_cast<float>(predelayLen - 3));
    auto wrapP = [&](int idx) {
      idx %= predelayLen;
      return idx < 0 ? idx + predelayLen : idx;
    };
    const int r = wrapP(predelayWrite - static_cast<int>(d));
    const float fr = d - std::floor(d);
    const int rm1 = wrapP(r - 1);
    const float mid = predelayMid[static_cast<std::size_t>(r)] +
                      fr * (predelayMid[static_cast<std::size_t>(rm1)] - predelayMid[static_cast<std::size_t>(r)]);
    const float side = predelaySide[static_cast<std::size_t>(r)] +
                       fr * (predelaySide[static_cast<std::size_t>(rm1)] - predelaySide[static_cast<std::size_t>(r)]);
    predelayWrite = predelayWrite + 1 >= predelayLen ? 0 : predelayWrite + 1;
    const float pL = mid + side, pR = mid - side;
    float er = 0.0f;
    for (int j = 0; j < 6; ++j) {
      const float v = predelayMid[static_cast<std::size_t>(wrapP(r - erTaps_[static_cast<std::size_t>(j)]))];
      er += (j & 1) ? -v : v;
    }
    er *= 0.18f / 6.0f;
    // Shimmer.
    if (shimmerActive) {
      float x = shimmerIn;
      if (pole > 0.0f) {
        shimmerLp[0] = (1.0f - pole) * x + pole * shimmerLp[0];
        shimmerLp[1] = pole * shimmerLp[1] + (1.0f - pole) * shimmerLp[0];
        x = shimmerLp[1];
      }
      shimmerBuf[static_cast<std::size_t>(shimmerWrite)] = x;
      shimmerWrite = shimmerWrite + 1 >= shimmerLen ? 0 : shimmerWrite + 1;
      float sum = 0.0f;
      runShimmerClock_(rho, gap, true, sum);
      float s = 0.25f * sum;
      if (!std::isfinite(s)) s = 0.0f;
      const float applied = shim0 + t * (shimmerSmoothed - shim0);
      shimmerOut = applied * std::clamp(s, -2.0f, 2.0f) * 0.7f;
    } else {
      shimmerOut = 0.0f;
    }
    // Modulation.
    const float depth = std::clamp(modDepthSmoothed * std::max(0.0f, 1.0f + 2.0f * algMod0), 0.0f, 1.0f);
    const float modFade = std::clamp((depth - 0.001f) * 111.11111f, 0.0f, 1.0f);
    const bool modOn = depth > 0.001f;
    if (modOn) advanceLfos_(depth);
    // Diffusion.
    const float dcoef = base + span * (amt0 + t * (amt1 - amt0));
    float v = mid + er;
    for (int k = 0; k < nd; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      const float off = modOn ? (diffLen[kk] + diffFrac[kk]) * 0.025f * depth * (1.0f + diffLfoValue[kk]) : 0.0f;
      v = allpass_(k, v, std::min(dcoef, diffGain[kk]), off, modOn ? modFade : 0.0f);
    }
    // Line reads.
    std::array<float, kLines> l{};
    if (modOn) {
      std::array<float, kLines> off{};
      for (int p = 0; p < kLines; p += 2) {
        const std::size_t a0 = static_cast<std::size_t>(p), b0 = a0 + 1;
        const float exA = std::min(static_cast<float>(lineModRoom[a0]), 0.33f * roomApplied * (sr / 44100.0f) * depth * 2500.0f);
        const float exB = std::min(static_cast<float>(lineModRoom[b0]), 0.33f * roomApplied * (sr / 44100.0f) * depth * 2500.0f);
        const float m = (lineLfoValue[a0] - lineLfoValue[b0]) * 0.5f * std::min(exA, exB);
        off[a0] = static_cast<float>(lineModRoom[a0]) + m;
        off[b0] = static_cast<float>(lineModRoom[b0]) - m;
      }
      for (int q = 0; q < kLines; ++q) l[static_cast<std::size_t>(q)] = readLine_(q, off[static_cast<std::size_t>(q)], modFade);
    } else {
      for (int q = 0; q < kLines; ++q) l[static_cast<std::size_t>(q)] = readLine_(q, 0.0f, 0.0f);
    }
    if (shimmerActive || i == n - 1) {
      float s = 0.0f;
      for (float x : l) s += x;
      shimmerIn = s / kLines;
    }
    // Matrix.
    matrixBlend += (static_cast<float>(set_.matrix) - matrixBlend) * matrixCoef;
    std::array<float, kLines> u = l;
    std::array<float, kLines> h = l;
    for (int len = 1; len < kLines; len <<= 1)
      for (int q = 0; q < kLines; q += len << 1)
        for (int j = q; j < q + len; ++j) {
          const float x0 = h[static_cast<std::size_t>(j)], x1 = h[static_cast<std::size_t>(j + len)];
          h[static_cast<std::size_t>(j)] = x0 + x1;
          h[static_cast<std::size_t>(j + len)] = x0 - x1;
        }
    float sum = 0.0f;
    for (float x : l) sum += x;
    for (int q = 0; q < kLines; ++q) {
      const std::size_t qq = static_cast<std::size_t>(q);
      const float hv = h[qq] * kHadamardScale;
      const float qv = l[qq] - 0.25f * sum;
      u[qq] = matrixBlend <= 0.001f ? hv : (matrixBlend >= 0.999f ? qv : hv + matrixBlend * (qv - hv));
    }
    // Feedback.
    const float cx = cx0 + t * (cx1 - cx0);
    const float lx = lx0 + t * (lx1 - lx0);
    const float cLo = onePoleCoef(28.0f + 147.0f * lx, rate);
    const float shimmerDip = 1.0f - 0.08f * (1.0f - freeze) * (shim0 + t * (shimmerSmoothed - shim0));
    for (int q = 0; q < kLines; ++q) {
      const std::size_t qq = static_cast<std::size_t>(q);
      xoverState[qq] += cx * (u[qq] - xoverState[qq]);
      float gl = gl0[qq] + t * (gLowSmoothed[qq] - gl0[qq]);
      float gh = gh0[qq] + t * (gHighSmoothed[qq] - gh0[qq]);
      if (freeze > 0.0f) {
        gl += freeze * (1.0f - gl);
        gh += freeze * (1.0f - gh);
      }
      float f = shimmerDip * (xoverState[qq] * gl + (u[qq] - xoverState[qq]) * gh);
      if (midActive) {
        const float e = midEq[qq].run(f);
        f += (1.0f - freeze) * (e - f);
      }
      lowCutState[qq] += cLo * (f - lowCutState[qq]);
      f -= (1.0f - freeze) * lx * lowCutState[qq];
      const float p = (q & 1) == 0 ? 0.85f * pL + 0.15f * pR : 0.15f * pL + 0.85f * pR;
      f += (1.0f - freeze) * 0.35f * (0.5f * p + 0.5f * v) + (1.0f - freeze) * 0.35f * 0.5f * shimmerOut;
      if (!std::isfinite(f)) f = 0.0f;
      lines[qq][static_cast<std::size_t>(lineWrite[qq])] = f;
      if (++lineWrite[qq] >= lineRing[qq]) lineWrite[qq] = 0;
    }
    float wL = (l[0] + l[1] + l[2] + l[3] - l[4] - l[5] - l[6] - l[7]) * kHadamardScale;
    float wR = (l[0] - l[1] + l[2] - l[3] + l[4] - l[5] + l[6] - l[7]) * kHadamardScale;
    const float width = width0 + t * (widthSmoothed - width0);
    if (width < 0.999f || width > 1.001f) {
      const float m = 0.5f * (wL + wR), sd = width * 0.5f * (wL - wR);
      wL = m + sd;
      wR = m - sd;
    }
    const float dl = dryL[i], dr = dryR[i];
    float gg = 1.0f;
    if (gateOn) {
      float hold = 0.0f;
      if (set_.hold) hold = 1.0f;
      else gateEnv = set_.gateThreshold < std::max(std::abs(dl), std::abs(dr)) ? 1.0f : gateEnv * gateRelease;
      holdFade += (hold - holdFade) * holdFadeCoef;
      const float ga = gate0 + t * (gateSmoothed - gate0);
      gg = 1.0f - ga + ga * gateEnv;
      gg += holdFade * (1.0f - gg);
      wL *= gg;
      wR *= gg;
    } else {
      holdFade = set_.hold ? 1.0f : 0.0f;
    }
    if (tiltActive) {
      wL = tiltWet[2].run(tiltWet[0].run(wL));
      wR = tiltWet[3].run(tiltWet[1].run(wR));
    }
    if (duckOn) {
      duckEnv = std::max(duckEnv * duckDecay, std::max(std::abs(dl), std::abs(dr)));
      const float da = duck0 + t * (duckSmoothed - duck0);
      const float g = 1.0f - da * std::max(0.0f, duckEnv - duckThreshold) / std::max(0.0001f, duckThreshold);
      duckGain += (std::clamp(g, 0.0f, 1.0f) - duckGain) * duckCoef;
      gg *= duckGain;
      wL *= duckGain;
      wR *= duckGain;
    }
    float irL = irRuns ? irInL[static_cast<std::size_t>(i)] : 0.0f;
    float irR = irRuns ? irInR[static_cast<std::size_t>(i)] : 0.0f;
    // Reverse stage.
    if (reverseOn_ && !reverseL.empty()) {
      const int len = static_cast<int>(reverseL.size());
      const float win = std::max(1024.0f, 0.2f * static_cast<float>(len));
      reverseL[static_cast<std::size_t>(reverseWrite)] = wL;
      reverseR[static_cast<std::size_t>(reverseWrite)] = wR;
      const bool irRec = irRuns && static_cast<int>(irReverseL.size()) == len;
      if (irRec) {
        irReverseL[static_cast<std::size_t>(reverseWrite)] = irL;
        irReverseR[static_cast<std::size_t>(reverseWrite)] = irR;
      }
      if (reverseCountdown >= 1) {
        if (reverseCountdown == 1) reverseXfadeCount = reverseXfadeLen;
        --reverseCountdown;
      } else {
        if (reversePhaseB < 0.0f) {
          reverseStartB = reverseWrite;
          reversePhaseB = win / 2.0f;
        }
        if (reversePhaseA <= 0.0f) reverseStartA = reverseWrite;
        if (reversePhaseB <= 0.0f) reverseStartB = reverseWrite;
        auto wrapR = [len](int idx) {
          idx %= len;
          return idx < 0 ? idx + len : idx;
        };
        const std::size_t ia = static_cast<std::size_t>(wrapR(reverseStartA - 1 - static_cast<int>(reversePhaseA)));
        const std::size_t ib = static_cast<std::size_t>(wrapR(reverseStartB - 1 - static_cast<int>(reversePhaseB)));
        const float wa = fastSin(kPi * reversePhaseA / win), wb = fastSin(kPi * reversePhaseB / win);
        float rL = wa * reverseL[ia] + wb * reverseL[ib];
        float rR = wa * reverseR[ia] + wb * reverseR[ib];
        float riL = irL, riR = irR;
        if (irRec) {
          riL = wa * irReverseL[ia] + wb * irReverseL[ib];
          riR = wa * irReverseR[ia] + wb * irReverseR[ib];
        }
        if (reverseXfadeCount > 0) {
          const float uu = static_cast<float>(reverseXfadeCount) / static_cast<float>(std::max(1, reverseXfadeLen));
          const float fw = fastSin(kPi * 0.5f * uu), rw = fastSin(kPi * 0.5f * (1.0f - uu));
          rL = wL * fw + rL * rw;
          rR = wR * fw + rR * rw;
          riL = irL * fw + riL * rw;
          riR = irR * fw + riR * rw;
          --reverseXfadeCount;
        }
        wL = rL;
        wR = rR;
        irL = riL;
        irR = riR;
        reversePhaseA += 1.0f;
        if (reversePhaseA >= win) reversePhaseA = 0.0f;
        reversePhaseB += 1.0f;
        if (reversePhaseB >= win) reversePhaseB = 0.0f;
      }
      reverseWrite = reverseWrite + 1 >= len ? 0 : reverseWrite + 1;
    }
    const float wet = wet0 + t * (wet1 - wet0);
    const float dry = dry0 + t * (dry1 - dry0);
    const float comp = comp0 + t * (outputComp - comp0);
    const float fade = fade0 + t * (lineFade - fade0);
    float outL = fade * (wet * wL) * comp + dry * dl;
    float outR = fade * (wet * wR) * comp + dry * dr;
    if (irRuns) {
      irMixSmoothed += (set_.irMix - irMixSmoothed) * irCoef;
      if (tiltActive) {
        irL = tiltIr[2].run(tiltIr[0].run(irL));
        irR = tiltIr[3].run(tiltIr[1].run(irR));
      }
      float aL = irMixSmoothed * fade * wet * irL * gg;
      float aR = irMixSmoothed * fade * wet * irR * gg;
      if (width < 0.999f || width > 1.001f) {
        const float m = 0.5f * (aL + aR), sd = width * 0.5f * (aL - aR);
        aL = m + sd;
        aR = m - sd;
      }
      outL += aL;
      outR += aR;
    }
    left[i] = outL;
    right[i] = outR;
  }
  lineFadeApplied = lineFade;
  gateApplied = gateSmoothed;
  duckApplied = duckSmoothed;
  shimmerApplied = shimmerSmoothed;
}

void Reverb::modIdleTick(int n) {
  if (n < 1) return;
  if (!set_.hold) modRateApplied = set_.modRate;
  const float depthCoef = 1.0f - std::exp(-1.0f / (rate8k_ * 0.15f));
  for (int i = 0; i < n; ++i) {
    modDepthSmoothed += ((set_.hold ? 0.0f : set_.modDepth) - modDepthSmoothed) * depthCoef;
    const float depth = modDepthSmoothed * std::max(0.0f, 2.0f * algModShiftSmoothed + 1.0f);
    if (depth < 0.0f || std::min(1.0f, depth) <= 0.001f) continue;
    advanceLfos_(depth);
  }
  idleAdvanced += n;
}

void Reverb::shimIdleTick(int n) {
  if ((set_.shimmer <= 0.0001f && shimmerSmoothed <= 0.0001f) || shimmerLen <= 0 || n <= 0) return;
  const float rho = fastExp2(set_.shimmerPitch / 12.0f);
  const int gap = static_cast<int>(rho * grainLen) + 4;
  float unused = 0.0f;
  for (int i = 0; i < n; ++i) {
    shimmerBuf[static_cast<std::size_t>(shimmerWrite)] = 0.0f;
    shimmerWrite = shimmerWrite + 1 >= shimmerLen ? 0 : shimmerWrite + 1;
    runShimmerClock_(rho, gap, false, unused);
  }
}

std::int64_t Reverb::resumeAfterIdle(std::int64_t n) {
  const std::int64_t d = idleAdvanced;
  const auto dPh = diffLfoPhase, dVal = diffLfoValue, dStep = diffLfoStep;
  const auto lPh = lineLfoPhase, lVal = lineLfoValue, lStep = lineLfoStep;
  const int dCount = diffLfoCountdown, lCount = lineLfoCountdown;
  const float depth = modDepthSmoothed;
  const int sw = shimmerWrite;
  const float clock = grainClock;
  const auto ga = grainActive;
  const auto gp = grainPos;
  const auto gph = grainPhase;
  reset();
  shimmerWrite = std::clamp(sw, 0, std::max(0, shimmerLen - 1));
  grainClock = clock;
  grainActive = ga;
  grainPos = gp;
  grainPhase = gph;
  if (d > 0) {
    diffLfoValue = dVal;
    diffLfoStep = dStep;
    lineLfoValue = lVal;
    lineLfoStep = lStep;
    diffLfoCountdown = dCount;
    lineLfoCountdown = lCount;
    modDepthSmoothed = depth;
  }
  idleAdvanced = 0;
  const double tau = (n - d > 0 && sampleRate > 0.0) ? static_cast<double>(n - d) / sampleRate : 0.0;
  constexpr std::array<double, 8> kLineC = {0.131, 0.179, 0.211, 0.241, 0.277, 0.293, 0.317, 0.353};
  constexpr std::array<double, 6> kDiffC = {0.181, 0.227, 0.293, 0.367, 0.419, 0.467};
  for (std::size_t i = 0; i < 8; ++i) {
    const double v = lPh[i] + 4.0 * modRateApplied * kLineC[i] * tau;
    lineLfoPhase[i] = static_cast<float>(v - std::floor(v));
  }
  for (std::size_t k = 0; k < 6; ++k) {
    const double v = dPh[k] + 4.0 * modRateApplied * kDiffC[k] * tau;
    diffLfoPhase[k] = static_cast<float>(v - std::floor(v));
  }
  return std::max<std::int64_t>(0, n - d);
}

} // namespace vxnode::timefx
