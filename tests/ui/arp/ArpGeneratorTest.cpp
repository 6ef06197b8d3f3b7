/*
 * Runs the arp pattern and song generators on fresh in-memory banks and checks what they write.
 * Exact output is pinned by comparing a text dump of the steps with stored strings, and the looser
 * rules (degree range, scale membership, pattern length, song layout) are read straight from the
 * lanes. Each test builds its own bank, generates into it by arpeggiator and pattern index, then
 * reads the same pattern back, so results depend only on the arguments and on what the test wrote
 * there before.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/ArpPatterns.h"
#include "engine/core/ArpBankImages.h"
#include "engine/core/TestParams.h"
#include "ui/arp/ArpGenerator.h"

namespace {

// The member order matters: members are built in the order they are declared, and pats is
// constructed from params and images, so both must stand above it.
struct Bank {
  vxnode::TestParams params;
  vxnode::ArpBankImages images;
  vxapp::ArpPatterns pats{params, images};
};

// One pattern's first steps in a short text: on, degree, octave, pitch,
// ratchet, gate, accent and level (thousandths) per step.
std::string Lanes(vxapp::ArpPatterns& pats, int arp, int pattern, int steps) {
  const vxapp::ArpPatterns::Lanes l = pats.lanes(arp, pattern);
  std::string s;
  char b[64];
  for (int i = 0; i < steps; ++i) {
    // The level is rounded to thousandths, so tiny float differences do not break a comparison:
    // 0.625 prints as 625. Every step ends in a space, the last one too, and the golden strings
    // carry the same trailing space.
    std::snprintf(b, sizeof b, "%d:%d/%d/%d/%d/%d/%d/%d ", l.on[i], l.degree[i], l.octave[i], l.pitch[i], l.ratchet[i],
                  l.gate[i], l.accent[i], static_cast<int>(l.level[i] * 1000.0f + 0.5f));
    s += b;
  }
  return s;
}

} // namespace

TEST(ArpGenerator, AFixedSeedGivesItsGoldenPatternInEveryMode) {
  const struct {
    int mode, key, scale;
    std::uint32_t seed;
    // One step per line. "1:1/0/12/1/100/0/625 " is a step that is on, with degree 1, octave 0,
    // pitch 12, ratchet 1, gate 100, no accent and level 0.625.
    const char* golden;
  } kCases[] = {
      {0, 0, 8, 12345u,
       "1:0/0/0/1/100/1/982 "
       "1:1/0/12/1/100/0/625 "
       "0:2/0/0/1/60/0/728 "
       "1:3/0/12/1/100/0/589 "
       "1:4/0/0/1/75/0/980 "
       "1:5/0/0/1/100/0/756 "
       "0:6/0/0/1/100/0/756 "
       "0:7/0/0/1/100/0/614 "
       "0:0/0/0/1/100/0/987 "
       "1:1/0/0/1/100/0/686 "
       "1:2/0/0/1/100/0/664 "
       "1:3/0/7/1/100/0/839 "
       "1:4/0/0/1/55/0/970 "
       "0:5/0/0/1/70/0/826 "
       "1:6/0/0/1/60/0/668 "
       "0:7/0/0/3/100/0/819 "},
      {1, 0, 0, 777u,
       "1:0/0/0/1/100/1/924 "
       "1:2/0/0/1/100/0/631 "
       "1:1/0/0/1/100/0/802 "
       "0:1/0/0/1/100/0/784 "
       "1:1/0/0/1/100/0/938 "
       "1:0/0/0/1/100/0/793 "
       "1:1/0/0/2/100/0/607 "
       "1:3/0/0/1/100/0/633 "
       "1:0/0/0/1/100/1/959 "
       "0:0/0/0/1/100/0/768 "
       "0:0/0/0/1/100/0/780 "
       "0:0/0/0/1/100/0/758 "
       "1:1/0/0/1/130/0/975 "
       "1:0/0/0/1/100/0/626 "
       "1:1/0/0/1/100/0/755 "
       "1:1/0/0/1/100/0/616 "},
      {2, 2, 17, 0u,
       "1:2/0/0/1/100/0/945 "
       "1:4/0/0/1/100/0/823 "
       "0:4/0/0/1/55/0/758 "
       "1:8/0/0/2/55/0/655 "
       "1:6/0/0/1/100/0/997 "
       "0:6/0/0/2/150/0/708 "
       "1:0/0/0/1/100/0/843 "
       "1:4/0/0/1/100/0/780 "
       "1:6/0/0/1/100/1/929 "
       "1:4/0/0/1/65/0/609 "
       "0:4/0/0/1/100/0/822 "
       "1:2/0/0/1/100/0/803 "
       "1:6/0/0/1/100/0/943 "
       "1:4/0/0/1/75/0/833 "
       "1:6/0/0/1/100/0/748 "
       "1:2/1/0/1/100/0/776 "},
  };
  for (const auto& c : kCases) {
    // A new bank for each case keeps one mode's output from reaching the next.
    Bank b;
    vxarpgen::generatePattern(b.pats, 0, 1, c.mode, c.key, c.scale, c.seed, -1, false);
    EXPECT_EQ(Lanes(b.pats, 0, 1, 16), c.golden) << "mode " << c.mode;
  }
}

TEST(ArpGenerator, TheModesWriteTheirLanesAndAShortPatternOnlyItsFirstStep) {
  // The sections below share this bank but write to different patterns (0, 2 and 3), so none
  // disturbs another.
  Bank b;
  // Classic: the degrees count up in eights whatever the walk did.
  vxarpgen::generatePattern(b.pats, 0, 0, 0, 0, 8, 99u, -1, false);
  const vxapp::ArpPatterns::Lanes l = b.pats.lanes(0, 0);
  for (int s = 0; s < 16; ++s) EXPECT_EQ(l.degree[s], s % 8) << s;
  // Fixed notes: pitch classes of the scale plus the key, octaves within -4..4.
  vxarpgen::generatePattern(b.pats, 0, 2, 2, 5, 0, 4242u, -1, false);
  const vxapp::ArpPatterns::Lanes f = b.pats.lanes(0, 2);
  for (int s = 0; s < 16; ++s) {
    // The remainder of a negative number is negative in C++, hence the second wrap: degree 4 in
    // key 5 gives -1, then 11, which is in the scale.
    const int pc = ((f.degree[s] - 5) % 12 + 12) % 12;
    bool inScale = false;
    for (int t : {0, 2, 4, 5, 7, 9, 11}) inScale = inScale || pc == t;
    EXPECT_TRUE(inScale) << s << " " << f.degree[s];
    EXPECT_GE(f.octave[s], -4);
    EXPECT_LE(f.octave[s], 4);
  }
  // A pattern of length 1: steps 1..127 keep the reset values.
  *b.pats.lanes(0, 3).length = 1;
  // The length has to be set before this call, since the generator fills only the steps inside it.
  vxarpgen::generatePattern(b.pats, 0, 3, 0, 0, 8, 5u, -1, false);
  const vxapp::ArpPatterns::Lanes one = b.pats.lanes(0, 3);
  EXPECT_EQ(one.on[0], 1);
  EXPECT_GE(one.level[0], 0.92f);
  for (int s = 1; s < 128; ++s) {
    ASSERT_EQ(one.degree[s], 0) << s;
    ASSERT_EQ(one.level[s], 1.0f) << s;
    ASSERT_EQ(one.gate[s], 100) << s;
  }
  EXPECT_EQ(*one.length, 1);
  // The same seed, the same pattern; seed 0 stands for the golden-ratio seed.
  Bank x, y;
  // Separate banks, so the second run cannot build on the first one's result.
  vxarpgen::generatePattern(x.pats, 1, 4, 1, 0, 3, 0u, -1, true);
  vxarpgen::generatePattern(y.pats, 1, 4, 1, 0, 3, vxarpgen::kZeroSeed, -1, true);
  EXPECT_EQ(Lanes(x.pats, 1, 4, 16), Lanes(y.pats, 1, 4, 16));
}

TEST(ArpGenerator, ASongUsesTheFreePatternsAfterItAndTheFirstEmptySlot) {
  Bank b;
  // Starting from 15 makes the search for free patterns wrap round to 0.
  const int P = 15;
  // The source pattern must exist before the song is made, because the variations are compared
  // with its rhythm below.
  vxarpgen::generatePattern(b.pats, 0, P, 0, 0, 8, 31u, -1, false);
  const int slot = vxarpgen::generateSong(b.pats, 0, P, 0, 0, 8, 2024u);
  EXPECT_EQ(slot, 0);
  const auto& bank = b.pats.bank(0);
  EXPECT_EQ(bank.selSong, 0);
  ASSERT_EQ(bank.songs[0].len, 8);
  // Patterns 0, 1 and 2 come after 15: P, P, t, P, u, u, w, P.
  const int want[8] = {15, 15, 0, 15, 1, 1, 2, 15};
  // Entries hold pattern numbers, so a repeated number such as 15 replays the same pattern and
  // takes no further slot.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bank.songs[0].entries[i], want[i]) << i;
  // t and w keep P's rhythm; w ends on the root.
  const vxapp::ArpPatterns::Lanes p = b.pats.lanes(0, P), t = b.pats.lanes(0, 0), w = b.pats.lanes(0, 2);
  for (int s = 0; s < 16; ++s) {
    EXPECT_EQ(t.on[s], p.on[s]) << s;
    EXPECT_EQ(w.gate[s], p.gate[s]) << s;
  }
  EXPECT_EQ(Lanes(b.pats, 0, 0, 16).empty(), false);
  // With songs 0..6 used, song 7 is overwritten.
  for (int s = 0; s < 8; ++s) b.pats.bank(0).songs[s].len = 3;
  EXPECT_EQ(vxarpgen::generateSong(b.pats, 0, P, 0, 0, 8, 1u), 7);
}
