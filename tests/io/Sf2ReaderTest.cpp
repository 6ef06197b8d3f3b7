// The SoundFont 2 reader on files built byte by byte: stereo pairs,
// global zones, generators, presets, the refused compressed form, and
// damaged copies.
#include "io/sf2/Sf2Reader.h"
#include "io/sf2/Sf2Zones.h"

#include <gtest/gtest.h>

#include "support/Sf2Builder.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::Sf2Builder;

bool read(const Bytes& b, sf2::Patch& patch, std::string* why = nullptr) {
  std::FILE* f = fmemopen(const_cast<unsigned char*>(b.data()), b.size(), "rb");
  if (!f) return false;
  bool ok = sf2::loadFile(f, b.size(), patch, why);
  if (ok) ok = sf2::readSamples(f, patch, {});
  std::fclose(f);
  return ok;
}

Sf2Builder typical() { return testsupport::typicalSf2(); }

TEST(Sf2Reader, SamplesInstrumentsAndPresetsAsThePlayerNeedsThem) {
  sf2::Patch p;
  ASSERT_TRUE(read(typical().bytes(), p));
  ASSERT_EQ(p.samples.size(), 3u) << "the right partner joins its left, a right no left claims is mono, bad ranges are dropped";
  EXPECT_TRUE(p.samples[0].stereo);
  EXPECT_EQ(p.samples[0].left.size(), 8u) << "cut to the shorter channel";
  EXPECT_EQ(p.samples[0].right.size(), 8u);
  EXPECT_FLOAT_EQ(p.samples[0].right[1], 1100.0f / 32768.0f);
  EXPECT_EQ(p.samples[0].pitchCorrection, -5);
  EXPECT_EQ(p.samples[0].loopStart, 2);
  EXPECT_EQ(p.samples[1].sampleRate, 1000.0) << "a rate the sampler cannot play is limited";
  EXPECT_EQ(p.samples[1].loopEnd, 8);
  EXPECT_FALSE(p.samples[2].stereo);
  EXPECT_EQ(p.samples[2].name, "Orphan");

  ASSERT_EQ(p.instruments.size(), 2u) << "an instrument without a playable zone is dropped";
  const auto& pads = p.instruments[0].zones;
  ASSERT_EQ(pads.size(), 4u);
  EXPECT_FLOAT_EQ(pads[0].pan, 0.5f) << "from the global zone";
  EXPECT_EQ(pads[0].keyLo, 0x30);
  EXPECT_EQ(pads[0].keyHi, 0x3C);
  EXPECT_EQ(pads[0].attack, 0.0f);
  EXPECT_FLOAT_EQ(pads[1].pan, -0.2f);
  EXPECT_EQ(pads[1].attack, -1.0f);
  EXPECT_EQ(pads[2].sample, 0) << "a zone naming the right partner plays the stereo sample";
  EXPECT_EQ(pads[3].sample, 2);
  const auto& lead = p.instruments[1].zones[0];
  EXPECT_EQ(lead.velHi, 0x7E);
  EXPECT_FLOAT_EQ(lead.attenuation, 6.0f);
  EXPECT_FLOAT_EQ(lead.sustain, 6.0f);
  EXPECT_EQ(lead.sampleModes, 1);

  ASSERT_EQ(p.presets.size(), 3u);
  EXPECT_EQ(p.presets[0].name, "One");
  EXPECT_EQ(p.presets[1].name, "Five");
  EXPECT_EQ(p.presets[2].name, "Bank");
  EXPECT_EQ(p.presets[1].instruments, std::vector<int>{0}) << "listed once";
}

// The key scaling of the volume envelope's hold and decay is read, and a
// preset zone's amount adds to its instrument zones'.
TEST(Sf2Reader, TheEnvelopesKeyScalingIsReadAndPresetsAddToIt) {
  Sf2Builder s = typical();
  s.instruments = {{"Keyed", {{{39, 25}, {40, -40}, {53, 2}}}}};
  s.presets = {{"P", 0, 0, {{{39, 5}, {40, 10}, {41, 0}}}}, {"Plain", 1, 0, {{{41, 0}}}}};
  sf2::Patch p;
  ASSERT_TRUE(read(s.bytes(), p));
  ASSERT_EQ(p.instruments.size(), 1u);
  const sf2::Zone& own = p.instruments[0].zones[0];
  EXPECT_EQ(own.keyToHold, 25);
  EXPECT_EQ(own.keyToDecay, -40);
  const auto zones = sf2::presetZones(p, 0);
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0].keyToHold, 30);
  EXPECT_EQ(zones[0].keyToDecay, -30);
  // A preset zone that says nothing of them leaves the zone's amounts as they are.
  const auto plain = sf2::presetZones(p, 1);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].keyToHold, own.keyToHold);
  EXPECT_EQ(plain[0].keyToDecay, own.keyToDecay);
  EXPECT_EQ(plain[0].filterFc, own.filterFc);
  EXPECT_EQ(plain[0].filterQ, own.filterQ);
  EXPECT_EQ(plain[0].scaleTuning, own.scaleTuning);
}

