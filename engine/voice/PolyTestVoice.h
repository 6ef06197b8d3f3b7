#pragma once
// One voice of the pool: plays one note at a time on one lane of an
// eight-lane voice core. It holds its binding to the lane, the note, its
// phase, per-voice random values, the per-oscillator glide and the shadows
// of patch values the lane needs; the lane itself holds the audio state.
// Audio thread only, never while the cores render.
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/core/ModIds.h"
#include "engine/core/TestParams.h"
#include "engine/voice/CorePatch.h"
#include "engine/voice/LastNoteLink.h"
#include "engine/voice/Voice.h"

namespace vxnode {

struct Wavetable;
class PolyVoiceCore;

class PolyTestVoice : public Voice {
public:
  static constexpr int kOscs = 3;
  static constexpr int kLfos = 8;
  static constexpr int kEnvs = 6;
  static constexpr int kLanes = 8;
  static constexpr int kMaxSubVoices = 16;
  static constexpr int kJitterValues = kOscs * kMaxSubVoices;
  // Output level the voice mixes at once its gain has settled.
  static constexpr float kOutputLevel = 0.7f;
  // Unison start-phase seeds of the sub-voices.
  static constexpr std::array<float, kMaxSubVoices> kSeed = {
      0.0f,      0.256701f, 0.923271f, 0.835892f, 0.678581f, 0.607404f, 0.582931f, 0.524143f,
      0.733031f, 0.28223f,  0.470271f, 0.562335f, 0.366951f, 0.202171f, 0.387818f, 0.654122f};

  // The voice's view of the global route ids: the voice destination of a
  // global destination (-1 when it is not per voice), and the voice source
  // of a global source under the run modes of envelopes 4..6.
  static int polyDestFor(int dest) { return voiceDestFor(dest); }
  static int polySrcFor(int source, int env4Mode, int env5Mode, int env6Mode) {
    return voiceSourceFor(source, env4Mode, env5Mode, env6Mode);
  }

  PolyTestVoice();
  ~PolyTestVoice() override;

  void prepare(double sampleRate, int maxBlock) override;
  void reset() override;
  void noteOn(int note, float velocity) override;
  void noteOnLegato(int note, float velocity) override;
  void noteOff(float releaseVelocity) override;
  void kill() override;
  void fastRelease(float ms) override;
  float stealLevel() const override;

  // ---- what the voice manager reads and writes -------------------------------
  std::uint8_t droneVoice = 0;
  std::uint32_t layerId = 0;
  std::uint8_t phase = Idle;
  std::uint8_t fastReleased = 0;
  std::uint64_t startStamp = 0;
  std::uint8_t keyDown = 0;
  std::int32_t mpeChannel = -1;
  float mpePressure = 0.0f;
  float mpeBend = 0.0f;
  float mpeTimbre = 0.5f;

  int note() const { return note_; }
  float pitch() const { return pitch_; }
  float velocity() const { return velocity_; }
  bool sounding() const { return phase != Idle && phase != Finished; }
  bool active() const { return sounding(); }

  // ---- binding, set by the engine when it builds the core pool ---------------
  // lastNote: the pool's record of the lane Legato envelopes follow.
  void bindCore(PolyVoiceCore* core, int lane, LastNoteLink* lastNote = nullptr) {
    core_ = core;
    lane_ = lane;
    lastNote_ = lastNote;
    laneEnvKey_ = {};
    laneOscKey_ = {};
    laneOscStill_ = false;
    laneFilterKey_ = {};
    laneEqKey_ = {};
    lanePitchKey_ = {};
    lanePitchStill_ = false;
  }
  PolyVoiceCore* core() const { return core_; }
  int lane() const { return lane_; }
  bool laneValid() const { return core_ && lane_ >= 0 && lane_ < kLanes; }
  // The parameter block, which voices only read.
  void setParams(const TestParams* p) { params_ = p; }
  const TestParams* params() const { return params_; }
  // The engine's last-note record, which ordinary voices keep current.
  void setLastNoteRecord(LastNoteRecord* record) { lastNoteRecord_ = record; }
  void setNoteCounter(std::uint64_t* counter) { noteCounter_ = counter; }
  // Stores the pool index and derives the voice's three seeds and six fixed
  // random offsets from it.
  void setGlobalVoiceIdx(int index);
  int globalVoiceIdx() const { return globalIdx_; }
  std::uint32_t seed(int i) const { return seeds_[i]; }
  float randomOffset(int i) const { return offsets_[i]; }
  // After a panic killed every lane: the core's shared state, the seeds and
  // the drift go back to their start.
  void settleAfterPanic();

