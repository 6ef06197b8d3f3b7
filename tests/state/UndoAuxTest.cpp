// The undo aux blob: the current version round trips, every older version
// reads to its documented values, and damaged blobs are refused or stop.
#include "state/UndoAux.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;
using vxstate::AuxRecord;
using vxstate::auxVersionOf;

// Fills nearly every section of a record and shifts single entries away from their defaults, so a
// section read back at the wrong index or dropped shows up. The round trip, damage, order and name
// tests all start from it. Optional members must be filled before they are indexed, because
// dereferencing an empty optional is undefined.
AuxRecord fullAux() {
  AuxRecord rec;
  rec.routes.push_back({3, 700, 0.5f, 1, -0.25f, 1, 4, 9, 0.75f, 1});
  rec.envelopes.emplace();
  (*rec.envelopes)[2].mode = 1;
  (*rec.envelopes)[2].count = 4;
  (*rec.envelopes)[2].time[1] = 0.3f;
  rec.segmentShapes.emplace();
  (*rec.segmentShapes)[1][2] = 3;
  rec.oscUnison.emplace();
  rec.oscUnison->fill(vxstate::defaultOscUnison());
  rec.samplerUnison = vxstate::defaultSamplerUnison();
  rec.remap[9] = std::vector<vxstate::RemapPoint>{{0.0f, 1.0f}, {1.0f, 0.0f}};
  // Both entries are filled first, since the next line reaches through the second one.
  for (auto& a : rec.arpLive) a = vxstate::defaultArpLive();
  rec.arpLive[1]->length = 9;
  rec.fxOrder = std::array<std::int32_t, 19>{17, 0, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 14, 13};
  rec.lfoWaves.emplace();
  // Each wave gets its 512 samples here; without them the indexed write that follows would run
  // past an empty vector.
  for (auto& w : *rec.lfoWaves) w.assign(512, 0.0f);
  (*rec.lfoWaves)[5][7] = 0.5f;
  vxstate::Tuning t;
  t.active = 1;
  t.notes[61] = 111.0;
  // The field is an optional inside an optional, so the round trip test checks both levels before
  // it reads a note.
  rec.tuning = std::optional<vxstate::Tuning>(t);
  rec.stepSeqs[2] = vxstate::defaultStepRecord();
  (*rec.stepSeqs[2])[0] = 7;
  rec.lfoNodes.emplace();
  (*rec.lfoNodes)[4] = {{0.0f, 0.5f, 0.0f, 0}, {1.0f, -0.5f, 0.2f, 2}};
  rec.macroNames = std::array<std::string, 4>{"Wobble", "", "", "Air"};
  return rec;
}

TEST(UndoAux, CurrentVersionRoundTrips) {
  Bytes first;
  vxstate::writeUndoAux(fullAux(), first);
  AuxRecord rec;
  ASSERT_TRUE(vxstate::readUndoAux(first, rec));
  EXPECT_TRUE(rec.complete);
  EXPECT_EQ(rec.version, vxstate::kAuxCurrent);
  ASSERT_TRUE(rec.tuning && rec.tuning->has_value());
  EXPECT_EQ((*rec.tuning)->notes[61], 111.0);
  EXPECT_EQ((*rec.macroNames)[3], "Air");
  // Comparing the rewritten bytes covers the fields not checked by name: a written value that the
  // reader lost or altered changes the second blob.
  Bytes second;
  vxstate::writeUndoAux(rec, second);
  EXPECT_EQ(second, first);
}

