// Routes from the performance sources (velocity, wheel, bend and the
// per-note values) heard end to end on the voices' amplitude, which only the
// voices apply: each moves a held note's level as one application of the
// route says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "app/Corvalith.h"
#include "engine/core/ModIds.h"
#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kVolume = 2, kEnv1Sustain = 5, kOsc1Level = 66;
constexpr int kVoiceAmp = 1;

struct Play {
  double volume = 3.5;
  double osc1Level = 0.2;
  std::uint8_t source = 0;
  int voiceDest = kVoiceAmp;
  float depth = 0.0f;
  int velocity = 127;
  int modWheel = -1;  // CC 1 value sent before the note, or none
  bool bendUp = false;
};

void setParam(Corvalith& plug, int p, double v) {
  plug.GetParam(p)->Set(v);
  plug.OnParamChange(p);
}

// Level in dB of the second half second of a held note.
double heldLevelDb(const Play& s) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  setParam(plug, kVolume, s.volume);
  setParam(plug, kEnv1Sustain, 100.0);
  setParam(plug, kOsc1Level, s.osc1Level);
  if (s.depth != 0.0f) {
    EXPECT_GE(plug.addExtraModSlot(s.source, static_cast<std::uint16_t>(vxnode::globalDestOfVoiceDest(s.voiceDest)), s.depth), 0);
  }
  if (s.modWheel >= 0) r.controlChange(0, 1, s.modWheel);
  if (s.bendUp) r.midi(0, 0xE0, 0x7F, 0x7F);
  r.noteOn(0, 57, s.velocity);
  const auto half = static_cast<std::size_t>(kRate / 2);
  const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(2 * half));
  return 20.0 * std::log10(testsupport::rms(out.left, half, 2 * half) + 1e-12);
}

// A note at full velocity with the wheel and the bend up, routed at depth
// 0.3 to the amplitude: at "Volume" 3.5 the level goes from 0.35 to
// 0.35 + 0.3 x the source's value and the gain is the square of the ratio.
// Each of these read 0 in the voices and moved nothing.
TEST(VoiceModSourceSound, PerformanceSourcesMoveTheVoiceAmplitude) {
  using namespace vxnode::modsrc;
  auto liftDb = [](double value) { return 40.0 * std::log10((0.35 + 0.3 * value) / 0.35); };
  const struct Case {
    std::uint8_t source;
    double liftDb;
  } cases[] = {
      {kVelocity, liftDb(1.0)},      // velocity 127
      {kModWheel, liftDb(1.0)},      // wheel at 127
      {kPitchBend, liftDb(1.0)},     // bend fully up
      {kOctaveNote, liftDb(0.75)},   // A3 is the tenth note of its octave
      {kStereoVoice, liftDb(-1.0)},  // the first note takes the left side
  };
  Play none;
  none.modWheel = 127;
  none.bendUp = true;
  const double base = heldLevelDb(none);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.source));
    Play p = none;
    p.source = c.source;
    p.depth = 0.3f;
    EXPECT_NEAR(heldLevelDb(p) - base, c.liftDb, 0.3);
  }
  // The note's random value is its own and lies in 0..1.
  Play p = none;
  p.source = kRandPerNote;
  p.depth = 0.3f;
  const double lift = heldLevelDb(p) - base;
  EXPECT_GT(lift, 0.05);
  EXPECT_LE(lift, liftDb(1.0) + 0.3);
}

} // namespace
