#include <gtest/gtest.h>

#include "FakeHost.h"
#include "engine/core/FpuMode.h"

using enginetest::Rig;

namespace {
bool anySounding(const vxnode::DspCoreRuntime& dsp) { return dsp.anyVoiceSounding(); }
// A voice of the note is playing with its key down (not a release tail).
bool heldNote(const vxnode::DspCoreRuntime& dsp, int note) {
  for (int i = 0; i < dsp.voices().voiceCount(); ++i) {
    const auto& v = dsp.voices().voice(i);
    if (v.active() && v.keyDown && v.note() == note) return true;
  }
  return false;
}
} // namespace

TEST(InstrumentReset, SameRatePanicsInsteadOfPreparing) {
  Rig rig(48000.0);
  // A core-wide value the patch set survives a panic, not a rebuild of the pool.
  rig.midi(0, 0x90, 60, 100);
  rig.block(64);
  ASSERT_TRUE(anySounding(rig.dsp));
  rig.dsp.core(0)->oscGainTarget[1] = 0.5f;

  rig.front.onReset(rig.host);
  EXPECT_FALSE(anySounding(rig.dsp));
  EXPECT_EQ(rig.dsp.core(0)->oscGainTarget[1], 0.5f);
  rig.block(64);
  double peak = 0.0;
  for (double x : rig.left) peak = std::max(peak, std::fabs(x));
  EXPECT_EQ(peak, 0.0);

  // A new rate prepares again, for one grid piece.
  rig.host.rate = 44100.0;
  rig.front.onReset(rig.host);
  EXPECT_EQ(rig.dsp.sampleRate(), 44100.0);
  EXPECT_EQ(rig.dsp.maxBlock(), vxnode::EngineFront::kGrid);
  EXPECT_EQ(rig.dsp.core(0)->oscGainTarget[1], 0.0f);
}

TEST(InstrumentReset, HeldMidiIsDroppedNotReplayed) {
  Rig rig(48000.0);
  rig.front.requestDeferredPanic();
  rig.block(64);
  // During the panic fade, new notes are held back.
  rig.midi(0, 0x90, 64, 100);
  rig.block(64);
  ASSERT_GT(rig.front.heldMidiCount(), 0);
  rig.front.onReset(rig.host);
  EXPECT_EQ(rig.front.heldMidiCount(), 0);
  for (int i = 0; i < 40; ++i) rig.block(64);
  EXPECT_FALSE(anySounding(rig.dsp));
}

// The drone switches outlive a reset, at the same rate and at another:
// what sounded stops, and the next key sounds the switched tone again.
TEST(InstrumentReset, DroneSwitchesOutliveAReset) {
  for (double rate : {48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    Rig rig(48000.0);
    vxnode::ChakraDrone& drones = rig.front.chakra();
    drones.setActive(3, true);
    rig.midi(0, 0x90, 60, 100);
    rig.block(64);
    ASSERT_TRUE(drones.sounding(3));
    rig.midi(0, 0x80, 60, 0);
    rig.host.rate = rate;
    rig.front.onReset(rig.host);
    EXPECT_FALSE(drones.sounding(3));
    EXPECT_TRUE(drones.active(3));
    EXPECT_FALSE(drones.active(4));
    rig.midi(0, 0x90, 62, 100);
    rig.block(64);
    EXPECT_TRUE(drones.sounding(3));
    EXPECT_FALSE(drones.sounding(4));
  }
}

// A reset ends the drone hold as it ends every note: the "DRONE" button and
// the key it held on the keyboard go out with it, and a single press starts
// a new hold.
TEST(InstrumentReset, TheDroneHoldEndsWithAReset) {
  struct Case {
    double rate;
    int key;
  };
  // At the same rate (a panic) and at a new one (a prepare); the lowest key too.
  for (const Case c : {Case{48000.0, 60}, Case{96000.0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, key " << c.key);
    Rig rig(48000.0);
    // The hold takes the key played last and keeps it lit after its release.
    rig.midi(0, 0x90, c.key, 100);
    rig.block(64);
    rig.front.requestDroneHoldToggle();
    rig.block(64);
    rig.midi(0, 0x80, c.key, 0);
    rig.block(64);
    ASSERT_EQ(rig.front.droneHoldNote(), c.key);
    ASSERT_TRUE(rig.front.keySounding(c.key));
    ASSERT_TRUE(heldNote(rig.dsp, c.key));
    rig.host.rate = c.rate;
    rig.front.onReset(rig.host);
    EXPECT_EQ(rig.front.droneHoldNote(), -1);
    EXPECT_FALSE(rig.front.keySounding(c.key));
    for (int i = 0; i < 40; ++i) rig.block(64);
    EXPECT_FALSE(anySounding(rig.dsp));
    // No key is left standing in for the hold: every key played goes out again.
    for (const int key : {0, 60}) {
      rig.midi(0, 0x90, key, 100);
      rig.midi(10, 0x80, key, 0);
      rig.block(64);
      EXPECT_FALSE(rig.front.keySounding(key)) << key;
    }
    // One press starts a new hold, on the key played last.
    rig.front.requestDroneHoldToggle();
    rig.block(64);
    EXPECT_EQ(rig.front.droneHoldNote(), 60);
    EXPECT_TRUE(heldNote(rig.dsp, 60));
  }
}

// A key held through a reset, whose chord shares a note with the next key,
// leaves no count behind: the reset silenced the shared note, so the next
// key must strike it again, at the same rate (a panic) and at a new one.
TEST(InstrumentReset, AKeyHeldThroughAResetLeavesNoChordCount) {
  for (const double rate : {48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    Rig rig(48000.0);
    rig.host.params[vxnode::pid::kChordStack] = 5; // "Octave"
    rig.midi(0, 0x90, 48, 100); // 48 + 60
    rig.block(64);
    ASSERT_TRUE(heldNote(rig.dsp, 60));
    rig.host.rate = rate;
    rig.front.onReset(rig.host);
    rig.block(64);
    ASSERT_FALSE(anySounding(rig.dsp));
    // 48 is still down; 60 plays 60 + 72.
    rig.midi(0, 0x90, 60, 100);
    rig.block(64);
    EXPECT_TRUE(heldNote(rig.dsp, 60));
    EXPECT_TRUE(heldNote(rig.dsp, 72));
    EXPECT_EQ(rig.front.noteHoldCount(60), 1);
    // Letting both keys go ends every note.
    rig.midi(0, 0x80, 48, 0);
    rig.midi(0, 0x80, 60, 0);
    rig.block(64);
    EXPECT_FALSE(heldNote(rig.dsp, 60));
    EXPECT_FALSE(heldNote(rig.dsp, 72));
  }
}