  // ---- note set-up -----------------------------------------------------------
  // Redraws the 48 unison jitter values from the note serial and the note.
  void regenerateJitter_();
  float jitter(int osc, int sub) const { return jitter_[static_cast<std::size_t>(osc * kMaxSubVoices + sub)]; }
  std::uint64_t noteSerial() const { return noteSerial_; }
  // Start phases of n unison sub-voices: the seed pattern, fanned out by the
  // stack phase s and blended with the jitter by the random amount a.
  static void unisonStartPhases(int n, float base, float a, float s, const float* jitter, float* out);

  // ---- glide -----------------------------------------------------------------
  float glideHz(int osc) const { return glideHz_[static_cast<std::size_t>(osc)]; }
  float glideTargetHz() const { return glideTarget_; }
  float glideProgress(int osc) const { return glideProgress_[static_cast<std::size_t>(osc)]; }
  float glideLogStart(int osc) const { return glideLog_[static_cast<std::size_t>(osc)]; }
  // Moves oscillator o's glide one block towards the target (advance) and
  // returns the glide in cents away from the target; g is the glide time in
  // ms, n the block frames.
  float stepGlide_(int osc, float glideMs, int frames, bool advance);
  bool droneFrequency() const { return droneFreqFlag_ != 0; }
  float octaveCentsAtNoteOn() const { return octaveCentsAtNoteOn_; }

  // ---- block: patch application and output mixing -------------------------------
  // Adds the voice's lane of the core's eight lane buffers into the eight
  // buses, then derives the voice state from its envelopes and frees the lane
  // once its sound has died away. Audio thread, after the core rendered.
  void postCoreRenderPerOsc(const float* const* lanes, float* const* buses, int n);
  // postCoreRenderPerOsc of the voices on lanes 0..count-1 of one core (null
  // or silent entries skipped), in lane order, with the same sums; eight
  // voices at once while each plays at unity width.
  static void mixCoreLanes(PolyTestVoice* const* voices, int count, const float* const* lanes, float* const* buses,
                           int n);
  // Takes over the other voice's core shadows (the core's patch owner changed).
  void inheritCoreShadowsFrom(const PolyTestVoice& other);
  // Copies the core-wide patch values into the shadows.
  void snapCoreShadows_();
  // Brings the core up to the current patch (the core's patch owner only).
  void applyPatchCore_();
  // Brings the voice's lane up to the current patch; `advance` moves the glide.
  void applyPatchLane_(bool advance);
  // The core's glide coefficient for a chunk of len frames.
  float chunkSmoothingCoef(int len) {
    blockFrames_ = len;
    return smoothCoef_(kGlideFraction);
  }
  void setChunkLength(int len) { blockFrames_ = len; }
  void setBlockFrames(int n) { blockFrames_ = n; }
  int blockFrames() const { return blockFrames_; }
  float outputGain() const { return gainA_; }
  float droneGain() const { return gainB_; }
  float width() const { return width_; }
  // Fraction of the core's glide coefficient.
  static constexpr float kGlideFraction = 0.3f;
  double sampleRate() const { return sampleRate_; }
  // Block-smoothing coefficient of fraction k: the value moves k of the way
  // every 1.33 ms whatever the block length. Cached per rate and block.
  float smoothCoef_(float k);

  // Drift of each oscillator in cents.
  float drift(int osc) const { return drift_[static_cast<std::size_t>(osc)]; }

  // Fixed per-voice offsets in -1..1, by role.
  static constexpr int kOffsetPitch1 = 0;
  static constexpr int kOffsetCutoff = 3;
  static constexpr int kOffsetEnvTime = 4;
  static constexpr int kOffsetLevel = 5;
  static constexpr int kNumOffsets = 6;

private:
  friend struct PolyTestVoiceTestAccess;
  float noteFrequency_(int note);
  float octaveCentsNow_() const;
  float masterTuneCents_() const;
  void setupGlide_(float target, bool wasSounding);
  void writeLastNote_(float target, bool fresh);
  void setUnisonStartPhases_();

