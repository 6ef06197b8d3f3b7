#include "engine/timefx/Convolver.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

using vxnode::VXConvolver;
constexpr double kRate = 48000.0;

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
                                      bool right, double rate = kRate) {
  const int n = static_cast<int>(l.size());
  const int used = std::min(n, capacity);
  double e = 0.0;
  for (int i = 0; i < used; ++i) e += (double(l[i]) * l[i] + double(r[i]) * r[i]) / 2.0;
  const double gain = std::sqrt(48000.0 / (e * rate));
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

// Output against direct convolution of the same response, with no latency,
// for responses that end in the directly convolved head, in the first
// partitions, in the doubling ones and far into the longest (6 s), and for
// host blocks that do and do not divide the partitions, at full wet (so the
// output is the wet path alone).
TEST(Convolver, MatchesDirectConvolutionWithoutLatency) {
  struct Case {
    int irLen;
    std::vector<int> blocks;
  };
  const Case cases[] = {{1, {1, 37, 64}}, {64, {37}}, {65, {37}}, {1000, {1, 37, 64, 512}},
                        {20000, {64, 100}}, {288000, {64, 301}}};
  for (const auto& cs : cases) {
    const int irLen = cs.irLen;
    const auto irL = response(irLen, 11u + static_cast<unsigned>(irLen));
    const auto irR = response(irLen, 97u + static_cast<unsigned>(irLen));
    for (const int block : cs.blocks) {
      VXConvolver c;
      c.init(kRate);
      EXPECT_EQ(c.latency(), 0);
      c.loadIR(irL.data(), irR.data(), irLen, kRate);
      ASSERT_EQ(c.responseLength(), irLen);
      const int total = irLen + 9000;
      const auto inL = noise(total, 5);
      const auto inR = noise(total, 6);
      auto outL = inL, outR = inR;
      run(c, outL, outR, block, 1.0f);
      const auto hL = effectiveResponse(irL, irR, c.capacity(), false);
      const auto hR = effectiveResponse(irL, irR, c.capacity(), true);
      // Every output sample for short responses; for long ones an even
      // spread plus the first samples and the late end, where the last
      // partitions reach.
      const int step = irLen > 1000 ? (irLen > 100000 ? 1999 : 97) : 1;
      double err = 0.0, ref = 0.0, worst = 0.0;
      for (int n = 0; n < total; n += (n < 300 || n > total - 300 ? 1 : step)) {
        const double yl = direct(hL, inL, n);
        const double yr = direct(hR, inR, n);
        const double e = std::pow(outL[static_cast<std::size_t>(n)] - yl, 2) + std::pow(outR[static_cast<std::size_t>(n)] - yr, 2);
        err += e;
        ref += yl * yl + yr * yr;
        worst = std::max(worst, e);
      }
      const double db = 10.0 * std::log10(err / ref);
      EXPECT_LT(db, -100.0) << "response " << irLen << ", block " << block;
      EXPECT_LT(10.0 * std::log10(worst / (ref / total * step)), -80.0) << "response " << irLen << ", block " << block;
    }
  }
}

// At part wet the dry path and the convolution meet at the input's sample:
// the output is wet x convolution + (1 - wet) x input.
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
    const double y = 0.5 * direct(h, in, n) + 0.5 * in[static_cast<std::size_t>(n)];
    err += std::pow(l[static_cast<std::size_t>(n)] - y, 2);
    ref += y * y;
    ASSERT_EQ(l[static_cast<std::size_t>(n)], r[static_cast<std::size_t>(n)]) << "a mono load plays both sides alike";
  }
  EXPECT_LT(10.0 * std::log10(err / ref), -100.0);
}