// A preset zone's key and velocity ranges: low byte first, as written.
TEST(Sf2Reader, PresetZoneRangesAreReadLowByteFirst) {
  Sf2Builder s = typical();
  s.instruments = {{"I", {{{53, 0}}}}};
  s.presets = {{"P", 0, 0, {{{43, 36 | (72 << 8)}, {44, 20 | (100 << 8)}, {41, 0}}}}};
  sf2::Patch p;
  ASSERT_TRUE(read(s.bytes(), p));
  ASSERT_EQ(p.presets.size(), 1u);
  ASSERT_EQ(p.presets[0].zones.size(), 1u);
  const sf2::PresetZone& z = p.presets[0].zones[0];
  EXPECT_EQ(z.keyLo, 36);
  EXPECT_EQ(z.keyHi, 72);
  EXPECT_EQ(z.velLo, 20);
  EXPECT_EQ(z.velHi, 100);
}

// How banks store stereo: a left and a right half whose links name no
// partner (or a sample of the wrong side), each under its own zone and pan.
TEST(Sf2Reader, StereoHalvesWithoutAPartnerPlayAsMono) {
  Sf2Builder s;
  for (int i = 0; i < 30; ++i) s.points.push_back(static_cast<std::int16_t>(i));
  s.samples = {{"Mono", 0, 10, 0, 0, 44100, 60, 0, 0, 1},
               {"L", 10, 20, 0, 0, 44100, 60, 0, 0, 4},  // link 0 names a mono sample
               {"R", 20, 30, 0, 0, 44100, 60, 0, 0, 2}}; // no left claims it
  s.instruments = {{"Stereo", {{{17, -500}, {53, 1}}, {{17, 500}, {53, 2}}}}};
  s.presets = {{"P", 0, 0, {{{41, 0}}}}};
  sf2::Patch p;
  ASSERT_TRUE(read(s.bytes(), p));
  ASSERT_EQ(p.samples.size(), 3u);
  for (const auto& b : p.samples) EXPECT_FALSE(b.stereo) << b.name;
  const auto& zones = p.instruments[0].zones;
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(p.samples[static_cast<std::size_t>(zones[0].sample)].name, "L");
  EXPECT_FLOAT_EQ(zones[0].pan, -1.0f);
  EXPECT_EQ(p.samples[static_cast<std::size_t>(zones[1].sample)].name, "R");
  EXPECT_FLOAT_EQ(zones[1].pan, 1.0f);
}

// The pair a bank of one stereo sound holds sits last before the closing
// record; a right half two lefts both name joins the first only.
TEST(Sf2Reader, StereoPairsAtTheEndAndARightNamedTwice) {
  Sf2Builder one;
  for (int i = 0; i < 20; ++i) one.points.push_back(static_cast<std::int16_t>(i * 50));
  one.samples = {{"L", 0, 10, 0, 0, 44100, 60, 0, 1, 4}, {"R", 10, 20, 0, 0, 44100, 60, 0, 0, 2}};
  one.instruments = {{"Piano", {{{53, 0}}}}};
  one.presets = {{"P", 0, 0, {{{41, 0}}}}};
  sf2::Patch p;
  ASSERT_TRUE(read(one.bytes(), p));
  ASSERT_EQ(p.samples.size(), 1u) << "the right half joins its left";
  EXPECT_TRUE(p.samples[0].stereo);
  ASSERT_EQ(p.samples[0].right.size(), 10u);
  EXPECT_FLOAT_EQ(p.samples[0].right[1], 550.0f / 32768.0f);

  Sf2Builder two;
  for (int i = 0; i < 30; ++i) two.points.push_back(static_cast<std::int16_t>(i * 50));
  two.samples = {{"L1", 0, 10, 0, 0, 44100, 60, 0, 2, 4},
                 {"L2", 10, 20, 0, 0, 44100, 60, 0, 2, 4},
                 {"R", 20, 30, 0, 0, 44100, 60, 0, 0, 2}};
  two.instruments = {{"Pair", {{{53, 0}}, {{53, 1}}}}};
  two.presets = {{"P", 0, 0, {{{41, 0}}}}};
  sf2::Patch q;
  ASSERT_TRUE(read(two.bytes(), q));
  ASSERT_EQ(q.samples.size(), 2u);
  EXPECT_EQ(q.samples[0].name, "L1");
  EXPECT_TRUE(q.samples[0].stereo);
  EXPECT_EQ(q.samples[1].name, "L2");
  EXPECT_FALSE(q.samples[1].stereo) << "a right half is claimed once";
}