  // Patch application by section.
  void applyCoreGlobal_();
  void applyCoreOscGains_();
  void applyCoreFilters_();
  void applyCoreEnvelopes_();
  void applyCoreOscillators_();
  // True when the lane's envelope settings stand as the last application
  // left them; takes the key of this application.
  bool laneEnvelopesStand_();
  // The key under which a core-wide group is applied now.
  CorePatch::GroupKey groupKey_(ParamGroup group, std::uint8_t routed) const;
  // The noise layer, and the hand-over of a newly published noise sample.
  void applyCoreNoise_();
  void takeNoiseSample_();
  // Which LFO and envelope sources swing -1..1 by their own switches.
  void applyCoreSourcePolarity_();
  // The eight voice LFOs: shared settings, then the lane's own.
  void applyCoreLfos_();
  // Every block leaves out the settings of the LFOs no slot of the core
  // reads: nothing steps them, and the block that routes one applies them
  // before its first step. A note start applies them all.
  void applyLaneLfos_(bool skipUnused);
  // LFO i's stereo offset on the lane; true when it changed.
  bool applyLaneLfoStereo_(int i, const GlobalModParams::LfoSettings& s);
  void applyCoreOscillator_(int osc, float coef);
  void snapOscShadows_();
  // How long a ring pair's product runs on at its floor, in frames.
  std::int32_t ringTailFrames_() const;
  // The wavetable the oscillator plays, bound to the core's oscillator.
  void bindTable_(int osc);
  void unbindTable_(int osc);
  // mayStand: a block's application, which leaves settings standing when
  // their inputs are unchanged; a note start applies them in full.
  void applyLaneEnvelopes_(bool mayStand);
  // The value of an envelope's parameter row under the lane's modulation of
  // `destination`; false when the row is absent.
  bool laneRowValue_(int env, int cell, int destination, float& out) const;
  void applyLanePitch_(bool advance);
  // Per-voice values the lane's sources read: noise tune, last-note
  // frequency, pressure, random values and the drone tone's oscillators.
  void applyLaneVoiceValues_(float carry);
  // mayStand: a block's application, which leaves the lane's filter targets
  // standing while laneFilterKey_ holds; a note start applies in full.
  void applyLaneFilters_(bool mayStand);
  // Filter f's drive target of the lane, with the largest of the core's.
  void takeLaneDrive_(int f, float drive);
  // The last-note record's glide source, which a held ordinary note keeps current.
  void keepGlideSource_();
  // The oscillators' lane settings: unison layout, then level, pan and the rest.
  void applyLaneOscillators_();
  // A block's application of them, left out while it would write what the
  // lane holds (see laneOscKey_).
  void applyLaneOscillatorsOrStand_();
  // The state the lane's oscillator settings read and write, as bytes.
  struct LaneOscImage {
    static constexpr std::size_t kBytes = 1536;
    std::array<std::byte, kBytes> bytes{};
    std::size_t size = 0;
    template <class T> void put(const T& v) {
      static_assert(std::is_trivially_copyable_v<T>);
      std::memcpy(bytes.data() + size, &v, sizeof v);
      size += sizeof v;
    }
    bool operator==(const LaneOscImage& o) const {
      return size == o.size && std::memcmp(bytes.data(), o.bytes.data(), size) == 0;
    }
  };
  void takeLaneOscImage_(LaneOscImage& image) const;
  // Whether the state equals the picture `image` holds.
  bool laneOscImageMatches_(const LaneOscImage& image) const;
  // Hands every field of the picture, in order, to sink.put.
  template <class Sink> void walkLaneOscImage_(Sink& sink) const;
  void applyLaneCopyCount_(int osc);
  void applyLaneUnison_(int osc);
  void applyLaneLevelPan_(int osc);
  void applyLaneGrains_(int osc);
  void applyLaneCustomTables_(int osc);
  void applyLaneEqualiser_(int osc);
  // True when the lane's equaliser settings stand as the last application
  // left them (see laneEqKey_); takes the key of this application.
  bool laneEqualiserStands_(bool mayStand);
  // Whether the oscillator is muted for this voice (switches, solo, arpeggiator
  // routing, key range, chord and layer); may end the voice's chord status.
  bool oscMutedForVoice_(int osc);
  // A lane value moving to its target: snaps when within `snap`, glides by the
  // core's glide coefficient on a settled lane within `jump`, else jumps.
  float slewLane_(float current, float target, float snap, float jump, bool settled);
  // The lane sounds and did not just start hard.
  bool laneSettled_() const;
  void rebuildLane_(int osc, bool hard);
  // Records a lane value as built and rebuilds the copies once it moved by
  // `snap` or more since the last build.
  void followBuilt_(float current, float& built, float snap, int osc);
  // The drone level ("Chakra Vol" with the drone follow gain), 0..1.
  float droneLevel_() const;
  // Octaves of the played key above the tuning's middle C (with the glide
  // of oscillator 1 when asked).
  float trackedHz_(bool useGlide) const;
  float trackedOctaves_(bool useGlide) const;
  // The voice's own lane modulation of a voice-core destination (0 without
  // a lane), read through the lane's column of the core's accumulators that
  // each lane patch pass looks up first.
  float laneMod_(int destination) const { return laneModColumn_ ? laneModColumn_[destination * kLanes] : 0.0f; }
  float laneModOf_(int destination, int lane) const;
  const float* laneModColumn_ = nullptr;

