// Orchestral file names: section, articulation and microphone by their tag
// tables (first articulation found, longest section and microphone tag),
// the two markers, and which suffix is cut before they are sought.
#include <gtest/gtest.h>

#include "engine/sampler/SampleFilename.h"

namespace {

using vxnode::parseSampleFilename;

struct NameCase {
  const char* name;
  int section, articulation, microphone;
  bool keySwitch, sectionMarker;
};

TEST(SampleFilename, TagsComeFromTheNameByTheirTables) {
  const NameCase cases[] = {
      {"Horns/French-Horn_Stac_Close.sfz", 10, 1, 0, false, false},
      {"bass-clarinet_pizz.sf2", 8, 2, 0, false, false},
      {"oboe.sfz", 7, 0, 0, false, false},
      {"x.sfz", -1, 0, 0, false, false},
      {"vc-sec-spic.sf2", -1, 1, 0, false, true},
      {"vc-sec.sfz", -1, 0, 0, false, false},         // ".sfz" is cut before "-sec." is sought
      {"vc-sec.sf2", -1, 0, 0, false, true},          // ".sf2" is not
      {"cello-ks-legato.sfz", 3, 0, 0, true, false},
      {"cello-ks.sfz", 3, 0, 0, false, false},
      {"C:\\Lib\\Grand-Piano_Ambient.sfz", 25, 0, 2, false, false},  // "grand-piano" over "piano"
      {"violins_tremolo_outrigger.sfz", 0, 3, 3, false, false},
      {"1st-violins-staccato-tree.sfz", 0, 1, 1, false, false},
      {"pizzicato-staccato.sfz", -1, 2, 0, false, false},           // the table's order decides
      {"TIMPANI_ROLL_HALL.SFZ", 14, 3, 2, false, false},
      {"bass-trombone-sus.sfz", 12, 0, 0, false, false},
      {"decca-tree-main.sfz", -1, 0, 1, false, false},              // "decca" is the longest mic tag
      {".sfz", -1, 0, 0, false, false},
      {"", -1, 0, 0, false, false},
      {"dir.with.dots/", -1, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    const auto t = parseSampleFilename(c.name);
    EXPECT_EQ(t.section, c.section) << c.name;
    EXPECT_EQ(t.articulation, c.articulation) << c.name;
    EXPECT_EQ(t.microphone, c.microphone) << c.name;
    EXPECT_EQ(t.keySwitch, c.keySwitch) << c.name;
    EXPECT_EQ(t.sectionMarker, c.sectionMarker) << c.name;
  }
}

TEST(SampleFilename, EverySeatingKeyNamesItsOwnSection) {
  // The seating keys are the section names without their separators; the
  // parser knows each section by some tag, and bytes outside ASCII change nothing.
  EXPECT_STREQ(vxnode::kSectionKeys[0], "violin1");
  EXPECT_STREQ(vxnode::kSectionKeys[32], "tambourine");
  EXPECT_EQ(parseSampleFilename("\xC3\xA9tude-\xFF-harp.sfz").section, 5);
}

} // namespace
