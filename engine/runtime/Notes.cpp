// Note start and end with the engine mutex held: voices, the key holds that
// start and release the global envelopes, LFO retriggers, the note-on
// sources, and the pedal, panic and all-notes-off forms the event ring applies.
#include <algorithm>
#include <cmath>

#include "engine/runtime/DspCoreRuntime.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {
constexpr int kMaxKey = 127;
// A key pressed this soon after the global release keeps the old start frame.
constexpr double kRestartGapSeconds = 0.12;
using vxmath::kSemisPerOctave;
constexpr double kMiddleCHz = 261.6256;
constexpr int kMiddleC = 60;
constexpr float kKeyPositionSpan = 67.0f;
constexpr std::uint32_t kNoteHashMul = 0x165667B1u;
constexpr std::uint32_t kCounterHashMul = 0x9E3779B1u;
constexpr float kTwoPow24Inv = 1.0f / 16777216.0f;
constexpr int kNoteCycleMask = 15;
constexpr int kLfosWithHeldPhase = 4;
using vxmath::kCentsPerOctave;
} // namespace

void DspCoreRuntime::noteOnUnlocked_(int note, float velocity, int channel) {
  // A starting voice binds the newest noise sample at once; every other core
  // takes it at its next patch, before it renders again.
  params_.noiseSample.acquire();
  const bool droneNote = droneNoteFlag_.load() != 0;
  const bool tracked = !droneNote && channel != kUntrackedChannel;

  // Global-envelope hold.
  if (tracked && holds_.press(note, channel)) {
    const std::int64_t t = eventFrame_();
    if (static_cast<double>(t - globalReleaseFrame_) >= kRestartGapSeconds * sampleRate_) globalNoteStartFrame_ = t;
  }

  // Legato: another voice sounds while this key joins an earlier hold.
  const bool otherSounding = holds_.count() >= 2 && voiceManager_.anyActive();

  // Note-on bookkeeping.
  noteOnFlag_ = 1;
  gm_.markNoteTrigger();
  if (tracked) lastNoteHz_.store(static_cast<float>(equalTemperedHz(note)), std::memory_order_relaxed);
  // A voice LFO that does not retrigger joins the global LFO where it is now,
  // so a note on a silent lane is in step with the ones already sounding.
  // A one-shot voice LFO starts each note at its phase: LFOs 1 to 4 at the
  // phase the engine holds for them (with its modulation), 5 to 8 at their
  // phase setting.
  snapshotGlobalLfoPhases_();
  for (int i = 0; i < kNumGlobalLfos; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    params_.voice.lfoNoteOnPhase[k] = i < kLfosWithHeldPhase ? params_.gmod.lfoPhaseEff[k] : params_.gmod.lfo[k].phase;
  }

  // The voice takes its note's chord detune and chord flag as it starts.
  if (note >= 0 && note <= kMaxKey) {
    const std::size_t k = static_cast<std::size_t>(note);
    params_.voice.chordCents[k] = chordDetune_.cents[k];
    params_.voice.chordDetuneOn[k] = chordDetune_.on[k];
    params_.voice.chordNote[k] = chordDetune_.addedByChord[k];
  }

  // The note's random value and cycle place are drawn before its voice
  // starts, so the voice keeps the same ones as the global sources.
  if (tracked) {
    const std::uint32_t k = static_cast<std::uint32_t>(noteOnCounter_.fetch_add(1, std::memory_order_relaxed));
    std::uint32_t h = static_cast<std::uint32_t>(note) * kNoteHashMul + k * kCounterHashMul;
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    noteOnRandom_ = static_cast<float>(h & 0xFFFFFFu) * kTwoPow24Inv;
    noteOnCycle_ = static_cast<float>(k & kNoteCycleMask) / static_cast<float>(kNoteCycleMask);
  }
  params_.voice.noteRandom = noteOnRandom_;
  params_.voice.noteCycle = noteOnCycle_;

  // The voice.
  takeMpeChannelMask_();
  voiceManager_.noteOn(note, velocity, droneNote ? kUntrackedChannel : channel);

  // The two extra voice layers play every key that a chord did not add.
  const int layerMask = voiceManager_.layerMask();
  const bool chordAdded = note >= 0 && note <= kMaxKey && chordDetune_.addedByChord[static_cast<std::size_t>(note)] != 0;
  if (tracked && layerMask != 0 && !chordAdded) {
    for (int layer = 1; layer <= 2; ++layer)
      if ((layerMask & (1 << layer)) && voiceManager_.layerConfigured(layer))
        voiceManager_.layerNoteOn_(layer, note, velocity, channel);
  }

  // Transport lanes and the tracked note.
  seedTransportLanesAtOffset_(currentEventOffset_);
  if (tracked) {
    lastTrackedNote_ = note;
    lastTrackedVelocity_ = velocity;
  }

  // Key pitch.
  double f = equalTemperedHz(note);
  // The global tuning without "Master Tune": the octave shift in cents.
  const float t = params_.transposeCents.load(std::memory_order_relaxed) -
                  params_.masterTuneCents.load(std::memory_order_relaxed);
  // In equal temperament the key pitch is the note itself.
  double p = note;
  if (hasNoteCents_ && note >= 0 && note <= kMaxKey) {
    // The frequency the voices play, measured from the table's own middle C,
    // the centre the voices' key tracking takes too.
    f = params_.voice.tuningHz[static_cast<std::size_t>(note)];
    const float tableC = params_.voice.tuningRefHz;
    double ref = tableC > 1.0f ? static_cast<double>(tableC) : kMiddleCHz;
    if (t != 0.0f) ref *= std::exp2(-t / kCentsPerOctave);
    p = kMiddleC + kSemisPerOctave * std::log2(f / ref);
  }
  if (f <= 1.0) p = note;
  if (tracked) {
    lastKeyPitch_ = static_cast<float>(p);
    lastTuningOffset_ = t;
  }

  // Global envelopes, and the global LFOs for every note. A key the mono
  // voice did not move to (another held key keeps it) changes nothing that
  // sounds, so it starts no envelope either.
  if (tracked && !voiceManager_.noteAbsorbed()) gm_.startEnvelopes(note, velocity, p, t, otherSounding);
  gm_.retriggerLfos(holds_.count() <= 1);

  // Note-on modulation sources.
  if (tracked) keyPosition_ = (static_cast<float>(note) - kMiddleC) / kKeyPositionSpan;
  // The sampler layer, which never makes the note wait for it.
  if (samplerLayer_.zoneCount() != 0 && !droneNote) samplerNoteOn_(note, velocity, channel);
}