// A new response starts from silence while the old one stops: the output
// after a load is the new response's convolution of the input since then.
TEST(Convolver, NewResponseStartsFromSilence) {
  const auto a = response(5000, 21), b = response(7000, 22);
  VXConvolver c;
  c.init(kRate);
  c.loadIR(a.data(), nullptr, 5000, kRate);
  auto first = noise(20000, 23);
  auto l = first, r = first;
  run(c, l, r, 64, 1.0f);
  c.loadIR(b.data(), nullptr, 7000, kRate);
  const auto in = noise(20000, 24);
  l = in;
  r = in;
  run(c, l, r, 64, 1.0f);
  const auto h = effectiveResponse(b, b, c.capacity(), false);
  double err = 0.0, ref = 0.0;
  for (int n = 0; n < 20000; n += 7) {
    const double y = direct(h, in, n);
    err += std::pow(l[static_cast<std::size_t>(n)] - y, 2);
    ref += y * y;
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

// A response of a single sample (a click, a plain gain) is a response: the
// reverb and the sampler play it like any longer one.
TEST(Convolver, AOneSampleResponseIsAResponse) {
  VXConvolver c;
  c.init(kRate);
  const float click = 0.5f;
  c.loadIR(&click, &click, 1, kRate);
  EXPECT_TRUE(c.hasResponse());
  EXPECT_EQ(c.responseLength(), 1);
}

// A convolver that idled (no response, then a reset and a rate change) and
// one that ran a response to its end and was silenced both start a new
// response with the bits of a fresh convolver: nothing of the idle time or of
// the old stream reaches the new one.
TEST(Convolver, AResponseAfterIdleStartsAsOnAFreshConvolver) {
  const auto ir = response(9000, 31);
  const auto in = noise(30000, 32);
  auto play = [&](VXConvolver& c) {
    c.loadIR(ir.data(), nullptr, 9000, kRate);
    auto l = in, r = in;
    run(c, l, r, 64, 0.8f);
    return l;
  };
  VXConvolver fresh;
  fresh.init(kRate);
  const auto want = play(fresh);

  VXConvolver idled;
  idled.init(kRate);
  auto l = noise(5000, 33), r = l;
  run(idled, l, r, 64, 1.0f);
  idled.reset();
  idled.init(44100.0);
  idled.init(kRate);
  EXPECT_EQ(play(idled), want);

  VXConvolver used;
  used.init(kRate);
  (void)play(used);
  used.loadIR(nullptr, nullptr, 0, kRate);
  l = noise(3000, 34);
  r = l;
  run(used, l, r, 64, 1.0f);
  EXPECT_EQ(play(used), want);
}

// A response at another rate is resampled to the engine rate (its length
// scaled), one longer than the capacity is cut to it with a fade, and a rate
// change drops the responses until the owner loads again.
TEST(Convolver, ResamplesAndCapsResponses) {
  VXConvolver c;
  c.init(kRate);
  EXPECT_EQ(c.capacity(), 576000) << "12 s at 48 kHz";
  // A unit impulse at 44.1 kHz stays a unit impulse (scaled by the energy
  // normalisation) after resampling.
  std::vector<float> imp(441, 0.0f);
  imp[0] = 1.0f;
  c.loadIR(imp.data(), nullptr, 441, 44100.0);
  EXPECT_EQ(c.responseLength(), 480);
  std::vector<float> l(4096, 0.0f), r(4096, 0.0f);
  l[0] = 1.0f;
  r[0] = 1.0f;
  run(c, l, r, 64, 1.0f);
  const auto peak = std::max_element(l.begin(), l.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
  EXPECT_EQ(peak - l.begin(), 0);
  EXPECT_GT(*peak, 0.99f);

  // At 4 kHz the capacity is 48,000 samples: a longer response is cut there
  // and faded over its last 256 samples.
  c.init(4000.0);
  EXPECT_FALSE(c.hasResponse()) << "a rate change drops the responses";
  ASSERT_EQ(c.capacity(), 48000);
  const auto ir = response(50000, 31);
  c.loadIR(ir.data(), nullptr, 50000, 4000.0);
  EXPECT_EQ(c.responseLength(), 48000);
  const int total = 52000;
  std::vector<float> in(total, 0.0f);
  in[0] = 1.0f;
  l = in;
  r = in;
  run(c, l, r, 64, 1.0f);
  const auto h = effectiveResponse(ir, ir, c.capacity(), false, 4000.0);
  for (int n = 47000; n < total; ++n)
    ASSERT_NEAR(l[static_cast<std::size_t>(n)], n < 48000 ? h[static_cast<std::size_t>(n)] : 0.0, 1e-5) << n;
}

} // namespace

// A response loaded off the audio thread leaves the stream's memory resident:
// the audio thread's first seconds with it fault in (almost) no page.
TEST(Convolver, TheFirstRunAfterALoadFaultsNoPageIn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow of a memory faults in at its first access, whatever the program made resident";
#endif
  const auto ir = response(88200, 41);
  VXConvolver c;
  c.init(kRate);
  c.loadIR(ir.data(), nullptr, 88200, kRate);
  auto l = noise(3 * 44100, 42), r = l;
  long faults = -1;
  std::thread audio([&] {
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    run(c, l, r, 64, 1.0f);
    getrusage(RUSAGE_THREAD, &after);
    faults = after.ru_minflt - before.ru_minflt;
  });
  audio.join();
  EXPECT_LE(faults, 2);
}
