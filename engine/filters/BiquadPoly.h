#pragma once
// One second-order section over eight lanes: a shared response type and gain,
// per-lane frequency and Q. Setters only flag lanes; the flagged lanes are
// redesigned (in double precision) at the next step or an explicit recalc.
#include "engine/filters/FilterMath.h"
#include "engine/core/Biquad.h"

#include <cstdint>

namespace vxnode {

class alignas(32) BiquadPoly {
public:
  static constexpr float kMinQ = 0.05f;
  static constexpr unsigned kAllLanes = 0xFFu;

  void set(Biquad::Type type, float freq, float q, float gainDb);
  void setLane(int lane, Biquad::Type type, float freq, float q, float gainDb);
  void prepare(double rate);
  void recalc();
  void clearLane(int lane);
  // Whether `from` has this section's rate, type and gain: its designed
  // lanes are then what this section's own recalc would make of their
  // frequency and Q, which depend on those alone.
  bool canAdoptFrom(const BiquadPoly& from) const;
  // Takes the frequency, Q and coefficients of the given lanes that are
  // designed in `from`, a section canAdoptFrom accepts, all at once.
  void adoptLanes(const BiquadPoly& from, unsigned lanes);
  // Zeroes the state of every lane.
  void clear() {
    s1 = F8::zero();
    s2 = F8::zero();
  }

  // Transposed direct form II; a lane whose output is NaN restarts from zero.
  F8 tick(F8 x) {
    if (dirty) recalc();
    return step(x);
  }
  // The step without the dirty check (owners that run recalc themselves).
  F8 step(F8 x) {
    F8 y = b0 * x + s1;
    F8 n1 = b1 * x + s2 - a1 * y;
    F8 n2 = b2 * x - a2 * y;
    const M8 bad = vxsimd::isNaN(y);
    if (bad.any()) {
      y = vxsimd::select(bad, F8::zero(), y);
      n1 = vxsimd::select(bad, F8::zero(), n1);
      n2 = vxsimd::select(bad, F8::zero(), n2);
    }
    s1 = n1;
    s2 = n2;
    return y;
  }

  double sampleRate = 44100.0;
  Biquad::Type type = Biquad::kLowPass;
  float freq = 1000.0f;
  float q = 0.707f;
  float gainDb = 0.0f;
  alignas(32) float laneFreq[8] = {};
  alignas(32) float laneQ[8] = {};
  std::uint8_t dirty = 1;
  std::uint32_t dirtyLanes = kAllLanes;
  double gainCacheA = 1.0;
  float gainCacheDb = 0.0f;
  std::uint8_t gainCacheValid = 0;
  F8 b0 = F8(1.0f);
  F8 b1, b2, a1, a2;
  F8 s1, s2;

private:
  void flagTypeAndGain_(Biquad::Type newType, float newGainDb);
};

} // namespace vxnode
