// Note functions of a voice on its core lane, and patch application from the
// parameter block to the core and the lane.
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

void PolyTestVoice::reset() {
  if (core_) core_->reset();
  clear_();
}

void PolyTestVoice::noteOn(int note, float velocity, int channel, std::uint64_t stamp) {
  note_ = note;
  velocity_ = velocity;
  channel_ = channel;
  startStamp_ = stamp;
  state_ = kStarted;
  gate_ = 1;
  gainA_ = kOutputLevel;
  if (core_) core_->noteOnLane(lane_, note, velocity);
}

void PolyTestVoice::noteOff(float releaseVelocity) {
  gate_ = 0;
  if (core_) {
    core_->noteOffLane(lane_, releaseVelocity);
    state_ = kReleased;
    return;
  }
  // Without a voice core there is no release tail to play.
  state_ = kFinished;
}

void PolyTestVoice::kill() {
  if (core_) core_->killLane(lane_);
  clear_();
}

void PolyTestVoice::snapCoreShadows_() { gainA_ = kOutputLevel; }

void PolyTestVoice::applyPatchCore_() {}

void PolyTestVoice::applyPatchLane_(bool fromRender) { (void)fromRender; }

} // namespace vxnode
