#pragma once
#include <cmath>

#include "framework/dsp/MathConstants.h"

namespace vxnode {

// Equal-tempered frequency of a note number, A4 (69) at 440 Hz.
inline double equalTemperedHz(int note) {
  constexpr double kA4Hz = 440.0;
  constexpr int kA4Note = 69;
  using vxmath::kSemisPerOctave;
  return kA4Hz * std::exp2((note - kA4Note) / kSemisPerOctave);
}

} // namespace vxnode
