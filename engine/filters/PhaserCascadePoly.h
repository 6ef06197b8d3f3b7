#pragma once
// Up to four second-order all-pass stages in series over eight lanes, with a
// band-limited feedback path solved without a unit delay, mixed half and half
// with the input.
#include "engine/filters/FilterMath.h"

#include <cstdint>

namespace vxnode {

class alignas(32) PhaserCascadePoly {
public:
  static constexpr int kMaxStages = 4;
  static constexpr double kDefaultRate = 48000.0;

  PhaserCascadePoly();
  void update_();
  void reset();
  void clearLane(int lane);
  void setLaneFreq(int lane, float hz) { if (lane >= 0 && lane < 8) { freq[lane] = hz; dirty = 1; } }
  void setLaneFeedback(int lane, float fbAmount) { if (lane >= 0 && lane < 8) { feedback[lane] = fbAmount; dirty = 1; } }
  F8 tick(F8 x);
  void renderBlock(F8* values, int count) {
    for (int i = 0; i < count; ++i) values[i] = tick(values[i]);
  }

  double sampleRate = kDefaultRate;
  std::uint8_t dirty = 1;
  std::uint8_t invert = 0;
  std::int32_t stages = kMaxStages;
  alignas(32) float freq[8];
  alignas(32) float feedback[8] = {};
  F8 a1, a2, a3, k;
  F8 stageState1[kMaxStages], stageState2[kMaxStages];
  F8 fbState1, fbState2;
  F8 fbAmount, inGain, fbCoef1, fbCoef2;
};

} // namespace vxnode
