#pragma once
// A monophonic grain cloud: starts short windowed grains (at most 64 at once)
// from a sample source at a given density, reads each with four-point
// interpolation at its own speed, direction, level and pan, and returns one
// stereo sample per tick. It can pre-render a whole block speculatively and
// take it back when the owner consumed less of it than planned.
//
// Everything runs on the owner's render thread without locks or allocation;
// only the display snapshot (vis*) is read by another thread, element by
// element, as relaxed atomics.
#include "engine/core/SampleView.h"

#include <atomic>
#include <cstdint>

namespace vxnode {

// Scale from a full-resolution position to a level of octave i (index i & 15).
inline constexpr double kSbMipInv[16] = {1.0,        0.5,         0.25,        0.125,        0.0625,       0.03125,
                                         0.015625,   0.0078125,   0.00390625,  0.001953125,  0.0009765625, 0.00048828125,
                                         0.000244140625, 0.0001220703125, 0.00006103515625, 0.000030517578125};

namespace grainkernel {
inline constexpr int kHannSize = 1024;
enum Shape { kHann = 0, kGaussian = 1, kRectangle = 2, kTukey = 3, kTriangle = 4 };
// Process-wide Hann table, h[i] = 0.5 (1 - cos(2 pi i / 1023)), built once.
const float* hannLut();
// Window gain of a shape at phase 0..1 (shapes outside 1..4 read the Hann table).
float window(int shape, float phase);
// The parabolic sine used for pans and tapers (argument wrapped into -pi..pi).
float parabolicSine(float a);
} // namespace grainkernel

// A grain reads one level of its source for its whole life, so it keeps only
// that level, not the whole view: 64 slots of every grain voice of every core
// would otherwise hold 168 bytes each of levels they never read.
struct GrainSlot {
  const float* dataL = nullptr; // the level the grain reads (left or mono)
  const float* dataR = nullptr; // its right samples; null for mono
  std::int32_t length = 0;      // samples of that level
  std::int32_t octave = 0;      // octaves below full resolution
  float regionStart = 0.0f;     // region in full-resolution samples
  float regionEnd = 0.0f;
  double readPos = 0.0;       // full-resolution samples
  float readInc = 1.0f;       // negative for a reversed grain
  float winPhase = 0.0f;
  float winInc = 1.0f;
  float gainL = 1.0f;
  float gainR = 1.0f;
  std::int32_t level = 0;       // index of that level in the source's view
  std::uint8_t active = 0;
};

class GrainVoice {
public:
  static constexpr int kSlots = 64;
  static constexpr int kSavedSlots = 16;
  static constexpr int kMaxSpecFrames = 256;
  static constexpr std::uint32_t kDefaultSeed = 0xA5A5BEEFu;

  GrainVoice();
  GrainVoice(const GrainVoice&) = delete;
  GrainVoice& operator=(const GrainVoice&) = delete;

  void prepare(double rate);
  // Ends every grain and clears the spawn clock and display; reset also
  // rewinds the scan and stops spawning.
  void reset();
  void flushGrains();
  // Starts a note: the first tick afterwards starts a grain at once.
  void primeNote(int midiNote, float cents);
  // A legato key change: the cloud plays on at the new key.
  void retuneNote(int midiNote, float cents) {
    note = midiNote;
    tuneCents = cents;
  }
  void tick(float& left, float& right);
  bool specBegin(int frames);
  void specEnd();
  // 1 / sqrt(expected overlap) for a density and grain size; owners that
  // change either store the result in overlapNorm.
  static float overlapNormFor(float density, float sizeMs);
  bool sourceUsable() const;

  // Parameters, written directly by the owners between calls.
  float sampleRate = 48000.0f;
  std::int32_t follow = 0;
  double followPhase = 0.0;
  const SampleView* source = nullptr;
  const SampleStack* sourceStack = nullptr;
  float stackPos = 0.0f;
  float tablePos = -1.0f;
  float pitchOffset = 0.0f;
  float regionStart = 0.0f, regionEnd = 1.0f;
  float density = 30.0f;
  float sizeMs = 120.0f;
  float position = 0.0f;
  float scan = 0.0f;
  float jitter = 0.0f;
  float spray = 0.2f;
  float pitch = 0.0f;
  float octaveChance = 0.0f;
  float reverseChance = 0.0f;
  float stereoSpread = 0.5f;
  std::int32_t shape = 0;
  std::int32_t note = -1;
  float tuneCents = 0.0f;

  // Cached increments and their keys.
  float followInc = 0.0f;
  float followKeySemis = 1e30f, followKeySrcRate = 0.0f, followKeyRate = 0.0f, followKeyRegion = 0.0f,
        followKeyScan = 1e30f;
  float scanInc = 0.0f;
  float scanKey = 1e30f, scanKeyRate = 0.0f;
  double scanPhase = 0.0;

  // Spawn clock and output gain.
  float spawnFactor = 0.0f;
  float spawnCounter = 0.0f;
  float overlapNorm = 1.0f;
  float outGain = 1.0f;
  float outGainCoef = 0.004f;
  std::uint8_t outGainSet = 0;
  std::uint8_t spawnOn = 0;
  std::uint32_t rng = kDefaultSeed;
  std::int32_t rootOverride = -1;

  GrainSlot slots[kSlots];
  std::uint64_t activeMask = 0;

  // Display snapshot.
  std::atomic<float> visPos[kSlots] = {};
  std::atomic<float> visPhase[kSlots] = {};
  std::atomic<float> visPan[kSlots] = {};
  std::atomic<std::uint8_t> visActive[kSlots] = {};
  std::atomic<std::int32_t> visGeneration{0};
  std::int32_t visCounter = 0;

  // Speculative block.
  std::uint8_t specValid = 0, specRecording = 0, specOverflow = 0;
  std::int32_t specLen = 0, specRead = 0, specSavedCount = 0;
  std::uint64_t specLiveMask = 0, specSavedMask = 0;
  float savedSpawnCounter = 0.0f, savedSpawnFactor = 0.0f, savedOutGain = 1.0f;
  std::uint8_t savedOutGainSet = 0;
  std::uint32_t savedRng = 0;
  double savedScanPhase = 0.0, savedFollowPhase = 0.0;
  std::int32_t savedVisCounter = 0;
  double specReadPos[kSlots] = {};
  float specWinPhase[kSlots] = {};
  std::uint8_t specSavedIndex[kSavedSlots] = {};
  GrainSlot specSavedSlots[kSavedSlots];
  float specLeft[kMaxSpecFrames] = {};
  float specRight[kMaxSpecFrames] = {};

private:
  void spawnGrain_(float lengthSamples);
  // Semitones from the source's root key (or the override) to the note, with its tuning.
  float keySemis_(const SampleView& v) const;
  // The rate at which the source plays at its root key (the engine rate when unset).
  float sourceRateOf_(const SampleView& v) const;
  void specRollback_();
  // Calls f(live field, its block-start copy) for every scalar a roll-back restores.
  template <class F> void pairBlockStart_(F&& f);
  float draw_();
};

} // namespace vxnode
