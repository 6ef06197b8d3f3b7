// "Sampler On" and the notes played while it is off: none of them sounds once
// it is switched on, whatever the keys did meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <string>

#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/Sf2Builder.h"
#include "support/TempDir.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;

// A bank of one looped saw (or sine) over the whole keyboard, as a loaded
// SoundFont leaves it: "Sampler On" off, the oscillators off.
struct LoadedBank {
  testsupport::TempDir dir;
  testsupport::OfflineRender r{kRate, 64};
  explicit LoadedBank(bool sine = false) {
    testsupport::Sf2Builder s;
    const int period = 100;
    for (int i = 0; i < period * 40; ++i) {
      const double x = sine ? std::sin(2.0 * M_PI * (i % period) / period) : 2.0 * (i % period) / period - 1.0;
      s.points.push_back(static_cast<std::int16_t>(std::lround(16000.0 * x)));
    }
    const auto end = static_cast<std::uint32_t>(s.points.size());
    s.samples = {{"Saw", 0, end, end - 11 * period, end - period, 48000, 69, 0, 0, 1}};
    s.instruments = {{"Saw", {{{54, 1}, {53, 0}}}}};
    s.presets = {{"P", 0, 0, {{{41, 0}}}}};
    const std::string path = dir.path() + "/saw.sf2";
    const auto bytes = s.bytes();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (int p : {kOsc1On, kOsc2On, kOsc3On}) r.plug().GetParam(p)->Set(0.0);
    r.idleTickEvery(960);
    EXPECT_GT(r.plug().loadSf2(path, true, -1, 255, 0), 0) << r.plug().sampler().samplerLastError();
    r.render(960);
  }
  void samplerOn(bool on) {
    r.plug().GetParam(kSamplerOn)->Set(on ? 1.0 : 0.0);
    r.plug().OnParamChange(kSamplerOn);
  }
  // 40 short notes, each held 50 ms, from the current position.
  void burst() {
    for (int i = 0; i < 40; ++i) {
      const std::int64_t at = r.position() + i * 2400;
      r.noteOn(at, 48 + i % 24, 100);
      r.noteOff(at + 2400, 48 + i % 24);
    }
    r.render(40 * 2400 + 4800);
  }
};

TEST(SamplerSwitch, NotesPlayedWhileTheSamplerIsOffNeverSoundLater) {
  struct Case {
    const char* what;
    bool onThroughout;
    bool holdAKey; // one key still down when the sampler comes on
  };
  const Case cases[] = {
      {"a burst of notes played and released while off", false, false},
      {"a burst while off, one key still held as it comes on", false, true},
      {"the control: the sampler on throughout", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadedBank b;
    ASSERT_EQ(b.r.plug().GetParam(kSamplerOn)->Value(), 0.0) << "a loaded SoundFont leaves the sampler off";
    if (c.onThroughout) b.samplerOn(true);
    b.burst();
    if (c.holdAKey) {
      b.r.noteOn(b.r.position(), 60, 100);
      b.r.render(4800);
    }
    b.r.render(static_cast<std::int64_t>(3.0 * kRate));
    if (!c.holdAKey) {
      EXPECT_EQ(b.r.plug().dsp().samplerLayer().activeLaneCount(), 0);
    }
    b.samplerOn(true);
    const auto after = b.r.render(static_cast<std::int64_t>(0.5 * kRate));
    EXPECT_LT(testsupport::peak(after.left, 0, after.size()), 1e-5);
    EXPECT_LT(testsupport::peak(after.right, 0, after.size()), 1e-5);
    // The layer still plays what is played now.
    b.r.noteOn(b.r.position(), 69, 100);
    const auto played = b.r.render(4800);
    EXPECT_GT(testsupport::rms(played.left, 2400, 4800), 0.01);
  }
}

// Switched off under a held note and on again, the note does not come back.
TEST(SamplerSwitch, ANoteCutBySwitchingOffDoesNotResume) {
  LoadedBank b;
  b.samplerOn(true);
  b.r.noteOn(b.r.position(), 69, 100);
  const auto held = b.r.render(4800);
  ASSERT_GT(testsupport::rms(held.left, 2400, 4800), 0.01);
  b.samplerOn(false);
  b.r.render(9600);
  b.samplerOn(true);
  const auto after = b.r.render(9600);
  EXPECT_LT(testsupport::peak(after.left, 0, after.size()), 1e-5);
}

// Switched off under held notes, the sampler fades them as a stolen lane
// fades: no sample step after the switch is larger than the sine's own.
TEST(SamplerSwitch, SwitchingOffUnderHeldNotesFadesWithoutAClick) {
  LoadedBank b(true);
  b.samplerOn(true);
  for (int key : {57, 64, 69}) b.r.noteOn(b.r.position(), key, 127);
  const auto held = b.r.render(9600);
  ASSERT_GT(testsupport::rms(held.left, 4800, 9600), 0.05);
  auto largestStep = [](const std::vector<float>& x, std::size_t from, std::size_t to) {
    double m = 0.0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) m = std::max(m, static_cast<double>(std::fabs(x[i] - x[i - 1])));
    return m;
  };
  const double own = largestStep(held.left, 4800, 9600);
  // Off in the middle of a host block, as a click on the switch comes.
  b.r.render(23);
  b.samplerOn(false);
  const auto after = b.r.render(4800);
  const double step = std::max(largestStep(after.left, 0, after.size()), largestStep(after.right, 0, after.size()));
  std::printf("largest step after the switch %.4f (%.1f dBFS), the held chord's own %.4f\n", step,
              20.0 * std::log10(step), own);
  EXPECT_LT(step, 1.2 * own);
  // Gone within 25 ms: what is left is the output's DC blocker settling.
  EXPECT_LT(testsupport::peak(after.left, 1200, after.size()), 0.01 * testsupport::peak(held.left, 4800, 9600));
}

} // namespace
