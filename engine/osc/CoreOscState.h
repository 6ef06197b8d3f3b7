#pragma once
// Oscillator and noise state of a voice core: the table binding of the three
// oscillators, their unison stacks per lane, the mip-level choice of every
// sub-voice, the shapers and the noise layer, with the reads and renders that
// turn that state into samples. The voice core's tick drives it
// (engine/voice/PolyVoiceCoreSource.cpp).
//
// One state, several render paths: the per-lane path renders a lane's
// oscillator one sub-voice at a time; the vector sub-voice render takes eight
// sub-voices of one lane at once; the lane render takes one sub-voice index of
// all eight lanes at once. The shortcuts accept only states they render
// exactly as the per-lane path does (same operations in the same order, no
// fused multiply-add anywhere), perform the same state updates, and decline
// otherwise, leaving the state untouched.
//
// Arrays over lanes and oscillators are lane-major ([lane][oscillator][sub]).
#include "engine/osc/NoiseLayer.h"
#include "engine/osc/OscShaper.h"
#include "engine/osc/SpectralOsc.h"
#include "engine/osc/WaveWarp.h"
#include "engine/core/SampleView.h"
#include "engine/simd/Vec8.h"

#include <cstdint>
#include <vector>

namespace vxnode {

struct Wavetable;

struct CoreOscState {
  static constexpr int kOsc = 3;
  // The ring-modulated pairs [lower, higher], in the order the render takes
  // them, and the mix above which a pair rings.
  static constexpr int kRingPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  static constexpr float kRingOn = 1e-4f;
  static constexpr int kLanes = 8;
  static constexpr int kSubVoices = 16;
  static constexpr int kLevels = 19;
  static constexpr int kFmHistory = 16;
  static constexpr int kFmTop = 4;

  CoreOscState();

  // ---- table binding --------------------------------------------------------
  const float* oscFrames[kOsc] = {};
  std::int32_t oscFrameLength[kOsc] = {};
  std::int32_t oscFrameCount[kOsc] = {};
  const float* oscLevelData[kOsc][kLevels] = {};
  std::int32_t oscLevelLength[kOsc][kLevels] = {};
  std::int32_t oscLevelOffset[kOsc][kLevels] = {};
  // What the eight-wide reads take from a level: whether it has data, and the
  // frame length read there (the table's own frames stand in for a missing level).
  std::int32_t oscLevelHasData[kOsc][kLevels] = {};
  std::int32_t oscLevelReadLength[kOsc][kLevels] = {};
  std::int32_t oscLevelCount[kOsc] = {1, 1, 1};
  std::int32_t tableVersion[kOsc] = {};
  // Whether every bound frame and level length is a power of two (the
  // eight-wide reads need it), for the table version it was found for.
  std::uint8_t levelsPow2[kOsc] = {};
  std::int32_t levelsPow2Version[kOsc] = {-1, -1, -1};
  std::int32_t oscHarmonicLimit[kOsc] = {1023, 1023, 1023};
  const Wavetable* oscBoundTable[kOsc] = {};
  std::int32_t oscBoundLibIndex[kOsc] = {-1, -1, -1};
  std::int32_t oscBoundGeneration[kOsc] = {};
  std::int32_t oscHeldSlot[kOsc] = {-1, -1, -1};
  std::uint8_t oscBound[kOsc] = {};
  std::int32_t oscSourceMode[kOsc] = {};

  // Source swap: the old source fades out, the new one is committed at
  // silence and fades in (gain 1 at rest).
  enum SwapState : std::int32_t { kSwapIdle = 0, kSwapFadeOut = 1, kSwapFadeIn = 2 };
  std::uint8_t oscFollow[kOsc] = {};
  std::int32_t srcSwapState[kOsc] = {};
  std::int32_t srcSwapPending[kOsc] = {};
  float srcSwapGain[kOsc] = {1.0f, 1.0f, 1.0f};
  float srcSwapFrom[kOsc] = {1.0f, 1.0f, 1.0f};
  float srcSwapTo[kOsc] = {1.0f, 1.0f, 1.0f};
  std::int32_t srcSwapLeft[kOsc] = {};
  std::int32_t srcSwapLen = 96;
  bool srcSwapActive = false;
  // Whether oscillator o's signal takes its swap gain in this sample.
  bool srcSwapFading(int o) const { return srcSwapState[o] != kSwapIdle; }

  // The sample source: region (fractions of the sample), play mode, loop
  // crossfade, and the increment factors that make the note's frequency play
  // the sample at its recorded pitch at the root note.
  float oscSampleStart[kOsc] = {};
  float oscSampleLen[kOsc] = {1.0f, 1.0f, 1.0f};
  float oscSampleInvLen[kOsc] = {1.0f, 1.0f, 1.0f};
  float laneSampleStart[kLanes][kOsc] = {};
  float laneSampleLen[kLanes][kOsc] = {};
  float laneSampleInvLen[kLanes][kOsc] = {};
  std::int32_t oscPlayMode[kOsc] = {};
  std::uint8_t oscLoops[kOsc] = {1, 1, 1};
  float oscLoopXfade[kOsc] = {};
  float oscSampleInc[kOsc] = {1.0f, 1.0f, 1.0f};
  const SampleView* laneSample[kLanes][kOsc] = {};
  float laneSampleInc[kLanes][kOsc] = {};
  // Play positions of the sample source in double precision, per sub-voice
  // and channel: a long sample read slowly keeps its pitch. A position is
  // current while it rounds to the sub-voice's float phase; anything that
  // sets the float phase (a restart, a remap) takes over from it.
  double subSamplePos[kLanes][kOsc][kSubVoices][2] = {};
  // Retrigger crossfade: a sample retriggered on a sounding lane fades its
  // previous sub-voices out linearly under the new start.
  double ghostPos[kLanes][kOsc][kSubVoices][2] = {};
  float ghostStart[kLanes][kOsc] = {};
  float ghostLen[kLanes][kOsc] = {};
  std::int32_t ghostCount[kLanes][kOsc] = {};
  std::int32_t ghostLeft[kLanes][kOsc] = {};
  std::int32_t retrigLen = 240;