// A blob of an older version from its layout.
Bytes legacyAux(int v) {
  Bytes b;
  // Appends the raw bytes of x, so the argument's type fixes the stored width. That is why the
  // integers are cast or braced, and why 0.5f takes four bytes while 432.0 takes eight.
  auto put = [&b](auto x) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&x);
    b.insert(b.end(), p, p + sizeof x);
  };
  put(vxstate::kAuxFirstTag + static_cast<std::uint32_t>(v));
  put(std::uint32_t{1});
  put(std::uint8_t{5});
  put(std::uint16_t{100});
  put(0.5f);
  put(std::uint8_t{1});
  put(0.3f);
  put(std::uint8_t{1});
  put(std::uint8_t{2});
  // The route grows at its end: 14 bytes at first, 19 from version 4 and 20 from version 5.
  if (v >= auxVersionOf('4')) {
    put(std::uint8_t{7});
    put(0.2f);
  }
  if (v >= auxVersionOf('5')) put(std::uint8_t{1});
  // Each of the six envelopes takes 600 bytes: six 32-bit integers, then 48 * 12 zero bytes.
  for (int e = 0; e < 6; ++e) {
    for (std::int32_t x : {1, 3, 1, 0, 2, 1}) put(x);
    b.insert(b.end(), 48 * 12, 0);
  }
  if (v >= auxVersionOf('3')) b.insert(b.end(), 288, 1);
  b.insert(b.end(), 4 * 16 * 12, 0);
  for (int k = 0; k < (v >= auxVersionOf('6') ? 16 : 4); ++k) {
    put(std::uint8_t{2});
    for (float f : {0.0f, 0.3f, 1.0f, 0.7f}) put(f);
  }
  for (int a = 0; a < (v >= auxVersionOf('2') ? 2 : 1); ++a) {
    put(std::int32_t{7});
    for (int s = 0; s < 32; ++s) {
      put(std::uint8_t{1});
      put(std::int32_t{40});  // kept as stored, unlike the state chunk
      put(1.0f);
      put(std::uint8_t{0});
      put(std::uint8_t{12});
    }
  }
  // Swaps 0 and 17 and leaves the rest in place, so the list still names each of 0 to 18 once.
  for (std::int32_t i = 0; i < 19; ++i) put(i == 0 ? std::int32_t{17} : i == 17 ? std::int32_t{0} : i);
  if (v >= auxVersionOf('7')) put(std::uint16_t{0});
  if (v >= auxVersionOf('8')) {
    put(std::uint16_t{8});
    // From version 9 a mask tells which waves follow. 0x01 announces wave 0 alone, so one wave of
    // 512 floats is written instead of eight.
    if (v >= auxVersionOf('9')) put(std::uint8_t{0x01});
    for (int k = 0; k < (v >= auxVersionOf('9') ? 1 : 8); ++k)
      for (int i = 0; i < 512; ++i) put(k == 0 ? 0.25f : 0.0f);
  }
  if (v >= auxVersionOf('A')) {
    put(std::uint8_t{1});
    put(432.0);
    put(std::int32_t{12});
    put(std::int32_t{0});
    for (int n = 0; n < 128; ++n) put((n - 60) * 100.0);
    for (int d = 0; d < (v >= auxVersionOf('D') ? 1201 : 128); ++d) put(d * 100.0);
    b.insert(b.end(), 64, 0);
  }
  if (v >= auxVersionOf('B')) {
    put(std::uint16_t{8});
    // Bit 1 is set, so the one record that follows belongs to index 1, the entry the version test
    // looks for.
    put(std::uint8_t{0x02});
    auto rec = vxstate::defaultStepRecord();
    rec[0] = 3;
    b.insert(b.end(), rec.begin(), rec.end());
  }
  // Eight zero bytes are enough for the reader to give lfoNodes a value, even with no node stored.
  if (v >= auxVersionOf('C')) b.insert(b.end(), 8, 0);
  if (v >= auxVersionOf('E'))
    for (int m = 0; m < 4; ++m) {
      put(std::uint8_t{1});
      put(static_cast<std::uint8_t>('A' + m));
    }
  return b;
}

TEST(UndoAux, EveryOlderVersionReadsToItsDocumentedValues) {
  const char tags[] = "123456789ABCDE";
  for (const char* t = tags; *t; ++t) {
    const int v = auxVersionOf(*t);
    SCOPED_TRACE(*t);
    AuxRecord rec;
    ASSERT_TRUE(vxstate::readUndoAux(legacyAux(v), rec));
    EXPECT_TRUE(rec.complete);
    ASSERT_EQ(rec.routes.size(), 1u);
    EXPECT_EQ(rec.routes[0].remap, 2);
    EXPECT_EQ(rec.routes[0].depthModSource, v >= auxVersionOf('4') ? 7 : 0);
    EXPECT_EQ(rec.routes[0].bypass, v >= auxVersionOf('5') ? 1 : 0);
    EXPECT_EQ(rec.segmentShapes.has_value(), v >= auxVersionOf('3'));
    // Before version 6 only curves 0 to 3 are stored, so bits 4 to 15 are set for the twelve
    // absent ones, which gives 0xFFF0.
    EXPECT_EQ(rec.remapIdentityMask, v >= auxVersionOf('6') ? 0 : 0xFFF0);
    EXPECT_EQ(rec.remap[15].has_value(), v >= auxVersionOf('6'));
    EXPECT_EQ(rec.arpLive[1].has_value(), v >= auxVersionOf('2'));
    EXPECT_EQ(rec.arpLive[0]->steps[0].degree, 40);
    EXPECT_EQ(rec.arpLive[0]->steps[0].ratchet, 12);
    ASSERT_TRUE(rec.fxOrder);
    EXPECT_EQ(rec.lfoWaves.has_value(), v >= auxVersionOf('8'));
    if (rec.lfoWaves) {
      EXPECT_EQ((*rec.lfoWaves)[0][0], 0.25f);
    }
    EXPECT_EQ(rec.tuning.has_value(), v >= auxVersionOf('A'));
    if (rec.tuning) {
      EXPECT_EQ((*rec.tuning)->baseHz, 432.0);
    }
    EXPECT_EQ(rec.stepSeqs[1].has_value(), v >= auxVersionOf('B'));
    EXPECT_EQ(rec.lfoNodes.has_value(), v >= auxVersionOf('C'));
    EXPECT_EQ(rec.macroNames.has_value(), v >= auxVersionOf('E'));
  }
}

