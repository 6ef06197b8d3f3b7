// The master stage (binaural shift, all-pass network and saturator) and the
// binaural shift on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/fx/FxChain.h"
#include "support/Measure.h"

namespace {

using vxnode::BinauralShiftR;
using vxnode::FxChain;

std::vector<float> sine(double hz, double rate, int n, float amp) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i)] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
  return x;
}

double gainAt(double hz, float amp) {
  constexpr double kRate = 48000.0;
  auto chain = std::make_unique<FxChain>();
  chain->prepare(kRate);
  const int n = 48000;
  std::vector<float> l = sine(hz, kRate, n, amp), r = l;
  const std::vector<float> in = l;
  for (int p = 0; p < n; p += 64) chain->applyMasterStage(l.data() + p, r.data() + p, 64);
  return testsupport::rms(l, 24000) / testsupport::rms(in, 24000);
}

TEST(MasterStage, SmallSignalsPassWithAFlatResponse) {
  const double g100 = gainAt(100.0, 1e-3f);
  for (double hz : {40.0, 1000.0, 5000.0, 15000.0}) EXPECT_NEAR(20.0 * std::log10(gainAt(hz, 1e-3f) / g100), 0.0, 0.05) << hz;
  // Close to unity at rest (the saturator's slope at its offset).
  EXPECT_NEAR(g100, 1.0, 0.03);
}

// The stage's colour at loud levels is its design's: a sine at -6 and -1
// dBFS comes out with the second and third harmonics of a plain double
// precision reading of the stage (two six-section all-pass chains around
// the offset rational saturator, the lanes crossed between them).
double harmonicDb(const std::vector<double>& x, double hz, int k, std::size_t from) {
  auto amp = [&](double f) {
    std::complex<double> acc = 0.0;
    const std::size_t n = x.size() - from;
    for (std::size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
      acc += x[from + i] * w * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(from + i) / 48000.0);
    }
    return std::abs(acc);
  };
  return 20.0 * std::log10(amp(k * hz) / amp(hz));
}

std::vector<double> designedStage(const std::vector<float>& in) {
  static constexpr double kA[6] = {0.036681503, 0.27463177, 0.5610987, 0.76974183, 0.8922608, 0.96209455};
  static constexpr double kB[6] = {0.13654763, 0.42313862, 0.67754006, 0.83988965, 0.931542, 0.9878164};
  const double* coef[2] = {kA, kB};
  const auto sat = [](double v) { return v * (v * v + 27.0) / (9.0 * v * v + 27.0); };
  const double bias = 1.2 * sat(0.03 * 0.85);
  double s1[2][6][2] = {}, s2[2][6][2] = {};
  const auto chain = [&](double (&st)[2][6][2], int lane, double x) {
    for (int k = 0; k < 6; ++k) {
      const double y = coef[lane][k] * (x - st[lane][k][1]) + st[lane][k][0];
      st[lane][k][0] = x;
      st[lane][k][1] = y;
      x = y;
    }
    return x;
  };
  std::vector<double> out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    double lane[2];
    for (int l = 0; l < 2; ++l) lane[l] = sat(std::clamp((chain(s1, l, in[i]) + 0.03) * 0.85, -3.0, 3.0));
    const double crossed[2] = {lane[1], lane[0]};
    out[i] = 0.5 * (chain(s2, 0, 1.2 * crossed[0] - bias) + chain(s2, 1, 1.2 * crossed[1] - bias));
  }
  return out;
}

TEST(MasterStage, ItsHarmonicsAtLoudLevelsAreTheDesignedOnes) {
  constexpr double kHz = 1000.0;
  for (const double levelDb : {-6.0, -1.0}) {
    SCOPED_TRACE(testing::Message() << levelDb << " dBFS");
    FxChain chain;
    chain.prepare(48000.0);
    std::vector<float> l = sine(kHz, 48000.0, 19200, static_cast<float>(std::pow(10.0, levelDb / 20.0))), r = l;
    const std::vector<double> want = designedStage(l);
    for (std::size_t p = 0; p < l.size(); p += 64) chain.applyMasterStage(l.data() + p, r.data() + p, 64);
    const std::vector<double> got(l.begin(), l.end());
    for (const int k : {2, 3}) {
      const double designed = harmonicDb(want, kHz, k, 9600), heard = harmonicDb(got, kHz, k, 9600);
      std::printf("%+.0f dBFS in: harmonic %d at %+.1f dBc, designed %+.1f dBc\n", levelDb, k, heard, designed);
      EXPECT_NEAR(heard, designed, 0.3) << "harmonic " << k;
    }
  }
}

TEST(MasterStage, SilenceInGivesSilenceOut) {
  FxChain chain;
  chain.prepare(48000.0);
  std::vector<float> l(4096, 0.0f), r(4096, 0.0f);
  chain.applyMasterStage(l.data(), r.data(), 4096);
  EXPECT_LT(testsupport::peak(l), 1e-6);
  EXPECT_LT(testsupport::peak(r), 1e-6);
  EXPECT_FALSE(chain.dirty());
}

TEST(MasterStage, NonFiniteInputNeverPoisonsTheStage) {
  FxChain chain;
  chain.prepare(48000.0);
  std::vector<float> l = sine(440.0, 48000.0, 256, 0.5f), r = l;
  l[100] = std::nanf("");
  r[255] = std::numeric_limits<float>::infinity();
  chain.applyMasterStage(l.data(), r.data(), 256);
  EXPECT_TRUE(testsupport::allFinite(l));
  EXPECT_TRUE(testsupport::allFinite(r));
  // Silence afterwards rings out to silence.
  std::vector<float> zl(8192, 0.0f), zr(8192, 0.0f);
  chain.applyMasterStage(zl.data(), zr.data(), 8192);
  EXPECT_LT(testsupport::peak(zl, 4096), 1e-5);
  EXPECT_LT(testsupport::peak(zr, 4096), 1e-5);
}

