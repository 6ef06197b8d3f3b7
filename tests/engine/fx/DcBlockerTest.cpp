// A DC blocker behind another one: when the sound stops, the first one's
// settling answer to it passes the second as it is, so the pair ends as fast
// as one blocker does, while a louder sound mixed in behind keeps its offset
// taken out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "engine/fx/DcBlocker.h"
#include "support/Measure.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kHeld = 24000, kFade = 240, kAfter = 9600, kPiece = 64;
constexpr int kLength = kHeld + kFade + kAfter;

// A 0.3 tone of 440 Hz on `offset`, faded out over 5 ms.
std::vector<float> stoppedTone(float offset) {
  std::vector<float> x(kLength);
  for (int i = 0; i < kLength; ++i) {
    const float fade = i < kHeld ? 1.0f : i < kHeld + kFade ? 1.0f - static_cast<float>(i - kHeld) / kFade : 0.0f;
    x[static_cast<std::size_t>(i)] =
        fade * (0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / kRate)) + offset);
  }
  return x;
}

// Frames after the fade until the signal stays under `level`, in ms.
double msUnder(const std::vector<float>& y, float level) {
  std::size_t last = kHeld + kFade;
  for (std::size_t i = kHeld + kFade; i < y.size(); ++i)
    if (std::fabs(y[i]) > level) last = i + 1;
  return 1000.0 * static_cast<double>(last - (kHeld + kFade)) / kRate;
}

enum class Second { None, Plain, Led, LedWithin };

// The tone through one blocker, then through a second one, run plainly, led
// by the first one's settling, or led within the first one's output; `mixed`
// is added between the two.
std::vector<float> run(float offset, Second second, const std::vector<float>* mixed = nullptr) {
  vxnode::StereoDcBlocker a, b;
  a.setRate(kRate);
  b.setRate(kRate);
  std::vector<float> l = stoppedTone(offset), r = l, leadL(kPiece), leadR(kPiece);
  for (int p = 0; p < kLength; p += kPiece) {
    const int n = std::min(kPiece, kLength - p);
    float* pl = l.data() + p;
    float* pr = r.data() + p;
    EXPECT_TRUE(a.process(pl, pr, n));
    if (second == Second::None) continue;
    std::copy(pl, pl + n, leadL.begin());
    std::copy(pr, pr + n, leadR.begin());
    if (mixed)
      for (int i = 0; i < n; ++i) {
        pl[i] += (*mixed)[static_cast<std::size_t>(p + i)];
        pr[i] += (*mixed)[static_cast<std::size_t>(p + i)];
      }
    if (second == Second::Plain)
      b.process(pl, pr, n);
    else if (second == Second::Led)
      b.process(pl, pr, n, a.settledFrom());
    else
      b.process(pl, pr, n, a.settledFrom(), leadL.data(), leadR.data());
  }
  EXPECT_EQ(l, r) << "the sides differ";
  return l;
}

TEST(DcBlocker, ASecondBlockerLedByTheFirstEndsAsFastAsOne) {
  for (float offset : {0.0f, 0.2f}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    const std::vector<float> one = run(offset, Second::None), plain = run(offset, Second::Plain);
    const double alone = msUnder(one, 1e-4f), unled = msUnder(plain, 1e-4f);
    for (Second s : {Second::Led, Second::LedWithin}) {
      SCOPED_TRACE(s == Second::Led ? "led" : "led within the lead");
      const std::vector<float> two = run(offset, s);
      // While the tone sounds the second one is the plain blocker.
      EXPECT_TRUE(std::equal(two.begin(), two.begin() + kHeld, plain.begin()));
      const double led = msUnder(two, 1e-4f);
      std::printf("offset %.1f: under -80 dBFS %.1f ms after the stop with one blocker, %.1f with two, %.1f led\n",
                  offset, alone, unled, led);
      EXPECT_LT(led, alone + 1.0);
      double worst = 0.0;
      for (int i = kHeld + kFade; i < kLength; ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(two[static_cast<std::size_t>(i)] - one[static_cast<std::size_t>(i)])));
      EXPECT_LT(worst, 0.1 * std::max(0.01f, offset)) << "the first one's answer passes as it is";
    }
    EXPECT_GT(unled, alone + 3.0) << "the second one answers the first one's answer with a tail of its own";
  }
}

// A louder sound with an offset of its own mixed in behind the first
// blocker: led only within the first one's output, the second one keeps
// taking that offset out as it does unled while the first one settles.
TEST(DcBlocker, ASecondBlockerKeepsALouderSoundsOffsetOut) {
  std::vector<float> mixed(kLength);
  for (int i = 0; i < kLength; ++i)
    mixed[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * i / kRate)) + 0.5f;
  auto meanAfter = [](const std::vector<float>& y) { return testsupport::mean(y, kHeld + kFade + 480, kLength); };
  const double within = meanAfter(run(0.2f, Second::LedWithin, &mixed));
  const double plain = meanAfter(run(0.2f, Second::Plain, &mixed));
  const double blind = meanAfter(run(0.2f, Second::Led, &mixed));
  std::printf("mean after the stop: %.4f led within the lead, %.4f unled, %.4f led blindly\n", within, plain, blind);
  EXPECT_NEAR(within, plain, 1e-3);
  // Led blindly, the offset comes back as the second one's estimate falls away.
  EXPECT_GT(blind, 0.4);
}

// A block run as pieces settles to its end from the first frame of the run
// of settled pieces reaching its end.
TEST(DcBlocker, PiecesOfABlockSettleFromTheStartOfTheirLastSettledRun) {
  constexpr int kTotal = 100;
  const struct {
    int sofar, at, len, from, want;
  } cases[] = {
      {kTotal, 0, 40, 40, kTotal}, // the first piece never settles
      {kTotal, 0, 40, 10, 10},     // it settles from its frame 10
      {10, 40, 40, 0, 10},         // the next one settles throughout: the run goes on
      {kTotal, 40, 40, 0, 40},     // a piece settled throughout after one that was not
      {10, 40, 40, 5, 45},         // settling broke off and began again
      {10, 40, 40, 1, 41},         // for the piece's first frame only
      {10, 40, 40, 40, kTotal},    // the last frames did not settle
  };
  for (const auto& c : cases)
    EXPECT_EQ(vxnode::settledThrough(c.sofar, c.at, c.len, c.from, kTotal), c.want)
        << c.sofar << " before the piece at " << c.at << ", settled from " << c.from;
}

} // namespace
