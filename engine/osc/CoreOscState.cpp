#include "engine/osc/CoreOscState.h"

#include "engine/osc/OscRead.h"
#include "engine/osc/Unison.h"
#include "engine/osc/Wavetable.h"
#include "engine/simd/VXMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vxnode {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;
constexpr float kFmMeasureGain = 1.25f;
constexpr float kMinFmAmount = 1e-5f;
constexpr float kMinFmInc = 1e-6f;
constexpr float kMaxFmRatio = 64.0f;
constexpr int kFmHoldUpdates = 2;
constexpr double kMiddleCHz = 261.6255653;
constexpr double kReferenceRate = 48000.0;
constexpr int kMinWarpFade = 16;
constexpr double kWarpFadeSeconds = 0.0015;
constexpr double kWarpSmoothSeconds = 0.005;
constexpr int kMinRetrigLen = 16;
constexpr double kRetrigSeconds = 0.005;
constexpr float kNyquistRate = 0.5f;
constexpr float kRatioEpsilon = 1e-6f;
constexpr float kDriftOn = 1e-4f;
constexpr float kJumpFraction = 0.125f;
constexpr float kLevelWidth = 0.45f;
constexpr float kLevelSlope = 1.1892071f;
constexpr float kMaxHarmonicRef = 1023.0f;
constexpr float kLevelHysteresis = 0.25f;
constexpr float kMinLevelMix = 1e-4f;
constexpr float kFeedbackOn = 1e-6f;
constexpr float kFeedbackScale = 0.25f;
constexpr float kBinauralCap = 0.0069555f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kSmoothSnap = 1e-5f;
constexpr float kOnsetFloor = 1e-4f;
constexpr float kPhaseCollapse = 1e-6f;
constexpr float kSpreadOn = 1e-4f;
constexpr int kFrozenCatchUpCount = 16777216;

bool validOsc(int o) { return o >= 0 && o < CoreOscState::kOsc; }
bool validLane(int l) { return l >= 0 && l < CoreOscState::kLanes; }

// log2 from the float's exponent plus its mantissa in [1, 2) minus 1.
float log2a(float u) {
  const auto bits = std::bit_cast<std::uint32_t>(u);
  const int e = static_cast<int>((bits >> 23) & 0xFFu) - 127;
  const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
  return static_cast<float>(e) + m - 1.0f;
}

std::uint32_t xorshift(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

float binauralDelta(float incTarget, double rate, float hz) {
  const float f = std::fabs(incTarget) * static_cast<float>(rate);
  if (f > 1.0f && hz > 0.0f) return std::min(hz, kBinauralCap * f) / static_cast<float>(rate);
  return 0.0f;
}

bool smoothToward(float& c, float t, float k) {
  if (c == t) return true;
  c += (t - c) * k;
  if (std::fabs(t - c) < kSmoothSnap) {
    c = t;
    return true;
  }
  return false;
}

} // namespace

CoreOscState::CoreOscState() {
  for (int l = 0; l < kLanes; ++l)
    for (int o = 0; o < kOsc; ++o) {
      uniDetunePower[l][o] = uniDetunePowerBuilt[l][o] = 1.0f;
      uniWidth[l][o] = 1.0f;
      lanePitchRatio[l][o] = 1.0f;
      laneFmMipRate[l][o] = 1.0f;
      laneOscWidth[l][o] = 1.0f;
      laneMonoFold[l][o] = 1.0f;
      lanePanGainL[l][o] = lanePanGainR[l][o] = 1.0f;
      lanePanGainTargetL[l][o] = lanePanGainTargetR[l][o] = 1.0f;
      laneOscWeight[l][o] = 1.0f;
      uniCentreGain[l][o] = uniCentreGainTarget[l][o] = 1.0f;
      uniNorm[l][o] = uniNormTarget[l][o] = 1.0f;
      uniOnsetDirect[l][o] = 0.70710677f;
      uniOnsetCross[l][o] = 0.70710677f;
      wtPosSmoothed[l][o] = -1.0f;
      for (int s = 0; s < kSubVoices; ++s) {
        subLevelKeyInc[l][o][s] = -1.0f;
        subLevelKeyRate[l][o][s] = -1.0f;
        subLevelKeyCount[l][o][s] = -1;
        subFramePos[l][o][s] = -1.0f;
        subJumpFrom[l][o][s] = -1.0f;
        subWarpAmount[l][o][s] = 1.0f;
      }
      clearSyncCorrection(l, o);
    }
  for (auto& w : oscWarp) w.version = 1;
}

void CoreOscState::prepare(double rate) {
  const double r = rate > 0.0 ? rate : kReferenceRate;
  xfadeSamples = std::max(1, static_cast<int>(std::trunc(r * 0.007)));
  mipRateFloor = static_cast<float>(std::max(r / kReferenceRate, 1.0));
  mipRateScale = static_cast<float>(r / kReferenceRate);
  for (int o = 0; o < kOsc; ++o) {
    oscMipRateMul[o] = 1.0f;
    oscMipRate[o] = mipRateFloor;
    oscXfadeRemaining[o] = 0;
    oscXfadeReady[o] = false;
    oscXfadeFrameA[o].assign(Wavetable::kFrameLength, 0.0f);
    oscXfadeFrameB[o].assign(Wavetable::kFrameLength, 0.0f);
    for (int L = 0; L < kLevels; ++L) {
      oscXfadeLevelA[o][L].assign(static_cast<size_t>(Wavetable::levelLength(L)), 0.0f);
      oscXfadeLevelB[o][L].assign(static_cast<size_t>(Wavetable::levelLength(L)), 0.0f);
      oscXfadeLevelLen[o][L] = 0;
    }
  }
  for (int l = 0; l < kLanes; ++l)
    for (int o = 0; o < kOsc; ++o) {
      laneFmMipRate[l][o] = mipRateFloor;
      laneFmSpread[l][o] = 0.0f;
    }
  // The glide runs ten of its 20 ms time constants before it snaps to its
  // targets: after four, the snap would still be a 2 % step, an edge heard
  // as a tick when the unison count or spread changes under a held note.
  uniRampLen = static_cast<int>(std::trunc(0.2 * r));
  uniFadeStep = static_cast<float>(1.0 / std::max(0.08 * r, 1.0));
  uniRampCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.02 * r)));
  uniOnsetCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.004 * r)));
  oscHoldLength = static_cast<int>(std::trunc(r * 0.05));
  onsetRampStep = static_cast<float>(1.0 / (0.001 * std::max(r, 8000.0)));
  jitterScale = static_cast<float>(std::sqrt(r / kReferenceRate));
  retrigLen = std::max(kMinRetrigLen, static_cast<int>(std::lround(kRetrigSeconds * r)));
  warpFadeLen = std::max(kMinWarpFade, static_cast<int>(std::trunc(kWarpFadeSeconds * r)));
  warpSmoothCoef = static_cast<float>(1.0 - std::exp(-1.0 / (kWarpSmoothSeconds * r)));
  dcPole = static_cast<float>(std::exp(-2.0 * std::numbers::pi * 5.0 / r));
  tapPole = static_cast<float>(std::exp(-2.0 * std::numbers::pi * 20.0 / r));
  shaper.prepare(r);
  noise.prepare(r);
  resetLanes();
}

