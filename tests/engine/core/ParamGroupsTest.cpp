/*
 * Checks that a parameter watch moves a group's change count exactly when a field that group
 * depends on takes a new value. One parameter block and one watch serve the whole run: a first
 * refresh sets the starting counts, then a table of small writes is played in order, each followed
 * by a refresh and a comparison of the counts before and after. The writes are not undone, so each
 * row starts from what the rows above it left. The counts live in the parameter block itself,
 * while the watch remembers what it last saw.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/core/ParamGroups.h"
#include "engine/core/TestParams.h"

namespace {

using vxnode::ParamGroup;
using vxnode::ParamGroupWatch;
using vxnode::TestParams;

// A group's count moves at the first check, then only when one of the
// fields its appliers read really changed; rewriting a value as it was, or
// changing a field of another group or of none, leaves it.
TEST(ParamGroupWatch, CountsMoveOnlyForRealChangesOfTheGroupsOwnFields) {
  auto p = std::make_unique<TestParams>();
  ParamGroupWatch watch;
  watch.refresh(*p);
  const auto first = p->groupCounts;
  // The watch has nothing to compare with yet, so its first refresh must move these counts off 0
  // even though no field was written.
  EXPECT_NE(first[ParamGroup::kLfos], 0u);
  EXPECT_NE(first[ParamGroup::kEnvelopes], 0u);
  EXPECT_NE(first[ParamGroup::kOscillators], 0u);
  EXPECT_NE(first[ParamGroup::kFilters], 0u);
  EXPECT_NE(first[ParamGroup::kPitch], 0u);

  struct Case {
    const char* what;
    std::function<void(TestParams&)> write;
    // The flags follow in this order in each row. The first two have no default and are spelled
    // out by the rows; the other three may be left off. The master tune's false, true, false,
    // false, true therefore means envelopes and pitch.
    bool lfos, envelopes, oscillators = false, filters = false, pitch = false;
  };
  // Some fields feed several groups: the voice tolerance moves envelopes, oscillators and filters,
  // and the tuning reference moves envelopes and pitch. Others feed none of them, such as the
  // filter routing. An oscillator's wtPos must stay out of the comparison although wave and
  // wtPosBase of the same struct are in it, so comparing the struct as one block would fail here.
  // Negative zero equals zero under ==, yet its row expects a move, so values have to be compared
  // by their bits.
  const Case cases[] = {
      {"the same LFO rate again", [](TestParams& t) { t.gmod.lfo[2].rateHz = t.gmod.lfo[2].rateHz; }, false, false},
      {"the last LFO's shape", [](TestParams& t) { t.gmod.lfo[7].shape += 1; }, true, false},
      {"the first LFO's custom table", [](TestParams& t) { t.gmod.lfo[0].customTable = t.arpModOut; }, true, false},
      {"the amplifier's release", [](TestParams& t) { t.ampReleaseSec *= 2.0f; }, false, true},
      {"the sixth envelope's mode", [](TestParams& t) { t.envMode[5] = 1; }, false, true},
      {"the fourth envelope's loop", [](TestParams& t) { t.envLoop46[0] = 1; }, false, true},
      {"the tempo synced envelopes follow", [](TestParams& t) { t.tempoBpm = 97.0f; }, false, true},
      {"an envelope time row", [](TestParams& t) { t.gmod.envTimeRow[3].value = 5.0f; }, false, true},
      {"the transposition key tracking follows", [](TestParams& t) { t.transposeCents.store(100.0f); }, false, true,
       false, false, true},
      {"the master tune", [](TestParams& t) { t.masterTuneCents.store(-3.0f); }, false, true, false, false, true},
      {"the second oscillator's semitones", [](TestParams& t) { t.osc[1].semi.store(7.0f); }, false, false, false,
       false, true},
      {"the last oscillator's key tracking", [](TestParams& t) { t.osc[2].keyTrack.store(0.5f); }, false, false,
       false, false, true},
      {"the first oscillator's glide", [](TestParams& t) { t.oscGlideMs[0] = 80.0f; }, false, false, false, false,
       true},
      {"the glide curve", [](TestParams& t) { t.glideCurve = 2; }, false, false, false, false, true},
      {"an MPE bend range", [](TestParams& t) { t.voice.mpeBendRange[15] = 24.0f; }, false, false, false, false, true},
      {"the tuning reference", [](TestParams& t) { t.voice.tuningRefHz = 262.0f; }, false, true, false, false, true},
      {"a filter cutoff", [](TestParams& t) { t.filterCutoffHz = 440.0f; }, false, false, false, true},
      {"the third filter's drive", [](TestParams& t) { t.f3Drive = 0.5f; }, false, false, false, true},
      {"the second filter's envelope release", [](TestParams& t) { t.filterEnvReleaseMs[1] = 50.0f; }, false, false,
       false, true},
      {"a filter bound to the third oscillator", [](TestParams& t) { t.filterBind[0][2] = 1; }, false, false, false,
       true},
      {"the filter routing", [](TestParams& t) { t.filterRouting = 1; }, false, false, false, false},
      {"negative zero over zero", [](TestParams& t) { t.envLoopAmt[3] = -0.0f; }, false, true},
      {"the first oscillator's unison detune", [](TestParams& t) { t.osc[0].uniDetuneCents = 30.0f; }, false, false, true},
      {"the last oscillator's custom layout", [](TestParams& t) { t.osc[2].customGain[5] = 0.5f; }, false, false, true},
      {"the second oscillator's level", [](TestParams& t) { t.osc[1].level.store(0.25f); }, false, false, true},
      {"an oscillator's voice layer", [](TestParams& t) { t.oscVoiceMode[2].store(1); }, false, false, true},
      {"the voice mode", [](TestParams& t) { t.voiceMode.store(2); }, false, false, true},
      {"an oscillator switched off", [](TestParams& t) { t.oscOn[1] = 0; }, false, false, true},
      {"a chord stack count", [](TestParams& t) { t.voice.chordStackCount[60] = 3; }, false, false, true},
      {"the voice tolerance", [](TestParams& t) { t.voiceTolerance = 0.5f; }, false, true, true, true},
      {"the last oscillator's modulated table position", [](TestParams& t) { t.osc[2].wtPos = 0.25f; }, false, false},
      {"the first oscillator's wave beside it", [](TestParams& t) { t.osc[0].wave = 3; }, false, false, true},
      {"the first oscillator's plain table position", [](TestParams& t) { t.osc[0].wtPosBase = 0.5f; }, false, false,
       true},
  };
  for (const Case& c : cases) {
    // This has to be a copy taken ahead of the refresh, because refresh() updates the counts
    // inside the same parameter block.
    const auto before = p->groupCounts;
    c.write(*p);
    watch.refresh(*p);
    // Comparing "moved" with the expected flag catches a missed change as well as a false one. How
    // far a count moves is left open.
    EXPECT_EQ(p->groupCounts[ParamGroup::kLfos] != before[ParamGroup::kLfos], c.lfos) << c.what;
    EXPECT_EQ(p->groupCounts[ParamGroup::kEnvelopes] != before[ParamGroup::kEnvelopes], c.envelopes) << c.what;
    EXPECT_EQ(p->groupCounts[ParamGroup::kOscillators] != before[ParamGroup::kOscillators], c.oscillators) << c.what;
    EXPECT_EQ(p->groupCounts[ParamGroup::kFilters] != before[ParamGroup::kFilters], c.filters) << c.what;
    EXPECT_EQ(p->groupCounts[ParamGroup::kPitch] != before[ParamGroup::kPitch], c.pitch) << c.what;
    const auto after = p->groupCounts;
    watch.refresh(*p);
    // Compares the whole set of counts at once. A watch that noticed a change but did not store
    // the new value would count it again here.
    EXPECT_EQ(p->groupCounts.count, after.count) << c.what << ": a second check without writes";
  }
}

} // namespace