  // What the voice asks of its core lane (nothing without a lane).
  bool otherLaneSounding_() const;
  void startLane_(int note, float velocity, float target, bool wasSounding);
  void restartLfos_(bool wasSounding);
  void takeShadowsAtNoteOn_();
  void glideLane_(int note, float target, float velocity);
  void releaseLane_(float releaseVelocity);
  void killLane_();
  void fastReleaseLane_(float seconds);
  float laneAmpLevel_() const;
  void resetCore_();
  void settleCoreAfterPanic_();
  bool unisonPhasesApply_(int osc) const;
  // Lane modulation of "OSC1 RndPh" (osc 0..2) or of "Random Phase" (-1).
  float laneRandomPhaseMod_(int osc) const;
  float laneStackPhaseMod_() const;
  void setLaneSubPhases_(int osc, const float* phases, int n);

  static std::atomic<std::uint64_t> sAgeCounter_;

  PolyVoiceCore* core_ = nullptr;
  std::int32_t lane_ = -1;
  LastNoteLink* lastNote_ = nullptr;
  std::int32_t globalIdx_ = 0;
  const TestParams* params_ = nullptr;
  LastNoteRecord* lastNoteRecord_ = nullptr;
  std::uint64_t* noteCounter_ = nullptr;
  double sampleRate_ = 44100.0;
  int maxBlock_ = 128;
  int blockFrames_ = 0;

  int note_ = -1;
  float pitch_ = -1.0f;
  float velocity_ = 0.0f;
  std::uint8_t droneTone_ = 0;
  std::uint8_t chordNote_ = 0;
  std::int32_t chordStackCount_ = 0;
  std::uint8_t droneFreqFlag_ = 0;
  float octaveCentsAtNoteOn_ = 0.0f;
  float laneCentsOffset_ = 0.0f;
  // The key trackedOctaves_ last found, with the frequency and the
  // reference it found it for.
  mutable float trackedFor_ = -1.0f, trackedRef_ = 0.0f, trackedKey_ = 0.0f;
  std::uint64_t noteSerial_ = 0;

  std::uint32_t seeds_[3] = {0x9E3779B9u, 0x85EBCA6Bu, 0x27D4EB2Fu};
  std::array<float, 3> drift_{};
  float offsets_[kNumOffsets] = {};
  std::array<float, kJitterValues> jitter_{};

  std::array<float, kOscs> glideHz_{};
  std::array<float, kOscs> glideSpan_{};
  std::array<float, kOscs> glideLog_{};
  std::array<float, kOscs> glideProgress_{};
  float glideTarget_ = 0.0f;