void CoreOscState::resetLanes() {
  for (int l = 0; l < kLanes; ++l)
    for (int o = 0; o < kOsc; ++o) {
      subCount[l][o] = 1;
      uniRampLeft[l][o] = 0;
      uniOnsetLevel[l][o] = 0.0f;
      frozenCount[l][o] = 0;
      laneOscHold[l][o] = 0;
      laneDcLatch[l][o] = 0;
      fmFeedL[l][o] = fmFeedR[l][o] = 0.0f;
      laneOscOutL[l][o] = laneOscOutR[l][o] = 0.0f;
      vecPathSig[l][o] = 0;
      std::fill(std::begin(dcX[l][o]), std::end(dcX[l][o]), 0.0f);
      std::fill(std::begin(dcY[l][o]), std::end(dcY[l][o]), 0.0f);
      std::fill(std::begin(tapX[l][o]), std::end(tapX[l][o]), 0.0f);
      std::fill(std::begin(tapY[l][o]), std::end(tapY[l][o]), 0.0f);
      std::fill(std::begin(ringX[l][o]), std::end(ringX[l][o]), 0.0f);
      std::fill(std::begin(ringY[l][o]), std::end(ringY[l][o]), 0.0f);
      for (int s = 0; s < kSubVoices; ++s) {
        subInc[l][o][s] = subIncR[l][o][s] = 0.0f;
        subFade[l][o][s] = 0.0f;
        subFadeOut[l][o][s] = 0;
        subFramePos[l][o][s] = -1.0f;
        subJumpFade[l][o][s] = 0;
      }
      clearSyncCorrection(l, o);
      ghostLeft[l][o] = 0;
      laneWarpSpread[l][o] = warpSpread[o];
      laneWarpSpreadApplied[l][o] = warpSpreadApplied[o];
    }
  laneWarpSpreadOn = false;
  fmMatrixClear = false;
  std::fill(std::begin(frozenLaneMask), std::end(frozenLaneMask), 0u);
  std::fill(std::begin(laneRenderSig), std::end(laneRenderSig), 0);
  shaper.reset();
  noise.reset();
}

// ---- table binding -------------------------------------------------------------

void CoreOscState::snapshotOldTable_(int o, int lane) {
  const int n = oscFrameCount[o];
  const int len = oscFrameLength[o];
  const float p = std::clamp(wtPos[lane][o], 0.0f, 1.0f);
  const float s = p * static_cast<float>(n - 1);
  const int i = n < 2 ? 0 : std::min(static_cast<int>(std::trunc(s)), n - 2);
  const float fraction = n < 2 ? 0.0f : s - static_cast<float>(i);
  const int j = n < 2 ? i : i + 1;
  std::copy(oscFrames[o] + static_cast<size_t>(i) * len, oscFrames[o] + static_cast<size_t>(i + 1) * len,
            oscXfadeFrameA[o].begin());
  std::copy(oscFrames[o] + static_cast<size_t>(j) * len, oscFrames[o] + static_cast<size_t>(j + 1) * len,
            oscXfadeFrameB[o].begin());
  for (int L = 0; L < kLevels; ++L) {
    oscXfadeLevelLen[o][L] = 0;
    const float* data = oscLevelData[o][L];
    const int m = oscLevelLength[o][L];
    if (!data || m < 4 || static_cast<int>(oscXfadeLevelA[o][L].size()) < m) continue;
    std::copy(data + static_cast<size_t>(i) * m, data + static_cast<size_t>(i + 1) * m, oscXfadeLevelA[o][L].begin());
    std::copy(data + static_cast<size_t>(j) * m, data + static_cast<size_t>(j + 1) * m, oscXfadeLevelB[o][L].begin());
    oscXfadeLevelLen[o][L] = m;
  }
  oscXfadeFrac[o] = fraction;
  oscXfadeReady[o] = true;
  oscXfadeFrameLen[o] = len;
  oscXfadeRemaining[o] = xfadeSamples;
}

void CoreOscState::setOscTable(int o, const float* frames, int frameLen, int frameCount, const std::uint8_t* laneActive) {
  if (!validOsc(o)) return;
  oscBoundTable[o] = nullptr;
  oscBoundLibIndex[o] = -1;
  const bool valid = frames && frameLen >= 4 && frameCount > 0;
  const float* old = oscFrames[o];
  int firstSounding = -1;
  for (int l = 0; l < kLanes && firstSounding < 0; ++l)
    if (laneActive && laneActive[l]) firstSounding = l;
  const bool sounding = firstSounding >= 0;
  if (valid && old && oscFrameCount[o] > 0 && oscFrameLength[o] >= 4 && frames != old && sounding) {
    oscXfadeReady[o] = false;
    if (!oscXfadeArmed[o] || static_cast<int>(oscXfadeFrameA[o].size()) < oscFrameLength[o]) {
      oscXfadeFrameLen[o] = oscFrameLength[o];
      oscXfadeRemaining[o] = 0;
    } else {
      snapshotOldTable_(o, firstSounding);
    }
  } else if (!sounding) {
    oscXfadeRemaining[o] = 0;
    oscXfadeReady[o] = false;
  }
  oscXfadeArmed[o] = false;
  oscFrames[o] = valid ? frames : nullptr;
  oscFrameLength[o] = valid ? frameLen : 0;
  oscFrameCount[o] = valid ? frameCount : 0;
  for (int L = 0; L < kLevels; ++L) {
    oscLevelData[o][L] = nullptr;
    oscLevelLength[o][L] = 0;
    oscLevelOffset[o][L] = 0;
    oscLevelHasData[o][L] = 0;
    oscLevelReadLength[o][L] = oscFrameLength[o];
  }
  oscLevelCount[o] = 1;
  ++tableVersion[o];
  if (frames != old) {
    for (int l = 0; l < kLanes; ++l)
      for (int s = 0; s < kSubVoices; ++s) {
        subFramePos[l][o][s] = -1.0f;
        subJumpFrom[l][o][s] = -1.0f;
        subJumpFade[l][o][s] = 0;
      }
  }
  oscGrainSource[o] = SampleView{};
  if (valid) {
    oscGrainSource[o].levelData[0] = frames;
    oscGrainSource[o].levelLength[0] = frameLen * frameCount;
    oscGrainSource[o].levelCount = 1;
    oscGrainSource[o].sourceLength = frameLen * frameCount;
    oscGrainSource[o].sourceRate = frameLen * kMiddleCHz;
  }
}

