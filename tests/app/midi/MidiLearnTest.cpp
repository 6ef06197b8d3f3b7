// MIDI learn end to end: a controller learned through MIDI input moves its
// parameter, the binding is saved as map text, and another instance (or
// the same one later) plays by it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/EditorFace.h"
#include "engine/core/EngineParamIds.h"
#include "prefs/VXPrefs.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
constexpr int kTarget = vxnode::pid::kAudioIn; // a continuous 0..1 parameter

TEST(MidiLearn, ALearnedControllerIsSavedAndDrivesItsParameterInTheNextInstance) {
  vxprefs::setMidiLearnMap("");
  {
    OfflineRender r;
    r.plug().learnArmedTarget.store(kTarget);
    r.controlChange(0, 21, 64);
    r.skip(64);
    EXPECT_EQ(r.plug().learnArmedTarget.load(), -1);
    EXPECT_NEAR(r.plug().GetParam(kTarget)->GetNormalized(), 64.0 / 127.0, 1e-9);
    r.plug().OnIdle();
    EXPECT_EQ(vxprefs::midiLearnMapFromDisk(), "21:257");
  }
  OfflineRender next;
  EXPECT_EQ(next.plug().learnTarget[21].load(), kTarget);
  next.controlChange(0, 21, 127);
  next.skip(64);
  EXPECT_EQ(next.plug().GetParam(kTarget)->GetNormalized(), 1.0);
  // Forgotten from the knob's menu, the controller moves nothing at all (not
  // the first parameter either).
  vxface::clearLearn(next.plug(), kTarget);
  EXPECT_EQ(next.plug().learnTarget[21].load(), -1);
  const double first = next.plug().GetParam(0)->GetNormalized();
  next.controlChange(next.position(), 21, 3);
  next.skip(64);
  EXPECT_EQ(next.plug().GetParam(kTarget)->GetNormalized(), 1.0);
  EXPECT_EQ(next.plug().GetParam(0)->GetNormalized(), first);
  vxprefs::setMidiLearnMap("");
}

TEST(MidiLearn, BindingsOfOtherInstancesArriveWithoutLosingOwnChanges) {
  vxprefs::setMidiLearnMap("");
  OfflineRender a;
  // Another instance saved a binding meanwhile.
  vxprefs::setMidiLearnMap("5:34");
  a.plug().learnArmedTarget.store(kTarget);
  a.controlChange(0, 22, 10);
  a.skip(64);
  a.plug().OnIdle();
  EXPECT_EQ(vxprefs::midiLearnMapFromDisk(), "5:34;22:257");
  vxprefs::setMidiLearnMap("5:34;22:257;40:65539:t");
  for (int i = 0; i < 30; ++i) a.plug().OnIdle();
  EXPECT_EQ(a.plug().learnTarget[40].load(), 65539);
  EXPECT_TRUE(a.plug().learnToggle[40].load());
  EXPECT_EQ(a.plug().learnTarget[5].load(), 34);
  vxprefs::setMidiLearnMap("");
}

TEST(MidiLearn, TheMapTextWritesWhatItReads) {
  for (const char* text : {"", "1:34;64:65539:t", "0:0;127:1531:t"}) {
    std::array<std::int32_t, Corvalith::kNumLearnCCs> targets{};
    std::array<std::uint8_t, Corvalith::kNumLearnCCs> modes{};
    Corvalith::parseLearnMap_(text, targets.data(), modes.data());
    EXPECT_EQ(vxapp::writeLearnMap(targets.data(), modes.data()), text);
  }
}

// Learned arpeggiator actions: a controller press runs its action once on the
// idle tick that follows; holding it down does not run it again.
TEST(MidiLearn, LearnedControllersRunArpeggiatorActionsOncePerPress) {
  vxprefs::setMidiLearnMap("");
  OfflineRender r;
  Corvalith& plug = r.plug();
  vxnode::TestParams& p = plug.dsp().params();
  using TP = vxnode::TestParams;
  auto& arp1 = p.arpBank[0];
  auto& arp2 = p.arpBank[1];
  constexpr int kArp = 0x10000, kArp2 = 0x10040;
  constexpr int kStop = 0, kRecord = 3, kLiveStep = 4, kRest = 5, kPattern1 = 16, kSong1 = 32;
  constexpr int kArpPlay = 1507;
  // One controller per action, all on controllers nothing else reads.
  const auto bind = [&](int cc, int code) { plug.learnTarget[static_cast<std::size_t>(cc)].store(code); };
  const auto press = [&](int cc) {
    r.controlChange(0, cc, 127);
    r.skip(64);
    r.controlChange(0, cc, 127);  // held: no second edge
    r.skip(64);
    r.controlChange(0, cc, 0);
    r.skip(64);
    plug.OnIdle();
  };
  bind(20, kArp + kRecord);
  bind(21, kArp + kLiveStep);
  bind(22, kArp + kRest);
  bind(23, kArp + kStop);
  bind(24, kArp + kPattern1 + 4);
  bind(25, kArp2 + kSong1 + 2);
  bind(26, kArp + 9);  // a code without an action

  const int before = plug.learnActionsRun();
  press(20);
  EXPECT_EQ(plug.learnActionsRun(), before + 1);
  EXPECT_EQ(arp1.xport[TP::kRecMode], 1) << "live recording";
  EXPECT_DOUBLE_EQ(plug.GetParam(kArpPlay)->GetNormalized(), 1.0) << "live recording starts playback";
  press(21);
  EXPECT_EQ(arp1.xport[TP::kRecStepSel], 1);
  EXPECT_EQ(arp1.xport[TP::kRecMode], 2) << "switched to step recording";
  EXPECT_EQ(arp1.xport[TP::kRecPos], 0);
  // Rests at the end of the pattern wrap to its first step.
  const TP::ArpLaneRefs live = p.arpLanesAt(0, 0);
  *live.length = 16;
  arp1.xport[TP::kRecPos] = 15;
  live.on[15] = 1;
  press(22);
  EXPECT_EQ(live.on[15], 0);
  EXPECT_EQ(arp1.xport[TP::kRecPos], 0);
  // Stop ends the take (its rest is one undo step) and playback.
  const int steps = plug.undoRing().cursor();
  press(23);
  EXPECT_EQ(arp1.xport[TP::kRecMode], 0);
  EXPECT_EQ(plug.GetParam(kArpPlay)->GetNormalized(), 0.0);
  EXPECT_EQ(plug.undoRing().cursor(), steps + 1);
  EXPECT_EQ(arp1.xport[TP::kXportReq] & 1, 1) << "a rewind is asked of the engine";
  // Rest outside step recording does nothing.
  live.on[3] = 1;
  arp1.xport[TP::kRecPos] = 3;
  press(22);
  EXPECT_EQ(live.on[3], 1);
  // Pattern 5 outside the running chain ends the chain.
  arp1.chainLen = 2;
  arp1.chain[0] = 0;
  arp1.chain[1] = 1;
  press(24);
  EXPECT_EQ(arp1.selPattern, 4);
  EXPECT_EQ(arp1.chainLen, 0);
  // Song 3 of the second arpeggiator toggles.
  press(25);
  EXPECT_EQ(arp2.selSong, 2);
  press(25);
  EXPECT_EQ(arp2.selSong, -1);
  const int ran = plug.learnActionsRun();
  press(26);
  EXPECT_EQ(plug.learnActionsRun(), ran);
  vxprefs::setMidiLearnMap("");
}

} // namespace