  // Per-note lane flags: the unison-count modulation sampled once per note.
  std::array<float, kOscs> unisonHold_{};
  std::array<std::uint8_t, kOscs> unisonTaken_{};
  std::uint8_t afterNoteOn_ = 0;
  // Smoothed velocity sensitivity and stereo amount per oscillator, kept
  // from note to note. Both live in 0..1; a voice that has never been
  // applied holds kUnsmoothed and takes its first targets at once, so its
  // first note does not glide in from full level.
  static constexpr float kUnsmoothed = -1.0f;
  std::array<float, kOscs> velSensSmoothed_{kUnsmoothed, kUnsmoothed, kUnsmoothed};
  std::array<float, kOscs> stereoSmoothed_{kUnsmoothed, kUnsmoothed, kUnsmoothed};
  // What each oscillator's custom detune tables were last built from; a
  // count of kNoCustomTables means none are in place.
  static constexpr int kNoCustomTables = -2;
  struct CustomTableMemo {
    int count = kNoCustomTables;
    int revision = 0;
    int pattern = 0;
    float blend = -1.0f, spread = 0.0f, detune = 0.0f, random = 0.0f, drift = 0.0f, power = 0.0f, pan = 0.0f;
  };
  std::array<CustomTableMemo, kOscs> customMemo_{};
  // This block's follow fraction of the unison spread on a settled lane (a
  // function of the chunk's coefficient, made again before it is read), and
  // each oscillator's blend and spread targets of this pass.
  float spreadFollow_ = 0.0f;
  float spreadFollowFor_ = 0.0f;
  std::array<float, kOscs> blendTarget_{};
  std::array<float, kOscs> spreadTarget_{};

  // The stage times last handed to each envelope's lane (seconds; the
  // markers of the shared times until then).
  struct LaneTimes {
    float delay = -1.0f, attack = 0.0f, hold = -1.0f, decay = 0.0f, release = 0.0f;
  };
  std::array<LaneTimes, kEnvs> laneTimes_{};
  // Envelope-trigger edges and their hold-off after a note-on.
  std::array<float, kEnvs> envTriggerPrev_{};
  int triggerHoldoff_ = 0;
  // What the lane's envelope settings were last applied from: the group's
  // change count, the core's modulation, forget and shared-envelope counts
  // (a shared application writes every lane's sustain), the note, its
  // tuning and random time offset, the lane, and a last word that is 1 once
  // taken; the same key leaves the settings standing.
  using LaneEnvKey = std::array<std::uint32_t, 10>;
  LaneEnvKey laneEnvKey_{};
  // The lane's oscillator settings are a function of the oscillator group,
  // the core's modulation, the note and the state in a LaneOscImage. When an
  // application under a key changed nothing in that state (laneOscStill_),
  // and the key and the image are the same again, a new one would write what
  // stands, so it is left out. The key's last word is 1 once taken.
  using LaneOscKey = std::array<std::uint32_t, 16>;
  LaneOscKey laneOscKey_{};
  LaneOscImage laneOscImage_;
  bool laneOscStill_ = false;
  // Whether the last application stepped a value by the chunk's smoothing
  // (set by the steps themselves); while not, the key's chunk words are
  // passed over.
  bool laneOscChunkRead_ = false;
  // The core's image version of the lane when the picture last stood.
  std::uint32_t laneOscVersion_ = 0;
  // The lane's filter targets are a function of the filter group, the
  // core's modulation, the note, its tracked key (the value itself, glide
  // and tuning in it), its tolerance offset and the lane's filter envelope
  // levels; the same key leaves them standing. The shared targets other
  // lanes overwrite are kept to be written again. Last word 1 once taken.
  using LaneFilterKey = std::array<std::uint32_t, 11>;
  LaneFilterKey laneFilterKey_{};
  struct LaneFilterShared {
    float baseCut = 0.0f, baseRes = 0.0f, drive = 0.0f;
    std::uint8_t hasRes = 0, hasDrive = 0;
  };
  std::array<LaneFilterShared, 3> laneFilterShared_{};
  // The lane's equaliser settings are a function of the oscillator group
  // (the bands are among its fields), the core's modulation and the lane;
  // the equaliser forgets them only when the core is prepared, which moves
  // the core's forget count. Last word 1 once taken.
  using LaneEqKey = std::array<std::uint32_t, 5>;
  LaneEqKey laneEqKey_{};
  // The lane's oscillator pitches (phase modulation, sub ratio, glide and
  // pitch in cents) are a function of the pitch group, the core's
  // modulation, the note, its bend, the lane's flags and the voice's glide
  // state. When an application moved nothing of that glide state
  // (lanePitchStill_) and the key is the same again, a new one would write
  // the values it wrote, kept here to be written again. Last word 1 once taken.
  using LanePitchKey = std::array<std::uint32_t, 21>;
  LanePitchKey lanePitchKey_{};
  bool lanePitchStill_ = false;
  // Whether the last application stepped a glide by the chunk's length (set
  // by stepGlide_); while not, the key's chunk length is passed over, so a
  // block split at a note event leaves a lane with no glide standing.
  bool lanePitchFramesRead_ = false;
  struct LanePitchOut {
    float pm = 0.0f, sub = 1.0f, cents = 0.0f;
  };
  std::array<LanePitchOut, kOscs> lanePitchOut_{};
  float laneGlideCentsOut_ = 0.0f;
  float laneNoiseCentsOut_ = 0.0f;
  LanePitchKey lanePitchKeyNow_() const;
  // Writes oscillator o's values of lanePitchOut_ into the lane.
  void writeLanePitch_(int o);

