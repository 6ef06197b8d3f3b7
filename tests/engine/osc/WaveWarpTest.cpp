/*
 * Checks the phase warp chain by comparing its scalar code with formulas worked out independently
 * in double precision, then using that scalar code as the reference for the eight-lane form. Most
 * tests build a WaveWarp through chain() and read it back through warpAt, gainAt, maxSlope or
 * warpSeams, while applyOne and slopeOf_ are called directly for single stages. Phases are cycles
 * in 0 to 1, so many expectations wrap before comparing. The chain keeps state that follows its
 * version number, so a test that edits a stage after the first read has to raise the version
 * itself.
 */
#include "engine/osc/WaveWarp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

using vxnode::WaveWarp;
using vxnode::WaveWarpPoly;
using vxsimd::F8;

constexpr double kPi = 3.141592653589793;

// Floor rather than truncation keeps negative phases in 0 to 1: -0.13 becomes 0.87.
double wrapd(double x) { return x - std::floor(x); }

// Stages fill the array from index 0 in list order, and that index is what lastCycOf_ reports. The
// list must not be longer than the stage array, since nothing here checks it.
WaveWarp chain(std::initializer_list<WaveWarp::Stage> stages, float rate = 0.0f) {
  WaveWarp w;
  int i = 0;
  for (const auto& s : stages) w.stage[i++] = s;
  w.rate = rate;
  w.version = 1;
  return w;
}

// Stricter than ==: 0.0 and -0.0 differ here, while two NaNs with the same bits agree.
bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

TEST(WaveWarp, StagesFollowTheirFormulas) {
  // Each type against its formula in double precision at a few points.
  const struct {
    int type;
    float a;
    double (*f)(double x, double a);
  } cases[] = {
      {1, 0.7f, [](double x, double a) { return x + 0.398 * a * std::sin(2 * kPi * x); }},
      {3, 0.4f, [](double x, double a) { return wrapd((1 + 4 * a) * x); }},
      {4, 1.0f, [](double x, double) { return 0.15 * x + 0.85 * (3 * x * x - 2 * x * x * x); }},
      {5, 0.5f, [](double x, double a) {
         // The triangle peaks at 1 for t = 0.5. For x = 0.3 the factor 1.809 gives t = 0.543 and
         // tri = 0.915, and half the way from x to it is 0.607.
         const double t = wrapd((1 + 1.618034 * a) * x), tri = t < 0.5 ? 2 * t : 2 - 2 * t;
         return x + (tri - x) * a;
       }},
      {6, 0.5f, [](double x, double a) { return x + 0.2844 * a * (std::sin(2 * kPi * x) + 0.618034 * std::sin(4 * kPi * x)); }},
      {7, 0.9f, [](double x, double a) {
         return x + 0.2448 * a * (0.1 * std::sin(2 * kPi * x) + 0.3 * std::sin(6 * kPi * x) + 0.4 * std::sin(8 * kPi * x));
       }},
      {8, 0.6f, [](double x, double a) {
         return x + 0.106 * a * (std::sin(6 * kPi * x) + std::sin(12 * kPi * x) + std::sin(18 * kPi * x)) / 3;
       }},
      {9, 0.75f, [](double x, double a) { return wrapd((x - 0.5) * std::exp2(8 * a - 4) + 0.5); }},
      {13, 0.25f, [](double x, double a) { return wrapd((x - 0.5) * std::exp2(8 * a - 4) + 0.5); }},
      {11, 0.2f, [](double x, double a) {
         // The two pieces meet at |w| = k / 4, where both give 0.25. At a = 0.2, k is 0.43, so the
         // joint lies at 0.1075.
         const double k = 0.05 + 1.9 * a, w = x < 0.5 ? x : x - 1;
         return wrapd(std::fabs(w) <= k / 4 ? w / k : (w < 0 ? -1 : 1) * (0.5 - (0.5 - std::fabs(w)) / (2 - k)));
       }},
      {10, 0.8f, [](double x, double a) {
         // Adding half with the sign of v before truncating rounds halves away from zero, which
         // keeps the steps symmetric around phase 0. At a = 0.8, q is about 2.33, so x = 0.3 goes
         // to 1 / q = 0.43.
         const double q = std::exp2(1 + 27.2 * std::pow(1 - a, 3)), v = (x < 0.5 ? x : x - 1) * q;
         return wrapd(std::trunc(v + std::copysign(0.5, v)) / q);
       }},
      {14, 0.0f, [](double x, double) { const double u = wrapd(x + 0.5); return wrapd(u * u * u - 0.5); }},
      {14, 1.0f, [](double x, double) { const double u = wrapd(x + 0.5); return wrapd(1 - std::pow(1 - u, 3) - 0.5); }},
  };
  for (const auto& c : cases)
    for (double x : {0.0, 0.13, 0.3, 0.5, 0.61, 0.97}) {
      // Width 0 leaves the corners sharp, which the plain formulas assume. The comparison below is
      // an ordinary difference, not a circular one, so a result on the wrong side of the wrap
      // fails too.
      const float got = WaveWarp::applyOne(static_cast<float>(x), c.type, c.a, false, 0.0f, -1.0f);
      EXPECT_NEAR(got, c.f(x, c.a), 2e-5) << "type " << c.type << " a " << c.a << " x " << x;
    }
}

