#include "framework/dsp/Fft.h"

#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;

std::vector<float> randomSignal(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (float& x : v) x = dist(rng);
  return v;
}

// Reference DFT bin in double precision.
std::complex<double> dftBin(const std::vector<float>& x, int k) {
  std::complex<double> s = 0;
  const int n = static_cast<int>(x.size());
  for (int i = 0; i < n; ++i) s += static_cast<double>(x[i]) * std::polar(1.0, -kTwoPi * k * i / n);
  return s;
}

class FftSizes : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { VX_fft_init(); }
};

TEST_P(FftSizes, RealRoundTripScalesByTwiceTheLength) {
  const int n = GetParam();
  const auto x = randomSignal(n, 7u + static_cast<unsigned>(n));
  auto buf = x;
  WDL_real_fft(buf.data(), n, 0);
  WDL_real_fft(buf.data(), n, 1);
  for (int i = 0; i < n; ++i) ASSERT_NEAR(buf[i] / (2.0 * n), x[i], 2e-6) << "sample " << i;
}

TEST_P(FftSizes, ComplexRoundTripScalesByLength) {
  const int n = GetParam();
  const auto re = randomSignal(n, 11u), im = randomSignal(n, 13u);
  std::vector<WDL_FFT_COMPLEX> buf(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) buf[i] = {re[i], im[i]};
  WDL_fft(buf.data(), n, 0);
  WDL_fft(buf.data(), n, 1);
  for (int i = 0; i < n; ++i) {
    ASSERT_NEAR(buf[i].re / n, re[i], 2e-6);
    ASSERT_NEAR(buf[i].im / n, im[i], 2e-6);
  }
}

