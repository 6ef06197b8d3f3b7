#pragma once
// The mono biquad section of the effects. Its response-type numbering is
// shared with the eight-lane biquad of the voice filters.
#include <cstdint>

namespace vxnode {

class Biquad {
public:
  enum Type : std::int32_t {
    kLowPass = 0,
    kHighPass = 1,
    kBandPass = 2, // 0 dB at the centre
    kNotch = 3,
    kPeak = 4,
    kLowShelf = 5,
    kHighShelf = 6,
    kAllPass = 7,
  };
};

} // namespace vxnode
