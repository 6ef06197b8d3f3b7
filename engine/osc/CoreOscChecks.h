#pragma once
// Index checks shared by the oscillator state's source files.
#include "engine/osc/CoreOscState.h"

namespace vxnode::coreosc {

inline bool validOsc(int o) { return o >= 0 && o < CoreOscState::kOsc; }
inline bool validLane(int l) { return l >= 0 && l < CoreOscState::kLanes; }

} // namespace vxnode::coreosc
