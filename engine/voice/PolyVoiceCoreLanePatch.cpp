// The voice core's setters of per-lane oscillator settings that the lane
// patch calls: pitch offset, detune power, wavetable window, frame-spread
// pattern, lane gain, the unison pan law and the binaural offset. Each detects its
// own change and rebuilds the unison copies only when they must move.
#include <algorithm>
#include <cmath>

#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

namespace {
constexpr float kMinPower = 0.1f;
constexpr float kMaxPower = 4.0f;
constexpr float kPowerSnap = 0.002f;
constexpr float kPowerJump = 0.25f;
constexpr float kGainSame = 1e-6f;
constexpr int kMaxFrameSpreadMode = 2;
constexpr int kMaxPanLaw = 2;

bool inLane(int lane) { return lane >= 0 && lane < PolyVoiceCore::kLanes; }
bool inOsc(int o) { return o >= 0 && o < PolyVoiceCore::kOsc; }
} // namespace

void PolyVoiceCore::setOscLanePitchOffsetCents(int o, int lane, float cents) {
  if (!inLane(lane) || !inOsc(o) || !std::isfinite(cents)) return;
  osc.setOscLanePitchOffsetCents(laneInputs_(), o, lane, cents);
  refreshGrainPitch_(lane, o);
}

void PolyVoiceCore::setLaneGrainPitchCents(int lane, float cents) {
  if (!inLane(lane) || !std::isfinite(cents) || cents == osc.laneGrainPitchCents[lane]) return;
  osc.laneGrainPitchCents[lane] = cents;
  for (int o = 0; o < kOsc; ++o) refreshGrainPitch_(lane, o);
}

void PolyVoiceCore::setOscLaneDetunePower(int o, int lane, float power) {
  if (!inLane(lane) || !inOsc(o) || std::isnan(power)) return;
  power = std::clamp(power, kMinPower, kMaxPower);
  float& cur = osc.uniDetunePower[lane][o];
  float& built = osc.uniDetunePowerBuilt[lane][o];
  if (!laneActive[lane]) {
    if (!(cur == power) || !(built == power)) osc.touchLaneImage(lane);
    cur = built = power;
    return;
  }
  const float d = std::fabs(power - cur);
  const float was = cur;
  if (d > kPowerSnap && d <= kPowerJump && laneNoteStart[lane] != 1) {
    cur += (power - cur) * patchChunkCoef;
    chunkCoefRead = 1;
  } else
    cur = power;
  if (!(cur == was)) osc.touchLaneImage(lane);
  if (std::fabs(cur - built) >= kPowerSnap) {
    built = cur;
    rebuildOscSubVoices_(lane, o, false);
  }
}

void PolyVoiceCore::setOscWtRange(int o, float start, float end) { osc.setOscWtRange(laneInputs_(), o, start, end); }

void PolyVoiceCore::setOscFrameSpreadMode(int o, int pattern) {
  if (!inOsc(o)) return;
  pattern = std::clamp(pattern, 0, kMaxFrameSpreadMode);
  if (pattern == osc.uniFrameSpreadMode[o]) return;
  osc.uniFrameSpreadMode[o] = pattern;
  osc.touchLaneImages();
  for (int l = 0; l < kLanes; ++l)
    if (laneActive[l]) rebuildOscSubVoices_(l, o, false);
}

void PolyVoiceCore::setOscGainLane(int o, int lane, float gain) {
  if (!inLane(lane) || !inOsc(o) || !std::isfinite(gain)) return;
  const int i = lane * kOsc + o;
  const float gainWas = laneOscGain[i], targetWas = laneOscGainTarget[i];
  if (!laneGainMode) {
    // The lanes take over from the shared gains where these stand now.
    for (int l = 0; l < kLanes; ++l)
      for (int j = 0; j < kOsc; ++j) laneOscGain[l * kOsc + j] = laneOscGainTarget[l * kOsc + j] = oscGain[j];
    laneGainMode = 1;
    osc.touchLaneImages();
  }
  // A silent lane starts at its gain; a sounding one glides there.
  if (!laneActive[lane]) laneOscGain[i] = gain;
  if (std::fabs(gain - laneOscGain[i]) <= kGainSame) laneOscGain[i] = gain;
  laneOscGainTarget[i] = gain;
  if (!(laneOscGain[i] == gainWas) || !(laneOscGainTarget[i] == targetWas)) osc.touchLaneImage(lane);
}

void PolyVoiceCore::setBinauralHz(float hz) { osc.setBinauralHz(laneInputs_(), hz); }

void PolyVoiceCore::setUniPanMode(int law) {
  law = std::clamp(law, 0, kMaxPanLaw);
  if (law == osc.uniPanMode) return;
  osc.uniPanMode = law;
  osc.touchLaneImages();
  for (int l = 0; l < kLanes; ++l) {
    if (!laneActive[l]) continue;
    for (int o = 0; o < kOsc; ++o) {
      osc.uniRampLeft[l][o] = osc.uniRampLen;
      rebuildOscSubVoices_(l, o, false);
    }
  }
}

} // namespace vxnode
