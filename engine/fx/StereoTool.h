#pragma once
// The stereo tool: width, mid level, balance and a bass-mono high-pass on the
// side signal, mixed with the input by its wet share.
#include <array>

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
  // A cookbook high-pass section in transposed direct form II.
  struct Section {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
    float tick(float x) {
      const float y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };
  void designHighPass_(float hz);

  double sampleRate_ = 44100.0;
  float bassMonoHz_ = 0.0f;
  float engageCoef_ = 0.0f;
  std::array<Section, 2> hp_{};
};

} // namespace vxnode