void DspCoreRuntime::samplerNoteOn_(int note, float velocity, int channel) {
  constexpr std::uint32_t kParkedFlag = 0x80000000u;
  constexpr int kNoteShift = 24;
  constexpr int kChannelShift = 19;
  constexpr int kMaxChannelCode = 31;
  constexpr float kVelocitySteps = 255.0f;
  constexpr int kMaxNoteCount = 255;
  PolySamplerLayer& smp = samplerLayer_;
  smp.startDelay = std::max(0, currentEventOffset_ - drainPosition_);
  float tune = 0.0f;
  if (note >= 0 && note <= kMaxKey && chordDetune_.on[static_cast<std::size_t>(note)])
    tune = chordDetune_.cents[static_cast<std::size_t>(note)];
  smp.extraTuneCents = std::isfinite(tune) ? tune : 0.0f;

  if (smp.busy.exchange(1, std::memory_order_acquire) == 0) {
    smp.noteOnLocked_(note, velocity, channel, true);
    smp.startDelay = 0;
    smp.busy.store(0, std::memory_order_release);
    return;
  }
  // A writer holds the layer: park the note for the layer to replay.
  if (note < 0 || note > kMaxKey) return;
  const std::size_t k = static_cast<std::size_t>(note);
  const std::uint16_t bit = KeyHolds::channelBit(channel);
  std::uint16_t old = smp.keyChannelMask[k].load(std::memory_order_relaxed);
  while (!(old & bit) && !smp.keyChannelMask[k].compare_exchange_weak(old, static_cast<std::uint16_t>(old | bit))) {
  }
  if (!(old & bit)) {
    if (smp.keyNoteCount[k] < kMaxNoteCount) ++smp.keyNoteCount[k];
    smp.pendingKeyMask[k >> 5].fetch_or(1u << (k & 31));
  }
  const std::uint32_t word =
      (static_cast<std::uint32_t>(note) << kNoteShift) |
      (static_cast<std::uint32_t>(std::clamp(channel + 1, 0, kMaxChannelCode)) << kChannelShift) |
      static_cast<std::uint32_t>(std::clamp(static_cast<int>(std::lround(velocity * kVelocitySteps)), 0, 255));
  const std::uint32_t slot = smp.pendingWrite.fetch_add(1, std::memory_order_acq_rel) % PolySamplerLayer::kPendingRingSize;
  smp.pendingNoteOns[slot].store(word ^ kParkedFlag, std::memory_order_release);
}

