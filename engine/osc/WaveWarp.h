#pragma once
// Three-stage phase warp of one oscillator: maps a read phase in [0, 1) to
// another, bending, multiplying, quantising or windowing the waveform without
// changing pitch. Also answers the renders' side questions: the amplitude
// window some types impose, a bound on how much faster the warped phase can
// move (for mip-level choice), and the data that hides the step some types
// make where one cycle ends and the next begins (the cycle seam).
//
// A plain value type without heap memory. Queries are const but fill two
// caches, so one instance must not be queried from two threads at once.
// Whoever changes a stage's type or amount increments `version`.
#include "engine/simd/Vec8.h"

#include <cstdint>

namespace vxnode {

struct WaveWarp {
  enum Type : std::int32_t {
    kOff = 0,
    kPhaseDist = 1,
    kSkew = 2,
    kSync = 3,
    kBend = 4,
    kFibFold = 5,
    kPhi = 6,
    kPi = 7,
    kTesla = 8,
    kFormant = 9,
    kQuantize = 10,
    kSqueeze = 11,
    kPulse = 12,
    kSyncBipolar = 13,
    kBendBipolar = 14,
    kTypeCount = 15
  };
  static constexpr int kStages = 3;
  static constexpr int kMaxSeams = 3;
  static constexpr float kMaxSlope = 20.0f;

  // The editor's list of type names, indexed by type.
  static const char* const warpTypeLabels[kTypeCount];

  struct Stage {
    std::int32_t type = 0;
    float amount = 0.0f;
  };

  Stage stage[kStages];
  float rate = 0.0f; // |phase increment| x max(1, rate / 48 kHz): corner rounding width
  std::int32_t version = 0;
  mutable std::int32_t seamCacheVersion = 0;
  mutable float seamCacheDepth = -1.0f;
  mutable std::int32_t seamCacheStage = -1;
  mutable std::int32_t zoomCacheVersion = 0;
  mutable float zoomCache[kStages] = {-1.0f, -1.0f, -1.0f};

  // One stage of the given type at effective amount a; not necessarily
  // wrapped. fromNext evaluates the cycle-seam types as the next cycle would,
  // extended backwards. zoom <= 0 means "compute from a".
  static float applyOne(float x, int type, float a, bool fromNext, float width, float zoom);
  // Upper bound of the stage's slope.
  static float slopeOf_(int type, float a, float zoom);

  float warpAt(float x, float depth) const;
  float gainAt(float x, float depth) const;
  // warpAt plus at most one seam record (see the renders for how records are
  // combined). seamGain and gain may be null; gains are evaluated only when
  // seamGain is given.
  float warpSeams(float x, float depth, float* seamPhase, float* seamBlend, int& seamCount,
                  float* seamGain, float* gain) const;
  int lastCycOf_(float depth) const;
  // Product of the active stages' slope bounds, capped at kMaxSlope. amounts,
  // when given, replaces the three stored amounts.
  float maxSlope(float depth, const float* amounts) const;

  bool anyActive() const;
  bool anyCycleSeam() const;
  bool anyWindowed() const;
  bool anyCorner() const;

  // Helpers shared with the eight-lane form.
  static bool isBipolar(int type) { return type == kSqueeze || type == kSyncBipolar || type == kBendBipolar; }
  static float effectiveAmount(int type, float amount, float depth);
  static bool isActive(int type, float a);
  static bool isCycleSeamType(int type) { return type == kSync || type == kFibFold || type == kSyncBipolar; }
  static bool isZoomType(int type) { return type == kFormant || type == kSyncBipolar; }
  static float zoomOf(float a);
  // Window of a stage at phase x (1 for unwindowed types).
  static float windowOf(int type, float a, float x);
  // Zoom factor of stage i at the given depth and effective amount (-1 for non-zoom types).
  float stageZoom_(int i, float a, float depth) const;

  // One active stage as the chain sees it at a given depth.
  struct ActiveStage {
    int index;
    int type;
    float a;    // effective amount
    float zoom; // -1 for non-zoom types
  };
  // Calls f(const ActiveStage&) for every active stage from `from` on, in order.
  template <class F> void forEachActive_(float depth, int from, F&& f) const;
};

struct WaveWarpPoly {
  // applyOne on each of eight phases, with identical results.
  static vxsimd::F8 applyOnePf(vxsimd::F8 x, int type, float a, bool fromNext, float width, float zoom);
  // warpSeams at depth 1 on eight phases at once.
  static vxsimd::F8 warpSeamsPf(const WaveWarp& warp, vxsimd::F8 x, bool withGain, bool withSeams,
                                vxsimd::F8& seamPhase, vxsimd::F8& seamBlend, vxsimd::F8& gain,
                                vxsimd::F8& seamGain, bool& seamFound);
};

} // namespace vxnode
