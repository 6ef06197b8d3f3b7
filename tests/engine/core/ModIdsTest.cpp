// The id spaces of modulation: labels and the maps into a voice core.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/ModIds.h"
#include "engine/voice/PolyTestVoice.h"

using namespace vxnode;

TEST(ModIds, LabelsSitAtTheirStoredIds) {
  EXPECT_STREQ(modSourceLabel(0), "Off");
  EXPECT_STREQ(modSourceLabel(28), "Chaos (Lorenz)");
  EXPECT_STREQ(modSourceShortLabel(69), "A2M4");
  EXPECT_STREQ(modDestLabel(1), "Pitch");
  // Id 66 is retired but keeps its place with a dash for a label, so the ids after it do not move.
  EXPECT_STREQ(modDestShortLabel(66), "—");
  EXPECT_STREQ(modDestLabel(256), "Ring Mod Stereo 90°");
  EXPECT_STREQ(modDestLabel(788), "Arp X-Morph");
  EXPECT_STREQ(modDestShortLabel(570), "MdSm");
}

TEST(ModIds, VoiceDestinationMapIsABijectionOnTheMappableIds) {
  std::set<int> seen;
  int mappable = 0;
  // Starts below zero and takes in kNumModDests itself, so the map is also asked about ids at the
  // edges.
  for (int g = -1; g <= kNumModDests; ++g) {
    const int v = voiceDestFor(g);
    // Mapped voice ids start at 1 and an unmapped destination gives -1. A 0 would slip past the
    // skip below and be counted as mappable.
    EXPECT_EQ(isPerVoiceMappableDest(g), v > 0) << g;
    if (v < 0) continue;
    ++mappable;
    EXPECT_TRUE(seen.insert(v).second) << "voice id " << v << " twice";
    // No voice id twice, each one leading back to its destination, and the right total: together
    // these make the map one to one.
    EXPECT_EQ(globalDestOfVoiceDest(v), g);
  }
  EXPECT_EQ(mappable, kNumMappableDests);
  EXPECT_EQ(voiceDestFor(4), 1);
  EXPECT_EQ(voiceDestFor(771), 277);
  EXPECT_EQ(voiceDestFor(66), -1) << "retired";
  EXPECT_EQ(voiceDestFor(10), -1) << "Pan is global only";
  EXPECT_FALSE(isPerVoiceMappableDest(0));
}

TEST(ModIds, VoiceSources) {
  EXPECT_EQ(voiceSourceFor(0, 0, 0, 0), -1);
  EXPECT_EQ(voiceSourceFor(70, 0, 0, 0), -1);
  EXPECT_EQ(voiceSourceFor(7, 0, 0, 0), 16);
  EXPECT_EQ(voiceSourceFor(23, 0, 0, 0), 16) << "MPE pressure shares the aftertouch lane";
  EXPECT_EQ(voiceSourceFor(37, 0, 0, 0), 4);
  EXPECT_EQ(voiceSourceFor(38, 0, 1, 0), 54);
  EXPECT_EQ(voiceSourceFor(39, 1, 1, 0), 6);
  EXPECT_EQ(voiceSourceFor(61, 0, 0, 0), 63);
  EXPECT_EQ(voiceSourceFor(62, 0, 0, 0), 64);
  EXPECT_EQ(voiceSourceFor(69, 0, 0, 0), 71);
  std::set<int> all;
  for (int s = 1; s < kNumModSources; ++s) all.insert(voiceSourceFor(s, 0, 0, 0));
  // Sources 7 and 23 both land on 16, so there is one distinct result fewer than sources asked.
  EXPECT_EQ(all.size(), 68u) << "every source but one shared lane has its own voice source";
  // The voice's static functions must give the same answers as the free ones checked above.
  EXPECT_EQ(vxnode::PolyTestVoice::polySrcFor(38, 0, 1, 0), 54) << "the voice's own name for the map";
  EXPECT_EQ(vxnode::PolyTestVoice::polyDestFor(10), -1);
  EXPECT_EQ(vxnode::PolyTestVoice::polyDestFor(4), 1);
  EXPECT_TRUE(isBipolarModSource(57));
  EXPECT_FALSE(isBipolarModSource(1));
}