void DspCoreRuntime::noteOffUnlocked_(int note, int channel, float releaseVelocity) {
  const bool droneNote = droneNoteFlag_.load() != 0;
  takeMpeChannelMask_();
  voiceManager_.noteOff(note, droneNote ? kUntrackedChannel : channel, releaseVelocity);
  repointEnvCarryToHeldVoice_();
  if (droneNote) return;
  if (channel != kUntrackedChannel && holds_.release(note, channel)) releaseGlobalEnvs_();
  // The drone-hold note holds no global envelope but plays in the sampler.
  samplerLayer_.noteOff(note, channel, releaseVelocity);
}

std::int64_t DspCoreRuntime::eventFrame_() const {
  // On the render clock the effect chains take as their sample clock (the
  // capture counter is already past the whole host block here), so a phrase
  // anchor falls on the note's first sample.
  return static_cast<std::int64_t>(renderedFrames_) + std::max(currentEventOffset_, 0);
}

void DspCoreRuntime::releaseGlobalEnvs_() {
  globalReleaseFrame_ = eventFrame_();
  gm_.releaseEnvelopes();
}

void DspCoreRuntime::releaseGlobalEnvRefcountGuardedUnlocked_(int key) {
  if (holds_.releaseAnyChannel(key)) releaseGlobalEnvs_();
}

void DspCoreRuntime::repointEnvCarryToHeldVoice_() {
  auto held = [](const PolyTestVoice& v) { return v.phase == Voice::Attack || v.phase == Voice::Held; };
  if (envCarryVoice_ && held(*envCarryVoice_)) return;
  envCarryVoice_ = nullptr;
  for (int i = 0; i < voiceManager_.voiceCount(); ++i) {
    PolyTestVoice& v = voiceManager_.voice(i);
    if (held(v) && (!envCarryVoice_ || v.startStamp >= envCarryVoice_->startStamp)) envCarryVoice_ = &v;
  }
}

void DspCoreRuntime::seedTransportLanesAtOffset_(int offset) {
  // Voice LFO lanes live in the voice cores; without cores there is nothing to seed.
  (void)offset;
}

float DspCoreRuntime::highestActiveKeyEff() const {
  int k = -1;
  for (int i = 0; i < voiceManager_.voiceCount(); ++i) {
    const PolyTestVoice& v = voiceManager_.voice(i);
    if (v.active()) k = std::max(k, v.note());
  }
  if (k < 0) return -1.0f;
  constexpr float kSemisPerCent = 0.01f;
  float pitch = static_cast<float>(k);
  // An oscillator tuned above the key raises the pitch that matters; its
  // level carries the sign of a reversed phase, which sounds as loud.
  for (const TestParams::OscParams& o : params_.osc) {
    if (o.level.load(std::memory_order_relaxed) == 0.0f) continue;
    const float candidate = static_cast<float>(k - kMiddleC) * o.keyTrack.load(std::memory_order_relaxed) + kMiddleC +
                            o.semi.load(std::memory_order_relaxed) + o.pitch12.load(std::memory_order_relaxed) +
                            kSemisPerCent * o.fineCents.load(std::memory_order_relaxed);
    pitch = std::max(pitch, candidate);
  }
  pitch += kSemisPerCent * params_.transposeCents.load(std::memory_order_relaxed);
  if (pitchBend14_ > kBendCentre) {
    const float bend = static_cast<float>(pitchBend14_ - kBendCentre) / kBendCentre;
    pitch += bend * static_cast<float>(bendUpSemis_);
  }
  return pitch;
}

