#pragma once
// The voice core: eight voices rendered at once, one per lane of an
// eight-float vector, one sample per tick, into four stereo source groups
// (oscillator 1, 2, 3 and the noise layer with the mini sampler).
//
// The engine's pool rebuild allocates every core 32-byte aligned and
// zero-filled, constructs it, prepares it for the engine's rate and gives it
// its seed; a core is rendered by one thread at a time (a pool worker or the
// audio thread), and its setters run on that same render path, so nothing in
// it is locked.
//
// The tick runs its stages in a fixed order; each stage is a member function
// defined beside the subsystem it belongs to:
//   PolyVoiceCoreTick.cpp    head-of-tick smoothing, amplifier, end of voice
//   PolyVoiceCoreSource.cpp  oscillators, oscillator EQ, noise layer
//   PolyVoiceCoreFilter.cpp  filter smoothing and the filter stage
//   PolyVoiceCoreMod.cpp     envelopes, LFOs, pressure, modulation slots
#include <array>
#include <cstdint>
#include <vector>

#include "engine/filters/PolyFilterStage.h"
#include "engine/mod/CoreModState.h"
#include "engine/mod/ModMatrix.h"
#include "engine/osc/CoreOscState.h"
#include "engine/osc/GrainVoice.h"
#include "engine/osc/OscEq3Poly.h"
#include "engine/core/ZeroPages.h"
#include "engine/simd/Vec8.h"
#include "engine/voice/CorePatch.h"
#include "engine/voice/LastNoteLink.h"

namespace vxnode {

class alignas(32) PolyVoiceCore {
public:
  static constexpr int kLanes = 8;
  static constexpr int kOsc = 3;
  static constexpr int kGroups = 4;
  static constexpr int kSubVoices = 16;
  static constexpr int kLaneOsc = kLanes * kOsc;
  static constexpr int kNumKeys = 128;
  static constexpr int kSineSize = 1024;
  // Spectral frame store: 8 lanes x 3 oscillators x 4 sub-voice groups x 2 frames x 2048 floats.
  static constexpr std::uint64_t kSpecFloats = 393216;
  // Seed step between two cores of a pool.
  static constexpr std::uint32_t kCoreSeedStep = 0x27D4EB2Du;
  // Construction values of the core's random states.
  static constexpr std::uint32_t kNoteRandStart = 0x9E3779B9u;
  static constexpr std::uint32_t kNoiseRandStart = 0x1234567u;
  static constexpr std::uint32_t kRngStart = 0x9E3779B9u;

  // Left and right totals of one tick.
  struct StereoPair {
    vxsimd::F8 left;
    vxsimd::F8 right;
  };
  using LastNote = LastNoteLink;

  // Throws std::bad_alloc when the spectral store cannot be allocated.
  PolyVoiceCore();
  ~PolyVoiceCore();
  PolyVoiceCore(const PolyVoiceCore&) = delete;
  PolyVoiceCore& operator=(const PolyVoiceCore&) = delete;

  // ---- lifecycle (off the audio thread, under the engine's pool lock) -------
  void prepare(double sampleRate);
  // Returns every lane to silence; keeps rate constants, tables and patch values.
  void reset();
  // Derives the per-lane noise states and the grain seeds from the core seed.
  void applySeedDerivedBases_();
  // Derives the 64 LFO lane seeds from the core seed.
  void applyLfoSeedBases_();
  // What a panic clears in a core shared by several voices; repeatable.
  void panicCoreShared();
  // One cycle of a sine, 1024 floats, shared by every core of the process.
  static const float* defaultSineLut_();

  // ---- render (one thread at a time) ----------------------------------------
  // Renders n frames of all eight lanes into eight lane-interleaved buffers
  // (group 0 left, group 0 right, ... group 3 right; frame w of lane L at 8w + L).
  void renderPerLaneStereoPerOsc(float* const* out, int n);
  // One sample of all eight lanes; the output block holds the four stereo groups.
  StereoPair tickStereo();