  // Table-change crossfade: a snapshot of the old table around the playing
  // position, played against the new one for xfadeSamples samples. One
  // buffer per oscillator holds every level's frame pair (frame A, then
  // frame B) and the base frames' pair last, so the eight-wide reads find
  // any level's pair from one base: at oscXfadeReadOff, oscXfadeReadLen
  // samples a frame (the base pair where the level has none).
  bool oscXfadeArmed[kOsc] = {};
  std::vector<float> oscXfadeData[kOsc];
  std::int32_t oscXfadeLevelOff[kLevels] = {};
  std::int32_t oscXfadeFrameOff = 0;
  std::int32_t oscXfadeLevelLen[kOsc][kLevels] = {};
  std::int32_t oscXfadeReadOff[kOsc][kLevels] = {};
  std::int32_t oscXfadeReadLen[kOsc][kLevels] = {};
  // Every length the snapshot is read at is a power of two (the eight-wide reads need it).
  std::uint8_t oscXfadePow2[kOsc] = {};
  const float* xfadeFrameA(int o) const { return oscXfadeData[o].data() + oscXfadeFrameOff; }
  const float* xfadeFrameB(int o) const { return xfadeFrameA(o) + oscXfadeFrameLen[o]; }
  const float* xfadeLevelA(int o, int L) const { return oscXfadeData[o].data() + oscXfadeLevelOff[L]; }
  float oscXfadeFrac[kOsc] = {};
  bool oscXfadeReady[kOsc] = {};
  std::int32_t oscXfadeFrameLen[kOsc] = {};
  std::int32_t oscXfadeRemaining[kOsc] = {};
  // The lane render refused this crossfade on its sub-voice tests; it is not
  // asked again until the next crossfade (the per-lane path gives the same bits).
  std::uint8_t oscXfadeLaneRefused[kOsc] = {};
  std::int32_t xfadeSamples = 309;

  // The bound data as a grain source, and what the grain engines were given.
  SampleView oscGrainSource[kOsc];
  const SampleView* oscSampleView[kOsc] = {};
  const SampleStack* oscSampleStack[kOsc] = {};
  std::int32_t oscSampleRootNote[kOsc] = {60, 60, 60};
  const SampleView* oscGrainBoundSource[kOsc] = {};
  const SampleStack* oscGrainBoundStack[kOsc] = {};
  float laneGrainPitchCents[kLanes] = {};
  float sharedPitchCents = 0.0f;

  // Mip-rate factors and the FM provision of the level choice.
  float mipRateFloor = 1.0f;
  float mipRateScale = 1.0f;
  float oscMipRateMul[kOsc] = {1.0f, 1.0f, 1.0f};
  float oscMipRate[kOsc] = {1.0f, 1.0f, 1.0f};
  float laneFmMipRate[kLanes][kOsc] = {};
  float laneFmSpread[kLanes][kOsc] = {};
  float laneFmSlewTop4[kLanes][kOsc][kFmTop] = {};
  float laneFmHistory[kLanes][kOsc][kFmHistory] = {};
  std::int32_t laneFmHistoryPos[kLanes][kOsc] = {};
  std::int32_t laneFmHoldUpdates[kLanes][kOsc] = {};
  // Bit l * kOsc + o set: lane l's slew record and history of oscillator o
  // hold only +0, so the FM provision need not read them. Whoever writes a
  // value other than +0 into either clears the bit.
  std::uint32_t laneFmQuiet = 0;
  float laneFmLastInput[kLanes][kOsc] = {};

