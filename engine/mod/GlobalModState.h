#pragma once
// What the engine keeps between control chunks for its global modulation:
// chaos and random generators, smoothed LFO and source values, retrigger
// memory, smoothed destination offsets with the active list, the matrix's
// scratch arrays, the route cache and the per-sample pan and width values.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/mod/ExtraRoutes.h"
#include "engine/core/GlobalModParams.h"
#include "engine/mod/RandomGen.h"

namespace vxnode {

struct GlobalModState {
  static constexpr int kLfos = GlobalModParams::kLfos;
  static constexpr int kEnvs = GlobalModParams::kEnvs;
  // Smoothing groups of the source vector.
  enum Group { kPerformance = 0, kXy, kMpe, kMacros, kXMorph, kXMorph2, kArp, kGroups };

  ChaosSource chaos;
  RandomGenerators rand;
  std::array<float, RandomGenerators::kCount> randOut{};
  std::array<float, kLfos> lfoSmoothed{};
  std::array<double, kLfos> lfoPhaseCount{};
  std::array<bool, kLfos> lfoUsed{};
  std::array<bool, kEnvs> envNeeded{};
  std::array<float, kEnvs> envValue{};
  std::array<float, kEnvs> envMix{};
  std::array<float, kEnvs> retrigPrev{};

  std::array<float, kNumModSources> src{};
  std::array<float, kNumModSources> srcSmoothed{};
  std::array<std::uint8_t, kGroups> groupStarted{};
  std::array<std::uint8_t, kNumModSources> srcBipolar{};
  std::array<float, kNumModSources> srcScale{};

  std::array<float, kNumModDests> outA{}, outB{}, outC{}, outD{};
  std::array<float, kNumModDests> destSmoothed{};
  // outA without the routes the voices apply in their own slots, and its smoothing.
  std::array<float, kNumModDests> outShared{}, sharedSmoothed{};
  bool destSmoothInit = false;
  std::array<std::uint16_t, kNumModDests> activeList{};
  int activeCount = 0;
  std::array<std::uint8_t, kNumModDests> inList{};
  float voiceSmoothCoef = 0.0f;

  std::array<ExtraSlot, ExtraRouteList::kEngineRoutes> routeCache{};
  int routeCount = 0;

  // Per-sample values the master section reads, sized at preparation.
  std::vector<float> pan, widthOffset, widthMul, polyGain;

  // Multi-point shapes: the time scale of the last build per envelope.
  std::array<float, kEnvs> mpLastScale{};
  std::array<int, kEnvs> mpDriftCount{};
};

} // namespace vxnode