void CoreOscState::setOscMipTable(int o, const float* const* ptrs, const int* lens, int n, int frameLen, int frameCount,
                                  int harmonicLimit, const std::uint8_t* laneActive) {
  if (!validOsc(o)) return;
  oscHarmonicLimit[o] = harmonicLimit;
  if (!ptrs || frameCount <= 0 || frameLen < 4 || !ptrs[0]) {
    setOscTable(o, nullptr, frameLen, frameCount, laneActive);
    oscLevelCount[o] = 1;
    ++tableVersion[o];
    return;
  }
  const int count = std::clamp(n, 1, kLevels);
  setOscTable(o, ptrs[0], frameLen, frameCount, laneActive);
  for (int L = 0; L < kLevels; ++L) {
    const int e = std::min(L, count - 1);
    oscLevelData[o][L] = ptrs[e];
    oscLevelLength[o][L] = lens ? lens[e] : frameLen;
    oscLevelOffset[o][L] = ptrs[e] && oscLevelData[o][0] ? static_cast<int>(ptrs[e] - oscLevelData[o][0]) : 0;
    oscLevelHasData[o][L] = ptrs[e] ? 1 : 0;
    oscLevelReadLength[o][L] = ptrs[e] ? oscLevelLength[o][L] : oscFrameLength[o];
  }
  oscLevelCount[o] = count;
  ++tableVersion[o];
  int g = std::min((count + 1) / 2, SampleView::kMaxLevels);
  if (count >= 3 && !ptrs[2 * g - 2]) {
    int found = 0;
    for (int k = 1; k <= 4 && !found; ++k)
      if (count >= 2 * k + 3 && g - k >= 1 && ptrs[2 * (g - k) - 2]) found = g - k;
    g = found > 0 ? found : 1;
  }
  SampleView& v = oscGrainSource[o];
  for (int k = 0; k < g; ++k) {
    v.levelData[k] = ptrs[2 * k];
    v.levelDataRight[k] = nullptr;
    const int len = lens ? lens[2 * k] : frameLen;
    v.levelLength[k] = len * frameCount;
    int oct = 0;
    if (lens)
      while (oct < 15 && (len << oct) < frameLen) ++oct;
    v.levelOctave[k] = oct;
  }
  v.levelCount = std::max(g, 1);
}

bool CoreOscState::oscTableBasesMatch(int o, const Wavetable* table) const {
  if (!validOsc(o) || !table || !oscLevelData[o][0]) return false;
  if (table->generation.load(std::memory_order_acquire) != oscBoundGeneration[o]) return false;
  const float* data = table->data.load(std::memory_order_acquire);
  for (int L = 0; L < std::min(oscLevelCount[o], kLevels); ++L) {
    if (!oscLevelData[o][L]) continue;
    if (!table->isLevelBuilt(L) || !data) return false;
    const float* start = table->frameCount > 0 ? data + table->levelOffset[L] : nullptr;
    if (oscLevelData[o][L] != start) return false;
  }
  return true;
}

void CoreOscState::setOscMipRateMul(int o, float mul) {
  if (!validOsc(o)) return;
  oscMipRate[o] = mipRateFloor * mul;
  oscMipRateMul[o] = mul;
  for (int l = 0; l < kLanes; ++l) {
    const float x = (laneFmSpread[l][o] * kTwoPi + 1.0f) * mul;
    laneFmMipRate[l][o] = x <= 1.0f ? mipRateFloor * x : std::max(mipRateScale * x, mipRateFloor);
    vecPathSig[l][o] = 0;
    laneRenderSig[o] = 0;
  }
}

void CoreOscState::noteFmInput(int l, int o, float fmInput) {
  const float d = std::fabs(fmInput - laneFmLastInput[l][o]);
  laneFmLastInput[l][o] = fmInput;
  float* top = laneFmSlewTop4[l][o];
  if (!(d > top[kFmTop - 1])) return;
  int at = kFmTop - 1;
  while (at > 0 && d > top[at - 1]) {
    top[at] = top[at - 1];
    --at;
  }
  top[at] = d;
}

void CoreOscState::updateFmMipProvision_(const std::uint8_t* laneActive) {
  for (int l = 0; l < kLanes; ++l) {
    if (!laneActive[l]) continue;
    for (int j = 0; j < kOsc; ++j) {
      const float incJ = std::fabs(subInc[l][j][0]);
      if (!(incJ > kMinFmInc)) continue;
      float f = 0.0f;
      for (int k = 0; k < kOsc; ++k) {
        const float a = laneFmAmount[l][k][j];
        if (k == j || !(a > kMinFmAmount)) continue;
        f += a * std::clamp(std::fabs(subInc[l][k][0] / subInc[l][j][0]), 1.0f, kMaxFmRatio);
      }
      const float v = laneFmSlewTop4[l][j][kFmTop - 1] / incJ * kInvTwoPi * kFmMeasureGain;
      std::fill(std::begin(laneFmSlewTop4[l][j]), std::end(laneFmSlewTop4[l][j]), 0.0f);
      laneFmHistory[l][j][laneFmHistoryPos[l][j]] = v;
      laneFmHistoryPos[l][j] = (laneFmHistoryPos[l][j] + 1) % kFmHistory;
      if (laneFmHoldUpdates[l][j] > 0) {
        --laneFmHoldUpdates[l][j];
      } else {
        f = 0.0f;
        for (float h : laneFmHistory[l][j]) f = std::max(f, h);
      }
      f += 2.0f * oscFeedback[j];
      laneFmSpread[l][j] = f;
      const float x = (f * kTwoPi + 1.0f) * oscMipRateMul[j];
      const float rate = x <= 1.0f ? mipRateFloor * x : std::max(mipRateScale * x, mipRateFloor);
      if (!(rate == laneFmMipRate[l][j])) vecPathSig[l][j] = laneRenderSig[j] = 0;
      laneFmMipRate[l][j] = rate;
    }
  }
}

