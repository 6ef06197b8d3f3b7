// The default patch sounds: a note played through the instrument's MIDI and
// block entries gives a tone at the note's pitch on both channels.
#include <gtest/gtest.h>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

TEST(DefaultPatchTone, NoteSixtyNinePlaysFourHundredForty) {
  constexpr double kRate = 48000.0;
  testsupport::OfflineRender r(kRate, 64);
  r.noteOn(0, 69, 100);
  const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(0.5 * kRate));
  const std::size_t from = static_cast<std::size_t>(0.2 * kRate);
  ASSERT_TRUE(testsupport::allFinite(out.left));
  ASSERT_TRUE(testsupport::allFinite(out.right));
  EXPECT_GT(testsupport::rms(out.left, from), 0.01);
  EXPECT_GT(testsupport::rms(out.right, from), 0.01);
  EXPECT_NEAR(testsupport::dominantFrequency(out.left, kRate, 100.0, 2000.0, from), 440.0, 1.0);
  EXPECT_NEAR(testsupport::dominantFrequency(out.right, kRate, 100.0, 2000.0, from), 440.0, 1.0);
}

} // namespace