  // ---- lane note functions (voice manager) ----------------------------------
  void noteOnLane(int lane, int note, float velocity);
  void noteOffLane(int lane, float releaseVelocity);
  void killLane(int lane);
  // A legato note on a sounding lane: the lane takes the new key (its grain
  // clouds and keytracked noise sample with it) and the frequency, at or
  // below 1 Hz the key's equal-tempered one; a negative velocity keeps the
  // old one.
  void glideLane(int lane, int note, double hz, float velocity);
  // Sets the lane's tuned base frequency (ignored at or below 0); the unison
  // copies are rebuilt when it moves by more than 0.1 %.
  void setLaneBaseHz(int lane, float hz);
  // At a legato note: restarts every voice envelope of the lane whose
  // retrigger mode is not Legato, from its current level, in at least 2 ms.
  void retrigAlwaysEnvsOnLegato(int lane, int note);
  // Sends the lane's three filter envelopes into a fast release of at least 0.5 ms.
  void filterEnvFastReleaseLane(int lane, float seconds);
  // Start phases (0..1) of up to 16 unison sub-voices of one lane oscillator.
  void setOscLaneSubPhases(int osc, int lane, const float* phases, int count);
  // Around a lane's note start: keeps each Legato-mode voice envelope that
  // runs on the linked lane (this lane when monophonic, else the last
  // played lane) and hands it to this lane after the start. The copy uses
  // storage sized at construction and never allocates. The continue step
  // returns true when this lane becomes the one later notes follow.
  void holdLegatoEnvelopes_(int lane, const LastNote& link);
  bool continueLegatoEnvelopes_(int lane);
  // Where a lane's noise-sample playback starts, in frames: the region's
  // end for the reverse modes, else its start; with the random-start switch
  // a frame inside the region drawn from `state`.
  static double noiseSampleStartFrame_(int mode, int frames, float start, float end, bool randomStart,
                                       std::uint32_t& state);

  // ---- oscillator setters ----------------------------------------------------
  // Binds frame data to an oscillator (null: no table); a length and count of 0 keep it silent.
  void setOscTable(int osc, const float* frames, int frameLength, int frameCount);
  // Binds a mip-mapped table: n level pointers (lens: per-level frame lengths, or null).
  void setOscMipTable(int osc, const float* const* ptrs, const int* lens, int n, int frameLen, int frameCount,
                      int harmonicLimit);
  void setOscGain(int osc, float gain);
  void setOscDistortion(int osc, int type, float amount);
  void setDistOversample(int factor);
  void setOscUnison(int lane, int osc, int voices, float detuneCents, int detuneMode);
  void setOscFramePos(int lane, int osc, float pos);
  // Lane settings of the lane patch (PolyVoiceCoreLanePatch.cpp).
  void setOscLanePitchOffsetCents(int osc, int lane, float cents);
  // The lane's grains, which play from the key rather than the lane's
  // frequency, take this much more pitch (the octave a note started in).
  void setLaneGrainPitchCents(int lane, float cents);
  void setOscLaneDetunePower(int osc, int lane, float power);
  void setOscWtRange(int osc, float start, float end);
  void setOscFrameSpreadMode(int osc, int pattern);
  void setOscGainLane(int osc, int lane, float gain);
  void setUniPanMode(int law);
  // Offset (Hz) of the right channel's pitch from the left, for every lane.
  void setBinauralHz(float hz);
  // One warp stage: snaps while no lane sounds, else the amount glides and a
  // type change fades out and in.
  void setOscWarp(int osc, int stage, int type, float amount);
  // Warp spread shared by all lanes of an oscillator, or one lane's own.
  void setOscWarpSpread(int osc, float spread);
  void setOscLaneWarpSpread(int osc, int lane, float spread);
  // Worst-case read speed of the oscillator's warp, for the mip-rate multiplier.
  float oscWarpMaxSlope(int osc) const;
  // The fraction of a change the per-block setters apply.
  float patchSlewCoef() const;
  static constexpr float kDefaultPatchSlew = 0.3f;
  void setRmMix(int a, int b, float amount);
  void setFmAmount(int from, int to, float amount);
  // Grain settings of an oscillator's eight lane engines.
  void setOscGrain(int osc, float density, float sizeMs, float position, float scan, float jitter, float spray,
                   float pitch, int shape, float octaveChance, float reverseChance, float stereoSpread);
  // The pitch offset of every grain engine, or of one lane's engine of an
  // oscillator.
  void refreshGrainPitch_();
  void refreshGrainPitch_(int lane, int osc);
  // The cents a grain cloud adds to its key: the lane's own offset of the
  // played key (a chord note's detune, a drone tone's frequency) and the tuning's.
  float grainKeyCents_(int lane, int note) const;
  void updateOscGrainBinding_(int osc);
  void flushOscGrains(int osc);
  // Requests a source: 0 wavetable, 1 sample, 2 table grains, 3 sample
  // grains, 4 and 5 the grain modes following the note's playhead. Commits at
  // once while nothing sounds, else swaps with a fade out and in.
  void setOscSourceMode(int osc, int mode);
  void applyOscSourceMode_(int osc, int mode);
  void srcSwapAdvance_();
  void endSourceSwaps_();
  // The oscillator's sample: its view, root note and the increment factor.
  void setOscSampleView(int osc, const SampleView* view, int rootNote);
  void setOscSampleRegion(int osc, float start, float end);
  void setOscSamplePlayMode(int osc, int mode);
  void setOscLoopXfade(int osc, float fraction);
  // The spectral oscillator: morph type 0..12 with its (smoothed) amount,
  // spectral unison, and the "Vocode" reference frequency.
  void setOscSpecMorph(int osc, int type, float amount);
  void setOscSpecUnison(int osc, bool on);
  void setOscSpecFormantRef(int osc, float hz);
  // The noise sample's levels after slot 0, and its key tracking.
  void setNoiseSample(const float* left, const float* right, int length, float rateRatio);
  void setNoiseSampleMips(int count, const float* const* left, const float* const* right, const int* lengths);
  void setNoiseSampleKeyTrk(float amount);
  void rebuildOscSubVoices_(int lane, int osc, bool snap);