  // ---- unison inputs ---------------------------------------------------------
  std::int32_t uniVoices[kLanes][kOsc] = {};
  std::int32_t uniStack[kLanes][kOsc] = {};
  std::int32_t uniDetuneMode[kLanes][kOsc] = {};
  std::int32_t uniCustomCount[kLanes][kOsc] = {};
  float uniCustomDetune[kLanes][kOsc][kSubVoices] = {};
  float uniCustomPan[kLanes][kOsc][kSubVoices] = {};
  float uniCustomGain[kLanes][kOsc][kSubVoices] = {};
  float uniDetuneCents[kLanes][kOsc] = {};
  float uniDetunePower[kLanes][kOsc] = {};
  float uniDetunePowerBuilt[kLanes][kOsc] = {};
  float uniPhaseSpread[kLanes][kOsc] = {};
  float uniWidth[kLanes][kOsc] = {};
  float uniBlend[kLanes][kOsc] = {};
  float uniLevelJitter[kLanes][kOsc] = {};
  float uniJitterCents[kLanes][kOsc] = {};
  float uniFrameSpread[kLanes][kOsc] = {};
  float uniFrameJitter[kLanes][kOsc] = {};
  float wtPos[kLanes][kOsc] = {};
  float wtPosSmoothed[kLanes][kOsc] = {};
  bool wtPosSettled = true;
  float lanePitchCents[kLanes][kOsc] = {};
  float wtPosMin[kOsc] = {0.0f, 0.0f, 0.0f};
  float wtPosMax[kOsc] = {1.0f, 1.0f, 1.0f};
  float wtPosRange[kOsc] = {1.0f, 1.0f, 1.0f};
  std::uint8_t uniFreePhase[kOsc] = {};
  std::uint8_t oscSplitRightPhase[kOsc] = {};
  std::int32_t uniFrameSpreadMode[kOsc] = {};
  float specPitchRatio[kOsc] = {1.0f, 1.0f, 1.0f};
  float oscStartJitter[kOsc] = {};
  float binauralHz = 0.0f;
  std::int32_t uniPanMode = 1;
  std::uint32_t noteStartCount = 0;
  std::int32_t uniRampLen = 9600;
  float uniRampCoef = 0.35f;
  float uniFadeStep = 1.0f / 3840.0f;
  float uniOnsetCoef = 0.004f;
  bool subGainSettled = true;
  bool subPosSettled = true;

  // ---- unison outputs --------------------------------------------------------
  std::int32_t subCount[kLanes][kOsc] = {};
  std::int32_t uniSoundingCount[kLanes][kOsc] = {};
  std::int32_t uniPaddedCountBuilt[kLanes][kOsc] = {};
  float uniFrameSpreadBuilt[kLanes][kOsc] = {};
  float uniFrameJitterBuilt[kLanes][kOsc] = {};
  float wtPosRangeBuilt[kLanes][kOsc] = {};
  float wtPosBuilt[kLanes][kOsc] = {};
  float uniCentreGain[kLanes][kOsc] = {};
  float uniCentreGainTarget[kLanes][kOsc] = {};
  float uniSideGain[kLanes][kOsc] = {};
  float uniSideGainTarget[kLanes][kOsc] = {};
  float uniNorm[kLanes][kOsc] = {};
  float uniNormTarget[kLanes][kOsc] = {};
  float baseInc[kLanes][kOsc] = {};
  float baseIncTarget[kLanes][kOsc] = {};
  std::int32_t uniRampLeft[kLanes][kOsc] = {};
  // A ramp or a sub-voice fade may be running: the tick's unison step visits the lane's oscillator.
  std::uint8_t uniBusy[kLanes][kOsc] = {};
  // Weight of the unison stereo matrix: it glides to 1 while two or more
  // sub-voices sound and back to 0 with one (uniOnsetCoef per sample).
  float uniOnsetLevel[kLanes][kOsc] = {};
  float onsetTarget(int l, int o) const { return uniVoices[l][o] >= 2 ? 1.0f : 0.0f; }
  float uniOnsetDirect[kLanes][kOsc] = {};
  float uniOnsetCross[kLanes][kOsc] = {};

  float subInc[kLanes][kOsc][kSubVoices] = {};
  float subIncTarget[kLanes][kOsc][kSubVoices] = {};
  float subIncR[kLanes][kOsc][kSubVoices] = {};
  float subIncRTarget[kLanes][kOsc][kSubVoices] = {};
  float subGainL[kLanes][kOsc][kSubVoices] = {};
  float subGainLTarget[kLanes][kOsc][kSubVoices] = {};
  float subGainR[kLanes][kOsc][kSubVoices] = {};
  float subGainRTarget[kLanes][kOsc][kSubVoices] = {};
  float subPosOffset[kLanes][kOsc][kSubVoices] = {};
  float subPosOffsetTarget[kLanes][kOsc][kSubVoices] = {};
  float subPhase[kLanes][kOsc][kSubVoices] = {};
  float subPhaseR[kLanes][kOsc][kSubVoices] = {};
  float subDriftPhase[kLanes][kOsc][kSubVoices] = {};
  float subDriftRate[kLanes][kOsc][kSubVoices] = {};
  float subWarpAmount[kLanes][kOsc][kSubVoices] = {};
  float subFade[kLanes][kOsc][kSubVoices] = {};
  std::uint8_t subFadeOut[kLanes][kOsc][kSubVoices] = {};
  float subJitterUnit[kLanes][kOsc][kSubVoices] = {};
  float subPosRandom[kLanes][kOsc][kSubVoices] = {};
  float subSpreadPos[kLanes][kOsc][kSubVoices] = {};
  float subOnsetRamp[kLanes][kOsc][kSubVoices] = {};
  float subFramePos[kLanes][kOsc][kSubVoices] = {};
  float subJumpFrom[kLanes][kOsc][kSubVoices] = {};
  std::int16_t subJumpFade[kLanes][kOsc][kSubVoices] = {};
  float subFeedback[kLanes][kOsc][kSubVoices][2][2] = {}; // [channel][last, before]
  float onsetRampStep = 1.0f / 48.0f;

