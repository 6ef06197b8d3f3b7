/*
 * Turns note, pedal and mode events into calls on a fixed pool of voices. A poly or drone note
 * goes from noteOn to pickVoice, which returns a pool index; mono and legato notes join a held
 * list from which monoUpdate picks the one to sound, and each layer does the same with its own
 * list. A note-off under a pedal leaves its voice sounding and waits in a list until the pedal
 * lifts. reservePool must run before prepare and setPolyphony, and all three before the first
 * note.
 */
#pragma once
// Voice allocation: which voice plays each note. Keeps the pool of voices
// (each bound by the engine to one lane of a voice core), note priority,
// stealing with short fades, Poly, Mono and Legato play, the two oscillator
// voice layers, the MPE channel rules, drone notes, the sustain and
// sostenuto pedals and panic. Audio thread only once prepared; nothing here
// allocates after prepare and every decision is one scan of the pool.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/voice/NoteChannels.h"
#include "engine/voice/Voice.h"

namespace vxnode {

// V must be default-constructible and, besides the calls of Voice, offer phase, startStamp,
// fastReleased, droneVoice, layerId, mpeChannel, note() and settleAfterPanic(). The scans read
// these members directly, so the choice of voice is only as good as V keeps them up to date.
template <class V>
class VoiceManager {
public:
  // Pool voices beyond the polyphony: 17 spares, so that a stolen voice
  // can fade while its successor plays, and the two layer voices.
  static constexpr int kExtraVoices = 19;
  static constexpr int kInitialPolyphony = 32;
  // Size of the fixed candidate array in pickStealTarget_; once it is full, voices further along
  // the pool are not considered.
  static constexpr int kMaxStealCandidates = 128;
  static constexpr float kStealFadeFastMs = 6.0f;
  static constexpr float kStealFadeMs = 12.0f;
  // Same-note retrigger, mono hand-over and polyphony cuts.
  static constexpr float kCutFadeMs = 12.0f;
  // A stolen voice this quiet hands its slot over without a fade.
  static constexpr float kSilentStealLevel = 0.001f;
  // A spare voice takes the new note only while fewer stolen voices fade.
  static constexpr int kMaxFadingVoices = 8;
  // With this many drone voices held, a new drone note may only take over a releasing drone voice,
  // and is dropped if there is none.
  static constexpr int kMaxDroneVoices = 13;
  static constexpr std::size_t kHeldCapacity = 128;
  static constexpr std::size_t kPedalCapacity = 8192;

  // Channel values passed with notes.
  static constexpr int kDroneChannel = NoteChannels::kDrone;
  static constexpr int kNoChannel = NoteChannels::kNone;
  static constexpr int kFirstMemberChannel = NoteChannels::kFirstMember;
  static constexpr int kMaxChannel = NoteChannels::kMax;

  static constexpr int kModePoly = 0;
  static constexpr int kModeMono = 1;
  static constexpr int kModeLegato = 2;

  // One setting steers two choices: which held note mono play and the layers sound (choose_) and
  // which voice poly play gives up (pickStealTarget_).
  static constexpr int kPriorityHighest = 0;
  static constexpr int kPriorityLowest = 1;
  static constexpr int kPriorityNewest = 2;
  static constexpr int kPriorityOldest = 3;
  static constexpr int kPriorityRoundRobin = 4;

  static constexpr int kMonoLayerId = 1;
  static constexpr int kLegatoLayerId = 2;
  static constexpr int kLayerBits = (1 << kMonoLayerId) | (1 << kLegatoLayerId);

  struct HeldNote {
    std::int32_t note = 0;
    float velocity = 0.0f;
    std::int32_t channel = 0;
  };

  // One monophonic line with its own voice and lists. A note whose release waits for a pedal stays
  // in held as well as in sustained or sostenuto, so it still competes for the voice until the
  // pedal lets it go.
  struct Layer {
    V* voice = nullptr;
    std::int32_t id = 0;
    std::vector<HeldNote> held;
    std::vector<std::int32_t> sustained;
    std::vector<std::int32_t> sostenuto;
    std::int32_t currentNote = -1;
    bool retrigger = false;
  };

  VoiceManager() {
    layers_[0].id = kMonoLayerId;
    layers_[1].id = kLegatoLayerId;
  }
  ~VoiceManager() {
    // With the hooks dropped first, none can be called while the voices are being destroyed.
    noteStartHook_ = nullptr;
    channelBindHook_ = nullptr;
    // The last pool voice goes first.
    while (!voices_.empty()) voices_.pop_back();
  }
  VoiceManager(const VoiceManager&) = delete;
  VoiceManager& operator=(const VoiceManager&) = delete;

  // ---- pool ------------------------------------------------------------------
  // The pool is sized only here, off the audio thread and before prepare:
  // room for maxPolyphony voices plus the spares and the two layer voices.
  // It never shrinks.
  void reservePool(int maxPolyphony) {
    // For a polyphony of 32 this asks for 51 voices: indices 0 to 48 stay ordinary and the last
    // two become the layer voices.
    const std::size_t want = static_cast<std::size_t>(std::max(1, maxPolyphony) + kExtraVoices);
    while (voices_.size() < want) voices_.push_back(std::make_unique<V>());
    // The layer voices are bound once. A later, larger call appends ordinary voices behind them,
    // and the pointers stay valid because each voice is its own heap object, which growth of the
    // vector does not move.
    if (!layers_[0].voice && voices_.size() >= 2) {
      V& mono = *voices_[voices_.size() - 2];
      V& legato = *voices_[voices_.size() - 1];
      mono.layerId = kMonoLayerId;
      legato.layerId = kLegatoLayerId;
      layers_[0].voice = &mono;
      layers_[1].voice = &legato;
    }
    voiceChannel_.resize(voices_.size(), 0);
  }
  // The largest polyphony the pool holds.
  int poolPolyphony() const { return std::max(0, voiceCount() - kExtraVoices); }

