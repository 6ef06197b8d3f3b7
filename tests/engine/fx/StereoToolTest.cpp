// The stereo tool: side sign and width, mono fold, balance, bass mono and
// its recovery from runaway filter states.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/FxSignals.h"
#include "engine/fx/StereoTool.h"

namespace {

using vxnode::StereoTool;

constexpr double kRate = 48000.0;

struct Settings {
  float width = 1.0f, mid = 1.0f, balance = 0.0f, bassMonoHz = 0.0f;
};

StereoTool prepared(const Settings& s, double rate = kRate) {
  StereoTool t;
  t.width = s.width;
  t.mid = s.mid;
  t.balance = s.balance;
  t.mix = 1.0f;
  t.setBassMonoHz(s.bassMonoHz);
  t.prepare(rate);
  t.mixNow = 1.0f;
  return t;
}

void run(StereoTool& t, std::vector<float>& l, std::vector<float>& r) {
  for (std::size_t off = 0; off < l.size(); off += 64)
    t.processChunk_(l.data() + off, r.data() + off, static_cast<int>(std::min<std::size_t>(64, l.size() - off)));
}

TEST(StereoTool, WidthScalesTheSideWithItsSignAndMidAndBalanceActOnTheirParts) {
  // Left 0.6, right 0.2: mid 0.4, side +0.2.
  struct Case {
    Settings s;
    float wantL, wantR;
  };
  const Case cases[] = {
      {{1.0f, 1.0f, 0.0f}, 0.6f, 0.2f},   // unity passes
      {{0.0f, 1.0f, 0.0f}, 0.4f, 0.4f},   // width 0 folds to mono
      {{2.0f, 1.0f, 0.0f}, 0.8f, 0.0f},   // width 2 doubles the side, keeping its sign
      {{1.0f, 0.0f, 0.0f}, 0.2f, -0.2f},  // mid 0 leaves the side alone
      {{1.0f, 1.0f, 1.0f}, 0.0f, 0.2f},   // balance right silences the left
      {{1.0f, 1.0f, -0.5f}, 0.6f, 0.1f},  // half left halves the right
  };
  for (const Case& c : cases) {
    StereoTool t = prepared(c.s);
    std::vector<float> l(256, 0.6f), r(256, 0.2f);
    run(t, l, r);
    EXPECT_NEAR(l.back(), c.wantL, 1e-5) << c.s.width << " " << c.s.mid << " " << c.s.balance;
    EXPECT_NEAR(r.back(), c.wantR, 1e-5) << c.s.width << " " << c.s.mid << " " << c.s.balance;
  }
}

TEST(StereoTool, BassMonoRemovesLowSideAfterARateChangeToo) {
  for (double rate : {48000.0, 96000.0}) {
    Settings s;
    s.bassMonoHz = 120.0f;
    StereoTool t = prepared(s, 48000.0);
    t.prepare(rate); // a rate change keeps the corner at 120 Hz
    t.mixNow = 1.0f;
    const int n = static_cast<int>(rate);
    // Side-only content at 40 Hz, 180 Hz and 1 kHz.
    auto lo = fxtest::sineWave(40.0, rate, n, 0.25f), hi = fxtest::sineWave(1000.0, rate, n, 0.25f);
    const auto near = fxtest::sineWave(180.0, rate, n, 0.25f);
    for (int i = 0; i < n; ++i) hi[static_cast<std::size_t>(i)] += near[static_cast<std::size_t>(i)];
    std::vector<float> l(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      l[static_cast<std::size_t>(i)] = lo[static_cast<std::size_t>(i)] + hi[static_cast<std::size_t>(i)];
      r[static_cast<std::size_t>(i)] = -l[static_cast<std::size_t>(i)];
    }
    run(t, l, r);
    const std::size_t from = static_cast<std::size_t>(n / 2), cnt = static_cast<std::size_t>(n / 4);
    EXPECT_LT(fxtest::toneAmp(l, rate, 40.0, from, cnt), 0.25 * 0.06) << rate; // more than 24 dB down
    EXPECT_NEAR(fxtest::toneAmp(l, rate, 1000.0, from, cnt), 0.25, 0.01) << rate;
    // Two Butterworth sections at 120 Hz pass 0.835 of a 180 Hz side.
    EXPECT_NEAR(fxtest::toneAmp(l, rate, 180.0, from, cnt), 0.25 * 0.835, 0.01) << rate;
  }
}

TEST(StereoTool, RunawayBassMonoStateRecoversInsteadOfSpreading) {
  Settings s;
  s.bassMonoHz = 100.0f;
  StereoTool t = prepared(s);
  std::vector<float> l(1024, 0.1f), r(1024, -0.1f);
  l[10] = 3e38f;
  r[10] = -3e38f;
  run(t, l, r);
  for (std::size_t i = 64; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::fabs(l[i]) < 1.0f) << i;
}

TEST(StereoTool, MixOffPassesUnchanged) {
  StereoTool t = prepared({0.0f, 2.0f, 1.0f, 300.0f});
  t.mix = 0.0f;
  t.mixNow = 0.0f;
  const auto x = fxtest::sineWave(200.0, kRate, 512, 0.5f);
  std::vector<float> l = x, r(512, 0.1f);
  run(t, l, r);
  EXPECT_EQ(l, x);
}

} // namespace
