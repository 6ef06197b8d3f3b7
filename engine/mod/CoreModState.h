#pragma once
// Per-voice modulation of a voice core: six voice envelopes in ADSR and
// multi-point form, three filter envelopes, eight LFOs with smoothing and
// stereo partners, the 96 modulation slots with their usage scan, and the
// per-lane, per-destination accumulators the consumers read.
#include <array>
#include <cstdint>

#include "engine/mod/AdsrEnv.h"
#include "engine/mod/Lfo.h"
#include "engine/core/ModIds.h"
#include "engine/mod/ModMatrix.h"
#include "engine/mod/MultiPointEnv.h"
#include "engine/simd/Vec8.h"

namespace vxnode {

struct CoreModState {
  static constexpr int kEnvs = 6;
  static constexpr int kFilterEnvs = 3;
  static constexpr int kLfos = 8;
  static constexpr int kLanes = 8;
  static constexpr int kSlots = kVoiceSlots;
  static constexpr int kModeMultiPoint = 1;
  static constexpr int kRemapCurves = 16;
  static constexpr float kUnsetState = 1e9f;

  // One per-voice slot (voice source and destination ids).
  struct Slot {
    std::int32_t source = 0;
    std::int32_t dest = 0;
    float depth = 0.0f;
    std::uint8_t polarity = 0;
    float curve = 0.0f;
    std::uint8_t stereo = 0;
    std::int32_t remap = -1;
    std::int32_t depthModSource = 0;
    float depthModAmount = 0.0f;
  };

  AdsrEnvPoly env[kEnvs];
  MultiPointEnvPoly mpEnv[kEnvs];
  std::int32_t envMode[kEnvs] = {};
  AdsrEnvPoly filterEnv[kFilterEnvs];
  LfoPoly lfo[kLfos];
  // Opens or closes the rest hold of every ADSR envelope for one block render.
  void holdEnvelopeRests(bool on) {
    for (AdsrEnvPoly& e : env) e.holdRest(on);
    for (AdsrEnvPoly& e : filterEnv) e.holdRest(on);
    settleRestTicks();
  }

  // Outputs of this sample: each envelope's lane levels, the filter
  // envelopes, the start-ramp gain of ENV 1, and the left and right
  // amplitude-modulation gains.
  vxsimd::F8 envValue[kEnvs];
  vxsimd::F8 fenvValue[kFilterEnvs];
  vxsimd::F8 startRampGain = vxsimd::F8::broadcast(1.0f);
  vxsimd::F8 ampModL = vxsimd::F8::broadcast(1.0f);
  vxsimd::F8 ampModR = vxsimd::F8::broadcast(1.0f);
  // Set while both amplitude gains are exactly 1 (no slot is active).
  std::uint8_t ampModUnity = 1;

  // ENV 1 start ramp: length in samples, per-lane remaining count and start level.
  std::int32_t startRampLen = 48;
  std::int32_t startRampCount[kLanes] = {};
  float startLevel[kLanes] = {};
  // Lanes restarted while they sounded (a start level above the floor):
  // over the ramp their gains crossfade from the ones they had, by the
  // ramp's smoothstep of this sample; set while some lane does.
  vxsimd::F8 startCarryMask = vxsimd::F8::zero();
  vxsimd::F8 startRampS = vxsimd::F8::broadcast(1.0f);
  std::uint8_t startCarryAny = 0;

  // Envelope scheduling: samples skipped while not needed, samples since the
  // inactive form moved, and the mode-switch crossfade.
  std::int32_t envSkip[kEnvs] = {};
  std::int32_t envOther[kEnvs] = {};
  std::int32_t fenvSkip[kFilterEnvs] = {};
  // While the envelopes rest the counts above move lazily: restTicks ticks
  // are not yet added to the counts restCounted names (bit e: envOther[e],
  // else envSkip[e]; bit kRestFenvBit + f: fenvSkip[f]), and the next count
  // to reach its catch-up does so at tick restFire of the run.
  static constexpr int kRestFenvBit = 8;
  std::int32_t restTicks = 0;
  std::int32_t restFire = 0;
  std::uint32_t restCounted = 0;
  // Adds the deferred ticks to their counts; none of them reaches its catch-up.
  void settleRestTicks() {
    if (restTicks == 0) return;
    for (int e = 0; e < kEnvs; ++e) (restCounted >> e & 1u ? envOther[e] : envSkip[e]) += restTicks;
    for (int f = 0; f < kFilterEnvs; ++f)
      if (restCounted >> (kRestFenvBit + f) & 1u) fenvSkip[f] += restTicks;
    restTicks = 0;
  }
  std::int32_t xfadeRemain[kEnvs] = {};
  std::int32_t xfadeLen = 240;
  vxsimd::F8 xfadeStart[kEnvs];
  std::uint8_t fenvNeeded[kFilterEnvs] = {1, 1, 1}; // filter on or cross-FM, from patch application

