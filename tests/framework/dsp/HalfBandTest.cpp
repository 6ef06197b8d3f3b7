#include "framework/dsp/HalfBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

// The instrument's twelve-coefficient design: -3 dB at a quarter of the
// higher rate and more than 70 dB down from 0.27 of it on.
constexpr double kCoefs[12] = {0.0366815031, 0.136547625, 0.274631768, 0.423138618, 0.561098695, 0.677540064,
                               0.769741833,  0.839889646, 0.89226079,  0.931541979, 0.962094545, 0.987816393};
constexpr int kSettle = 256;
constexpr int kN = 2048;

double db(double gain) { return 20.0 * std::log10(gain); }

// The amplitude of the sine of `bin` cycles over the samples after the settling ones.
double amplitude(const std::vector<float>& x, int bin) {
  const int n = static_cast<int>(x.size()) - kSettle;
  std::complex<double> s = 0;
  for (int i = 0; i < n; ++i)
    s += static_cast<double>(x[static_cast<std::size_t>(kSettle + i)]) *
         std::polar(1.0, -2.0 * std::numbers::pi * bin * i / n);
  return 2.0 * std::abs(s) / n;
}

std::vector<float> sine(int n, double cyclesPerSample) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * std::numbers::pi * cyclesPerSample * i));
  return v;
}

std::vector<float> downsampled(const std::vector<float>& in) {
  hiir::Downsampler2xFPU<12, float> down;
  down.set_coefs(kCoefs);
  down.clear_buffers();
  std::vector<float> out(in.size() / 2);
  down.process_block(out.data(), in.data(), static_cast<std::ptrdiff_t>(out.size()));
  return out;
}

} // namespace

// Two samples in, one out: a tone in the pass band keeps its level, one in
// the stop band folds down more than 70 dB below it.
TEST(HalfBand, TheDownsamplerPassesTheLowBandAndStopsWhatWouldFold) {
  const int outputs = kSettle + kN;
  const std::vector<float> low = downsampled(sine(2 * outputs, 205.0 / (2.0 * kN)));
  EXPECT_NEAR(amplitude(low, 205), 1.0, 1e-3);
  // 0.4004 of the higher rate folds to 408 cycles over the output.
  const std::vector<float> high = downsampled(sine(2 * outputs, 1640.0 / (4.0 * kN)));
  EXPECT_LT(db(amplitude(high, 408)), -70.0);
}

// One sample in, two out: the tone at its own frequency, its image above the
// old Nyquist more than 70 dB down.
TEST(HalfBand, TheUpsamplerLeavesNoImageAboveTheOldNyquist) {
  hiir::Upsampler2xFPU<12, float> up;
  up.set_coefs(kCoefs);
  up.clear_buffers();
  // 103 cycles over the analysed output; the image sits at 1024 - 103.
  const std::vector<float> in = sine((kSettle + kN) / 2, 2.0 * 103.0 / kN);
  std::vector<float> out(2 * in.size());
  up.process_block(out.data(), in.data(), static_cast<std::ptrdiff_t>(in.size()));
  EXPECT_NEAR(amplitude(out, 103), 1.0, 1e-3);
  EXPECT_LT(db(amplitude(out, 1024 - 103)), -70.0);
}

// Cleared stages hold nothing of what they played: silence in, silence out.
TEST(HalfBand, ClearedStagesAreSilentAtOnce) {
  hiir::Upsampler2xFPU<12, float> up;
  hiir::Downsampler2xFPU<12, float> down;
  up.set_coefs(kCoefs);
  down.set_coefs(kCoefs);
  const std::vector<float> loud = sine(64, 0.1);
  std::vector<float> scratch(128);
  up.process_block(scratch.data(), loud.data(), 64);
  down.process_block(scratch.data(), loud.data(), 32);
  up.clear_buffers();
  down.clear_buffers();
  const std::vector<float> silence(64, 0.0f);
  std::vector<float> upOut(128, 1.0f), downOut(32, 1.0f);
  up.process_block(upOut.data(), silence.data(), 64);
  down.process_block(downOut.data(), silence.data(), 32);
  for (float v : upOut) ASSERT_EQ(v, 0.0f);
  for (float v : downOut) ASSERT_EQ(v, 0.0f);
}
