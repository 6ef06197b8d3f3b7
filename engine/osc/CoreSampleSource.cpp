// The oscillator state's side of the sample source: region and play mode
// setters, the increment factor, and the per-lane render of its sub-voices.
#include "engine/osc/CoreOscState.h"
#include "engine/osc/SampleSource.h"
#include "engine/simd/VXMath.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

namespace {

constexpr float kMinRegion = 0.0001f;
constexpr float kMinRegionLen = 0.00001f;
constexpr int kMinSampleFrames = 4;
constexpr float kRefHz = 440.0f;
constexpr int kRefNote = 69;
constexpr float kNyquistRate = 0.5f;
// FM of a non-table source bends its increment: 1 + (sqrt 2 - 1) x input.
constexpr float kSourceFmDepth = 0.41421357f;
constexpr float kMinSyncStep = 1e-9f;

bool usableView(const SampleView* v) {
  return v && v->levelCount >= 1 && v->levelData[0] && v->levelLength[0] >= kMinSampleFrames && v->sourceLength >= kMinSampleFrames;
}

} // namespace

float CoreOscState::sampleIncFor(const SampleView* view, int rootNote) {
  if (!view || view->levelCount < 1 || view->sourceLength < kMinSampleFrames) return 0.0f;
  const float ratio = std::exp2(static_cast<float>(kRefNote - rootNote) / 12.0f);
  const float length = view->sourceLength < 2 ? 1.0f : static_cast<float>(view->sourceLength);
  return ratio * static_cast<float>(view->sourceRate) / (kRefHz * length);
}

const SampleView* CoreOscState::laneSampleView(int l, int o) const {
  const SampleView* v = laneSample[l][o] ? laneSample[l][o] : oscSampleView[o];
  return usableView(v) ? v : nullptr;
}

void CoreOscState::setOscSampleRegion(int o, float start, float end, const std::uint8_t* laneActive) {
  if (o < 0 || o >= kOsc) return;
  start = std::isfinite(start) ? std::clamp(start, 0.0f, 1.0f) : 0.0f;
  end = std::isfinite(end) ? std::clamp(end, 0.0f, 1.0f) : 1.0f;
  if (end < start + kMinRegion) {
    if (start + kMinRegion > 1.0f) start = 1.0f - kMinRegion;
    end = start + kMinRegion;
  }
  const float len = std::max(end - start, kMinRegionLen);
  oscSampleStart[o] = start;
  oscSampleLen[o] = len;
  oscSampleInvLen[o] = 1.0f / len;
  for (int l = 0; l < kLanes; ++l) {
    if (laneActive[l]) continue; // sounding lanes keep their region until their next note
    laneSampleStart[l][o] = start;
    laneSampleLen[l][o] = len;
    laneSampleInvLen[l][o] = oscSampleInvLen[o];
  }
}

void CoreOscState::setOscSamplePlayMode(int o, int mode, const std::uint8_t* laneActive) {
  if (o < 0 || o >= kOsc) return;
  const int m = std::clamp(mode, 0, samplesrc::kPlayModeCount - 1);
  if (m == oscPlayMode[o]) return;
  if (oscSourceMode[o] == 1)
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      const int n = std::clamp(subCount[l][o], 1, kSubVoices);
      for (int s = 0; s < n; ++s) {
        subPhase[l][o][s] = samplesrc::remapPhase(oscPlayMode[o], m, subPhase[l][o][s]);
        subPhaseR[l][o][s] = samplesrc::remapPhase(oscPlayMode[o], m, subPhaseR[l][o][s]);
      }
    }
  oscPlayMode[o] = m;
  oscLoops[o] = samplesrc::loops(m) ? 1 : 0;
}

void CoreOscState::renderSampleSubs_(int l, int o, const LaneMod& mod, float& sumL, float& sumR) {
  const SampleView* view = laneSampleView(l, o);
  if (!view) return;
  const int mode = oscPlayMode[o];
  const float q = laneSampleInc[l][o] > 0.0f ? laneSampleInc[l][o] : oscSampleInc[o];
  const float mu = std::fabs(q * laneSampleInvLen[l][o] * (mode == samplesrc::kLoopForwardBack ? 0.5f : 1.0f));
  const int count = std::min(subCount[l][o], kSubVoices);
  const bool stereo = stereoPhases(o);
  float fmIn = 1.0f;
  for (int j = 0; j < kOsc; ++j)
    if (j != o) fmIn += laneFmAmount[l][j][o];
  const float shared = std::max(sharedRatio(o), 1.0f);
  samplesrc::ReadArgs a;
  a.view = view;
  a.playMode = mode;
  a.loopXfade = oscLoopXfade[o];
  a.splitRight = oscSplitRightPhase[o] != 0;
  a.jitter = uniLevelJitter[l][o];
  a.rendered = count;
  a.uniVoices = uniVoices[l][o];
  const float start = laneSampleStart[l][o], len = laneSampleLen[l][o];
  for (int s = 0; s < count; ++s) {
    float incL, incR, rate;
    subIncrements_(l, o, s, stereo, incL, incR, rate);
    if (mod.fm) {
      incL = incL * std::max(0.0f, 1.0f + kSourceFmDepth * mod.fmL);
      incR = incR * std::max(0.0f, 1.0f + kSourceFmDepth * mod.fmR);
    }
    a.sub = s;
    a.speed = fmIn * std::fabs(subInc[l][o][s]) * q * static_cast<float>(view->sourceLength) * shared;
    float vl = 0.0f, vr = 0.0f;
    samplesrc::read(a, subPhase[l][o][s], subPhaseR[l][o][s], start, len, vl, vr);
    if (rate * mu < kNyquistRate) {
      sumL = sumL + vl * subGainL[l][o][s];
      sumR = sumR + vr * subGainR[l][o][s];
    }
    subPhase[l][o][s] = samplesrc::wrapPhase(mode, a.loopXfade, subPhase[l][o][s] + incL * mu);
    subPhaseR[l][o][s] = stereo ? samplesrc::wrapPhase(mode, a.loopXfade, subPhaseR[l][o][s] + incR * mu)
                                : subPhase[l][o][s];
  }
}

float CoreOscState::syncWrapFraction(int l) const {
  const float q = syncPhaseBefore[l], p = subPhase[l][0][0];
  if (!(p < q)) return -1.0f;
  const float d = p + 1.0f - q;
  if (d <= kMinSyncStep) return 0.0f;
  return std::min(1.0f, p / d);
}

void CoreOscState::hardSyncRestart(int l, int o, float f) {
  if (o <= 0 || o >= kOsc || f < 0.0f) return;
  float mu = 1.0f;
  if (oscSourceMode[o] == 1) {
    const float q = laneSampleInc[l][o] > 0.0f ? laneSampleInc[l][o] : oscSampleInc[o];
    mu = std::fabs(q * laneSampleInvLen[l][o] * (oscPlayMode[o] == samplesrc::kLoopForwardBack ? 0.5f : 1.0f));
  }
  const int n = std::min(subCount[l][o], kSubVoices);
  for (int s = 0; s < n; ++s) {
    subPhase[l][o][s] = f * (subInc[l][o][s] * mu);
    subPhaseR[l][o][s] = f * (subIncR[l][o][s] * mu);
  }
}

} // namespace vxnode
