// The arpeggiators' key switches as a player meets them: a key played into a
// pattern's slot is one undo step, and a switch takes the release of a key
// only when it took that key's press.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/Corvalith.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

// A key already sounding when it becomes a key switch (through an undo or a
// loaded pattern bank) is let go like any key: its release is no switch.
TEST(KeySwitch, AKeyHeldWhileItBecomesASwitchStillEnds) {
  testsupport::OfflineRender r;
  r.noteOn(0, 61);
  const testsupport::StereoBuffer held = r.render(4800);
  EXPECT_GT(db(testsupport::rms(held.left, 2400, 4800)), -40.0) << "the key sounds";
  r.plug().dsp().params().arpBank[0].keySwitch[3] = 62; // key 61 selects pattern 4 from now on
  r.noteOff(r.position(), 61);
  const testsupport::StereoBuffer out = r.render(48000 + 9600);
  EXPECT_LT(db(testsupport::rms(out.left, 48000, 48000 + 9600)), -90.0) << "a second after its release";
}

// Assigning a key by playing it is a step of its own: undo takes it back and
// redo brings it again.
TEST(KeySwitch, AKeyPlayedIntoASlotIsOneUndoStep) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  plug.resetUndoHistory("Preset"); // the step an undo goes back to
  vxnode::TestParams::ArpBankState& b = plug.dsp().params().arpBank[0];
  const int before = plug.undoRing().cursor();
  plug.OnIdle();
  EXPECT_EQ(plug.undoRing().cursor(), before) << "nothing played in, no step";
  b.keySwitchArm = 2;
  r.noteOn(0, 62);
  r.noteOff(10, 62);
  r.render(64);
  plug.OnIdle();
  ASSERT_EQ(b.keySwitch[2], 63);
  EXPECT_EQ(plug.undoRing().cursor(), before + 1);
  ASSERT_TRUE(plug.doUndo());
  EXPECT_EQ(b.keySwitch[2], 0);
  plug.OnIdle(); // the assignment was told once: no step of it cuts the redo off
  ASSERT_TRUE(plug.doRedo());
  EXPECT_EQ(b.keySwitch[2], 63);
}

} // namespace