// Exclusive class 0 is no class: zones without one never cut each other off
// (else the whole bank plays one note at a time), and zones of two classes
// cut only their own.
TEST(Sf2Reader, OnlyAnExclusiveClassOfOneOrMoreCutsNotes) {
  Sf2Builder s;
  for (int i = 0; i < 10; ++i) s.points.push_back(static_cast<std::int16_t>(i * 50));
  s.samples = {{"S", 0, 10, 0, 0, 44100, 60, 0, 0, 1}};
  s.instruments = {{"Kit", {{{53, 0}}, {{57, 0}, {53, 0}}, {{57, 1}, {53, 0}}, {{57, 2}, {53, 0}}}}};
  s.presets = {{"P", 0, 0, {{{41, 0}}}}};
  sf2::Patch p;
  ASSERT_TRUE(read(s.bytes(), p));
  ASSERT_EQ(p.instruments.size(), 1u);
  const auto& zones = p.instruments[0].zones;
  ASSERT_EQ(zones.size(), 4u);
  struct Case {
    int cls;
    bool cuts;
  };
  const Case cases[] = {{0, false}, {0, false}, {1, true}, {2, true}};
  std::vector<int> groups;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    EXPECT_EQ(zones[i].exclusiveClass, cases[i].cls) << "zone " << i;
    vxnode::PolySamplerLayer::Zone out;
    const vxnode::PolySamplerLayer::Zone before = out;
    sf2::finishZone(zones[i], out);
    EXPECT_EQ(out.chokeGroup != 0, cases[i].cuts) << "zone " << i;
    EXPECT_EQ(out.offBy, out.chokeGroup) << "a class's notes cut the class's earlier notes, zone " << i;
    if (!cases[i].cuts) {
      EXPECT_EQ(out.offMode, before.offMode) << "a zone without a class ends as any note, zone " << i;
      EXPECT_EQ(out.offReleased, before.offReleased);
    } else {
      EXPECT_EQ(out.offMode, 2) << "a cut note fades over a time (mode 2), zone " << i;
      EXPECT_GT(out.offTimeMs, 0.0f);
    }
    groups.push_back(out.chokeGroup);
  }
  EXPECT_NE(groups[2], groups[3]) << "two classes, two groups";
}

// An initial cutoff of 13,500 cents or more leaves the zone unfiltered;
// just under it, or lowered by the modulation envelope, it filters.
TEST(Sf2Reader, TheFilterComesInUnderTheUnfilteredTop) {
  const struct {
    int fc, modEnvToFc;
    bool filtered;
  } kCases[] = {{13500, 0, false}, {14000, 0, false}, {13499, 0, true}, {13500, -1, true}, {13500, 600, false}};
  sf2::SampleBuffer sample;
  sample.left.assign(16, 0.0f);
  sample.sampleRate = 44100.0;
  for (const auto& c : kCases) {
    sf2::Zone z;
    z.filterFc = c.fc;
    z.modEnvToFilterFc = c.modEnvToFc;
    const vxnode::PolySamplerLayer::ZoneArgs a = sf2::zoneArgs(z, sample, 16);
    EXPECT_EQ(a.filterType != vxnode::PolySamplerLayer::ZoneArgs{}.filterType, c.filtered) << c.fc << " " << c.modEnvToFc;
  }
}

TEST(Sf2Reader, RefusesWhatItCannotPlayWithAReason) {
  sf2::Patch p;
  std::string why;
  Sf2Builder s = typical();
  s.withPresets = false;
  ASSERT_TRUE(read(s.bytes(), p));
  EXPECT_TRUE(p.presets.empty());
  EXPECT_EQ(p.instruments.size(), 2u);

  s = typical();
  s.version = 3;
  EXPECT_FALSE(read(s.bytes(), p, &why));
  EXPECT_EQ(why, "compressed SoundFont files (version 3) are not supported");
  EXPECT_TRUE(p.samples.empty());
  s = typical();
  s.samples[2].type = 0x11;
  EXPECT_FALSE(read(s.bytes(), p, &why));
  EXPECT_EQ(why, "compressed SoundFont samples are not supported");
  Bytes wrong = typical().bytes();
  std::memcpy(wrong.data() + 8, "sfbx", 4);
  EXPECT_FALSE(read(wrong, p, &why));
  EXPECT_EQ(why, "not a SoundFont file");
  EXPECT_FALSE(sf2::load("/nonexistent/x.sf2", p, &why));
  EXPECT_EQ(why, "the file cannot be opened");
  testsupport::TempDir folder;
  EXPECT_FALSE(sf2::load(folder.path(), p, &why));
  EXPECT_EQ(why, "it is a folder, not a file");
  // A copy cut off before its lists says so, with what it holds.
  const Bytes whole = typical().bytes();
  const std::size_t half = whole.size() / 2;
  EXPECT_FALSE(read(Bytes(whole.begin(), whole.begin() + static_cast<long>(half)), p, &why));
  EXPECT_EQ(why, "the SoundFont is cut short (" + std::to_string(half) + " of " + std::to_string(whole.size()) + " bytes)");
}

