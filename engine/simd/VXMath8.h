#pragma once
// Eight-lane forms of the helpers in VXMath.h: each lane gives exactly the
// scalar function's result for that lane's argument.
#include "engine/simd/VXMath.h"
#include "engine/simd/Vec8.h"

namespace vxmath {

// fastPow2 on eight lanes: the same cubic, clamp and exponent, 1 for a lane
// that is 0 or NaN.
inline vxsimd::F8 fastPow2(vxsimd::F8 x) {
  using vxsimd::F8;
  using namespace pow2;
  const vxsimd::M8 unit = (x == F8::zero()) | vxsimd::isNaN(x);
  const F8 xc = vxsimd::clamp(x, F8::broadcast(-kLimit), F8::broadcast(kLimit));
  const F8 nf = vxsimd::floor(xc);
  const F8 r = xc - nf;
  const F8 p = ((F8::broadcast(kC3) * r + F8::broadcast(kC2)) * r + F8::broadcast(kC1)) * r + F8::broadcast(1.0f);
  const vxsimd::I8 e = vxsimd::shiftLeft(vxsimd::toIntTrunc(nf) + vxsimd::I8::broadcast(kExponentBias), kMantissaBits);
  return vxsimd::select(unit, F8::broadcast(1.0f), p * vxsimd::fromBits(e));
}

} // namespace vxmath
