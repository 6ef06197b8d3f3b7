/*
 * Builds the oscillator map from parameter names and uses it to copy settings between oscillators
 * and to move modulation targets. The fixture supplies a small set of names with deliberate near
 * misses, and toDest() plays the lookup from parameter to modulation destination. The map must be
 * built before anything is copied or remapped, and building it again has to give the same result.
 */
#include <gtest/gtest.h>

#include <map>

#include "ParamFixture.h"
#include "params/OscParamMap.h"

using vxparams::Triple;

namespace {

class OscMap : public ::testing::Test {
protected:
  void SetUp() override {
    // The last rows must not form triples: a reserved name, a setting with only two oscillators,
    // an empty setting name and "OSC12", which is not oscillator 1 followed by a setting.
    const std::map<int, const char*> names = {
        {1, "Waveform"},         {60, "OSC2 Wave"},          {67, "OSC3 Wave"},
        {66, "OSC1 Level"},      {61, "OSC2 Level"},         {68, "OSC3 Level"},
        {383, "O1 Uni Det"},     {384, "O2 Uni Det"},        {385, "O3 Uni Det"},
        {871, "OSC1→Gran"},      {884, "OSC2→Gran"},         {897, "OSC3→Gran"},
        {752, "OSC1 Solo"},      {753, "OSC2 Solo"},         {754, "OSC3 Solo"},
        {758, "OSC2 Sync→OSC1"}, {759, "OSC3 Sync→OSC1"},    {1201, "OSC 1 View 3D"},
        {300, "Reserved (ex OSC1 Amp)"}, {301, "OSC1 Lonely"}, {302, "OSC2 Lonely"},
        {400, "OSC1 Mixed"},     {401, "OSC2 Mixed"},        {402, "OSC3 Mixed"},
        {410, "OSC1 Half"},      {411, "OSC2 Half"},         {412, "OSC3 Half"},
        {420, "O1 "},            {421, "OSC12 Odd"},
    };
    for (auto [idx, name] : names) P[idx].InitDouble(name, 0, 0, 10, 0.1);
    P[66].InitDouble("OSC1 Level", 0, 0, 100, 0.1);  // wider range than the others
  }

  // Destinations: level and wave already in the constant rows, the spread new,
  // "Mixed" pairs up inconsistently and "Half" has a zero.
  static int toDest(int p) {
    static const std::map<int, int> d = {{66, 7},     {61, 8},     {68, 9},     {383, 900}, {384, 901},
                                         {385, 902},  {400, 7},    {401, 14},   {402, 20},  {410, 5},
                                         {411, 0},    {412, 15}};
    auto it = d.find(p);
    // Zero stands for a parameter without a destination.
    return it == d.end() ? 0 : it->second;
  }

  paramtest::ParamList P;
};

TEST_F(OscMap, TriplesFromNamesInOrderOfFirstAppearance) {
  vxparams::VxOscPrmMap m;
  vxparams::vxBuildOscPrmMap_(m, *P.table, &toDest);
  // Triples are ordered by their lowest index, so the level row comes second because of 61.
  // "Waveform" carries no oscillator number and still has to join the other two waves.
  const std::vector<Triple> expected = {{1, 60, 67},   {66, 61, 68},   {383, 384, 385},
                                        {400, 401, 402}, {410, 411, 412}, {871, 884, 897}};
  EXPECT_EQ(m.prm, expected);
  // Oscillator 1 has no sync switch, hence -1. Sync is kept apart from the ordinary triples.
  EXPECT_EQ(m.sync, (Triple{-1, 758, 759}));
  ASSERT_EQ(m.dst.size(), vxparams::kNumOscModDst + 1u);
  EXPECT_EQ(m.dst.back(), (Triple{900, 901, 902}));
  // Mixed and Half are the two counted. Triples whose three destinations are all 0, such as the
  // waves, are not mismatches.
  EXPECT_EQ(m.mismatches, 2);

  // Rebuilding clears what was there.
  vxparams::vxBuildOscPrmMap_(m, *P.table, &toDest);
  EXPECT_EQ(m.prm.size(), expected.size());
  EXPECT_EQ(m.mismatches, 2);
}

TEST_F(OscMap, CopyMovesSettingsAndSyncButNotSolo) {
  vxparams::VxOscPrmMap m;
  vxparams::vxBuildOscPrmMap_(m, *P.table, &toDest);
  P[66].Set(55.55);  // osc 1 level beyond osc 2's range
  P[1].Set(3);
  P[752].Set(1);
  P[758].Set(1);
  ASSERT_TRUE(vxparams::copyOscParams(m, *P.table, 0, 1));
  EXPECT_DOUBLE_EQ(P[61].Value(), 10.0);  // clamped to the target's range
  EXPECT_DOUBLE_EQ(P[60].Value(), 3.0);
  EXPECT_DOUBLE_EQ(P[758].Value(), 0.0);  // oscillator 1 has no sync: target's is cleared
  EXPECT_DOUBLE_EQ(P[753].Value(), 0.0);  // solo is no setting

  P[758].Set(1);
  // Oscillator 2's level still holds the clamped 10 from the first copy, which is what index 68
  // receives.
  ASSERT_TRUE(vxparams::copyOscParams(m, *P.table, 1, 2));
  EXPECT_DOUBLE_EQ(P[759].Value(), 1.0);
  EXPECT_DOUBLE_EQ(P[68].Value(), 10.0);
  // Oscillators count from 0 to 2, so 3 is refused.
  EXPECT_FALSE(vxparams::copyOscParams(m, *P.table, 0, 3));

  // Destination 8 is the level of oscillator 2 and 9 that of oscillator 3. The 900 row below was
  // appended by the build, so remapping must search added rows too.
  EXPECT_EQ(vxparams::remapOscModDest(m, 8, 1, 2), 9);
  EXPECT_EQ(vxparams::remapOscModDest(m, 900, 0, 1), 901);
  EXPECT_EQ(vxparams::remapOscModDest(m, 8, 0, 2), 0);  // 8 is not an oscillator-1 destination
}

}  // namespace
