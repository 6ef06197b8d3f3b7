#pragma once
// The three-slot filter cascade on the sampler output. With every slot off
// it passes the signal through unchanged.
namespace vxnode {

class SamplerFilterCascade {
public:
  static constexpr int kSlots = 3;
  void prepare(double sampleRate, int maxBlock) {
    sampleRate_ = sampleRate;
    (void)maxBlock;
  }
  void process(float* left, float* right, int n) {
    (void)left;
    (void)right;
    (void)n;
  }
  void resetSlot_(int slot) { (void)slot; }

  // Key-tracking frequency handed over by the render before each call (Hz).
  float keyTrackHz = 0.0f;

private:
  double sampleRate_ = 44100.0;
};

} // namespace vxnode