TEST(WaveWarp, FibFoldRoundsItsPeaksOverTheRateWidth) {
  // Frequency g = 1 + 1.618034 a; the triangle's peak and valley are rounded
  // by the soft absolute value over h = min(0.125, g W).
  const double a = 0.5, g = 1 + 1.618034 * a;
  for (double width : {0.01, 0.2}) {
    // g is 1.809 here, so width 0.01 gives h = 0.018, while width 0.2 would give 0.36 and hits the
    // cap of 0.125.
    const double h = std::min(0.125, g * width);
    // At |v| = h the parabola equals h with slope 1, so it joins the straight part without a step
    // or a kink. At 0 it bottoms out at h / 2.
    auto soft = [h](double v) { return std::fabs(v) < h ? h / 2 + v * v / (2 * h) : std::fabs(v); };
    for (double x : {0.05, 0.3, 0.31, 0.62, 0.9}) {
      // The inner call rounds the peak at t = 0.5 and the outer one the valley at the wrap. With h
      // = 0.125 the triangle then runs from 0.125 to 0.875 instead of 0 to 1.
      const double t = wrapd(g * x), tri = 2 * soft(0.5 - soft(t - 0.5));
      const float got = WaveWarp::applyOne(static_cast<float>(x), WaveWarp::kFibFold, static_cast<float>(a), false,
                                           static_cast<float>(width), -1.0f);
      EXPECT_NEAR(got, x + (tri - x) * a, 2e-5) << "width " << width << " x " << x;
    }
  }
}

TEST(WaveWarp, SlopeBoundsPerType) {
  // The bound of each type at a = 0.3, as the mip choice and the corner
  // widths of later stages read it.
  const double a = 0.3, e = 2 * a * (1 - a), k = 0.05 + 1.9 * a;
  // Each bound is the steepest slope of the curve. Bend at amount 1, for example, has slope 0.15 +
  // 0.85 * 6x(1 - x), which peaks at 1.425 for x = 0.5, matching 1 + 0.5 * 0.85. Quantize counts
  // as 1 although its steps jump.
  const struct {
    int type;
    double bound;
  } rows[] = {
      {WaveWarp::kPhaseDist, 1 + 2.5 * a},
      {WaveWarp::kSkew, 0.5 / (0.5 - 0.45 * a)},
      {WaveWarp::kSync, 1 + 4 * a},
      {WaveWarp::kBend, 1 + 0.5 * 0.85 * a},
      {WaveWarp::kFibFold, 1 + a * (2 * (1 + 1.618034 * a) - 1)},
      {WaveWarp::kPhi, 1 + 4 * a},
      {WaveWarp::kPi, 1 + 4 * a},
      {WaveWarp::kTesla, 1 + 4 * a},
      {WaveWarp::kFormant, std::exp2(8 * a - 4)},
      {WaveWarp::kQuantize, 1},
      {WaveWarp::kSqueeze, std::max(1 / k, 1 / (2 - k))},
      {WaveWarp::kPulse, 1 / std::max(0.0625, 1 - a)},
      {WaveWarp::kSyncBipolar, std::exp2(8 * a - 4)},
      {WaveWarp::kBendBipolar, std::max({3 - 3 * a - e, 3 * a - e, 1.0})},
  };
  // The tolerance scales with the bound, so small slopes such as Formant's 0.33 are held as
  // tightly as the larger ones.
  for (const auto& r : rows)
    EXPECT_NEAR(WaveWarp::slopeOf_(r.type, static_cast<float>(a), -1.0f), r.bound, 1e-5 * r.bound) << "type " << r.type;
}

