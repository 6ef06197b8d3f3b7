#pragma once
// Eight-lane 2x polyphase IIR half-band filter of the voice filter stage: two
// chains of first-order all-passes on eight-float vectors, one voice per lane.
// One instance serves as an up-sampler (one in, two out) or a down-sampler.
#include "engine/simd/Vec8.h"

namespace vxnode {

// The twelve half-band coefficients of every 2x up- and down-sampler.
inline constexpr double kHalfband12[12] = {0.0366815031, 0.136547625, 0.274631768, 0.423138618,
                                           0.561098695,  0.677540064, 0.769741833, 0.839889646,
                                           0.89226079,   0.931541979, 0.962094545, 0.987816393};

template <int NC>
class alignas(32) PolyHalfband2x {
public:
  static_assert(NC > 0 && NC % 2 == 0, "an even number of coefficients");
  using F8 = vxsimd::F8;

  void setCoefs(const double* c) {
    for (int i = 0; i < NC; ++i) coef[i] = F8(static_cast<float>(c[i]));
  }
  void clear() {
    for (F8& v : in) v = F8::zero();
    for (F8& v : y) v = F8::zero();
  }
  // Zeroes one lane of every state with a blend, never through memory.
  void clearLane(int lane) {
    if (lane < 0 || lane > 7) return;
    const vxsimd::M8 gone = vxsimd::M8::fromBits(1u << lane);
    const F8 zero = F8::zero();
    for (F8& v : in) v = vxsimd::select(gone, zero, v);
    for (F8& v : y) v = vxsimd::select(gone, zero, v);
  }
  // One input sample gives two sub-samples, earlier first.
  void upsample(F8 v, F8& first, F8& second) {
    first = v;
    second = v;
    run(first, second);
  }
  // Two sub-samples, s1 earlier, give one output sample.
  F8 downsample(F8 s1, F8 s2) {
    run(s2, s1);
    return (s2 + s1) * F8(0.5f);
  }

  // Runs the even chain on `even` and the odd chain on `odd`, side by side.
  // A section's input is the output of the section before it in its chain,
  // so a section's previous input is that section's previous output: only
  // the first pair keeps its inputs.
  void run(F8& even, F8& odd) {
    F8 prevEven = in[0], prevOdd = in[1];
    in[0] = even;
    in[1] = odd;
    for (int i = 0; i < NC; i += 2) {
      const F8 lastEven = y[i], lastOdd = y[i + 1];
      even = (even - lastEven) * coef[i] + prevEven;
      odd = (odd - lastOdd) * coef[i + 1] + prevOdd;
      y[i] = even;
      y[i + 1] = odd;
      prevEven = lastEven;
      prevOdd = lastOdd;
    }
  }

  F8 coef[NC] = {};
  F8 in[2] = {};  // previous input of each chain
  F8 y[NC] = {};  // previous output of each section
};

} // namespace vxnode
