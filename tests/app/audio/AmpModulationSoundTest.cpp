// A route to the voices' amplitude, heard end to end: it moves the level as
// turning "Volume" would, from where the knob stands up to full level, so its
// lift depends on the knob and ends at full level. A note's route to an
// oscillator's level adds to it on the knob's square-root scale, from a
// silent oscillator too.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Corvalith.h"
#include "engine/core/ModIds.h"
#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kVolume = 2, kEnv1Sustain = 5, kOsc1Level = 66;
constexpr std::uint8_t kEnv1 = 11;
constexpr int kVoiceAmp = 1;

// Level in dB of a held note in ENV 1's sustain at full level, with the
// given "Volume" and "OSC1 Level", and with or without a route from ENV 1 to
// the destination.
double heldLevelDb(double volume, double oscLevel, int dest, float depth) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  for (const auto& [p, v] : {std::pair{kVolume, volume}, std::pair{kEnv1Sustain, 100.0}, std::pair{kOsc1Level, oscLevel}}) {
    plug.GetParam(p)->Set(v);
    plug.OnParamChange(p);
  }
  if (depth != 0.0f) {
    EXPECT_GE(plug.addExtraModSlot(kEnv1, static_cast<std::uint16_t>(dest), depth), 0);
  }
  r.noteOn(0, 57, 127);
  const auto half = static_cast<std::size_t>(kRate / 2);
  const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(2 * half));
  return 20.0 * std::log10(testsupport::rms(out.left, half, 2 * half) + 1e-12);
}

// ENV 1 at 1 through depth 0.3 adds 0.3 to the knob's level (Volume / 10),
// capped at full level, and the gain is the square of the level's ratio: at
// "Volume" 3.5 the level goes from 0.35 to 0.65 (+10.75 dB), at the default 7
// from 0.7 to 1 (+6.20 dB), and at 10 it is at full level already (0 dB).
TEST(AmpModulationSound, ARouteLiftsTheLevelFromWhereVolumeStands) {
  const struct Case {
    double volume;
    double liftDb;
  } cases[] = {{3.5, 40.0 * std::log10(0.65 / 0.35)}, {7.0, 40.0 * std::log10(1.0 / 0.7)}, {10.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    // A quiet oscillator, so that no stage after the voices limits the lift.
    const int amp = vxnode::globalDestOfVoiceDest(kVoiceAmp);
    EXPECT_NEAR(heldLevelDb(c.volume, 0.2, amp, 0.3f) - heldLevelDb(c.volume, 0.2, amp, 0.0f), c.liftDb, 0.25);
  }
}

// Depth 0.5 plays a silent oscillator as the knob at 2.5 would (0.5 on the
// square-root scale of 0..10), and lifts 2.5 to 5.625 (0.75).
TEST(AmpModulationSound, ANotesRouteAddsToAnOscillatorsLevelOnItsSquareRootScale) {
  const struct Case {
    double level;
    float depth;
    double sameAs; // the knob's level that sounds the same without the route
  } cases[] = {{0.0, 0.5f, 2.5}, {2.5, 0.25f, 5.625}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", depth " << c.depth);
    const double knob = heldLevelDb(7.0, c.sameAs, vxnode::moddst::kOsc1Level, 0.0f);
    ASSERT_GT(knob, -40.0) << "the note sounds";
    EXPECT_NEAR(heldLevelDb(7.0, c.level, vxnode::moddst::kOsc1Level, c.depth), knob, 0.3);
  }
}

} // namespace