TEST(WaveWarp, SkewHasItsBreakpointAndRoundsCornersOnlyWithARate) {
  WaveWarp sharp = chain({{WaveWarp::kSkew, 1.0f}});
  EXPECT_NEAR(sharp.warpAt(0.05f, 1.0f), 0.5f, 1e-6);     // breakpoint 0.05
  EXPECT_NEAR(sharp.warpAt(0.025f, 1.0f), 0.25f, 1e-6);   // slope 10 before
  EXPECT_NEAR(sharp.warpAt(0.525f, 1.0f), 0.5f + 0.475f * 0.5f / 0.95f, 1e-6); // slope 0.5/0.95 after
  EXPECT_FLOAT_EQ(WaveWarp::slopeOf_(WaveWarp::kSkew, 1.0f, -1.0f), 10.0f);

  // With a large rate the rounding half-width is capped at 0.025; outside the
  // rounded spans the curve is the sharp one, and it stays continuous.
  WaveWarp soft = chain({{WaveWarp::kSkew, 1.0f}}, 0.5f);
  EXPECT_FLOAT_EQ(soft.warpAt(0.3f, 1.0f), sharp.warpAt(0.3f, 1.0f));
  EXPECT_NE(soft.warpAt(0.05f, 1.0f), sharp.warpAt(0.05f, 1.0f));
  float prev = soft.warpAt(0.0f, 1.0f);
  for (int i = 1; i < 4000; ++i) {
    const float y = soft.warpAt(i / 4000.0f, 1.0f);
    // The difference is taken on the circle, because a value passing from just under 1 to 0 is a
    // small move and not a jump of nearly 1.
    const float d = std::fabs(y - prev);
    ASSERT_LT(std::min(d, 1.0f - d), 0.003f) << i; // slope 10 x step 1/4000 at most, on the circle
    prev = y;
  }
  // Across the cycle seam: the end of the cycle meets the start after wrapping.
  EXPECT_NEAR(wrapd(soft.warpAt(0.99999f, 1.0f) + 0.5) - 0.5, soft.warpAt(0.0f, 1.0f), 1e-3);
}