  // ---- filter stage ------------------------------------------------------------
  void updateLin1xAll_();
  void applyPendingBind_(int group);
  void applyPendingRoute_();

  // ---- modulation (modulation stage, PolyVoiceCoreMod.cpp) ----------------------
  // One per-voice slot 0..95 (voice source and destination ids); marks the
  // layout changed when any field differs. Between begin and end of a batch
  // the usage scan waits for the end.
  void setModSlot(int slot, int source, int dest, float depth, std::uint8_t polarity, float curve,
                  std::uint8_t stereo, int remap, int depthModSource, float depthModAmount);
  void beginModSlotBatch() { mod.slotBatch = 1; }
  void endModSlotBatch();
  void recomputeUsageFlags_();
  // Hands the filter stage whether some LFO plays a stereo offset and some
  // route is stereo; a change makes it resynchronise its two sides.
  void syncFilterStereo_();
  void setRemapBank(const float* bank) { mod.remapBank = bank; }
  // Fills the slots from the matrix's live routes: the first 96 that are
  // on, have a depth and map to a voice source and destination.
  // globalSource holds the 70 global source values for depth folding.
  void applyModRoutes(const std::vector<ModSlot>& routes, const float* globalSource);
  // Per-sample smoothing coefficient of the accumulators (0 = off).
  void setModSmoothing(float k);
  void setMpEnvPoints(int env, const std::vector<MultiPointEnv::Point>& pts, int sustain, int loopStart, int loopEnd,
                      bool loop);
  void setEnvMode(int env, int mode);
  void retriggerEnvLane(int env, int lane);
  void setLfoTransportPhase01Active(int lfo, bool locked, std::uint32_t cycle, double phase, double increment);
  void setLfoStereo(int lfo, float offset);
  void setLfoSmoothLane(int lfo, int lane, float amount);
  void setLfoWtWindow(int lfo, float start, float end);
  // The step record every lane of LFO lfo plays (null: the default steps).
  void setLfoStepSeq(int lfo, const StepSeq* seq);
  // MPE inputs of a lane: pressure 0..1 (smoothed by the tick) and slide -1..1.
  void setLanePressure(int lane, float pressure);
  void setLaneSlide(int lane, float slide);
  // The starting note's random value and note-cycle place (0..1), which the
  // lane keeps as its own sources until its next note.
  void setLaneNoteSources(int lane, float random, float cycle);
  // The sources one value serves for every lane (mod wheel, macros, bend,
  // pads, generators, input features, arpeggiator lanes), taken from the
  // global source values once a block, with the global stage's bipolar
  // marks when given.
  void setSharedSources(const float* globalSource, const std::uint8_t* globalBipolar = nullptr);
  // The same once a hand-over: stamp names the values and marks, and
  // changed (bits of global source ids) those that moved since the stamp
  // before it. A core that holds that stamp takes nothing, one that holds the
  // one before takes only what moved.
  void takeSharedSources(const float* globalSource, const std::uint8_t* globalBipolar, std::uint64_t stamp,
                         const std::uint64_t (&changed)[2]);
  // One lane's source value, eight lanes' values (side 0 mono, 1 right, 2
  // left for LFO sources), the reach of a source.
  float modSourceValue_(int source, int lane) const;
  vxsimd::F8 modSourcePf_(int source, int side) const;
  float srcReachV_(int source, int lane) const;
  vxsimd::F8 srcWtPf_(vxsimd::F8 v, int slot) const;
  static float shapeMod_(float v, std::uint8_t polarity, float curve, int remap, const float* bank, int bankCount);
  vxsimd::F8 shapeModPf_(vxsimd::F8 v, std::uint8_t polarity, float curve, int remap) const;
  void seedModAccumLane_(int lane);
  // The per-note sources a lane keeps: velocity and octave note from its
  // start, lift (the release velocity) from its release.
  void startLaneSources_(int lane, int note, float velocity);
  void releaseLaneSources_(int lane);
  // The modulation stages of one tick alone: envelopes and LFOs, pressure
  // and the slots (measurements).
  void tickModulationOnly();
  // The summed modulation of a voice destination, eight lanes.
  const vxsimd::F8& modAccum(int dest) const { return mod.accum[static_cast<std::size_t>(dest)]; }
  // Before patch application: moves mod.accumChanges when the accumulators
  // differ from what the last look found, and the reader counts of the
  // destinations that moved.
  void noteModulationChanges();

