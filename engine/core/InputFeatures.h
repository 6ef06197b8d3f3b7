#pragma once
// The features of the audio-input analysis that modulation reads as global
// sources: written by the analysis once per sub-block; at rest (pitch 0.5,
// the others 0) while none runs.
#include <array>

namespace vxnode {

struct InputFeatures {
  static constexpr int kCoefficients = 4;
  float pitch = 0.5f;      // tracked pitch, 0..1 (notes 21..127); 0.5 at rest
  float confidence = 0.0f; // 0..1
  float envelope = 0.0f;   // input level, 0..1
  float brightness = 0.0f;
  float flux = 0.0f;
  float formant1 = 0.0f;
  float formant2 = 0.0f;
  float zeroCrossing = 0.0f;
  std::array<float, kCoefficients> coef{};
};

} // namespace vxnode
