// The matched peak filter by its response: the set gain at the centre and,
// below the top octave, the analog prototype's shape around it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/core/Biquad.h"

namespace {

using vxnode::Biquad;
constexpr double kRate = 48000.0;

// Steady-state gain in dB at hz, by correlating the output with the probe.
double gainDb(Biquad& b, double hz) {
  b.clear();
  const double w = 2.0 * std::numbers::pi * hz / kRate;
  double re = 0.0, im = 0.0;
  const int settle = 24000, count = 24000;
  for (int n = 0; n < settle + count; ++n) {
    const double y = b.tick(static_cast<float>(std::sin(w * n)));
    if (n >= settle) re += y * std::sin(w * n), im += y * std::cos(w * n);
  }
  return 20.0 * std::log10(2.0 * std::hypot(re, im) / count);
}

// |H| in dB at hz of the analog peak the design matches: the gain scales the
// numerator's damping, so a cut is narrower than a boost of the same size.
double analogDb(double fc, double q, double gain, double hz) {
  const double G = std::pow(10.0, gain / 20.0), w = hz / fc, d = 1.0 - w * w;
  return 10.0 * std::log10((d * d + std::pow(w * G / q, 2.0)) / (d * d + std::pow(w / q, 2.0)));
}

TEST(Biquad, TheMatchedPeakFollowsTheAnalogPrototype) {
  for (double fc : {1000.0, 8000.0, 16000.0})
    for (double gain : {9.0, -9.0}) {
      SCOPED_TRACE(testing::Message() << fc << " Hz, " << gain << " dB");
      Biquad b;
      b.sampleRate = kRate;
      b.setMatchedPeak(static_cast<float>(fc), 1.4f, static_cast<float>(gain));
      EXPECT_NEAR(gainDb(b, fc), gain, 0.1);
      if (fc > 10000.0) continue; // up there the match holds at the centre and Nyquist only
      for (double hz : {fc / 2.0, fc * 1.3}) {
        EXPECT_NEAR(gainDb(b, hz), analogDb(fc, 1.4, gain, hz), 0.3) << hz;
      }
    }
}

} // namespace

namespace {

// The cookbook designs by their measured response: the pass band at 0 dB,
// -3 dB at the corner of a Butterworth pair, the set gain at a peak's
// centre and on a shelf's far side.
TEST(Biquad, CookbookDesignsMeasureAsDesigned) {
  const struct {
    const char* what;
    int type;
    float q, gain;
    double hz, db;
  } kCases[] = {
      {"low-pass, pass band", Biquad::kLowPass, 0.7071f, 0.0f, 100.0, 0.0},
      {"low-pass, corner", Biquad::kLowPass, 0.7071f, 0.0f, 1000.0, -3.01},
      {"low-pass, resonant corner", Biquad::kLowPass, 4.0f, 0.0f, 1000.0, 12.04},
      {"high-pass, corner", Biquad::kHighPass, 0.7071f, 0.0f, 1000.0, -3.01},
      {"high-pass, pass band", Biquad::kHighPass, 0.7071f, 0.0f, 10000.0, 0.0},
      {"peak, centre", Biquad::kPeak, 2.0f, 6.0f, 1000.0, 6.0},
      {"low shelf, below", Biquad::kLowShelf, 0.7071f, 6.0f, 40.0, 6.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Biquad b;
    b.sampleRate = kRate;
    b.type = c.type;
    b.freq = 1000.0f;
    b.q = c.q;
    b.gainDb = c.gain;
    b.recalc();
    EXPECT_NEAR(gainDb(b, c.hz), c.db, 0.1);
    EXPECT_NEAR(b.magnitudeDb(c.hz), c.db, 0.1);
  }
}

} // namespace
