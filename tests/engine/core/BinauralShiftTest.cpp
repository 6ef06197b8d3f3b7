// The 90-degree all-pass pairs run as four lanes of one vector give what the
// pairs give one sample at a time, to the bit, and leave the same states.
#include <gtest/gtest.h>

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

} // namespace