// ---- unison ----------------------------------------------------------------------

void CoreOscState::rebuildWeights_(int l, int o, float& f, float& g, float& h) const {
  const int n = uniVoices[l][o];
  const int c = (n >= 2 && n % 2 == 0) ? 2 : 1;
  const int outer = std::max(0, n - c);
  if (outer == 0) {
    f = std::sqrt(2.0f / static_cast<float>(c));
    g = 0.0f;
  } else {
    const float blend = uniBlend[l][o];
    const float f0 = 1.0f - 0.6f * blend;
    const float g0 = 0.6f - 0.6f * (1.0f - blend) * (1.0f - blend);
    const float p = f0 * f0 * static_cast<float>(c) + g0 * g0 * static_cast<float>(outer);
    const float k = p > 1e-12f ? std::sqrt(2.0f / p) : 1.0f;
    f = f0 * k;
    g = g0 * k;
  }
  const int padded = vxunison::paddedCount(n);
  float sw = 0.0f, sg = 0.0f;
  for (int s = 0; s < std::max(1, std::min(n, kSubVoices)); ++s) {
    const bool centre = (n % 2 == 1) ? s == 0 : s < 2;
    const float w = centre ? f : g;
    const float gain = vxunison::computeSub(uniDetuneMode[l][o], s, n, padded, uniDetunePower[l][o], uniPanMode).gain;
    sw += w * w;
    sg += (gain * w) * (gain * w);
  }
  h = sw > 1e-12f && sg > 1e-12f ? std::sqrt(sw / sg) : 1.0f;
}

