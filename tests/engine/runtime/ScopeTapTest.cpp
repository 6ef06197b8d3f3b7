#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/runtime/ScopeTap.h"

TEST(ScopeTap, RingPositionsAndTheLastLoudBlock) {
  vxnode::ScopeTap tap;
  std::vector<double> l(64, 0.5), r(64, -0.25), quiet(64, 1e-5);
  tap.write(l.data(), r.data(), 64);
  EXPECT_EQ(tap.position(), 64u);
  EXPECT_EQ(tap.lastLoud(), 64u);
  EXPECT_FLOAT_EQ(tap.left(63), 0.5f);
  EXPECT_FLOAT_EQ(tap.right(63), -0.25f);
  tap.write(quiet.data(), quiet.data(), 64);
  EXPECT_EQ(tap.position(), 128u);
  EXPECT_EQ(tap.lastLoud(), 64u);
  // The ring wraps.
  for (int i = 0; i < vxnode::ScopeTap::kRingSize / 64; ++i) tap.write(quiet.data(), quiet.data(), 64);
  EXPECT_FLOAT_EQ(tap.left(64 + vxnode::ScopeTap::kRingSize), 1e-5f);
  tap.write(nullptr, r.data(), 64);
  EXPECT_EQ(tap.position(), 128u + vxnode::ScopeTap::kRingSize);
}

// A scope reads its ring as live while the newest frame lies less than
// 12,000 frames past the last loud one: a new tap fed only silence must
// read as quiet from its first block on, not as sound that just stopped.
TEST(ScopeTap, ANewTapHasBeenQuietLongBeforeItsFirstFrame) {
  constexpr std::uint64_t kLiveWindow = 12000;
  vxnode::ScopeTap tap;
  std::vector<double> quiet(64, 0.0), loud(64, 0.5);
  tap.write(quiet.data(), quiet.data(), 64);
  EXPECT_GE(tap.position() - tap.lastLoud(), kLiveWindow);
  EXPECT_EQ(tap.position() - tap.lastLoud(), 64u + 100000u);
  tap.write(loud.data(), loud.data(), 64);
  EXPECT_EQ(tap.lastLoud(), 128u);
}

namespace {

// The display point of a tone: point i spans 20 * 1000^(i/256) Hz to
// 20 * 1000^((i+1)/256) Hz.
int pointOf(double hz) { return static_cast<int>(std::floor(std::log10(hz / 20.0) * 256.0 / 3.0)); }

// A tap holding a full-scale sine, long enough for both transforms.
void writeSine(vxnode::ScopeTap& tap, double hz, double rate, int frames) {
  std::vector<double> s(static_cast<std::size_t>(frames));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::sin(2.0 * 3.141592653589793 * hz * static_cast<double>(i) / rate);
  tap.write(s.data(), s.data(), frames);
}

} // namespace

TEST(ScopeTap, SpectrumOfASineReadsItsAmplitudeInItsBand) {
  constexpr double kRate = 48000.0;
  float bins[vxnode::ScopeTap::kSpecBins];
  // A tone reads at its level in its own point, or in the next where the
  // point's upper edge falls just short of the analysis bin nearest the tone
  // (1 kHz at 48 kHz), and high in the range, where a point spans many
  // analysis bins, not in the point above (the third tone sits on an
  // analysis bin of point 243).
  for (const double hz : {1000.0, 100.0, 614 * kRate / vxnode::ScopeTap::kSpecFrames}) {
    SCOPED_TRACE(hz);
    const int band = pointOf(hz);
    vxnode::ScopeTap tap;
    writeSine(tap, hz, kRate, 16384);
    tap.readSpectrum(bins, kRate);
    EXPECT_NEAR(std::max(bins[band], bins[band + 1]), 1.0f, 0.1f);
    if (band == 243) {
      EXPECT_LT(bins[244], 0.05f);
    }
    if (band == 144) {
      EXPECT_LT(bins[10], 0.01f);
      EXPECT_LT(bins[250], 0.01f);
    }
    for (float b : bins) EXPECT_TRUE(std::isfinite(b));
  }
  // An empty ring reads silence.
  vxnode::ScopeTap empty;
  empty.readSpectrum(bins, kRate);
  for (float b : bins) EXPECT_EQ(b, 0.0f);
}

// The header scope shows 60 dB: a bass note is a narrow peak there, with
// nothing left of it an octave away, while a treble tone between two of the
// short transform's bins still reads near its level.
TEST(ScopeTap, ABassNoteIsANarrowPeakAndATrebleToneKeepsItsLevel) {
  struct Case {
    double rate, hz, atHz;
    float reads, within;
  } cases[] = {
      {48000.0, 100.0, 100.0, 1.0f, 0.02f},    // on the long transform's bins
      {48000.0, 100.0, 40.0, 0.0f, 1e-3f},     // an octave and more below
      {48000.0, 100.0, 200.0, 0.0f, 1e-3f},    // an octave above
      {48000.0, 55.0, 27.5, 0.0f, 3e-3f},      // the lowest A, an octave below
      {48000.0, 1500.0, 1500.0, 0.9995f, 5e-4f}, // a bin centre of both transforms
      {44100.0, 1000.0, 1000.0, 0.88f, 0.01f}, // between two short-transform bins
  };
  for (const Case& c : cases) {
    vxnode::ScopeTap tap;
    writeSine(tap, c.hz, c.rate, 16384);
    float bins[vxnode::ScopeTap::kSpecBins];
    tap.readSpectrum(bins, c.rate);
    EXPECT_NEAR(bins[pointOf(c.atHz)], c.reads, c.within) << c.hz << " Hz at " << c.rate << ", read at " << c.atHz << " Hz";
  }
}