void DspCoreRuntime::setSustainPedalUnlocked_(bool down, int targets) {
  if (targets & kTargetSampler) {
    holds_.setSamplerSustain(down);
    samplerLayer_.setSustainPedal(down);
  }
  if (!(targets & kTargetSynth)) return;
  if (holds_.sustainDown() == down) return;
  takeMpeChannelMask_();
  voiceManager_.setSustainPedal(down);
  // Lifting the pedal releases the keys it parked.
  if (holds_.setSustain(down)) releaseGlobalEnvs_();
}

void DspCoreRuntime::setSostenutoPedalUnlocked_(bool down, int targets) {
  if (targets & kTargetSampler) {
    holds_.setSamplerSostenuto(down);
    samplerLayer_.setSostenutoPedal(down);
  }
  if (!(targets & kTargetSynth)) return;
  if (holds_.sostenutoLatched() == down) return;
  takeMpeChannelMask_();
  voiceManager_.setSostenutoPedal(down);
  if (holds_.setSostenuto(down)) releaseGlobalEnvs_();
}

void DspCoreRuntime::panicUnlocked_() {
  voiceManager_.panic();
  // Every chain back to silence; the output gain of the next sub-block
  // starts at its target.
  fx_.silence();
  output_.forgetVolume();
  samplerLayer_.reset();
  for (int s = 0; s < SamplerFilterCascade::kSlots; ++s) {
    samplerCascade_.resetSlot_(s);
    miniCascade_.resetSlot_(s);
  }
  output_.settle();
  if (holds_.count() > 0) globalReleaseFrame_ = eventFrame_();
  holds_.clear(false);
  envCarryVoice_ = nullptr;
  gm_.reset();
  // The note-on sources and the note frequencies the cascades track rest
  // as before the first note.
  noteOnCounter_.store(0, std::memory_order_relaxed);
  noteOnRandom_ = 0.0f;
  noteOnCycle_ = 0.0f;
  keyPosition_ = 0.0f;
  lastReleaseVelocity_ = 0.0f;
  lastNoteRecord_.noteStartHz = 0.0f;
  lastNoteRecord_.trackedHz = 0.0f;
  lastNoteRecord_.keyHz = 0.0f;
}

void DspCoreRuntime::allNotesOffUnlocked_() {
  voiceManager_.allNotesOff();
  // The sampler layer's notes end with their release as well.
  samplerLayer_.releaseAllNotes();
  const bool held = holds_.count() > 0;
  // The pedals stay down: a key played afterwards is still held by them.
  holds_.clear(true);
  envCarryVoice_ = nullptr;
  // The voice manager lifted its pedal flags with the notes; put them back
  // down, or a key played now would not be held (no key is held, so the
  // sostenuto catches none).
  if (holds_.sustainDown()) voiceManager_.setSustainPedal(true);
  if (holds_.sostenutoLatched()) voiceManager_.setSostenutoPedal(true);
  if (held) releaseGlobalEnvs_();
}

