// The ring modulator's tracking set ("Tesla-Trk") follows the note played:
// its carriers are 3, 6 and 9 times the last note's frequency, so a sine
// note comes out as its own harmonics 2, 4, 5, 7, 8 and 10, not as
// sidebands of a fixed 440 Hz.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;

TEST(RingModTracking, TheTrackingSetFollowsTheLastNote) {
  testsupport::OfflineRender r(kRate, 64);
  ASSERT_TRUE(r.setByName("Waveform", 0.0)); // sine
  ASSERT_TRUE(r.setByName("Sustain", 100.0));
  ASSERT_TRUE(r.setByName("Master→RingMod", 1.0));
  ASSERT_TRUE(r.setByName("Ring Mix", 1.0));
  ASSERT_TRUE(r.setByName("Ring Sacred", 5.0)); // "Tesla-Trk"
  const struct {
    int note;
    double hz;
  } notes[] = {{60, 261.626}, {67, 391.995}};
  const auto second = static_cast<std::int64_t>(kRate);
  for (const auto& n : notes) {
    SCOPED_TRACE(n.note);
    if (n.note != notes[0].note) r.noteOff(0, notes[0].note);
    r.noteOn(0, n.note, 100);
    const testsupport::StereoBuffer out = r.render(second);
    const auto from = static_cast<std::size_t>(kRate / 2), count = static_cast<std::size_t>(kRate / 4);
    // a product of the tracked set against one a fixed 440 Hz set would make
    // (far from every line of the tracked set)
    const double own = testsupport::toneAmplitude(out.left, kRate, 2.0 * n.hz, from, count);
    const double fixed = testsupport::toneAmplitude(out.left, kRate, 9.0 * 440.0 - n.hz, from, count);
    EXPECT_GT(own, 1e-3);
    EXPECT_GT(own, 30.0 * fixed);
  }
}

} // namespace