  // LFO tables: mono, channel 1 (right) and channel 2 (left) outputs.
  std::array<std::array<float, kLanes>, kLfos> lfoOut{}, lfoOut1{}, lfoOut2{};
  std::array<std::array<float, kLanes>, kLfos> lfoSmoothCoef{};
  // The smoothing amount each coefficient was made from (NaN: none yet).
  std::array<std::array<float, kLanes>, kLfos> lfoSmoothAmount{};
  std::array<std::array<std::array<float, kLanes>, kLfos>, 3> lfoSmoothState{};
  std::array<std::array<float, kLanes>, kLfos> lfoStereoOffset{};
  std::uint8_t lfoSmoothOn[kLfos] = {};
  std::uint8_t lfoStereoOn[kLfos] = {};
  std::uint8_t stereoLfo = 0;
  std::array<float, kLfos> wtStart{}, wtEnd{};
  std::uint8_t windowActive = 0;

  // Per-lane MPE inputs written by the engine's MPE stamp; pressure smoothing.
  float lanePressure[kLanes] = {};
  float laneSlide[kLanes] = {};
  float pressureSmoothed[kLanes] = {};
  float pressureCoef = 0.0014f;
  std::uint8_t pressureSnapped = 0;
  // Lanes whose new note takes its pressure at the next tick while the
  // other lanes of the awake core glide on (bit l: lane l).
  std::uint8_t pressureSnapLanes = 0;

  // Source values the core keeps (voice source id, lane); envelopes, LFOs,
  // keytrack and note number are computed.
  std::array<std::array<float, kLanes>, kNumVoiceSources> srcValue{};
  std::array<std::uint8_t, kNumVoiceSources> srcBipolar{};
  // The hand-over whose shared source values and marks these hold (0: none).
  std::uint64_t sharedStamp = 0;
  std::array<std::uint8_t, kEnvs> envBipolar{};
  std::array<float, kEnvs> envReach{};
  std::array<std::array<float, kLanes>, kEnvs> laneReach{};
  std::uint8_t perLaneReach = 0;
  const float* remapBank = nullptr;

  // Slots and their usage scan; each slot's curve worked out when it is set.
  std::array<Slot, kSlots> slots{};
  std::array<ModCurve, kSlots> slotCurve{};
  // Every slot at or past this index equals the empty slot.
  std::int32_t slotsWrittenEnd = 0;
  std::uint8_t slotBatch = 0;
  std::uint8_t layoutChanged = 0;
  std::array<std::int32_t, kSlots> activeSlots{};
  std::int32_t activeCount = 0;
  std::array<std::uint8_t, kNumVoiceDests> destUsed{};
  std::array<std::uint16_t, kNumVoiceDests> usedDests{};
  std::int32_t usedCount = 0;
  std::uint8_t envUsed[kEnvs] = {};
  std::uint8_t lfoUsed[kLfos] = {};
  std::uint8_t fenvUsed[kFilterEnvs] = {};
  std::uint8_t stereoNeeded = 0;
  std::uint8_t stereoLayoutChanged = 0;
  std::uint64_t layoutHash = 0;

  // Accumulators per voice destination: main, right and left channel, and
  // the stereo amplifier; their smoothing states.
  std::array<vxsimd::F8, kNumVoiceDests> accum{}, accumR{}, accumL{};
  vxsimd::F8 ampStereo;
  // The accumulators as patch application last found them, and a count
  // that moves whenever it finds them changed.
  std::array<vxsimd::F8, kNumVoiceDests> accumSeen{};
  std::uint32_t accumChanges = 0;
  // The lane applications that keep a key, by the destinations they read.
  // Each count moves only when a destination its reader reads was found
  // changed, so a key holding one ignores modulation meant for the others.
  enum AccumReader : int { kReadsPitch, kReadsEnvelopes, kReadsOscillators, kReadsEqualiser, kReadsFilters, kAccumReaders };
  std::array<std::uint32_t, kAccumReaders> accumReaderChanges{};
  // Moves at every write that may reach destinations outside usedDests (a
  // reset, a lane seed, a new layout or usage): while it stands, only the
  // used destinations can differ from accumSeen.
  std::uint32_t accumWideWrites = 1;
  std::uint32_t accumWideSeen = 0;
  std::array<vxsimd::F8, kNumVoiceDests> smooth{}, smoothR{}, smoothL{};
  vxsimd::F8 smoothAmp;
  float smoothCoef = 0.0f;
  std::uint8_t smoothedOnce[kLanes] = {};
  float ampRef = 0.7f; // from "Volume"

  // Slots are evaluated on all eight lanes at once when at least this many
  // lanes sound, lane by lane otherwise; both give the same sums.
  std::int32_t vectorMinLanes = 3;
  // Per-tick caches of the vector evaluation: each source's eight values and
  // reach, valid while their stamp equals the tick's.
  std::array<vxsimd::F8, kNumVoiceSources> srcCache{}, reachCache{};
  std::array<std::uint32_t, kNumVoiceSources> srcStamp{}, reachStamp{};
  std::uint32_t cacheStamp = 0;
};

} // namespace vxnode
