// Held keys resonate; an articulation change re-strikes held keys; a short
// articulation held long enough hands over to the sustained one.
#include <gtest/gtest.h>

#include <random>

#include "SamplerFixture.h"

namespace {

using namespace samplertest;
using Zone = Layer::Zone;

std::vector<float> burst(int frames) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (float& x : v) x = u(rng);
  return v;
}

// Holds key 45 (no zone of its own), strikes a noise burst on key 60 and
// returns what sounds half a second after the burst has ended.
std::vector<float> ringAfterBurst(float amount, bool pedalRule) {
  Layer s;
  prepare(s);
  Layer::ZoneArgs a;
  a.keyLo = a.keyHi = 60;
  s.addZone(burst(2400), {}, a);
  s.sympathetic = amount;
  s.sympPedal = pedalRule ? 1 : 0;
  noteOn(s, 45);
  noteOn(s, 60);
  renderFrames(s, 24000); // past the burst and the DC blocker's settling
  std::vector<float> out;
  renderFrames(s, 8192, &out);
  return out;
}

TEST(SamplerResonance, AHeldKeyRingsAtItsPitch) {
  const auto ring = ringAfterBurst(1.0f, false);
  EXPECT_GT(rms(ring, 0, 8192), 1e-4);
  EXPECT_NEAR(testsupport::dominantFrequency(ring, 48000.0, 60.0, 400.0, 0, 8192), 48000.0 / 436.0, 1.0)
      << "the string of key 45 (110 Hz) in whole samples";
  EXPECT_LT(rms(ringAfterBurst(0.0f, false), 0, 8192), 1e-6) << "off: nothing rings";
  EXPECT_LT(rms(ringAfterBurst(1.0f, true), 0, 8192), 1e-6) << "the pedal rule without the pedal: nothing rings";
}

TEST(SamplerArticulations, ChangingTheArticulationRestrikesHeldKeys) {
  Layer s;
  prepare(s);
  for (int a = 0; a < 2; ++a) {
    addKeyZone(s, 0, 127);
    Zone z = *s.zoneAt(a);
    z.artMask = static_cast<std::uint8_t>(1u << a);
    s.setZone(a, z);
  }
  s.articulationXfadeMs = 150.0f;
  noteOn(s, 60);
  renderFrames(s, 256);
  EXPECT_EQ(soundingZones(s), std::vector<int>{0});
  s.articulation = 1;
  renderFrames(s, 64);
  EXPECT_EQ(soundingZones(s), std::vector<int>{1}) << "the held key plays the new articulation";
  EXPECT_EQ(s.activeLaneCount(), 2) << "the old lane fades out";
  renderFrames(s, 7200 * 4 / 3 + 64); // -60 dB in 150 ms, gone at -80 dB
  EXPECT_EQ(s.activeLaneCount(), 1);
}

TEST(SamplerArticulations, AShortNoteHeldLongTurnsIntoTheLongOne) {
  Layer s;
  prepare(s);
  for (int a = 0; a < 2; ++a) {
    addKeyZone(s, 0, 127);
    Zone z = *s.zoneAt(a);
    z.artMask = static_cast<std::uint8_t>(1u << a);
    z.loopMode = 1;
    s.setZone(a, z);
  }
  s.articulation = 1;
  s.holdSustainMs = 300.0f;
  noteOn(s, 60);
  renderFrames(s, 14400 - 256);
  EXPECT_EQ(soundingZones(s), std::vector<int>{1});
  renderFrames(s, 512);
  EXPECT_EQ(soundingZones(s), std::vector<int>{0}) << "after 300 ms the Long zone takes over";
  renderFrames(s, 48000);
  EXPECT_EQ(soundingZones(s), std::vector<int>{0}) << "and is never handed over again";
}

} // namespace