  // Sets the voice limit, held to the pool: it never grows the pool, so the
  // audio thread may call it. When the limit falls below the sounding
  // voices, the surplus fades out, releasing voices first.
  void setPolyphony(int limit) {
    const int old = polyphony_;
    polyphony_ = std::clamp(limit, 1, std::max(1, poolPolyphony()));
    if (polyphony_ < old) {
      // Drone voices and voices already in a fast fade are left out of the count. With 10 counted
      // voices and a new limit of 6, four are faded: releasing ones by oldest startStamp, then
      // others by note priority.
      int count = 0;
      for (const auto& v : voices_)
        if (ordinary_(*v) && !v->droneVoice && sounding_(*v) && !v->fastReleased) ++count;
      while (count > polyphony_) {
        int pick = -1;
        for (int i = 0; i < voiceCount(); ++i) {
          const V& v = voice(i);
          if (!ordinary_(v) || v.droneVoice || v.phase != Voice::Release || v.fastReleased) continue;
          if (pick < 0 || v.startStamp < voice(pick).startStamp) pick = i;
        }
        if (pick < 0) pick = pickStealTarget_(true, false);
        // pickStealTarget_ may hand back a voice already in a fast fade when it has nothing
        // better. Cutting that one again would gain nothing, so the loop ends.
        if (pick < 0 || voice(pick).fastReleased) break;
        voice(pick).fastRelease(kCutFadeMs);
        --count;
      }
    }
  }

  // Prepares every voice (each becomes Idle) and reserves every list, so the
  // audio thread never grows one.
  void prepare(double sampleRate, int maxBlock) {
    voiceChannel_.assign(voices_.size(), 0);
    sampleRate_ = sampleRate;
    for (auto& v : voices_) v->prepare(sampleRate, maxBlock);
    reserve_(heldNotes_, kHeldCapacity);
    reserve_(sustainedNotes_, kPedalCapacity);
    reserve_(monoSustainedNotes_, kPedalCapacity);
    reserve_(monoSostenutoNotes_, kPedalCapacity);
    reserve_(sostenutoNotes_, kPedalCapacity);
    for (Layer& l : layers_) {
      reserve_(l.held, kHeldCapacity);
      reserve_(l.sustained, kPedalCapacity);
      reserve_(l.sostenuto, kPedalCapacity);
    }
  }

  int polyphony() const { return polyphony_; }
  double sampleRate() const { return sampleRate_; }
  int voiceCount() const { return static_cast<int>(voices_.size()); }
  V& voice(int i) { return *voices_[static_cast<std::size_t>(i)]; }
  const V& voice(int i) const { return *voices_[static_cast<std::size_t>(i)]; }
  int voiceChannel(int i) const { return voiceChannel_[static_cast<std::size_t>(i)]; }

  // ---- settings the engine copies in every block -----------------------------
  void setNotePriority(int p) { notePriority_ = std::clamp(p, kPriorityHighest, kPriorityRoundRobin); }
  int notePriority() const { return notePriority_; }
  void setFastSteal(bool on) { fastSteal_ = on ? 1 : 0; }
  // "Voice Override": 1 Steal, 0 Release.
  void setVoiceOverride(int o) { setFastSteal(o != 0); }
  bool fastSteal() const { return fastSteal_ != 0; }
  void setMpeChannelMask(std::uint32_t mask) { mpeChannelMask_ = mask; }
  int voiceMode() const { return voiceMode_; }
  bool noteAbsorbed() const { return noteAbsorbed_; }
  int monoNote() const { return monoNote_; }

  using NoteStartHook = std::function<void()>;
  using ChannelBindHook = std::function<void(V&, int)>;
  // Installed by the engine's prepare (never on the audio thread).
  void setNoteStartHook(NoteStartHook h) { noteStartHook_ = std::move(h); }
  void setChannelBindHook(ChannelBindHook h) { channelBindHook_ = std::move(h); }

  // A change of "Voice Mode": forgets every held and pedal-held note and
  // releases every sounding voice that is not a drone voice. The pedal
  // states stay.
  void changeVoiceMode(int mode) {
    // An unchanged mode is not filtered out: a call with the current mode still forgets the notes
    // and releases the voices, so call this only on a real change.
    voiceMode_ = mode;
    forgetNotes_();
    for (auto& v : voices_)
      if (sounding_(*v) && !v->droneVoice) v->noteOff(-1.0f);
  }

