// An oscillator's unison spread heard on a held note: "O1 Uni Sprd" blends
// the copies' two channels, from untouched at 100 % to mono at 0 %, for as
// long as the note sounds; with a single copy the blend fades out at once.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr int kNote = 57;

std::int64_t frames(double seconds) { return static_cast<std::int64_t>(seconds * kRate); }

struct Image {
  double sideOverMidDb;
  double midRms;
};

// The stereo image of a held note from 0.3 s to 0.6 s after its start.
Image heldImage(int copies, double spreadPercent) {
  OfflineRender r(kRate, 64);
  EXPECT_TRUE(r.setByName("Unison", copies));
  EXPECT_TRUE(r.setByName("O1 Uni Sprd", spreadPercent));
  r.noteOn(0, kNote);
  r.skip(frames(0.3));
  const StereoBuffer out = r.render(frames(0.3));
  std::vector<float> mid(out.size()), side(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    mid[i] = 0.5f * (out.left[i] + out.right[i]);
    side[i] = 0.5f * (out.left[i] - out.right[i]);
  }
  const double m = testsupport::rms(mid), s = testsupport::rms(side);
  return {20.0 * std::log10(std::max(s, 1e-30) / std::max(m, 1e-30)), m};
}

TEST(UnisonSpread, TheSpreadBlendsTheChannelsOfAHeldNote) {
  const Image full = heldImage(4, 100.0);
  ASSERT_GT(full.midRms, 1e-3);
  ASSERT_GT(full.sideOverMidDb, -40.0) << "four copies at full spread sound wide";
  // Between, the side and the mid scale by sin t - cos t and sin t + cos t
  // with t = (spread + 1) pi / 4.
  for (const double spread : {0.25, 0.5, 0.75}) {
    SCOPED_TRACE("spread " + std::to_string(spread));
    const double t = (spread + 1.0) * std::numbers::pi / 4.0;
    const double want = 20.0 * std::log10((std::sin(t) - std::cos(t)) / (std::sin(t) + std::cos(t)));
    const Image part = heldImage(4, 100.0 * spread);
    EXPECT_NEAR(part.sideOverMidDb - full.sideOverMidDb, want, 0.5);
    EXPECT_NEAR(20.0 * std::log10(part.midRms / full.midRms), 20.0 * std::log10(std::sin(t) + std::cos(t)), 0.5);
  }
  for (const int copies : {2, 4})
    EXPECT_LT(heldImage(copies, 0.0).sideOverMidDb, -100.0) << copies << " copies, no spread: mono";
  // One copy: the spread changes nothing once the note has started.
  const Image lone = heldImage(1, 100.0), loneNarrow = heldImage(1, 0.0);
  EXPECT_NEAR(loneNarrow.sideOverMidDb, lone.sideOverMidDb, 0.01);
  EXPECT_NEAR(loneNarrow.midRms, lone.midRms, 1e-6);
}

}  // namespace
