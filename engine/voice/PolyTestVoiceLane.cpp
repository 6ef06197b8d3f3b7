// The voice's calls into its core lane. A voice that is not bound to a lane
// plays its note without sound: it keeps its phase and bookkeeping only.
#include <algorithm>

#include "engine/runtime/TestParams.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

namespace {
constexpr int kLastDroneSlot = VoicePatch::kDroneSlots - 1;
} // namespace

void PolyTestVoice::startLane_(int note, float velocity, float target, bool wasSounding) {
  (void)wasSounding;
  const bool otherLaneSounding = laneValid() && [this] {
    for (int l = 0; l < kLanes; ++l)
      if (l != lane_ && core_->laneActive[l]) return true;
    return false;
  }();
  if (core_ && !otherLaneSounding) applyPatchCore_();
  applyPatchLane_(false);
  if (laneValid()) core_->noteOnLane(lane_, note, velocity);
  afterNoteOn_ = 1;
  applyPatchLane_(false);
  if (laneValid()) core_->glideLane(lane_, target, -1.0f);
}

void PolyTestVoice::restartLfos_(bool wasSounding) { (void)wasSounding; }

void PolyTestVoice::takeShadowsAtNoteOn_() {
  if (laneValid()) {
    const bool monoContext = layerId != 0 || core_->voiceMode != 0;
    if (core_->laneActive[lane_] && monoContext) return;
    for (int l = 0; l < kLanes; ++l) {
      if (l == lane_ || !core_->laneActive[l]) continue;
      gainA_ = kOutputLevel;
      const VoicePatch& vp = params_->voice;
      gainB_ = droneTone_ && note_ >= 0 && note_ <= kLastDroneSlot
                   ? std::clamp(vp.droneLevel * vp.droneLevel2, 0.0f, 1.0f)
                   : 1.0f;
      return;
    }
  }
  snapCoreShadows_();
}

void PolyTestVoice::glideLane_(int note, float target, float velocity) {
  (void)note;
  if (laneValid()) core_->glideLane(lane_, target, velocity);
}

void PolyTestVoice::releaseLane_(float releaseVelocity) { core_->noteOffLane(lane_, releaseVelocity); }

void PolyTestVoice::killLane_() {
  if (laneValid()) core_->killLane(lane_);
}

void PolyTestVoice::fastReleaseLane_(float seconds) {
  (void)seconds;
  core_->noteOffLane(lane_, -1.0f);
}

float PolyTestVoice::laneAmpLevel_() const {
  const CoreModState& m = core_->mod;
  if (m.envMode[0] == CoreModState::kModeMultiPoint) return m.mpEnv[0].lanes[lane_].level;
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
  (void)osc;
  return 0.0f;
}
float PolyTestVoice::laneStackPhaseMod_() const { return 0.0f; }
void PolyTestVoice::setLaneSubPhases_(int osc, const float* phases, int n) {
  (void)osc;
  (void)phases;
  (void)n;
}

} // namespace vxnode
