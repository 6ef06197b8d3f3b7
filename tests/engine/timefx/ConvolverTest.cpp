#include "engine/timefx/Convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using vxnode::VXConvolver;
constexpr double kRate = 48000.0;
constexpr int kLatency = VXConvolver::kBlock;

std::vector<float> noise(int n, unsigned seed, float level = 0.5f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-level, level);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = d(rng);
  return v;
}

// A decaying noise response.
std::vector<float> response(int n, unsigned seed) {
  auto v = noise(n, seed, 1.0f);
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] *= std::exp(-3.0f * static_cast<float>(i) / n);
  return v;
}

// The response as the convolver plays it: cut at its capacity with a fade
// over the last 256 samples, scaled to the energy of a unit response at 48 kHz.
std::vector<double> effectiveResponse(const std::vector<float>& l, const std::vector<float>& r, int capacity,
                                      bool right) {
  const int n = static_cast<int>(l.size());
  const int used = std::min(n, capacity);
  double e = 0.0;
  for (int i = 0; i < used; ++i) e += (double(l[i]) * l[i] + double(r[i]) * r[i]) / 2.0;
  const double gain = std::sqrt(48000.0 / (e * kRate));
  std::vector<double> h(static_cast<std::size_t>(used));
  for (int i = 0; i < used; ++i) {
    double v = gain * (right ? r[i] : l[i]);
    if (n > capacity && i >= used - 256) v *= double(used - i) / 256.0;
    h[static_cast<std::size_t>(i)] = v;
  }
  return h;
}

void run(VXConvolver& c, std::vector<float>& l, std::vector<float>& r, int block, float wet) {
  const int total = static_cast<int>(l.size());
  for (int pos = 0; pos < total; pos += block) {
    const int n = std::min(block, total - pos);
    c.processInPlace(l.data() + pos, r.data() + pos, n, wet);
  }
}

double direct(const std::vector<double>& h, const std::vector<float>& x, int n) {
  double acc = 0.0;
  const int m = std::min<int>(static_cast<int>(h.size()) - 1, n);
  for (int k = 0; k <= m; ++k) acc += h[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(n - k)];
  return acc;
}

// Output against direct convolution of the same response, for short, medium
// and over-long responses and for host blocks that do and do not divide the
// partition, at full wet (so the output is the wet path alone).
TEST(Convolver, MatchesDirectConvolution) {
  for (const int irLen : {1, 1000, 100000}) {
    const auto irL = response(irLen, 11u + static_cast<unsigned>(irLen));
    const auto irR = response(irLen, 97u + static_cast<unsigned>(irLen));
    for (const int block : {1, 37, 64, 512}) {
      VXConvolver c;
      c.init(kRate);
      c.loadIR(irL.data(), irR.data(), irLen, kRate);
      const int used = std::min(irLen, c.capacity());
      const int total = used + 3 * kLatency + 1000;
      const auto inL = noise(total, 5);
      const auto inR = noise(total, 6);
      auto outL = inL, outR = inR;
      run(c, outL, outR, block, 1.0f);
      const auto hL = effectiveResponse(irL, irR, c.capacity(), false);
      const auto hR = effectiveResponse(irL, irR, c.capacity(), true);
      // Every output sample for short responses; an even spread plus the
      // late end (where the last partitions reach) for the long one.
      const int step = irLen > 1000 ? 97 : 1;
      double err = 0.0, ref = 0.0;
      for (int n = kLatency; n < total; n += (n > total - 600 ? 1 : step)) {
        const double yl = direct(hL, inL, n - kLatency);
        const double yr = direct(hR, inR, n - kLatency);
        err += std::pow(outL[static_cast<std::size_t>(n)] - yl, 2) + std::pow(outR[static_cast<std::size_t>(n)] - yr, 2);
        ref += yl * yl + yr * yr;
      }
      for (int n = 0; n < kLatency; ++n) {
        ASSERT_EQ(outL[static_cast<std::size_t>(n)], 0.0f) << "wet output before the first partition";
      }
      const double db = 10.0 * std::log10(err / ref);
      EXPECT_LT(db, -100.0) << "response " << irLen << ", block " << block;
    }
  }
}

// At part wet the dry path is delayed by the wet path's latency: the output
// is wet x convolution + (1 - wet) x input, both 512 samples late.
TEST(Convolver, DryPathStaysAlignedWithWet) {
  const auto ir = response(3000, 3);
  VXConvolver c;
  c.init(kRate);
  c.loadIR(ir.data(), nullptr, 3000, 0.0);
  const int total = 48000;
  const auto in = noise(total, 8);
  auto l = in, r = in;
  run(c, l, r, 64, 0.5f);
  const auto h = effectiveResponse(ir, ir, c.capacity(), false);
  double err = 0.0, ref = 0.0;
  for (int n = total - 4000; n < total; ++n) {
    const double y = 0.5 * direct(h, in, n - kLatency) + 0.5 * in[static_cast<std::size_t>(n - kLatency)];
    err += std::pow(l[static_cast<std::size_t>(n)] - y, 2);
    ref += y * y;
    ASSERT_EQ(l[static_cast<std::size_t>(n)], r[static_cast<std::size_t>(n)]) << "a mono load plays both sides alike";
  }
  EXPECT_LT(10.0 * std::log10(err / ref), -100.0);
}

// Without a response, and after the wet amount falls to 0, the input passes
// sample for sample with no latency; a cleared response stops the convolution.
TEST(Convolver, IdleConvolverPassesInputUnchanged) {
  VXConvolver c;
  c.init(kRate);
  const auto in = noise(4096, 9);
  auto l = in, r = in;
  run(c, l, r, 64, 1.0f);
  EXPECT_EQ(l, in);

  const auto ir = response(2000, 4);
  c.loadIR(ir.data(), ir.data(), 2000, kRate);
  EXPECT_TRUE(c.hasResponse());
  l = noise(24000, 10);
  r = l;
  run(c, l, r, 64, 1.0f);
  auto tail = noise(24000, 12);
  l = tail;
  r = tail;
  run(c, l, r, 64, 0.0f);
  for (int n = 12000; n < 24000; ++n) ASSERT_EQ(l[static_cast<std::size_t>(n)], tail[static_cast<std::size_t>(n)]);

  c.loadIR(nullptr, nullptr, 0, kRate);
  EXPECT_FALSE(c.hasResponse());
  l = in;
  r = in;
  run(c, l, r, 37, 1.0f);
  EXPECT_EQ(l, in);
}

// A response at another rate is resampled to the engine rate (its length
// scaled), and one longer than the capacity is cut to it.
TEST(Convolver, ResamplesAndCapsResponses) {
  VXConvolver c;
  c.init(kRate);
  EXPECT_EQ(c.capacity(), 65536);
  // A unit impulse at 44.1 kHz stays a unit impulse (scaled by the energy
  // normalisation) after resampling.
  std::vector<float> imp(441, 0.0f);
  imp[0] = 1.0f;
  c.loadIR(imp.data(), nullptr, 441, 44100.0);
  std::vector<float> l(4096, 0.0f), r(4096, 0.0f);
  l[0] = 1.0f;
  r[0] = 1.0f;
  run(c, l, r, 64, 1.0f);
  const auto peak = std::max_element(l.begin(), l.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
  EXPECT_EQ(peak - l.begin(), kLatency);
  EXPECT_GT(*peak, 0.99f);
  c.init(96000.0);
  EXPECT_EQ(c.partitions(), 256);
  EXPECT_FALSE(c.hasResponse()) << "a change of partition count drops the responses";
}

} // namespace
