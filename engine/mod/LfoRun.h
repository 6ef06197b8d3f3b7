#pragma once
// Per-voice LFOs stepped eight lanes at a time inside a core's block render.
//
// While a block renders, nothing but the tick reads or writes the LFO lanes'
// running state, so an LFO whose lanes all run plainly (one periodic shape in
// loop mode, past its delay and fade-in, free of the transport, no crossfade)
// keeps its lanes' phases, elapsed counts and last values in a record of the
// rendering thread and steps them all in vector registers; the lanes take the
// record's state back when the block ends. Any other LFO ticks lane by lane.
#include <array>
#include <numbers>

#include "engine/mod/Lfo.h"
#include "engine/simd/Vec8.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

// vxmod::fastSineCycle on eight lanes, each lane given its phase as a float:
// the same steps in the same order.
inline vxsimd::F8 fastSineCycles(vxsimd::F8 p) {
  using vxsimd::F8;
  using vxmath::single::kPi;
  using vxmath::single::kTwoPi;
  constexpr float kFivePiSq = 49.348026f;
  F8 x = F8(kTwoPi) * p;
  x = x - F8(kTwoPi) * vxsimd::floor(x / F8(kTwoPi) + F8(0.5f));
  const F8 ax = vxsimd::abs(x);
  const F8 q = ax * (F8(kPi) - ax);
  return F8(16.0f) * x * (F8(kPi) - ax) / (F8(kFivePiSq) - F8(4.0f) * q);
}

// One sample of LFO `index` (0..7) of the core now rendering, with the values
// LfoPoly::tick gives. `partner` says the caller reads the lanes' stereo
// partners after this tick: their state must then be the lanes' own.
const std::array<float, LfoPoly::kLanes>& tickLfoInBlock(LfoPoly& lfo, int index, bool partner);

// The end of the core's block render: every LFO that stepped from the record
// takes its state back into its lanes.
void endLfoBlock();

} // namespace vxnode