  // Mip-level choice of every sub-voice and its keys.
  std::int32_t subLevelA[kLanes][kOsc][kSubVoices] = {};
  std::int32_t subLevelB[kLanes][kOsc][kSubVoices] = {};
  float subLevelMix[kLanes][kOsc][kSubVoices] = {};
  float subLevelKeyInc[kLanes][kOsc][kSubVoices] = {};
  float subLevelKeyRate[kLanes][kOsc][kSubVoices] = {};
  std::int32_t subLevelKeyCount[kLanes][kOsc][kSubVoices] = {};
  std::uint32_t levelChoiceVersion[kLanes][kOsc] = {};

  // ---- per-lane pitch, FM and stereo-stage values ---------------------------
  float driftCents[kLanes][kOsc] = {};
  // Pitch jitter: a fresh random detune of every sub-voice in every sample,
  // laneJitter cents deep at 48 kHz, scaled by jitterScale = sqrt(rate / 48 kHz).
  float laneJitter[kLanes][kOsc] = {};
  float jitterScale = 1.0f;
  // The core's random state the jitter draws from (its own when unset).
  std::uint32_t* coreRand = nullptr;
  std::uint32_t ownRand = 0x9E3779B9u;
  float lanePitchRatio[kLanes][kOsc] = {};
  float sharedPitchRatio = 1.0f;
  std::int32_t sharedPitchOscMask = 7;
  float fmAmount[kOsc][kOsc] = {}; // [source][destination]
  // Ring mixes [lower][higher] as the render reads them, gliding every sample
  // toward the targets the patch sets once per block: the ring product has a
  // DC part, so a mix that stepped at a block edge would step the output.
  float rmAmount[kOsc][kOsc] = {};
  float rmTarget[kOsc][kOsc] = {};
  float laneFmAmount[kLanes][kOsc][kOsc] = {};
  std::uint8_t oscFmInput[kOsc] = {};
  std::uint8_t oscFmSource[kOsc] = {};
  std::uint8_t oscRingPair[kOsc] = {};
  bool fmMatrixClear = true;
  float lanePm[kLanes][kOsc] = {};
  float lanePmTarget[kLanes][kOsc] = {};
  float oscFeedback[kOsc] = {};
  std::uint8_t oscHardSync[kOsc] = {};
  // Oscillator 1's first sub-voice phase at the start of the tick, per lane:
  // where it wraps, the synced oscillators restart.
  float syncPhaseBefore[kLanes] = {};
  // Step correction of a restart: where in the sample the restart fell
  // (-1: none pending), the phases before it, and the residue each channel
  // adds to its next read; syncCorrecting marks a lane's oscillator with any
  // of them still to play (the per-lane path alone renders those).
  float subSyncMark[kLanes][kOsc][kSubVoices] = {};
  float subSyncPrev[kLanes][kOsc][kSubVoices][2] = {};
  float subSyncResidue[kLanes][kOsc][kSubVoices][2] = {};
  std::uint8_t syncCorrecting[kLanes][kOsc] = {};
  float oscWidth[kOsc] = {1.0f, 1.0f, 1.0f};
  float laneOscWidth[kLanes][kOsc] = {};
  bool oscWidthPerLane = false;
  float laneMonoFold[kLanes][kOsc] = {};
  float lanePan[kLanes][kOsc] = {};
  // Pan gains as the render applies them, gliding every sample toward the
  // targets the lane patch sets once per block, so a pan move never steps.
  float lanePanGainL[kLanes][kOsc] = {};
  float lanePanGainR[kLanes][kOsc] = {};
  float lanePanGainTargetL[kLanes][kOsc] = {};
  float lanePanGainTargetR[kLanes][kOsc] = {};
  bool lanePanSettled = true;
  // Moves at every rebuild of a lane's copies, so that a caller can tell
  // whether a pass of settings rebuilt any.
  std::uint32_t rebuildCount = 0;
  // Moves at every write of what a lane's oscillator settings leave behind
  // (a core-wide one moves all eight), so that a lane patch that found them
  // standing can tell they still stand without comparing them.
  std::uint32_t laneImageVersion[kLanes] = {};
  void touchLaneImage(int lane) { ++laneImageVersion[lane]; }
  void touchLaneImages() {
    for (std::uint32_t& v : laneImageVersion) ++v;
  }
  float laneVelSens[kLanes][kOsc] = {};
  float laneOscWeight[kLanes][kOsc] = {};
  std::uint8_t laneWeightOnly[kLanes] = {};
  std::int32_t laneOscHold[kLanes][kOsc] = {};
  std::int32_t oscHoldLength = 2400;
  std::int32_t frozenCount[kLanes][kOsc] = {};
  std::uint32_t frozenLaneMask[kOsc] = {};
  std::uint8_t laneDcLatch[kLanes][kOsc] = {};
  float dcX[kLanes][kOsc][2] = {};
  float dcY[kLanes][kOsc][2] = {};
  float dcPole = 0.99934f;
  float tapX[kLanes][kOsc][2] = {};
  float tapY[kLanes][kOsc][2] = {};
  float tapPole = 0.99738f;
  float ringX[kLanes][kOsc][2] = {};
  float ringY[kLanes][kOsc][2] = {};
  float fmFeedL[kLanes][kOsc] = {};
  float fmFeedR[kLanes][kOsc] = {};
  float laneOscOutL[kLanes][kOsc] = {};
  float laneOscOutR[kLanes][kOsc] = {};
  std::int32_t interpMode = 1;
  // The sub oscillator's level as the render reads it, gliding every sample
  // toward the target the patch sets once per block, so a level move never
  // steps the waveform at a block edge.
  float oscSubLevel[kOsc] = {};
  float oscSubLevelTarget[kOsc] = {};
  float subOscOctave[kOsc] = {0.5f, 0.5f, 0.5f};
  std::int32_t subOscShape[kOsc] = {};
  float subOscPhase[kLanes][kOsc] = {};

