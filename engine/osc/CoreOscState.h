#pragma once
// Oscillator and noise state of a voice core: what the source stage, the
// oscillator render, the output chain and the noise layer keep between ticks.
// Per-lane per-oscillator values are lane-major (lane * 3 + oscillator).
#include <cstdint>

#include "engine/simd/Vec8.h"

namespace vxnode {

class Wavetable;

struct CoreOscState {
  static constexpr int kOsc = 3;
  static constexpr int kLanes = 8;
  static constexpr int kSubVoices = 16;

  // Bound tables: the frame data an oscillator reads, its shape, and the
  // engine's hold bookkeeping of the table slot.
  const float* oscFrames[kOsc] = {};
  std::int32_t oscFrameLength[kOsc] = {};
  std::int32_t oscFrameCount[kOsc] = {};
  const Wavetable* oscBoundTable[kOsc] = {};
  std::int32_t oscBoundLibIndex[kOsc] = {-1, -1, -1};
  std::int32_t oscHeldSlot[kOsc] = {-1, -1, -1};
  std::uint8_t oscBound[kOsc] = {};
  std::int32_t oscSourceMode[kOsc] = {};

  // Hand-over of the vectorised oscillator path, zeroed per block.
  std::uint8_t laneHandover[kLanes * kOsc] = {};
  std::int32_t laneRenderStamp[kOsc] = {};

  // Custom unison count per lane and oscillator, and the per-lane unison
  // sub-voice table.
  std::int32_t uniCustomCount[kLanes][kOsc] = {};
  float uniSubTable[kLanes][kOsc][kSubVoices] = {};

  // Phase of each lane's oscillator, in cycles.
  double lanePhase[kLanes * kOsc] = {};

  // Random states of the noise layer.
  std::uint32_t noiseRandState = 0x1234567u;
  std::uint32_t laneNoiseState[kLanes] = {};
};

} // namespace vxnode
