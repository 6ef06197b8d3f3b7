// Lane note functions of the voice core: note start, release, glide and kill
// of one lane, called by the voice manager on the render path.
#include <algorithm>
#include <cmath>

#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

namespace {
constexpr double kA4Hz = 440.0;
constexpr int kA4Note = 69;
} // namespace

void PolyVoiceCore::noteOnLane(int lane, int note, float velocity) {
  if (lane < 0 || lane >= kLanes) return;
  patch.forgetAppliedGroups();
  const bool laneWasSilent = laneActive[lane] == 0;
  const bool coreWasSilent = std::none_of(std::begin(laneActive), std::end(laneActive), [](std::uint8_t a) { return a != 0; });
  // A mono note on a sounding lane carries on from the level it sounds at:
  // no onset ramp, its velocity glides from the old one, and its filters keep
  // ringing (a snap would empty a comb's loop and restart a formant's bands).
  // Every other note restarts its envelopes and fades in over the onset
  // ramp, a poly retrigger from the level the lane sounded at.
  const bool mono = patch.laneMonoTag[static_cast<std::size_t>(lane)] != 0 || voiceMode != 0;
  const bool soft = mono && !laneWasSilent;
  filt.noteStartLane(lane, laneWasSilent, coreWasSilent, !soft);
  laneNote[lane] = note;
  laneActive[lane] = 1;
  laneGate[lane] = 1;
  // Only a new articulation makes the lane's patch values jump to the
  // note's; a mono note change glides them from where they stand.
  if (!soft) laneNoteStart[lane] = 1;
  laneQuiet[lane] = 0;
  laneFinished[lane] = 0;
  const float cents = (note >= 0 && note < kNumKeys) ? noteCents[static_cast<std::size_t>(note)] : 0.0f;
  laneBaseHz[lane] = static_cast<float>(kA4Hz * std::exp2((note - kA4Note + cents * 0.01) / 12.0));
  const float env0 = mod.envMode[0] == CoreModState::kModeMultiPoint
                         ? mod.mpEnv[0].lanes[static_cast<std::size_t>(lane)].level
                         : mod.env[0].lanes[static_cast<std::size_t>(lane)].level;
  laneVelTarget[lane] = std::clamp(velocity, 0.0f, 1.0f);
  if (soft) {
    laneVelRef[lane] = env0;
  } else {
    laneVelSmoothed[lane] = laneVelTarget[lane];
    // A new note starts on the table position set now, not gliding from
    // where the lane's last note left it.
    for (int o = 0; o < kOsc; ++o) osc.wtPosSmoothed[lane][o] = -1.0f;
    osc.wtPosSettled = false;
  }
  fmMipRequest = 1;
  grainReseed = 1;
  mod.startRampCount[lane] = soft ? 0 : mod.startRampLen;
  mod.startLevel[lane] = (laneWasSilent || mono) ? 0.0f : env0;
  if (mod.startLevel[lane] > 0.0f) {
    // The gains the lane sounded with, which its restart fades out.
    alignas(32) float g[kLanes];
    ampA1.store(g);
    ampCarryA1_[lane] = g[lane];
    for (int k = 0; k < kGroups; ++k) {
      ampGroup[k].store(g);
      ampCarry_[k][lane] = g[lane];
    }
  }
  for (int g = 0; g < kOsc; ++g) ampXfadeRemain[g] = 0;
  noteOnSources_(lane, !laneWasSilent);
  // Only a note that wakes a silent core takes the shared envelope settings
  // and pressure at once: the lanes still sounding hold their own sustain
  // (it follows their velocity, key and other voice modulation) and their
  // smoothed pressure, which a seed would pull to the shared values.
  const bool wakesCore = laneWasSilent && coreWasSilent;
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    if (wakesCore) mod.env[k].seedBroadcast();
    mod.env[k].noteOn(lane, soft);
    mod.mpEnv[k].lanes[static_cast<std::size_t>(lane)].noteOn(soft);
  }
  for (AdsrEnvPoly& fe : mod.filterEnv) {
    if (wakesCore) fe.seedBroadcast();
    fe.noteOn(lane, soft);
  }
  if (wakesCore) {
    mod.pressureSnapped = 0;
    osc.noise.wakeFromSilence();
  } else if (!soft) {
    // A new note starts at its own pressure, not at the last note's.
    mod.pressureSnapLanes = static_cast<std::uint8_t>(mod.pressureSnapLanes | 1u << lane);
  }
  if (!soft) unsetLfoSmoothing_(lane, false);
  startLaneSources_(lane, note, laneVelTarget[lane]);
  seedModAccumLane_(lane);
}

void PolyVoiceCore::noteOffLane(int lane, float releaseVelocity) {
  if (lane < 0 || lane >= kLanes) return;
  laneGate[lane] = 0;
  if (releaseVelocity >= 0.0f) laneReleaseVelocity[lane] = std::min(releaseVelocity, 1.0f);
  releaseLaneSources_(lane);
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    mod.env[k].noteOff(lane);
    mod.mpEnv[k].lanes[static_cast<std::size_t>(lane)].noteOff();
  }
  for (AdsrEnvPoly& fe : mod.filterEnv) fe.noteOff(lane);
}

void PolyVoiceCore::glideLane(int lane, int note, double hz, float velocity) {
  if (lane < 0 || lane >= kLanes) return;
  const float oldHz = laneBaseHz[lane];
  laneNote[lane] = note;
  laneBaseHz[lane] = static_cast<float>(hz > 1.0 ? hz : kA4Hz * std::exp2((note - kA4Note) / 12.0));
  glideSources_(lane, oldHz);
  if (laneActive[lane]) {
    // A grain cloud reads its key only while its oscillator plays grains.
    const float cents = grainKeyCents_(lane, note);
    for (int o = 0; o < kOsc; ++o) grains[o * kLanes + lane].retuneNote(note, cents);
    osc.noise.retuneLane(lane, note, patch.laneCentsOffset[static_cast<std::size_t>(lane)], noteCents.data());
  }
  if (velocity >= 0.0f) laneVelTarget[lane] = std::min(velocity, 1.0f);
  laneVelRef[lane] = 1e30f;
  startLaneSources_(lane, laneNote[lane], laneVelTarget[lane]);
}

void PolyVoiceCore::killLane(int lane) {
  if (lane < 0 || lane >= kLanes) return;
  patch.forgetAppliedGroups();
  laneActive[lane] = 0;
  laneGate[lane] = 0;
  laneNote[lane] = -1;
  laneBaseHz[lane] = 0.0f;
  mod.startLevel[lane] = 0.0f;
  killSources_(lane);
  laneQuiet[lane] = 0;
  laneFinished[lane] = 0;
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    mod.env[k].resetLane(lane);
    mod.mpEnv[k].resetLane(lane);
  }
  for (AdsrEnvPoly& fe : mod.filterEnv) fe.resetLane(lane);
  if (lastNoteLane == lane) lastNoteLane = -1;
}

} // namespace vxnode