  // Which shortcut paths may run (all in normal use; tests and benchmarks
  // switch them off to compare against the per-lane path) and how many
  // lane-oscillator renders (samples, for the fast loop) each path took.
  // kShortcutLanePatch lets a lane patch trust laneImageVersion;
  // kShortcutLanePitch lets a held lane's pitch stand on its key;
  // kShortcutCoreOscillators lets a core whose oscillators are all off keep
  // the oscillator settings it holds while their inputs stand;
  // kShortcutQuietRun lets a silent block's ticks step only what moves
  // (envelopes, gains, pressure and the end of voice).
  enum Shortcut : std::uint8_t {
    kShortcutLaneRender = 1,
    kShortcutVector = 2,
    kShortcutFastLoop = 4,
    kShortcutLanePatch = 8,
    kShortcutLanePitch = 16,
    kShortcutCoreOscillators = 32,
    kShortcutQuietRun = 64,
    kShortcutAll = 127
  };
  // kPathPlanned counts the samples the source stage rendered on a held plan.
  enum Path { kPathScalar, kPathVector, kPathLane, kPathFast, kPathPlanned, kPathCount };
  std::uint8_t shortcutMask = kShortcutAll;
  std::uint64_t pathCount[kPathCount] = {};

  // Shortcut bookkeeping, cleared at every block start. vecPathSig marks a
  // lane's oscillator whose sub-voices passed the vector gate's tests with
  // nothing changed since (the per-lane path, a catch-up, a restart or a new
  // level rate clear it).
  std::uint8_t vecPathSig[kLanes][kOsc] = {};
  std::int32_t laneRenderSig[kOsc] = {};
  bool laneSigCacheOn = false;

  // Warps, shapers and the noise layer.
  WaveWarp oscWarp[kOsc];
  float warpSpread[kOsc] = {};
  float warpSpreadApplied[kOsc] = {};
  float laneWarpSpread[kLanes][kOsc] = {};
  float laneWarpSpreadApplied[kLanes][kOsc] = {};
  bool laneWarpSpreadOn = false;

  // Warp stage smoothing: amounts glide per sample, a type change fades the
  // old type's amount out to 0, switches, and fades the new one in.
  enum WarpFade : std::int32_t { kWarpSettled = 0, kWarpFadeOut = 1, kWarpFadeIn = 2 };
  float warpCur[kOsc][WaveWarp::kStages] = {};
  float warpTarget[kOsc][WaveWarp::kStages] = {};
  std::int32_t warpFadeState[kOsc][WaveWarp::kStages] = {};
  std::int32_t warpFadePos[kOsc][WaveWarp::kStages] = {};
  std::int32_t warpPendingType[kOsc][WaveWarp::kStages] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  float warpFadeFrom[kOsc][WaveWarp::kStages] = {};
  float warpPendingAmount[kOsc][WaveWarp::kStages] = {};
  std::uint8_t warpDirty = 0;
  std::int32_t warpFadeLen = 72;
  float warpSmoothCoef = 0.004f;
  OscShaper shaper;
  NoiseLayer noise;
  SpectralOsc spec;

  // Seeds the voice core derives for the noise layer.
  std::uint32_t noiseRandState = 0x1234567u;
  std::uint32_t laneNoiseState[kLanes] = {};

  void beginBlock() {
    for (auto& row : vecPathSig)
      for (auto& v : row) v = 0;
    for (auto& v : laneRenderSig) v = 0;
    laneSigCacheOn = true;
    // Every block ends its held plan; a block starts without one.
    heldPlan.on = heldPlan.outs = false;
    heldPlan.frozenPending = 0;
    for (PlainSetup& p : plainSetup) p.held = false;
  }
  void endBlock() {
    endHeldPlan();
    laneSigCacheOn = false;
  }

  // Sizes the crossfade snapshots and sets the rate-dependent values.
  void prepare(double sampleRate);
  // Lanes back to silence (the core's reset); tables, settings and memos stay.
  void resetLanes();

  // ---- table binding (CoreOscLayout.cpp) ------------------------------------
  void setOscTable(int osc, const float* frames, int frameLen, int frameCount, const std::uint8_t* laneActive);
  void setOscMipTable(int osc, const float* const* ptrs, const int* lens, int n, int frameLen, int frameCount,
                      int harmonicLimit, const std::uint8_t* laneActive);
  bool oscTableBasesMatch(int osc, const Wavetable* table) const;
  void setOscMipRateMul(int osc, float mul);
  void updateFmMipProvision_(const std::uint8_t* laneActive);
  // Records |change| of an oscillator's FM input in the lane's four-largest list.
  void noteFmInput(int lane, int osc, float fmInput);