TEST_P(FftSizes, RealForwardIsTwiceThePlainDftInPackedLayout) {
  const int n = GetParam();
  const auto x = randomSignal(n, 3u);
  auto buf = x;
  WDL_real_fft(buf.data(), n, 0);
  const double tol = 2e-5 * n;
  EXPECT_NEAR(buf[0], 2.0 * dftBin(x, 0).real(), tol);
  EXPECT_NEAR(buf[1], 2.0 * dftBin(x, n / 2).real(), tol);
  for (int k : {1, n / 4, n / 2 - 1}) {
    if (k < 1) continue;
    const int p = WDL_fft_permute(n / 2, k);
    const auto ref = 2.0 * dftBin(x, k);
    EXPECT_NEAR(buf[2 * p], ref.real(), tol) << "bin " << k;
    EXPECT_NEAR(buf[2 * p + 1], ref.imag(), tol) << "bin " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftSizes, ::testing::Values(256, 512, 1024, 2048, 4096, 8192));
// The smallest sizes have no full block of four bin pairs in the split pass;
// the largest run in place rather than through the stack scratch.
INSTANTIATE_TEST_SUITE_P(EdgeSizes, FftSizes, ::testing::Values(4, 8, 16, 32, 16384, 32768));

TEST(Fft, UnalignedRealTransformsMatchAlignedAtEverySizeClass) {
  VX_fft_init();
  for (int n : {4, 64, 1024, 8192}) {
    const auto x = randomSignal(n, 17u);
    std::vector<float> aligned(x);
    std::vector<float> storage(static_cast<size_t>(n) + 1);
    float* unaligned = storage.data() + 1;
    std::copy(x.begin(), x.end(), unaligned);
    for (int inverse : {0, 1}) {
      WDL_real_fft(aligned.data(), n, inverse);
      WDL_real_fft(unaligned, n, inverse);
      // Float rounding relative to the output's scale (2n after the round trip).
      const double tol = (inverse ? 4e-6 : 1e-6) * n;
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(aligned[i], unaligned[i], tol) << n << " inverse " << inverse << " at " << i;
    }
    for (int i = 0; i < n; ++i) ASSERT_NEAR(unaligned[i] / (2.0 * n), x[i], 2e-6) << n << " at " << i;
  }
}

TEST(Fft, FullScaleSineKnownAnswer) {
  // One full-scale cycle in 2048 samples, pre-scaled by 1/4096 as the
  // spectrum analysis does, reads 0.5 in bin 1: the forward pass doubles the
  // plain DFT, so that the plain unnormalised inverse of any length rebuilds
  // the sine at full scale. Phase: a sine is -i times the magnitude.
  constexpr int kN = 2048;
  std::vector<float> buf(kN);
  for (int i = 0; i < kN; ++i) buf[i] = static_cast<float>(std::sin(kTwoPi * i / kN)) / 4096.0f;
  WDL_real_fft(buf.data(), kN, 0);
  const int p = WDL_fft_permute(kN / 2, 1);
  EXPECT_NEAR(buf[2 * p], 0.0f, 1e-6);
  EXPECT_NEAR(buf[2 * p + 1], -0.5f, 1e-6);
  EXPECT_NEAR(std::hypot(buf[2 * p], buf[2 * p + 1]), 0.5f, 1e-6);
  for (int k = 2; k < kN / 2; ++k) ASSERT_LT(std::hypot(buf[2 * k], buf[2 * k + 1]), 1e-6) << k;
}

TEST(Fft, HarmonicResynthesisedAtAnyLengthKeepsItsAmplitude) {
  // Bins taken from a 2048-point analysis (scaled by 1/4096) and placed in an
  // inverse transform of another length give back the amplitude: the inverse
  // scale does not depend on the length.
  constexpr int kN = 2048;
  constexpr int kHarmonic = 3;
  constexpr float kAmp = 0.7f;
  std::vector<float> frame(kN);
  for (int i = 0; i < kN; ++i)
    frame[i] = kAmp * static_cast<float>(std::cos(kTwoPi * kHarmonic * i / kN + 0.3)) / 4096.0f;
  WDL_real_fft(frame.data(), kN, 0);
  for (int len : {256, 512, 2048}) {
    std::vector<float> out(static_cast<size_t>(len), 0.0f);
    const int p = WDL_fft_permute(len / 2, kHarmonic);
    out[2 * p] = frame[2 * kHarmonic];
    out[2 * p + 1] = frame[2 * kHarmonic + 1];
    WDL_real_fft(out.data(), len, 1);
    for (int i = 0; i < len; i += 7)
      ASSERT_NEAR(out[i], kAmp * std::cos(kTwoPi * kHarmonic * i / len + 0.3), 1e-5) << len << " " << i;
  }
}

TEST(Fft, UnalignedBuffersGiveTheAlignedResult) {
  constexpr int kN = 1024;
  const auto x = randomSignal(kN, 5u);
  alignas(32) static float aligned[kN];
  alignas(32) static float storage[kN + 1];
  float* unaligned = storage + 1;
  std::copy(x.begin(), x.end(), aligned);
  std::copy(x.begin(), x.end(), unaligned);
  WDL_real_fft(aligned, kN, 0);
  WDL_real_fft(unaligned, kN, 0);
  for (int i = 0; i < kN; ++i) ASSERT_NEAR(aligned[i], unaligned[i], 1e-4f) << i;

  alignas(32) static WDL_FFT_COMPLEX caligned[kN];
  alignas(32) static float cstorage[2 * kN + 1];
  auto* cunaligned = reinterpret_cast<WDL_FFT_COMPLEX*>(cstorage + 1);
  for (int i = 0; i < kN; ++i) caligned[i] = cunaligned[i] = {x[i], x[kN - 1 - i]};
  WDL_fft(caligned, kN, 1);
  WDL_fft(cunaligned, kN, 1);
  for (int i = 0; i < kN; ++i) {
    ASSERT_NEAR(caligned[i].re, cunaligned[i].re, 1e-4f);
    ASSERT_NEAR(caligned[i].im, cunaligned[i].im, 1e-4f);
  }
}

TEST(Fft, ConcurrentTransformsMatchASingleThread) {
  VX_fft_init();
  constexpr int kN = 2048;
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  const auto x = randomSignal(kN, 9u);
  auto expected = x;
  WDL_real_fft(expected.data(), kN, 0);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<float> buf(kN);
      for (int r = 0; r < kRounds; ++r) {
        buf = x;
        WDL_real_fft(buf.data(), kN, 0);
        if (buf != expected) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(Fft, UnsupportedSizesLeaveTheBufferUnchanged) {
  for (int n : {0, 3, 6, 1000, 65536}) {
    std::vector<float> buf(static_cast<size_t>(std::max(n, 1)), 0.5f);
    const auto before = buf;
    WDL_real_fft(buf.data(), n, 0);
    EXPECT_EQ(buf, before) << n;
  }
  EXPECT_EQ(WDL_fft_permute_tab(1000), nullptr);
  const int* tab = WDL_fft_permute_tab(1024);
  ASSERT_NE(tab, nullptr);
  for (int k = 0; k < 1024; ++k) ASSERT_EQ(tab[k], WDL_fft_permute(1024, k));
}

TEST(Fft, ComplexMultiplyAccumulates) {
  WDL_FFT_COMPLEX dest[2] = {{1, 1}, {0, 0}};
  const WDL_FFT_COMPLEX a[2] = {{1, 2}, {0, 1}};
  const WDL_FFT_COMPLEX b[2] = {{3, -1}, {0, 1}};
  WDL_fft_complexmul3(dest, a, b, 2);
  EXPECT_FLOAT_EQ(dest[0].re, 1 + 5);  // (1+2i)(3-i) = 5+5i
  EXPECT_FLOAT_EQ(dest[0].im, 1 + 5);
  EXPECT_FLOAT_EQ(dest[1].re, -1);     // i*i = -1
  EXPECT_FLOAT_EQ(dest[1].im, 0);
}

} // namespace

namespace {

// No heap call at any size, in either direction, aligned or not: complex
// transforms up to 2048 points and real ones up to 4096 floats on their own,
// larger ones with the caller's scratch. The results are the same with and
// without a scratch.
TEST(Fft, TransformsMakeNoHeapCallOnceInitialised) {
  VX_fft_init();
  constexpr int kMax = 32768;
  std::vector<float> storage(2 * kMax + 8), scratch(2 * kMax + 8), copy(2 * kMax + 8);
  for (int offset : {0, 1}) {
    SCOPED_TRACE(offset ? "unaligned" : "aligned");
    float* data = storage.data() + offset;
    auto* cdata = reinterpret_cast<WDL_FFT_COMPLEX*>(data);
    auto* cscratch = reinterpret_cast<WDL_FFT_COMPLEX*>(scratch.data() + offset);
    for (int n = 4; n <= kMax; n *= 2) {
      SCOPED_TRACE(n);
      const auto x = randomSignal(2 * n, static_cast<unsigned>(n));
      std::copy(x.begin(), x.end(), data);
      float* copyData = copy.data() + offset;
      std::copy(x.begin(), x.end(), copyData);
      testsupport::AllocationScope scope;
      for (int dir : {0, 1}) {
        WDL_fft(cdata, n, dir, cscratch);
        WDL_real_fft(data, n, dir, scratch.data() + offset);
        if (n <= 2048) WDL_fft(cdata, n, dir);
        if (n <= 4096) WDL_real_fft(data, n, dir);
      }
      EXPECT_EQ(scope.count(), 0u);
      // Without a scratch the large sizes borrow one and match.
      WDL_fft(reinterpret_cast<WDL_FFT_COMPLEX*>(copyData), n, 0);
      std::copy(x.begin(), x.end(), data);
      WDL_fft(cdata, n, 0, cscratch);
      ASSERT_TRUE(std::equal(data, data + 2 * n, copyData));
    }
  }
}

} // namespace

// Sizes are planned one by one: in a process where nothing was planned yet,
// a prepared size transforms without a heap call, and a size nobody
// prepared is planned by its first transform (which allocates) and gives
// the right answer. Run in a fresh child process,
// since the other tests plan every size.
// Sizes the transforms do not serve are passed over when prepared: nothing
// is planned for them and the served sizes still transform right.
TEST(Fft, PreparingAnUnservedSizeDoesNothing) {
  VX_fft_init();
  for (int len : {0, -8, 3, 1, 1 << 16, 1 << 20}) {
    VX_fft_prepare_complex(len);
    VX_fft_prepare_real(len);
  }
  VX_fft_prepare_real(2);
  const std::vector<float> x = randomSignal(256, 9u);
  std::vector<float> r = x;
  WDL_real_fft(r.data(), 256, 0);
  const std::complex<double> want = 2.0 * dftBin(x, 7);
  EXPECT_NEAR(r[14], want.real(), 1e-2);
  EXPECT_NEAR(r[15], want.imag(), 1e-2);
}

TEST(FftPlanningDeathTest, PreparedSizesRunWithoutPlanningAndOthersPlanOnFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        VX_fft_prepare_complex(512);
        VX_fft_prepare_real(1024);
        std::vector<WDL_FFT_COMPLEX> c(512, WDL_FFT_COMPLEX{0.25f, -0.5f});
        std::vector<float> r = randomSignal(1024, 3u);
        std::uint64_t prepared = 0;
        {
          testsupport::AllocationScope scope;
          WDL_fft(c.data(), 512, 0);
          WDL_real_fft(r.data(), 1024, 0);
          prepared = scope.count();
        }
        const std::vector<float> x = randomSignal(2048, 4u);
        std::vector<float> lazy = x;
        std::uint64_t firstUse = 0;
        {
          testsupport::AllocationScope scope;
          WDL_real_fft(lazy.data(), 2048, 0);
          firstUse = scope.count();
        }
        // Bin 5 of the packed forward result is twice the plain DFT's.
        const std::complex<double> want = 2.0 * dftBin(x, 5);
        const bool right = std::abs(lazy[10] - want.real()) < 1e-2 && std::abs(lazy[11] - want.imag()) < 1e-2;
        std::exit(prepared == 0 && firstUse > 0 && right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
