// A route to the voices' amplitude, heard end to end: it moves the level as
// turning "Volume" would, from where the knob stands up to full level, so its
// lift depends on the knob and ends at full level.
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

// Level in dB of a held note in ENV 1's sustain at full level, with or
// without a route from ENV 1 to the amplitude.
double heldLevelDb(double volume, float depth) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  // A quiet oscillator, so that no stage after the voices limits the lift.
  for (const auto& [p, v] : {std::pair{kVolume, volume}, std::pair{kEnv1Sustain, 100.0}, std::pair{kOsc1Level, 0.2}}) {
    plug.GetParam(p)->Set(v);
    plug.OnParamChange(p);
  }
  if (depth != 0.0f) {
    EXPECT_GE(plug.addExtraModSlot(kEnv1, static_cast<std::uint16_t>(vxnode::globalDestOfVoiceDest(kVoiceAmp)), depth), 0);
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
    EXPECT_NEAR(heldLevelDb(c.volume, 0.3f) - heldLevelDb(c.volume, 0.0f), c.liftDb, 0.25);
  }
}

} // namespace