  // ---- sample source (CoreSampleSource.cpp) ---------------------------------
  struct LaneMod;
  void setOscSampleRegion(int osc, float start, float end, const std::uint8_t* laneActive);
  void setOscSamplePlayMode(int osc, int mode, const std::uint8_t* laneActive);
  // 2^((69 - root) / 12) x rate / (440 x length): the increment factor of a sample.
  static float sampleIncFor(const SampleView* view, int rootNote);
  // The view a lane's oscillator plays (the lane's pick, else the oscillator's), when usable.
  const SampleView* laneSampleView(int lane, int osc) const;
  // Every sub-voice of a lane's sample-source oscillator, added to (sumL,
  // sumR); ghostWeight is the retrigger countdown before this sample's step.
  void renderSampleSubs_(int lane, int osc, const LaneMod& mod, int ghostWeight, float& sumL, float& sumR);
  // The play position of a sub-voice channel: the double one while it rounds to the float phase.
  double samplePos(int lane, int osc, int sub, int ch) const {
    const float p = ch == 0 ? subPhase[lane][osc][sub] : subPhaseR[lane][osc][sub];
    const double d = subSamplePos[lane][osc][sub][ch];
    return static_cast<float>(d) == p ? d : static_cast<double>(p);
  }
  // A note on a sounding lane: a sample source keeps its last positions as a
  // fading ghost (before the rebuild) and starts again from its start offset
  // (after it).
  void retriggerSamples(int lane);
  void rewindSamples_(int lane, std::uint32_t* rng);
  // Picks a lane's entry of the oscillator's sample stack by frame position;
  // returns the grain table position of the lane (-1: none).
  float pickLaneStackEntry(int lane, int osc, float pos);

  // ---- hard sync (CoreSampleSource.cpp) -------------------------------------
  bool syncSlaves() const { return oscHardSync[1] || oscHardSync[2]; }
  // The fraction of this tick's step after oscillator 1 wrapped on the lane, -1 when it did not.
  float syncWrapFraction(int lane) const;
  // Restarts every sub-voice of a synced oscillator at the sub-sample position f of the wrap.
  void hardSyncRestart(int lane, int osc, float f, std::int32_t note);
  // A read with its pending step correction added and, in the sample of a
  // restart (old is the read at the phase before it), a new one started.
  float syncCorrected_(int lane, int osc, int sub, int ch, float read, float old, bool restart);
  // Clears every step correction of a lane's oscillator.
  void clearSyncCorrection(int lane, int osc);

  // ---- warp settings (WarpSettings.cpp) -------------------------------------
  void setOscWarp(int osc, int stage, int type, float amount, bool anyActive);
  // One sample of the amount glides and type fades; one test while settled.
  void tickWarpSmoothing() {
    if (warpDirty == 1) tickWarpSmoothingMoving_();
  }
  void setOscWarpSpread(int osc, float spread, const std::uint8_t* laneActive, float slewCoef);
  // True when it stepped by the slew coefficient (the result depends on it).
  bool setOscLaneWarpSpread(int osc, int lane, float spread, const std::uint8_t* laneActive,
                            const std::uint8_t* laneNoteStart, float slewCoef);
  float oscWarpMaxSlope(int osc, const std::uint8_t* laneActive) const;

  // ---- unison (CoreOscUnison.cpp) -------------------------------------------
  struct LaneInputs {
    double sampleRate;
    const std::uint8_t* laneActive;
    const std::int32_t* laneNote;
    const float* laneBaseHz;
    std::uint32_t* rngState;
  };
  void rebuildOscSubVoices_(const LaneInputs& in, int lane, int osc, bool noteStart);
  void setOscLaneSubPhases(int osc, int lane, const float* phases, int n, const std::int32_t* laneNote);
  void setOscLanePitchOffsetCents(const LaneInputs& in, int osc, int lane, float cents);
  // Every increment of a lane's oscillator times r, the binaural right ones re-derived.
  void scaleLaneIncrements(int lane, int osc, float r, double sampleRate);
  void setBinauralHz(const LaneInputs& in, float hz);
  // Sets the pair's target mix and the FM and ring routing flags, which stay
  // set while a pair's mix or target sounds.
  void setRmMix(int a, int b, float amount);
  void refreshModFlags();
  // The flags were last found while a ring mix still glided.
  bool modFlagsWhileMoving = false;
  bool ringMoving() const {
    for (const auto& p : kRingPairs)
      if (rmAmount[p[0]][p[1]] != rmTarget[p[0]][p[1]]) return true;
    return false;
  }
  // Ramps, fades, glides and onset decay of one sample (the tick's head).
  void tickUnison(const std::uint8_t* laneActive, float smoothCoef);
  // Frozen phases of a lane's oscillator catch up with the skipped samples.
  void oscFrozenCatchUp_(int lane, int osc);

  // ---- frame position and table range (CoreOscState.cpp) --------------------
  void setOscWtRange(const LaneInputs& in, int osc, float a, float b);
  void setOscLaneFramePos(const LaneInputs& in, int osc, int lane, float pos);

  // ---- level choice (CoreOscState.cpp) --------------------------------------
  void chooseLevel_(int lane, int osc, int sub);
  bool levelChoiceFresh_(int lane, int osc, int sub) const;