  // Mix targets of a chunk: the drone gain, the width and the glide coefficient.
  struct MixTargets {
    float bt = 1.0f;
    float wt = 1.0f;
    float k = 0.0f;
  };
  void mixTargets_(float& bt, float& wt, float& k) const;
  bool unityMix_(const MixTargets& t) const;
  // The chunk's per-sample gains at unity width, the glides advanced as the sample loop does.
  void unityMixGains_(const MixTargets& t, float* g, int n);
  // After the mix: the voice state from the lane's envelopes, the lane freed once silent.
  void followLane_(const float* const* lanes, int n);
  // Shadows the post-render mixing reads: the voice gain (towards
  // kOutputLevel), the drone level and the stereo width.
  float gainA_ = 1.0f;
  float gainB_ = 1.0f;
  float width_ = 1.0f;
  float stereoUnison_ = 0.0f;

  // Core shadows: pitch bend (semitones) and the filters' smoothed values.
  float bendShadow_ = 0.0f;
  std::array<float, 3> filterMixShadow_{1.0f, 1.0f, 1.0f};
  std::array<float, 3> svfMorphShadow_{};
  std::array<float, 3> vowelMorphShadow_{};
  std::array<float, 3> formantShadow_{};
  std::array<std::array<float, 3>, 3> combShadow_{};
  // Oscillator shadows: ring mixes of the pairs 1x2, 1x3, 2x3, spectral morph amounts, feedback,
  // sub level, shaper and warp amounts with the types they belong to.
  struct OscShadows {
    float ring[3] = {};
    // Samples the pair's ring product still runs at its floor after its mix
    // has come down to nothing (see applyCoreOscillators_).
    std::int32_t ringTail[3] = {};
    float specMorph[3] = {};
    float feedback[3] = {};
    float sub[3] = {};
    float shaper[3] = {};
    std::int32_t shaperType[3] = {};
    float warp[3][3] = {};
    std::int32_t warpType[3][3] = {};
  };
  OscShadows oscShadow_;
  // What each oscillator was last bound to: the table, its shape, the custom
  // store's stamp and the library's stamp (-1 none), and the blocks the
  // library answered with its fallback while nothing was bound.
  struct TableBinding {
    const Wavetable* table = nullptr;
    std::int32_t shape = -1;
    std::int32_t slotStamp = -1;
    std::int32_t libStamp = -1;
    std::uint32_t misses = 0;
    bool suppressMisses = false;
  };
  std::array<TableBinding, kOscs> binding_{};
  // The noise sample this voice handed its core, and the publication count
  // it was taken at.
  const TestParams::NoiseSampleBuf* noiseSample_ = nullptr;
  int noiseSampleStamp_ = 0;
  // Drift coefficients for the block length they were made for.
  int driftFrames_ = -1;
  float driftPole_ = 0.995f;
  float driftNoise_ = 1.0f;

  // Block-smoothing coefficient cache.
  double cachedRate_ = 0.0;
  int cachedFrames_ = 0;
  int coefCount_ = 0;
  std::array<float, 4> coefKeys_{};
  std::array<float, 4> coefValues_{};
};

} // namespace vxnode