  // ---- notes -----------------------------------------------------------------
  void noteOn(int note, float velocity, int channel) {
    noteAbsorbed_ = false;
    const bool drone = channel == kDroneChannel;
    // Mono and legato notes never reach pickVoice. They only edit heldNotes_, and monoUpdate then
    // decides what sounds; drone notes take the pool path below in every mode.
    if (!drone && monoMode_()) {
      if (findHeld_(heldNotes_, note) >= 0) {
        // Both lists must drop the note, so both removals run (no short circuit).
        const bool pedalHeld = (static_cast<int>(removeAll_(monoSustainedNotes_, note)) |
                                static_cast<int>(removeAll_(monoSostenutoNotes_, note))) != 0;
        // A pedal-held note that is struck again is often the one already sounding, and monoUpdate
        // would absorb it as unchanged. The flag forces a fresh start.
        if (pedalHeld) monoRetrigger_ = true;
        removeHeld_(heldNotes_, note);
      }
      // Appending last keeps the list in press order, which choose_ relies on for the oldest and
      // newest priorities. A re-pressed note was removed above, so it counts as newest and appears
      // once.
      appendHeld_(heldNotes_, {note, velocity, channel});
      monoUpdate();
      return;
    }
    if (!drone) {
      // A release still waiting from the earlier press would otherwise end the new voice when the
      // pedal lifts, even with the key down.
      removePacked_(sustainedNotes_, note, channel);
      removePacked_(sostenutoNotes_, note, channel);
    }
    // Older voices of the same note fade out.
    for (int i = 0; i < voiceCount(); ++i) {
      V& v = voice(i);
      if (!ordinary_(v) || v.note() != note) continue;
      bool cut;
      if (drone) {
        // A repeated drone note also cuts its releasing predecessor, whereas a repeated poly note
        // cuts only held voices and lets release tails ring.
        cut = v.droneVoice && (held_(v) || v.phase == Voice::Release);
      } else {
        const int vc = voiceChannel_[static_cast<std::size_t>(i)];
        // Two different member channels may hold the same note at once, each with its own voice,
        // so neither press cuts the other.
        const bool otherMember = channel >= kFirstMemberChannel && vc >= kFirstMemberChannel && vc != channel;
        cut = !v.droneVoice && held_(v) && !otherMember;
      }
      if (cut) v.fastRelease(kCutFadeMs);
    }
    // Picked after the cuts above, so that the scan sees the faded voices in their new state.
    const int pick = pickVoice(drone);
    if (pick < 0) return;
    V& v = voice(pick);
    v.droneVoice = drone ? 1 : 0;
    v.noteOn(note, velocity);
    // Kept beside the pool so that noteOff, the sostenuto capture and the pedal release can match
    // the voice by channel.
    voiceChannel_[static_cast<std::size_t>(pick)] = static_cast<std::int8_t>(clampChannel_(channel));
  }

  void noteOff(int note, int channel, float releaseVelocity) {
    if (validNote_(note)) {
      // The NaN test is needed because NaN fails every comparison and would slip past the range
      // check. The stored value is per note, not per channel, and is read again when a pedal lifts
      // and the delayed release happens.
      const float rv = (std::isnan(releaseVelocity) || releaseVelocity < 0.0f) ? 0.0f : std::min(releaseVelocity, 1.0f);
      releaseVelocity_[static_cast<std::size_t>(note)] = rv;
    }
    const bool drone = channel == kDroneChannel;
    // The layers get their note-offs here in every voice mode, but their note-ons come through
    // layerNoteOn_, not noteOn. They are served first because the pedal and mono branches below
    // return early.
    if (layerMask_ != 0 && !drone) {
      for (Layer& l : layers_)
        if (l.voice && (layerMask_ & (1 << l.id))) layerNoteOff_(l, note, channel);
    }
    if (!drone && monoMode_()) {
      // A note the full pedal lists cannot take is released at once rather
      // than left sounding.
      if (captured_(note, channel) && append_(monoSostenutoNotes_, note)) return;
      if (sustainDown_ && append_(monoSustainedNotes_, note)) return;
      removeFirstHeld_(heldNotes_, note);
      monoUpdate();
      return;
    }
    if (!drone) {
      // The channel is packed with the note because the delayed release must find the same voices
      // as an immediate one would.
      if (captured_(note, channel) && append_(sostenutoNotes_, pack_(channel, note))) return;
      if (sustainDown_ && append_(sustainedNotes_, pack_(channel, note & 0xFF))) return;
    }
    const float rv = validNote_(note) ? releaseVelocity_[static_cast<std::size_t>(note)] : -1.0f;
    for (int i = 0; i < voiceCount(); ++i) {
      V& v = voice(i);
      if (v.note() != note || !held_(v) || !ordinary_(v)) continue;
      if (drone) {
        if (!v.droneVoice) continue;
      } else {
        const int vc = voiceChannel_[static_cast<std::size_t>(i)];
        // Channels up to 1, on either side, match anything. A note-off on channel 3 ends a voice
        // started on channel 1 or 3 but leaves one started on channel 5 sounding.
        if (v.droneVoice || !(channel <= 1 || vc <= 1 || vc == channel)) continue;
      }
      v.noteOff(rv);
    }
  }

