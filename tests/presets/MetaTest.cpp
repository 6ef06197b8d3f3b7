/*
 * Puts preset metadata through vxmeta::encode and decode and checks the UTF-8 cut and the UTC time
 * text beside them. The writer is lenient: what passes a limit is shortened or dropped, and the
 * block still reads back. The reader is strict: a block whose entry count and length disagree is
 * refused. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "presets/VXMeta.h"

using vxmeta::PresetMeta;

TEST(Meta, RoundTripKeepsFieldsAndExtrasInOrder) {
  PresetMeta m;
  m.author = "Ana";
  m.category = "Bass";
  m.tags = "dark, sub";
  m.desc = "Deep and round \xE2\x80\x94 mono";
  m.created = "2026-01-02T03:04:05Z";
  m.modified = m.created;
  m.engine = "1.1.1";
  // The repeated "rating" has to survive with both values in this order; unlike a fixed key, an
  // extra key may occur twice.
  m.extras = {{"rating", "5"}, {"bank", "A"}, {"rating", "4"}};
  const auto block = vxmeta::encode(m);
  PresetMeta back;
  ASSERT_TRUE(vxmeta::decode(block.data(), block.size(), back));
  EXPECT_EQ(back, m);

  // An empty record is the header alone: magic, version 1 and count 0, two bytes each, low byte
  // first. `back` is still full from the round trip, so decode must clear it.
  const auto empty = vxmeta::encode(PresetMeta{});
  ASSERT_EQ(empty.size(), 8u);
  EXPECT_EQ(std::memcmp(empty.data(), "VXMT\x01\x00\x00\x00", 8), 0);
  ASSERT_TRUE(vxmeta::decode(empty.data(), empty.size(), back));
  EXPECT_EQ(back, PresetMeta{});
}

TEST(Meta, WriterCutsAndDropsWhatDoesNotFit) {
  PresetMeta m;
  m.desc = std::string(5000, 'a');
  m.tags = std::string(4094, 'b') + "\xE2\x82\xAC" + "tail"; // a three-byte character across byte 4,096
  // Both pairs are dropped, the first for its 33-byte key, the second for its empty value, so "x0"
  // becomes the first extra.
  m.extras = {{std::string(33, 'k'), "v"}, {"empty", ""}};
  for (int i = 0; i < 70; ++i) m.extras.emplace_back("x" + std::to_string(i), "y");
  PresetMeta back;
  auto block = vxmeta::encode(m);
  ASSERT_TRUE(vxmeta::decode(block.data(), block.size(), back));
  EXPECT_EQ(back.desc.size(), 4096u);
  EXPECT_EQ(back.tags, std::string(4094, 'b'));
  ASSERT_EQ(back.extras.size(), 62u) << "64 pairs at most, two of them fixed keys";
  EXPECT_EQ(back.extras[0].first, "x0");

  // Pairs that would pass 65,536 bytes are dropped from the first that does not fit.
  PresetMeta huge;
  // An entry takes 1 + key + 2 + value bytes: 8 + 10 * 4,101 + 5 * 4,102 = 61,528, and a sixteenth
  // would reach 65,630.
  for (int i = 0; i < 20; ++i) huge.extras.emplace_back("k" + std::to_string(i), std::string(4096, 'z'));
  block = vxmeta::encode(huge);
  EXPECT_LE(block.size(), 65536u);
  ASSERT_TRUE(vxmeta::decode(block.data(), block.size(), back));
  EXPECT_EQ(back.extras.size(), 15u);
}

// A cut never leaves part of a character: it moves back to the character's
// start, and text that is only continuation bytes up to the cut keeps none.
TEST(Meta, CutsFallOnACharactersStart) {
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    std::string text;
    std::size_t cap, cut;
  } kCases[] = {
      {"abc", 5, 3},          {"abcdef", 4, 4},        {euro, 1, 0},
      {euro, 2, 0},           {euro, 3, 3},            {"a" + euro + "b", 2, 1},
      {"a" + euro + "b", 4, 4}, {std::string(5, '\x80'), 2, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(vxmeta::utf8Cut(c.text, c.cap), c.cut) << c.text.size() << " cut at " << c.cap;
}

TEST(Meta, ReaderRefusesMalformedBlocks) {
  PresetMeta m;
  m.author = "first";
  m.extras = {{"author", "second"}, {"rating", "3"}};
  auto block = vxmeta::encode(m);
  PresetMeta back;
  ASSERT_TRUE(vxmeta::decode(block.data(), block.size(), back));
  EXPECT_EQ(back.author, "second") << "a later duplicate wins";
  ASSERT_EQ(back.extras.size(), 1u);

  // A version above 1 is still read; only version 0 is refused below.
  auto v7 = block;
  v7[4] = 7;
  EXPECT_TRUE(vxmeta::decode(v7.data(), v7.size(), back));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto v0 = block;
  v0[4] = 0;
  auto extra = block;
  extra.push_back(0);
  // The count goes from 3 to 4 with no fourth entry behind it.
  auto moreCount = block;
  moreCount[6]++;
  auto bigCount = block;
  bigCount[6] = 65;
  for (const Case& c : {Case{"version 0", v0}, Case{"byte appended", extra}, Case{"count promises more", moreCount},
                        Case{"count over 64", bigCount}}) {
    EXPECT_FALSE(vxmeta::decode(c.bytes.data(), c.bytes.size(), back)) << c.what;
  }
  for (std::size_t n = 0; n < block.size(); ++n) EXPECT_FALSE(vxmeta::decode(block.data(), n, back)) << "prefix " << n;
}

TEST(Meta, IsoUtcFormatsCalendarSeconds) {
  EXPECT_EQ(vxmeta::isoUtc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(vxmeta::isoUtc(1767225599), "2025-12-31T23:59:59Z");
}