  // ---- test access -------------------------------------------------------------
  const vxsimd::F8& outBusVector(int i) const { return outBus[i]; }

  // =====================================================================
  // Core-level values.
  double sampleRate = 44100.0;
  std::uint32_t seedBase = 0;
  std::uint32_t noteRandState = kNoteRandStart;
  std::uint32_t rngState = kRngStart;
  float velSmoothCoef = 0.0f;
  float coreSmoothCoef = 0.0012f;
  std::int32_t longIntervalSamples = 128;
  std::int32_t shortIntervalSamples = 64;
  std::int32_t xfadeSamples = 309;
  std::int32_t voiceMode = 0;
  // Per-chunk patch smoothing coefficient of the patch appliers (0..1).
  float patchChunkCoef = 0.0f;
  // Set by the lane setters that took a step by patchChunkCoef; a lane's
  // application clears it first, to learn whether its result hung on the
  // chunk's length.
  std::uint8_t chunkCoefRead = 0;
  std::array<float, kNumKeys> noteCents{};
  std::int32_t lastNoteLane = -1;
  std::uint8_t inRender = 0;

  // General lane state.
  std::int32_t laneNote[kLanes] = {};
  std::uint8_t laneActive[kLanes] = {};
  std::uint8_t laneGate[kLanes] = {};
  std::uint8_t laneNoteStart[kLanes] = {};
  std::uint8_t laneIdleCleared[kLanes] = {};
  float laneBaseHz[kLanes] = {};
  float laneVelTarget[kLanes] = {};
  float laneVelSmoothed[kLanes] = {};
  float laneVelRef[kLanes] = {};
  float laneVelEffective[kLanes] = {};
  float laneReleaseVelocity[kLanes] = {};

  // Output block of the tick: left of groups 0..3, then right of groups 0..3.
  vxsimd::F8 outBus[2 * kGroups];
  // Stage inputs handed from the sources to the filter stage, per group.
  vxsimd::F8 stageL[kGroups];
  vxsimd::F8 stageR[kGroups];