void CoreOscState::rebuildOscSubVoices_(const LaneInputs& in, int l, int o, bool noteStart) {
  if (!validLane(l) || !validOsc(o)) return;
  ++rebuildCount;
  const int n = uniVoices[l][o];
  const bool custom = uniDetuneMode[l][o] == vxunison::kCustom && uniCustomCount[l][o] > 0;
  const int N = custom ? std::min(uniCustomCount[l][o], kSubVoices) : vxunison::paddedCount(n);
  const int Q = custom ? N : vxunison::soundingCount(n);
  const int t = subCount[l][o];
  const int Q0 = uniSoundingCount[l][o];
  const int m = custom ? std::min(uniCustomCount[l][o], kSubVoices) : (n == 1 ? 1 : n);
  const int row = std::clamp(uniStack[l][o], 0, vxunison::kStackRows - 1);
  const float spread = uniPhaseSpread[l][o];
  const float a = std::min(1.0f, std::fabs(spread) / 0.1f);
  auto lin = [&](int s) { return n > 1 ? static_cast<float>(s) * spread * 0.5f / static_cast<float>(n) : 0.0f; };
  const bool sampleType = oscSourceMode[o] == 1 || oscSourceMode[o] == 3;
  const int note = in.laneNote[l];
  const bool active = in.laneActive[l] != 0;
  const float rate = static_cast<float>(in.sampleRate);
  auto rightPhase = [&](int s, float left) {
    return oscSplitRightPhase[o] && !sampleType ? UnisonRandom::rightPhase(note, l, o, s) : left;
  };

  uniPaddedCountBuilt[l][o] = N;
  uniFrameSpreadBuilt[l][o] = uniFrameSpread[l][o];
  uniFrameJitterBuilt[l][o] = uniFrameJitter[l][o];

  // Activation.
  if (noteStart) {
    uniOnsetLevel[l][o] = n >= 2 ? 1.0f : 0.0f;
    std::fill(std::begin(subFadeOut[l][o]), std::end(subFadeOut[l][o]), std::uint8_t{0});
    for (int s = 0; s < N; ++s) subFade[l][o][s] = 1.0f;
    subCount[l][o] = Q;
  } else {
    for (int s = t; s < N; ++s) {
      subFade[l][o][s] = 0.0f;
      if (sampleType) {
        subPhase[l][o][s] = subPhase[l][o][0];
        subPhaseR[l][o][s] = subPhaseR[l][o][0];
      } else {
        subPhase[l][o][s] = vxmath::frac((1.0f - a) * subPhaseSeed(s) + a * lin(s) + subPhase[l][o][0]);
        subPhaseR[l][o][s] = rightPhase(s, subPhase[l][o][s]);
      }
    }
    const int keep = std::min(Q, kSubVoices);
    for (int s = 0; s < keep; ++s) subFadeOut[l][o][s] = 0;
    bool fading = false;
    for (int s = Q; s < std::min(t, kSubVoices); ++s) {
      subFadeOut[l][o][s] = 1;
      fading = fading || subFade[l][o][s] > 0.0f;
    }
    subCount[l][o] = fading ? t : Q;
  }

  // Weights.
  float f = 1.0f, g = 0.0f, h = 1.0f;
  if (custom) {
    uniNormTarget[l][o] = n < 1 ? 1.0f : std::sqrt(2.0f / static_cast<float>(n));
  } else {
    uniNormTarget[l][o] = 1.0f;
    rebuildWeights_(l, o, f, g, h);
  }
  uniCentreGainTarget[l][o] = f;
  uniSideGainTarget[l][o] = g;

  // Note-start extras.
  const float dPos = wtPos[l][o] - wtPosBuilt[l][o];
  wtPosBuilt[l][o] = wtPos[l][o];
  bool collapsed = false;
  float jitter = 0.0f;
  if (noteStart) {
    ++noteStartCount;
    if (uniFreePhase[o] && N > 1) {
      collapsed = true;
      for (int s = 1; s <= std::min(N - 1, 15); ++s)
        collapsed = collapsed && std::fabs(subPhase[l][o][s] - subPhase[l][o][0]) <= kPhaseCollapse;
    }
    if (sampleType && oscStartJitter[o] > 1e-4f && in.rngState) {
      const std::uint32_t x = xorshift(*in.rngState);
      jitter = oscStartJitter[o] * static_cast<float>(x >> 8) * 0x1.0p-24f;
      if (jitter >= 1.0f) jitter -= std::floor(jitter);
    }
  }
  for (int s = 0; s < N; ++s)
    if (noteStart || s >= t) subPosRandom[l][o][s] = UnisonRandom::posRandom(noteStartCount, note, l, o, s);

  float meanRandom = 0.0f;
  if (m > 0) {
    for (int s = 0; s < std::min(m, kSubVoices); ++s) meanRandom += subPosRandom[l][o][s];
    meanRandom /= static_cast<float>(std::min(m, kSubVoices));
  }
  const int padded = vxunison::paddedCount(n);
  const float warpAmount = laneWarpSpreadOn ? laneWarpSpread[l][o] : warpSpread[o];
  for (int s = 0; s < kSubVoices; ++s) {
    if (s >= N) {
      subIncTarget[l][o][s] = subIncRTarget[l][o][s] = 0.0f;
      if (noteStart) {
        subPhase[l][o][s] = subPhaseR[l][o][s] = 0.0f;
        subGainL[l][o][s] = subGainR[l][o][s] = subGainLTarget[l][o][s] = subGainRTarget[l][o][s] = 0.0f;
        subPosOffset[l][o][s] = subPosOffsetTarget[l][o][s] = 0.0f;
        subDriftPhase[l][o][s] = subDriftRate[l][o][s] = 0.0f;
        subJitterUnit[l][o][s] = 0.0f;
      }
      continue;
    }
    float cents0 = 0.0f, pan = 0.0f, gain = 0.0f;
    if (custom) {
      const int e = std::min(s, uniCustomCount[l][o] - 1);
      cents0 = uniDetuneCents[l][o] * uniCustomDetune[l][o][e];
      pan = uniCustomPan[l][o][e];
      gain = uniCustomGain[l][o][e];
    } else if (n == 1) {
      gain = f;
    } else if (s < n) {
      const auto sub = vxunison::computeSub(uniDetuneMode[l][o], s, n, padded, uniDetunePower[l][o], uniPanMode);
      const bool centre = (n % 2 == 1) ? s == 0 : s < 2;
      cents0 = sub.detune * uniDetuneCents[l][o];
      pan = sub.pan * uniWidth[l][o];
      gain = (centre ? f : g) * sub.gain * h;
    }
    const bool kept = !noteStart && s < t;
    if (!kept) subJitterUnit[l][o][s] = UnisonRandom::jitterUnit(note, l, o, s);
    const float cents = cents0 + subJitterUnit[l][o][s] * uniJitterCents[l][o] + lanePitchCents[l][o];
    const int entry = (n % 2 == 1 && s >= 1) ? std::min(s + 1, 15) : s;
    subIncTarget[l][o][s] = std::exp2(cents / 1200.0f) * kStackChordMult(row, entry) * in.laneBaseHz[l] / rate *
                            specPitchRatio[o];
    if (s == 0)
      baseIncTarget[l][o] = std::exp2(lanePitchCents[l][o] / 1200.0f) * in.laneBaseHz[l] / rate * specPitchRatio[o];
    subIncRTarget[l][o][s] = subIncTarget[l][o][s] + binauralDelta(subIncTarget[l][o][s], in.sampleRate, binauralHz);
    if (!kept) {
      const float r = UnisonRandom::driftPhase(l, o, s);
      subDriftPhase[l][o][s] = r;
      subDriftRate[l][o][s] = (0.1f + 0.9f * r) / rate;
    }
    const float b = UnisonRandom::voiceRandom(o, s);
    if (uniLevelJitter[l][o] > 1e-4f && N > 1) gain *= 1.0f + 0.5f * b * uniLevelJitter[l][o];
    const float theta = (pan + 1.0f) * kQuarterPi;
    subGainLTarget[l][o][s] = gain * std::cos(theta);
    subGainRTarget[l][o][s] = gain * std::sin(theta);
    subWarpAmount[l][o][s] = 1.0f + b * warpAmount;
    float q = 0.0f;
    if (s < m && m > 1) {
      switch (uniFrameSpreadMode[o]) {
      case 1: q = fibSpread01(s, m); break;
      case 2: q = (subPosRandom[l][o][s] - meanRandom) * 0.5f; break;
      default: q = (static_cast<float>(s) - static_cast<float>(m - 1) / 2.0f) / static_cast<float>(m - 1); break;
      }
    }
    subSpreadPos[l][o][s] = q;
    float target = wtPos[l][o] + q * uniFrameSpread[l][o] * wtPosRange[o];
    if (uniFrameJitter[l][o] > 1e-4f && N > 1) target += b * uniFrameJitter[l][o] * 0.4f * wtPosRange[o];
    subPosOffsetTarget[l][o][s] = target;
    wtPosRangeBuilt[l][o] = wtPosRange[o];
    if (noteStart) {
      subPosOffset[l][o][s] = target;
    } else if (active && s < Q0) {
      subPosOffset[l][o][s] += dPos;
      if (subPosOffset[l][o][s] != target) subPosSettled = false;
    } else {
      subPosOffset[l][o][s] = target;
    }
    if (noteStart) {
      float ph;
      if (sampleType) {
        ph = jitter;
      } else if (!uniFreePhase[o]) {
        ph = lin(s);
      } else if (collapsed) {
        ph = (1.0f - a) * subPhaseSeed(s) + a * lin(s);
      } else if (s == 0 || s < t) {
        continue;
      } else {
        ph = vxmath::frac((1.0f - a) * subPhaseSeed(s) + a * lin(s) + subPhase[l][o][0]);
      }
      subPhase[l][o][s] = ph;
      subPhaseR[l][o][s] = rightPhase(s, ph);
    }
  }

  // Settling.
  if (!noteStart && Q != Q0) {
    for (int s = Q0; s < N; ++s) {
      if (s < 0 || subFade[l][o][s] > 0.0f) continue;
      subInc[l][o][s] = subIncTarget[l][o][s];
      subIncR[l][o][s] = subIncRTarget[l][o][s];
      subGainL[l][o][s] = subGainLTarget[l][o][s];
      subGainR[l][o][s] = subGainRTarget[l][o][s];
    }
    uniRampLeft[l][o] = uniRampLen;
  } else if (!noteStart && uniRampLeft[l][o] > 0) {
    // The running ramp carries the new targets.
  } else {
    for (int s = 0; s < kSubVoices; ++s) {
      subInc[l][o][s] = subIncTarget[l][o][s];
      subIncR[l][o][s] = subIncRTarget[l][o][s];
    }
    baseInc[l][o] = baseIncTarget[l][o];
    if (noteStart || !active) {
      for (int s = 0; s < kSubVoices; ++s) {
        subGainL[l][o][s] = subGainLTarget[l][o][s];
        subGainR[l][o][s] = subGainRTarget[l][o][s];
      }
      uniCentreGain[l][o] = uniCentreGainTarget[l][o];
      uniSideGain[l][o] = uniSideGainTarget[l][o];
      uniNorm[l][o] = uniNormTarget[l][o];
      uniRampLeft[l][o] = 0;
    } else {
      subGainSettled = false;
      uniRampLeft[l][o] = std::fabs(uniNormTarget[l][o] - uniNorm[l][o]) > 1e-6f ? uniRampLen : 0;
    }
  }
  uniSoundingCount[l][o] = Q;
  uniBusy[l][o] = 1;
}