TEST(UndoAux, DamagedBlobsAreRefusedOrStopWhereTheyEnd) {
  Bytes good;
  vxstate::writeUndoAux(fullAux(), good);
  struct Case {
    const char* name;
    Bytes blob;
    bool accepted;
  };
  Bytes badTag = good;
  // The tag comes first in the blob, so changing byte 0 spoils it and nothing else.
  badTag[0] = 0x30;  // below 'UAX1'
  Bytes tooMany = good;
  const std::uint32_t many = 1025;
  // The route count follows the four-byte tag, hence offset 4.
  std::memcpy(&tooMany[4], &many, 4);
  // Tag and count together need 8 bytes, so 7 is one too few.
  const Case cases[] = {{"short", Bytes(good.begin(), good.begin() + 7), false},
                        {"bad tag", badTag, false},
                        {"too many routes", tooMany, false}};
  for (const Case& c : cases) {
    AuxRecord rec;
    // A marker value that would be overwritten if a refused read touched the version.
    rec.version = -5;
    EXPECT_EQ(vxstate::readUndoAux(c.blob, rec), c.accepted) << c.name;
    EXPECT_EQ(rec.version, -5) << c.name << ": a refused blob leaves the record alone";
  }
  // Cut inside the envelopes: the routes stand, nothing after them, no arpeggiator reset.
  AuxRecord cut;
  // Keeps 128 bytes: the 8-byte header, the single 20-byte route and 100 bytes of the first
  // 600-byte envelope. The read still returns true; only the complete flag tells that the blob
  // ended early.
  ASSERT_TRUE(vxstate::readUndoAux(Bytes(good.begin(), good.begin() + 8 + 20 + 100), cut));
  EXPECT_EQ(cut.routes.size(), 1u);
  EXPECT_FALSE(cut.envelopes.has_value());
  EXPECT_FALSE(cut.complete);
  // Every prefix reads without passing the end.
  for (std::size_t n = 0; n < good.size(); ++n) {
    // The result is ignored because very short prefixes are refused and longer ones accepted. Each
    // prefix is copied into its own vector, so a read past its end leaves the block, which
    // AddressSanitizer can report.
    AuxRecord rec;
    vxstate::readUndoAux(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), rec);
  }
}

// Slots run from 0 to 18, so 19 names none. The blob is still accepted, and the order is simply
// left empty.
TEST(UndoAux, AnOrderNamingANonexistentSlotIsNotApplied) {
  AuxRecord rec = fullAux();
  (*rec.fxOrder)[4] = 19;
  Bytes blob;
  vxstate::writeUndoAux(rec, blob);
  AuxRecord back;
  ASSERT_TRUE(vxstate::readUndoAux(blob, back));
  EXPECT_FALSE(back.fxOrder.has_value());
}

// Names keep at most 16 bytes. The first loses its final Q. The second is 15 ASCII bytes plus a
// two-byte UTF-8 character; cutting at 16 would leave a lone 0xC3, so the whole character goes and
// 15 bytes remain.
TEST(UndoAux, MacroNamesAreCutWithoutSplittingACharacter) {
  AuxRecord rec = fullAux();
  (*rec.macroNames)[0] = "ABCDEFGHIJKLMNOPQ";            // 17 ASCII bytes
  (*rec.macroNames)[1] = "ABCDEFGHIJKLMNO\xC3\xA9";      // the 16th and 17th bytes are one character
  Bytes blob;
  vxstate::writeUndoAux(rec, blob);
  AuxRecord back;
  ASSERT_TRUE(vxstate::readUndoAux(blob, back));
  EXPECT_EQ((*back.macroNames)[0], "ABCDEFGHIJKLMNOP");
  EXPECT_EQ((*back.macroNames)[1], "ABCDEFGHIJKLMNO");
}

} // namespace
