// The drive saturator in front of the voice filters, against what it stands
// for: the mean of tanh over each step of its input, (log cosh x - log cosh p)
// / (x - p), worked out in double; tanh of the midpoint where a lane barely
// moves.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/filters/FilterDrive.h"

namespace {

using vxnode::F8;
using vxnode::FilterDriveInputs;
using vxnode::FilterDriveMemory;

double logCosh(double x) {
  const double a = std::fabs(x);
  return a + std::log1p(std::exp(-2.0 * a)) - std::log(2.0);
}

// What a lane stepping from p to x gives: the mean of tanh over the step,
// the midpoint's tanh below a step of 0.001, a linear blend up to 0.002.
double meanTanh(double p, double x) {
  const double mid = std::tanh(0.5 * (x + p));
  const double d = std::fabs(x - p);
  if (d < 0.001) return mid;
  const double q = (logCosh(x) - logCosh(p)) / (x - p);
  const double w = std::min(1.0, (d - 0.001) * 1000.0);
  return mid + w * (q - mid);
}

F8 lanes(const float (&v)[8]) { return F8::loadu(v); }

TEST(FilterDrive, EachLaneGivesTheMeanOfTanhOverItsStep) {
  // Per lane: from, to.
  struct Step {
    float p, x;
  };
  const Step steps[8] = {
      {0.0f, 10.0f},     // a full-scale step at drive 1: 0.9307, not tanh(10)
      {0.2f, 0.7f},      // across the two log cosh branches
      {-3.0f, 4.0f},     // through zero
      {0.3f, 0.3004f},   // barely moving while the others move: the midpoint
      {50.0f, 60.0f},    // far out: no overflow
      {-0.45f, 0.4f},    // the series branch on both ends
      {1.0f, 1.0015f},   // half-way between midpoint and mean
      {-80.0f, -79.0f},  // far out below
  };
  float p[8], x[8];
  for (int l = 0; l < 8; ++l) p[l] = steps[l].p, x[l] = steps[l].x;
  FilterDriveMemory m;
  m.inPrev = lanes(p);
  const F8 y = vxnode::filterdrive::saturate(lanes(x), m);
  for (int l = 0; l < 8; ++l) {
    SCOPED_TRACE(testing::Message() << steps[l].p << " to " << steps[l].x);
    EXPECT_NEAR(y[l], meanTanh(steps[l].p, steps[l].x), 2e-5);
    EXPECT_EQ(m.inPrev[l], steps[l].x);
  }
  EXPECT_NEAR(y[0], 0.930685, 1e-5) << "the mean of tanh from 0 to 10";

  // A run in which every lane barely moves leaves the cached log cosh with
  // the input before it: the next step must work out the log cosh of its
  // own start afresh, not take the stale one.
  const float run[3] = {0.5f, 0.5009f, 2.0f};
  FilterDriveMemory r;
  float prev = 0.0f;
  for (float v : run) {
    const F8 out = vxnode::filterdrive::saturate(F8(v), r);
    for (int l = 0; l < 8; ++l) ASSERT_NEAR(out[l], meanTanh(prev, v), 2e-5) << prev << " to " << v;
    prev = v;
  }
}

// The driven signal is brought back by the make-up and blended with the
// undriven one lane by lane: no drive passes the signal, a drive of 0.05
// (blend 0.5) goes half-way, a fully blended filter takes the driven value.
TEST(FilterDrive, TheMakeUpAndTheBlendActPerLane) {
  const float v = 0.3f;
  const float pre[8] = {1.0f, 1.1220185f, 10.0f, 10.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  const float blend[8] = {0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  FilterDriveInputs in;
  in.preGain = lanes(pre);
  float makeup[8];
  for (int l = 0; l < 8; ++l) makeup[l] = 1.0f / std::sqrt(pre[l]);
  in.makeup = lanes(makeup);
  in.blend = lanes(blend);
  // A constant input: after the first sample each lane gives the midpoint,
  // tanh of the driven input.
  FilterDriveMemory m;
  F8 out;
  for (int n = 0; n < 3; ++n) out = vxnode::driveChannel(F8(v), in, m);
  for (int l = 0; l < 4; ++l) {
    const double driven = makeup[l] * std::tanh(static_cast<double>(pre[l]) * v);
    EXPECT_NEAR(out[l], v + (driven - v) * blend[l], 1e-5) << "lane " << l;
  }
  in.fullyBlended = true;
  in.blend = F8(0.0f);
  out = vxnode::driveChannel(F8(v), in, m);
  EXPECT_NEAR(out[2], makeup[2] * std::tanh(10.0 * v), 1e-5) << "fully blended, the blend is not read";
}

} // namespace