  // Head-of-tick smoothing: targets written by patch application and the
  // oscillator setters, moved one step per tick; settled flags skip a block
  // once all its values reached their targets.
  std::int32_t tableSwapCountdown[kOsc] = {};
  std::uint8_t tableSwapActive[kOsc] = {};
  float oscGain[kOsc] = {1.0f, 0.0f, 0.0f};
  float oscGainTarget[kOsc] = {1.0f, 0.0f, 0.0f};
  float laneOscGain[kLaneOsc] = {};
  float laneOscGainTarget[kLaneOsc] = {};
  std::uint8_t laneGainMode = 0;
  float laneFramePos[kLaneOsc] = {};
  float laneFramePosTarget[kLaneOsc] = {};
  std::uint8_t framePosSettled = 0;
  std::int32_t uniCount[kLaneOsc] = {};
  float uniFramePos[kLaneOsc][kSubVoices] = {};
  float uniFramePosTarget[kLaneOsc][kSubVoices] = {};
  std::uint8_t uniFramePosSettled = 0;
  float uniPanL[kLaneOsc][kSubVoices] = {};
  float uniPanLTarget[kLaneOsc][kSubVoices] = {};
  float uniPanR[kLaneOsc][kSubVoices] = {};
  float uniPanRTarget[kLaneOsc][kSubVoices] = {};
  float uniCentreGain[kLaneOsc] = {};
  float uniCentreGainTarget[kLaneOsc] = {};
  float uniSideGain[kLaneOsc] = {};
  float uniSideGainTarget[kLaneOsc] = {};
  std::int32_t uniPanGlide[kLaneOsc] = {};
  std::uint8_t uniPanSettled = 0;
  float grainMix[kOsc] = {};
  float grainMixTarget[kOsc] = {};
  std::uint8_t grainMixSettled = 0;
  std::uint8_t grainReseed = 0;
  float oscDistAmount[kOsc] = {};
  float laneDistAmount[kLaneOsc] = {};
  // Smoothed modulation of the three shaper-amount destinations, with use flags.
  vxsimd::F8 distAmountMod[kOsc];
  std::uint8_t distAmountModUsed[kOsc] = {};
  std::uint8_t distAmountSettled = 0;
  std::int32_t fmMipCountdown = 0;
  std::uint8_t fmMipRequest = 0;
  // Coefficients: 5 ms oscillator smoothing, grain mix, shaper amount.
  float oscSmoothCoef = 0.004f;
  float grainMixCoef = 0.002f;
  float distSmoothCoef = 0.0012f;

  // Amplifier and end of voice.
  std::int32_t ampEnvChoice[kGroups] = {};
  std::int32_t ampXfadeRemain[kGroups] = {};
  vxsimd::F8 ampXfadeStart[kGroups];
  std::int32_t ampXfadeLen = 128;
  std::uint16_t laneQuiet[kLanes] = {};
  std::uint32_t laneFinished[kLanes] = {};
  std::int32_t laneFinishLimit = 11025;
  // ENV 1 x start-ramp gain of the last tick, and the group gains.
  vxsimd::F8 ampA1;
  vxsimd::F8 ampGroup[kGroups];
  // The gains a lane restarted while it sounded carries over (ENV 1's and
  // each group's), taken at its note start.
  float ampCarryA1_[kLanes] = {};
  float ampCarry_[kGroups][kLanes] = {};

  // The three filter envelopes' levels per lane, as the last tick left them.
  float filterEnvOut[kLanes][CoreModState::kFilterEnvs] = {};

  // Values patch application and the voices' note set-up write.
  CorePatch patch;
  // Envelopes a Legato note start carries over from its linked lane.
  struct LegatoHold {
    std::uint8_t held = 0;
    AdsrLane adsr;
    MultiPointEnv multiPoint;
  };
  LegatoHold legatoHold[CoreModState::kEnvs];

