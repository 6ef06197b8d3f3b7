/*
 * Checks the files for single parts of a preset (envelope, LFO, matrix, effects text, arpeggiator
 * lines and octave records) by encoding, decoding and damaging them. The binary tests patch fields
 * at fixed byte offsets, so a change of layout has to be followed here. Older versions are built
 * by hand with put, because the encoders write only the current form. Decoders are often given a
 * record that is still filled from an earlier call, which shows whether absent fields go back to
 * their defaults.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/arp/ArpTrailer.h"
#include "presets/PartPresets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using TP = vxnode::TestParams;

// The numbers mostly differ from field to field and point to point, so a swapped or shifted field
// shows in the round trip. Times run from 0 to 0.3, levels from 0 to 0.75 and types from 0 to 3,
// with the loop over points 1 to 3.
vxparts::EnvPreset someEnv() {
  vxparts::EnvPreset p;
  p.row = 0;
  for (int c = 0; c < vxparts::kEnvCols; ++c) p.cols[static_cast<std::size_t>(c)] = c * 1.5;
  p.shape.count = 4;
  p.shape.sustain = 2;
  for (int i = 0; i < 4; ++i) {
    p.shape.time[static_cast<std::size_t>(i)] = 0.1f * static_cast<float>(i);
    p.shape.level[static_cast<std::size_t>(i)] = 0.25f * static_cast<float>(i);
    p.shape.curve[static_cast<std::size_t>(i)] = -0.5f;
    p.shape.type[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  }
  p.shape.loopStart = 1;
  p.shape.loopEnd = 3;
  p.shape.loop = 1;
  return p;
}

// Appends the value as memory holds it, without padding. The type of the argument sets the width:
// 1.0 adds eight bytes, 1.0f four, so a literal without its suffix would shift all that follows.
template <class T>
void put(Bytes& b, T v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  b.insert(b.end(), p, p + sizeof v);
}

// Overwrites bytes in place and leaves the length as it is. Nothing checks the range: at + sizeof
// v must lie within b. memcpy is used because the offsets need not be aligned, such as a double at
// byte 36.
template <class T>
void poke(Bytes& b, std::size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

} // namespace

TEST(EnvPreset, RoundTripsAndRefusesBadFiles) {
  const vxparts::EnvPreset p = someEnv();
  const Bytes b = vxparts::encodeEnv(p);
  // The points start at byte 164 and take 13 bytes each, three floats and a type byte; the last 12
  // bytes are the loop fields. Four points give 164 + 52 + 12 = 228.
  ASSERT_EQ(b.size(), 164u + 13 * 4 + 12);
  vxparts::EnvPreset back;
  ASSERT_TRUE(vxparts::decodeEnv(b.data(), b.size(), back));
  EXPECT_EQ(back.cols, p.cols);
  EXPECT_EQ(back.shape.count, 4);
  EXPECT_EQ(back.shape.type, p.shape.type);
  EXPECT_EQ(back.shape.loopEnd, 3);

  Bytes nanCol = b, version4 = b, onePoint = b, tooMany = b;
  // The columns start at byte 12 with eight bytes each, so this is column 3, at byte 36. The
  // version is at byte 4 and the point count at byte 156.
  poke(nanCol, 12 + 8 * 3, std::numeric_limits<double>::quiet_NaN());
  poke(version4, 4, std::uint32_t{4});
  poke(onePoint, 156, std::uint32_t{1});
  poke(tooMany, 156, std::uint32_t{49});
  for (const Bytes& bad : {nanCol, version4, onePoint, tooMany})
    EXPECT_FALSE(vxparts::decodeEnv(bad.data(), bad.size(), back));
  for (std::size_t n = 0; n < b.size(); ++n) EXPECT_FALSE(vxparts::decodeEnv(b.data(), n, back)) << "prefix " << n;
}

TEST(EnvPreset, ClampsPointsAndReadsTheFirstVersion) {
  // Version 1, built by hand: no polarity, voicing, types or loop fields.
  Bytes v1;
  v1.insert(v1.end(), {'V', 'X', 'E', 'V'});
  put(v1, std::uint32_t{1});
  put(v1, std::uint32_t{2});
  // Version 1 has 16 columns, which puts its point count at byte 12 + 128 = 140 and its sustain
  // index at 144. A point is three floats, in the order time, level, curve.
  for (int c = 0; c < 16; ++c) put(v1, 1.0);
  put(v1, std::uint32_t{10});
  put(v1, std::int32_t{60});
  for (int i = 0; i < 10; ++i) {
    put(v1, i == 0 ? 70.0f : std::numeric_limits<float>::infinity());
    put(v1, -0.5f);
    put(v1, 3.0f);
  }
  vxparts::EnvPreset p;
  ASSERT_TRUE(vxparts::decodeEnv(v1.data(), v1.size(), p));
  EXPECT_FALSE(p.hasPolarityAndVoicing);
  EXPECT_EQ(p.shape.sustain, 9) << "a sustain index past the points lands on the last";
  EXPECT_FLOAT_EQ(p.shape.time[0], 60.0f);
  EXPECT_FLOAT_EQ(p.shape.time[1], 0.0f) << "a non-finite time becomes 0";
  EXPECT_FLOAT_EQ(p.shape.level[0], 0.0f);
  EXPECT_FLOAT_EQ(p.shape.curve[0], 1.0f);
  EXPECT_EQ(p.shape.loop, 0);
  // A negative sustain index lands on the last point too, not on the first.
  poke(v1, 12 + 128 + 4, std::int32_t{-1});
  ASSERT_TRUE(vxparts::decodeEnv(v1.data(), v1.size(), p));
  EXPECT_EQ(p.shape.sustain, 9);
}

TEST(EnvPreset, SustainAndMixChangeScaleBetweenTheTwoGroups) {
  struct Case {
    int from, to;
    double sustain, expected;
  };
  // Rows 0 to 2 hold these two columns as 0 to 100, rows 3 to 5 as 0 to 1. Crossing over divides
  // or multiplies by 100 (61.8 becomes 0.618, 0.5 becomes 50); a move within a group must leave
  // the value alone.
  for (const Case& c : {Case{0, 3, 61.8, 0.618}, Case{0, 1, 61.8, 61.8}, Case{4, 2, 0.5, 50.0}, Case{5, 3, 0.5, 0.5}}) {
    vxparts::EnvPreset p;
    p.row = static_cast<std::uint32_t>(c.from);
    p.cols[vxparts::kEnvSustainCol] = p.cols[vxparts::kEnvMixCol] = c.sustain;
    vxparts::convertEnvRange(p, c.to);
    EXPECT_DOUBLE_EQ(p.cols[vxparts::kEnvSustainCol], c.expected) << c.from << "->" << c.to;
    EXPECT_DOUBLE_EQ(p.cols[vxparts::kEnvMixCol], c.expected);
  }
}

TEST(LfoPreset, RoundTripsOlderFormsAndRefusesNonFiniteWaves) {
  vxparts::LfoPreset p;
  p.index = 2;
  for (int c = 0; c < 14; ++c) p.values.push_back(c * 0.25);
  p.hasWave = true;
  for (int i = 0; i < 512; ++i) p.wave[static_cast<std::size_t>(i)] = std::sin(i * 0.01f);
  p.steps.count = 7;
  p.steps.values[3] = 0.5f;
  const Bytes b = vxparts::encodeLfo(p);
  vxparts::LfoPreset back;
  ASSERT_TRUE(vxparts::decodeLfo(b.data(), b.size(), back));
  EXPECT_EQ(back.values, p.values);
  EXPECT_TRUE(back.hasWave);
  EXPECT_EQ(back.wave, p.wave);
  EXPECT_EQ(back.steps.count, 7);
  // A version 1 file has no step record: bytes after its wave are not one.
  Bytes v1Trailing = b;
  // `back` holds 7 steps from the decode above, so the 16 expected here shows that the step record
  // is reset and not merely left unread.
  poke(v1Trailing, 4, std::uint32_t{1});
  ASSERT_TRUE(vxparts::decodeLfo(v1Trailing.data(), v1Trailing.size(), back));
  EXPECT_EQ(back.steps.count, 16);

  Bytes nanWave = b;
  // The values end at byte 16 + 112 = 128, a four-byte wave flag follows, and the samples start at
  // 132. This hits sample 100: one bad sample refuses the whole file.
  poke(nanWave, 16 + 8 * 14 + 4 + 4 * 100, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(vxparts::decodeLfo(nanWave.data(), nanWave.size(), back));
  Bytes huge = b;
  poke(huge, 12, std::uint32_t{0xFFFFFFFF});
  EXPECT_FALSE(vxparts::decodeLfo(huge.data(), huge.size(), back)) << "a count larger than the file";
  // Fifteen values and nothing after them: the extra one is read and dropped.
  Bytes fifteen(b.begin(), b.begin() + 16 + 8 * 14);
  // The count has to be raised along with the appended value, since the reader goes by the count.
  // The first 14 values are kept, and the wave left in `back` by earlier calls must be gone.
  poke(fifteen, 12, std::uint32_t{15});
  put(fifteen, 9.0);
  ASSERT_TRUE(vxparts::decodeLfo(fifteen.data(), fifteen.size(), back));
  EXPECT_EQ(back.values, p.values);
  EXPECT_FALSE(back.hasWave);

  // Version 1 with ten values and no wave: the step record goes back to neutral.
  Bytes v1 = {'V', 'X', 'L', 'F'};
  put(v1, std::uint32_t{1});
  put(v1, std::uint32_t{0});
  put(v1, std::uint32_t{10});
  for (int c = 0; c < 10; ++c) put(v1, 0.5);
  put(v1, std::uint32_t{0});
  ASSERT_TRUE(vxparts::decodeLfo(v1.data(), v1.size(), back));
  EXPECT_EQ(back.values.size(), 10u);
  EXPECT_FALSE(back.hasWave);
  EXPECT_EQ(back.steps.count, 16);
  EXPECT_EQ(back.steps.gate[0], 1);
  EXPECT_EQ(back.steps.ratchet[31], 1);
}

TEST(MatrixPreset, BodyLengthIsCheckedBeforeAnythingIsKept) {
  const Bytes blob = {1, 2, 3, 4, 5};
  const Bytes b = vxparts::encodeMatrix(blob);
  Bytes back;
  ASSERT_TRUE(vxparts::decodeMatrix(b.data(), b.size(), back));
  EXPECT_EQ(back, blob);
  Bytes zero = b, huge = b;
  // The body length is at byte 8. 16,777,217 is 16 MiB plus one byte.
  poke(zero, 8, std::uint32_t{0});
  poke(huge, 8, std::uint32_t{16777217});
  // A marker value: a refused file must leave the caller's bytes untouched.
  back = {9};
  for (const Bytes& bad : {zero, huge, Bytes(b.begin(), b.end() - 1)}) {
    EXPECT_FALSE(vxparts::decodeMatrix(bad.data(), bad.size(), back));
    EXPECT_EQ(back, Bytes{9});
  }
}

TEST(FxPresetText, ReaderTakesLinesAsTheyCome) {
  vxparts::FxPresetText fx;
  EXPECT_FALSE(vxparts::parseFxText("VXFXP2\n", fx));
  EXPECT_FALSE(vxparts::parseFxText("VXFXP1", fx));
  ASSERT_TRUE(vxparts::parseFxText("VXFXP1\n", fx));
  EXPECT_FALSE(fx.order.has_value());
  const std::string text = "VXFXP1\n"
                           "order=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18\n"
                           "scope=10,11\n"
                           "P\tDelay Mix\t1,5\n"
                           "P\tno value tab\n"
                           "AK\t01zz\n"
                           "AD\tzz01\n"
                           "AB\t0a0B0\n";
  // The P line without a second tab adds no parameter, and the AD line, whose first pair is not
  // hex, adds no blob. That leaves AK and AB, so blobs[1] is the AB line.
  ASSERT_TRUE(vxparts::parseFxText(text, fx));
  EXPECT_FALSE(fx.order.has_value()) << "18 items change nothing";
  EXPECT_EQ(fx.scope, (std::vector<int>{10, 11}));
  ASSERT_EQ(fx.params.size(), 1u);
  EXPECT_DOUBLE_EQ(fx.params[0].second, 1.0) << "the number ends at the comma";
  ASSERT_EQ(fx.blobs.size(), 2u);
  EXPECT_EQ(fx.blobs[0].second, (std::vector<std::uint8_t>{0x01})) << "the bytes end at the first pair that is not hex";
  EXPECT_EQ(fx.blobs[1].second, (std::vector<std::uint8_t>{0x0a, 0x0b})) << "a trailing single digit is ignored";

  EXPECT_EQ(vxparts::hexOf({0x00, 0xa5, 0x3c, 0xff}), "00a53cff");

  // Leading blanks, tabs and a plus sign are accepted and reading stops at the bracket. Text that
  // does not start with a number, "nan" included, gives 0.
  EXPECT_DOUBLE_EQ(vxparts::vxStrtodC(" \t+2.5e1]"), 25.0);
  EXPECT_DOUBLE_EQ(vxparts::vxStrtodC("nan"), 0.0);
  EXPECT_DOUBLE_EQ(vxparts::vxStrtodC("abc"), 0.0);
}

TEST(FxPresetText, ArpeggiatorLinesAndOctaveLanes) {
  auto params = std::make_unique<TP>();
  TP::ArpLivePattern& live = params->arpLive[0];
  vxparts::resetArpLive(live);
  const std::string plain = vxparts::arpLine(live);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\t'), 5) << "six fields by default";
  live.level[0] = 1.0f / 3.0f;
  const std::string thirds = vxparts::arpLine(live);
  std::size_t levels = 0;
  // Steps past three tabs to the start of the fourth field, the levels; the text up to its first
  // comma is the level of step 0.
  for (int t = 0; t < 3; ++t) levels = thirds.find('\t', levels) + 1;
  EXPECT_EQ(thirds.substr(levels, thirds.find(',', levels) - levels), "0.333333") << "a level keeps six digits";
  live.level[0] = 1.0f;
  live.accent[5] = 1;
  live.length = 12;
  live.pitch[0] = 7;
  const std::string line = vxparts::arpLine(live);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 10) << "an accent needs all eleven fields";
  TP::ArpLivePattern& other = params->arpLive[1];
  vxparts::resetArpLive(other);
  vxparts::applyArpLine(line, other);
  EXPECT_EQ(other.length, 12);
  EXPECT_EQ(other.accent[5], 1);
  EXPECT_EQ(other.pitch[0], 7);

  // Sets lanes away from their defaults first, so that the short line below has something to
  // reset. Its length of 300 is held to 128, and the 0 further down is raised to 1.
  other.pitch[0] = 5;
  other.chance[0] = 50;
  other.chord[0] = 3;
  other.tie[0] = other.tie[40] = 1;
  vxparts::applyArpLine("300\t1,0\t0\t1\t0\t1", other);
  EXPECT_EQ(other.length, 128);
  EXPECT_EQ(other.on[0], 1);
  EXPECT_EQ(other.on[1], 0);
  EXPECT_EQ(other.pitch[0], 0) << "lanes the line lacks go back to their defaults";
  EXPECT_EQ(other.chance[0], 100);
  EXPECT_EQ(other.chord[0], 0);
  EXPECT_EQ(other.tie[0], 0);
  EXPECT_EQ(other.tie[40], 0) << "a step the line lacks";
  vxparts::applyArpLine("0\t1\t0\t1\t0\t1", other);
  EXPECT_EQ(other.length, 1);
  vxparts::applyArpLine("9\t1\t0", other);
  EXPECT_EQ(other.length, 1) << "fewer than six fields: ignored";

  // Octave records: arpeggiator 2 (index 2) is skipped, 9 is stored as 4.
  // Header: version 1, two steps, two records.
  const std::vector<std::uint8_t> blob = {1, 0, 2, 0, 2, /* arp 2 */ 2, 0, 3, 3, /* arp 1, live */ 0, 0, 9, 0xFB};
  // Each record is two address bytes and one signed byte per step. 0xFB is -5 and is held to -4,
  // as 9 is held to 4.
  vxarpext::applyOct(*params, blob.data(), static_cast<unsigned>(blob.size()));
  EXPECT_EQ(params->arpLive[0].octave[0], 4);
  EXPECT_EQ(params->arpLive[0].octave[1], -4);
  params->arpBank[1].slots[2].octave[0] = 2;
  const auto encoded = vxarpext::encodeOct(*params);
  // Starts from new parameters, so the octaves found afterwards can only come from the encoded
  // bytes, for the live pattern and the bank slot alike.
  auto fresh = std::make_unique<TP>();
  vxarpext::applyOct(*fresh, encoded.data(), static_cast<unsigned>(encoded.size()));
  EXPECT_EQ(fresh->arpLive[0].octave[1], -4);
  EXPECT_EQ(fresh->arpBank[1].slots[2].octave[0], 2);
}