  // Picks the voice for a new poly or drone note, stealing when needed;
  // -1 drops the note.
  int pickVoice(bool drone) {
    // One pass gathers all the counts. live holds the voices charged to the polyphony: held ones
    // and those in a normal release. Voices in a fast fade go to fading instead, and drone voices
    // are counted apart, so they use up no polyphony.
    int firstFree = -1, live = 0, fading = 0, oldestRelease = -1, droneHeld = 0, oldestDroneRelease = -1;
    for (int i = 0; i < voiceCount(); ++i) {
      const V& v = voice(i);
      if (!ordinary_(v)) continue;
      if (!sounding_(v)) {
        if (firstFree < 0) firstFree = i;
        continue;
      }
      const bool rel = v.phase == Voice::Release;
      if (v.droneVoice) {
        if (held_(v)) ++droneHeld;
        if (rel && (oldestDroneRelease < 0 || v.startStamp < voice(oldestDroneRelease).startStamp))
          oldestDroneRelease = i;
        continue;
      }
      if (held_(v) || (rel && !v.fastReleased)) ++live;
      if (rel && v.fastReleased) ++fading;
      if (rel && (oldestRelease < 0 || v.startStamp < voice(oldestRelease).startStamp)) oldestRelease = i;
    }
    if (drone && droneHeld >= kMaxDroneVoices) return oldestDroneRelease;
    // A drone note ignores the polyphony limit and always returns inside this block at the latest,
    // so it never steals a held voice. The order is a free slot, then the oldest releasing poly
    // voice, then the oldest releasing drone voice.
    if (drone || live < polyphony_) {
      if (firstFree >= 0) return firstFree;
      if (oldestRelease >= 0) return oldestRelease;
      if (drone) return oldestDroneRelease;
    }
    const int target = pickStealTarget_(false, true);
    if (target < 0) return -1;
    V& t = voice(target);
    // Marks the stolen drone note for takeEndedNote. Notes 0 to 63 use word 0 and 64 to 127 word
    // 1: note 60 sets bit 60 of word 0, note 64 bit 0 of word 1.
    if (t.droneVoice && held_(t) && t.note() >= 0 && t.note() <= 127) {
      const int n = t.note();
      stolenDroneMask_[static_cast<std::size_t>(n >> 6)] |= std::uint64_t{1} << (n & 63);
    }
    const float level = t.stealLevel();
    if (level <= kSilentStealLevel) return target;
    const float fade = fastSteal_ ? kStealFadeFastMs : kStealFadeMs;
    // The normal way to steal: the old voice fades in its own slot while the new note starts in a
    // free one. The limit on fading voices keeps fast repeated steals from using up the spares.
    if (firstFree >= 0 && fading < kMaxFadingVoices) {
      t.fastRelease(fade);
      return firstFree;
    }
    // No slot may be used, so look for a voice in a fast fade that is quieter than the target.
    // Ending that one abruptly is less audible than ending the target, which then gets its fade.
    int quieter = -1;
    float quietest = level;
    for (int i = 0; i < voiceCount(); ++i) {
      const V& v = voice(i);
      if (!ordinary_(v) || v.droneVoice || v.phase != Voice::Release || !v.fastReleased) continue;
      const float l = v.stealLevel();
      if (l < quietest) {
        quietest = l;
        quieter = i;
      }
    }
    if (quieter >= 0) {
      t.fastRelease(fade);
      return quieter;
    }
    // Last resort: the target is the quietest choice left, and the new note takes its slot with no
    // fade.
    return target;
  }

  // ---- mono play ---------------------------------------------------------------
  void monoUpdate() {
    // The first ordinary voice still sounding is reused, release tails included; only if there is
    // none does the scan below take an ordinary voice at rest.
    int vi = -1;
    for (int i = 0; i < voiceCount() && vi < 0; ++i)
      if (ordinary_(voice(i)) && !voice(i).droneVoice && sounding_(voice(i))) vi = i;
    if (heldNotes_.empty()) {
      // With no key left, the release velocity is that of the note that was sounding. Setting
      // monoNote_ to -1 makes the next key start afresh, even in Legato mode during the release
      // tail.
      if (vi >= 0) voice(vi).noteOff(storedReleaseVelocity_(monoNote_));
      monoNote_ = -1;
      return;
    }
    if (vi < 0) {
      for (int i = 0; i < voiceCount() && vi < 0; ++i)
        if (ordinary_(voice(i)) && !voice(i).droneVoice) vi = i;
      if (vi < 0) vi = 0;
    }
    for (int i = 0; i < voiceCount(); ++i) {
      V& o = voice(i);
      // Leftover voices, for example poly tails from before a mode change, are faded so that only
      // one line is heard.
      if (i != vi && ordinary_(o) && !o.droneVoice && sounding_(o) && !o.fastReleased) o.fastRelease(kCutFadeMs);
    }
    const HeldNote e = choose_(heldNotes_);
    const bool retrigger = monoRetrigger_;
    // The request counts for one update only; left set, it would restart later notes that should
    // be absorbed or joined.
    monoRetrigger_ = false;
    V& v = voice(vi);
    const bool running = v.phase != Voice::Idle && v.phase != Voice::Finished;
    // The winning note has not changed. With highest priority and 64 sounding, pressing 60 adds it
    // to the list but chooses 64 again, so the voice is left alone and the flag reports it.
    if (running && !retrigger && e.note == monoNote_) {
      noteAbsorbed_ = true;
      return;
    }
    const bool member = member_(e.channel);
    // Legato needs a running voice and a note to come from. Without either, or after a retrigger
    // request, the note starts in full below, as it does in Mono mode, where each change of note
    // restarts the voice.
    if (running && voiceMode_ == kModeLegato && !retrigger && monoNote_ >= 0) {
      v.noteOnLegato(e.note, e.velocity);
      // The voice carries on from its earlier note, so its channel binding must be replaced even
      // when the new note has no member channel; 0 is passed then.
      if (channelBindHook_) channelBindHook_(v, member ? e.channel : 0);
      v.mpeChannel = member ? e.channel : -1;
      monoNote_ = e.note;
      return;
    }
    if (noteStartHook_) noteStartHook_();
    v.noteOn(e.note, e.velocity);
    if (member) {
      v.mpeChannel = e.channel;
      if (channelBindHook_) channelBindHook_(v, e.channel);
    }
    monoNote_ = e.note;
  }