  // Sub-object groups of the subsystems.
  CoreOscState osc;
  PolyFilterStage filt;
  CoreModState mod;
  GrainVoice grains[kOsc * kLanes];
  OscEq3Poly oscEq[kOsc];
  std::uint8_t oscEqOn[kOsc] = {};
  vxmem::ZeroPageBuf specFramesBuf;
  float* specFrames = nullptr;

private:
  friend struct PolyVoiceCoreTestAccess;
  // ---- tick stages ------------------------------------------------------------
  // The tick; a block render's form keeps the head smoothing's rest and
  // the lanes' held state from one sample to the next of its block.
  template <bool kInBlock> StereoPair tick_();
  // Head of the tick up to the filter smoothing; returns the steady flag.
  bool tickHeadSmoothing_();
  // Whether the head smoothing stands at its targets: its next steps change nothing.
  bool headAtRestNow_() const;
  // headAtRestNow_ but for the oscillator levels, and the levels alone: the
  // held plan follows a level glide, so it asks the two apart.
  bool headAtRestButLevels_() const;
  bool oscLevelsAtRest_() const;
  // Inside a block render: set once the head smoothing came to rest (only
  // setters between blocks move its targets), and whether every sounding
  // lane was held at the block's start (only note events free or release one).
  bool headAtRest_ = false;
  bool blockAllHeld_ = false;
  void smoothLanePans_();
  // Grain mix, FM mip refresh and shaper amounts; may clear the steady flag.
  bool tickHeadLate_(bool steady);
  bool tickFmMip_(bool steady);
  void smoothFramePositions_();
  void smoothUnison_();
  // Source stage: fills the stage inputs of groups 0..2.
  void tickSources_(bool steady);
  bool laneLoopFast_(const bool* done, const float (*renderL)[kLanes], const float (*renderR)[kLanes],
                     const CoreOscState::LaneMod (*mods)[kLanes], float (*outL)[kLanes], float (*outR)[kLanes]);
  // The fast loop's eight-lane forms of the general loop's tail (the taps,
  // the ring products and the FM feed), defined beside the loops.
  struct SourceTail;
  // The source stage's choices of one sample, kept while nothing the tests
  // read can change: inside one block render the oscillator inputs move
  // only by the head-of-tick smoothing, the unison and warp glides, the FM
  // mip refresh and the end of a lane, so once all of those are at rest the
  // next samples take the same paths without testing again.
  struct SourcePlan {
    vxsimd::F8 amp[kOsc];
    unsigned activeBits = 0;
    bool audible[kOsc] = {};
    bool own[kOsc] = {};
    bool plain[kOsc] = {};
    bool valid = false;
    // The oscillator levels glide: each planned sample takes amp anew.
    bool levelsMoving = false;
    // The cells of the 8 x 3 lane-oscillator table whose samples count as
    // frozen: the active lanes' silent oscillators.
    std::uint32_t frozenCells = 0;
  };
  SourcePlan srcPlan_;
  // The per-lane values of an audible oscillator's output chain, eight lanes wide.
  struct FastChain {
    vxsimd::F8 onsetDirect, onsetCross, width, fold, panL, panR, sens, norm, amp;
    vxsimd::M8 wide, folded;
  };
  FastChain fastChain_[kOsc];
  void fastChainSetup_(const SourcePlan& plan);
  // The output chain of audible oscillator o on the fast paths, eight lanes at once.
  void fastChain8_(int o, vxsimd::M8 active, vxsimd::F8 onsetLevel, vxsimd::F8 vel, vxsimd::F8& L, vxsimd::F8& R) const;
  // The first planned sample takes the plan's state into the oscillators' held plan.
  void holdSourcePlan_();
  // One sample's frozen counts on the held plan.
  void countHeldFrozen_();
  // Whether the sample just rendered leaves the plan valid for the next one.
  bool sourcePlanHolds_(bool fastTaken, const bool* done) const;
  bool tickSourcesPlanned_();
  // On a plan whose levels glide: takes this sample's amplitudes into the
  // plan, or returns false when an oscillator would turn heard or silent on
  // some of its lanes (the general path then ends the plan).
  bool followPlanLevels_();
  // A holding plan with no oscillator heard: only the lanes' bookkeeping moves.
  void tickSourcesSilent_();
  // One sample's unison matrix glide on the active lanes (onsetNow receives
  // the new weights, or the standing ones when every weight is already on its
  // target: then it returns true), and the frozen-sample counts of the plan's
  // silent oscillators.
  bool moveOnsets8_(unsigned activeBits, vxsimd::F8* onsetNow);
  void countFrozen8_(const SourcePlan& plan);
  bool tableSubsPlay_(int o) const;
  void renderLaneGeneral_(int lane, const bool* done, const float (*renderL)[kLanes], const float (*renderR)[kLanes],
                          const CoreOscState::LaneMod (*mods)[kLanes], float (*outL)[kLanes], float (*outR)[kLanes]);
  // The output chain of one lane's oscillator; tap receives the modulation tap.
  void oscChain_(int lane, int osc, float& left, float& right, float& tapL, float& tapR);
  void velocityGlide_(int lane);
  // velocityGlide_ of the lanes in the mask, element by element the same
  // arithmetic; true when every lane of the mask was at rest (nothing moved).
  bool velocityGlide8_(vxsimd::M8 lanes);
  // Bit l set while lane l is active.
  unsigned laneActiveBits_() const { return vxsimd::nonZeroBits8(laneActive); }
  float oscAmp_(int lane, int osc) const;
  vxsimd::F8 oscAmp8_(int osc) const;
  CoreOscState::LaneInputs laneInputs_();
  // Source state of the lane note functions.
  void noteOnSources_(int lane, bool wasActive);
  void glideSources_(int lane, float oldHz);
  void killSources_(int lane);
  void tickOscEq_();
  void tickNoise_();
  void updateFmMipProvision_();
  void tickWarpSmoothing_();
  // Filter stage: smoothing before the sources, then the groups in place in
  // the stage inputs, which the amplifier scales into the output block.
  void tickFilterSmoothing_();
  void tickFilterStage_();
  // Copies the filter envelopes' levels into filterEnvOut for the filter stage.
  void storeFilterEnvOut_();
  // Envelopes, filter envelopes and LFOs; then pressure and the modulation slots.
  void tickEnvelopesLfos_();
  // Bit e set where voice envelope e must step every sample: ENV 1, the
  // routed ones, the multi-point ones of 4..6 and the amplifier choices.
  unsigned envNeededBits_(bool silent = false) const;
  unsigned envNeededInBlock_ = 1u;
  // A block in which no source of the core can be heard and the filter
  // stage sleeps: nothing the filters' smoothing, the filter envelopes or the
  // envelopes routed to the sound compute reaches the output, so they step in
  // blocks like envelopes nobody hears. Only what decides the lanes' ends
  // still steps every sample. A tick whose stage input is not all zero ends it.
  bool silentBlock_ = false;
  bool silentBroken_ = false;
  bool sourcesSilentForBlock_() const;
  void leaveSilentBlock_();
  bool fenvLive_(int f) const { return !silentBlock_ && (mod.fenvNeeded[f] || mod.fenvUsed[f]); }
  // Set by a tick of a block render that left every envelope the voices
  // hear at rest, no crossfade or start ramp running and no LFO routed: the
  // next ticks of the block give the same levels, so they only keep the
  // catch-up counts of the envelopes nobody hears.
  bool modAtRest_ = false;
  bool modAtRestNow_(unsigned neededBits, bool ramping) const;
  // The catch-up counts of a rest run: which counts run and when the first
  // comes due; then, once it is due, the counts brought up to date with the
  // steps that came due.
  void planRestCatchUps_(unsigned neededBits);
  void nextRestFire_();
  void tickEnvelopeCatchUps_();
  void tickPressure_();
  void tickModSlots_();
  // Per-group amplitude gains from the envelope choices.
  void tickGroupAmplitudes_();