TEST(WaveWarp, ActivityNeutralAmountsAndDepth) {
  // Formant at amount 0 is active: zoom 1/16 under a sine window.
  WaveWarp formant = chain({{WaveWarp::kFormant, 0.0f}});
  EXPECT_TRUE(formant.anyActive());
  EXPECT_TRUE(formant.anyWindowed());
  EXPECT_FLOAT_EQ(formant.warpAt(0.0f, 1.0f), 0.5f - 0.5f / 16.0f);
  // The window is half a sine over the cycle, so it is 0 at phase 0 and sin(pi / 4) a quarter of
  // the way in.
  EXPECT_NEAR(formant.gainAt(0.25f, 1.0f), std::sin(kPi / 4), 1e-6);

  // Bipolar stages at 0.5 are skipped.
  WaveWarp neutral = chain({{WaveWarp::kSqueeze, 0.5f}, {WaveWarp::kSyncBipolar, 0.5f}, {WaveWarp::kBendBipolar, 0.5f}});
  EXPECT_FALSE(neutral.anyActive());
  EXPECT_FLOAT_EQ(neutral.warpAt(0.37f, 1.0f), 0.37f);
  EXPECT_EQ(neutral.lastCycOf_(1.0f), -1);

  // Depth 0: bipolar stages neutral, unipolar at 0; only the Formant stage works.
  WaveWarp mixed = chain({{WaveWarp::kSyncBipolar, 0.9f}, {WaveWarp::kSync, 1.0f}, {WaveWarp::kFormant, 1.0f}});
  EXPECT_FLOAT_EQ(mixed.warpAt(0.2f, 0.0f), formant.warpAt(0.2f, 1.0f));
  EXPECT_FLOAT_EQ(mixed.maxSlope(0.0f, nullptr), 1.0f / 16.0f);
  // The seam stage is cached per depth: depth 0 has none, depth 1 the Sync stage.
  EXPECT_EQ(mixed.lastCycOf_(0.0f), -1);
  // Stage 0 is a seam type as well; the later index wins.
  EXPECT_EQ(mixed.lastCycOf_(1.0f), 1);
}

TEST(WaveWarp, ClassTestsPickTheRendersTreatment) {
  // What the renders test before evaluating: a seam crossfade, window gains,
  // rounded corners.
  const struct {
    WaveWarp::Stage stage;
    bool active, seam, windowed, corner;
  } rows[] = {
      {{WaveWarp::kSync, 0.4f}, true, true, false, false},
      {{WaveWarp::kSync, 0.0f}, false, false, false, false},
      {{WaveWarp::kFibFold, 0.6f}, true, true, false, true},
      {{WaveWarp::kSyncBipolar, 0.8f}, true, true, false, false},
      {{WaveWarp::kSyncBipolar, 0.5f}, false, false, false, false},
      {{WaveWarp::kFormant, 0.7f}, true, false, true, false},
      {{WaveWarp::kPulse, 0.5f}, true, false, true, false},
      {{WaveWarp::kSkew, 0.3f}, true, false, false, true},
      {{WaveWarp::kBend, 0.3f}, true, false, false, false},
  };
  for (const auto& r : rows) {
    // The inactive Phi stage in front puts the tested stage at index 1, so looking at the first
    // stage alone would fail. The rate stays 0, which shows that anyCorner depends on type and
    // amount and not on the rate.
    const WaveWarp w = chain({{WaveWarp::kPhi, 0.0f}, r.stage});
    SCOPED_TRACE(testing::Message() << "type " << r.stage.type << " amount " << r.stage.amount);
    EXPECT_EQ(w.anyActive(), r.active);
    EXPECT_EQ(w.anyCycleSeam(), r.seam);
    EXPECT_EQ(w.anyWindowed(), r.windowed);
    EXPECT_EQ(w.anyCorner(), r.corner);
  }
}

