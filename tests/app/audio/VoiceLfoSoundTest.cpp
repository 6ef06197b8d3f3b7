// A voice's LFO starts each note where its settings say, heard through a
// route to the voice's pitch: a slow sine LFO at a quarter of its cycle sits
// at its peak, which a quarter-depth route turns into an octave up.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/Corvalith.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;

struct LfoParams {
  std::uint8_t source;
  int rate, mode, phase, retrig;
};
constexpr LfoParams kLfo1{1, 28, 1005, 925, 921};
constexpr LfoParams kLfo5{52, 1213, 1223, 1219, 1218};

TEST(VoiceLfoSound, ANoteStartsItsLfoAtTheLfoPhase) {
  constexpr std::uint16_t kPitchDest = 1;
  constexpr int kLoop = 0, kOneShot = 1;
  struct Case {
    const char* what;
    LfoParams lfo;
    int mode;
    double phase;
    double hz;
  };
  const Case cases[] = {
      {"LFO 1 one-shot at a quarter", kLfo1, kOneShot, 0.25, 880.0},
      {"LFO 1 one-shot at the start", kLfo1, kOneShot, 0.0, 440.0},
      {"LFO 5 one-shot at a quarter", kLfo5, kOneShot, 0.25, 880.0},
      {"LFO 1 looping, retriggered, at a quarter", kLfo1, kLoop, 0.25, 880.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = r.plug();
    plug.GetParam(c.lfo.rate)->Set(0.05);
    plug.GetParam(c.lfo.mode)->Set(c.mode);
    plug.GetParam(c.lfo.phase)->Set(c.phase);
    plug.GetParam(c.lfo.retrig)->Set(1.0);
    plug.addExtraModSlot(c.lfo.source, kPitchDest, 0.25f);
    r.noteOn(0, 69);
    // The note's first tenth of a second: the LFO moves 0.5 % of its cycle.
    const auto tenth = static_cast<std::size_t>(kRate / 10);
    const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(tenth));
    ASSERT_GT(testsupport::rms(out.left), 1e-3) << "the note sounds";
    EXPECT_NEAR(testsupport::dominantFrequency(out.left, kRate, 300.0, 1200.0, 0, tenth), c.hz, 8.0);
  }
}

} // namespace