  // ---- per-sample rest state of the modulation, filter and amplifier steps ----
  // Whether the last group-gain step ran no crossfade: with the envelopes at
  // rest the next step would give the same gains.
  bool ampGainsSteady_ = false;
  // Bit l set while lane l's quiet and finished counts are known to be 0
  // (everything else only ever writes 0 to them).
  unsigned laneCountsClear_ = 0;
  // Scales the stage outputs into the output block, forms the return pair and ends finished lanes.
  // allHeld: every sounding lane is known to be held.
  StereoPair tickAmplifier_(bool allHeld);
  // Zeroes the quiet and finished counts of held lanes not yet known to be 0.
  void clearHeldLaneCounts_(unsigned activeBits);
  void freeLane_(int lane);
  bool laneEnvelopeDone_(int env, int lane) const;

  // ---- preparation and reset by subsystem ------------------------------------
  void prepareSources_(double fs);
  void resetSources_();
  void panicSources_();
  void prepareFilters_(double fs);
  void resetFilters_();
  void prepareMod_(double fs);
  void resetMod_();
  void panicMod_();
  // The lane's smoothed LFO outputs take their LFO's next value at once
  // (a note's LFOs start where they start, not from the last note's).
  void unsetLfoSmoothing_(int lane, bool clearOutputs);
};

} // namespace vxnode
