// The onset stage of the time-based slots: the effect's input held back after
// the phrase's first note, faded in along its curve, the dry kept whole.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/fx/OnsetStage.h"

namespace {

using vxnode::FxParams;
using vxnode::OnsetStage;

constexpr double kRate = 48000.0;
constexpr int kSlot = 4; // the delay slot

// Runs n samples of constant 1 (left) and 0.5 (right) through the stage
// from the anchor at 0 and returns the gain the effect saw per sample.
std::vector<float> gains(OnsetStage& st, const FxParams& fx, int n, std::int64_t clock0 = 0, std::int64_t anchor = 0) {
  std::vector<float> out;
  for (int off = 0; off < n; off += 64) {
    std::vector<float> l(64, 1.0f), r(64, 0.5f);
    if (!st.pre(kSlot, fx, kRate, clock0 + off, anchor, l.data(), r.data(), 64)) {
      out.insert(out.end(), 64, 1.0f);
      continue;
    }
    out.insert(out.end(), l.begin(), l.end());
    // The frame adds the withheld dry back: the signal path stays whole.
    st.post(l.data(), r.data(), 64);
    for (int i = 0; i < 64; ++i) {
      EXPECT_NEAR(l[static_cast<std::size_t>(i)], 1.0f, 1e-6);
      EXPECT_NEAR(r[static_cast<std::size_t>(i)], 0.5f, 1e-6);
    }
  }
  return out;
}

TEST(OnsetStage, DelayHoldsTheEffectSilentThenOpensAtTheRiseLimit) {
  OnsetStage st;
  FxParams fx;
  fx.onsetDelayMs[kSlot] = 100.0f;
  const auto g = gains(st, fx, 6400);
  EXPECT_EQ(g[4799], 0.0f);
  EXPECT_NEAR(g[4800], 1.0f / 240.0f, 1e-6);
  EXPECT_NEAR(g[4800 + 119], 0.5f, 1e-5);
  EXPECT_EQ(g[4800 + 240], 1.0f);
}

TEST(OnsetStage, AttackFollowsItsCurve) {
  struct Case {
    float curve;
    double (*shape)(double);
  };
  const Case cases[] = {{0.0f, [](double x) { return x; }},
                        {1.0f, [](double x) { return 1.0 - std::pow(1.0 - x, 4.0); }},
                        {-1.0f, [](double x) { return std::pow(x, 4.0); }}};
  for (const Case& c : cases) {
    OnsetStage st;
    FxParams fx;
    fx.onsetAttackMs[kSlot] = 1000.0f;
    fx.onsetCurve[kSlot] = c.curve;
    const auto g = gains(st, fx, 48000);
    for (int i : {12000, 24000, 36000}) EXPECT_NEAR(g[static_cast<std::size_t>(i)], c.shape(i / 48000.0), 0.01) << c.curve << " " << i;
  }
}

TEST(OnsetStage, NewPhraseFallsAlongASmoothstepAndOffIsFree) {
  OnsetStage st;
  FxParams fx;
  // Off and open: nothing to do.
  std::vector<float> l(64, 1.0f), r(64, 1.0f);
  EXPECT_FALSE(st.pre(kSlot, fx, kRate, 0, 0, l.data(), r.data(), 64));
  fx.onsetDelayMs[kSlot] = 50.0f;
  // A phrase long under way: fully open.
  auto g = gains(st, fx, 128, 100000, 0);
  EXPECT_EQ(g.back(), 1.0f);
  // A new anchor: the gain falls over 48 samples along a smoothstep, no jump.
  g = gains(st, fx, 128, 100128, 100128);
  EXPECT_NEAR(g[0], 1.0f - (3.0f / 2304.0f - 2.0f / 110592.0f), 1e-4);
  EXPECT_NEAR(g[23], 0.5f, 0.02);
  EXPECT_EQ(g[47], 0.0f);
  // An anchor ahead of the block holds the gain.
  OnsetStage held;
  held.gain[kSlot] = 0.4f;
  g = gains(held, fx, 64, 0, 1000);
  EXPECT_FLOAT_EQ(g.back(), 0.4f);
}

} // namespace
