// Per-voice modulation of the voice core tick: the six voice envelopes,
// the filter envelopes, the LFOs, pressure and the modulation slots, with
// their preparation and reset.
#include <algorithm>

#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

using vxsimd::F8;

namespace {
// The filter envelopes' fixed shape after preparation (seconds).
constexpr float kFilterEnvAttack = 0.0005f;
constexpr float kFilterEnvDecay = 0.2f;
constexpr float kFilterEnvRelease = 0.0005f;
// Block limit of the per-voice LFO nodes.
constexpr int kLfoBlockLimit = 512;
} // namespace

void PolyVoiceCore::prepareMod_(double fs) {
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    mod.env[k].prepare(fs);
    mod.mpEnv[k].prepare(fs);
  }
  // Filter envelopes get their fixed shape: 0.5 ms attack and release, 200 ms
  // decay to silence.
  for (AdsrEnvPoly& fe : mod.filterEnv) {
    fe.prepare(fs);
    fe.setTimes(fe.delay, kFilterEnvAttack, fe.hold, kFilterEnvDecay, kFilterEnvRelease);
    fe.setSustainTarget(0.0f);
    fe.laneSustain.fill(0.0f);
  }
  for (LfoPoly& lfo : mod.lfo)
    for (Lfo& node : lfo.lanes) node.prepare(fs, kLfoBlockLimit);
}

void PolyVoiceCore::resetMod_() {
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    for (int l = 0; l < kLanes; ++l) {
      mod.env[k].resetLane(l);
      mod.mpEnv[k].resetLane(l);
    }
    mod.envValue[k] = F8::zero();
  }
  for (AdsrEnvPoly& fe : mod.filterEnv)
    for (int l = 0; l < kLanes; ++l) fe.resetLane(l);
  for (LfoPoly& lfo : mod.lfo)
    for (Lfo& node : lfo.lanes) node.reset();
}

void PolyVoiceCore::panicMod_() {
  for (LfoPoly& lfo : mod.lfo)
    for (Lfo& node : lfo.lanes) node.reset();
}

void PolyVoiceCore::tickEnvelopesLfos_() {
  for (int k = 0; k < CoreModState::kEnvs; ++k) mod.envValue[k] = F8::loadu(mod.env[k].tick().data());
  // ENV 1 starts every note with a short linear ramp.
  alignas(32) float ramp[kLanes];
  const float len = static_cast<float>(std::max(1, mod.startRampLen));
  for (int l = 0; l < kLanes; ++l) {
    int& c = mod.startRampCount[l];
    if (c > 0 && laneActive[l]) --c;
    ramp[l] = 1.0f - static_cast<float>(c) / len;
  }
  mod.startRampGain = F8::load(ramp);
}

void PolyVoiceCore::tickPressure_() {}

void PolyVoiceCore::tickModSlots_() {
  mod.ampModL = F8::broadcast(1.0f);
  mod.ampModR = F8::broadcast(1.0f);
}

} // namespace vxnode
