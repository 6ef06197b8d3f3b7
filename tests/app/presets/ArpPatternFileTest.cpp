// One arpeggiator pattern through a .vxarp file: a pattern saved from either
// arpeggiator comes back into that arpeggiator, and a refused file changes
// nothing and says why.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/ArpPatterns.h"
#include "engine/core/ArpBankImages.h"
#include "engine/core/TestParams.h"
#include "support/TempDir.h"

namespace {

struct Bank {
  vxnode::TestParams params;
  vxnode::ArpBankImages images;
  vxapp::ArpPatterns pats{params, images, [] { return true; }};
};

constexpr int kPattern = 3;

// A pattern no other one holds: five steps, the third on a raised degree.
void writeMarked(vxapp::ArpPatterns& pats, int arp) {
  const vxapp::ArpPatterns::Lanes l = pats.lanes(arp, kPattern);
  *l.length = 5;
  l.on[2] = 1;
  l.degree[2] = 4;
  l.octave[2] = 1;
}

bool isMarked(vxapp::ArpPatterns& pats, int arp) {
  const vxapp::ArpPatterns::Lanes l = pats.lanes(arp, kPattern);
  return *l.length == 5 && l.on[2] == 1 && l.degree[2] == 4 && l.octave[2] == 1;
}

} // namespace

TEST(ArpPatternFile, EachArpeggiatorsPatternComesBackIntoThatArpeggiator) {
  for (int arp = 0; arp < 2; ++arp) {
    SCOPED_TRACE(arp);
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/marked.vxarp";
    Bank b;
    writeMarked(b.pats, arp);
    std::string why;
    ASSERT_TRUE(b.pats.savePatternFile(path, arp, kPattern, why)) << why;

    b.pats.resetPattern(arp, kPattern);
    ASSERT_TRUE(b.pats.isInit(arp, kPattern));
    ASSERT_TRUE(b.pats.loadPatternFile(path, arp, kPattern, why)) << why;
    EXPECT_TRUE(isMarked(b.pats, arp));
    EXPECT_TRUE(b.pats.isInit(1 - arp, kPattern)) << "the other arpeggiator's pattern moved";
  }
}

TEST(ArpPatternFile, ARefusedFileKeepsThePatternAndSaysWhy) {
  testsupport::TempDir dir;
  const std::string damaged = dir.path() + "/damaged.vxarp";
  std::ofstream(damaged) << "not a pattern\n\x01\x02";
  for (const std::string& path : {dir.path() + "/missing.vxarp", damaged}) {
    for (int arp = 0; arp < 2; ++arp) {
      SCOPED_TRACE(path + " into arp " + std::to_string(arp));
      Bank b;
      writeMarked(b.pats, arp);
      std::string why;
      EXPECT_FALSE(b.pats.loadPatternFile(path, arp, kPattern, why));
      EXPECT_FALSE(why.empty());
      EXPECT_TRUE(isMarked(b.pats, arp));
    }
  }
}
