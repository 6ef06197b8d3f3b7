/*
 * Turns a published EQ curve into decibels at one frequency by loading stored coefficients into a
 * temporary Biquad; cascaded sections multiply their gains, so their decibels add.
 */
#include "engine/runtime/EditorValues.h"

#include <algorithm>

#include "engine/core/Biquad.h"

namespace vxnode {

namespace {
double sectionDb(const EqCurve::Section& s, double sampleRate, float hz) {
  Biquad q;
  q.sampleRate = sampleRate;
  q.b0 = s.b0;
  q.b1 = s.b1;
  q.b2 = s.b2;
  q.a1 = s.a1;
  q.a2 = s.a2;
  return q.magnitudeDb(hz);
}
} // namespace

float eqCurveBandDb(const EqCurve& curve, int band, float hz) {
  if (band < 0 || band >= EqCurve::kBands || !curve.enabled[static_cast<std::size_t>(band)]) return 0.0f;
  const auto b = static_cast<std::size_t>(band);
  // Keeps the loop inside the stored sections; a count of 0 still reads one.
  const int stages = std::clamp(curve.stages[b], 1, EqCurve::kStages);
  double sum = 0.0;
  for (int s = 0; s < stages; ++s) sum += sectionDb(curve.sections[b][static_cast<std::size_t>(s)], curve.sampleRate, hz);
  return static_cast<float>(sum);
}

float eqCurveTiltDb(const EqCurve& curve, float hz) {
  // The publisher clears tiltOn within 0.01 dB of flat.
  if (!curve.tiltOn) return 0.0f;
  return static_cast<float>(sectionDb(curve.tilt[0], curve.tiltRate, hz) + sectionDb(curve.tilt[1], curve.tiltRate, hz));
}

} // namespace vxnode
