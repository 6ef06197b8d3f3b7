// The engine's setters and its event ring: a setter applies at once or queues
// an event that the render applies at its sample offset.
#include <algorithm>
#include <bit>
#include <limits>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"

namespace vxnode {

namespace {
// Bounds both the key of a deferred note-off and the index into samplerCC_.
constexpr int kMaxKey = 127;
constexpr int kArpModSlots = 8;

// Chooses how full the ring may be before an event of this kind is refused; every class other than
// Ordinary gets the priority limit.
std::uint64_t limitOf(EngineEventKind kind) {
  return eventClassOf(kind) == EventClass::Ordinary ? kOrdinaryEventLimit : kPriorityEventLimit;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
} // namespace

// Claims a slot by advancing the write count, fills it, then publishes it through the stamp, so
// several threads can queue without a lock. Returns false, with nothing written, when more than
// the kind's limit is pending.
bool DspCoreRuntime::queueEvent_(EngineEventKind kind, int primary, float amount, int secondary, int offset) {
  const std::uint64_t limit = limitOf(kind);
  std::uint64_t w = 0;
  for (;;) {
    // The read count first: it never passes the write count, and a stale value
    // only makes the ring look fuller.
    const std::uint64_t r = eventReadCount_.load(std::memory_order_acquire);
    w = eventWriteCount_.load(std::memory_order_acquire);
    if (w - r > limit) return false;
    // The weak exchange may fail because another thread took the slot or for no reason at all;
    // either way both counts are read again and the limit is checked afresh.
    if (eventWriteCount_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel)) break;
  }
  // The count grows without wrapping to the ring size; only the index is reduced, so each claim
  // keeps a unique number.
  EngineEvent& e = events_[static_cast<std::size_t>(w % kEventRingSize)];
  e.primary = primary;
  e.amount = amount;
  e.secondary = secondary;
  e.offset = offset;
  e.kind = kind;
  e.drone = droneNoteFlag_.load(std::memory_order_relaxed);
  // Must stay the last write: the release store makes the fields above visible to a reader that
  // loads this stamp with acquire. The stamp is the claim number plus one, so claim 0 is stamped 1
  // and a cleared stamp of 0 cannot pass for it.
  e.stamp.store(w + 1, std::memory_order_release);
  return true;
}

// When the ring refuses the event, note-offs, panic and all-notes-off fall back to flags that the
// drain collects. Repeated requests merge into one flag, and a kind without a case here is
// dropped.
void DspCoreRuntime::queueNeverLost_(EngineEventKind kind, int primary, float amount, int secondary, int offset) {
  if (queueEvent_(kind, primary, amount, secondary, offset)) return;
  switch (kind) {
  case EngineEventKind::NoteOff:
    if (primary >= 0 && primary <= kMaxKey) {
      // Remembers the write count at the time of the release. A note-on for this key claimed
      // before it must sound first: with 40 stored, a note-on numbered 39 holds the release back
      // and one numbered 40 does not.
      std::atomic<std::uint64_t>& after = deferredNoteOffAfter_[static_cast<std::size_t>(primary)];
      const std::uint64_t w = eventWriteCount_.load(std::memory_order_acquire);
      std::uint64_t seen = after.load(std::memory_order_relaxed);
      // Only ever raises the stored count, so of two threads releasing the same key the later
      // position wins. A failed exchange reloads seen, and the loop ends once the stored value is
      // high enough.
      while (seen < w && !after.compare_exchange_weak(seen, w, std::memory_order_acq_rel)) {
      }
      // One bit per key in 32-bit words: key 60 is bit 28 of word 1. The bit is set after the
      // count, so a drain that finds it also finds a count to compare with.
      deferredNoteOffMask_[static_cast<std::size_t>(primary >> 5)].fetch_or(1u << (primary & 31));
    }
    break;
  case EngineEventKind::Panic:
    deferredPanic_.store(1);
    break;
  case EngineEventKind::AllNotesOff:
    deferredAllNotesOff_.store(1);
    break;
  default:
    break;
  }
}

bool DspCoreRuntime::immediateAllowed_() const {
  // Only the audio thread may touch voices directly, and never inside a render
  // or while the engine is being prepared.
  return onAudioThread() && !inRender_ && !preparing_.load(std::memory_order_acquire);
}

// The immediate path requires an empty ring, since applying now would jump ahead of events already
// waiting, and a mutex that is free, since the audio thread must not block on it. Failing either,
// the change is queued at offset 0 and falls due at the start of a block.
template <class Apply>
void DspCoreRuntime::lockedSetter_(EngineEventKind kind, int primary, float amount, int secondary, Apply&& apply) {
  const bool neverLost = eventClassOf(kind) == EventClass::NeverLost;
  int offset = 0;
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

// Channel goes into the event's secondary field and velocity into amount, matching what the NoteOn
// case of applyEvent_ reads back.
void DspCoreRuntime::noteOn(int note, float velocity, int channel) {
  lockedSetter_(EngineEventKind::NoteOn, note, velocity, channel, [&] {
    const bool drone = droneNoteFlag_.load() != 0;
    noteOnUnlocked_(note, velocity, channel);
    if (!drone) recordNote_(note, velocity, true, 0);
  });
}

// Should the ring be full, this event can survive as a bit per key, but its channel and release
// velocity are then lost.
void DspCoreRuntime::noteOff(int note, int channel, float releaseVelocity) {
  lockedSetter_(EngineEventKind::NoteOff, note, releaseVelocity, channel, [&] {
    const bool drone = droneNoteFlag_.load() != 0;
    noteOffUnlocked_(note, channel, releaseVelocity);
    if (!drone) recordNote_(note, 0.0f, false, 0);
  });
}

void DspCoreRuntime::setSustainPedal(bool down, int targets) {
  lockedSetter_(EngineEventKind::SustainPedal, down ? 1 : 0, 0.0f, targets,
                [&] { setSustainPedalUnlocked_(down, targets); });
}

void DspCoreRuntime::setSostenutoPedal(bool down, int targets) {
  lockedSetter_(EngineEventKind::SostenutoPedal, down ? 1 : 0, 0.0f, targets,
                [&] { setSostenutoPedalUnlocked_(down, targets); });
}

// Stores the same 1 or 0 that the SoftPedal case of applyEvent_ stores, so both paths end in the
// same state.
void DspCoreRuntime::setSoftPedal(bool down) {
  lockedSetter_(EngineEventKind::SoftPedal, down ? 1 : 0, 0.0f, 0, [&] { softPedal_ = down ? 1 : 0; });
}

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

// The slot is not checked until the event is applied, where anything outside 0 to 7 is ignored.
void DspCoreRuntime::queueArpModValue(int slot, float value) {
  queueEvent_(EngineEventKind::ArpModValue, slot, value, 0, queueOffset(onAudioThread(), midiEventOffset_));
}

// The lock-free controller setters store directly only on the audio thread
// outside MIDI handling and outside a render; everywhere else they queue.
template <class Store>
void DspCoreRuntime::directOrQueue_(EngineEventKind kind, int primary, float amount, Store&& store) {
  // Read once, so both tests below use the same answer.
  const bool audio = onAudioThread();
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
  // The clamp comes before the choice of path because applyEvent_ stores the amount as it is; -0.2
  // becomes 0.0 whether stored or queued.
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
  constexpr float kSlideRest = 0.5f;
  mpeBend_.fill(0.0f);
  mpePressure_.fill(0.0f);
  mpeSlide_.fill(kSlideRest);
  for (int i = 0; i < voiceManager_.voiceCount(); ++i) {
    PolyTestVoice& v = voiceManager_.voice(i);
    // Skips voices not bound to a channel; valid channels start at 1, not 0.
    if (v.mpeChannel < 1 || v.mpeChannel > kMidiChannels) continue;
    v.mpeBend = 0.0f;
    v.mpePressure = 0.0f;
    v.mpeTimbre = kSlideRest;
    publishVoiceMpe_(v);
  }
  params_.gmod.mpeLastPressure = 0.0f;
  params_.gmod.mpeLastSlide = 0.0f;
}

void DspCoreRuntime::applyEvent_(EngineEvent& e) {
  switch (e.kind) {
  case EngineEventKind::NoteOn:
    // Set before the note starts and back to 0 after it, so that the offset applies to this
    // note-on alone.
    currentEventOffset_ = e.offset;
    droneNoteFlag_.store(e.drone);
    noteOnUnlocked_(e.primary, e.amount, e.secondary);
    if (!e.drone) recordNote_(e.primary, e.amount, true, e.offset);
    droneNoteFlag_.store(0);
    currentEventOffset_ = 0;
    break;
  case EngineEventKind::NoteOff:
    // Restores the drone state the caller had when queueing; clearing it afterwards keeps it from
    // leaking into the next note.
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
    // Keeps a controller outside the table from writing past it; the value is clamped before it is
    // narrowed to eight bits, or 256 would be stored as 0.
    if (e.primary >= 0 && e.primary <= kMaxKey)
      samplerCC_[static_cast<std::size_t>(e.primary)] = static_cast<std::uint8_t>(std::clamp(e.secondary, 0, 127));
    samplerLayer_.setController(e.primary, e.secondary);
    break;
  case EngineEventKind::SoftPedal:
    softPedal_ = e.primary != 0 ? 1 : 0;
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
    // A gain that arrives during a drone hold is thrown away; the member and the shared parameter
    // change together or not at all.
    if (!droneHoldFlag_) {
      droneFollowGain_ = clamp01(e.amount);
      params_.droneFollowGain.store(droneFollowGain_, std::memory_order_relaxed);
    }
    break;
  case EngineEventKind::ArpModValue:
    if (e.primary >= 0 && e.primary < kArpModSlots) params_.arpModOut[e.primary] = e.amount;
    break;
  case EngineEventKind::Applied:
    break;
  }
}

// Applies due events in the order they were claimed, frees finished slots, then handles the
// deferred requests. The write count is read once, so events queued during the drain wait for the
// next one.
void DspCoreRuntime::drainEventQueueUpTo_(int upTo) {
  const std::uint64_t w = eventWriteCount_.load(std::memory_order_acquire);
  std::uint64_t r = eventReadCount_.load(std::memory_order_relaxed);
  if (r != w) {
    for (std::uint64_t c = r; c != w; ++c) {
      EngineEvent& e = events_[static_cast<std::size_t>(c % kEventRingSize)];
      // Stopping here, not skipping, keeps order: a later event must not overtake one whose fields
      // are still being written.
      if (e.stamp.load(std::memory_order_acquire) != c + 1) break; // claimed, not yet published
      // An event that is not due is passed over without stopping the scan. With offsets 64 and 0
      // waiting and upTo = 0, the second is applied now and the first stays.
      if (e.kind == EngineEventKind::Applied || e.offset > upTo) continue;
      applyEvent_(e);
      // Marks the slot as done, since it may have to stay in the ring behind an earlier pending
      // event and would otherwise be applied again by the next drain.
      e.kind = EngineEventKind::Applied;
    }
    // Reclaim applied slots from the read count; a pending record stops it.
    while (r != w) {
      EngineEvent& e = events_[static_cast<std::size_t>(r % kEventRingSize)];
      if (e.stamp.load(std::memory_order_acquire) != r + 1 || e.kind != EngineEventKind::Applied) break;
      // The stamp is cleared before the read count is released. In the other order, a thread could
      // claim the slot and publish in it, and the clear would then wipe out its stamp.
      e.stamp.store(0, std::memory_order_relaxed);
      ++r;
      eventReadCount_.store(r, std::memory_order_release);
    }
  }
  for (std::size_t word = 0; word < deferredNoteOffMask_.size(); ++word) {
    if (deferredNoteOffMask_[word].load(std::memory_order_relaxed) == 0) continue;
    // Takes the whole word at once; a bit set by another thread after this is left for the next
    // drain.
    std::uint32_t bits = deferredNoteOffMask_[word].exchange(0);
    while (bits) {
      const int bit = std::countr_zero(bits);
      // Clears the lowest set bit, the one just found: 1010 becomes 1000.
      bits &= bits - 1;
      const int note = static_cast<int>(word) * 32 + bit;
      // The key's note-on still waits for its offset: the release follows it later.
      if (noteOnPendingBefore_(note, deferredNoteOffAfter_[static_cast<std::size_t>(note)].load(std::memory_order_acquire))) {
        // The bit goes back into the shared mask, not into the local copy, so this loop still ends
        // and the key is tried again at the next drain.
        deferredNoteOffMask_[word].fetch_or(1u << bit);
        continue;
      }
      noteOffUnlocked_(note, kNoChannel, -1.0f);
      recordNote_(note, 0.0f, false, 0);
    }
  }
  // Handled after the ring and the note-offs, so notes started above are covered too. Both flags
  // are cleared even when the panic makes the all-notes-off unnecessary.
  const bool panicFlag = deferredPanic_.exchange(0) != 0;
  const bool allOffFlag = deferredAllNotesOff_.exchange(0) != 0;
  if (panicFlag) {
    panicUnlocked_();
    recordMarker_(0);
  } else if (allOffFlag) {
    allNotesOffUnlocked_();
    recordMarker_(0);
  }
}

// Looks for a note-on of this key that was claimed before the given count and has not been applied
// yet. Applied records no longer carry the NoteOn kind, so they do not match.
bool DspCoreRuntime::noteOnPendingBefore_(int note, std::uint64_t before) const {
  const std::uint64_t w = std::min(before, eventWriteCount_.load(std::memory_order_acquire));
  for (std::uint64_t c = eventReadCount_.load(std::memory_order_relaxed); c < w; ++c) {
    const EngineEvent& e = events_[static_cast<std::size_t>(c % kEventRingSize)];
    if (e.stamp.load(std::memory_order_acquire) != c + 1) return true; // still being written: wait for it
    if (e.kind == EngineEventKind::NoteOn && e.primary == note) return true;
  }
  return false;
}

// Gives the nearest offset beyond p at which an event waits, or the largest int when there is
// none. Offsets need not be sorted in the ring, so all published records are searched: with 32, 64
// and 48 waiting and p = 32, the result is 48.
int DspCoreRuntime::smallestPendingOffsetAfter_(int p) const {
  int best = std::numeric_limits<int>::max();
  const std::uint64_t w = eventWriteCount_.load(std::memory_order_acquire);
  for (std::uint64_t c = eventReadCount_.load(std::memory_order_relaxed); c != w; ++c) {
    const EngineEvent& e = events_[static_cast<std::size_t>(c % kEventRingSize)];
    if (e.stamp.load(std::memory_order_acquire) != c + 1) break;
    if (e.kind != EngineEventKind::Applied && e.offset > p) best = std::min(best, e.offset);
  }
  return best;
}

} // namespace vxnode
