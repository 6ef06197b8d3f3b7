// MIDI learn end to end: a controller learned through MIDI input moves its
// parameter, the binding is saved as map text, and another instance (or
// the same one later) plays by it.
#include <gtest/gtest.h>

#include <array>
#include <string>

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
    EXPECT_EQ(Corvalith::writeLearnMap_(targets.data(), modes.data()), text);
  }
}

} // namespace
