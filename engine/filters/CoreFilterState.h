#pragma once
// Filter stage state of a voice core: routing, binds of the four source
// groups to the three filters with their crossfades, the filter-stage rate.
#include <cstdint>

namespace vxnode {

struct CoreFilterState {
  static constexpr int kFilters = 3;
  static constexpr int kGroups = 4;

  // Filter-stage rate: 1 single rate, 2 double rate; per-filter single-rate flags.
  std::int32_t stageRate = 2;
  std::int32_t singleRate[kFilters] = {};
  std::uint8_t runAtBaseRate = 0;
  // Rate the filter models run at: the sample rate, or twice it below 88,199 Hz.
  double filterRate = 88200.0;

  // Routing (0 serial, 1 parallel, 2 split) and binds, current and pending.
  std::int32_t routeMode = 0;
  std::int32_t pendingRouteMode = 0;
  std::uint8_t routePending = 0;
  std::uint8_t bind[kGroups][kFilters] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  std::uint8_t pendingBind[kGroups][kFilters] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  std::uint8_t bindPending[kGroups] = {};
  std::int32_t routeFade = 0;
  std::int32_t bindFade[kGroups] = {};
  std::int32_t fadeOutLen = 96;
  std::int32_t fadeInLen = 384;
  std::uint8_t fadeRunning = 0;

  float mix[kFilters] = {1.0f, 1.0f, 1.0f};
  std::int32_t silentSamples[kGroups] = {};
  std::uint8_t asleep[kGroups] = {};

  // Idle probing of the block render.
  std::uint8_t idleProbe = 0;
  std::uint8_t probe[6] = {};
};

} // namespace vxnode
