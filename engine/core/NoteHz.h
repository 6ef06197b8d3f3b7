#pragma once
#include <cmath>

namespace vxnode {

// Equal-tempered frequency of a note number, A4 (69) at 440 Hz.
inline double equalTemperedHz(int note) {
  constexpr double kA4Hz = 440.0;
  constexpr int kA4Note = 69;
  constexpr double kSemisPerOctave = 12.0;
  return kA4Hz * std::exp2((note - kA4Note) / kSemisPerOctave);
}

} // namespace vxnode
