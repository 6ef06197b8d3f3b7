#pragma once
// Eight-lane 2x polyphase IIR half-band filter: two chains of first-order
// all-pass sections (even coefficients in chain A, odd in chain B). One
// instance serves as an up-sampler (one in, two out) or a down-sampler.
#include "engine/simd/Vec8.h"

namespace vxnode {

// The twelve half-band coefficients of every 2x up- and down-sampler.
inline constexpr float kHalfband12[12] = {0.0366815031f, 0.136547625f, 0.274631768f, 0.423138618f,
                                          0.561098695f,  0.677540064f, 0.769741833f, 0.839889646f,
                                          0.89226079f,   0.931541979f, 0.962094545f, 0.987816393f};

template <int NC>
class alignas(32) PolyHalfband2x {
public:
  using F8 = vxsimd::F8;

  void setCoefs(const float* c) {
    for (int i = 0; i < NC; ++i) coef[i] = F8(c[i]);
  }
  void clear() {
    for (int i = 0; i < NC; ++i) x[i] = y[i] = F8::zero();
  }
  void clearLane(int lane) {
    if (lane < 0 || lane > 7) return;
    for (int i = 0; i < NC; ++i) {
      x[i].setLane(lane, 0.0f);
      y[i].setLane(lane, 0.0f);
    }
  }
  // One input sample gives two sub-samples, earlier first.
  void upsample(F8 v, F8& first, F8& second) {
    F8 a = v, b = v;
    for (int i = 0; i < NC; i += 2) {
      a = section_(i, a);
      b = section_(i + 1, b);
    }
    first = a;
    second = b;
  }
  // Two sub-samples, s1 earlier, give one output sample.
  F8 downsample(F8 s1, F8 s2) {
    F8 a = s2, b = s1;
    for (int i = 0; i < NC; i += 2) {
      a = section_(i, a);
      b = section_(i + 1, b);
    }
    return F8(0.5f) * (a + b);
  }

  F8 coef[NC];
  F8 x[NC];
  F8 y[NC];

private:
  F8 section_(int i, F8 in) {
    const F8 o = (in - y[i]) * coef[i] + x[i];
    x[i] = in;
    y[i] = o;
    return o;
  }
};

} // namespace vxnode