void CoreOscState::setOscLaneSubPhases(int o, int l, const float* phases, int n, const std::int32_t* laneNote) {
  if (!validOsc(o) || !validLane(l) || n < 1) return;
  n = std::min(n, kSubVoices);
  const bool sampleType = oscSourceMode[o] == 1 || oscSourceMode[o] == 3;
  for (int s = 0; s < n; ++s) {
    float p = phases && std::isfinite(phases[s]) ? phases[s] : 0.0f;
    p -= std::floor(p);
    subPhase[l][o][s] = p;
    subPhaseR[l][o][s] =
        oscSplitRightPhase[o] && !sampleType ? UnisonRandom::rightPhase(laneNote[l], l, o, s) : p;
  }
}

void CoreOscState::setOscLanePitchOffsetCents(const LaneInputs& in, int o, int l, float cents) {
  if (!validOsc(o) || !validLane(l) || cents == lanePitchCents[l][o]) return;
  const float old = lanePitchCents[l][o];
  lanePitchCents[l][o] = cents;
  if (!in.laneActive[l]) return;
  scaleLaneIncrements(l, o, std::exp2((cents - old) / 1200.0f), in.sampleRate);
}

void CoreOscState::scaleLaneIncrements(int l, int o, float r, double rate) {
  for (int s = 0; s < subCount[l][o]; ++s) {
    subInc[l][o][s] *= r;
    subIncTarget[l][o][s] *= r;
    subIncR[l][o][s] = subInc[l][o][s] + binauralDelta(subInc[l][o][s], rate, binauralHz);
    subIncRTarget[l][o][s] = subIncTarget[l][o][s] + binauralDelta(subIncTarget[l][o][s], rate, binauralHz);
  }
  baseInc[l][o] *= r;
  baseIncTarget[l][o] *= r;
}

void CoreOscState::setBinauralHz(const LaneInputs& in, float hz) {
  hz = std::isnan(hz) ? 0.0f : std::max(hz, 0.0f);
  if (hz == binauralHz) return;
  binauralHz = hz;
  for (int l = 0; l < kLanes; ++l) {
    if (!in.laneActive[l]) continue;
    for (int o = 0; o < kOsc; ++o)
      for (int s = 0; s < subCount[l][o]; ++s) {
        subIncR[l][o][s] = subInc[l][o][s] + binauralDelta(subInc[l][o][s], in.sampleRate, hz);
        subIncRTarget[l][o][s] = subIncTarget[l][o][s] + binauralDelta(subIncTarget[l][o][s], in.sampleRate, hz);
      }
  }
}

void CoreOscState::setOscWtRange(const LaneInputs& in, int o, float a, float b) {
  if (!validOsc(o) || !std::isfinite(a) || !std::isfinite(b)) return;
  a = std::clamp(a, 0.0f, 1.0f);
  b = std::clamp(b, 0.0f, 1.0f);
  const float lo = std::min(a, b), hi = std::max(a, b);
  if (lo == wtPosMin[o] && hi == wtPosMax[o]) return;
  wtPosMin[o] = lo;
  wtPosMax[o] = hi;
  wtPosRange[o] = hi - lo;
  for (int l = 0; l < kLanes; ++l)
    if (in.laneActive[l]) rebuildOscSubVoices_(in, l, o, false);
}

void CoreOscState::updateFrameTargets_(const LaneInputs& in, int l, int o, float pos) {
  const float dPos = pos - wtPosBuilt[l][o];
  wtPosBuilt[l][o] = pos;
  const int built = uniPaddedCountBuilt[l][o];
  for (int s = 0; s < std::min(built, kSubVoices); ++s) {
    float target = pos + wtPosRangeBuilt[l][o] * uniFrameSpreadBuilt[l][o] * subSpreadPos[l][o][s];
    if (built != 1 && uniFrameJitterBuilt[l][o] > 1e-4f)
      target += wtPosRangeBuilt[l][o] * uniFrameJitterBuilt[l][o] * UnisonRandom::voiceRandom(o, s) * 0.4f;
    subPosOffsetTarget[l][o][s] = target;
    if (s < uniSoundingCount[l][o]) {
      subPosOffset[l][o][s] += dPos;
      if (subPosOffset[l][o][s] != target) subPosSettled = false;
    } else {
      subPosOffset[l][o][s] = target;
    }
  }
  (void)in;
}

void CoreOscState::setOscLaneFramePos(const LaneInputs& in, int o, int l, float pos) {
  if (!validOsc(o) || !validLane(l)) return;
  pos = std::isfinite(pos) ? std::clamp(pos, 0.0f, 1.0f) : 0.0f;
  const bool changed = pos != wtPos[l][o];
  wtPos[l][o] = pos;
  if (!changed) return;
  wtPosSettled = false;
  if (!in.laneActive[l]) return;
  if (uniPaddedCountBuilt[l][o] < 1) rebuildOscSubVoices_(in, l, o, false);
  else updateFrameTargets_(in, l, o, pos);
}

void CoreOscState::setRmMix(int a, int b, float amount) {
  if (a == b || a < 0 || b < 0 || a > 2 || b > 2) return;
  rmAmount[std::min(a, b)][std::max(a, b)] = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
  std::fill(std::begin(oscFmInput), std::end(oscFmInput), std::uint8_t{0});
  std::fill(std::begin(oscFmSource), std::end(oscFmSource), std::uint8_t{0});
  std::fill(std::begin(oscRingPair), std::end(oscRingPair), std::uint8_t{0});
  for (int s = 0; s < kOsc; ++s)
    for (int d = 0; d < kOsc; ++d)
      if (s != d && fmAmount[s][d] > 1e-4f) {
        oscFmInput[d] = 1;
        oscFmSource[s] = 1;
      }
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& p : pairs)
    if (rmAmount[p[0]][p[1]] > 1e-4f) oscRingPair[p[0]] = oscRingPair[p[1]] = 1;
}