  // ---- oscillator voice layers -------------------------------------------------
  // Keeps only the two layer bits; a layer whose bit goes away forgets its
  // notes and releases its voice.
  void setLayerMask(int mask) {
    const int m = mask & kLayerBits;
    if (m == layerMask_) return;
    const int old = layerMask_;
    layerMask_ = m;
    for (Layer& l : layers_) {
      const int bit = 1 << l.id;
      // Only bits going from 1 to 0 need work. A layer just switched on waits silently for its
      // first layerNoteOn_.
      if (!(old & bit) || (m & bit)) continue;
      clearLayer_(l);
      if (l.voice && sounding_(*l.voice)) l.voice->noteOff(-1.0f);
    }
  }
  int layerMask() const { return layerMask_; }
  bool layerConfigured(int layerId) const { return layerFor_(layerId) && layerFor_(layerId)->voice; }
  const Layer& layer(int layerId) const { return *layerFor_(layerId); }

  // Follows the mono branch of noteOn with the layer's own lists. It does not look at layerMask_,
  // so the caller must send notes only to layers that are on; noteOff skips layers whose bit is
  // clear.
  void layerNoteOn_(int layerId, int note, float velocity, int channel) {
    Layer* l = layerFor_(layerId);
    if (!l || !l->voice) return;
    if (findHeld_(l->held, note) >= 0) {
      // Both lists must drop the note, so both removals run (no short circuit).
      const bool pedalHeld =
          (static_cast<int>(removeAll_(l->sustained, note)) | static_cast<int>(removeAll_(l->sostenuto, note))) != 0;
      if (pedalHeld) l->retrigger = true;
      removeHeld_(l->held, note);
    }
    appendHeld_(l->held, {note, velocity, channel});
    layerUpdate_(*l);
  }

  // ---- pedals and panic --------------------------------------------------------
  void setSustainPedal(bool down) {
    if (down == sustainDown_) return;
    sustainDown_ = down;
    if (down) return;
    if (monoMode_()) {
      // Each entry stands for one delayed note-off and removes one held note. A single update
      // after the loop then picks from what is left, so no note sounds briefly in between.
      for (std::int32_t n : monoSustainedNotes_) removeFirstHeld_(heldNotes_, n);
      monoSustainedNotes_.clear();
      monoUpdate();
    } else {
      for (std::int32_t e : sustainedNotes_) releasePacked_(e);
      sustainedNotes_.clear();
    }
    for (Layer& l : layers_) {
      // A layer with nothing waiting is skipped, so lifting the pedal does not disturb it.
      if (l.sustained.empty()) continue;
      for (std::int32_t n : l.sustained) removeFirstHeld_(l.held, n);
      l.sustained.clear();
      layerUpdate_(l);
    }
  }

  void setSostenutoPedal(bool down) {
    if (down == sostenutoDown_) return;
    sostenutoDown_ = down;
    if (down) {
      sostenutoCapture_.fill(0);
      for (int i = 0; i < voiceCount(); ++i) {
        const V& v = voice(i);
        const int n = v.note();
        // The pedal captures only what is held at the moment it goes down; later notes are not
        // affected. Drone voices are left out.
        if (!held_(v) || v.droneVoice || n < 0 || n > 127) continue;
        const int c = voiceChannel_[static_cast<std::size_t>(i)];
        // A note kept alive only by the sustain pedal has its key up already, so it is not
        // captured and still ends when sustain lifts.
        if (inSustained_(n, c) || std::find(monoSustainedNotes_.begin(), monoSustainedNotes_.end(), n) !=
                                      monoSustainedNotes_.end())
          continue;
        // A voice without a member channel sets all 16 bits, so a note-off on any channel is
        // captured. A voice on member channel 3 sets only bit 3 (value 8), and captured_ tests the
        // bit with the same mask.
        const std::uint16_t bits = c < kFirstMemberChannel ? 0xFFFF : static_cast<std::uint16_t>(1u << (c & 15));
        sostenutoCapture_[static_cast<std::size_t>(n)] |= bits;
      }
      return;
    }
    for (std::int32_t e : sostenutoNotes_) {
      // With sustain still down, the delayed note-off moves over to that pedal, and the note ends
      // when sustain lifts.
      if (sustainDown_ && append_(sustainedNotes_, e)) continue;
      // Sustain up, or a full sustain list: released now.
      releasePacked_(e);
    }
    sostenutoNotes_.clear();
    if (!monoSostenutoNotes_.empty()) {
      bool released = false;
      for (std::int32_t n : monoSostenutoNotes_) {
        if (sustainDown_ && append_(monoSustainedNotes_, n)) continue;
        removeFirstHeld_(heldNotes_, n);
        released = true;
      }
      monoSostenutoNotes_.clear();
      // If every note moved to the sustain list, heldNotes_ is unchanged and no update is needed.
      if (released) monoUpdate();
    }
    for (Layer& l : layers_) {
      if (l.sostenuto.empty()) continue;
      bool released = false;
      for (std::int32_t n : l.sostenuto) {
        if (sustainDown_ && append_(l.sustained, n)) continue;
        removeFirstHeld_(l.held, n);
        released = true;
      }
      l.sostenuto.clear();
      if (released) layerUpdate_(l);
    }
    sostenutoCapture_.fill(0);
  }

  bool sustainDown() const { return sustainDown_; }
  bool sostenutoDown() const { return sostenutoDown_; }

