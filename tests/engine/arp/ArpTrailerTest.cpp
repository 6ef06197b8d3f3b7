/*
 * Checks the arpeggiator trailer and its payload decoders by encoding a TestParams object, or
 * building payload bytes by hand, and reading the result into a second object. The random round
 * trips feed `randomize`, `encodeTrailer` and `readTrailer` in turn, and `expectSame` then
 * compares both ends. The hand-built payloads carry short, oversized or out-of-range data, to pin
 * down what is clamped, what is skipped and what refuses the payload. Byte offsets and sizes are
 * spelled out, so a change to the stored layout shows up here. Tests share no objects: each starts
 * from `fresh()`.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "engine/arp/ArpTrailer.h"
#include "engine/core/TestParams.h"

namespace {

using vxnode::TestParams;
using vxarpext::Bytes;

std::unique_ptr<TestParams> fresh() { return std::make_unique<TestParams>(); }

// Every lane, bank word, song and extra at random values in their ranges.
void randomize(TestParams& tp, std::uint32_t seed) {
  // A fixed seed repeats the same values on a given standard library, though the distributions may
  // give others elsewhere. Every draw comes from this one generator, so adding or moving a draw
  // changes all the values after it.
  std::mt19937 rng(seed);
  auto in = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto unit = [&rng] { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng); };
  for (int a = 0; a < 2; ++a) {
    for (int p = 0; p < 16; ++p) {
      // Pattern 0 is the live pattern in `arpLive`; patterns 1 to 15 are the bank's `slots[p -
      // 1]`. One loop through `arpLanesAt` therefore fills both.
      const auto l = tp.arpLanesAt(a, p);
      *l.length = in(1, 128);
      for (int s = 0; s < 128; ++s) {
        l.on[s] = in(0, 1);
        l.degree[s] = in(0, 31);
        l.level[s] = unit();
        l.tie[s] = in(0, 1);
        l.ratchet[s] = in(1, 8);
        l.pitch[s] = in(-24, 24);
        l.gate[s] = in(10, 200);
        l.chance[s] = in(0, 100);
        l.chord[s] = in(0, 19);
        l.accent[s] = in(0, 1);
        l.octave[s] = in(-4, 4);
        l.delay[s] = in(-50, 50);
        // About one step in four is exactly 0, so the lanes mix resting steps with arbitrary
        // fractions.
        for (float* m : l.mod) m[s] = in(0, 3) == 0 ? 0.0f : unit();
      }
    }
    auto& b = tp.arpBank[a];
    b.selPattern = in(0, 15);
    b.chainLen = in(0, 16);
    // All the entries are filled, even those past `chainLen`. The payload stores only the entries
    // within the length, so the rest are not expected to come back.
    for (auto& c : b.chain) c = in(0, 15);
    b.muteMask = in(0, 0xFFFF);
    b.selSong = in(-1, 7);
    for (auto& song : b.songs) {
      song.len = in(0, 32);
      for (auto& e : song.entries) e = in(0, 15);
    }
    for (int p = 0; p < 16; ++p) {
      b.transpose[p] = in(-48, 48);
      b.keySwitch[p] = in(0, 128);
      // These bytes use their full range, because the comparison later expects each of them back
      // unchanged.
      for (auto& r : b.laneRange[p]) r = {static_cast<std::uint8_t>(in(0, 255)), static_cast<std::uint8_t>(in(0, 255)),
                                         static_cast<std::uint8_t>(in(0, 255)), static_cast<std::uint8_t>(in(0, 255))};
    }
  }
}

// The live steps the state writer keeps in its own section.
void copyLiveHead(const TestParams& from, TestParams& to) {
  // Only length, on, degree, level, tie and ratchet of steps 0 to 31 are copied. The trailer's
  // records for these lanes begin at step 32, so without this copy pattern 0 would differ in
  // `expectSame` even after a correct read.
  for (int a = 0; a < 2; ++a) {
    to.arpLive[a].length = from.arpLive[a].length;
    for (int s = 0; s < 32; ++s) {
      to.arpLive[a].on[s] = from.arpLive[a].on[s];
      to.arpLive[a].degree[s] = from.arpLive[a].degree[s];
      to.arpLive[a].level[s] = from.arpLive[a].level[s];
      to.arpLive[a].tie[s] = from.arpLive[a].tie[s];
      to.arpLive[a].ratchet[s] = from.arpLive[a].ratchet[s];
    }
  }
}

// Compares patterns and lane data byte for byte, but chains and songs only up to their stored
// lengths. A failed ASSERT leaves this function, not the calling test, so the next seed still
// runs.
void expectSame(TestParams& x, TestParams& y) {
  for (int a = 0; a < 2; ++a) {
    for (int p = 0; p < 16; ++p) {
      SCOPED_TRACE(testing::Message() << "arp " << a << " pattern " << p);
      auto sx = std::make_unique<TestParams::ArpPatSnap>(), sy = std::make_unique<TestParams::ArpPatSnap>();
      x.arpPatSave(a, p, *sx);
      y.arpPatSave(a, p, *sy);
      // The comparison covers the whole snapshot, so floats must return with identical bits; 0.0
      // and -0.0 would count as different.
      ASSERT_EQ(std::memcmp(sx.get(), sy.get(), sizeof *sx), 0);
    }
    const auto &bx = x.arpBank[a], &by = y.arpBank[a];
    EXPECT_EQ(bx.selPattern, by.selPattern);
    // The lengths must match before the loop, since one length bounds the reads from both chains.
    ASSERT_EQ(bx.chainLen, by.chainLen);
    for (int i = 0; i < bx.chainLen; ++i) EXPECT_EQ(bx.chain[i], by.chain[i]);
    EXPECT_EQ(bx.muteMask, by.muteMask);
    EXPECT_EQ(bx.selSong, by.selSong);
    for (int s = 0; s < 8; ++s) {
      ASSERT_EQ(bx.songs[s].len, by.songs[s].len);
      for (int i = 0; i < bx.songs[s].len; ++i) EXPECT_EQ(bx.songs[s].entries[i], by.songs[s].entries[i]);
    }
    EXPECT_EQ(std::memcmp(bx.transpose, by.transpose, sizeof bx.transpose), 0);
    EXPECT_EQ(std::memcmp(bx.keySwitch, by.keySwitch, sizeof bx.keySwitch), 0);
    EXPECT_EQ(std::memcmp(bx.laneRange, by.laneRange, sizeof bx.laneRange), 0);
  }
}

TEST(ArpTrailer, RoundTripsEveryPatternOfBothArpeggiators) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    auto src = fresh();
    randomize(*src, seed);
    const Bytes t = vxarpext::encodeTrailer(*src, {}, true);
    auto dst = fresh();
    copyLiveHead(*src, *dst);
    // The return value is the number of bytes consumed, so it must equal the whole buffer. A block
    // passed over or read short would otherwise go unnoticed here.
    EXPECT_EQ(vxarpext::readTrailer(*dst, t.data(), static_cast<int>(t.size()), true), static_cast<int>(t.size()));
    expectSame(*src, *dst);
  }
}

TEST(ArpTrailer, DefaultsWriteNothingAndExtrasTravelAlone) {
  auto tp = fresh();
  EXPECT_TRUE(vxarpext::encodeTrailer(*tp, {}, true).empty());
  // An extra with an empty payload is dropped too, so it does not produce a trailer by itself.
  EXPECT_TRUE(vxarpext::encodeTrailer(*tp, {{vxarpext::tagOf("VXPZ"), {}}}, true).empty());
  const Bytes t = vxarpext::encodeTrailer(*tp, {{vxarpext::tagOf("VXPZ"), Bytes(10, 7)}}, true);
  // 26 is 8 bytes of trailer tag and length, 8 of block tag and length, and 10 of payload. The
  // trailer's length counts what follows its own header: 8 + 10 = 18, or 0x12.
  ASSERT_EQ(t.size(), 26u);
  EXPECT_EQ(std::memcmp(t.data(), "VXTR\x12\0\0\0VXPZ\x0a\0\0\0", 16), 0);

  // A live pattern of 33 steps carries the tail steps of both arpeggiators.
  tp->arpLive[1].length = 33;
  const Bytes a8 = vxarpext::encodeTrailer(*tp, {}, true);
  // After the trailer and block headers come a 4-byte payload header and 11 bytes for each of
  // steps 32 to 127 of both arpeggiators: 8 + 8 + 4 + 2 x 96 x 11 = 2132. Both are written
  // although only arp 2 is long.
  ASSERT_EQ(a8.size(), 8u + 8u + 4u + 2u * 96u * 11u);
  EXPECT_EQ(std::memcmp(a8.data() + 8, "VXA8", 4), 0);

  // Only arp 2's selected pattern: an 18-byte bank payload.
  auto sel = fresh();
  sel->arpBank[1].selPattern = 3;
  const Bytes bank = vxarpext::encodeBank(*sel);
  // A 4-byte header holds the step count 128 at offset 2. Each arp then takes 7 bytes: selected
  // pattern, chain length, four mute bytes and a record count. With no song data the song section
  // is left out: 4 + 7 + 7 = 18.
  const Bytes expected = {1, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bank, expected);
}

TEST(ArpTrailer, HeadersThatLieAreRefusedWithNothingChanged) {
  auto src = fresh();
  // The value lies below the pitch range of -24 to 24. It makes the trailer non-empty and also
  // shows that the round trip brings it into range.
  src->arpLive[0].pitch[5] = -30;
  Bytes t = vxarpext::encodeTrailer(*src, {}, true);
  auto dst = fresh();
  ASSERT_EQ(vxarpext::readTrailer(*dst, t.data(), static_cast<int>(t.size()), true), static_cast<int>(t.size()));
  EXPECT_EQ(dst->arpLive[0].pitch[5], -24);

  // Reads the bytes into a new object and returns the count consumed, where 0 means refused. It
  // also checks that arp 1's live pattern is still in its initial state, so a refusal after a
  // partial write would fail.
  auto measure = [](Bytes b) {
    auto tp = fresh();
    const int r = vxarpext::readTrailer(*tp, b.data(), static_cast<int>(b.size()), true);
    EXPECT_TRUE(tp->arpPatIsInit(0, 0));
    return r;
  };
  Bytes longer = t;
  const std::uint32_t tooBig = (1u << 20) + 1;
  std::memcpy(longer.data() + 4, &tooBig, 4);
  EXPECT_EQ(measure(longer), 0);
  EXPECT_EQ(measure(Bytes(t.begin(), t.end() - 1)), 0) << "declared length beyond the bytes";
  // A declared length of 0 is valid: the 8 header bytes are consumed and nothing is applied.
  EXPECT_EQ(measure(Bytes{'V', 'X', 'T', 'R', 0, 0, 0, 0}), 8);
  Bytes wrongTag = t;
  wrongTag[3] = 'X';
  EXPECT_EQ(measure(wrongTag), 0);
  // Measuring only changes nothing.
  auto still = fresh();
  EXPECT_EQ(vxarpext::readTrailer(*still, t.data(), static_cast<int>(t.size()), false), static_cast<int>(t.size()));
  EXPECT_EQ(still->arpLive[0].pitch[5], 0);
}

TEST(ArpTrailer, DecodersClampValuesAndRejectShortPayloads) {
  auto tp = fresh();
  // VXA8 record count 100: arp 2 starts after 100 records of arp 1.
  Bytes a8(4 + 22 * 100, 0);
  a8[0] = 1;
  a8[2] = 100;
  // Writes one 11-byte record: on at byte 0, degree at 1, level at 5 and ratchet at 10. Record 0
  // is step 32 of arp 1; record 100 starts at byte 4 + 1100 and is step 32 of arp 2. The count of
  // 100 exceeds the 96 steps there are, so the reader must skip four records to find arp 2.
  auto record = [&a8](int index, std::int32_t degree, float level, int ratchet) {
    std::uint8_t* q = a8.data() + 4 + 11 * index;
    q[0] = 1;
    std::memcpy(q + 1, &degree, 4);
    std::memcpy(q + 5, &level, 4);
    q[10] = static_cast<std::uint8_t>(ratchet);
  };
  record(0, 40, std::nanf(""), 0);
  record(100, 3, -0.5f, 12);
  ASSERT_TRUE(vxarpext::applyArp(*tp, a8.data(), static_cast<unsigned>(a8.size())));
  EXPECT_EQ(tp->arpLive[0].degree[32], 31);
  // A NaN level reads as 1.0, while a NaN in a MOD lane below reads as 0.0.
  EXPECT_EQ(tp->arpLive[0].level[32], 1.0f);
  EXPECT_EQ(tp->arpLive[0].ratchet[32], 1);
  EXPECT_EQ(tp->arpLive[1].degree[32], 3);
  EXPECT_EQ(tp->arpLive[1].level[32], 0.0f);
  EXPECT_EQ(tp->arpLive[1].ratchet[32], 8);
  EXPECT_FALSE(vxarpext::applyArp(*tp, a8.data(), static_cast<unsigned>(a8.size() - 1)));

  // MOD values out of range; a mask bit beyond the four lanes skips its block.
  Bytes mod = {1, 0, 2, 0, 1, 0, 3, 0x21};
  for (float v : {1.5f, std::nanf(""), -0.2f, 0.25f}) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    mod.insert(mod.end(), b, b + 4);
  }
  ASSERT_FALSE(vxarpext::applyMod(*tp, mod.data(), static_cast<unsigned>(mod.size() - 1))) << "bit 5's block cut short";
  ASSERT_TRUE(vxarpext::applyMod(*tp, mod.data(), static_cast<unsigned>(mod.size())));
  const float* m0 = tp->arpBank[0].slots[2].mod[0];
  EXPECT_EQ(m0[0], 1.0f);
  EXPECT_EQ(m0[1], 0.0f);
  EXPECT_EQ(tp->arpBank[0].slots[2].mod[1][0], 0.0f);

  // Extras: pattern 16 skipped whole, key switch 200 reads 128, transpose -100 reads -48.
  Bytes x = {1, 0, 2, 0, 16, 5, 5, 0, 0, 1, 3, 0x9C, 200, 0x00, 0x10, 9, 9, 9, 9};
  ASSERT_TRUE(vxarpext::applyX(*tp, x.data(), static_cast<unsigned>(x.size())));
  EXPECT_EQ(tp->arpBank[1].transpose[3], -48);
  EXPECT_EQ(tp->arpBank[1].keySwitch[3], 128);
  EXPECT_EQ(tp->arpBank[0].transpose[15], 0);

  // A song with more entries than the maximum rejects the whole bank payload.
  auto sel = fresh();
  sel->arpBank[0].selPattern = 4;
  sel->arpBank[0].songs[0].len = 2;
  Bytes bank = vxarpext::encodeBank(*sel);
  auto target = fresh();
  // The song section follows the two 7-byte arp sections; its second byte
  // is the maximum entries per song.
  const std::size_t songAt = 4 + 7 + 7;
  Bytes bad = bank;
  // Song 0 has two entries, so a declared maximum of 1 contradicts it. The selected pattern comes
  // earlier in the payload, and its staying at 0 shows that nothing is applied before the refusal.
  bad[songAt + 1] = 1;
  EXPECT_FALSE(vxarpext::applyBank(*target, bad.data(), static_cast<unsigned>(bad.size())));
  EXPECT_EQ(target->arpBank[0].selPattern, 0);
  EXPECT_TRUE(vxarpext::applyBank(*target, bank.data(), static_cast<unsigned>(bank.size())));
  EXPECT_EQ(target->arpBank[0].selPattern, 4);
  EXPECT_EQ(target->arpBank[0].songs[0].len, 2);
}

// A bank payload from a file that holds values beyond their ranges: every
// one is read into range, and the offsets after each part stay right.
TEST(ArpTrailer, BankPayloadValuesBeyondTheirRangesAreReadIntoRange) {
  constexpr int d = 2; // fewer steps than the patterns hold: later steps keep theirs
  Bytes bank = {1, 0, d, 0};
  auto put32 = [&bank](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bank.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto putF = [&put32](float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(bits);
  };
  struct Step {
    int flags, degree;
    float level;
    int ratchet, pitch, gate, chance, chord;
  };
  // Appends a record of 2 + 2 x 11 = 24 bytes. Skipped patterns still take up this size, so the
  // reader must step over them in full to reach patterns 2 and 3.
  auto record = [&](int pattern, int length, const Step (&steps)[d]) {
    bank.push_back(static_cast<std::uint8_t>(pattern));
    bank.push_back(static_cast<std::uint8_t>(length));
    for (const Step& s : steps) {
      bank.push_back(static_cast<std::uint8_t>(s.flags));
      bank.push_back(static_cast<std::uint8_t>(s.degree));
      putF(s.level);
      for (int v : {s.ratchet, s.pitch, s.gate, s.chance, s.chord}) bank.push_back(static_cast<std::uint8_t>(v));
    }
  };
  const Step plain[d] = {{1, 0, 1.0f, 1, 0, 100, 100, 0}, {1, 1, 1.0f, 1, 0, 100, 100, 0}};
  // Flags 6 leave bit 0, the on flag, clear and set tie and accent. Most other values go to the
  // nearest limit, such as gate 5 to 10 and 250 to 200. Chord 25 instead becomes 0, not the
  // highest chord 19, and a NaN level becomes 1.0.
  const Step wild[d] = {{6, 40, 2.0f, 0, -30, 5, 150, 25}, {1, 5, std::nanf(""), 12, 30, 250, 100, 19}};
  // Arp 1: selected pattern 20, twenty chain entries of which four are above 15,
  // mute bits 0 and 16, then records for patterns 0, 16 (both skipped), 2 and 3.
  bank.push_back(20);
  const Bytes chain1 = {1, 2, 16, 3, 4, 17, 5, 6, 18, 7, 8, 19, 9, 10, 11, 12, 13, 14, 15, 0};
  bank.push_back(static_cast<std::uint8_t>(chain1.size()));
  bank.insert(bank.end(), chain1.begin(), chain1.end());
  put32(0x00010001u);
  bank.push_back(4);
  record(0, 7, wild);
  record(16, 7, wild);
  record(2, 0, wild);
  record(3, 200, plain);
  // Arp 2: twenty valid chain entries, of which the first sixteen are kept.
  bank.push_back(3);
  bank.push_back(20);
  for (int i = 0; i < 20; ++i) bank.push_back(static_cast<std::uint8_t>((i * 5) % 16));
  put32(0);
  bank.push_back(0);
  const std::size_t songsAt = bank.size();
  // Nine songs; the ninth of each arp is skipped, not read into arp 2's place.
  bank.insert(bank.end(), {9, 32, 8});
  bank.insert(bank.end(), {3, 2, 20, 5});
  for (int i = 1; i < 8; ++i) bank.push_back(0);
  // This is arp 1's ninth song. If the reader stopped after eight, its length byte 1 would be
  // taken for arp 2's selected song, which should be 2.
  bank.insert(bank.end(), {1, 7});
  bank.push_back(2);
  for (int i = 0; i < 7; ++i) bank.push_back(0);
  bank.insert(bank.end(), {1, 9});
  bank.insert(bank.end(), {2, 11, 12});

  // Sets values that differ from what the payload brings, so that a field left alone can be told
  // from one that was overwritten or reset.
  auto primed = [] {
    auto tp = fresh();
    tp->arpLanesAt(0, 2).gate[2] = 77;
    tp->arpLanesAt(0, 2).octave[0] = 3;
    for (auto& b : tp->arpBank) {
      b.selSong = 4;
      for (auto& song : b.songs) song.len = 5;
    }
    return tp;
  };
  auto tp = primed();
  ASSERT_TRUE(vxarpext::applyBank(*tp, bank.data(), static_cast<unsigned>(bank.size())));
  const auto& b1 = tp->arpBank[0];
  const auto& b2 = tp->arpBank[1];
  EXPECT_EQ(b1.selPattern, 0);
  EXPECT_EQ(b2.selPattern, 3);
  ASSERT_EQ(b1.chainLen, 16);
  // Entries above 15 are removed and the rest close up: twenty less four leaves 1 to 15 and then
  // 0. Arp 2's chain loses nothing that way, so it is cut after sixteen.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b1.chain[i], (i + 1) % 16) << "chain entry " << i;
  ASSERT_EQ(b2.chainLen, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b2.chain[i], (i * 5) % 16) << "chain entry " << i;
  EXPECT_EQ(b1.muteMask, 1);
  // The skipped records begin with degree 40, which would read as 31, so a record landing in any
  // of these patterns would show as a non-zero degree.
  for (int p : {0, 1, 15}) EXPECT_EQ(tp->arpLanesAt(0, p).degree[0], 0) << "a record for pattern 0 or 16 lands nowhere";

  const auto p2 = tp->arpLanesAt(0, 2);
  EXPECT_EQ(*p2.length, 1);
  EXPECT_EQ(*tp->arpLanesAt(0, 3).length, 128);
  struct Want {
    int step, on, tie, accent, degree;
    float level;
    int ratchet, pitch, gate, chance, chord;
  };
  const Want wants[] = {{0, 0, 1, 1, 31, 1.0f, 1, -24, 10, 100, 0}, {1, 1, 0, 0, 5, 1.0f, 8, 24, 200, 100, 19}};
  for (const Want& w : wants) {
    SCOPED_TRACE(testing::Message() << "step " << w.step);
    const int s = w.step;
    EXPECT_EQ(p2.on[s], w.on);
    EXPECT_EQ(p2.tie[s], w.tie);
    EXPECT_EQ(p2.accent[s], w.accent);
    EXPECT_EQ(p2.degree[s], w.degree);
    EXPECT_EQ(p2.level[s], w.level);
    EXPECT_EQ(p2.ratchet[s], w.ratchet);
    EXPECT_EQ(p2.pitch[s], w.pitch);
    EXPECT_EQ(p2.gate[s], w.gate);
    EXPECT_EQ(p2.chance[s], w.chance);
    EXPECT_EQ(p2.chord[s], w.chord);
  }
  EXPECT_EQ(p2.gate[2], 77) << "a step beyond the payload's count keeps its value";
  EXPECT_EQ(p2.octave[0], 3) << "the octave lane travels in its own payload";

  EXPECT_EQ(b1.selSong, -1);
  EXPECT_EQ(b2.selSong, 2);
  // The stored song is 2, 20, 5. Entry 20 is dropped, and the length falls from 3 to 2 with it.
  ASSERT_EQ(b1.songs[0].len, 2);
  EXPECT_EQ(b1.songs[0].entries[0], 2);
  EXPECT_EQ(b1.songs[0].entries[1], 5);
  EXPECT_EQ(b1.songs[1].len, 0);
  ASSERT_EQ(b2.songs[7].len, 1);
  EXPECT_EQ(b2.songs[7].entries[0], 9);

  // Ending right after arp 2's records, or one byte later: no song section.
  for (std::size_t extra : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << extra << " bytes after the records");
    auto cut = primed();
    ASSERT_TRUE(vxarpext::applyBank(*cut, bank.data(), static_cast<unsigned>(songsAt + extra)));
    EXPECT_EQ(cut->arpBank[1].selPattern, 3);
    EXPECT_EQ(cut->arpBank[0].selSong, 4);
    EXPECT_EQ(cut->arpBank[0].songs[0].len, 5);
  }
}

TEST(ArpTrailer, PresetLinesCarryThePayloadsInHex) {
  auto src = fresh();
  randomize(*src, 9);
  const std::string text = vxarpext::presetLines(*src);
  auto dst = fresh();
  std::size_t pos = 0;
  int lines = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    EXPECT_TRUE(vxarpext::applyPresetLine(*dst, std::string_view(text).substr(pos, end - pos)));
    // The loop needs a newline after every line, the last included. `npos + 1` wraps to 0, so a
    // missing one would start the text over.
    pos = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 5);
  for (int p = 1; p < 16; ++p) EXPECT_EQ(dst->arpBank[1].slots[p - 1].gate[7], src->arpBank[1].slots[p - 1].gate[7]);
  EXPECT_EQ(dst->arpLive[0].octave[9], src->arpLive[0].octave[9]);
  // A key with no payload, digits that are not hex and an unknown key are each refused.
  EXPECT_FALSE(vxarpext::applyPresetLine(*dst, "AD\t"));
  EXPECT_FALSE(vxarpext::applyPresetLine(*dst, "AM\tzz01"));
  EXPECT_FALSE(vxarpext::applyPresetLine(*dst, "AZ\t0100020001000503fe")) << "not one of the five keys";
}

} // namespace