void CoreOscState::tickUnison(const std::uint8_t* laneActive, float smoothCoef) {
  // Wavetable position glide.
  if (!wtPosSettled) {
    bool all = true;
    for (int l = 0; l < kLanes; ++l)
      for (int o = 0; o < kOsc; ++o) {
        float& c = wtPosSmoothed[l][o];
        if (!(c >= 0.0f) || !std::isfinite(c) || std::fpclassify(c) == FP_SUBNORMAL) {
          c = wtPos[l][o];
          continue;
        }
        all = smoothToward(c, wtPos[l][o], smoothCoef) && all;
      }
    wtPosSettled = all;
  }
  if (!subPosSettled) {
    bool all = true;
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      for (int o = 0; o < kOsc; ++o)
        for (int s = 0; s < std::min(subCount[l][o], kSubVoices); ++s)
          all = smoothToward(subPosOffset[l][o][s], subPosOffsetTarget[l][o][s], smoothCoef) && all;
    }
    subPosSettled = all;
  }
  if (!subGainSettled) {
    bool all = true;
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      for (int o = 0; o < kOsc; ++o) {
        if (uniRampLeft[l][o] != 0) continue;
        for (int s = 0; s < std::min(subCount[l][o], kSubVoices); ++s) {
          all = smoothToward(subGainL[l][o][s], subGainLTarget[l][o][s], smoothCoef) && all;
          all = smoothToward(subGainR[l][o][s], subGainRTarget[l][o][s], smoothCoef) && all;
        }
      }
    }
    subGainSettled = all;
  }
  const bool anyBusy = vxsimd::nonZeroBits3(&uniBusy[0][0]) != 0;
  for (int l = 0; l < kLanes && anyBusy; ++l)
    for (int o = 0; o < kOsc; ++o) {
      if (!uniBusy[l][o]) continue;
      if (uniRampLeft[l][o] > 0) {
        const float k = uniRampCoef;
        const int n = std::min(subCount[l][o], kSubVoices);
        if (--uniRampLeft[l][o] == 0) {
          for (int s = 0; s < n; ++s) {
            subInc[l][o][s] = subIncTarget[l][o][s];
            subIncR[l][o][s] = subIncRTarget[l][o][s];
            subGainL[l][o][s] = subGainLTarget[l][o][s];
            subGainR[l][o][s] = subGainRTarget[l][o][s];
          }
          uniCentreGain[l][o] = uniCentreGainTarget[l][o];
          uniSideGain[l][o] = uniSideGainTarget[l][o];
          uniNorm[l][o] = uniNormTarget[l][o];
          baseInc[l][o] = baseIncTarget[l][o];
        } else {
          for (int s = 0; s < n; ++s) {
            subInc[l][o][s] += (subIncTarget[l][o][s] - subInc[l][o][s]) * k;
            subIncR[l][o][s] += (subIncRTarget[l][o][s] - subIncR[l][o][s]) * k;
            subGainL[l][o][s] += (subGainLTarget[l][o][s] - subGainL[l][o][s]) * k;
            subGainR[l][o][s] += (subGainRTarget[l][o][s] - subGainR[l][o][s]) * k;
          }
          uniCentreGain[l][o] += (uniCentreGainTarget[l][o] - uniCentreGain[l][o]) * k;
          uniSideGain[l][o] += (uniSideGainTarget[l][o] - uniSideGain[l][o]) * k;
          uniNorm[l][o] += (uniNormTarget[l][o] - uniNorm[l][o]) * k;
          baseInc[l][o] += (baseIncTarget[l][o] - baseInc[l][o]) * k;
        }
      }
      // Sub-voice fades and dropping the faded-out tail.
      int n = std::min(subCount[l][o], kSubVoices);
      bool fadesRun = false;
      for (int s = 0; s < n; ++s) {
        float& fd = subFade[l][o][s];
        if (subFadeOut[l][o][s]) {
          if (fd > 0.0f) {
            fd = std::max(0.0f, fd - uniFadeStep);
            fadesRun = true;
          }
        } else if (fd < 1.0f) {
          fd = std::min(1.0f, fd + uniFadeStep);
          fadesRun = true;
        }
      }
      while (n > 1 && subFadeOut[l][o][n - 1] && subFade[l][o][n - 1] <= 0.0f) --n;
      subCount[l][o] = std::max(n, std::min(subCount[l][o], 1));
      if (!fadesRun && uniRampLeft[l][o] <= 0) uniBusy[l][o] = 0;
    }
}

void CoreOscState::oscFrozenCatchUp_(int l, int o) {
  vecPathSig[l][o] = 0;
  laneRenderSig[o] = 0;
  const int n = frozenCount[l][o];
  frozenCount[l][o] = 0;
  frozenLaneMask[o] &= ~(1u << l);
  if (n < 1 || oscSourceMode[o] != 0 || oscHardSync[o]) return;
  const double g = sharedRatio(o);
  if (subCount[l][o] < 1) return;
  const double k = static_cast<double>(n) * lanePitchRatio[l][o] * g;
  auto advance = [&](float& p, float inc) {
    const double x = static_cast<double>(p) + k * inc;
    float r = static_cast<float>(x - std::floor(x));
    if (r >= 1.0f) r = 0.0f;
    p = r;
  };
  for (int s = 0; s < std::min(subCount[l][o], kSubVoices); ++s) {
    advance(subPhase[l][o][s], subInc[l][o][s]);
    advance(subPhaseR[l][o][s], subIncR[l][o][s]);
  }
}

// ---- level choice -------------------------------------------------------------------

bool CoreOscState::levelChoiceFresh_(int l, int o, int s) const {
  return subLevelKeyInc[l][o][s] == std::fabs(subInc[l][o][s]) && subLevelKeyRate[l][o][s] == laneFmMipRate[l][o] &&
         subLevelKeyCount[l][o][s] == oscLevelCount[o];
}

void CoreOscState::chooseLevel_(int l, int o, int s) {
  const int count = oscLevelCount[o];
  const float inc = std::fabs(subInc[l][o][s]);
  const float x = inc * laneFmMipRate[l][o];
  float v = 0.0f;
  if (x > 0.0f) {
    const float y = kLevelWidth / (kLevelSlope * x);
    if (y < kMaxHarmonicRef) v = std::clamp(2.0f * log2a(kMaxHarmonicRef / y), 0.0f, 18.0f);
  }
  int a = std::min(static_cast<int>(std::trunc(v)), 18);
  const int prevA = subLevelA[l][o][s];
  if (a < prevA && subLevelKeyCount[l][o][s] == count && v > static_cast<float>(prevA) - kLevelHysteresis) a = prevA;
  const int b = std::min(a + 1, std::min(count, kLevels) - 1);
  subLevelA[l][o][s] = a;
  subLevelB[l][o][s] = b;
  subLevelMix[l][o][s] = std::max(0.0f, v - static_cast<float>(a));
  subLevelKeyInc[l][o][s] = inc;
  subLevelKeyRate[l][o][s] = laneFmMipRate[l][o];
  subLevelKeyCount[l][o][s] = count;
  ++levelChoiceVersion[l][o];
}