  // ---- reads (CoreOscState.cpp) and renders (OscRender.cpp) -----------------
  struct SubReadContext {
    int lane = 0, osc = 0, sub = 0;
    bool warpOn = false, spreadOn = false, seamOn = false, gainOn = false;
    int frameCount = 0;
    const float* levelAData = nullptr;
    int levelALength = 0;
    const float* levelBData = nullptr;
    int levelBLength = 0;
    float levelMix = 0.0f;
    int levelIndex = 0;
    float jumpFromPos = -1.0f;
    float jumpWeight = 0.0f;
    // The spectral oscillator, while it plays (specOn) or its last frame fades out.
    SpectralOsc* spec = nullptr;
    bool specOn = false;
  };
  // The warp of one read: the warped phase, the gain to apply, and at most
  // one cycle-seam record.
  struct WarpEval {
    float y = 0.0f;
    float g = 1.0f;
    bool applyGain = false;
    bool seam = false;
    float s = 0.0f;
    float b = 0.0f;
    float gs = 1.0f;
  };
  void warpEval_(const SubReadContext& c, float phase, WarpEval& e) const;
  // The warp of a read, or the phase itself while the warp is off.
  WarpEval evalWarp_(const SubReadContext& c, float phase) const {
    WarpEval e;
    if (c.warpOn) warpEval_(c, phase, e);
    else e.y = phase;
    return e;
  }
  float warpPhase_(const SubReadContext& c, float phase) const;
  float subTableRead_(const SubReadContext& c, float phase) const;
  // The spectral output with its fades, or the table read.
  float subSourceRead_(const SubReadContext& c, float phase) const;
  float tableXfadeRead_(const SubReadContext& c, float v, float phase) const;
  // Fills the level part of a read context from the sub-voice's choice.
  void fillLevels_(SubReadContext& c) const;

  // Per-sample modulation of one lane's oscillator, shared by every path.
  struct LaneMod {
    bool fm = false;
    float fmL = 0.0f, fmR = 0.0f;
    bool pm = false;
    float pm_ = 0.0f;
  };
  bool stereoPhases(int osc) const { return binauralHz > 0.01f || oscSplitRightPhase[osc] != 0; }
  // Pitch of one sub-voice this sample: drift (advancing its phase), the lane
  // and shared ratios; rate is the read's Nyquist test value.
  void subIncrements_(int lane, int osc, int sub, bool stereo, float& incL, float& incR, float& rate);
  bool pitchJitterOn(int lane, int osc) const { return laneJitter[lane][osc] * jitterScale > 1e-4f; }
  float sharedRatio(int osc) const { return (sharedPitchOscMask >> osc) & 1 ? sharedPitchRatio : 1.0f; }

  // The per-lane path: every sub-voice of a lane's oscillator, one at a time
  // from sub-voice `first` on, added to (sumL, sumR).
  void renderSubsScalar(int lane, int osc, int first, const LaneMod& mod, float& sumL, float& sumR);
  // The vector sub-voice render: eight sub-voices of one lane at a time.
  // False, with nothing changed, when the state needs the per-lane path.
  // With eased, sub-voices fading or ramping in, frame-jump fades and a
  // table-change crossfade are taken too (the general loop's vector render
  // plays them).
  bool vecFastPathOk_(int lane, int osc, bool& staleLevels, bool eased = false);
  // Moves a steady cloud's sub-voice phases (and drift phases) on by one
  // sample as a render would, reading no table: a grain source's unheard
  // sub-voices keep the phases they would have had. False, with nothing
  // changed, when a sub-voice is not steady.
  bool silentCloudAdvance_(int lane, int osc);
  bool levelsPow2_(int osc);
  void vecRenderSubs_(int lane, int osc, const LaneMod& mod, float& sumL, float& sumR);
  // The same render for the plain case (no warp, FM or phase offset),
  // with the per-element set-up done eight wide.
  void vecRenderSubsPlain_(int lane, int osc, float& sumL, float& sumR);
  // A sub-voice's frame position P this sample: starts a jump fade where P
  // jumped, and gives the position faded from and its weight while one
  // runs (false, from -1, when none).
  bool frameJump_(int lane, int osc, int sub, float P, float& from, float& weight);
  // A sub-voice's gains with its fade and onset ramp applied (the ramp moves on).
  void easedGains_(int lane, int osc, int sub, float& gL, float& gR);
  // Sub-voices s0 .. s0 + m - 1 read as vL and vR, added to (sumL, sumR) at their gains.
  void addSubs_(int lane, int osc, int s0, int m, const float* vL, const float* vR, float& sumL, float& sumR);
  // The lane render: the oscillator's summed sub-voices in every sounding
  // lane at once. False, with nothing changed, when it does not apply.
  bool laneRenderOsc_(int osc, const std::uint8_t* laneActive, const LaneMod* mods, float* outL, float* outR,
                      bool steady, const float* laneOscGain, const float* oscGain, bool gainPerLane);
  // Per-element inputs of one eight-wide table read: level offsets and
  // lengths, the level mix, and the frame pair with its weight.
  struct ReadLanes {
    alignas(32) std::int32_t offA[kLanes];
    alignas(32) std::int32_t lenA[kLanes];
    alignas(32) std::int32_t offB[kLanes];
    alignas(32) std::int32_t lenB[kLanes];
    alignas(32) float mix[kLanes];
    alignas(32) std::int32_t useB[kLanes];
    alignas(32) std::int32_t frame[kLanes];
    alignas(32) float g[kLanes];
  };
  // The plain lane render in two parts: the set-up of every per-lane value
  // of each sub-voice index, eight lanes wide, and the reads that take the
  // phases and advance them. The set-up reads nothing the reads write, so
  // a set-up stays good for as long as its inputs do not move.
  // The held form of a sub-voice index's reads: the level offsets with the
  // frame already added, the lengths as the reads use them, and the phases,
  // kept eight lanes wide between samples while the voice core's plan holds.
  struct HeldSub {
    vxsimd::I8 offA, lenA, offB, lenB;
    vxsimd::F8 flenA, flenB, mix, g, oneMinusG, phL, phR, driftPh;
    vxsimd::M8 useB;
    bool anyB = false;
  };
  struct PlainSub {
    ReadLanes r;
    vxsimd::F8 incL, incR, gL, gR, pos;
    vxsimd::M8 on;
    vxsimd::I8 at;
    // With drift: the unscaled steps and what scales them each sample.
    vxsimd::F8 rawL, rawR, driftRate, driftCents, pitch;
    vxsimd::M8 drift, usePitch;
    HeldSub held;
  };
  struct PlainSetup {
    static constexpr int kMaxSubs = kSubVoices;
    PlainSub sub[kMaxSubs];
    int count = 0;
    unsigned activeBits = 0;
    bool stereo = false;
    bool multi = false;
    // Some sounding lane drifts: the steps are formed each sample.
    bool drift = false;
    bool useShared = false;
    float shared = 1.0f;
    // The phases live in sub[].held until the held plan ends.
    bool held = false;
  };
  // first is the lowest sounding lane, count its sub-voices (at most kMaxSubs).
  void laneRenderPlainSetup_(int osc, const std::uint8_t* laneActive, int first, int count);
  // The reads of the oscillator's last set-up into outL/outR (0 on silent lanes).
  void laneRenderPlainOut_(int osc, float* outL, float* outR);
  PlainSetup plainSetup[kOsc];