  // Silences every voice at once and forgets every held note and pedal.
  void panic() {
    heldNotes_.clear();
    monoSustainedNotes_.clear();
    monoSostenutoNotes_.clear();
    sustainedNotes_.clear();
    sostenutoNotes_.clear();
    monoNote_ = -1;
    monoRetrigger_ = false;
    sustainDown_ = false;
    sostenutoDown_ = false;
    sostenutoCapture_.fill(0);
    for (Layer& l : layers_) clearLayer_(l);
    // All voices stop here, drone and layer voices included. settleAfterPanic runs in a second
    // loop, so it finds the whole pool already killed.
    for (auto& v : voices_) v->kill();
    for (auto& v : voices_) v->settleAfterPanic();
  }

  // All notes off: forgets held and pedal-held notes, lifts both pedals and
  // releases every sounding voice that is not a drone voice.
  void allNotesOff() {
    // The flags are cleared directly rather than through the pedal setters, which would first work
    // through the waiting releases that forgetNotes_ discards anyway.
    sustainDown_ = false;
    sostenutoDown_ = false;
    forgetNotes_();
    for (auto& v : voices_)
      if (sounding_(*v) && !v->droneVoice) v->noteOff(-1.0f);
  }

  // ---- queries -----------------------------------------------------------------
  bool anySounding() const {
    for (const auto& v : voices_)
      if (sounding_(*v)) return true;
    return false;
  }
  bool anyActive() const { return anySounding(); }
  int soundingCount() const {
    int n = 0;
    for (const auto& v : voices_) n += sounding_(*v) ? 1 : 0;
    return n;
  }

  // Whether a held drone voice of the note was stolen since the last call;
  // clears the mark. Read by the drone tones.
  bool takeEndedNote(int note) {
    if (!validNote_(note)) return false;
    std::uint64_t& word = stolenDroneMask_[static_cast<std::size_t>(note >> 6)];
    const std::uint64_t bit = std::uint64_t{1} << (note & 63);
    const bool set = (word & bit) != 0;
    word &= ~bit;
    return set;
  }
  std::uint64_t stolenDroneWord(int i) const { return stolenDroneMask_[static_cast<std::size_t>(i & 1)]; }

  const std::vector<HeldNote>& heldNotes() const { return heldNotes_; }
  const std::vector<std::int32_t>& sustainedNotes() const { return sustainedNotes_; }
  const std::vector<std::int32_t>& sostenutoNotes() const { return sostenutoNotes_; }
  const std::vector<std::int32_t>& monoSustainedNotes() const { return monoSustainedNotes_; }
  const std::vector<std::int32_t>& monoSostenutoNotes() const { return monoSostenutoNotes_; }
  std::uint16_t sostenutoCapture(int note) const { return sostenutoCapture_[static_cast<std::size_t>(note & 127)]; }
  float releaseVelocity(int note) const { return releaseVelocity_[static_cast<std::size_t>(note & 127)]; }

private:
  static bool sounding_(const V& v) { return v.phase != Voice::Idle && v.phase != Voice::Finished; }
  static bool held_(const V& v) { return v.phase == Voice::Attack || v.phase == Voice::Held; }
  // Ordinary voices are those poly, mono and drone notes may use. The layer voices carry a layerId
  // of 1 or 2, and this test keeps them out of allocation and stealing.
  static bool ordinary_(const V& v) { return v.layerId == 0; }
  static bool validNote_(int note) { return note >= 0 && note <= 127; }
  static int clampChannel_(int c) { return std::clamp(c, 0, kMaxChannel); }
  // The channel sits above bit 8 and the note in the low byte: channel 1 and note 60 give 316 (256
  // + 60). Channels outside the range are clamped first, so a negative one becomes 0.
  static std::int32_t pack_(int channel, int note) { return (clampChannel_(channel) << 8) | note; }
  bool monoMode_() const { return voiceMode_ == kModeMono || voiceMode_ == kModeLegato; }
  bool member_(int channel) const {
    // The range test comes first, so the shift count is never negative or beyond the highest
    // channel.
    return channel >= 1 && channel <= kMaxChannel && ((mpeChannelMask_ >> channel) & 1u) != 0;
  }
  float storedReleaseVelocity_(int note) const {
    return validNote_(note) ? releaseVelocity_[static_cast<std::size_t>(note)] : -1.0f;
  }

