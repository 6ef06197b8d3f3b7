// The attack noise of a non-Long note is a short zero-mean burst: it must not
// push the output to one side (a DC pulse the blockers would then follow).
#include <gtest/gtest.h>

#include "SamplerFixture.h"

namespace {

using namespace samplertest;

TEST(AttackNoise, TheBurstIsCentredOnZero) {
  Layer s;
  prepare(s);
  Layer::ZoneArgs a;
  a.rate = 48000.0;
  s.addZone(constant(48000, 0.0f), {}, a); // silence: only the noise is heard
  s.attackNoise = 1.0f;
  s.articulation = 1;
  noteOn(s, 60, 1.0f);
  std::vector<float> l, r;
  renderFrames(s, 2400, &l, &r);
  for (const auto* ch : {&l, &r}) {
    // The first 10 ms: the output's DC blocker is far too slow to hide a
    // one-sided burst there.
    constexpr int kHead = 480;
    double sum = 0.0, sq = 0.0;
    for (int i = 0; i < kHead; ++i) {
      const double v = (*ch)[static_cast<std::size_t>(i)];
      sum += v;
      sq += v * v;
    }
    const double mean = sum / kHead, rms = std::sqrt(sq / kHead);
    ASSERT_GT(rms, 1e-4) << "the burst is heard";
    EXPECT_LT(std::fabs(mean), 0.2 * rms) << "no one-sided pulse";
  }
}

} // namespace
