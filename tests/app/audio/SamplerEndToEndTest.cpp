// The sampler layer heard through the instrument: MIDI in, blocks out, with
// the oscillators switched off so only the sampler sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/Corvalith.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;

std::vector<float> tone(double hz, int frames) {
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    v[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
  return v;
}

// The instrument with its oscillators off and its sampler on.
Corvalith& samplerOnly(testsupport::OfflineRender& r) {
  Corvalith& plug = r.plug();
  for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
  plug.GetParam(kSamplerOn)->Set(1.0);
  return plug;
}

TEST(SamplerEndToEnd, ANotePlaysTheZoneAtItsPitchAndEndsWithItsKey) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = samplerOnly(r);
  auto& layer = plug.dsp().samplerLayer();
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.rate = kRate;
  a.root = 60;
  a.loopMode = 1;
  a.loopStart = 0;
  a.loopEnd = 48000; // one second of 500 Hz: whole periods
  layer.addZone(tone(500.0, 48000), {}, a);
  layer.keyExt = 1;

  r.render(256);
  r.noteOn(r.position(), 72, 100);
  const auto held = r.render(24000);
  EXPECT_GT(testsupport::peak(held.left, 4800), 0.05f);
  EXPECT_NEAR(1200.0 * std::log2(testsupport::dominantFrequency(held.left, kRate, 500.0, 2000.0, 4800, 19200) / 1000.0), 0.0, 1.0) << "an octave up";
  r.noteOff(r.position(), 72);
  r.skip(48000);
  const auto after = r.render(4800);
  EXPECT_LT(testsupport::peak(after.left), 1e-3f) << "silent after its release";
  EXPECT_FALSE(layer.anyLaneAlive());
}

TEST(SamplerEndToEnd, TheSustainPedalHoldsASamplerNote) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = samplerOnly(r);
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.loopMode = 1;
  a.loopStart = 0;
  a.loopEnd = 48000;
  plug.dsp().samplerLayer().addZone(tone(500.0, 48000), {}, a);
  r.render(64);
  r.controlChange(r.position(), 64, 127);
  r.noteOn(r.position(), 60, 100);
  r.render(4800);
  r.noteOff(r.position(), 60);
  r.skip(24000);
  const auto held = r.render(4800);
  EXPECT_GT(testsupport::peak(held.left), 0.05f) << "the pedal holds it";
  r.controlChange(r.position(), 64, 0);
  r.skip(48000);
  const auto after = r.render(4800);
  EXPECT_LT(testsupport::peak(after.left), 1e-3f);
}

// The blocks that start sampler notes (plain, key-extended, stereo) take
// nothing from the heap on the audio thread.
TEST(SamplerEndToEnd, StartingNotesAllocatesNothingOnTheAudioThread) {
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = samplerOnly(r);
  auto& layer = plug.dsp().samplerLayer();
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.rate = kRate;
  a.keyLo = a.keyHi = 60;
  layer.addZone(tone(500.0, 24000), tone(600.0, 24000), a);
  a.keyLo = 70;
  a.keyHi = 127;
  layer.addZone(tone(700.0, 24000), {}, a);
  layer.keyExt = 1;
  std::vector<iplug::sample> l(64), rr(64), il(64), ir(64);
  iplug::sample* ins[2] = {il.data(), ir.data()};
  iplug::sample* outs[2] = {l.data(), rr.data()};
  float heard = 0.0f;
  for (int key : {60, 64, 48, 90}) {
    testsupport::AllocationScope scope;
    iplug::IMidiMsg on;
    on.MakeNoteOnMsg(key, 100, 0);
    plug.ProcessMidiMsg(on);
    for (int b = 0; b < 8; ++b) {
      plug.ProcessBlock(ins, outs, 64);
      for (iplug::sample x : l) heard = std::max(heard, std::fabs(static_cast<float>(x)));
    }
    EXPECT_EQ(scope.count(), 0u) << "key " << key;
  }
  EXPECT_GT(heard, 0.05f);
}

} // namespace
