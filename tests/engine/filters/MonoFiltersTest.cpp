/*
 * Checks the single-channel state-variable filter, the transistor ladder and the 2x oversampler,
 * by the sample and by the block. The filters are set by writing their fields and raising dirty,
 * after which the next refresh works out the coefficients. Gains are compared with the analog
 * formulas; where two ways of rendering must agree, the samples or their bits are compared. The
 * remaining tests cover NaN input, limits on the state, and rendering without allocation.
 */
#include "engine/filters/MonoFilters.h"
#include "engine/filters/SvfBaseCoefs.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using vxnode::FilterOs;
using vxnode::SvfZdf;
using vxnode::TransistorLadder;

constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The output is correlated with a sine and a cosine, so its phase does not matter, and the factor
// of 2 makes a unit sine read as one. Counting starts after 0.3 s, once the filter has settled.
// The next 0.3 s hold whole cycles of the probes used here, for instance 90 at 300 Hz, so little
// leaks in from other frequencies.
template <class Step>
double gainAt(Step&& step, double f, double rate) {
  const double w = 2 * std::numbers::pi * f / rate;
  const int settle = static_cast<int>(rate * 0.3), count = static_cast<int>(rate * 0.3);
  double re = 0, im = 0;
  for (int n = 0; n < settle + count; ++n) {
    const float y = step(static_cast<float>(std::sin(w * n)));
    if (n >= settle) {
      re += y * std::sin(w * n);
      im += y * std::cos(w * n);
    }
  }
  return 2.0 * std::hypot(re, im) / count;
}

SvfZdf makeSvf(int mode, float cutoff, float q) {
  SvfZdf f;
  f.prepare(kRate, 256);
  f.mode = mode;
  f.cutoff = cutoff;
  f.Q = q;
  // Plain field writes do not recompute anything, so the flag must be raised for the new cutoff
  // and Q to take effect.
  f.dirty = 1;
  return f;
}

TEST(SvfZdf, ResponsesFollowTheAnalogSectionAndCutoffsClamp) {
  for (int mode = 0; mode <= 5; ++mode) {
    for (double f : {300.0, 1000.0, 3000.0}) {
      SvfZdf s = makeSvf(mode, 1000.0f, 3.0f);
      // The tangents undo the frequency warping of the bilinear transform, so the digital filter
      // can be compared with the analog section exactly and not just at low frequencies. At the
      // cutoff omega is 1 and d is j/3, which gives the low-pass a gain of 3, equal to Q.
      const double omega = std::tan(std::numbers::pi * f / kRate) / std::tan(std::numbers::pi * 1000.0 / kRate);
      const std::complex<double> sj(0, omega), d = sj * sj + sj / 3.0 + 1.0;
      const std::complex<double> h[6] = {1.0 / d, sj * sj / d, sj / d, (sj * sj + 1.0) / d, (sj * sj - 1.0) / d,
                                         (sj * sj - sj / 3.0 + 1.0) / d};
      const double g = gainAt([&](float x) { return s.tickAuto(x); }, f, kRate);
      // The notch is exactly zero at its centre, where decibels have no value, so there only a
      // small gain is asked for.
      if (std::abs(h[mode]) < 1e-3) EXPECT_LT(g, 1e-3);
      else EXPECT_NEAR(20 * std::log10(g), 20 * std::log10(std::abs(h[mode])), 0.05) << mode << " " << f;
    }
  }
  SvfZdf a = makeSvf(0, 5.0f, 0.707f), b = makeSvf(0, 10.0f, 0.707f);
  a.refreshCoefs();
  b.refreshCoefs();
  EXPECT_EQ(a.g, b.g);
  // 30 kHz is beyond the base-rate ceiling of 0.45 * 48000 = 21600 Hz, but still below Nyquist at
  // twice the rate, so the two coefficient sets part here.
  SvfZdf c = makeSvf(0, 30000.0f, 0.707f), d = makeSvf(0, 21600.0f, 0.707f);
  c.refreshCoefs();
  d.refreshCoefs();
  EXPECT_EQ(c.g, d.g);
  EXPECT_NE(c.g2, d.g2) << "the 2x set keeps 30 kHz";
}

