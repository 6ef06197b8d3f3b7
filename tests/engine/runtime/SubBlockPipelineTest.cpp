// The control stages of a sub-block that a player meets: the bend range
// taking effect under a held wheel, the voice oversampling choice, and the
// live input keeping the engine awake.
#include <gtest/gtest.h>

#include "FakeHost.h"

using enginetest::Rig;
namespace pid = vxnode::pid;

TEST(SubBlockPipeline, ANewBendRangeMovesAHeldWheelAtOnce) {
  struct Case {
    const char* what;
    int d1, d2; // the wheel's position
    int up, down;
    float cents;
  };
  constexpr float kTop = 8191.0f / 8192.0f;
  const Case cases[] = {
      {"full up, up range 48", 0x7F, 0x7F, 48, 2, 4800.0f * kTop},
      {"full down, down range 24", 0, 0, 2, 24, -2400.0f},
      {"full up, only the down range moved", 0x7F, 0x7F, 2, 12, 200.0f * kTop},
      {"a range out of bounds is held to 1..48", 0x7F, 0x7F, 60, 2, 4800.0f * kTop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.midi(0, 0xE0, c.d1, c.d2);
    rig.block(64);
    // No further bend message: the next sub-block reads the new range.
    rig.host.params[pid::kPitchBendUp] = c.up;
    rig.host.params[pid::kPitchBendDown] = c.down;
    rig.block(64);
    EXPECT_NEAR(rig.dsp.pitchBendCents(), c.cents, 1e-2f);
  }
}

TEST(SubBlockPipeline, OversamplingFollowsItsChoiceAndOnAutoTheHighestKey) {
  constexpr int kAuto = 4;
  struct Case {
    int choice;
    int key; // -1: none played
    int factor;
  };
  const Case cases[] = {
      {0, 90, 1}, {1, 90, 2}, {2, 40, 4}, {3, 40, 8},
      {kAuto, -1, 1}, {kAuto, 72, 1}, {kAuto, 73, 2}, {kAuto, 84, 2}, {kAuto, 85, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "choice " << c.choice << ", key " << c.key);
    Rig rig;
    rig.host.params[pid::kOversample] = c.choice;
    if (c.key >= 0) rig.midi(0, 0x90, c.key, 100);
    rig.block(64);
    rig.block(64);
    EXPECT_EQ(rig.dsp.oversampleFactor(), c.factor);
  }

  // On Auto the factor only rises while keys sound, and drops once none does.
  Rig rig;
  rig.host.params[pid::kOversample] = kAuto;
  rig.midi(0, 0x90, 90, 100);
  rig.block(64);
  rig.midi(0, 0x90, 60, 100);
  rig.midi(0, 0x80, 90, 0);
  rig.block(64);
  EXPECT_EQ(rig.dsp.oversampleFactor(), 4) << "a lower key keeps the factor";
  rig.midi(0, 0x80, 60, 0);
  int blocks = 0;
  while (rig.dsp.anyVoiceSounding() && blocks < 48000 / 64 * 20) {
    rig.block(64);
    ++blocks;
  }
  ASSERT_FALSE(rig.dsp.anyVoiceSounding());
  rig.block(64);
  EXPECT_EQ(rig.dsp.oversampleFactor(), 1);
}

// On Auto an audible oscillator tuned three octaves up counts with its pitch,
// whichever way round its phase is: a reversed phase sounds as loud.
TEST(SubBlockPipeline, AnAudibleOscillatorTunedUpRaisesTheAutoFactorWhateverItsPhase) {
  constexpr int kAuto = 4, kOsc1PhaseRev = 484;
  struct Case {
    const char* what;
    double level;
    bool reversed;
    int factor;
  };
  const Case cases[] = {
      {"silent oscillator", 0.0, false, 1},
      {"audible oscillator", 10.0, false, 4},
      {"audible oscillator, phase reversed", 10.0, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.host.params[pid::kOversample] = kAuto;
    rig.host.params[pid::kOscLevel[0]] = c.level;
    rig.host.params[pid::kOscSemi[0]] = 36; // heard at middle C + 36 whatever the key
    rig.host.params[kOsc1PhaseRev] = c.reversed ? 1 : 0;
    rig.midi(0, 0x90, 70, 100); // the key alone asks for no oversampling
    rig.block(64);
    rig.block(64);
    EXPECT_EQ(rig.dsp.oversampleFactor(), c.factor);
  }
}

// Each envelope's Retrig switch reaches its global envelope with the next
// sub-block: ENV 1 to ENV 3 from one parameter block, ENV 4 to ENV 6 from
// the other.
TEST(SubBlockPipeline, EachRetrigSwitchReachesItsGlobalEnvelope) {
  constexpr int kRetrig[6] = {428, 429, 430, 528, 545, 562};
  for (int on = 0; on < 6; ++on) {
    SCOPED_TRACE(testing::Message() << "Env" << on + 1 << " Retrig on Legato");
    Rig rig;
    rig.host.params[static_cast<std::size_t>(kRetrig[on])] = 1;
    rig.block(64);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(rig.dsp.globalEnv(k).retriggerMode, k == on ? 1 : 0) << "ENV " << k + 1;
  }
}

TEST(SubBlockPipeline, OnlyWithTheLiveInputOffDoesASilentEngineGoIdle) {
  for (int mode : {0, 1, 3, 4}) {
    SCOPED_TRACE(mode);
    Rig rig;
    rig.host.params[pid::kAudioInMode] = mode;
    for (int b = 0; b < 2 * 8192 / 64 + 40; ++b) rig.block(64);
    EXPECT_EQ(rig.front.idle(), mode == 0);
  }
}

TEST(SubBlockPipeline, TheDroneButtonHoldsTheLastKeyAtItsVelocityOrAFloor) {
  struct Case {
    const char* what;
    int key, velocity; // -1: nothing played
    int note;
    float held;
  };
  const Case cases[] = {
      {"nothing played: key 57 at a fresh instrument's last velocity", -1, 0, 57, 0.7f},
      {"the last key at its velocity", 64, 100, 64, 100.0f / 127.0f},
      {"a last velocity of 0.05 or less holds at 0.8", 64, 6, 64, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    if (c.key >= 0) {
      rig.midi(0, 0x90, c.key, c.velocity);
      rig.midi(10, 0x80, c.key, 0);
      rig.block(64);
    }
    rig.front.requestDroneHoldToggle();
    rig.block(64);
    ASSERT_EQ(rig.front.droneHoldNote(), c.note);
    int held = 0;
    for (int i = 0; i < rig.dsp.voices().voiceCount(); ++i) {
      const auto& v = rig.dsp.voices().voice(i);
      if (!v.active() || !v.keyDown || v.note() != c.note) continue;
      ++held;
      EXPECT_FLOAT_EQ(v.velocity(), c.held);
    }
    EXPECT_EQ(held, 1);
  }
}

TEST(SubBlockPipeline, AKeyTappedWithinOneSubBlockStillSoundsTheDrones) {
  constexpr int kSlot = 3; // a drone plays its slot number as its note
  Rig rig;
  rig.front.chakra().setActive(kSlot, true);
  rig.block(64);
  rig.midi(10, 0x90, 100, 100);
  rig.midi(30, 0x80, 100, 0);
  rig.block(64);
  EXPECT_FALSE(rig.front.chakra().sounding(kSlot)) << "the gate closed with the key";
  int started = 0;
  for (int i = 0; i < rig.dsp.voices().voiceCount(); ++i) {
    const auto& v = rig.dsp.voices().voice(i);
    // Released within the block too (this host's release is instant).
    started += v.droneVoice && v.note() == kSlot && v.phase != vxnode::Voice::Idle ? 1 : 0;
  }
  EXPECT_EQ(started, 1) << "the drone opened at the key and closed with it";
}
