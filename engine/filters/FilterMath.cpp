#include "engine/filters/FilterMath.h"

#include <immintrin.h>

namespace vxnode {

namespace {

// The C library's single-precision tanh and the expm1 it is made of, eight
// lanes at once with the same operations in the same order, so every lane
// gets the bits std::tanh gives (the test compares them over the whole
// float range). Each lane's branch is worked out for every lane and the
// lane's own is selected.
I8 addExponent(I8 bits, I8 k) { return bits + vxsimd::shiftLeft(k, 23); }

// expm1 for the arguments tanh hands it: 2|x| in [2, 44) and -2|x| in
// (-2, 0). That keeps every lane below the overflow filter and away from
// the k = 1 branch.
F8 expm1ForTanh(F8 x) {
  const F8 one(1.0f), lnHi(6.9313812256e-01f), lnLo(9.0580006145e-06f);
  const I8 hx = vxsimd::bitsOf(x) & I8(0x7fffffff);
  const M8 negative = x < F8::zero();
  // Reduction by k ln2: k = +-1 between a half and one and a half ln2, the
  // rounded quotient beyond, 0 below (where the reduction leaves x as it is).
  const I8 rounded = vxsimd::toIntTrunc(F8(1.4426950216e+00f) * x + vxsimd::select(negative, F8(-0.5f), F8(0.5f)));
  const I8 unit = vxsimd::select(negative, I8(-1), I8(1));
  const M8 reduced = hx > I8(0x3eb17218);
  const I8 k = vxsimd::select(reduced, vxsimd::select(hx < I8(0x3F851592), unit, rounded), I8::zero());
  const F8 t0 = vxsimd::toFloat(k);
  const F8 hi = x - t0 * lnHi, lo = t0 * lnLo;
  const F8 r = hi - lo;
  const F8 c = (hi - r) - lo;
  const F8 hfx = F8(0.5f) * r, hxs = r * hfx;
  const F8 r1 = one + hxs * (F8(-3.3333335072e-02f) +
                             hxs * (F8(1.5873016091e-03f) +
                                    hxs * (F8(-7.9365076090e-05f) + hxs * (F8(4.0082177293e-06f) + hxs * F8(-2.0109921195e-07f)))));
  const F8 t = F8(3.0f) - r1 * hfx;
  const F8 e0 = hxs * ((r1 - t) / (F8(6.0f) - r * t));
  const F8 atZero = r - (r * e0 - hxs);
  const F8 e = (r * (e0 - c) - c) - hxs;
  const F8 atMinusOne = F8(0.5f) * (r - e) - F8(0.5f);
  const F8 far = vxsimd::fromBits(addExponent(vxsimd::bitsOf(one - (e - r)), k)) - one;
  const F8 p = vxsimd::fromBits(vxsimd::shiftLeft(I8(0x7f) - k, 23)); // 2^-k
  const F8 near = vxsimd::fromBits(addExponent(vxsimd::bitsOf((one - p) - (e - r)), k));
  const F8 mid = vxsimd::fromBits(addExponent(vxsimd::bitsOf((r - (e + p)) + one), k));
  F8 out = vxsimd::select(k < I8(23), near, mid);
  out = vxsimd::select((k < I8(-1)) | (k > I8(56)), far, out);
  out = vxsimd::select(k == I8(-1), atMinusOne, out);
  out = vxsimd::select(k == I8::zero(), atZero, out);
  // Below 2^-25 the answer is x itself.
  return vxsimd::select(hx < I8(0x33000000), x, out);
}

F8 libraryTanh(F8 x) {
  const F8 one(1.0f), two(2.0f);
  const I8 ix = vxsimd::bitsOf(x) & I8(0x7fffffff);
  const M8 sign = vxsimd::bitsOf(x) < I8::zero();
  const F8 a = vxsimd::abs(x);
  const M8 upper = ix > I8(0x3f7fffff);
  const F8 t = expm1ForTanh(vxsimd::select(upper, two * a, -two * a));
  // Both branches divide by t + 2: one division with each lane's numerator.
  const F8 q = vxsimd::select(upper, two, -t) / (t + two);
  const F8 z = vxsimd::select(upper, one - q, q);
  F8 out = vxsimd::select(ix < I8(0x41b00000), z, one - F8(1.0e-30f));
  out = vxsimd::select(sign, -out, out);
  out = vxsimd::select(ix < I8(0x24000000), x * (one + x), out);
  out = vxsimd::select(ix == I8::zero(), x, out);
  const M8 nonFinite = ix > I8(0x7f7fffff);
  if (nonFinite.bits() == 0) return out;
  const F8 edge = one / x;
  return vxsimd::select(nonFinite, vxsimd::select(sign, edge - one, edge + one), out);
}

} // namespace

F8 tanhLanesSkip0(F8 x) {
  if ((x != F8::zero()).bits() == 0) return x;
  return libraryTanh(x);
}

F8 diodeFbTanh(F8 x, M8 positive) {
  constexpr float kNegScale = 0.85f;
  constexpr float kNegGain = 1.3f;
  const F8 t = libraryTanh(vxsimd::select(positive, x, F8(kNegGain) * x));
  return vxsimd::select(positive, t, F8(kNegScale) * t);
}

} // namespace vxnode
