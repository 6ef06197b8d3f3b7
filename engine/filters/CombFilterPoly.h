#pragma once
// Tuned feedback comb over eight lanes: a fractional delay line per lane whose
// loop delay is tuned to the lane's cutoff, with damping and a fixed 5 kHz
// low-pass in the loop, soft saturation, polarity and left/right cross-feed.
// The delay memory is one block for all lanes, taken at preparation. While it
// holds no memory (never prepared, or the request failed) the comb passes its
// input through.
#include "engine/filters/FilterMath.h"

#include <cstddef>
#include <cstdint>

namespace vxnode {

class alignas(32) CombFilterPoly {
public:
  static constexpr float kMaxFeedback = 0.995f;
  static constexpr float kMaxDamp = 0.95f;
  static constexpr float kMaxCross = 0.95f;
  static constexpr float kMinDelay = 4.0f;

  CombFilterPoly();
  ~CombFilterPoly();
  CombFilterPoly(const CombFilterPoly&) = delete;
  CombFilterPoly& operator=(const CombFilterPoly&) = delete;

  void prepare(double rate);
  void reset();
  void setDamp(float amount);
  float tunedDelay_(float freq) const;
  // A note start on one lane: the lane restarts tuned to the cutoff, without glide.
  void snapLane(int lane, float cutoff);
  // The owner's per-lane cutoff push: the delay glides toward the new tuning.
  void setLaneFreq(int lane, float hz) {
    if (lane < 0 || lane > 7) return;
    targetDelay[lane] = tunedDelay_(hz);
    laneFreq[lane] = hz;
  }
  F8 tick(F8 x);
  bool hasMemory() const { return delayMemory != nullptr; }

  float* delayMemory = nullptr;
  std::uint64_t capacity = 0;
  std::uint8_t written = 0;
  std::uint8_t clearPending = 0; // the memory is cleared before the next tick reads it
  std::uint8_t pageBacked = 0;
  I8 writePos;
  F8 dampState;
  F8 lowpassState;
  F8 crossIn;
  std::int32_t laneLength = 0;
  alignas(32) std::int32_t laneBase[8] = {};
  alignas(32) float targetDelay[8] = {};
  alignas(32) float laneFreq[8] = {};
  F8 delay;
  float delayGlide = 0.0f;
  float lowpassCoef = 0.5f;
  float polarity = 1.0f;
  float feedback = 0.5f;
  float feedbackTarget = 0.5f;
  float feedbackGlide = 1.0f;
  float feedbackGlideTime = 0.02f;
  std::uint8_t feedbackGlideOn = 0;
  alignas(32) float feedbackBoost[8] = {};
  float damp = 0.5f;
  float dampRate = 88200.0f;
  float dampCoef = 0.5f;
  float mix = 1.0f;
  float cross = 0.0f;
  double sampleRate = 44100.0;

private:
  void releaseMemory_();
  void clearLaneMemory_(int lane);
  float dampCoefFor_(float amount) const;
};

} // namespace vxnode