  template <class T>
  static void reserve_(std::vector<T>& list, std::size_t n) {
    if (list.capacity() < n) list.reserve(n);
  }
  // Appends without ever growing the list; false when it is full.
  static bool append_(std::vector<std::int32_t>& list, std::int32_t e) {
    // The capacity set by prepare is the limit, and clearing or erasing does not lower it. Callers
    // must handle false: a note-off that finds no room is carried out at once.
    if (list.size() >= list.capacity()) return false;
    list.push_back(e);
    return true;
  }
  static void appendHeld_(std::vector<HeldNote>& list, HeldNote h) {
    if (list.size() < list.capacity()) list.push_back(h);
  }
  static bool removeAll_(std::vector<std::int32_t>& list, int note) {
    const auto end = std::remove(list.begin(), list.end(), note);
    const bool any = end != list.end();
    list.erase(end, list.end());
    return any;
  }
  static int findHeld_(const std::vector<HeldNote>& list, int note) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].note == note) return static_cast<int>(i);
    return -1;
  }
  static void removeHeld_(std::vector<HeldNote>& list, int note) {
    list.erase(std::remove_if(list.begin(), list.end(), [note](const HeldNote& h) { return h.note == note; }),
               list.end());
  }
  // Removes one entry, as one note-off answers one press; a note that is not in the list is
  // ignored, so a stale pedal entry does no harm.
  static void removeFirstHeld_(std::vector<HeldNote>& list, int note) {
    const int i = findHeld_(list, note);
    if (i >= 0) list.erase(list.begin() + i);
  }
  // Drops the pending pedal entries of a re-pressed note: a member channel
  // matches its own entries and those without a member channel; any other
  // channel matches every entry of the note.
  static void removePacked_(std::vector<std::int32_t>& list, int note, int channel) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [note, channel](std::int32_t e) {
                                if ((e & 0xFF) != note) return false;
                                if (channel < kFirstMemberChannel) return true;
                                const int c = (e >> 8) & 0xFF;
                                return c == channel || c <= 1;
                              }),
               list.end());
  }
  bool inSustained_(int note, int channel) const {
    for (std::int32_t e : sustainedNotes_) {
      if ((e & 0xFF) != note) continue;
      const int c = (e >> 8) & 0xFF;
      if (channel < kFirstMemberChannel || c < kFirstMemberChannel || c == channel) return true;
    }
    return false;
  }
  // Whether the sostenuto pedal holds a note released on this channel.
  bool captured_(int note, int channel) const {
    if (!sostenutoDown_ || !validNote_(note)) return false;
    const std::uint16_t cap = sostenutoCapture_[static_cast<std::size_t>(note)];
    // A member channel needs its own bit; a note-off on any other channel matches if any channel
    // captured the note.
    if (channel >= kFirstMemberChannel) return ((cap >> (channel & 15)) & 1u) != 0;
    return cap != 0;
  }
  // Carries out one delayed poly note-off with the velocity stored when the key came up. An entry
  // without a member channel releases every held poly voice of its note; a member entry spares
  // voices of other member channels.
  void releasePacked_(std::int32_t e) {
    const int note = e & 0xFF;
    const int channel = (e >> 8) & 0xFF;
    const float rv = note < 128 ? releaseVelocity_[static_cast<std::size_t>(note)] : -1.0f;
    for (int i = 0; i < voiceCount(); ++i) {
      V& v = voice(i);
      if (v.note() != note || !held_(v) || v.droneVoice || !ordinary_(v)) continue;
      const int vc = voiceChannel_[static_cast<std::size_t>(i)];
      if (channel >= kFirstMemberChannel && !(vc <= 1 || vc == channel)) continue;
      v.noteOff(rv);
    }
  }

  HeldNote choose_(const std::vector<HeldNote>& list) const {
    // The list must not be empty, since size() - 1 would wrap around; both callers return before
    // this when no note is held. The last entry is the newest and also serves round robin.
    std::size_t pick = list.size() - 1;
    switch (notePriority_) {
    case kPriorityHighest:
      pick = 0;
      for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].note > list[pick].note) pick = i;
      break;
    case kPriorityLowest:
      pick = 0;
      for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].note < list[pick].note) pick = i;
      break;
    case kPriorityOldest:
      pick = 0;
      break;
    default:
      break;
    }
    return list[pick];
  }

  // Chooses the voice to steal. `first` set: no preference for releasing
  // voices (polyphony cuts); `second` set: releasing voices first.
  int pickStealTarget_(bool first, bool second) {
    (void)second;
    std::array<int, kMaxStealCandidates> cand{};
    int n = 0;
    // Drone voices become candidates only in the second pass, which runs when no poly voice is
    // sounding.
    for (int pass = 0; pass < 2 && n == 0; ++pass)
      for (int i = 0; i < voiceCount() && n < kMaxStealCandidates; ++i) {
        const V& v = voice(i);
        if (ordinary_(v) && sounding_(v) && (pass == 1 || !v.droneVoice)) cand[static_cast<std::size_t>(n++)] = i;
      }
    if (n == 0) return -1;
    // Narrows the candidates to those that pass, but leaves the list as it was when none do. Each
    // filter is thus a preference, and at least one candidate remains.
    auto keepOnly = [&](auto pred) {
      int k = 0;
      for (int i = 0; i < n; ++i)
        if (pred(voice(cand[static_cast<std::size_t>(i)]))) ++k;
      if (k == 0) return;
      int w = 0;
      for (int i = 0; i < n; ++i) {
        const int c = cand[static_cast<std::size_t>(i)];
        if (pred(voice(c))) cand[static_cast<std::size_t>(w++)] = c;
      }
      n = w;
    };
    // Voices already in a fast fade were given up before, so another voice is preferred.
    keepOnly([](const V& v) { return !v.fastReleased; });
    if (!first) keepOnly([](const V& v) { return v.phase == Voice::Release; });
    int best = cand[0];
    switch (notePriority_) {
    case kPriorityHighest:
    case kPriorityLowest:
    case kPriorityNewest:
    case kPriorityOldest:
      // The victim is the voice the priority values least: the lowest note under highest priority,
      // the oldest start under newest priority. On a tie the lower pool index stays.
      for (int i = 1; i < n; ++i) {
        const V& c = voice(cand[static_cast<std::size_t>(i)]);
        const V& b = voice(best);
        bool better = false;
        if (notePriority_ == kPriorityHighest) better = c.note() < b.note();
        else if (notePriority_ == kPriorityLowest) better = c.note() > b.note();
        else if (notePriority_ == kPriorityNewest) better = c.startStamp < b.startStamp;
        else better = c.startStamp > b.startStamp;
        if (better) best = cand[static_cast<std::size_t>(i)];
      }
      return best;
    default:
      return roundRobin_(cand.data(), n);
    }
  }

  int roundRobin_(const int* cand, int n) {
    const int count = voiceCount();
    auto inCand = [&](int idx) { return std::find(cand, cand + n, idx) != cand + n; };
    int pos = roundRobinCursor_;
    for (int turn = 0; turn < 3; ++turn) {
      // Starts just after the last pick and comes to that slot last. With the cursor at 4 in a
      // pool of 51, the order is 5 to 50, then 0 to 4.
      for (int step = 1; step <= count; ++step) {
        pos = ((roundRobinCursor_ + step) % count + count) % count;
        const V& v = voice(pos);
        if (!ordinary_(v) || !sounding_(v)) continue;
        // Each turn is less strict: first a filtered candidate that is not a drone voice, then any
        // sounding poly voice, then any sounding ordinary voice, which is how a drone voice gets
        // picked when only those are sounding.
        const bool ok = turn == 0 ? (!v.droneVoice && inCand(pos)) : turn == 1 ? !v.droneVoice : true;
        if (ok) {
          roundRobinCursor_ = pos;
          return pos;
        }
      }
    }
    roundRobinCursor_ = pos;
    return cand[0];
  }

  Layer* layerFor_(int layerId) {
    for (Layer& l : layers_)
      if (l.id == layerId) return &l;
    return nullptr;
  }
  const Layer* layerFor_(int layerId) const {
    for (const Layer& l : layers_)
      if (l.id == layerId) return &l;
    return nullptr;
  }
  static void clearLayer_(Layer& l) {
    l.held.clear();
    l.sustained.clear();
    l.sostenuto.clear();
    l.currentNote = -1;
    l.retrigger = false;
  }

  void layerNoteOff_(Layer& l, int note, int channel) {
    // A note this layer does not hold must not enter its pedal lists, where it would later remove
    // a newer press of the same note.
    if (findHeld_(l.held, note) < 0) return;
    if (captured_(note, channel) && append_(l.sostenuto, note)) return;
    if (sustainDown_ && append_(l.sustained, note)) return;
    removeFirstHeld_(l.held, note);
    layerUpdate_(l);
  }

  void layerUpdate_(Layer& l) {
    if (!l.voice) return;
    V& v = *l.voice;
    if (l.held.empty()) {
      if (sounding_(v)) v.noteOff(storedReleaseVelocity_(l.currentNote));
      l.currentNote = -1;
      return;
    }
    const HeldNote e = choose_(l.held);
    const bool member = member_(e.channel);
    const bool retrigger = l.retrigger;
    l.retrigger = false;
    if (sounding_(v) && !retrigger && e.note == l.currentNote) return;
    // The two layers differ only here: the legato one glides a sounding voice to the new note,
    // while the mono one starts it again on each change. Neither looks at voiceMode_.
    const bool legato = l.id == kLegatoLayerId && !retrigger && sounding_(v) && l.currentNote >= 0;
    if (legato) {
      v.noteOnLegato(e.note, e.velocity);
      if (channelBindHook_) channelBindHook_(v, member ? e.channel : 0);
      v.mpeChannel = member ? e.channel : -1;
    } else {
      if (noteStartHook_) noteStartHook_();
      v.noteOn(e.note, e.velocity);
      if (member) {
        v.mpeChannel = e.channel;
        if (channelBindHook_) channelBindHook_(v, e.channel);
      }
    }
    l.currentNote = e.note;
  }

  // Leaves the pedal flags alone. The capture is emptied, so a sostenuto pedal still down holds
  // nothing more until it is pressed again.
  void forgetNotes_() {
    heldNotes_.clear();
    sustainedNotes_.clear();
    monoSustainedNotes_.clear();
    monoSostenutoNotes_.clear();
    sostenutoNotes_.clear();
    sostenutoCapture_.fill(0);
    monoNote_ = -1;
    monoRetrigger_ = false;
    for (Layer& l : layers_) clearLayer_(l);
  }

  std::array<float, 128> releaseVelocity_{};
  std::array<std::uint64_t, 2> stolenDroneMask_{};
  bool monoRetrigger_ = false;
  std::array<Layer, 2> layers_{};
  // Holds 1 << id for each active layer: 2 for the mono layer, 4 for the legato layer, 6 for both.
  std::int32_t layerMask_ = 0;
  std::vector<HeldNote> heldNotes_;
  std::vector<std::int32_t> sustainedNotes_;
  std::vector<std::int32_t> monoSustainedNotes_;
  std::vector<std::int32_t> monoSostenutoNotes_;
  bool sustainDown_ = false;
  // The note the mono voice was last given, or -1 when no key is held; it may differ from the
  // latest key pressed.
  std::int32_t monoNote_ = -1;
  bool noteAbsorbed_ = false;
  std::vector<std::unique_ptr<V>> voices_;
  // Runs parallel to voices_, index for index, so both must be resized together. Only poly and
  // drone note-ons write it.
  std::vector<std::int8_t> voiceChannel_;
  bool sostenutoDown_ = false;
  std::array<std::uint16_t, 128> sostenutoCapture_{};
  std::vector<std::int32_t> sostenutoNotes_;
  // Starts at 0, and a poly note with nothing sounding is then dropped, because no voice counts as
  // below the limit and there is none to steal. setPolyphony raises it to at least 1.
  std::int32_t polyphony_ = 0;
  double sampleRate_ = 44100.0;
  std::int32_t voiceMode_ = kModePoly;
  NoteStartHook noteStartHook_;
  ChannelBindHook channelBindHook_;
  std::uint32_t mpeChannelMask_ = 0;
  std::int32_t notePriority_ = kPriorityNewest;
  std::int32_t fastSteal_ = 1;
  // Pool index of the last round robin pick. It moves only when a voice is stolen under that
  // priority.
  std::int32_t roundRobinCursor_ = 0;
};

} // namespace vxnode