TEST(SvfZdf, DriveEngagesTheTwoTimesPathUntilReset) {
  SvfZdf a = makeSvf(0, 2000.0f, 2.0f), ref = makeSvf(0, 2000.0f, 2.0f);
  // The reference is stepped through tickCore_ directly, so its coefficients have to be refreshed
  // by hand first.
  ref.refreshCoefs();
  for (int n = 0; n < 100; ++n) {
    const float x = std::sin(n * 0.3f);
    ASSERT_EQ(a.tickAuto(x), ref.tickCore_(x, ref.a1, ref.a2, ref.a3));
  }
  a.drive = 1;
  for (int n = 0; n < 2000; ++n) {
    // Peaks of 8 drive the filter far past its linear range, and both states must stay within the
    // limit at every sample.
    a.tickAuto(8.0f * std::sin(n * 0.1f));
    ASSERT_LE(std::fabs(a.ic1), 1.538f);
    ASSERT_LE(std::fabs(a.ic2), 1.538f);
  }
  a.drive = 0;
  // Turning the drive off does not leave the twice-rate path; the flag must survive this tick, and
  // only reset takes it down.
  a.tickAuto(0.1f);
  EXPECT_EQ(a.osEngaged, 1);
  a.reset();
  EXPECT_EQ(a.osEngaged, 0);
}

// The base-rate refresh gives the bits of a full one, clamps included, and
// leaves the twice-rate set where it stood.
TEST(SvfZdf, TheBaseRefreshGivesTheFullRefreshsBaseCoefficients) {
  // The cutoffs lie on both sides of the limits: 3 Hz is under the floor of 10, 61.7 Hz is inside,
  // and 19914 Hz at 44.1 kHz is just over the ceiling of 19845.
  struct Case {
    double rate;
    float cutoff, q;
  } const cases[] = {{48000.0, 1000.0f, 0.707f}, {48000.0, 3.0f, 0.5f},     {48000.0, 30000.0f, 25.0f},
                     {44100.0, 19914.0f, 1.3f},  {96000.0, 61.7f, 7.0f},    {22050.0, 12000.0f, 0.70710677f}};
  for (const Case& c : cases) {
    SvfZdf full, base;
    for (SvfZdf* f : {&full, &base}) {
      f->prepare(c.rate, 64);
      f->cutoff = c.cutoff;
      f->Q = c.q;
    }
    full.refreshCoefs();
    // These marker values stand in the twice-rate set beforehand, so a base refresh that wrote
    // there would be noticed.
    base.g2 = 0.25f;
    base.a1x2 = 0.5f;
    vxnode::refreshSvfBaseCoefs(base);
    EXPECT_EQ(base.dirty, 0);
    // The pairs hold copies of the floats. Comparing bits instead of values also tells zero from
    // negative zero.
    for (auto [a, b] : {std::pair{full.k, base.k}, {full.g, base.g}, {full.a1, base.a1}, {full.a2, base.a2},
                        {full.a3, base.a3}})
      EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << c.rate << " Hz, " << c.cutoff;
    EXPECT_EQ(base.g2, 0.25f);
    EXPECT_EQ(base.a1x2, 0.5f);
  }
}