// Each list a sample needs, missing (its id renamed, the file whole): the
// load is refused and says which lists it lacks, not that it holds nothing.
TEST(Sf2Reader, AFileWithoutARequiredListSaysSo) {
  const Bytes whole = typical().bytes();
  const std::string text(whole.begin(), whole.end());
  for (const auto& [id, list] : {std::pair{"smpl", "sdta"}, {"shdr", "pdta"}, {"inst", "pdta"}, {"ibag", "pdta"},
                                 {"igen", "pdta"}}) {
    const std::size_t at = text.find(id, text.find(list));
    ASSERT_NE(at, std::string::npos) << id;
    Bytes b = whole;
    std::memcpy(b.data() + at, "junk", 4);
    sf2::Patch p;
    std::string why;
    EXPECT_FALSE(read(b, p, &why)) << id;
    EXPECT_EQ(why, "the SoundFont lacks its sample or instrument lists") << id;
    EXPECT_TRUE(p.samples.empty()) << id;
  }
}

namespace {

// The file with chunk `id` cut to its first `keep` bytes, the sizes of the
// list holding it and of the RIFF brought along.
Bytes cutChunk(Bytes b, const char* id, std::uint32_t keep) {
  auto get32 = [&](std::size_t o) {
    return static_cast<std::uint32_t>(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<std::uint32_t>(b[o + 3]) << 24);
  };
  auto put32 = [&](std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
  };
  const std::string whole(b.begin(), b.end());
  const std::size_t at = whole.find(id), list = whole.rfind("LIST", at);
  const std::uint32_t cut = get32(at + 4) - keep;
  put32(at + 4, keep);
  b.erase(b.begin() + static_cast<long>(at + 8 + keep), b.begin() + static_cast<long>(at + 8 + keep + cut));
  put32(4, get32(4) - cut);
  put32(list + 4, get32(list + 4) - cut);
  return b;
}

} // namespace

// Lists too short for what they hold: a version chunk of two bytes says
// nothing of the version, and an empty preset bag list reads as no presets.
TEST(Sf2Reader, ListsCutShortAreReadAsFarAsTheyGo) {
  sf2::Patch p, none;
  std::string why;
  EXPECT_TRUE(read(cutChunk(typical().bytes(), "ifil", 2), p, &why)) << why;
  EXPECT_EQ(p.presets.size(), 3u);
  Sf2Builder bare = typical();
  bare.withPresets = false;
  ASSERT_TRUE(read(bare.bytes(), none));
  ASSERT_TRUE(read(cutChunk(typical().bytes(), "pbag", 0), p, &why)) << why;
  EXPECT_EQ(p.presets.size(), none.presets.size());
  ASSERT_TRUE(read(cutChunk(typical().bytes(), "pgen", 0), p, &why)) << why;
  EXPECT_EQ(p.presets.size(), none.presets.size());
}

TEST(Sf2Reader, DamagedCopiesAreReadOrRefusedNeverACrash) {
  const Bytes whole = typical().bytes();
  for (std::size_t n = 0; n < whole.size(); ++n) {
    sf2::Patch p;
    std::string why;
    if (!read(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)), p, &why)) continue;
    for (const auto& s : p.samples) EXPECT_EQ(s.left.size(), s.frames());
  }
  for (std::size_t i = 0; i < whole.size(); ++i)
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      Bytes b = whole;
      b[i] ^= flip;
      sf2::Patch p;
      if (!read(b, p)) continue;
      for (const auto& ins : p.instruments)
        for (const auto& z : ins.zones) ASSERT_LT(static_cast<std::size_t>(z.sample), p.samples.size());
      for (const auto& pr : p.presets)
        for (int k : pr.instruments) ASSERT_LT(static_cast<std::size_t>(k), p.instruments.size());
    }
}

} // namespace
