// A route to the voice filter's cutoff that differs between the channels is
// heard as two cutoffs: an LFO with a stereo phase offset, or a route with
// its stereo switch, opens the filter on one side and closes it on the
// other. A plain route keeps both channels alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/Corvalith.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;

double dbfs(double rms) { return 20.0 * std::log10(std::max(rms, 1e-30)); }

struct Sides {
  double leftDb, rightDb;
};

// A saw note at 220 Hz through a 600 Hz low-pass whose cutoff a slow,
// retriggered LFO 1 moves by a quarter of the range, the effects off so that
// no effect blends the channels; the level of each channel from 0.2 s to
// 0.4 s after the note.
Sides heldSides(double lfoStereoPercent, bool stereoRoute) {
  constexpr int kCutoff = 22, kWaveform = 1, kLfoRate = 28, kLfoMode = 1005, kLfoPhase = 925, kLfoRetrig = 921,
                kLfoStereo = 1097, kFxAllOn = 1355;
  constexpr std::uint8_t kLfo1 = 1;
  constexpr std::uint16_t kCutoffDest = 2;
  constexpr int kOneShot = 1;
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  plug.GetParam(kWaveform)->Set(2.0); // saw
  plug.GetParam(kCutoff)->Set(600.0);
  plug.GetParam(kLfoRate)->Set(0.05);
  plug.GetParam(kLfoMode)->Set(kOneShot);
  plug.GetParam(kLfoPhase)->Set(0.125);
  plug.GetParam(kLfoRetrig)->Set(1.0);
  plug.GetParam(kLfoStereo)->Set(lfoStereoPercent);
  plug.GetParam(kFxAllOn)->Set(0.0);
  const int slot = plug.addExtraModSlot(kLfo1, kCutoffDest, 0.25f);
  if (stereoRoute) plug.setExtraModShaping(slot, 0, 0.0f, 1);
  r.noteOn(0, 57);
  r.skip(static_cast<std::int64_t>(0.2 * kRate));
  const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(0.2 * kRate));
  return {dbfs(testsupport::rms(out.left)), dbfs(testsupport::rms(out.right))};
}

TEST(StereoCutoffSound, ARouteThatDiffersBetweenTheChannelsGivesEachItsOwnCutoff) {
  struct Case {
    const char* what;
    double lfoStereo;
    bool stereoRoute;
    double minDb, maxDb; // left minus right
  };
  const Case cases[] = {
      {"plain route, mono LFO: one cutoff", 0.0, false, -0.01, 0.01},
      {"plain route, LFO partners a half cycle apart", 100.0, false, 3.0, 40.0},
      {"stereo route: turned over on the right", 0.0, true, 3.0, 40.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Sides s = heldSides(c.lfoStereo, c.stereoRoute);
    ASSERT_GT(s.leftDb, -60.0) << "the note sounds";
    EXPECT_GE(s.leftDb - s.rightDb, c.minDb) << s.leftDb << " / " << s.rightDb << " dBFS";
    EXPECT_LE(s.leftDb - s.rightDb, c.maxDb) << s.leftDb << " / " << s.rightDb << " dBFS";
  }
}

// A stereo route that arrives while a note is held, after its cutoff has
// moved: the right channel starts from the cutoff the left one stands at,
// not from where it stood when the note began.
TEST(StereoCutoffSound, ARightCutoffThatTurnsStereoMidNoteStartsFromTheLeftOne) {
  constexpr int kCutoff = 22, kWaveform = 1, kFxAllOn = 1355;
  constexpr std::uint8_t kLfo1 = 1;
  constexpr std::uint16_t kCutoffDest = 2;
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  plug.GetParam(kWaveform)->Set(2.0); // saw
  plug.GetParam(kFxAllOn)->Set(0.0);
  plug.GetParam(kCutoff)->Set(300.0);
  r.noteOn(0, 57);
  r.skip(static_cast<std::int64_t>(0.1 * kRate));
  plug.GetParam(kCutoff)->Set(4000.0);
  r.skip(static_cast<std::int64_t>(0.2 * kRate));
  // Far too shallow to part the channels by ear.
  const int slot = plug.addExtraModSlot(kLfo1, kCutoffDest, 0.001f);
  plug.setExtraModShaping(slot, 0, 0.0f, 1);
  const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(0.002 * kRate));
  const double left = dbfs(testsupport::rms(out.left)), right = dbfs(testsupport::rms(out.right));
  ASSERT_GT(left, -60.0) << "the note sounds";
  EXPECT_NEAR(right, left, 0.5);
}

} // namespace