TEST(MonoFilters, ANaNInputGivesZeroAndTheNextSampleStartsClean) {
  SvfZdf s = makeSvf(0, 1000.0f, 2.0f);
  for (int n = 0; n < 50; ++n) s.tickAuto(0.5f);
  EXPECT_EQ(s.tickAuto(kNaN), 0.0f);
  EXPECT_TRUE(std::isfinite(s.tickAuto(0.5f)));
  // The same filter goes on with the drive engaged, so the recovery is checked on the twice-rate
  // path as well as the base one.
  s.drive = 1;
  for (int n = 0; n < 50; ++n) s.tickAuto(0.5f);
  EXPECT_EQ(s.tickAuto(kNaN), 0.0f);
  EXPECT_TRUE(std::isfinite(s.tickAuto(0.5f)));
  TransistorLadder l;
  l.prepare(kRate, 64);
  for (int n = 0; n < 50; ++n) l.tick(0.5f);
  EXPECT_EQ(l.tick(kNaN), 0.0f);
  EXPECT_EQ(l.s[3], 0.0f);
  EXPECT_EQ(l.tickOs2(kNaN), 0.0f);
  std::vector<float> block(64, 0.5f);
  block[10] = kNaN;
  // One NaN silences the whole block, the ten samples before it included. Callers get zeros for
  // that block and not a partly rendered one.
  l.render(block.data(), 64);
  for (float v : block) EXPECT_EQ(v, 0.0f);
}

// Filters side by side in one vector give each filter's own render, bit for
// bit: every response, one and two stages, one to sixteen filters (one vector
// or two, the second full or not) of different cutoffs, resonances and
// lengths (a shorter block's filter keeps its state past its end) or one
// length for all, a NaN in one block touching no other.
TEST(SvfZdf, FiltersSideBySideRenderEachAsAlone) {
  constexpr int kMax = 64;
  for (int mode = SvfZdf::kLowPass; mode <= SvfZdf::kAllPass; ++mode)
    for (bool two : {false, true})
      for (int count : {1, 3, 8, 11, 16})
        for (int shorten : {4, 0}) {
          std::vector<SvfZdf> a, b, a2, b2;
          std::vector<std::vector<float>> xa, xb;
          std::vector<int> frames;
          for (int i = 0; i < count; ++i) {
            // The cutoffs climb to 200 * 16 * 6 = 19200 Hz, and the second stage's are half as
            // high again, so some of those go over the ceiling and the clamp is covered too.
            const float cutoff = 200.0f * static_cast<float>(i + 1) * static_cast<float>(mode + 1);
            a.push_back(makeSvf(mode, cutoff, 0.6f + 1.3f * static_cast<float>(i)));
            a2.push_back(makeSvf(mode, 1.5f * cutoff, 0.7071f));
            // With a step of 4 the sixteenth block is 64 - 60 = 4 samples long, so lanes end at
            // different times but none is empty.
            frames.push_back(kMax - shorten * i);
            std::vector<float> x(kMax);
            // The different sines, and the spikes added to the first seven blocks, make the lanes
            // distinct, so a mix-up between lanes would show in the output.
            for (int n = 0; n < kMax; ++n) x[n] = std::sin(0.05f * static_cast<float>((i + 2) * n)) + (n % 7 == i ? 0.9f : 0.0f);
            if (i == 1) x[5] = kNaN;
            xa.push_back(x);
          }
          // A first block moves the states away from rest.
          for (int i = 0; i < count; ++i) {
            std::vector<float> warm(kMax, 0.3f * static_cast<float>(i + 1));
            a[i].render(warm.data(), kMax);
            a2[i].render(warm.data(), kMax);
          }
          // The copies are taken after the warm-up, states included, so both ways of rendering
          // start from the same point with the same input.
          b = a;
          b2 = a2;
          xb = xa;
          for (int i = 0; i < count; ++i) {
            a[i].render(xa[i].data(), frames[i]);
            if (two) a2[i].render(xa[i].data(), frames[i]);
          }
          std::vector<SvfZdf*> first, second;
          std::vector<float*> blocks;
          for (int i = 0; i < count; ++i) {
            // The pointers lead into b and b2, which must not grow from here on, or they would
            // dangle.
            first.push_back(&b[i]);
            second.push_back(&b2[i]);
            blocks.push_back(xb[i].data());
          }
          // A null second list means one stage. In that case the second-stage filters are not
          // rendered on either side, and their states must still match below.
          SvfZdf::renderLanes(first.data(), two ? second.data() : nullptr, blocks.data(), frames.data(), count);
          for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " two " << two << " count " << count << " shorten " << shorten
                                            << " lane " << i);
            // The loop stops at the lane's own length, since only that much was rendered alone.
            for (int n = 0; n < frames[i]; ++n) ASSERT_EQ(std::bit_cast<std::uint32_t>(xa[i][n]), std::bit_cast<std::uint32_t>(xb[i][n])) << n;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a[i].ic1), std::bit_cast<std::uint32_t>(b[i].ic1));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a[i].ic2), std::bit_cast<std::uint32_t>(b[i].ic2));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a2[i].ic1), std::bit_cast<std::uint32_t>(b2[i].ic1));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a2[i].ic2), std::bit_cast<std::uint32_t>(b2[i].ic2));
          }
        }
}