void CoreOscState::fillLevels_(SubReadContext& c) const {
  const int o = c.osc;
  c.frameCount = oscFrameCount[o];
  c.levelBData = nullptr;
  c.levelMix = 0.0f;
  c.levelIndex = 0;
  if (oscLevelCount[o] < 2) {
    c.levelAData = oscFrames[o];
    c.levelALength = oscFrameLength[o];
    return;
  }
  const int a = subLevelA[c.lane][o][c.sub];
  const int b = subLevelB[c.lane][o][c.sub];
  const float mix = subLevelMix[c.lane][o][c.sub];
  c.levelIndex = a;
  c.levelAData = oscLevelData[o][a];
  c.levelALength = oscLevelLength[o][a];
  if (!c.levelAData) {
    c.levelAData = oscFrames[o];
    c.levelALength = oscFrameLength[o];
    return;
  }
  if (b != a && mix > kMinLevelMix && oscLevelData[o][b]) {
    c.levelBData = oscLevelData[o][b];
    c.levelBLength = oscLevelLength[o][b];
    c.levelMix = mix;
  }
}

// ---- reads ------------------------------------------------------------------------------

float CoreOscState::tableXfadeRead_(const SubReadContext& c, float v, float x) const {
  const int o = c.osc;
  const int r = oscXfadeRemaining[o];
  if (r <= 0 || !oscXfadeReady[o]) return v;
  const float w = static_cast<float>(r) / static_cast<float>(xfadeSamples);
  const float* sa;
  const float* sb;
  int len;
  if (c.levelIndex <= 18 && oscXfadeLevelLen[o][c.levelIndex] > 0) {
    sa = oscXfadeLevelA[o][c.levelIndex].data();
    sb = oscXfadeLevelB[o][c.levelIndex].data();
    len = oscXfadeLevelLen[o][c.levelIndex];
  } else {
    sa = oscXfadeFrameA[o].data();
    sb = oscXfadeFrameB[o].data();
    len = oscXfadeFrameLen[o];
  }
  const float phi = oscXfadeFrac[o];
  const float ra = oscread::cycleRead(sa, len, x, interpMode);
  const float old = phi <= 1e-6f ? ra : (1.0f - phi) * ra + phi * oscread::cycleRead(sb, len, x, interpMode);
  return (1.0f - w) * v + w * old;
}

float CoreOscState::subTableRead_(const SubReadContext& c, float x) const {
  const int n = c.frameCount;
  const int mode = interpMode;
  float v;
  if (n <= 1) {
    v = oscread::cycleRead(c.levelAData, c.levelALength, x, mode);
    if (c.levelBData && c.levelMix > 0.0f) v = v + c.levelMix * (oscread::cycleRead(c.levelBData, c.levelBLength, x, mode) - v);
  } else {
    const int l = c.lane, o = c.osc;
    const float base = wtPosSmoothed[l][o] < 0.0f ? 0.0f : wtPosSmoothed[l][o] - wtPos[l][o];
    float p = base + subPosOffset[l][o][c.sub];
    if (p > wtPosMax[o]) p = wtPosMax[o];
    if (p < wtPosMin[o]) p = wtPosMin[o];
    const float P = static_cast<float>(n - 1) * p;
    const int i = std::min(n - 2, static_cast<int>(std::trunc(P)));
    const float g = P - static_cast<float>(i);
    auto pair = [&](const float* d, int len, int frame, float mix) {
      const float a = oscread::cycleRead(d + static_cast<size_t>(frame) * len, len, x, mode);
      const float b = oscread::cycleRead(d + static_cast<size_t>(frame + 1) * len, len, x, mode);
      return (1.0f - mix) * a + mix * b;
    };
    v = pair(c.levelAData, c.levelALength, i, g);
    if (c.levelBData && c.levelMix > 0.0f) v = v + c.levelMix * (pair(c.levelBData, c.levelBLength, i, g) - v);
    if (c.jumpFromPos >= 0.0f) {
      const float q = std::min(static_cast<float>(n - 1), c.jumpFromPos);
      const int j = std::min(n - 2, static_cast<int>(std::trunc(q)));
      const float h = std::clamp(q - static_cast<float>(j), 0.0f, 1.0f);
      const float vj = pair(c.levelAData, c.levelALength, j, h);
      v = c.jumpWeight * vj + (1.0f - c.jumpWeight) * v;
    }
  }
  return tableXfadeRead_(c, v, x);
}

void CoreOscState::warpEval_(const SubReadContext& c, float x, WarpEval& e) const {
  const float d = c.spreadOn ? subWarpAmount[c.lane][c.osc][c.sub] : 1.0f;
  const WaveWarp& w = oscWarp[c.osc];
  e = WarpEval{};
  if (c.seamOn) {
    float seamPhase[WaveWarp::kMaxSeams], seamBlend[WaveWarp::kMaxSeams], seamGain[WaveWarp::kMaxSeams];
    int count = 0;
    float g = 1.0f;
    e.y = w.warpSeams(x, d, seamPhase, seamBlend, count, c.gainOn ? seamGain : nullptr, c.gainOn ? &g : nullptr);
    e.g = g;
    e.applyGain = true;
    if (count > 0) {
      e.seam = true;
      e.s = seamPhase[0];
      e.b = seamBlend[0];
      e.gs = c.gainOn ? seamGain[0] : 1.0f;
    }
    return;
  }
  e.y = w.warpAt(x, d);
  if (c.gainOn) {
    e.applyGain = true;
    e.g = w.gainAt(x, d);
  }
}

float CoreOscState::subSourceRead_(const SubReadContext& c, float x) const {
  if (!c.spec) return subTableRead_(c, x);
  return c.spec->sourceRead_(*this, c.specOn, c.lane, c.osc, c.sub, x, [&](float p) { return subTableRead_(c, p); });
}

float CoreOscState::warpPhase_(const SubReadContext& c, float x) const {
  if (!c.warpOn) return subSourceRead_(c, x);
  WarpEval e;
  warpEval_(c, x, e);
  float v = subSourceRead_(c, e.y);
  if (e.applyGain) v = v * e.g;
  if (e.seam) v = v + (subSourceRead_(c, e.s) * e.gs - v) * e.b;
  return v;
}

} // namespace vxnode
