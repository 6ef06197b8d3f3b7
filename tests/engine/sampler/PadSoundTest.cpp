// Pad-sound records: the block's layout, what a reader refuses, and placing
// records back onto rebuilt zones with the pad limits.
#include <gtest/gtest.h>

#include "SamplerFixture.h"
#include "engine/sampler/PadSound.h"

namespace {

using namespace samplertest;
using vxpadsound::Rec;

TEST(PadSoundBlock, RecordsRoundTripAndTheCountIsCapped) {
  Rec a;
  a.ref = 2;
  a.attackMs = 12.5f;
  a.filterType = 2;
  Rec b;
  b.refKind = vxpadsound::kByPath;
  b.sourcePath = "/samples/snare.wav";
  b.keyLo = b.keyHi = b.rootKey = 38;
  b.chokeGroup = 4;
  const auto bytes = vxpadsound::encode({a, b});
  EXPECT_EQ(bytes.size(), 6u + 52u + 52u + 2u + b.sourcePath.size());
  std::vector<Rec> back;
  ASSERT_TRUE(vxpadsound::decode(bytes.data(), bytes.size(), back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].ref, 2);
  EXPECT_EQ(back[0].attackMs, 12.5f);
  EXPECT_EQ(back[1].sourcePath, b.sourcePath);
  EXPECT_EQ(back[1].chokeGroup, 4);
  EXPECT_TRUE(vxpadsound::encode({}).empty());

  const auto many = vxpadsound::encode(std::vector<Rec>(5000));
  EXPECT_EQ(many.size(), 6u + 4096u * 52u);
  ASSERT_TRUE(vxpadsound::decode(many.data(), many.size(), back));
  EXPECT_EQ(back.size(), 4096u);
}

TEST(PadSoundBlock, BadBlocksGiveNoRecords) {
  auto bytes = vxpadsound::encode({Rec{}, Rec{}});
  std::vector<Rec> out{Rec{}};
  // Every prefix that cuts a record short is refused whole.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(vxpadsound::decode(bytes.data(), n, out)) << n;
    EXPECT_TRUE(out.empty());
  }
  auto v7 = bytes;
  v7[0] = 7;
  EXPECT_TRUE(vxpadsound::decode(v7.data(), v7.size(), out)) << "another version reads with this layout";
  auto v0 = bytes;
  v0[0] = 0;
  EXPECT_FALSE(vxpadsound::decode(v0.data(), v0.size(), out));
  auto kind3 = bytes;
  kind3[6] = 3;
  EXPECT_FALSE(vxpadsound::decode(kind3.data(), kind3.size(), out));
  auto tooMany = bytes;
  tooMany[2] = 0x01;
  tooMany[3] = 0x10; // 4,097
  EXPECT_FALSE(vxpadsound::decode(tooMany.data(), tooMany.size(), out));
  bytes.push_back(0xAB);
  EXPECT_TRUE(vxpadsound::decode(bytes.data(), bytes.size(), out)) << "trailing bytes are ignored";
}

TEST(PadSoundApply, RecordsFindTheirZonesAndKeepThePadLimits) {
  Layer s;
  prepare(s);
  for (int k = 0; k < 3; ++k) addKeyZone(s, 36 + k, 36 + k);
  {
    Layer::WriteLock w(s);
    Layer::Zone z = *s.zoneAt(1);
    z.sourcePath = "/x/kick.wav";
    s.setZone(1, z);
  }
  Rec order; // the second zone without a path: zone 2
  order.ref = 1;
  order.attackMs = 0.0f;
  order.cutoffHz = 0.0f;
  order.filterType = 200;
  order.sustain = 3.0f;
  Rec path;
  path.refKind = vxpadsound::kByPath;
  path.sourcePath = "/x/kick.wav";
  path.rootKey = 60;
  path.keyLo = path.keyHi = 37;
  path.releaseMs = 99999.0f;
  Rec missing; // only two zones lack a path
  missing.ref = 3;
  EXPECT_EQ(vxpadsound::apply(s, {order, path, missing}), 2);
  const Layer::Zone& z2 = *s.zoneAt(2);
  EXPECT_EQ(z2.hasPadSound, 1);
  EXPECT_EQ(z2.attackMs, 0.5f);
  EXPECT_EQ(z2.cutoffHz, -1.0f);
  EXPECT_EQ(z2.filterType, -1);
  EXPECT_EQ(z2.sustain, 1.0f);
  EXPECT_EQ(s.zoneAt(1)->releaseMs, 30000.0f);
  EXPECT_EQ(s.zoneAt(0)->hasPadSound, 0);

  // By id (a zone keeps the id it was added with): the zone of that id,
  // unless it is a slice.
  {
    Layer::WriteLock w(s);
    Layer::Zone z = *s.zoneAt(0);
    z.isSlice = 1;
    s.setZone(0, z);
  }
  Rec byId;
  byId.refKind = vxpadsound::kById;
  byId.ref = s.zoneAt(1)->zoneId;
  byId.chokeGroup = 9;
  Rec slice = byId;
  slice.ref = s.zoneAt(0)->zoneId;
  Rec noId = byId;
  noId.ref = 99;
  EXPECT_EQ(vxpadsound::apply(s, {byId, slice, noId}), 1);
  EXPECT_EQ(s.zoneAt(1)->chokeGroup, 9);
  EXPECT_EQ(s.zoneAt(0)->hasPadSound, 0) << "a slice of that id is passed over";
}

} // namespace

namespace {

// A zone's pad sound as the state writes it: named by its path when it has
// one, else by its order among the path-less zones; an unset filter stays
// unset through the signed byte.
TEST(PadSoundRecord, AZoneBecomesARecordThatFindsItAgain) {
  Layer::Zone z;
  z.rootKey = 40;
  z.keyLo = 38;
  z.keyHi = 42;
  z.attackMs = 3.0f;
  z.chokeGroup = 2;
  const struct {
    const char* path;
    int filterType;
    std::uint8_t byte;
  } cases[] = {{"", -1, 255}, {"", 0, 0}, {"/x/kick.wav", 3, 3}, {"/x/kick.wav", -1, 255}};
  for (const auto& c : cases) {
    z.sourcePath = c.path;
    z.filterType = c.filterType;
    const Rec r = vxpadsound::recordOf(z, 4);
    EXPECT_EQ(r.filterType, c.byte) << c.filterType;
    EXPECT_EQ(r.attackMs, 3.0f);
    EXPECT_EQ(r.chokeGroup, 2);
    if (*c.path) {
      EXPECT_EQ(r.refKind, vxpadsound::kByPath);
      EXPECT_EQ(r.sourcePath, c.path);
      EXPECT_EQ(r.rootKey, 40);
      EXPECT_EQ(r.keyLo, 38);
      EXPECT_EQ(r.keyHi, 42);
    } else {
      EXPECT_EQ(r.refKind, vxpadsound::kByOrder);
      EXPECT_EQ(r.ref, 4);
    }
    Layer::Zone back;
    vxpadsound::setZonePadSound(back, r);
    EXPECT_EQ(back.filterType, c.filterType);
  }
}

} // namespace
