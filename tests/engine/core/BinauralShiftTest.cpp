// The 90-degree all-pass pairs run as four lanes of one vector give what the
// pairs give one sample at a time, to the bit, and leave the same states.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "engine/core/BinauralShift.h"

namespace {

template <std::size_t S>
void lanesMatchThePairs(double rate) {
  vxhilbert::State a, b, la, lb;
  for (vxhilbert::State* st : {&a, &b, &la, &lb}) st->prepare(rate);
  ASSERT_EQ(a.sections, static_cast<int>(S));
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  // Two stretches, the lanes stored back and taken up again between them.
  for (int stretch = 0; stretch < 2; ++stretch) {
    vxhilbert::Lanes4<S> lanes(la, lb);
    for (int i = 0; i < 3000; ++i) {
      const float x = u(rng), y = u(rng);
      const float want[4] = {a.runI(x), a.runQ(x), b.runI(y), b.runQ(y)};
      alignas(16) float got[4];
      _mm_store_ps(got, lanes.run(_mm_setr_ps(x, x, y, y)));
      for (int k = 0; k < 4; ++k) ASSERT_EQ(got[k], want[k]) << "lane " << k << " sample " << i << " at " << rate;
    }
    lanes.store(la, lb);
  }
  // What the lanes left behind carries on as the pairs' own states.
  for (int i = 0; i < 200; ++i) {
    const float x = u(rng);
    ASSERT_EQ(la.runI(x), a.runI(x));
    ASSERT_EQ(la.runQ(x), a.runQ(x));
    ASSERT_EQ(lb.runI(x), b.runI(x));
    ASSERT_EQ(lb.runQ(x), b.runQ(x));
  }
}

TEST(HilbertLanes, GiveThePairsOutputToTheBit) {
  lanesMatchThePairs<4>(48000.0);
  lanesMatchThePairs<6>(96000.0);
}

// The pair's two branches (the second heard one sample later) stay 90 degrees
// apart at equal level across the band a frequency shift uses, with the fixed
// set at 48 kHz and with the set designed for the rate above 50 kHz; a slip in
// that design would leak the unwanted sideband only at high rates.
TEST(HilbertPair, BranchesStayInQuadratureAtEveryRate) {
  struct Case {
    double rate;
    int sections;
    double maxDegrees;
  };
  for (const Case c : {Case{48000.0, 4, 0.7}, Case{96000.0, 6, 0.25}, Case{192000.0, 6, 0.25}}) {
    for (const double hz : {60.0, 100.0, 1000.0, 10000.0, 18000.0}) {
      vxhilbert::State s;
      s.prepare(c.rate);
      ASSERT_EQ(s.sections, c.sections) << c.rate;
      const int settle = static_cast<int>(c.rate);
      std::complex<double> i{}, q{};
      float qBefore = 0.0f;
      for (int n = 0; n < 2 * settle; ++n) {
        const double w = 2.0 * M_PI * hz * n / c.rate;
        const float x = static_cast<float>(std::sin(w));
        const float yi = s.runI(x), yq = s.runQ(x);
        if (n >= settle) {
          i += static_cast<double>(yi) * std::polar(1.0, -w);
          q += static_cast<double>(qBefore) * std::polar(1.0, -w);
        }
        qBefore = yq;
      }
      const double degrees = std::arg(q / i) * 180.0 / M_PI;
      EXPECT_NEAR(degrees, -90.0, c.maxDegrees) << hz << " Hz at " << c.rate;
      EXPECT_NEAR(20.0 * std::log10(std::abs(i) / std::abs(q)), 0.0, 0.01) << hz << " Hz at " << c.rate;
    }
  }
}

} // namespace
