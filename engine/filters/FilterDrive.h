#pragma once
// The drive saturator in front of every voice filter model: pre-gain, tanh
// with first-order antiderivative anti-aliasing (the mean of tanh over the
// step from the previous input, through log cosh), make-up and blend.
#include "engine/filters/FilterMath.h"

namespace vxnode {

// One channel's memories of one filter and source group.
struct FilterDriveMemory {
  F8 inPrev;
  F8 memoKey;
  F8 memoValue;
  bool memoValid = false;
  void clear() { *this = FilterDriveMemory{}; }
};

// Per-filter inputs, computed by the smoothing from the lane drives.
struct FilterDriveInputs {
  F8 preGain = F8(1.0f);
  F8 makeup = F8(1.0f);
  F8 blend;
  bool fullyBlended = false;
};

namespace filterdrive {
// Below this every lane moves too little for the antiderivative quotient.
constexpr float kMinStep = 0.001f;
// log cosh per lane: a Taylor series below 0.5, a - ln 2 + log(1 + e^-2a) above.
F8 logCosh(F8 x);
// The anti-aliased tanh of x after p, updating the memories.
F8 saturate(F8 x, FilterDriveMemory& m);
} // namespace filterdrive

// One channel through the drive: v is the input before the pre-gain.
F8 driveChannel(F8 v, const FilterDriveInputs& in, FilterDriveMemory& m);

} // namespace vxnode