class BinauralShiftTest : public ::testing::TestWithParam<double> {};

// A 4 Hz shift of a 440 Hz tone in both channels: the right channel moves to
// 444 Hz, the left stays at 440 Hz.
TEST_P(BinauralShiftTest, MovesTheRightChannelUpByTheShift) {
  const double rate = GetParam();
  BinauralShiftR shift;
  shift.prepare(rate);
  const int n = static_cast<int>(rate * 2);
  std::vector<float> l = sine(440.0, rate, n, 0.5f), r = l;
  for (int p = 0; p < n; p += 64) shift.processLR(l.data() + p, r.data() + p, std::min(64, n - p), 4.0f, true);
  const std::size_t from = static_cast<std::size_t>(rate / 2);
  const std::size_t count = static_cast<std::size_t>(rate);
  EXPECT_NEAR(testsupport::dominantFrequency(r, rate, 400.0, 480.0, from, count), 444.0, 0.3);
  EXPECT_NEAR(testsupport::dominantFrequency(l, rate, 400.0, 480.0, from, count), 440.0, 0.3);
  // A shift keeps the level.
  EXPECT_NEAR(testsupport::rms(r, from) / testsupport::rms(l, from), 1.0, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Rates, BinauralShiftTest, ::testing::Values(44100.0, 48000.0, 96000.0));

TEST(BinauralShift, ForcedOnAtZeroHzTreatsBothChannelsAlike) {
  BinauralShiftR shift;
  shift.prepare(48000.0);
  std::vector<float> l = sine(220.0, 48000.0, 9600, 0.5f), r = l;
  for (int p = 0; p < 9600; p += 64) shift.processLR(l.data() + p, r.data() + p, 64, 0.0f, true);
  for (int i = 0; i < 9600; ++i) ASSERT_NEAR(l[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)], 1e-5f) << i;
}

TEST(BinauralShift, FadesInOver20msAndKeepsItsPhaseWhileIdle) {
  BinauralShiftR shift;
  shift.prepare(48000.0);
  std::vector<float> l(2048, 0.0f), r(2048, 0.0f);
  shift.processLR(l.data(), r.data(), 480, 4.0f, true);
  EXPECT_NEAR(shift.fade, 0.5f, 1e-3f);
  shift.processLR(l.data(), r.data(), 480, 4.0f, true);
  EXPECT_NEAR(shift.fade, 1.0f, 1e-4f);
  const float before = shift.phase;
  shift.idleAdvance(12000, 4.0f, true);
  const float expected = std::fmod(before + static_cast<float>(2.0 * std::numbers::pi * 4.0 * 12000 / 48000.0),
                                   static_cast<float>(2.0 * std::numbers::pi));
  EXPECT_NEAR(shift.phase, expected, 1e-3f);
  // Off: fades out, then leaves the signal untouched.
  std::vector<float> tone = sine(440.0, 48000.0, 2048, 0.5f), tl = tone, tr = tone;
  shift.processLR(tl.data(), tr.data(), 2048, 4.0f, false);
  EXPECT_EQ(shift.fade, 0.0f);
  tl = tone;
  tr = tone;
  shift.processLR(tl.data(), tr.data(), 2048, 4.0f, false);
  EXPECT_EQ(tr, tone);
}

} // namespace

// Blocks of any length give the bits of one-sample blocks, in which each
// sample passes the two all-pass stages one after the other: a loud chord
// driving the saturator, with a NaN and an infinity, cut at uneven places.
TEST(MasterStage, EveryBlockLengthGivesTheSamplesOfOneSampleBlocks) {
  constexpr int kLen = 3000;
  std::vector<float> l = sine(220.0, 48000.0, kLen, 0.9f), r = sine(331.0, 48000.0, kLen, 1.4f);
  for (int i = 0; i < kLen; ++i) l[static_cast<std::size_t>(i)] += 0.6f * r[static_cast<std::size_t>((i * 7) % kLen)];
  l[1001] = std::nanf("");
  r[2002] = std::numeric_limits<float>::infinity();
  auto single = std::make_unique<FxChain>();
  single->prepare(48000.0);
  std::vector<float> wantL = l, wantR = r;
  for (int i = 0; i < kLen; ++i) single->applyMasterStage(wantL.data() + i, wantR.data() + i, 1);
  // Uneven lengths up to 64 from a few strides, then the whole signal at once.
  for (int stride : {2, 3, 7, 61, 0}) {
    auto chain = std::make_unique<FxChain>();
    chain->prepare(48000.0);
    std::vector<float> gotL = l, gotR = r;
    for (int at = 0, k = 1; at < kLen; ++k) {
      const int n = stride == 0 ? kLen : std::min(kLen - at, 1 + (stride * k) % 64);
      chain->applyMasterStage(gotL.data() + at, gotR.data() + at, n);
      at += n;
    }
    ASSERT_EQ(std::memcmp(gotL.data(), wantL.data(), sizeof(float) * kLen), 0) << stride;
    ASSERT_EQ(std::memcmp(gotR.data(), wantR.data(), sizeof(float) * kLen), 0) << stride;
  }
}
