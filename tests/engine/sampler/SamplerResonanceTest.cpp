// Held keys resonate; an articulation change re-strikes held keys; a short
// articulation held long enough hands over to the sustained one.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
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

// Holds `held` (no zones of their own) for a chunk, releases `released`,
// strikes a noise burst on key 100 (above every string, so it never takes
// one) and returns the first 8192 frames.
std::vector<float> burstWithHeldKeys(std::initializer_list<int> held, int released = -1) {
  Layer s;
  prepare(s);
  Layer::ZoneArgs a;
  a.keyLo = a.keyHi = 100;
  a.root = 100;
  s.addZone(burst(2400), {}, a);
  s.sympathetic = 1.0f;
  for (int k : held) noteOn(s, k);
  renderFrames(s, 64); // the strings take the held keys
  if (released >= 0) s.noteOff(released, 1, 0.8f);
  noteOn(s, 100);
  std::vector<float> out;
  renderFrames(s, 8192, &out);
  return out;
}

std::vector<float> minus(std::vector<float> a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] -= b[i];
  return a;
}

// The strings are independent and fed only by the dry sound, so what a set
// of held keys adds over another is the sum of the strings the first set has
// more.
TEST(SamplerResonance, OnlyTheFourLowestHeldKeysUpToKey96Ring) {
  const auto dry = burstWithHeldKeys({});
  const auto key80 = minus(burstWithHeldKeys({80}), dry);
  ASSERT_GT(rms(key80, 0, 8192), 1e-4);
  EXPECT_LT(rms(minus(burstWithHeldKeys({60, 62, 64, 65, 80}), burstWithHeldKeys({60, 62, 64, 65})), 0, 8192), 1e-7)
      << "a fifth held key has no string while four lower keys are held";
  const auto handed = minus(burstWithHeldKeys({60, 62, 64, 65, 80}, 62), burstWithHeldKeys({60, 64, 65}));
  EXPECT_LT(rms(minus(handed, key80), 0, 8192), 0.01 * rms(key80, 0, 8192)) << "releasing a lower key hands its string to the fifth";
  EXPECT_GT(rms(minus(burstWithHeldKeys({96}), dry), 0, 8192), 1e-5);
  EXPECT_EQ(rms(minus(burstWithHeldKeys({97}), dry), 0, 8192), 0.0) << "no string above key 96";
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
