// The default patch sounds: a note played through the instrument's MIDI and
// block entries gives a tone at the note's pitch on both channels, and a
// pitch parameter of the patch moves that tone.
#include <gtest/gtest.h>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kUniDriftParam = 310; // "Uni Drift"

struct ToneCase {
  const char* what;
  int param; // -1: the default patch as it stands
  double value;
  double hz;
};

TEST(DefaultPatchTone, NoteSixtyNinePlaysAtItsPitch) {
  const ToneCase cases[] = {{"default patch", -1, 0.0, 440.0}, {"\"OSC1 Semi\" +12", 275, 12.0, 880.0}};
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::OfflineRender r(kRate, 64);
    r.plug().GetParam(kUniDriftParam)->Set(0.0); // a pitch to the cent: no unison drift
    if (c.param >= 0) r.plug().GetParam(c.param)->Set(c.value);
    r.noteOn(0, 69, 100);
    const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(0.5 * kRate));
    const std::size_t from = static_cast<std::size_t>(0.2 * kRate);
    ASSERT_TRUE(testsupport::allFinite(out.left));
    ASSERT_TRUE(testsupport::allFinite(out.right));
    EXPECT_GT(testsupport::rms(out.left, from), 0.01);
    EXPECT_GT(testsupport::rms(out.right, from), 0.01);
    EXPECT_NEAR(testsupport::dominantFrequency(out.left, kRate, 100.0, 2000.0, from), c.hz, c.hz / 440.0);
    EXPECT_NEAR(testsupport::dominantFrequency(out.right, kRate, 100.0, 2000.0, from), c.hz, c.hz / 440.0);
  }
}

} // namespace
