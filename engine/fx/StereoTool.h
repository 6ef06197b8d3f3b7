#pragma once
// The stereo tool: width, mid level, balance and a bass-mono high-pass on the
// side signal, mixed with the input by its wet share.
#include <array>

#include "engine/core/Biquad.h"

namespace vxnode {

class StereoTool {
public:
  static constexpr int kMaxChunk = 64;

  // Smoothed values in use and their targets.
  float widthNow = 1.0f, midNow = 1.0f, balanceNow = 0.0f, mixNow = 0.0f;
  float width = 1.0f, mid = 1.0f, balance = 0.0f, mix = 0.0f;
  // The bass-mono filter's engage level (0..1).
  float bassMonoOn = 0.0f;

  void prepare(double rate);
  void reset();
  // Bass-mono corner 0..500 Hz; above 1 Hz the side signal is high-passed.
  void setBassMonoHz(float hz);
  float bassMonoHz() const { return bassMonoHz_; }
  void clearFilters();
  // Processes at most kMaxChunk samples in place.
  void processChunk_(float* left, float* right, int n);

private:
  void designHighPass_(float hz);

  double sampleRate_ = 44100.0;
  float bassMonoHz_ = 0.0f;
  float engageCoef_ = 0.0f;
  std::array<Biquad, 2> hp_{};
};

} // namespace vxnode
