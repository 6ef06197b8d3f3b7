/*
 * Drives one channel: driveChannel scales the input, saturate averages tanh over the step from the
 * previous sample using logCosh differences, and make-up and blend follow. FilterDriveMemory
 * carries the previous input between calls, so each channel needs its own memory and its samples
 * in order.
 */
#include "engine/filters/FilterDrive.h"

namespace vxnode {

namespace filterdrive {

F8 logCosh(F8 x) {
  const F8 a = vxsimd::abs(x);
  const F8 x2 = x * x;
  // Taylor series of log cosh to the twelfth power.
  const F8 small =
      x2 * (F8(0.5f) +
            x2 * (F8(-0.083333336f) +
                  x2 * (F8(0.022222223f) + x2 * (F8(-0.006746f) + x2 * (F8(0.0021869f) - F8(0.00044315f) * x2)))));
  // e = exp(-2a) = 2^t with t = -2a / ln 2, the power split into exponent bits and a polynomial.
  const F8 t = vxsimd::clamp(F8(-2.88539f) * a, F8(-60.0f), F8::zero());
  // With a = 1, t is about -2.885, n is -3 and r about 0.115, so 2^-3 times the polynomial gives
  // e^-2, about 0.135.
  const F8 n = vxsimd::floor(t + F8(0.5f));
  const F8 r = t - n;
  const F8 poly =
      F8(1.0f) +
      r * (F8(0.6931472f) +
           r * (F8(0.2402265f) +
                r * (F8(0.05550411f) + r * (F8(0.00961813f) + r * (F8(0.0013333559f) + F8(0.00015252733f) * r)))));
  constexpr int kBias = 127, kMantissa = 23;
  const F8 pow2n = vxsimd::fromBits(vxsimd::shiftLeft(vxsimd::toIntTrunc(n) + I8(kBias), kMantissa));
  const F8 e = pow2n * poly;
  const F8 s = e / (e + F8(2.0f));
  const F8 z = s * s;
  const F8 log1pE =
      F8(2.0f) * s *
      (F8(1.0f) +
       z * (F8(0.33333334f) +
            z * (F8(0.2f) + z * (F8(0.14285713f) + z * (F8(0.11111111f) + z * (F8(0.09090909f) + F8(0.07692308f) * z))))));
  const F8 large = a - F8(0.6931472f) + log1pE;
  return vxsimd::select(a < F8(0.5f), small, large);
}

F8 saturate(F8 x, FilterDriveMemory& m) {
  const F8 p = m.inPrev;
  const F8 delta = vxsimd::abs(x - p);
  const F8 mid = padeTanh(F8(0.5f) * (x + p));
  const M8 tiny = delta < F8(kMinStep);
  F8 y = mid;
  if (!tiny.allSet()) {
    // A sample that took the all-tiny path leaves memoKey behind; the key then differs from p and
    // logCosh(p) is computed afresh.
    const F8 fp = (m.memoValid && (m.memoKey == p).allSet()) ? m.memoValue : logCosh(p);
    const F8 fx = logCosh(x);
    m.memoKey = x;
    m.memoValue = fx;
    m.memoValid = true;
    const F8 q = (fx - fp) / vxsimd::select(tiny, F8(1.0f), x - p);
    // The weight runs from 0 at a step of 0.001 to 1 at 0.002, so a lane moves from midpoint tanh
    // to quotient without a jump.
    const F8 w = vxsimd::clamp((delta - F8(kMinStep)) * F8(1000.0f), F8::zero(), F8(1.0f));
    y = mid + w * (q - mid);
  }
  m.inPrev = x;
  return y;
}

} // namespace filterdrive

F8 driveChannel(F8 v, const FilterDriveInputs& in, FilterDriveMemory& m) {
  // A NaN let through here would stay in inPrev and spoil the next sample too.
  const F8 x = zeroNaN(v * in.preGain);
  F8 out = filterdrive::saturate(x, m) * in.makeup;
  if (!in.fullyBlended) out = v + (out - v) * in.blend;
  return out;
}

} // namespace vxnode