TEST(WaveWarp, PulseQuantizeAndSlopeCap) {
  // At amount 1 the pulse takes 1/16 of the cycle, centred on its start, so phases up to 1/32 on
  // either side sound and the edge itself is already silent. Inside it the phase runs 16 times as
  // fast: 0.01 becomes 0.16.
  WaveWarp pulse = chain({{WaveWarp::kPulse, 1.0f}});
  EXPECT_FLOAT_EQ(pulse.gainAt(0.03f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(pulse.gainAt(0.97f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(pulse.gainAt(1.0f / 32.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(pulse.gainAt(0.5f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(pulse.warpAt(0.01f, 1.0f), 0.16f);

  // Amount 1 gives q = 2, which leaves just two positions. Phase 0.25 is a tie and rounds to 0.5.
  WaveWarp quant = chain({{WaveWarp::kQuantize, 1.0f}});
  for (int i = 0; i < 100; ++i) {
    const float y = quant.warpAt(i / 100.0f, 1.0f);
    EXPECT_TRUE(y == 0.0f || y == 0.5f) << i << " " << y;
  }

  WaveWarp three = chain({{WaveWarp::kFormant, 1.0f}, {WaveWarp::kFormant, 1.0f}, {WaveWarp::kFormant, 1.0f}});
  // The three zooms of 16 multiply to 4096, and the cap brings that down to 20.
  EXPECT_FLOAT_EQ(three.maxSlope(1.0f, nullptr), 20.0f);
  // These values stand in for the stored amounts: 0.5 makes each zoom 1, and so the product.
  const float low[3] = {0.5f, 0.5f, 0.5f};
  EXPECT_FLOAT_EQ(three.maxSlope(1.0f, low), 1.0f);
}

TEST(WaveWarp, ZoomCacheFollowsTheVersion) {
  WaveWarp w = chain({{WaveWarp::kFormant, 0.5f}});
  EXPECT_FLOAT_EQ(w.warpAt(0.25f, 1.0f), 0.25f); // zoom 1 at 0.5
  w.stage[0].amount = 1.0f;                        // zoom 16, but not announced
  EXPECT_FLOAT_EQ(w.warpAt(0.25f, 1.0f), 0.25f);
  ++w.version;
  // The new zoom gives -0.25 * 16 + 0.5 = -3.5, which wraps to 0.5.
  EXPECT_FLOAT_EQ(w.warpAt(0.25f, 1.0f), static_cast<float>(wrapd(-0.25 * 16 + 0.5)));
}

TEST(WaveWarp, SeamRecords) {
  // Sync at 0.25 (ratio 2) is a seam stage even though it makes no step.
  EXPECT_EQ(chain({{WaveWarp::kBend, 0.3f}, {WaveWarp::kSync, 0.25f}}).lastCycOf_(1.0f), 1);

  WaveWarp sync = chain({{WaveWarp::kSync, 0.4f}});
  // The counts and the gain start at -1, so a call that leaves them untouched is not mistaken for
  // one that reports zero.
  float ph[3], bl[3], gn[3], gain = -1;
  int n = -1;
  sync.warpSeams(0.85f, 1.0f, ph, bl, n, gn, &gain);
  EXPECT_EQ(n, 0);
  sync.warpSeams(0.95f, 1.0f, ph, bl, n, gn, &gain);
  ASSERT_EQ(n, 1);
  // The weight is half at 0.95 and nearly 1 just before the cycle ends, where the next cycle has
  // taken over.
  EXPECT_NEAR(bl[0], 0.5f, 1e-6);
  EXPECT_NEAR(ph[0], wrapd(-0.05 * 2.6), 1e-5); // the next cycle, extended backwards

  // No seam stage: same phase as warpAt, same gain as gainAt.
  WaveWarp plain = chain({{WaveWarp::kFormant, 0.7f}, {WaveWarp::kPhi, 0.5f}}, 0.01f);
  // 0.95 lies where a seam stage would have left a record.
  for (float x : {0.1f, 0.5f, 0.95f}) {
    const float y = plain.warpSeams(x, 0.8f, ph, bl, n, gn, &gain);
    EXPECT_EQ(n, 0);
    EXPECT_FLOAT_EQ(y, plain.warpAt(x, 0.8f));
    EXPECT_FLOAT_EQ(gain, plain.gainAt(x, 0.8f));
  }

  // A later stage also maps the seam phase.
  WaveWarp later = chain({{WaveWarp::kSync, 0.4f}, {WaveWarp::kBend, 1.0f}});
  later.warpSeams(0.95f, 1.0f, ph, bl, n, nullptr, nullptr);
  ASSERT_EQ(n, 1);
  // The seam phase enters the Bend stage at 0.87 and leaves it at about 0.941. The two last
  // arguments of warpSeams may be null when gains are not wanted.
  const float s0 = static_cast<float>(wrapd(-0.05 * 2.6));
  EXPECT_NEAR(ph[0], WaveWarp::applyOne(s0, WaveWarp::kBend, 1.0f, false, 0.0f, -1.0f), 1e-5);
}

TEST(WaveWarp, SeamBlendHidesTheCycleStep) {
  // Reading a sine through "Sync" at ratio 2.6 jumps at the cycle end; the
  // seam crossfade brings the end of the cycle onto the next cycle's start.
  WaveWarp sync = chain({{WaveWarp::kSync, 0.4f}});
  auto read = [](float p) { return std::sin(2 * kPi * p); };
  auto out = [&](float x) {
    float ph[3], bl[3];
    int n = 0;
    // The blend mixes the values read, not the phases, since a phase midway between two positions
    // would read an unrelated part of the wave.
    double v = read(sync.warpSeams(x, 1.0f, ph, bl, n, nullptr, nullptr));
    for (int k = 0; k < n; ++k) v += (read(ph[k]) - v) * bl[k];
    return v;
  };
  // Without the blend the cycle ends near phase 0.6, where the sine is -0.59, and restarts at 0.
  EXPECT_GT(std::fabs(read(sync.warpAt(0.99999f, 1.0f)) - read(sync.warpAt(0.0f, 1.0f))), 0.5);
  EXPECT_NEAR(out(0.99999f), out(0.0f), 1e-3);
}

TEST(WaveWarpPoly, EightLaneFormsEqualTheScalarOnesBitForBit) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  alignas(32) float xs[8];
  for (int type = 0; type <= 15; ++type)
    for (float a : {0.0f, 0.13f, 0.5f, 0.77f, 1.0f})
      for (bool fromNext : {false, true}) {
        for (float& x : xs) x = unit(rng);
        // Two lanes are pinned to the ends of the cycle, 0 and just under 1, which random draws
        // would rarely hit.
        xs[0] = 0.0f;
        xs[1] = 0.9999999f;
        const F8 r = WaveWarpPoly::applyOnePf(F8::load(xs), type, a, fromNext, 0.01f, -1.0f);
        for (int l = 0; l < 8; ++l)
          ASSERT_TRUE(sameBits(r[l], WaveWarp::applyOne(xs[l], type, a, fromNext, 0.01f, -1.0f)))
              << "type " << type << " a " << a << " lane " << l;
      }

  // Whole chains with seams and windows at depth 1.
  for (int trial = 0; trial < 300; ++trial) {
    WaveWarp w;
    for (auto& s : w.stage) s = {static_cast<int>(rng() % 15), unit(rng)};
    w.rate = unit(rng) * 0.01f;
    w.version = 1;
    // Phases from 0.85 upwards mix lanes with and without a seam record in one vector.
    for (float& x : xs) x = 0.85f + unit(rng) * 0.15f;
    F8 sp, sb, g, sg;
    bool found = false;
    const F8 y = WaveWarpPoly::warpSeamsPf(w, F8::load(xs), true, true, sp, sb, g, sg, found);
    for (int l = 0; l < 8; ++l) {
      float ph[3], bl[3], gn[3], gain;
      int n = 0;
      const float ys = w.warpSeams(xs[l], 1.0f, ph, bl, n, gn, &gain);
      ASSERT_TRUE(sameBits(y[l], ys)) << trial << " lane " << l;
      ASSERT_TRUE(sameBits(g[l], gain)) << trial << " lane " << l;
      // The eight-lane form has no count per lane; a weight of 0 marks a lane without a record.
      ASSERT_EQ(n > 0, sb[l] > 0.0f) << trial << " lane " << l;
      // The scalar arrays start uninitialised, so they may be read only when a record was written.
      if (n > 0) {
        ASSERT_TRUE(sameBits(sp[l], ph[0]) && sameBits(sb[l], bl[0]) && sameBits(sg[l], gn[0])) << trial << " lane " << l;
      }
    }
  }
}

} // namespace
