#pragma once
// Voice allocation: starts notes on free voices (stealing the oldest when
// none is free), releases them, and holds released notes while a pedal is down.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vxnode {

template <class V>
class VoiceManager {
public:
  // Voice objects beyond the polyphony: spares and the two layer voices.
  static constexpr int kExtraVoices = 19;
  static constexpr float kFastRelease = 12.0f;

  // Creates voice objects so that at least p + kExtraVoices exist. Never
  // removes voices; runs off the audio thread (construction, mirroring).
  void setPolyphony(int p) {
    polyphony_ = p < 1 ? 1 : p;
    const std::size_t want = static_cast<std::size_t>(polyphony_ + kExtraVoices);
    while (voices_.size() < want) voices_.push_back(std::make_unique<V>());
    const int n = static_cast<int>(voices_.size());
    voices_[n - 2]->setLayerIndex(1);
    voices_[n - 1]->setLayerIndex(2);
    for (int i = 0; i < n - 2; ++i) voices_[i]->setLayerIndex(0);
  }
  int polyphony() const { return polyphony_; }

  void prepare(double sampleRate, int maxBlock) {
    for (auto& v : voices_) v->prepare(maxBlock, sampleRate);
  }

  int voiceCount() const { return static_cast<int>(voices_.size()); }
  V& voice(int i) { return *voices_[static_cast<std::size_t>(i)]; }
  const V& voice(int i) const { return *voices_[static_cast<std::size_t>(i)]; }

  // Starts a note. Channel -2 marks drone notes: they are flagged on the voice.
  void noteOn(int note, float velocity, int channel) {
    V* v = pickVoice_();
    if (!v) return;
    if (v->active()) {
      // A stolen voice ends by itself: the drones learn of it through the mask.
      markEnded_(v->note());
      v->kill();
    }
    v->noteOn(note, velocity, channel, ++stampCounter_);
    v->setDroneNote(channel == kDroneChannel);
  }

  // Releases the note's voices on the channel (-1: on any channel), or leaves
  // them held while a pedal holds them.
  void noteOff(int note, int channel, float releaseVelocity) {
    for (int i = 0; i < playableVoices_(); ++i) {
      V& v = *voices_[static_cast<std::size_t>(i)];
      if (!v.active() || !v.gate() || v.note() != note) continue;
      if (channel != -1 && v.channel() != channel) continue;
      if (sustainDown_ || v.sostenutoLatched) {
        v.sustained = true;
        continue;
      }
      v.noteOff(releaseVelocity);
    }
  }

  void setSustainPedal(bool down) {
    if (down == sustainDown_) return;
    sustainDown_ = down;
    if (!down) releaseSustained_();
  }

  void setSostenutoPedal(bool down) {
    if (down == sostenutoDown_) return;
    sostenutoDown_ = down;
    for (int i = 0; i < playableVoices_(); ++i) {
      V& v = *voices_[static_cast<std::size_t>(i)];
      if (down) {
        v.sostenutoLatched = v.active() && v.gate() && !v.sustained;
      } else {
        v.sostenutoLatched = false;
      }
    }
    if (!down) releaseSustained_();
  }

  // Releases every voice that is not a drone note (all notes off).
  void allNotesOff() {
    sustainDown_ = false;
    sostenutoDown_ = false;
    for (auto& v : voices_) {
      v->sustained = false;
      v->sostenutoLatched = false;
      if (v->active() && !v->droneNote()) v->noteOff(-1.0f);
    }
  }

  // Silences every voice at once and forgets pedals.
  void panic() {
    sustainDown_ = false;
    sostenutoDown_ = false;
    for (auto& v : voices_) v->kill();
    // Every random state of the cores and voices returns to its seeded start.
    for (auto& v : voices_) {
      if (auto* core = v->core()) core->panicCoreShared();
      v->setGlobalVoiceIdx(v->globalVoiceIdx());
    }
  }

  bool anySounding() const {
    for (const auto& v : voices_)
      if (v->sounding()) return true;
    return false;
  }
  bool anyActive() const {
    for (const auto& v : voices_)
      if (v->active()) return true;
    return false;
  }

  // Bits of the notes whose voices ended by themselves; read and cleared by
  // the drone stages.
  bool takeEndedNote(int note) {
    if (note < 0 || note > 127) return false;
    const std::uint32_t bit = 1u << (note & 31);
    return (endedNotes_[static_cast<std::size_t>(note >> 5)].fetch_and(~bit) & bit) != 0;
  }

  void setLayerMask(int mask) { layerMask_ = mask & 6; }
  // Layers 1 and 2 play on the last two voice objects.
  bool layerConfigured(int layer) const {
    return (layer == 1 || layer == 2) && voices_.size() >= static_cast<std::size_t>(kExtraVoices);
  }
  // Starts the note on the voice of layer 1 or 2, replacing what it played.
  void layerNoteOn_(int layer, int note, float velocity, int channel) {
    if (!layerConfigured(layer)) return;
    V& v = *voices_[voices_.size() - 3 + static_cast<std::size_t>(layer)];
    if (v.active()) v.kill();
    v.noteOn(note, velocity, channel, ++stampCounter_);
    v.setDroneNote(false);
  }
  int layerMask() const { return layerMask_; }
  void setNotePriority(int p) { notePriority_ = p; }
  void setVoiceOverride(int o) { voiceOverride_ = o; }
  // Forgets the mono and layer bookkeeping (after a voice-mode change).
  void resetModeState() {}

  static constexpr int kDroneChannel = -2;

private:
  int playableVoices_() const { return static_cast<int>(voices_.size()); }

  V* pickVoice_() {
    const int limit = std::min(polyphony_, playableVoices_() - 2);
    V* oldest = nullptr;
    for (int i = 0; i < limit; ++i) {
      V& v = *voices_[static_cast<std::size_t>(i)];
      if (!v.active()) return &v;
      if (!oldest || v.startStamp() < oldest->startStamp()) oldest = &v;
    }
    return voiceOverride_ != 0 ? oldest : nullptr;
  }

  void releaseSustained_() {
    for (auto& v : voices_) {
      if (!v->sustained || v->sostenutoLatched || sustainDown_) continue;
      v->sustained = false;
      if (v->active()) v->noteOff(-1.0f);
    }
  }

  void markEnded_(int note) {
    if (note < 0 || note > 127) return;
    endedNotes_[static_cast<std::size_t>(note >> 5)].fetch_or(1u << (note & 31));
  }

  std::vector<std::unique_ptr<V>> voices_;
  std::array<std::atomic<std::uint32_t>, 4> endedNotes_{};
  std::uint64_t stampCounter_ = 0;
  int polyphony_ = 0;
  int layerMask_ = 0;
  int notePriority_ = 2;
  int voiceOverride_ = 1;
  bool sustainDown_ = false;
  bool sostenutoDown_ = false;
};

} // namespace vxnode