TEST(TransistorLadder, CompensationAndTheBlockFactorOnlyRises) {
  for (auto [amount, slope, gain] : {std::tuple{1.0f, 1, 2.025f}, {1.0f, 0, 2.025f}, {0.5f, 0, 1.5125f}, {0.0f, 1, 1.0f}}) {
    TransistorLadder l;
    l.prepare(kRate, 64);
    l.compensation = amount;
    l.slope24 = static_cast<std::uint8_t>(slope);
    float y = 0;
    for (int n = 0; n < 48000; ++n) y = l.tick(0.2f);
    // The expected value is the compensated input put through the tanh fraction: 0.2 * 2.025 =
    // 0.405 at full compensation. No resonance is set here, so the constant passes without loss
    // from feedback.
    const double m = 0.2 * gain, w = m * m;
    const double t = m * (((w + 378) * w + 17325) * w + 135135) / (((28 * w + 3150) * w + 62370) * w + 135135);
    EXPECT_NEAR(y, t, 1e-4) << amount << " " << slope;
  }
  TransistorLadder l;
  l.prepare(kRate, 64);
  std::vector<float> block(64, 0.1f);
  l.render(block.data(), 64);
  // With the starting resonance the block runs at the base rate. Raising it to 0.5 switches to
  // twice the rate, and lowering it to 0.1 must not switch back.
  EXPECT_EQ(l.blockOs.factor, 1);
  l.resonance = 0.5f;
  l.dirty = 1;
  l.render(block.data(), 64);
  EXPECT_EQ(l.blockOs.factor, 2);
  l.resonance = 0.1f;
  l.dirty = 1;
  l.render(block.data(), 64);
  EXPECT_EQ(l.blockOs.factor, 2);
}

TEST(FilterOs, TheWorkBufferIsSizedAtPreparationAndNeverGrowsWhileRendering) {
  FilterOs os;
  os.setFactor(2);
  os.prepare(128);
  // Both vectors are made before the counting scope opens, so their own allocations are not
  // charged to the oversampler.
  std::vector<float> in(512, 0.25f), out(512);
  testsupport::AllocationScope scope;
  EXPECT_NE(os.upsampleToBuf(in.data(), 128), nullptr);
  os.downsampleToOut(out.data(), 128);
  EXPECT_EQ(os.upsampleToBuf(in.data(), 129), nullptr) << "longer than prepared: no buffer";
  EXPECT_EQ(scope.count(), 0u);
  // The ladder runs a block longer than its prepared size in pieces, with no allocation,
  // and gives the same samples as running it in prepared-size blocks.
  TransistorLadder a, b;
  a.prepare(kRate, 16);
  b.prepare(kRate, 16);
  // 0.6 lies above the 0.5 that raises the block factor to 2 in the test before, so this is aimed
  // at the path that needs the work buffer.
  a.resonance = b.resonance = 0.6f;
  std::vector<float> x(1000), y(1000);
  for (int n = 0; n < 1000; ++n) x[n] = y[n] = std::sin(n * 0.05f);
  testsupport::AllocationScope scope2;
  a.render(x.data(), 1000);
  for (int done = 0; done < 1000; done += 64) b.render(y.data() + done, std::min(64, 1000 - done));
  EXPECT_EQ(scope2.count(), 0u);
  for (int n = 0; n < 1000; ++n) ASSERT_EQ(x[n], y[n]) << n;
}

} // namespace
