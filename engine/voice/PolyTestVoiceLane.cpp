// The voice's calls into its core lane. A voice that is not bound to a lane
// plays its note without sound: it keeps its phase and bookkeeping only.
#include <algorithm>
#include <cmath>

#include "engine/core/TestParams.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

namespace {
constexpr int kLastDroneSlot = VoicePatch::kDroneSlots - 1;
constexpr int kOneShot = 1;
// The voice-core destination of "Stack Phase".
constexpr int kDstStackPhase = voicedst::kUnisonStackPhase;
// Fast release: a time this short counts as 10,000 per second; envelope
// floors below which a lane ends at once, and from which a fade starts.
constexpr float kShortestFadeSeconds = 0.0001f;
constexpr float kInstantFadeRate = 10000.0f;
constexpr float kMinAdsrFadeSeconds = 0.0005f;
constexpr float kEndLevel = 0.00001f;

double fracOf(double x) { return x - std::floor(x); }
} // namespace

bool PolyTestVoice::otherLaneSounding_() const {
  if (!laneValid()) return false;
  for (int l = 0; l < kLanes; ++l)
    if (l != lane_ && core_->laneActive[l]) return true;
  return false;
}

void PolyTestVoice::startLane_(int note, float velocity, float target, bool wasSounding) {
  (void)wasSounding;
  if (laneValid()) core_->patch.laneMonoTag[static_cast<std::size_t>(lane_)] = static_cast<std::int32_t>(layerId);
  if (core_ && !otherLaneSounding_()) {
    // A note start applies every group in full.
    core_->patch.forgetAppliedGroups();
    applyPatchCore_();
  }
  applyPatchLane_(false);
  if (laneValid()) {
    CorePatch& p = core_->patch;
    const std::size_t l = static_cast<std::size_t>(lane_);
    p.laneDrone[l] = droneVoice;
    p.laneKeepRandoms[l] = 1;
    p.laneCentsOffset[l] = laneCentsOffset_;
    // The voices a "Mono" or "Legato" oscillator's layer adds play that
    // oscillator alone: the noise layer sounds once per note, on the main voice.
    core_->osc.noise.setLaneRole(lane_, static_cast<int>(layerId));
    core_->holdLegatoEnvelopes_(lane_, lastNote_ ? *lastNote_ : LastNoteLink{});
    if (params_) core_->setLaneNoteSources(lane_, params_->voice.noteRandom, params_->voice.noteCycle);
    core_->noteOnLane(lane_, note, velocity);
    if (core_->continueLegatoEnvelopes_(lane_) && lastNote_) *lastNote_ = LastNoteLink{core_, lane_};
  }
  afterNoteOn_ = 1;
  applyPatchLane_(false);
  if (laneValid()) core_->setLaneBaseHz(lane_, target);
}

void PolyTestVoice::restartLfos_(bool wasSounding) {
  if (!laneValid() || !params_) return;
  const VoicePatch& vp = params_->voice;
  for (int i = 0; i < kLfos; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const GlobalModParams& g = params_->gmod;
    Lfo& lfo = core_->mod.lfo[i].lanes[static_cast<std::size_t>(lane_)];
    // The mode as this block applies it: an LFO locked to the transport loops.
    if (g.lfoModeEff[k] == kOneShot) {
      lfo.retrigger(fracOf(vp.lfoNoteOnPhase[k]));
    } else if (params_->lfoRetrig[i] && !g.lfoLocked[k]) {
      lfo.retrigger(0.0);
    } else if (!wasSounding) {
      lfo.phase = fracOf(vp.lfoGlobalPhase[k]);
    }
  }
}

void PolyTestVoice::takeShadowsAtNoteOn_() {
  if (laneValid()) {
    const bool monoContext = layerId != 0 || core_->voiceMode != 0;
    if (core_->laneActive[lane_] && monoContext) return;
    if (otherLaneSounding_()) {
      gainA_ = kOutputLevel;
      gainB_ = droneTone_ && note_ >= 0 && note_ <= kLastDroneSlot ? droneLevel_() : 1.0f;
      return;
    }
  }
  snapCoreShadows_();
}

void PolyTestVoice::glideLane_(int note, float target, float velocity) {
  if (!laneValid()) return;
  // The new key's own offset (a chord note's detune) goes with it.
  core_->patch.laneCentsOffset[static_cast<std::size_t>(lane_)] = laneCentsOffset_;
  core_->glideLane(lane_, note, target, velocity);
  core_->retrigAlwaysEnvsOnLegato(lane_, note);
}

void PolyTestVoice::releaseLane_(float releaseVelocity) { core_->noteOffLane(lane_, releaseVelocity); }

void PolyTestVoice::killLane_() {
  if (!laneValid()) return;
  // A killed lane no longer leads the Legato envelopes of later notes.
  if (lastNote_ && lastNote_->core == core_ && lastNote_->lane == lane_) *lastNote_ = LastNoteLink{};
  core_->killLane(lane_);
}

void PolyTestVoice::fastReleaseLane_(float seconds) {
  const std::size_t l = static_cast<std::size_t>(lane_);
  const float perSecond = seconds > kShortestFadeSeconds ? 1.0f / seconds : kInstantFadeRate;
  CoreModState& m = core_->mod;
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    AdsrLane& a = m.env[k].lanes[l];
    if (a.stage != AdsrLane::kIdle) {
      if (a.level <= kEndLevel) {
        a.level = 0.0f;
        a.stage = AdsrLane::kIdle;
      } else {
        const double samples = std::max(seconds, kMinAdsrFadeSeconds) * m.env[k].sampleRate;
        m.env[k].setFastReleaseLane(lane_, static_cast<float>(1.0 / std::max(samples, 1.0)));
      }
    }
    MultiPointEnv& mp = m.mpEnv[k].lanes[l];
    if (mp.state != MultiPointEnv::kIdle && mp.state != MultiPointEnv::kFinished) {
      mp.fadeStart = mp.level;
      mp.fading = 1;
      mp.fadeRate = perSecond;
      mp.smoothFade = 0;
      mp.time = 0.0;
      mp.state = MultiPointEnv::kReleasing;
    }
  }
  core_->filterEnvFastReleaseLane(lane_, seconds);
  core_->laneGate[l] = 0;
}

float PolyTestVoice::laneAmpLevel_() const {
  const CoreModState& m = core_->mod;
  if (m.envMode[0] == CoreModState::kModeMultiPoint) return m.mpEnv[0].lanes[static_cast<std::size_t>(lane_)].level;
  return m.env[0].lanes[static_cast<std::size_t>(lane_)].level;
}

void PolyTestVoice::resetCore_() {
  if (core_) core_->reset();
}

void PolyTestVoice::settleCoreAfterPanic_() {
  if (core_) core_->panicCoreShared();
}

bool PolyTestVoice::unisonPhasesApply_(int osc) const {
  if (!core_) return true;
  const int mode = core_->osc.oscSourceMode[osc];
  return mode != 1 && mode != 3;
}

float PolyTestVoice::laneRandomPhaseMod_(int osc) const {
  const int destination = osc >= 0 && osc < kOscs ? voicedst::kOscRandomPhase[osc] : voicedst::kGlobalRandomPhase;
  return laneModOf_(destination, lane_);
}

float PolyTestVoice::laneStackPhaseMod_() const { return laneModOf_(kDstStackPhase, lane_); }

void PolyTestVoice::setLaneSubPhases_(int osc, const float* phases, int n) {
  if (laneValid()) core_->setOscLaneSubPhases(osc, lane_, phases, n);
}

} // namespace vxnode
