#pragma once
// Pitch correction by pitch-synchronous overlap-add: grains two periods
// long, cut at whole input periods and laid out at the output period, move
// the pitch without changing the length; a snap pulls the detected pitch
// toward the nearest note of a scale. The dry path is delayed by the
// latency so dry and wet stay aligned. Rings are sized in prepare.
#include <cstdint>
#include <vector>

namespace vxscale {
// Pitch classes of a "Pitch Quantize" scale (1..11) on a root (0..11):
// the count written to out; 12 classes (chromatic) for item 0 or below.
int absolutePcs(int scaleItem, int rootItem, int out[12]);
} // namespace vxscale

namespace vxnode {

class Psola {
public:
  static constexpr int kRing = 32768;

  void prepare(double sampleRate);
  void reset();
  void setPeriod(float samples) { period_ = samples; }
  void setVoiced(bool v) { voiced_ = v; }
  void setRatio(float r) { ratio_ = r; }
  void setMix(float m) { mix_ = m; }
  void setSnap(const int* classes, int count, float strength);
  // The ratio that pulls hz (shifted by shiftSemis) to the snap set.
  void applySnap(float hz, float shiftSemis);
  void process(const float* in, float* out, int n);

  int latency() const { return latency_; }
  float ratio() const { return ratio_; }
  int snapCount() const { return snapCount_; }

private:
  void placeGrain_();

  int holdLimit_ = 0;
  int unvoiced_ = 1 << 30;
  int checkCountdown_ = 0;
  bool periodic_ = false;
  double grainTimer_ = 0.0;
  double mark_ = 0.0;
  float outPeriod_ = 16.0f;
  float rate_ = 48000.0f;
  float wet_ = 0.0f;
  float wetCoef_ = 0.0f;
  std::vector<float> in_, out_;
  int write_ = 0;
  std::int64_t counter_ = 0;
  float markFraction_ = 0.0f;
  bool running_ = false;
  float period_ = 240.0f;
  float ratio_ = 1.0f;
  bool voiced_ = false;
  float mix_ = 1.0f;
  int latency_ = 2880;
  int snap_[12] = {};
  int snapCount_ = 0;
  float snapStrength_ = 0.0f;
};

} // namespace vxnode
