// The polarity of a voice's envelopes and LFOs, heard through a route to the
// voice's pitch (a quarter of the depth is an octave at full swing). A
// bipolar envelope swings -1..1, so at the start of a long attack it holds
// the note an octave down; a source that is bipolar already ignores the
// route's own "Bipolar" switch, as the editor's menu says. On a unipolar
// source the switch recentres the swing on half its size (0 reads -0.5).
#include <gtest/gtest.h>

#include <cstdint>

#include "app/Corvalith.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint16_t kPitchDest = 1;
constexpr std::uint8_t kEnv2Source = 3, kLfo1Source = 1;
constexpr int kEnv2Attack = 77, kEnv2Polarity = 937;
constexpr int kLfo1Rate = 28, kLfo1Mode = 1005, kLfo1Phase = 925, kLfo1Retrig = 921, kLfo1Pol = 1093;
constexpr int kOneShot = 1, kBipolarLfo = 0, kUnipolarLfo = 1;

TEST(SourcePolaritySound, AVoiceSourceSwingsAsItsPolaritySays) {
  struct Case {
    const char* what;
    std::uint8_t source;
    int polarity;        // the source's own switch
    std::uint8_t switched; // the route's "Bipolar" switch
    double hz;
  };
  const Case cases[] = {
      {"unipolar ENV2 at the start of its attack", kEnv2Source, 0, 0, 440.0},
      {"bipolar ENV2 at the start of its attack", kEnv2Source, 1, 0, 220.0},
      {"bipolar ENV2 under a bipolar route", kEnv2Source, 1, 1, 220.0},
      {"unipolar ENV2 under a bipolar route", kEnv2Source, 0, 1, 311.13},
      {"bipolar LFO1 at phase 0 under a bipolar route", kLfo1Source, kBipolarLfo, 1, 440.0},
      {"unipolar LFO1 at phase 0", kLfo1Source, kUnipolarLfo, 0, 622.25},
      {"unipolar LFO1 at phase 0 under a bipolar route", kLfo1Source, kUnipolarLfo, 1, 440.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = r.plug();
    if (c.source == kEnv2Source) {
      plug.GetParam(kEnv2Attack)->Set(30000.0);
      plug.GetParam(kEnv2Polarity)->Set(c.polarity);
    } else {
      // A one-shot sine from phase 0, so slow that it stays at 0 (its
      // middle) through the measured tenth of a second.
      plug.GetParam(kLfo1Rate)->Set(0.05);
      plug.GetParam(kLfo1Mode)->Set(kOneShot);
      plug.GetParam(kLfo1Phase)->Set(0.0);
      plug.GetParam(kLfo1Retrig)->Set(1.0);
      plug.GetParam(kLfo1Pol)->Set(c.polarity);
    }
    const int route = plug.addExtraModSlot(c.source, kPitchDest, 0.25f);
    plug.setExtraModShaping(route, c.switched, 0.0f, 0);
    r.noteOn(0, 69);
    const auto tenth = static_cast<std::size_t>(kRate / 10);
    const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(tenth));
    ASSERT_GT(testsupport::rms(out.left), 1e-3) << "the note sounds";
    EXPECT_NEAR(testsupport::dominantFrequency(out.left, kRate, 150.0, 1200.0, 0, tenth), c.hz, 8.0);
  }
}

} // namespace
