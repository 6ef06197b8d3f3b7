// MIDI entry: messages reach the right engine setter with the right value,
// chords and quantisation, RPNs, and MIDI out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "FakeHost.h"

using enginetest::Rig;
using vxnode::DspCoreRuntime;
using vxnode::Voice;
namespace pid = vxnode::pid;

namespace {

bool noteActive(const DspCoreRuntime& dsp, int note) {
  for (int i = 0; i < dsp.voices().voiceCount(); ++i) {
    const auto& v = dsp.voices().voice(i);
    if (v.active() && v.keyDown && v.note() == note) return true;
  }
  return false;
}

int activeCount(const DspCoreRuntime& dsp) {
  int n = 0;
  for (int i = 0; i < dsp.voices().voiceCount(); ++i) n += dsp.voices().voice(i).active() && dsp.voices().voice(i).keyDown ? 1 : 0;
  return n;
}

} // namespace

TEST(MidiEntry, MessagesReachTheirSetters) {
  struct Msg {
    int status, d1, d2;
  };
  struct Case {
    const char* what;
    std::vector<Msg> msgs;
    std::function<void(const DspCoreRuntime&)> check;
  };
  const Case cases[] = {
      {"note on", {{0x90, 60, 100}}, [](const DspCoreRuntime& d) { EXPECT_TRUE(noteActive(d, 60)); }},
      {"note on velocity 0 is a note off", {{0x90, 60, 100}, {0x90, 60, 0}},
       [](const DspCoreRuntime& d) { EXPECT_FALSE(noteActive(d, 60)); }},
      {"note off", {{0x91, 62, 100}, {0x81, 62, 64}}, [](const DspCoreRuntime& d) { EXPECT_FALSE(noteActive(d, 62)); }},
      {"mod wheel", {{0xB0, 1, 64}}, [](const DspCoreRuntime& d) { EXPECT_FLOAT_EQ(d.modWheel(), 64.0f / 127.0f); }},
      {"expression", {{0xB0, 11, 32}}, [](const DspCoreRuntime& d) { EXPECT_FLOAT_EQ(d.expression(), 32.0f / 127.0f); }},
      {"sustain pedal", {{0xB0, 64, 127}}, [](const DspCoreRuntime& d) { EXPECT_TRUE(d.sustainDown()); }},
      {"sustain pedal at 63 stays up", {{0xB0, 64, 63}}, [](const DspCoreRuntime& d) { EXPECT_FALSE(d.sustainDown()); }},
      {"sustain pedal at 64 is down", {{0xB0, 64, 64}}, [](const DspCoreRuntime& d) { EXPECT_TRUE(d.sustainDown()); }},
      {"sustain pedal on channel 2", {{0xB1, 64, 127}}, [](const DspCoreRuntime& d) { EXPECT_TRUE(d.sustainDown()); }},
      {"sustain on channel 2 parks a released key", {{0x91, 60, 100}, {0xB1, 64, 127}, {0x81, 60, 0}},
       [](const DspCoreRuntime& d) { EXPECT_TRUE(noteActive(d, 60)); }},
      {"sustain on channel 16 parks a released key", {{0x9F, 60, 100}, {0xBF, 64, 127}, {0x8F, 60, 0}},
       [](const DspCoreRuntime& d) { EXPECT_TRUE(noteActive(d, 60)); }},
      {"sustain down and up on channel 2 releases the parked key",
       {{0x91, 60, 100}, {0xB1, 64, 127}, {0x81, 60, 0}, {0xB1, 64, 0}},
       [](const DspCoreRuntime& d) { EXPECT_FALSE(noteActive(d, 60)); }},
      {"sustain pedal down and up on channel 16", {{0x9F, 60, 100}, {0xBF, 64, 127}, {0x8F, 60, 0}, {0xBF, 64, 0}},
       [](const DspCoreRuntime& d) {
         EXPECT_FALSE(d.sustainDown());
         EXPECT_FALSE(noteActive(d, 60));
       }},
      {"soft pedal", {{0xB0, 67, 100}}, [](const DspCoreRuntime& d) { EXPECT_TRUE(d.softPedal()); }},
      {"controller reaches the sampler", {{0xB0, 20, 99}}, [](const DspCoreRuntime& d) { EXPECT_EQ(d.samplerCC(20), 99); }},
      {"pitch bend full up", {{0xE0, 0x7F, 0x7F}},
       [](const DspCoreRuntime& d) {
         EXPECT_EQ(d.pitchBend14(), 16383);
         EXPECT_NEAR(d.pitchBendCents(), 200.0f * 8191.0f / 8192.0f, 1e-3f);
       }},
      {"pitch bend full down", {{0xE0, 0, 0}},
       [](const DspCoreRuntime& d) { EXPECT_NEAR(d.pitchBendCents(), -200.0f, 1e-3f); }},
      {"channel pressure", {{0xD0, 64, 0}}, [](const DspCoreRuntime& d) { EXPECT_FLOAT_EQ(d.aftertouch(), 64.0f / 127.0f); }},
      {"poly pressure takes the largest key", {{0xA0, 60, 20}, {0xA0, 61, 90}},
       [](const DspCoreRuntime& d) { EXPECT_FLOAT_EQ(d.aftertouch(), 90.0f / 127.0f); }},
      {"all notes off", {{0x90, 60, 100}, {0x90, 64, 100}, {0xB0, 123, 0}},
       [](const DspCoreRuntime& d) { EXPECT_EQ(activeCount(d), 0); }},
      {"program change does nothing", {{0xC0, 5, 0}}, [](const DspCoreRuntime& d) { EXPECT_EQ(activeCount(d), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.block(64);
    for (const Msg& m : c.msgs) rig.midi(0, m.status, m.d1, m.d2);
    rig.block(64);
    c.check(rig.dsp);
  }
}

TEST(MidiEntry, RpnPitchBendRangePushesBothBendParameters) {
  Rig rig;
  rig.midi(0, 0xB0, 101, 0);
  rig.midi(0, 0xB0, 100, 0);
  rig.midi(0, 0xB0, 6, 12);
  vxnode::ParamPush up, down;
  ASSERT_TRUE(rig.front.popParamPush(up));
  ASSERT_TRUE(rig.front.popParamPush(down));
  EXPECT_EQ(up.index, pid::kPitchBendUp);
  EXPECT_EQ(down.index, pid::kPitchBendDown);
  EXPECT_DOUBLE_EQ(up.normalized, 11.0 / 47.0);
  EXPECT_DOUBLE_EQ(down.normalized, 11.0 / 47.0);

  // Once the host applies them, the next sub-block takes the new range.
  rig.host.params[pid::kPitchBendUp] = 12;
  rig.midi(0, 0xE0, 0x7F, 0x7F);
  rig.block(64);
  EXPECT_EQ(rig.dsp.bendRangeUp(), 12);
  EXPECT_NEAR(rig.dsp.pitchBendCents(), 1200.0f * 8191.0f / 8192.0f, 1e-2f);
}

namespace {

// The MPE configuration message on channel 1: a lower zone of `members` channels.
void configureLowerZone(Rig& rig, int members) {
  rig.midi(0, 0xB0, 101, 0);
  rig.midi(0, 0xB0, 100, 6);
  rig.midi(0, 0xB0, 6, members);
}

} // namespace

TEST(MidiEntry, MpeConfigurationMakesMemberChannels) {
  Rig rig;
  configureLowerZone(rig, 5);
  EXPECT_EQ(rig.front.mpeLowerMembers(), 5);
  vxnode::ParamPush push;
  ASSERT_TRUE(rig.front.popParamPush(push));
  EXPECT_EQ(push.index, pid::kMpe);
  EXPECT_DOUBLE_EQ(push.normalized, 1.0);
  // Channel 3 is a member now: its pressure and bend go to the channel.
  rig.midi(0, 0xD2, 100, 0);
  rig.midi(0, 0xE2, 0, 0x60);
  rig.block(64);
  EXPECT_FLOAT_EQ(rig.dsp.mpePressure(3), 100.0f / 127.0f);
  EXPECT_NEAR(rig.dsp.mpeBend(3), (0x60 * 128 - 8192) / 8192.0f, 1e-6f);
  EXPECT_FLOAT_EQ(rig.dsp.aftertouch(), 0.0f);

  // A bend range on a member channel belongs to that channel and its
  // sampler lanes; the global ranges stay.
  rig.midi(0, 0xB2, 101, 0);
  rig.midi(0, 0xB2, 100, 0);
  rig.midi(0, 0xB2, 6, 24);
  EXPECT_EQ(rig.dsp.mpeBendRange(3), 24);
  EXPECT_FLOAT_EQ(rig.dsp.samplerLayer().mpeBendUpCents(3), 2400.0f);
  EXPECT_FLOAT_EQ(rig.dsp.samplerLayer().mpeBendDownCents(3), 2400.0f);
  // The synth voices on that channel bend by it too (48 semitones until set).
  EXPECT_FLOAT_EQ(rig.dsp.params().voice.mpeBendRange[2], 24.0f);
  EXPECT_FLOAT_EQ(rig.dsp.params().voice.mpeBendRange[3], 48.0f);
  for (int ch = 1; ch <= 16; ++ch) {
    if (ch == 3) continue;
    EXPECT_EQ(rig.dsp.mpeBendRange(ch), 48) << "untouched channel " << ch;
  }
  EXPECT_FALSE(rig.front.popParamPush(push));
  // On the zone's master channel it sets the global ranges as well.
  rig.midi(0, 0xB0, 100, 0);
  rig.midi(0, 0xB0, 6, 48);
  EXPECT_EQ(rig.dsp.mpeBendRange(1), 48);
  ASSERT_TRUE(rig.front.popParamPush(push));
  EXPECT_EQ(push.index, pid::kPitchBendUp);
  EXPECT_DOUBLE_EQ(push.normalized, 1.0);
}

// "MPE" switched off forgets the zones a configuration message set up:
// channel 3's pressure is the aftertouch again and channel 2's sustain
// pedal holds its key.
TEST(MidiEntry, MpeSwitchedOffForgetsTheConfiguredZones) {
  Rig rig;
  configureLowerZone(rig, 15);
  ASSERT_EQ(rig.front.mpeLowerMembers(), 15);
  rig.front.forgetMpeZones();
  rig.midi(0, 0xD2, 100, 0);
  EXPECT_EQ(rig.front.mpeLowerMembers(), 0);
  rig.midi(0, 0x91, 60, 100);
  rig.midi(0, 0xB1, 64, 127);
  rig.midi(0, 0x81, 60, 0);
  rig.block(64);
  EXPECT_FLOAT_EQ(rig.dsp.aftertouch(), 100.0f / 127.0f);
  EXPECT_FLOAT_EQ(rig.dsp.mpePressure(3), 0.0f);
  EXPECT_TRUE(rig.dsp.sustainDown());
  EXPECT_TRUE(noteActive(rig.dsp, 60));
}

TEST(MidiEntry, SamplerPedalControllers) {
  struct Case {
    const char* what;
    int samplerSustainCC;
    int cc;
    bool synth, sampler;
  };
  const Case cases[] = {
      {"64 with the sampler on 64 reaches both", 64, 64, true, true},
      {"64 with the sampler elsewhere reaches the synth only", 69, 64, true, false},
      {"the sampler's own controller reaches the sampler only", 69, 69, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.dsp.samplerLayer().sustainController = c.samplerSustainCC;
    rig.midi(0, 0xB0, c.cc, 127);
    rig.block(64);
    EXPECT_EQ(rig.dsp.sustainDown(), c.synth);
    EXPECT_EQ(rig.dsp.samplerSustainDown(), c.sampler);
  }
  // The same for sostenuto.
  Rig rig;
  rig.dsp.samplerLayer().sostenutoController = 70;
  rig.midi(0, 0xB0, 66, 127);
  rig.block(64);
  EXPECT_TRUE(rig.dsp.sostenutoLatched());
  EXPECT_FALSE(rig.dsp.samplerSostenutoDown());
  rig.midi(0, 0xB0, 70, 127);
  rig.block(64);
  EXPECT_TRUE(rig.dsp.samplerSostenutoDown());
}

TEST(MidiEntry, ArpeggiatorsTakeOverHeldKeysAndQueuedKeysInOffsetOrder) {
  Rig rig;
  rig.midi(0, 0x90, 67, 100);
  rig.midi(0, 0x90, 60, 90);
  rig.midi(0, 0x92, 64, 80);
  rig.block(64);
  ASSERT_EQ(activeCount(rig.dsp), 3);

  // Arp 1 switched on and fed by OSC1: the sounding keys move over to the
  // arpeggiators, in key order, with the last played velocity. Arp 2 is off
  // and lets go of what it was handed in the same sub-block.
  rig.host.params[pid::kArpMode] = 1;
  rig.host.params[pid::kOsc1ToArp] = 1;
  rig.block(64);
  EXPECT_EQ(activeCount(rig.dsp), 0) << "the direct notes stop";
  EXPECT_EQ(rig.front.arp(1).pressCounter, 0);
  {
    const auto& arp = rig.front.arp(0);
    EXPECT_NE(arp.heldChannels[60], 0u);
    EXPECT_NE(arp.heldChannels[64], 0u);
    EXPECT_NE(arp.heldChannels[67], 0u);
    EXPECT_EQ(arp.pressStamp[60], 1);
    EXPECT_EQ(arp.pressStamp[64], 2);
    EXPECT_EQ(arp.pressStamp[67], 3);
    EXPECT_EQ(arp.sourceToNote[64], 64);
    EXPECT_FLOAT_EQ(arp.lastVelocity, 80.0f / 127.0f);
  }

  // Keys at offsets 10, 0 and 10 reach arp 1 as 0, then both 10s in arrival
  // order, and play nothing directly. Arp 2 is off and takes none of them.
  rig.midi(10, 0x90, 50, 100);
  rig.midi(0, 0x90, 51, 100);
  rig.midi(10, 0x90, 52, 100);
  EXPECT_EQ(rig.front.arpKeyEventCount(), 3);
  rig.block(64);
  EXPECT_EQ(rig.front.arpKeyEventCount(), 0);
  EXPECT_EQ(activeCount(rig.dsp), 0);
  EXPECT_EQ(rig.front.arp(0).pressStamp[51], 4);
  EXPECT_EQ(rig.front.arp(0).pressStamp[50], 5);
  EXPECT_EQ(rig.front.arp(0).pressStamp[52], 6);
  EXPECT_EQ(rig.front.arp(1).heldChannels[50], 0u);

  // A key release lets go of the key; all notes off clears both arpeggiators.
  rig.midi(0, 0x80, 50, 0);
  rig.block(64);
  EXPECT_EQ(rig.front.arp(0).heldChannels[50], 0u);
  rig.midi(0, 0xB0, 123, 0);
  EXPECT_EQ(rig.front.arp(0).heldChannels[60], 0u);
  EXPECT_EQ(rig.front.arp(1).pressCounter, 0);
}

namespace {
// The notes the engine starts, in order, until `count` are heard (or about
// twenty seconds pass).
std::vector<int> arpOnsets(Rig& rig, std::size_t count) {
  std::vector<int> heard;
  std::array<bool, 128> was{};
  for (int b = 0; b < 15000 && heard.size() < count; ++b) {
    rig.block(64);
    for (int k = 0; k < 128; ++k) {
      const bool now = noteActive(rig.dsp, k);
      if (now && !was[static_cast<std::size_t>(k)]) heard.push_back(k);
      was[static_cast<std::size_t>(k)] = now;
    }
  }
  return heard;
}
} // namespace

// An UpDn arpeggiator stopped on its way down: a panic keeps the walk's
// direction, so the next phrase turns at the lowest key and plays it twice;
// Init's blank start climbs from it at once, and only that once.
TEST(MidiEntry, ABlankSoundStartsItsArpeggiatorsUpward) {
  Rig rig;
  rig.host.params[pid::kArpMode] = 3;
  rig.host.params[pid::kOsc1ToArp] = 1;
  const auto stopAndReplay = [&rig](bool blank) {
    if (blank) rig.front.requestBlankStart();
    else rig.front.requestDeferredPanic();
    for (int b = 0; b < 200; ++b) rig.block(64);
    EXPECT_EQ(activeCount(rig.dsp), 0);
    for (int key : {60, 64, 67}) rig.midi(0, 0x90, key, 100);
  };
  for (int key : {60, 64, 67}) rig.midi(0, 0x90, key, 100);
  ASSERT_EQ(arpOnsets(rig, 3), (std::vector<int>{60, 64, 67})) << "on its way down now";
  stopAndReplay(false);
  ASSERT_EQ(arpOnsets(rig, 4), (std::vector<int>{60, 60, 64, 67})) << "a panic";
  stopAndReplay(true);
  EXPECT_EQ(arpOnsets(rig, 3), (std::vector<int>{60, 64, 67})) << "a blank start, on its way down again";
  stopAndReplay(false);
  EXPECT_EQ(arpOnsets(rig, 4), (std::vector<int>{60, 60, 64, 67})) << "a panic after a blank start";
}

// A full queue of keys for the arpeggiators makes room for one more: with
// no writer holding the patterns it is applied at once, in order; while a
// writer holds them the oldest key gives way and the newest ones stay.
TEST(MidiEntry, AFullArpKeyQueueMakesRoomOldestFirst) {
  for (bool writer : {true, false}) {
    SCOPED_TRACE(writer ? "a writer holds the patterns" : "no writer");
    Rig rig;
    rig.host.params[pid::kArpMode] = 1;
    rig.host.params[pid::kOsc1ToArp] = 1;
    rig.block(64);
    vxnode::ArpGate& gate = rig.dsp.params().arpGate;
    if (writer) gate.lock();
    rig.midi(0, 0x90, 60, 100);
    for (int i = 0; i < 127; ++i) {
      rig.midi(0, 0x90, 61, 100);
      rig.midi(0, 0x80, 61, 0);
    }
    rig.midi(0, 0x90, 62, 100);
    EXPECT_EQ(rig.front.arpKeyEventCount(), vxnode::EngineFront::kMaxArpKeyEvents);
    rig.midi(0, 0x90, 64, 100);
    if (writer) gate.unlock();
    rig.block(64);
    const auto& arp = rig.front.arp(0);
    EXPECT_EQ(arp.heldChannels[60] != 0u, !writer);
    EXPECT_EQ(arp.heldChannels[61], 0u);
    EXPECT_NE(arp.heldChannels[62], 0u);
    EXPECT_NE(arp.heldChannels[64], 0u);
  }
}

// The drone hold takes the last key played, the lowest and highest keys as
// much as any; a drone hold before any key takes 57.
TEST(MidiEntry, DroneHoldTakesTheLastKeyPlayedAtEitherEnd) {
  for (int key : {0, 64, 127}) {
    SCOPED_TRACE(key);
    Rig rig;
    rig.midi(0, 0x90, key, 100);
    rig.block(64);
    rig.midi(0, 0x80, key, 0);
    rig.block(64);
    rig.front.requestDroneHoldToggle();
    rig.block(64);
    EXPECT_EQ(rig.front.droneHoldNote(), key);
    EXPECT_TRUE(noteActive(rig.dsp, key));
  }
}

// An armed key switch takes the next key: that press stores the switch and
// does nothing else; the key's next press selects the switch's pattern and
// plays nothing.
TEST(MidiEntry, AnArmedKeySwitchTakesTheKeyThenSelectsItsPattern) {
  Rig rig;
  vxnode::TestParams::ArpBankState& b = rig.dsp.params().arpBank[0];
  b.keySwitchArm = 4;
  rig.midi(0, 0x90, 62, 100);
  rig.midi(0, 0x80, 62, 0);
  EXPECT_EQ(b.keySwitch[4], 63);
  EXPECT_EQ(b.keySwitchArm, -1);
  int code = -1;
  EXPECT_FALSE(rig.front.popLearnedAction(code)) << "the learning press selects nothing";
  rig.midi(0, 0x90, 62, 100);
  ASSERT_TRUE(rig.front.popLearnedAction(code));
  EXPECT_FALSE(rig.front.popLearnedAction(code));
  rig.block(64);
  EXPECT_EQ(activeCount(rig.dsp), 0) << "a key switch plays no note";
}

// A key stored in both arpeggiators' slots selects in the first only; a key
// only the second holds selects the second's pattern.
TEST(MidiEntry, AKeySwitchSelectsThePatternOfTheFirstArpeggiatorHoldingIt) {
  struct Case {
    int arp1Slot, arp2Slot, code;
  };
  for (const Case c : {Case{3, 0, 0x10000 + 16 + 3}, Case{-1, 5, 0x10040 + 16 + 5}}) {
    Rig rig;
    if (c.arp1Slot >= 0) rig.dsp.params().arpBank[0].keySwitch[c.arp1Slot] = 61;
    rig.dsp.params().arpBank[1].keySwitch[c.arp2Slot] = 61;
    rig.midi(0, 0x90, 60, 100);
    int code = -1;
    ASSERT_TRUE(rig.front.popLearnedAction(code)) << c.code;
    EXPECT_EQ(code, c.code);
    EXPECT_FALSE(rig.front.popLearnedAction(code)) << "one selection";
  }
}

// The front takes a key switch's press and exactly that press's release,
// and tells the UI once that a key was played into a slot.
TEST(MidiEntry, AKeySwitchTakesItsOwnReleaseAndTellsOfAnAssignmentOnce) {
  Rig rig;
  vxnode::TestParams::ArpBankState& b = rig.dsp.params().arpBank[0];
  EXPECT_FALSE(rig.front.takeKeySwitchEdited()) << "nothing assigned yet";
  b.keySwitchArm = 3;
  rig.midi(0, 0x90, 61, 100);
  EXPECT_TRUE(rig.front.takeKeySwitchEdited());
  EXPECT_FALSE(rig.front.takeKeySwitchEdited()) << "told once";
  // Cleared while held: the key played on channel 2 sounds, and the release
  // of the press the switch took leaves it sounding.
  b.keySwitch[3] = 0;
  rig.midi(0, 0x91, 61, 100);
  rig.midi(0, 0x80, 61, 0);
  rig.block(64);
  EXPECT_TRUE(noteActive(rig.dsp, 61));
  // Its own release ends it, and from then on the key ends as any key.
  rig.midi(0, 0x81, 61, 0);
  rig.block(64);
  EXPECT_FALSE(noteActive(rig.dsp, 61));
  rig.midi(0, 0x90, 61, 100);
  rig.midi(0, 0x80, 61, 0);
  rig.block(64);
  EXPECT_FALSE(noteActive(rig.dsp, 61));
}

TEST(MidiEntry, DroneHoldKeepsItsNoteAgainstKeysAndFloods) {
  Rig rig;
  // Nothing played yet: key 57 (at a fresh instrument's last velocity).
  rig.front.requestDroneHoldToggle();
  rig.block(64);
  ASSERT_EQ(rig.front.droneHoldNote(), 57);
  EXPECT_TRUE(noteActive(rig.dsp, 57));
  EXPECT_EQ(rig.dsp.globalEnvHoldCount(), 0) << "the drone-hold note holds no global envelope";

  // A key on the same note neither restarts nor releases it.
  rig.midi(0, 0x90, 57, 100);
  rig.block(64);
  EXPECT_EQ(activeCount(rig.dsp), 1);
  rig.midi(0, 0x80, 57, 0);
  rig.block(64);
  EXPECT_TRUE(noteActive(rig.dsp, 57));

  // A flood of keys beyond the polyphony steals ordinary voices only: drone
  // voices do not count against the limit.
  for (int k = 0; k < 40; ++k) rig.midi(0, 0x90, 70 + k, 100);
  rig.block(64);
  rig.block(64);
  int voices57 = 0;
  for (int i = 0; i < rig.dsp.voices().voiceCount(); ++i)
    voices57 += rig.dsp.voices().voice(i).active() && rig.dsp.voices().voice(i).keyDown && rig.dsp.voices().voice(i).note() == 57 ? 1 : 0;
  EXPECT_EQ(voices57, 1);

  // Pressing the button again releases it.
  rig.front.requestDroneHoldToggle();
  rig.block(64);
  EXPECT_EQ(rig.front.droneHoldNote(), -1);
  EXPECT_FALSE(noteActive(rig.dsp, 57));
}

TEST(MidiEntry, ChordStackStartsDetunedNotesAndReleasesThemTogether) {
  Rig rig;
  rig.host.params[pid::kChordStack] = 7; // "Phi Trio"
  rig.midi(0, 0x90, 60, 100);
  rig.block(64);
  EXPECT_TRUE(noteActive(rig.dsp, 60));
  EXPECT_TRUE(noteActive(rig.dsp, 68));
  EXPECT_TRUE(noteActive(rig.dsp, 77));
  EXPECT_NEAR(rig.front.chordDetune(68), 33.0902f, 1e-3f);
  EXPECT_NEAR(rig.front.chordDetune(77), -33.8197f, 1e-3f);
  // The voices of the chord notes sound the detune, not the nearest key.
  for (const auto& [note, cents] : {std::pair{68, 33.0902}, std::pair{77, -33.8197}}) {
    const double keyHz = 440.0 * std::exp2((note - 69) / 12.0);
    bool seen = false;
    for (int i = 0; i < rig.dsp.voices().voiceCount(); ++i) {
      const auto& v = rig.dsp.voices().voice(i);
      if (!v.active() || v.note() != note) continue;
      seen = true;
      EXPECT_NEAR(1200.0 * std::log2(v.glideTargetHz() / keyHz), cents, 0.01) << note;
    }
    EXPECT_TRUE(seen) << note;
  }
  // The voices see each note's hold count, so a chord note whose own key
  // joins it stops counting as a chord note.
  const auto& counts = rig.dsp.params().voice.chordStackCount;
  EXPECT_EQ(counts[77], 1);
  rig.midi(0, 0x90, 77, 100);
  rig.block(64);
  EXPECT_EQ(counts[77], 2);
  rig.midi(0, 0x80, 77, 0);
  rig.block(64);
  EXPECT_EQ(counts[77], 1);
  rig.midi(0, 0x80, 60, 0);
  rig.block(64);
  EXPECT_EQ(activeCount(rig.dsp), 0);
}

// A chord type chosen in "Chord Type" plays its own chord over the stack's,
// the first type ("Fifth") as much as any other; type 0 leaves the stack.
TEST(MidiEntry, ChordTypeWinsOverTheStack) {
  struct Case {
    int type;
    std::vector<int> notes;
  };
  const Case cases[] = {{1, {60, 67}}, {2, {60, 64, 67}}, {0, {60, 72}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Rig rig;
    rig.host.params[pid::kChordStack] = 5; // "Octave"
    rig.host.params[pid::kChordType] = c.type;
    rig.midi(0, 0x90, 60, 100);
    rig.block(64);
    EXPECT_EQ(activeCount(rig.dsp), static_cast<int>(c.notes.size()));
    for (int n : c.notes) EXPECT_TRUE(noteActive(rig.dsp, n)) << n;
  }
}

TEST(MidiEntry, SharedChordNoteIsHeldUntilBothKeysAreUp) {
  Rig rig;
  rig.host.params[pid::kChordStack] = 5; // "Octave"
  rig.midi(0, 0x90, 48, 100); // 48 + 60
  rig.midi(0, 0x90, 60, 100); // 60 + 72
  EXPECT_EQ(rig.front.noteHoldCount(60), 2);
  rig.midi(0, 0x80, 48, 0);
  rig.block(64);
  EXPECT_TRUE(noteActive(rig.dsp, 60));
  EXPECT_FALSE(noteActive(rig.dsp, 48));
  rig.midi(0, 0x80, 60, 0);
  rig.block(64);
  EXPECT_EQ(activeCount(rig.dsp), 0);
}

// An oscillator set to Legato in a Poly patch plays on the legato layer's own
// voice: the newest key the player holds, never a note the chord added,
// while the ordinary voices go on playing every note; back to Poly, the
// layer voice is released.
TEST(MidiEntry, ALegatoOscillatorLayerFollowsTheKeysNotTheChordNotes) {
  Rig rig;
  rig.host.params[pid::kNotePriority] = 2; // "Newest"
  rig.host.params[pid::kChordStack] = 2;   // "Major"
  rig.host.params[pid::kOsc1Voice] = 2;    // "Legato"
  rig.block(64);
  const auto& manager = rig.dsp.voices();
  const auto& layerVoice = *manager.layer(2).voice;
  auto ordinaryHeld = [&] {
    std::vector<int> notes;
    for (int i = 0; i < manager.voiceCount(); ++i) {
      const auto& v = manager.voice(i);
      if (v.layerId == 0 && (v.phase == Voice::Attack || v.phase == Voice::Held)) notes.push_back(v.note());
    }
    std::sort(notes.begin(), notes.end());
    return notes;
  };
  auto layerHeld = [&] { return layerVoice.phase == Voice::Attack || layerVoice.phase == Voice::Held; };
  struct Step {
    const char* what;
    int status, key;
    std::vector<int> ordinary;
    int layerNote;  // -1: the layer voice is not held
  };
  const Step steps[] = {
      {"C4 with its chord", 0x90, 60, {60, 64, 67}, 60},
      {"D4 joins", 0x90, 62, {60, 62, 64, 66, 67, 69}, 62},
      {"D4 up: back to C4", 0x80, 62, {60, 64, 67}, 60},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    rig.midi(0, s.status, s.key, s.status == 0x90 ? 100 : 0);
    rig.block(64);
    EXPECT_EQ(ordinaryHeld(), s.ordinary);
    ASSERT_TRUE(layerHeld());
    EXPECT_EQ(layerVoice.note(), s.layerNote);
  }
  rig.host.params[pid::kOsc1Voice] = 0; // "Poly"
  rig.block(64);
  EXPECT_FALSE(layerHeld());
  EXPECT_EQ(ordinaryHeld(), (std::vector<int>{60, 64, 67}));
}

TEST(MidiEntry, PitchQuantizeSnapsToTheScale) {
  struct Case {
    int key, played;
  };
  for (Case c : {Case{61, 60}, Case{66, 65}, Case{60, 60}, Case{70, 69}}) {
    SCOPED_TRACE(c.key);
    Rig rig;
    rig.host.params[pid::kPitchQuantize] = 1; // major
    rig.midi(0, 0x90, c.key, 100);
    rig.block(64);
    EXPECT_TRUE(noteActive(rig.dsp, c.played));
    EXPECT_EQ(activeCount(rig.dsp), 1);
  }
}

TEST(MidiEntry, PlayedFrequencyFollowsTheLoadedTuning) {
  struct Case {
    const char* what;
    double rate;
    int keySet;
    bool table;
    int key;
    double freq;
    float inputCents;
  };
  const double c60 = 440.0 * std::exp2(-9.0 / 12.0);
  const Case cases[] = {
      {"equal temperament", 48000.0, 0, false, 60, c60, 0.0f},
      {"a loaded table tunes the note", 48000.0, 0, true, 60, c60 * std::exp2(50.0 / 1200.0), 0.0f},
      {"with Custom SCL the input follows", 48000.0, 5, true, 60, c60 * std::exp2(50.0 / 1200.0), 50.0f},
      {"Custom SCL without a table", 48000.0, 5, false, 60, c60, 0.0f},
      {"held below the Nyquist share", 22050.0, 0, false, 127, 0.49 * 22050.0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.rate);
    std::array<float, 128> cents{};
    cents[60] = 50.0f;
    rig.dsp.setNoteCentsTableAll(c.table ? cents.data() : nullptr);
    rig.host.params[pid::kKeySet] = c.keySet;
    rig.midi(0, 0x90, c.key, 100);
    EXPECT_NEAR(rig.front.lastPlayedFreq(), c.freq, 1e-6 * c.freq);
    EXPECT_NEAR(rig.dsp.inputTuneCents(), c.inputCents, 1e-3f);
  }
}

TEST(MidiEntry, MidiOutSendsPlayedNotesAtTheirOffsets) {
  Rig rig;
  rig.host.params[pid::kMidiOut] = 1.0;
  rig.block(64); // enables MIDI out at the end of the block
  rig.midi(5, 0x90, 60, 100);
  rig.midi(20, 0x80, 60, 0);
  rig.block(64);
  ASSERT_EQ(rig.host.sent.size(), 2u);
  EXPECT_EQ(rig.host.sent[0].mStatus, 0x90);
  EXPECT_EQ(rig.host.sent[0].mData1, 60);
  EXPECT_EQ(rig.host.sent[0].mData2, 100);
  EXPECT_EQ(rig.host.sent[0].mOffset, 5);
  EXPECT_EQ(rig.host.sent[1].mStatus, 0x80);
  EXPECT_EQ(rig.host.sent[1].mOffset, 20);

  // All notes off: note-offs for what sounds, then controller 123.
  rig.host.sent.clear();
  rig.midi(0, 0x90, 62, 90);
  rig.midi(3, 0xB0, 123, 0);
  rig.block(64);
  ASSERT_EQ(rig.host.sent.size(), 3u);
  EXPECT_EQ(rig.host.sent[1].mStatus, 0x80);
  EXPECT_EQ(rig.host.sent[1].mData1, 62);
  EXPECT_EQ(rig.host.sent[2].mStatus, 0xB0);
  EXPECT_EQ(rig.host.sent[2].mData1, 123);
}

// The engine keeps what it handed the MIDI output, for readers that must not
// take it away from the host: the messages with their count, and the notes
// the output still holds on.
TEST(MidiEntry, MidiOutKeepsWhatItSentAndTheNotesItHolds) {
  Rig rig;
  rig.host.params[pid::kMidiOut] = 1.0;
  rig.block(64);
  rig.midi(0, 0x90, 60, 100);
  rig.midi(1, 0x90, 64, 100);
  rig.midi(2, 0x90, 60, 90); // retriggers 60: an off, then the new on
  rig.midi(3, 0x80, 64, 0);
  rig.block(64);
  rig.block(64);
  auto statuses = [&](std::uint32_t& count) {
    std::vector<std::pair<int, int>> out;
    for (const vxnode::MidiOutMessage& m : rig.dsp.midiOutSentSnapshot(count)) out.emplace_back(m.status, m.data1);
    return out;
  };
  std::uint32_t count = 0;
  std::vector<std::pair<int, int>> want = {{0x90, 60}, {0x90, 64}, {0x80, 60}, {0x90, 60}, {0x80, 64}};
  EXPECT_EQ(statuses(count), want);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(rig.dsp.midiOutSentCount(), 5u);
  EXPECT_EQ(rig.dsp.midiOutHeld(60), 1);
  EXPECT_EQ(rig.dsp.midiOutHeld(64), 0);
  EXPECT_EQ(rig.dsp.midiOutHeldNotes(), 1);
  EXPECT_EQ(rig.host.sent.size(), 5u) << "reading the log takes nothing from the host";

  // The key's note-off ends it; a second one finds nothing held and sends nothing.
  rig.midi(0, 0x80, 60, 0);
  rig.midi(1, 0x80, 60, 0);
  rig.block(64);
  EXPECT_EQ(rig.dsp.midiOutHeldNotes(), 0);
  want.push_back({0x80, 60});
  EXPECT_EQ(statuses(count), want);

  // Switching MIDI out off ends what it holds.
  rig.midi(0, 0x90, 67, 100);
  rig.block(64);
  rig.host.params[pid::kMidiOut] = 0.0;
  rig.block(64);
  EXPECT_EQ(rig.dsp.midiOutHeldNotes(), 0);
  want.insert(want.end(), {{0x90, 67}, {0x80, 67}, {0xB0, 123}});
  EXPECT_EQ(statuses(count), want);
}

// A reader copies the log while the audio thread keeps writing past its
// 1024 slots: every message it gets is one that was written, oldest first,
// never one slot read as another's.
TEST(MidiEntry, MidiOutLogCopiesStayWholeWhileTheRingWraps) {
  auto rec = std::make_unique<vxnode::MidiRecorder>();
  constexpr std::uint32_t kWrites = 200000;
  auto encode = [](std::uint32_t i) {
    return vxnode::MidiOutMessage{static_cast<std::uint8_t>(0x80 | ((i >> 14) & 0x7F)),
                                  static_cast<std::uint8_t>((i >> 7) & 0x7F), static_cast<std::uint8_t>(i & 0x7F)};
  };
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (std::uint32_t i = 0; i < kWrites; ++i) {
      const vxnode::MidiOutMessage m = encode(i);
      rec->logSent(m.status, m.data1, m.data2);
    }
    done.store(true);
  });
  int copies = 0;
  bool whole = true;
  while (!done.load() && whole) {
    std::uint32_t count = 0;
    const std::vector<vxnode::MidiOutMessage> got = rec->sentSnapshot(count);
    whole = got.size() <= vxnode::MidiRecorder::kMidiOutRingSize && got.size() <= count;
    // Decoded back, the copy climbs and holds only the last 1024 before its
    // count: a slot read after the writer lapped it would decode past it.
    std::int64_t prev = -1;
    for (const vxnode::MidiOutMessage& m : got) {
      const std::int64_t i = (static_cast<std::int64_t>(m.status & 0x7F) << 14) | (m.data1 << 7) | m.data2;
      whole = whole && i > prev && i < count && i >= static_cast<std::int64_t>(count) - vxnode::MidiRecorder::kMidiOutRingSize;
      prev = i;
    }
    ++copies;
  }
  audio.join();
  EXPECT_TRUE(whole) << "after " << copies << " copies";
  std::uint32_t count = 0;
  const std::vector<vxnode::MidiOutMessage> last = rec->sentSnapshot(count);
  EXPECT_EQ(count, kWrites);
  ASSERT_EQ(last.size(), 1024u);
  auto same = [](const vxnode::MidiOutMessage& a, const vxnode::MidiOutMessage& b) {
    return a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2;
  };
  EXPECT_TRUE(same(last.front(), encode(kWrites - 1024)));
  EXPECT_TRUE(same(last.back(), encode(kWrites - 1)));
}

// Records the audio thread cannot hand over in one block (more than the
// ring's 1024) are dropped and counted; once drained, the ring takes more.
TEST(MidiEntry, MidiOutRingCountsTheRecordsThatFoundItFull) {
  auto rec = std::make_unique<vxnode::MidiRecorder>();
  rec->setMidiOutEnabled(true);
  for (int i = 0; i < 1100; ++i) rec->note(60, 1.0f, (i & 1) == 0, 0);
  EXPECT_EQ(rec->midiOutDropped(), 76u);
  int drained = 0;
  rec->drainMidiOut([&drained](const vxnode::MidiOutRecord&) { ++drained; });
  EXPECT_EQ(drained, 1024);
  rec->note(61, 1.0f, true, 0);
  rec->drainMidiOut([&drained](const vxnode::MidiOutRecord& r) { drained += r.note == 61 ? 1 : 0; });
  EXPECT_EQ(drained, 1025);
  EXPECT_EQ(rec->midiOutDropped(), 76u);
}

TEST(MidiEntry, DeferredPanicHoldsMidiAndReplaysItAfterTheFade) {
  Rig rig;
  rig.midi(0, 0x90, 60, 100);
  rig.block(64);
  rig.front.requestDeferredPanic();
  rig.midi(0, 0x90, 64, 100); // held while the panic is pending
  for (int i = 0; i < 4; ++i) rig.block(64);
  EXPECT_FALSE(noteActive(rig.dsp, 60));
  EXPECT_TRUE(noteActive(rig.dsp, 64)) << "a note played during the fade-out is applied after the panic";
  for (int i = 0; i < 20; ++i) rig.block(64);
  EXPECT_EQ(rig.front.panicFadeState(), 0);
}

// All Sound Off silences the drones but keeps the player's switches, so the
// next key sounds them again; the editor's panic forgets the switches.
TEST(MidiEntry, AllSoundOffKeepsTheDroneSwitchesTheEditorsPanicDoesNot) {
  for (const bool fromMidi : {true, false}) {
    SCOPED_TRACE(fromMidi ? "controller 120" : "editor panic");
    Rig rig;
    vxnode::ChakraDrone& drones = rig.front.chakra();
    drones.setActive(3, true);
    rig.midi(0, 0x90, 100, 100);
    rig.block(64);
    ASSERT_TRUE(drones.sounding(3));
    if (fromMidi)
      rig.midi(0, 0xB0, 120, 0);
    else
      rig.front.requestDeferredPanic();
    for (int i = 0; i < 8; ++i) rig.block(64);
    EXPECT_FALSE(drones.sounding(3));
    EXPECT_EQ(drones.active(3), fromMidi);
    rig.midi(0, 0x90, 101, 100);
    rig.block(64);
    EXPECT_EQ(drones.sounding(3), fromMidi);
    // The keep is spent by the panic it came with: a later editor panic forgets.
    rig.front.requestDeferredPanic();
    for (int i = 0; i < 8; ++i) rig.block(64);
    EXPECT_FALSE(drones.active(3));
  }
}

// Releasing one of two held keys leaves the drones sounding untouched; the
// last key up releases them.
TEST(MidiEntry, OnlyTheLastKeyUpClosesTheDroneGate) {
  Rig rig;
  rig.front.chakra().setActive(3, true);
  rig.midi(0, 0x90, 100, 100);
  rig.midi(0, 0x90, 101, 100);
  rig.block(64);
  const auto droneStamp = [&] {
    for (int i = 0; i < rig.dsp.voices().voiceCount(); ++i) {
      const auto& v = rig.dsp.voices().voice(i);
      if (v.droneVoice && v.note() == 3 && v.sounding() && v.keyDown) return v.startStamp;
    }
    return std::uint64_t{0};
  };
  const std::uint64_t stamp = droneStamp();
  ASSERT_NE(stamp, 0u);
  rig.midi(20, 0x80, 101, 0);
  rig.block(64);
  EXPECT_EQ(droneStamp(), stamp) << "one key still down: the drone sounds on as it was";
  rig.midi(40, 0x80, 100, 0);
  rig.block(64);
  EXPECT_EQ(droneStamp(), 0u) << "the last key up releases it";
}

// All Notes Off closes the drones' gate at its own offset: a key later in
// the same sub-block strikes the drone again.
TEST(MidiEntry, AllNotesOffClosesTheDroneGateWhereItArrives) {
  Rig rig;
  vxnode::ChakraDrone& drones = rig.front.chakra();
  drones.setActive(3, true);
  const auto droneStamp = [&] {
    std::uint64_t stamp = 0;
    for (int i = 0; i < rig.dsp.voices().voiceCount(); ++i) {
      const auto& v = rig.dsp.voices().voice(i);
      if (v.droneVoice && v.note() == 3 && v.sounding() && v.keyDown) stamp = std::max(stamp, v.startStamp);
    }
    return stamp;
  };
  rig.midi(0, 0x90, 100, 100);
  rig.block(64);
  const std::uint64_t first = droneStamp();
  ASSERT_NE(first, 0u);
  rig.midi(8, 0xB0, 123, 0);
  rig.midi(40, 0x90, 101, 100);
  rig.block(64);
  EXPECT_GT(droneStamp(), first) << "struck again by the key";
  EXPECT_TRUE(drones.sounding(3));
}

// All Sound Off keeps a held sustain pedal down through its panic; the keep
// is spent there, so a later editor panic lets the pedal up, and after it a
// second All Sound Off holds down no pedal nobody holds.
TEST(MidiEntry, AllSoundOffKeepsTheHeldPedalOnceALaterPanicLetsItUp) {
  Rig rig;
  const auto settle = [&] {
    for (int i = 0; i < 8; ++i) rig.block(64);
  };
  rig.midi(0, 0xB0, 64, 127);
  rig.block(64);
  ASSERT_TRUE(rig.dsp.sustainDown());
  rig.midi(0, 0xB0, 120, 0);
  settle();
  EXPECT_TRUE(rig.dsp.sustainDown()) << "All Sound Off keeps the pedal";
  rig.front.requestDeferredPanic();
  settle();
  EXPECT_FALSE(rig.dsp.sustainDown()) << "the editor's panic after it does not";
  rig.midi(0, 0xB0, 120, 0);
  settle();
  EXPECT_FALSE(rig.dsp.sustainDown()) << "nor does a pedal come back that nobody holds";
}

TEST(MidiEntry, LearnMapsTheArmedTargetToTheNextController) {
  Rig rig;
  rig.host.learnMap[30] = 100; // learned before on another controller
  rig.host.armed = 100;
  rig.midi(0, 0xB0, 6, 10); // data entry is never learned
  EXPECT_EQ(rig.host.armed, 100);
  rig.midi(0, 0xB0, 20, 64);
  EXPECT_EQ(rig.host.armed, -1);
  EXPECT_EQ(rig.host.learnMap[20], 100);
  EXPECT_EQ(rig.host.learnMap[30], -1);
  EXPECT_TRUE(rig.front.takeLearnMapChanged());
  EXPECT_DOUBLE_EQ(rig.host.normalized[100], 64.0 / 127.0);
  vxnode::ParamPush push;
  ASSERT_TRUE(rig.front.popParamPush(push));
  EXPECT_EQ(push.index, 100);
  EXPECT_EQ(push.fromLearn, 1);

  // A full push ring keeps the latest learned value as pending.
  for (int i = 0; i < 70; ++i) rig.midi(0, 0xB0, 20, i);
  int pendingIndex = -1;
  double pendingValue = -1.0;
  rig.front.takePendingParams([&](int index, double v) {
    pendingIndex = index;
    pendingValue = v;
  });
  EXPECT_EQ(pendingIndex, 100);
  EXPECT_NEAR(pendingValue, 69.0 / 127.0, 1e-6);
}

TEST(MidiEntry, LearnedButtonReleasedQuicklyBecomesAToggle) {
  Rig rig;
  rig.host.twoStateParam = 200;
  rig.host.armed = 200;
  rig.midi(0, 0xB0, 21, 127);
  EXPECT_TRUE(rig.front.takeLearnMapChanged());
  rig.midi(0, 0xB0, 21, 0); // released within 800 ms of learning
  EXPECT_TRUE(rig.host.toggles[21]);
  EXPECT_TRUE(rig.front.takeLearnMapChanged()) << "the toggle is saved with the map";
  const double before = rig.host.normalized[200];
  rig.midi(0, 0xB0, 21, 127);
  EXPECT_NE(rig.host.normalized[200] >= 0.5, before >= 0.5);
  rig.midi(0, 0xB0, 21, 0);
  const double after = rig.host.normalized[200];
  rig.midi(0, 0xB0, 21, 127);
  EXPECT_NE(rig.host.normalized[200] >= 0.5, after >= 0.5) << "each press flips it";
}

TEST(MidiEntry, LearnedActionsGoToTheirRingOnARisingEdge) {
  Rig rig;
  rig.host.armed = 0x10005;
  rig.midi(0, 0xB0, 22, 0);
  rig.midi(0, 0xB0, 22, 100);
  rig.midi(0, 0xB0, 22, 110); // no new edge
  int code = 0;
  ASSERT_TRUE(rig.front.popLearnedAction(code));
  EXPECT_EQ(code, 0x10005);
  EXPECT_FALSE(rig.front.popLearnedAction(code));
}

// A controller's last value counts from before it was bound: a knob resting
// high that is learned onto an action does not fire it by the move that
// learns it, only on its next way up from below the middle.
TEST(MidiEntry, AControllersLastValueCountsFromBeforeItWasLearned) {
  Rig rig;
  rig.midi(0, 0xB0, 23, 100); // bound to nothing yet
  rig.host.armed = 0x10003;
  rig.midi(0, 0xB0, 23, 101);
  EXPECT_EQ(rig.host.learnMap[23], 0x10003);
  int code = 0;
  EXPECT_FALSE(rig.front.popLearnedAction(code)) << "100 to 101 is no press";
  rig.midi(0, 0xB0, 23, 30);
  rig.midi(0, 0xB0, 23, 100);
  ASSERT_TRUE(rig.front.popLearnedAction(code));
  EXPECT_EQ(code, 0x10003);
  EXPECT_FALSE(rig.front.popLearnedAction(code));
}

// An armed live-chop take: the first key becomes its tap note, which posts
// where the preview is heard and reaches no voice; other keys play as
// usual, a velocity-0 note-on is a release, and a take the sampler's
// generation left behind claims nothing.
TEST(MidiEntry, AnArmedLiveChopTakeClaimsItsTapNote) {
  Rig rig;
  rig.block(64);
  vxnode::PreviewPlayer& player = rig.dsp.previewPlayer();
  player.tapBackFrames.store(64);
  player.pos.store(1000);
  player.tapArmed.store(1);
  rig.midi(10, 0x90, 50, 100);
  rig.midi(20, 0x90, 62, 100);
  rig.block(64);
  EXPECT_FALSE(noteActive(rig.dsp, 50)) << "the tap note plays nothing";
  EXPECT_TRUE(noteActive(rig.dsp, 62));
  ASSERT_EQ(player.tapRingWrite.load(), 1u);
  EXPECT_EQ(player.tapRing[0].load(), 1000 + 10 - 64);
  EXPECT_EQ(player.tapNote.load(), 50);

  // A note-on at velocity 0 lets the key go: it posts no tap, and on a take
  // with no tap note yet it claims none.
  rig.midi(30, 0x90, 50, 0);
  rig.block(64);
  EXPECT_EQ(player.tapRingWrite.load(), 1u);
  player.tapNote.store(-1);
  rig.midi(0, 0x90, 55, 0);
  rig.block(64);
  EXPECT_EQ(player.tapNote.load(), -1);
  EXPECT_EQ(player.tapRingWrite.load(), 1u);
  player.tapNote.store(50);

  player.generation.store(1);
  rig.midi(0, 0x90, 50, 100);
  rig.block(64);
  EXPECT_TRUE(noteActive(rig.dsp, 50)) << "a stale take lets the key play";
  EXPECT_EQ(player.tapRingWrite.load(), 1u);
}
