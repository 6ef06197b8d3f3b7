/*
 * Checks how held keys become the lists an arpeggiator plays from: order, chord stacking, octave
 * passes, latch, channel bookkeeping and the remembered chord. Most tests press keys through
 * ArpRig, whose key() rebuilds the lists after each press or release, and then compare playNotes
 * and pitchNotes up to their counts. Settings that must hold during key() are written to the
 * engine's fields; parameters written to host.p for latch and play take effect in the run() that
 * follows. The channel test calls captureArpMidiKey() on a bare engine instead, since it looks
 * only at the press records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArpFixture.h"

namespace {

using arptest::ArpRig;
using vxnode::kArpIds;

// Only the first playCount entries belong to the list, so the comparison stops there.
std::vector<int> playList(const vxnode::ArpEngine& e) { return {e.playNotes.begin(), e.playNotes.begin() + e.playCount}; }
std::vector<int> pitchList(const vxnode::ArpEngine& e) { return {e.pitchNotes.begin(), e.pitchNotes.begin() + e.pitchCount}; }

TEST(ArpNoteList, OrdersChordStacksAndOctaveRanges) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int order, chordType, octaves, mode;
    std::vector<int> play, pitch;
  };
  // Chord type 2 adds 4 and 7 semitones to each key, so 60 and 64 give 60 64 67 and 64 68 71.
  // Played order keeps the second 64, while pitch order drops it. Notes past 127 come down by
  // octaves: 120 + 12 is 132 and folds back to 120. Duplicates are dropped within an octave pass
  // but not between passes, which is why three passes over 120 list it three times.
  const Case cases[] = {
      {"as played", {67, 60, 64}, 0, 0, 1, 1, {67, 60, 64}, {60, 64, 67}},
      {"pitch up", {67, 60, 64}, 1, 0, 1, 1, {60, 64, 67}, {60, 64, 67}},
      {"major, pitch up", {60, 64}, 1, 2, 1, 1, {60, 64, 67, 68, 71}, {60, 64, 67, 68, 71}},
      {"major, as played", {60, 64}, 0, 2, 1, 1, {60, 64, 67, 64, 68, 71}, {60, 64, 67, 68, 71}},
      {"golden-ratio chord adds nothing", {60, 64}, 1, 6, 1, 1, {60, 64}, {60, 64}},
      {"octave chord folds at the top", {120}, 0, 5, 1, 1, {120, 120}, {120}},
      {"octave passes fold at the top", {120}, 1, 0, 3, 1, {120, 120, 120}, {120, 120, 120}},
      {"down reverses the play list only", {60, 64, 67}, 1, 0, 2, 2, {79, 76, 72, 67, 64, 60}, {60, 64, 67, 72, 76, 79}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArpRig rig;
    rig.host.p[kArpIds[0].orderId] = c.order;
    rig.host.p[vxnode::arpid::kChordType] = c.chordType;
    rig.host.p[kArpIds[0].octaveId] = c.octaves;
    // key() rebuilds from these engine fields, so they must be set before the first press.
    rig.arps[0].noteOrder = c.order;
    rig.arps[0].octaves = c.octaves;
    rig.mode(0, c.mode);
    for (int k : c.keys) rig.key(k, true);
    EXPECT_EQ(playList(rig.arps[0]), c.play);
    EXPECT_EQ(pitchList(rig.arps[0]), c.pitch);
  }
}

// The octave range's modulation destination (221 for the first
// arpeggiator, as saved routes name it) widens the range it plays; the
// second arpeggiator's and the neighbouring swing leave it alone.
TEST(ArpNoteList, OctaveModulationWidensTheRange) {
  // An offset of 1 on top of one octave gives two passes, 60 64 and 72 76; an offset of 2 adds a
  // third, 84 88.
  const struct {
    int arp, dest;
    float offset;
    std::vector<int> pitch;
  } cases[] = {
      {0, 221, 1.0f, {60, 64, 72, 76}}, {0, 221, 2.0f, {60, 64, 72, 76, 84, 88}},
      {0, 650, 1.0f, {60, 64}},         {0, 222, 1.0f, {60, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("arp " + std::to_string(c.arp) + " dest " + std::to_string(c.dest));
    ArpRig rig;
    rig.host.offsets[c.dest] = c.offset;
    rig.arps[c.arp].noteOrder = 1;
    rig.arps[c.arp].octaves = 1;
    rig.mode(c.arp, 1);
    for (int k : {60, 64}) rig.key(k, true);
    EXPECT_EQ(pitchList(rig.arps[c.arp]), c.pitch);
  }
}

TEST(ArpNoteList, FullKeyboardFillsExactlyTheListAndVelocitiesFallBack) {
  ArpRig rig;
  rig.host.p[vxnode::arpid::kChordType] = 8; // three intervals
  rig.arps[0].noteOrder = 0;
  rig.arps[0].octaves = 4;
  rig.mode(0, 1);
  for (int k = 0; k < 128; ++k) rig.key(k, true);
  // Each of the 128 keys brings itself and three intervals, 128 * 4 = 512, so the first octave
  // pass alone fills the list and the other three must add nothing.
  EXPECT_EQ(rig.arps[0].playCount, 512);
  // 127 + 10 is 137, above the MIDI range, and folds down one octave to 125.
  EXPECT_EQ(rig.arps[0].playNotes[511], 127 + 10 - 12) << "the last key's last chord note, pass 0";

  ArpRig soft;
  soft.mode(0, 1);
  soft.key(60, true, 0.03f);
  soft.key(64, true, 0.9f);
  // The very soft press of 0.03 is not kept as a velocity; its entry reads 0.9 like the other
  // key's.
  EXPECT_FLOAT_EQ(soft.arps[0].playVel[0], 0.9f);
  EXPECT_FLOAT_EQ(soft.arps[0].playVel[1], 0.9f);
}

TEST(ArpNoteList, LatchKeepsAPhraseUntilTheNextOneBegins) {
  ArpRig rig;
  rig.mode(0, 1);
  rig.arps[0].latch = 1;
  for (int k : {60, 64, 67}) rig.key(k, true);
  for (int k : {60, 64, 67}) rig.key(k, false);
  EXPECT_EQ(playList(rig.arps[0]), (std::vector<int>{60, 64, 67}));
  // With no key held any more, 62 starts a new phrase and replaces the latched chord. 65 comes
  // while 62 is still down, so it joins.
  rig.key(62, true);
  EXPECT_EQ(playList(rig.arps[0]), (std::vector<int>{62}));
  rig.key(65, true);
  EXPECT_EQ(playList(rig.arps[0]), (std::vector<int>{62, 65}));
  // Latch switched off: the latched notes leave at the next segment.
  rig.key(62, false);
  rig.key(65, false);
  rig.host.p[kArpIds[0].latchId] = 0;
  // The latch was set on the engine's field alone; running a segment brings in the parameter's 0
  // and empties the list.
  rig.run(64);
  EXPECT_EQ(rig.arps[0].playCount, 0);
}

TEST(ArpNoteList, KeysOnTwoChannelsAndRepeatedPressesCountRight) {
  vxnode::ArpEngine e;
  vxnode::captureArpMidiKey(e, 60, 60, true, 1, 0.5f);
  vxnode::captureArpMidiKey(e, 60, 60, true, 2, 0.5f);
  vxnode::captureArpMidiKey(e, 60, 60, false, 1, 0.5f);
  // One bit per channel, channel 1 being bit 0: with channel 1 released, the 2 left over is
  // channel 2.
  EXPECT_EQ(e.heldChannels[60], 2u) << "still held on channel 2";
  vxnode::captureArpMidiKey(e, 60, 60, false, 2, 0.5f);
  EXPECT_EQ(e.heldChannels[60], 0u);
  EXPECT_EQ(e.phraseEnded, 1);
  vxnode::captureArpMidiKey(e, 62, 62, true, 1, 0.5f);
  vxnode::captureArpMidiKey(e, 62, 62, true, 1, 0.7f);
  EXPECT_EQ(e.pressCount[62][0], 1) << "a repeated press counts once";
  // The stamp counts every press, repeats included: two on 60 and two on 62 make 4. Releases do
  // not advance it.
  EXPECT_EQ(e.pressStamp[62], 4);
  vxnode::captureArpMidiKey(e, 62, 62, false, 1, 0.5f);
  EXPECT_EQ(e.heldChannels[62], 0u);
  // Captured as 63, released after the quantize moved the key to 65.
  vxnode::captureArpMidiKey(e, 61, 63, true, 1, 0.5f);
  // The release is matched by the incoming note 61, not by the key it now maps to; otherwise 63
  // would stay held for good.
  vxnode::captureArpMidiKey(e, 61, 65, false, 1, 0.5f);
  EXPECT_EQ(e.heldChannels[63], 0u);
  // A forced release clears every channel.
  vxnode::captureArpMidiKey(e, 70, 70, true, 3, 0.5f);
  vxnode::captureArpMidiKey(e, 70, 70, true, 5, 0.5f);
  vxnode::captureArpMidiKey(e, -1, 70, false, -1, 0.5f);
  EXPECT_EQ(e.heldChannels[70], 0u);
}

TEST(ArpNoteList, PlayWithoutKeysPlaysTheRememberedChord) {
  ArpRig rig;
  rig.mode(0, 1);
  rig.host.p[kArpIds[0].playId] = 1;
  rig.run(64);
  EXPECT_EQ(playList(rig.arps[0]), (std::vector<int>{60}));
  EXPECT_FLOAT_EQ(rig.arps[0].playVel[0], 0.8f);

  ArpRig chord;
  chord.mode(0, 1);
  for (int k : {62, 65, 69}) chord.key(k, true);
  for (int k : {62, 65, 69}) chord.key(k, false);
  // Without latch the releases empty the list, yet the chord is still remembered for Play.
  EXPECT_EQ(chord.arps[0].playCount, 0);
  chord.host.p[kArpIds[0].playId] = 1;
  chord.run(64);
  EXPECT_EQ(playList(chord.arps[0]), (std::vector<int>{62, 65, 69}));
}

} // namespace