  // ---- the held plan (OscRender.cpp) ---------------------------------------
  // While the voice core's source plan holds, the samples' state that only
  // the plan itself touches is kept here in eight-lane form and written back
  // to the lane-major tables once, when the plan or the block ends: the
  // plain reads' phases, the lanes' last oscillator outputs and the
  // frozen-sample counts of the silent oscillators.
  struct HeldPlan {
    vxsimd::F8 outL[kOsc], outR[kOsc];
    // The 8 x 3 cells counting frozen samples, the samples not yet added to
    // them, and how many may wait before a count could reach its wrap.
    std::uint32_t frozenCells = 0;
    std::int32_t frozenPending = 0;
    std::int32_t frozenRoom = 0;
    unsigned activeBits = 0;
    bool on = false;
    // outL/outR hold the lanes' last outputs.
    bool outs = false;
    // Every active lane's unison matrix weight was found on its target (kept
    // in onsetRest), its velocity glide at rest.
    bool onsetsAtRest = false;
    vxsimd::F8 onsetRest[kOsc];
    bool velAtRest = false;
    // The DC blockers of the taps and ring products ([pair] is lower + higher - 1),
    // eight lanes wide while tails is set, written back when the plan ends.
    vxsimd::F8 tapX[kOsc][2], tapY[kOsc][2], ringX[kOsc][2], ringY[kOsc][2];
    bool tails = false;
  };
  HeldPlan heldPlan;
  // Takes the oscillator's last plain set-up (laneRenderPlainOut_ ran on
  // it) into its held form, the phases read from the lane-major tables.
  void holdPlainRender_(int osc);
  // One sample of the held plain render: the sums of every sub-voice read,
  // and the phases advanced, exactly as laneRenderPlainOut_ gives them.
  void heldPlainRender_(int osc, vxsimd::F8& outL, vxsimd::F8& outR);
  // Writes the held state back and ends the held plan.
  void endHeldPlan();
  // Adds the pending frozen samples to their counts.
  void flushHeldFrozen();
  // Set by laneRenderOsc_: the oscillator's last accepted render was the plain one.
  std::uint8_t lanePlainTaken[kOsc] = {};
  // Whether a lane's oscillator is silent this sample (the weight rule).
  bool laneSilent(int lane, int osc, const float* laneOscGain, const float* oscGain, bool gainPerLane) const;
  bool oscNeeded(int osc) const { return oscFmSource[osc] || oscRingPair[osc] || oscFeedback[osc] > 1e-6f; }

private:
  // Clears syncCorrecting once no restart or residue of the lane's oscillator is left.
  void clearSyncCorrectionIfDone_(int lane, int osc);
  void tickWarpSmoothingMoving_();
  void writeSubWarpAmounts_(int lane, int osc, float spread);
  // Table binding.
  void snapshotOldTable_(int osc, int lane);
  // Unison.
  void rebuildWeights_(int lane, int osc, float& f, float& g, float& h) const;
  // Frame position.
  void updateFrameTargets_(const LaneInputs& in, int lane, int osc, float pos);
};

} // namespace vxnode
