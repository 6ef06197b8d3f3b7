#pragma once
// Nine slowly moving control values of the mono live input, each 0..1:
// spectral centroid, flux, the two strongest formant peaks, zero-crossing
// rate and four mel-cepstral coefficients. Fed sample by sample; analyses
// a 512-point frame every 128 samples. Nothing is allocated after prepare.
#include <array>

#include "framework/dsp/Fft.h"

namespace vxnode {

class SpectralFeatures {
public:
  static constexpr int kFrame = 512;
  static constexpr int kRing = 1024;
  static constexpr int kHop = 128;
  static constexpr int kBins = 256;
  static constexpr int kBands = 16;
  static constexpr int kOutputs = 9;
  enum Output { kCentroid, kFlux, kF1, kF2, kZcr, kMfcc0, kMfcc1, kMfcc2, kMfcc3 };

  void prepare(float featureRate);
  void feed(float x) {
    ring_[static_cast<std::size_t>(write_)] = x;
    write_ = (write_ + 1) % kRing;
    const int sign = x < 0.0f || x != x ? -1 : 1;
    if (prevSign_ != 0 && prevSign_ != sign) ++crossings_;
    prevSign_ = sign;
    if (++zcSamples_ >= zcWindow_) {
      const float z = static_cast<float>(crossings_) * rate_ / static_cast<float>(zcWindow_) / 24000.0f;
      out_[kZcr] = z < 0.0f ? 0.0f : (z > 1.0f ? 1.0f : z);
      crossings_ = zcSamples_ = 0;
    }
    if (++hop_ >= kHop) {
      hop_ = 0;
      analyse();
    }
  }
  void analyse();
  float output(int i) const { return out_[static_cast<std::size_t>(i)]; }

private:
  float rate_ = 48000.0f;
  std::array<float, kFrame> window_{};
  std::array<float, kRing> ring_{};
  std::array<float, kBins> prevMag_{};
  std::array<float, kBins + 1> mag_{};
  std::array<WDL_FFT_COMPLEX, kFrame> work_{};
  int write_ = 0;
  int hop_ = 0;
  int crossings_ = 0;
  int zcSamples_ = 0;
  int prevSign_ = 0;
  int zcWindow_ = 256;
  std::array<float, kBands + 2> melEdges_{};
  std::array<float, kOutputs> out_{};
};

} // namespace vxnode
