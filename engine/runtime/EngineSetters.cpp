// The engine's setters and the dispatch of ring events: a setter applies at
// once or queues an event that the render applies at its sample offset.
#include <algorithm>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"

namespace vxnode {

namespace {
// Highest index applyEvent_ accepts for the samplerCC_ table; 127 is the top of MIDI's seven-bit
// range.
constexpr int kMaxKey = 127;
// Bounds the slot when an ArpModValue event is applied, not when it is queued: slot 7 is stored,
// slot 8 is dropped.
constexpr int kArpModSlots = 8;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
} // namespace

// Captures the drone flag at queue time, since the flag may have changed by the time the render
// applies the event; applyEvent_ puts the captured value back around the note call.
bool DspCoreRuntime::queueEvent_(EngineEventKind kind, int primary, float amount, int secondary, int offset) {
  return events_.push(kind, primary, amount, secondary, offset, droneNoteFlag_.load(std::memory_order_relaxed));
}

void DspCoreRuntime::queueNeverLost_(EngineEventKind kind, int primary, float amount, int secondary, int offset) {
  events_.pushNeverLost(kind, primary, amount, secondary, offset, droneNoteFlag_.load(std::memory_order_relaxed));
}

bool DspCoreRuntime::immediateAllowed_() const {
  // Only the audio thread may touch voices directly, and never inside a render
  // or while the engine is being prepared.
  return onAudioThread() && !inRender_ && !preparing_.load(std::memory_order_acquire);
}

// Runs apply now or queues the same change as an event, so each lambda passed in must do what the
// matching case of applyEvent_ does. The immediate path needs an empty ring as well as the right
// thread, because applying now would otherwise overtake events still waiting. The mutex is only
// tried: if another thread holds it, the audio thread queues instead of blocking.
template <class Apply>
void DspCoreRuntime::lockedSetter_(EngineEventKind kind, int primary, float amount, int secondary, Apply&& apply) {
  const bool neverLost = eventClassOf(kind) == EventClass::NeverLost;
  int offset = 0;
  // While a MIDI message is being handled the change is queued even if it could be applied at
  // once, so that it lands on the message's sample: a message at offset 96 takes effect 96 samples
  // into the block.
  if (onAudioThread() && midiEventOffset_ >= 0) {
    offset = midiEventOffset_;
  } else if (immediateAllowed_() && eventRingEmpty() && engineMutex_.try_lock()) {
    apply();
    engineMutex_.unlock();
    return;
  }
  if (neverLost)
    queueNeverLost_(kind, primary, amount, secondary, offset);
  else
    queueEvent_(kind, primary, amount, secondary, offset);
}

// Offset for setters that only ever queue.
static int queueOffset(bool audio, int midiOffset) { return (audio && midiOffset >= 0) ? midiOffset : 0; }

// Travels as primary = note, amount = velocity, secondary = channel; applyEvent_ unpacks the
// fields in that order.
void DspCoreRuntime::noteOn(int note, float velocity, int channel) {
  lockedSetter_(EngineEventKind::NoteOn, note, velocity, channel, [&] {
    // Read before the call, so that whether the note is recorded depends on the flag as the caller
    // left it.
    const bool drone = droneNoteFlag_.load() != 0;
    noteOnUnlocked_(note, velocity, channel);
    if (!drone) recordNote_(note, velocity, true, 0);
  });
}

// The release velocity travels in amount and the channel in secondary, so the argument order here
// differs from the event's field order.
void DspCoreRuntime::noteOff(int note, int channel, float releaseVelocity) {
  lockedSetter_(EngineEventKind::NoteOff, note, releaseVelocity, channel, [&] {
    const bool drone = droneNoteFlag_.load() != 0;
    noteOffUnlocked_(note, channel, releaseVelocity);
    if (!drone) recordNote_(note, 0.0f, false, 0);
  });
}

// The pedal state is packed as 1 or 0 in primary and read back as "not zero"; targets goes through
// secondary unchanged.
void DspCoreRuntime::setSustainPedal(bool down, int targets) {
  lockedSetter_(EngineEventKind::SustainPedal, down ? 1 : 0, 0.0f, targets,
                [&] { setSustainPedalUnlocked_(down, targets); });
}

void DspCoreRuntime::setSostenutoPedal(bool down, int targets) {
  lockedSetter_(EngineEventKind::SostenutoPedal, down ? 1 : 0, 0.0f, targets,
                [&] { setSostenutoPedalUnlocked_(down, targets); });
}

// Both the holds and the sampler layer must be told, here and in the SoftPedal case of
// applyEvent_, or the two would disagree about the pedal.
void DspCoreRuntime::setSoftPedal(bool down) {
  lockedSetter_(EngineEventKind::SoftPedal, down ? 1 : 0, 0.0f, 0, [&] {
    holds_.setSoftPedal(down);
    samplerLayer_.setSoftPedal(down);
  });
}

// The marker is written after the voices are dealt with, at offset 0 because no event offset
// applies on the immediate path.
void DspCoreRuntime::panic() {
  lockedSetter_(EngineEventKind::Panic, 0, 0.0f, 0, [&] {
    panicUnlocked_();
    recordMarker_(0);
  });
}

void DspCoreRuntime::allNotesOff() {
  lockedSetter_(EngineEventKind::AllNotesOff, 0, 0.0f, 0, [&] {
    allNotesOffUnlocked_();
    recordMarker_(0);
  });
}

void DspCoreRuntime::releaseGlobalEnvRefcountGuarded(int key) {
  lockedSetter_(EngineEventKind::GlobalEnvRelease, key, 0.0f, 0,
                [&] { releaseGlobalEnvRefcountGuardedUnlocked_(key); });
}

// Has no immediate path: even on the audio thread outside a render, the controller change waits
// for the next drain that reaches its offset.
void DspCoreRuntime::setSamplerCC(int controller, int value) {
  queueEvent_(EngineEventKind::SamplerCC, controller, 0.0f, value, queueOffset(onAudioThread(), midiEventOffset_));
}

void DspCoreRuntime::stampMpeChannel(int note, int channel) {
  queueEvent_(EngineEventKind::MpeStamp, note, 0.0f, channel, queueOffset(onAudioThread(), midiEventOffset_));
}

void DspCoreRuntime::setMpeBendOnChannel(int channel, float bend) {
  queueEvent_(EngineEventKind::MpeBend, channel, bend, 0, queueOffset(onAudioThread(), midiEventOffset_));
}

void DspCoreRuntime::setMpePressureOnChannel(int channel, float pressure) {
  queueEvent_(EngineEventKind::MpePressure, channel, pressure, 0, queueOffset(onAudioThread(), midiEventOffset_));
}

void DspCoreRuntime::setMpeSlideOnChannel(int channel, float slide) {
  queueEvent_(EngineEventKind::MpeSlide, channel, slide, 0, queueOffset(onAudioThread(), midiEventOffset_));
}

void DspCoreRuntime::setChakraFollowGain(float gain) {
  queueEvent_(EngineEventKind::DroneFollowGain, 0, gain, 0, queueOffset(onAudioThread(), midiEventOffset_));
}

// Neither slot nor value is checked here; the slot is checked when the event is applied.
void DspCoreRuntime::queueArpModValue(int slot, float value) {
  queueEvent_(EngineEventKind::ArpModValue, slot, value, 0, queueOffset(onAudioThread(), midiEventOffset_));
}

// The lock-free controller setters store directly only on the audio thread
// outside MIDI handling and outside a render; everywhere else they queue.
template <class Store>
void DspCoreRuntime::directOrQueue_(EngineEventKind kind, int primary, float amount, Store&& store) {
  const bool audio = onAudioThread();
  // A MIDI offset of 0 is valid and -1 is not, hence the test for zero or more. Unlike
  // lockedSetter_, this path takes no mutex.
  if (audio && midiEventOffset_ >= 0)
    queueEvent_(kind, primary, amount, 0, midiEventOffset_);
  else if (audio && !inRender_)
    store();
  else
    queueEvent_(kind, primary, amount, 0, 0);
}

void DspCoreRuntime::setPitchBend14bit(int value) {
  directOrQueue_(EngineEventKind::PitchBend, value, 0.0f, [&] { applyPitchBend_(value); });
}

void DspCoreRuntime::setModWheel(float amount) {
  // Clamped before the choice of path, so a direct store and a queued event carry the same value:
  // 1.3 becomes 1.0 either way. applyEvent_ stores the amount without clamping it again.
  const float v = clamp01(amount);
  directOrQueue_(EngineEventKind::ModWheel, 0, v, [&] { modWheel_ = v; });
}

void DspCoreRuntime::setExpression(float amount) {
  const float v = clamp01(amount);
  directOrQueue_(EngineEventKind::Expression, 0, v, [&] { expression_ = v; });
}

void DspCoreRuntime::setAftertouch(float amount) {
  const float v = clamp01(amount);
  directOrQueue_(EngineEventKind::Aftertouch, 0, v, [&] { aftertouch_ = v; });
}

void DspCoreRuntime::resetPerformanceLatches() {
  // Per-channel expression back to rest, and every voice bound to a channel
  // with it.
  constexpr float kSlideRest = NoteChannels::kSlideRest;
  mpeBend_.fill(0.0f);
  mpePressure_.fill(0.0f);
  mpeSlide_.fill(kSlideRest);
  for (int i = 0; i < voiceManager_.voiceCount(); ++i) {
    PolyTestVoice& v = voiceManager_.voice(i);
    // Channels count from 1; a voice with a channel outside 1 to kMidiChannels is not bound to one
    // and keeps its expression.
    if (v.mpeChannel < 1 || v.mpeChannel > kMidiChannels) continue;
    v.mpeBend = 0.0f;
    v.mpePressure = 0.0f;
    v.mpeTimbre = kSlideRest;
    // Published after all three fields are at rest, so that no half-reset mixture goes out.
    publishVoiceMpe_(v);
  }
  params_.gmod.mpeLastPressure = 0.0f;
  params_.gmod.mpeLastSlide = 0.0f;
  // The sampler layer is reset through its own setters, channel by channel, as the fills above
  // reach only the engine's arrays.
  for (int channel = 1; channel <= kMidiChannels; ++channel) {
    samplerLayer_.setMpeBendOnChannel(channel, 0.0f);
    samplerLayer_.setMpePressureOnChannel(channel, 0.0f);
    samplerLayer_.setMpeSlideOnChannel(channel, kSlideRest);
  }
}

// Carries out one queued event. It calls the Unlocked_ variants directly and takes no lock itself,
// so the caller must already have the right to touch the voices.
void DspCoreRuntime::applyEvent_(EngineEvent& e) {
  switch (e.kind) {
  case EngineEventKind::NoteOn:
    // The offset is visible to the code below only for the length of this note-on and goes back to
    // 0 afterwards.
    currentEventOffset_ = e.offset;
    droneNoteFlag_.store(e.drone);
    noteOnUnlocked_(e.primary, e.amount, e.secondary);
    if (!e.drone) recordNote_(e.primary, e.amount, true, e.offset);
    droneNoteFlag_.store(0);
    currentEventOffset_ = 0;
    break;
  case EngineEventKind::NoteOff:
    // The flag captured at queue time stands in for the live one during the call, then is cleared
    // so that it cannot mark a later note as a drone.
    droneNoteFlag_.store(e.drone);
    noteOffUnlocked_(e.primary, e.secondary, e.amount);
    if (!e.drone) recordNote_(e.primary, 0.0f, false, e.offset);
    droneNoteFlag_.store(0);
    break;
  case EngineEventKind::SustainPedal:
    setSustainPedalUnlocked_(e.primary != 0, e.secondary);
    break;
  case EngineEventKind::SostenutoPedal:
    setSostenutoPedalUnlocked_(e.primary != 0, e.secondary);
    break;
  case EngineEventKind::SamplerCC:
    // The range check guards the table only: a value of 200 is stored as 127, while the sampler
    // layer receives the numbers as they were queued.
    if (e.primary >= 0 && e.primary <= kMaxKey)
      samplerCC_[static_cast<std::size_t>(e.primary)] = static_cast<std::uint8_t>(std::clamp(e.secondary, 0, 127));
    samplerLayer_.setController(e.primary, e.secondary);
    break;
  case EngineEventKind::SoftPedal:
    holds_.setSoftPedal(e.primary != 0);
    samplerLayer_.setSoftPedal(e.primary != 0);
    break;
  case EngineEventKind::MpeStamp:
    stampMpeChannelUnlocked_(e.primary, e.secondary);
    break;
  case EngineEventKind::MpeBend:
    applyMpeExpression_(e.primary, MpeExpression::Bend, e.amount);
    break;
  case EngineEventKind::MpePressure:
    applyMpeExpression_(e.primary, MpeExpression::Pressure, e.amount);
    break;
  case EngineEventKind::MpeSlide:
    applyMpeExpression_(e.primary, MpeExpression::Slide, e.amount);
    break;
  case EngineEventKind::Panic:
    panicUnlocked_();
    recordMarker_(e.offset);
    break;
  case EngineEventKind::AllNotesOff:
    allNotesOffUnlocked_();
    recordMarker_(e.offset);
    break;
  case EngineEventKind::GlobalEnvRelease:
    releaseGlobalEnvRefcountGuardedUnlocked_(e.primary);
    break;
  case EngineEventKind::PitchBend:
    applyPitchBend_(e.primary);
    break;
  case EngineEventKind::ModWheel:
    modWheel_ = e.amount;
    break;
  case EngineEventKind::Expression:
    expression_ = e.amount;
    break;
  case EngineEventKind::Aftertouch:
    aftertouch_ = e.amount;
    break;
  case EngineEventKind::DroneFollowGain:
    // While the drone hold flag is set, a new gain is discarded, not kept for later.
    if (!droneHoldFlag_) {
      droneFollowGain_ = clamp01(e.amount);
      params_.droneFollowGain.store(droneFollowGain_, std::memory_order_relaxed);
    }
    break;
  case EngineEventKind::ArpModValue:
    if (e.primary >= 0 && e.primary < kArpModSlots) params_.arpModOut[e.primary] = e.amount;
    break;
  // Marks a record that has already been carried out, so there is nothing left to do.
  case EngineEventKind::Applied:
    break;
  }
}

// Works in a fixed order: ring events due up to upTo, then deferred note-offs, then a deferred
// panic or all-notes-off. The last comes at the end so that it also covers notes started by the
// events just applied.
void DspCoreRuntime::drainEventQueueUpTo_(int upTo) {
  events_.drain(upTo, [this](EngineEvent& e) { applyEvent_(e); });
  // Only the key number comes back for a deferred release, so it is applied with kNoChannel and
  // without the original release velocity.
  events_.takeDeferredNoteOffs([this](int note) {
    noteOffUnlocked_(note, kNoChannel, -1.0f);
    recordNote_(note, 0.0f, false, 0);
  });
  // Both flags are taken before either is acted on. If both are set, only the panic runs, and the
  // all-notes-off request does not linger until the next drain.
  const bool panicFlag = events_.takeDeferredPanic();
  const bool allOffFlag = events_.takeDeferredAllNotesOff();
  if (panicFlag) {
    panicUnlocked_();
    recordMarker_(0);
  } else if (allOffFlag) {
    allNotesOffUnlocked_();
    recordMarker_(0);
  }
}

} // namespace vxnode
