#pragma once
// Per-voice modulation of a voice core: six voice envelopes in ADSR and
// multi-point form, three filter envelopes, eight LFOs, and the values the
// tick hands on to the amplifier.
#include <cstdint>

#include "engine/mod/AdsrEnv.h"
#include "engine/mod/Lfo.h"
#include "engine/mod/MultiPointEnv.h"
#include "engine/simd/Vec8.h"

namespace vxnode {

struct CoreModState {
  static constexpr int kEnvs = 6;
  static constexpr int kFilterEnvs = 3;
  static constexpr int kLfos = 8;
  static constexpr int kLanes = 8;
  static constexpr int kModeMultiPoint = 1;

  AdsrEnvPoly env[kEnvs];
  MultiPointEnvPoly mpEnv[kEnvs];
  std::int32_t envMode[kEnvs] = {};
  AdsrEnvPoly filterEnv[kFilterEnvs];
  LfoPoly lfo[kLfos];

  // Outputs of this sample: each envelope's lane levels, the start-ramp gain
  // of ENV 1, and the left and right amplitude-modulation gains.
  vxsimd::F8 envValue[kEnvs];
  vxsimd::F8 startRampGain = vxsimd::F8::broadcast(1.0f);
  vxsimd::F8 ampModL = vxsimd::F8::broadcast(1.0f);
  vxsimd::F8 ampModR = vxsimd::F8::broadcast(1.0f);

  // ENV 1 start ramp: length in samples and per-lane counters.
  std::int32_t startRampLen = 48;
  std::int32_t startRampCount[kLanes] = {};

  // Per-lane MPE inputs written by the engine's MPE stamp.
  float lanePressure[kLanes] = {};
  float laneSlide[kLanes] = {};
};

} // namespace vxnode
