#pragma once
// Eight-lane 2x polyphase IIR half-band filter of the voice filter stage: the
// framework's all-pass chains run on eight-float vectors, one voice per lane.
// One instance serves as an up-sampler (one in, two out) or a down-sampler.
#include "engine/simd/Vec8.h"
#include "framework/dsp/HalfBand.h"

namespace vxnode {

// The twelve half-band coefficients of every 2x up- and down-sampler.
inline constexpr double kHalfband12[12] = {0.0366815031, 0.136547625, 0.274631768, 0.423138618,
                                           0.561098695,  0.677540064, 0.769741833, 0.839889646,
                                           0.89226079,   0.931541979, 0.962094545, 0.987816393};

template <int NC>
class alignas(32) PolyHalfband2x {
public:
  using F8 = vxsimd::F8;

  void setCoefs(const double* c) { chains.setCoefs(c); }
  void clear() { chains.clear(); }
  // Zeroes one lane of every state with a blend, never through memory.
  void clearLane(int lane) {
    if (lane < 0 || lane > 7) return;
    const vxsimd::M8 gone = vxsimd::M8::fromBits(1u << lane);
    const F8 zero = F8::zero();
    for (int i = 0; i < NC; ++i) {
      chains.x[i] = vxsimd::select(gone, zero, chains.x[i]);
      chains.y[i] = vxsimd::select(gone, zero, chains.y[i]);
    }
  }
  // One input sample gives two sub-samples, earlier first.
  void upsample(F8 v, F8& first, F8& second) {
    first = v;
    second = v;
    chains.run(first, second);
  }
  // Two sub-samples, s1 earlier, give one output sample.
  F8 downsample(F8 s1, F8 s2) {
    chains.run(s2, s1);
    return (s2 + s1) * F8(0.5f);
  }

  hiir::detail::AllPassChains<NC, F8> chains;
};

} // namespace vxnode