void DspCoreRuntime::stampMpeChannelUnlocked_(int note, int channel) {
  const bool member = channel >= 1 && channel <= kMidiChannels;
  const std::size_t c = static_cast<std::size_t>((channel - 1) & (kMidiChannels - 1));
  for (int i = 0; i < voiceManager_.voiceCount(); ++i) {
    PolyTestVoice& v = voiceManager_.voice(i);
    if (v.note() != note || !v.sounding()) continue;
    if (v.mpeChannel >= 0 && v.mpeChannel != channel) continue;
    v.mpeChannel = channel;
    // A voice starts with its channel's last expression.
    if (member) bindVoiceToChannel_(v, channel);
  }
  // The sampler's lanes of the note start with the channel's expression as
  // well: a controller sends it before the note.
  if (member) {
    samplerLayer_.setMpeBendOnChannel(channel, mpeBend_[c]);
    samplerLayer_.setMpePressureOnChannel(channel, mpePressure_[c]);
    samplerLayer_.setMpeSlideOnChannel(channel, mpeSlide_[c]);
  }
}

void DspCoreRuntime::bindVoiceToChannel_(PolyTestVoice& v, int channel) {
  constexpr float kSlideRest = NoteChannels::kSlideRest;
  if (channel >= 1 && channel <= kMidiChannels) {
    const std::size_t c = static_cast<std::size_t>(channel - 1);
    v.mpeBend = mpeBend_[c];
    v.mpePressure = std::clamp(mpePressure_[c], 0.0f, 1.0f);
    v.mpeTimbre = std::clamp(mpeSlide_[c], 0.0f, 1.0f);
    publishVoiceMpe_(v);
    return;
  }
  // Off a member channel the voice bends by no channel and its slide rests.
  v.mpeBend = 0.0f;
  v.mpeTimbre = kSlideRest;
  params_.gmod.mpeLastSlide = 0.0f;
  if (v.laneValid()) v.core()->setLaneSlide(v.lane(), 0.0f);
}

void DspCoreRuntime::snapshotGlobalLfoPhases_() {
  for (int i = 0; i < kNumGlobalLfos; ++i)
    params_.voice.lfoGlobalPhase[static_cast<std::size_t>(i)] = static_cast<float>(gm_.lfo(i).phase);
}

void DspCoreRuntime::publishVoiceMpe_(const PolyTestVoice& v) {
  // Slide rests at 0.5 and reaches the modulation as -1..1.
  constexpr float kSlideRest = NoteChannels::kSlideRest;
  const float slide = std::clamp((v.mpeTimbre - kSlideRest) * 2.0f, -1.0f, 1.0f);
  const bool pressureOk = std::isfinite(v.mpePressure), slideOk = std::isfinite(slide);
  if (pressureOk) params_.gmod.mpeLastPressure = v.mpePressure;
  if (slideOk) params_.gmod.mpeLastSlide = slide;
  if (!v.laneValid()) return;
  if (pressureOk) v.core()->setLanePressure(v.lane(), v.mpePressure);
  if (slideOk) v.core()->setLaneSlide(v.lane(), slide);
}

void DspCoreRuntime::applyMpeExpression_(int channel, MpeExpression what, float value) {
  if (channel < 1 || channel > kMidiChannels) return;
  const std::size_t c = static_cast<std::size_t>(channel - 1);
  if (what == MpeExpression::Bend)
    mpeBend_[c] = std::clamp(value, -1.0f, 1.0f);
  else if (what == MpeExpression::Pressure)
    mpePressure_[c] = value;
  else
    mpeSlide_[c] = value;
  if (what == MpeExpression::Bend)
    samplerLayer_.setMpeBendOnChannel(channel, mpeBend_[c]);
  else if (what == MpeExpression::Pressure)
    samplerLayer_.setMpePressureOnChannel(channel, value);
  else
    samplerLayer_.setMpeSlideOnChannel(channel, value);
  for (int i = 0; i < voiceManager_.voiceCount(); ++i) {
    PolyTestVoice& v = voiceManager_.voice(i);
    if (v.mpeChannel != channel) continue;
    if (what == MpeExpression::Bend)
      v.mpeBend = mpeBend_[c];
    else if (what == MpeExpression::Pressure)
      v.mpePressure = std::clamp(value, 0.0f, 1.0f);
    else
      v.mpeTimbre = std::clamp(value, 0.0f, 1.0f);
    if (what != MpeExpression::Bend) publishVoiceMpe_(v);
  }
}

} // namespace vxnode
