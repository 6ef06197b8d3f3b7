// Pads: their sounds through a state save and restore, the zone a pad hit
// finds, WAV exports of every pad, and slice editing retargeting pad zones.
#include "SamplerToolsFixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/sampler/PadSound.h"
#include "framework/plugin/IByteChunk.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

using namespace toolstest;

// The count is passed on negated, so 4 becomes a call with -4 and the callers then expect four
// zones. A sample has to be loaded first. ASSERT_EQ returns from this helper only: if the job does
// not start, the calling test still runs on and fails at its own zone checks.
void sliceIntoPads(Rig& rig, float pieces) {
  ASSERT_EQ(rig.plug.startSliceJob(-pieces, 50.0f), 1);
  rig.waitForJobs();
  rig.plug.OnIdle();
}

TEST(PadRecords, PadSoundsSurviveAStateSaveAndRestore) {
  Rig a;
  a.loadSample(ramp(48000));
  sliceIntoPads(a, 4);
  {
    Layer::WriteLock w(a.layer);
    // Zones are edited by copy: read one, change the copy, and hand it back with setZone while the
    // write lock is held. The enclosing braces release the lock before the state is saved.
    Layer::Zone z = *a.layer.zoneAt(2);
    z.hasPadSound = 1;
    z.attackMs = 25.0f;
    z.chokeGroup = 3;
    z.filterType = 1;
    z.cutoffHz = 800.0f;
    a.layer.setZone(2, z);
  }
  iplug::IByteChunk chunk;
  ASSERT_TRUE(a.plug.SerializeState(chunk));

  Rig b; // the same sample sliced the same way, without pad sounds
  b.loadSample(ramp(48000));
  sliceIntoPads(b, 4);
  ASSERT_GT(b.plug.UnserializeState(chunk, 0), 0);
  const auto zones = b.zones();
  ASSERT_EQ(zones.size(), 4u);
  EXPECT_EQ(zones[2].hasPadSound, 1);
  EXPECT_EQ(zones[2].attackMs, 25.0f);
  EXPECT_EQ(zones[2].chokeGroup, 3);
  EXPECT_EQ(zones[2].filterType, 1);
  EXPECT_EQ(zones[2].cutoffHz, 800.0f);
  // A neighbour without a pad sound stays without one, so the record landed on its own zone rather
  // than on the whole set.
  EXPECT_EQ(zones[1].hasPadSound, 0);

  // Saved again with no zones: the restored block is kept whole.
  Rig c;
  // Rig c has no sample and no zones, so the records in the chunk match nothing here. They still
  // have to come out again in the next save, which rig d then applies to real zones.
  ASSERT_GT(c.plug.UnserializeState(chunk, 0), 0);
  iplug::IByteChunk again;
  ASSERT_TRUE(c.plug.SerializeState(again));
  Rig d;
  d.loadSample(ramp(48000));
  sliceIntoPads(d, 4);
  ASSERT_GT(d.plug.UnserializeState(again, 0), 0);
  EXPECT_EQ(d.zones()[2].attackMs, 25.0f);
}

// Two zones of an instrument file may share their sample and keys (layers
// told apart by velocity): a pad sound comes back to the zone it was set on.
TEST(PadRecords, APadSoundOnAnInstrumentZoneComesBackToThatZone) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/a.wav", testsupport::sine(220, 48000, 4800, 0.5));
  const std::string sfz = dir.path() + "/layers.sfz";
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before loadSfz reads it. The regions differ in velocity range (up to 63, from 64 up) and
  // in volume, but not in sample or keys.
  std::ofstream(sfz) << "<region> sample=a.wav lokey=0 hikey=127 hivel=63 volume=-6\n"
                        "<region> sample=a.wav lokey=0 hikey=127 lovel=64\n";
  // Both zones get their turn, because a restore that simply took the first zone with a matching
  // sample and keys would pass for zone 0 and fail for zone 1.
  for (int padded : {0, 1}) {
    Rig a;
    ASSERT_EQ(a.plug.loadSfz(sfz, true, false, false, -1, 255), 2);
    {
      Layer::WriteLock w(a.layer);
      Layer::Zone z = *a.layer.zoneAt(padded);
      z.hasPadSound = 1;
      z.attackMs = 25.0f;
      a.layer.setZone(padded, z);
    }
    const Bytes chunk = save(a.plug);
    Rig b;
    restore(b, chunk);
    b.waitForJobs();
    const auto zones = b.zones();
    ASSERT_EQ(zones.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const Layer::Zone& z = zones[static_cast<std::size_t>(i)];
      // The zone is recognised by its velocity range, not by its index in the restored list. The
      // upper layer starts at 64 of 127, about half, so 0.25 separates the two. With padded 1, the
      // lower zone gives false == true and must have no pad sound, while the upper gives true ==
      // true and must have it.
      const bool wanted = (z.velLo > 0.25f) == (padded == 1);
      EXPECT_EQ(z.hasPadSound, wanted ? 1 : 0) << "pad on zone " << padded << ", zone " << i;
      EXPECT_EQ(z.attackMs == 25.0f, wanted) << "pad on zone " << padded << ", zone " << i;
    }
  }
}

// Lowest byte first: 0x01020304 is appended as 04 03 02 01. withPadBlocks reads lengths back with
// memcpy, which gives the same number on a little-endian host.
void putU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A block is a four-byte tag without a terminator, a four-byte length and the payload. The length
// leaves out the 8 header bytes, so a 10-byte payload adds 18 bytes and stores 10.
void putBlock(Bytes& out, const char tag[4], const Bytes& payload) {
  out.insert(out.end(), tag, tag + 4);
  putU32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

// The chunk with its one pad-sound sub-block replaced by the given ones
// (the trailer is the chunk's last section).
Bytes withPadBlocks(const Bytes& chunk, const std::vector<Bytes>& padBlocks) {
  // Holding the chunk's size in this variable means that no trailer has been found.
  std::size_t at = chunk.size();
  std::uint32_t L = 0;
  // The search runs backwards from the last place where an 8-byte header fits, because the trailer
  // is at the end. The subtraction is unsigned, so the chunk must have at least 8 bytes.
  for (std::size_t p = chunk.size() - 8; p > 0; --p)
    if (std::memcmp(chunk.data() + p, "VXTR", 4) == 0) {
      std::memcpy(&L, chunk.data() + p + 4, 4);
      // The tag's four bytes could also turn up inside other data, so a match counts only if its
      // length ends exactly at the end of the chunk. In a chunk of 1000 bytes, a trailer at 900
      // must state a length of 92.
      if (p + 8 + L == chunk.size()) {
        at = p;
        break;
      }
    }
  // A function that returns a value cannot use ASSERT. Without a trailer the loop below does not
  // run, and the result is the whole chunk followed by a new trailer holding just the given
  // blocks.
  EXPECT_LT(at, chunk.size()) << "no trailer";
  Bytes area;
  for (std::size_t o = at + 8; o + 8 <= chunk.size();) {
    std::uint32_t n = 0;
    std::memcpy(&n, chunk.data() + o + 4, 4);
    // Sub-blocks with other tags are copied whole, header included, in their old order. The given
    // pad blocks then follow them at the end of the area.
    if (std::memcmp(chunk.data() + o, "VXPZ", 4) != 0) area.insert(area.end(), chunk.data() + o, chunk.data() + o + 8 + n);
    o += 8 + n;
  }
  for (const Bytes& b : padBlocks) putBlock(area, "VXPZ", b);
  Bytes out(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(at));
  // Writing the trailer through putBlock recomputes its length, so it again ends exactly where the
  // chunk ends although the area has grown or shrunk.
  putBlock(out, "VXTR", area);
  return out;
}

// Pad sounds may come in several sub-blocks: each adds its records, and one
// that cannot be read adds none and takes none away.
TEST(PadRecords, EveryPadSoundSubBlockOfAStateApplies) {
  Rig a;
  a.loadSample(ramp(48000));
  sliceIntoPads(a, 4);
  // The two attack times differ, so records applied to each other's zones would show up.
  for (auto [zone, attack] : {std::pair{1, 40.0f}, std::pair{2, 25.0f}}) {
    Layer::WriteLock w(a.layer);
    Layer::Zone z = *a.layer.zoneAt(zone);
    z.hasPadSound = 1;
    z.attackMs = attack;
    a.layer.setZone(zone, z);
  }
  std::vector<vxpadsound::Rec> recs;
  // The order given to recordOf is the number of earlier zones with an empty source path. It has
  // to advance for zones without a pad sound too, which is why the increment is outside that
  // condition and comes after the record is made.
  int order = 0;
  for (const Layer::Zone& z : a.zones()) {
    if (z.hasPadSound) recs.push_back(vxpadsound::recordOf(z, order));
    if (z.sourcePath.empty()) ++order;
  }
  ASSERT_EQ(recs.size(), 2u);
  // One record per block, so neither block alone can satisfy the checks on both zones.
  const Bytes first = vxpadsound::encode({recs[0]}), second = vxpadsound::encode({recs[1]});
  // Seven bytes cut from the front of a valid block serve as the one that cannot be read.
  const Bytes broken(first.begin(), first.begin() + 7);
  const Bytes chunk = save(a.plug);

  // The second case puts a broken block between the good ones and another at the end: the first
  // must not stop the reading of what follows, and the last must not undo what was already read.
  struct Case {
    const char* what;
    std::vector<Bytes> blocks;
  } cases[] = {{"two blocks", {first, second}}, {"two blocks and a broken one", {first, broken, second, broken}}};
  for (const Case& c : cases) {
    Rig b;
    b.loadSample(ramp(48000));
    sliceIntoPads(b, 4);
    restore(b, withPadBlocks(chunk, c.blocks));
    const auto zones = b.zones();
    ASSERT_EQ(zones.size(), 4u) << c.what;
    EXPECT_EQ(zones[1].hasPadSound, 1) << c.what;
    EXPECT_EQ(zones[1].attackMs, 40.0f) << c.what;
    EXPECT_EQ(zones[2].hasPadSound, 1) << c.what;
    EXPECT_EQ(zones[2].attackMs, 25.0f) << c.what;
    EXPECT_EQ(zones[3].hasPadSound, 0) << c.what;
  }
}

TEST(PadZones, APadHitFindsTheNarrowestZone) {
  Rig rig;
  rig.loadSample(ramp(1000)); // zone 0: the whole keyboard
  // One block of audio is shared by the three zones added below, which differ only in their keys.
  auto block = Layer::makeBlock(ramp(1000), {}, false);
  Layer::ZoneArgs one;
  one.keyLo = one.keyHi = 40;
  Layer::ZoneArgs oct;
  oct.keyLo = 34;
  oct.keyHi = 46;
  rig.layer.addZoneSharing(block, oct);  // 1
  rig.layer.addZoneSharing(block, one);  // 2
  rig.layer.addZoneSharing(block, one);  // 3: as narrow, later
  // All four zones cover key 40. Zones 2 and 3 are both one key wide, against 13 keys for zone 1,
  // and the earlier of the two equals wins.
  EXPECT_EQ(rig.plug.padZoneForNote(40, 0), 2);
  // Key 41 lies outside the one-key zones, so the 13-key zone from 34 to 46 is the narrowest left.
  // Key 90 below is covered by zone 0 alone.
  EXPECT_EQ(rig.plug.padZoneForNote(41, 127), 1);
  EXPECT_EQ(rig.plug.padZoneForNote(90, 64), 0);
  // The busy flag is set by hand, so no real load has to be timed. The lookup answers -1, meaning
  // no zone, although key 40 gave zone 2 a moment ago.
  vxtest::samplerBook(rig.plug).loading = true;
  EXPECT_EQ(rig.plug.padZoneForNote(40, 100), -1) << "never waits for a busy sampler";
  vxtest::samplerBook(rig.plug).loading = false;
}

// A file dropped on a key of an empty sampler becomes its one kit zone there,
// marked as a kit file as a drop beside other zones is.
TEST(PadZones, AFileDroppedOnAKeyOfAnEmptySamplerIsItsOneKitZone) {
  Rig rig;
  testsupport::TempDir dir;
  const std::string wav = testsupport::writeWav(dir.path() + "/snare.wav", ramp(2000, 1e-4f));
  ASSERT_EQ(rig.layer.zoneCount(), 0);
  ASSERT_TRUE(rig.plug.sampler().dropFileAtKey(wav, 38));
  // The drop only starts the work, so the zone list is read after the jobs are done.
  rig.waitForJobs();
  const std::vector<Layer::Zone> zones = rig.zones();
  ASSERT_EQ(zones.size(), 1u);
  const Layer::Zone& z = zones[0];
  EXPECT_EQ(z.keyLo, 38);
  EXPECT_EQ(z.keyHi, 38);
  EXPECT_EQ(z.rootKey, 38);
  EXPECT_EQ(z.groupId, 1);
  EXPECT_EQ(z.sourcePath, wav);
  EXPECT_EQ(z.kitFile, 1);
  EXPECT_EQ(z.noExtend, 1);
}

TEST(PadExport, EveryPadIsWrittenInKeyOrder) {
  Rig rig;
  testsupport::TempDir dir;
  EXPECT_EQ(rig.plug.padExportStem(), "pad") << "no single source sample";
  auto block = Layer::makeBlock(ramp(3000), {}, false);
  // The zones are added as keys 38, 36, 37, so the order of the zone list and the order of the
  // keys disagree. Key 36 plays from frame 0, key 37 from 1000 and key 38 from 2000.
  for (auto [key, start] : {std::pair{38, 2000}, std::pair{36, 0}, std::pair{37, 1000}}) {
    Layer::ZoneArgs a;
    a.keyLo = a.keyHi = a.root = key;
    a.start = start;
    a.end = start + 1000;
    rig.layer.addZoneSharing(block, a);
  }
  EXPECT_EQ(rig.plug.exportAllPads(dir.path(), 32), 3);
  for (int n = 1; n <= 3; ++n) {
    std::vector<float> l, r;
    double rate = 0.0;
    const std::string path = dir.path() + "/pad_00" + std::to_string(n) + ".wav";
    ASSERT_TRUE(Corvalith::readWavToBuffers(path.c_str(), l, r, rate)) << path;
    ASSERT_EQ(l.size(), 1000u);
    // The ramp rises by 1e-5 a frame, so the first value tells which slice a file holds. File 2
    // must be key 37, which starts at frame 1000 with the value 0.01.
    EXPECT_FLOAT_EQ(l[0], 1e-5f * 1000.0f * static_cast<float>(n - 1)) << "file " << n << " is key " << 35 + n;
  }
  EXPECT_EQ(rig.plug.exportAllPads("", 32), 0);

  // Copies go to the "_osc" folder of the pad export folder in the user's folder.
  const std::string copies = vxapp::SamplerDesk::padCopyDir_();
  ASSERT_FALSE(copies.empty());
  EXPECT_EQ(std::filesystem::path(copies).parent_path(), std::filesystem::path(Corvalith::padExportDir()));
  EXPECT_EQ(std::filesystem::path(copies).parent_path().filename(), "Pads");
  rig.plug.copyZoneToMini(1, "");
  EXPECT_TRUE(std::filesystem::exists(copies + "/pad_z1_mini.wav"));
  // Oscillators are counted from 0 in the call, so 3 is past the last one. File names count from
  // 1: the copy to index 2 below is written as pad_z1_3.wav.
  EXPECT_FALSE(rig.plug.copyZoneToOsc(1, 3, false, "")) << "no fourth oscillator";
  // Each copy switches its own oscillator's source, and only that one's.
  constexpr int kSource[3] = {1015, 1016, 1017};
  constexpr int kSample = 1, kWavetable = 0;
  // Read before any copy to an oscillator succeeds, so the checks at the end can tell whether
  // oscillator 1 was touched by copies meant for the other two.
  const double firstSource = rig.plug.GetParam(kSource[0])->Value();
  const double firstWave = rig.plug.GetParam(Corvalith::kWaveParams[0])->Value();
  rig.plug.copyZoneToOsc(1, 2, false, "");
  EXPECT_TRUE(std::filesystem::exists(copies + "/pad_z1_3.wav"));
  EXPECT_EQ(rig.plug.GetParam(kSource[2])->Value(), kSample) << "oscillator 3 plays the pad";
  // Oscillator 2 is first set to a sample, so finding the wavetable source afterwards proves that
  // the copy switched it.
  rig.plug.GetParam(kSource[1])->Set(kSample);
  EXPECT_TRUE(rig.plug.copyZoneToOsc(1, 1, true, ""));
  EXPECT_EQ(rig.plug.GetParam(kSource[1])->Value(), kWavetable) << "oscillator 2 plays the pad as a wavetable";
  EXPECT_EQ(rig.plug.GetParam(kSource[0])->Value(), firstSource) << "oscillator 1 keeps its source";
  EXPECT_NE(rig.plug.GetParam(Corvalith::kWaveParams[1])->Value(), firstWave) << "oscillator 2 plays the copied table";
  EXPECT_EQ(rig.plug.GetParam(Corvalith::kWaveParams[0])->Value(), firstWave) << "oscillator 1 keeps its wave";
}

// A copied pad is heard at once: its oscillator plays the copy from the
// table's first frame, a granular source that follows keeps following (now
// the copy), any other source becomes the plain table or sample, and the
// mini sampler copy switches the noise layer to its sample.
TEST(PadExport, ACopiedPadIsWhatItsOscillatorPlaysNext) {
  enum { kWt = 0, kSmp = 1, kGranWt = 2, kGranSmp = 3, kGranWtFollow = 4, kGranSmpFollow = 5 };
  constexpr int kSource[3] = {1015, 1016, 1017};
  constexpr int kWtPos[3] = {211, 212, 213};
  constexpr int kNoiseType = 288;
  constexpr double kCustomTable = 22.0, kNoiseSample = 11.0;
  // Each row gives the source before and after a copy. For a table, both following sources end as
  // kGranWtFollow and the rest as kWt; for a sample they end as kGranSmpFollow and kSmp. So a
  // following granular sample (5) that receives a table becomes 4.
  struct Case {
    int osc;
    bool asTable;
    int sourceBefore, sourceAfter;
  } cases[] = {
      {0, true, kSmp, kWt},
      {1, true, kGranWt, kWt},
      {2, true, kGranWtFollow, kGranWtFollow},
      {0, true, kGranSmpFollow, kGranWtFollow},
      {1, false, kWt, kSmp},
      {2, false, kGranSmp, kSmp},
      {0, false, kGranWtFollow, kGranSmpFollow},
      {1, false, kGranSmpFollow, kGranSmpFollow},
  };
  Rig rig;
  auto block = Layer::makeBlock(ramp(3000), {}, false);
  Layer::ZoneArgs a;
  a.keyLo = a.keyHi = a.root = 36;
  a.start = 0;
  a.end = 3000;
  const int zone = rig.layer.addZoneSharing(block, a);
  for (const Case& c : cases) {
    const auto o = static_cast<std::size_t>(c.osc);
    rig.plug.GetParam(kSource[o])->Set(c.sourceBefore);
    // Position 0.7 and wave 3.0 differ from what a table copy must leave (0.0 and the custom
    // table). A sample copy must leave both as they are, so neither outcome can pass by accident.
    rig.plug.GetParam(kWtPos[o])->Set(0.7);
    rig.plug.GetParam(Corvalith::kWaveParams[o])->Set(3.0);
    ASSERT_TRUE(rig.plug.copyZoneToOsc(zone, c.osc, c.asTable, "")) << c.osc << " " << c.sourceBefore;
    rig.waitForJobs();
    EXPECT_EQ(rig.plug.GetParam(kSource[o])->Value(), c.sourceAfter) << c.osc << " " << c.sourceBefore;
    EXPECT_EQ(rig.plug.GetParam(Corvalith::kWaveParams[o])->Value(), c.asTable ? kCustomTable : 3.0) << c.osc;
    EXPECT_EQ(rig.plug.GetParam(kWtPos[o])->Value(), c.asTable ? 0.0 : 0.7) << c.osc;
  }
  rig.plug.GetParam(kNoiseType)->Set(2.0);
  ASSERT_TRUE(rig.plug.copyZoneToMini(zone, ""));
  rig.waitForJobs();
  EXPECT_EQ(rig.plug.GetParam(kNoiseType)->Value(), kNoiseSample) << "the noise layer plays the copy";
}

// A copy the noise loader refuses (over four minutes) leaves the noise layer
// as it was, as the message the editor shows says.
TEST(PadExport, ARefusedMiniSamplerCopyPutsTheNoiseTypeBack) {
  constexpr int kNoiseType = 288;
  Rig rig;
  // At 48 kHz four minutes are 240 * 48,000 = 11,520,000 frames, so this block is a single frame
  // over the limit.
  auto block = Layer::makeBlock(std::vector<float>(11'520'001, 0.25f), {}, false);
  Layer::ZoneArgs a;
  a.keyLo = a.keyHi = a.root = 36;
  a.start = 0;
  a.end = 11'520'001;
  const int zone = rig.layer.addZoneSharing(block, a);
  // Two starting types are tried because putting back a fixed default would pass for the first and
  // fail for the second.
  for (const double before : {0.0 /* White, the default */, 7.0}) {
    rig.plug.GetParam(kNoiseType)->Set(before);
    ASSERT_TRUE(rig.plug.copyZoneToMini(zone, ""));
    EXPECT_EQ(rig.plug.GetParam(kNoiseType)->Value(), 11.0) << "the noise layer is set to play the copy";
    // The copy call has already switched the type, before the loader gave its verdict. The loader
    // must finish first and OnIdle run after it; the message and the old type are checked only
    // then.
    rig.plug.noiseLoader().waitIdle();
    rig.plug.OnIdle();
    EXPECT_EQ(rig.plug.statusBannerLast(), vxio::NoiseSampleLoader::kTooLongMessage);
    EXPECT_EQ(rig.plug.GetParam(kNoiseType)->Value(), before) << "the noise type the copy replaced";
  }
}

// True when every byte sequence of the text is a whole UTF-8 character.
bool wholeUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the length: 0xE3 shifted right by 4 is 0xE, so three
    // bytes. A byte that cannot start a character gives 0 and fails the text.
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // The bytes after the first must have the form 10xxxxxx. Only lengths and this form are
    // checked, not whether the code point is a valid one.
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

TEST(PadExport, ALongSampleNameIsCutBetweenItsCharacters) {
  // The stem of the loaded sample names the files; past 80 bytes it is cut
  // at the last whole character, so the file manager shows no broken one.
  struct Case {
    const char* glyph; // one character, repeated past the cut
    // The cut falls on the last character that ends within 80 bytes. Three-byte characters fit 26
    // times, which is 78 bytes, as a 27th would end at 81. Lengths of one, two and four divide 80
    // evenly and keep all of it.
    std::size_t kept;  // bytes of the stem the files keep
  } cases[] = {{"a", 80}, {"\xC3\xA9", 80}, {"\xE3\x83\xB4", 78}, {"\xF0\x9F\x8E\xB9", 80}, {"\xE2\x82\xAC", 78}};
  for (const Case& c : cases) {
    Rig rig;
    testsupport::TempDir dir;
    std::string stem;
    while (stem.size() < 100) stem += c.glyph;
    {
      // The stem comes from the book's source path, so setting that path under its mutex is enough
      // and no file of this name has to exist.
      auto& book = vxtest::samplerBook(rig.plug);
      std::lock_guard<std::mutex> lock(book.nameMutex);
      book.sourcePath = "/tmp/" + stem + ".wav";
    }
    Layer::ZoneArgs a;
    a.keyLo = a.keyHi = a.root = 36;
    a.start = 0;
    a.end = 500;
    rig.layer.addZoneSharing(Layer::makeBlock(ramp(500), {}, false), a);
    ASSERT_EQ(rig.plug.exportAllPads(dir.path(), 16), 1) << c.glyph;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], stem.substr(0, c.kept) + "_001.wav");
    EXPECT_TRUE(wholeUtf8(names[0])) << names[0];
  }
}

TEST(SliceEdits, EdgesSplitsAndDeletesKeepTheListOrderedAndMoveTheirPads) {
  Rig rig;
  auto block = Layer::makeBlock(ramp(2000), {}, false);
  // Ranges run from the first frame up to, but not including, the end frame. The result ok says
  // whether the edit was accepted; an edge held back to a legal place still counts as accepted.
  struct Case {
    const char* what;
    std::vector<vxnode::SliceRange> before;
    std::function<bool(Corvalith&)> edit;
    bool ok;
    std::vector<vxnode::SliceRange> after;
  };
  // An edge stops where its slice would fall below one frame, and at the block's 2000 frames. A
  // linked start also moves the end of the slice before it, which keeps a frame too: a start of 0
  // becomes 1, and 900 becomes 199. A split in a gap makes a slice up to the next start, so 700
  // between 500 and 1500 gives 700 to 1500; a one-frame gap is refused.
  const std::vector<Case> cases = {
      {"split inside", {{0, 1000}}, [](Corvalith& p) { return p.addSliceAt(400); }, true, {{0, 400}, {400, 1000}}},
      {"a gap of one frame", {{0, 1000}, {1001, 2000}}, [](Corvalith& p) { return p.addSliceAt(1000); }, false,
       {{0, 1000}, {1001, 2000}}},
      {"fill a gap", {{0, 500}, {1500, 2000}}, [](Corvalith& p) { return p.addSliceAt(700); }, true,
       {{0, 500}, {700, 1500}, {1500, 2000}}},
      {"on a start", {{0, 500}, {500, 900}}, [](Corvalith& p) { return p.addSliceAt(500); }, false, {{0, 500}, {500, 900}}},
      {"linked start", {{0, 100}, {100, 200}}, [](Corvalith& p) { return p.setSliceEdge(1, false, 150, true); }, true,
       {{0, 150}, {150, 200}}},
      {"linked start to 0", {{0, 100}, {100, 200}}, [](Corvalith& p) { return p.setSliceEdge(1, false, 0, true); }, true,
       {{0, 1}, {1, 200}}},
      {"first start linked", {{0, 100}, {100, 200}}, [](Corvalith& p) { return p.setSliceEdge(0, false, 150, true); },
       true, {{99, 100}, {100, 200}}},
      {"end edge", {{0, 100}}, [](Corvalith& p) { return p.setSliceEdge(0, true, 5000, false); }, true, {{0, 2000}}},
      {"end onto its start", {{50, 100}}, [](Corvalith& p) { return p.setSliceEdge(0, true, 50, false); }, true,
       {{50, 51}}},
      {"end before its start", {{50, 100}}, [](Corvalith& p) { return p.setSliceEdge(0, true, 10, false); }, true,
       {{50, 51}}},
      {"start onto its end", {{50, 100}}, [](Corvalith& p) { return p.setSliceEdge(0, false, 100, false); }, true,
       {{99, 100}}},
      {"linked start past its end", {{0, 100}, {100, 200}},
       [](Corvalith& p) { return p.setSliceEdge(1, false, 900, true); }, true, {{0, 199}, {199, 200}}},
      {"delete", {{0, 100}, {100, 200}}, [](Corvalith& p) { return p.deleteSlice(0); }, true, {{100, 200}}},
      {"delete out of range", {{0, 100}}, [](Corvalith& p) { return p.deleteSlice(3); }, false, {{0, 100}}},
  };
  for (const Case& c : cases) {
    rig.plug.sampler().setSlices(block, kRate, c.before);
    EXPECT_EQ(c.edit(rig.plug), c.ok) << c.what;
    EXPECT_EQ(rig.plug.sliceSnapshot(), c.after) << c.what;
  }

  // A split retargets the slice's pad; mapping caps at 128 pads.
  rig.plug.sampler().setSlices(block, kRate, {{0, 1000}, {1000, 2000}});
  ASSERT_EQ(rig.plug.mapSlicesToPads(), 2);
  ASSERT_TRUE(rig.plug.addSliceAt(400));
  // The pad ended at frame 1000 when it was mapped. The split shortened its slice to 0..400, and
  // the pad followed without a new mapping.
  EXPECT_EQ(rig.zones()[0].endFrame, 400);
  std::vector<vxnode::SliceRange> many;
  // 200 slices of 10 frames fill the 2000-frame block exactly and exceed the pad limit by 72.
  for (int i = 0; i < 200; ++i) many.emplace_back(i * 10, i * 10 + 10);
  rig.plug.sampler().setSlices(block, kRate, many);
  EXPECT_EQ(rig.plug.mapSlicesToPads(), 128);
  EXPECT_EQ(rig.plug.samplerZoneCountNonSlice(), 0);
  // No slices: nothing is mapped and the pads stay.
  rig.plug.sampler().setSlices(block, kRate, {});
  EXPECT_EQ(rig.plug.mapSlicesToPads(), 0);
  EXPECT_EQ(rig.plug.mapStatus(), 2);
  EXPECT_EQ(rig.zones().size(), 128u);
}

TEST(SliceEdits, ASliceOnAKeyReplacesOnlyTheZonesThatCoverIt) {
  Rig rig;
  auto block = Layer::makeBlock(ramp(2000), {}, false);
  auto other = Layer::makeBlock(ramp(500), {}, false);
  struct Existing {
    int lo, hi;
    bool kept;
  };
  // Key 40 lies in three of these ranges. The zones 41 to 60 and 20 to 39 stop one key short of it
  // on either side, so they must stay.
  const Existing existing[] = {{30, 50, false}, {40, 40, false}, {41, 60, true}, {20, 39, true}, {0, 127, false}};
  for (const Existing& e : existing) {
    Layer::ZoneArgs a;
    a.keyLo = e.lo;
    a.keyHi = e.hi;
    rig.layer.addZoneSharing(other, a);
  }
  rig.plug.sampler().setSlices(block, kRate, {{0, 700}, {700, 2000}});
  ASSERT_TRUE(rig.plug.assignSliceToKey(1, 40));
  const auto zones = rig.zones();
  std::vector<std::pair<int, int>> keys;
  for (const auto& z : zones) keys.emplace_back(z.keyLo, z.keyHi);
  // The expected list keeps the survivors in their old order and puts the new zone last: 41 to 60,
  // 20 to 39, then 40 to 40. The checks on the last zone below rely on this.
  std::vector<std::pair<int, int>> want;
  for (const Existing& e : existing)
    if (e.kept) want.emplace_back(e.lo, e.hi);
  want.emplace_back(40, 40);
  EXPECT_EQ(keys, want) << "the zones over key 40 gave way, the others stayed";
  ASSERT_FALSE(zones.empty());
  // The new zone points at the same block as the slice list, so its start and end are frames of
  // the whole source.
  EXPECT_EQ(zones.back().block, block);
  EXPECT_EQ(zones.back().startFrame, 700);
  EXPECT_EQ(zones.back().endFrame, 2000);
  EXPECT_EQ(zones.back().rootKey, 40);

  // The same key again: the first slice takes the place of the second.
  ASSERT_TRUE(rig.plug.assignSliceToKey(0, 40));
  ASSERT_EQ(rig.zones().size(), zones.size());
  EXPECT_EQ(rig.zones().back().endFrame, 700);
  // A key past the keyboard is its top key; a slice past the list maps nothing.
  ASSERT_TRUE(rig.plug.assignSliceToKey(0, 200));
  // Key 200 is held to 127. The zone on key 40 does not cover that key and stays, hence one zone
  // more than before.
  EXPECT_EQ(rig.zones().back().keyLo, 127);
  EXPECT_FALSE(rig.plug.assignSliceToKey(2, 41));
  EXPECT_EQ(rig.zones().size(), zones.size() + 1);
}

// KEY/B on a file dropped on the sample view: from the toolbar (the whole
// sample) and from the zone inspector (its one zone).
TEST(SliceEdits, ADroppedFileTakesTheWholeKeyboardAgain) {
  testsupport::TempDir dir;
  const std::string wav = testsupport::writeWav(dir.path() + "/hit.wav", ramp(4800, 1e-4f), {}, -1, 48000);
  const struct {
    const char* from;
    int zone;
  } kCases[] = {{"toolbar", -1}, {"inspector", 0}};
  // The first argument of mapToWholeKeyboard picks a slice and the second a zone, with -1 for
  // none. The toolbar case passes -1 for both and gets the whole sample.
  for (const auto& c : kCases) {
    Rig rig;
    ASSERT_TRUE(rig.plug.loadSamplerFromWav(wav, false));
    const int z = rig.plug.mapToWholeKeyboard(-1, c.zone);
    ASSERT_GE(z, 0) << c.from;
    const auto zones = rig.zones();
    ASSERT_EQ(zones.size(), 1u) << c.from;
    EXPECT_EQ(zones[0].keyLo, 0) << c.from;
    EXPECT_EQ(zones[0].keyHi, 127) << c.from;
    EXPECT_EQ(zones[0].block->frames(), 4800) << c.from << ": the file's sample";
  }
}

TEST(SliceEdits, TheWholeKeyboardTakesASliceUnlessAnInstrumentIsLoaded) {
  Rig rig;
  rig.loadSample(ramp(2000));
  // The slices have a block of their own, and slice 1 starts at 500, so the frames checked below
  // show that the slice was mapped and not the loaded sample.
  rig.plug.sampler().setSlices(Layer::makeBlock(ramp(2000), {}, false), kRate, {{0, 500}, {500, 2000}});
  rig.plug.GetParam(294)->Set(48);
  const int z = rig.plug.mapToWholeKeyboard(1, -1);
  ASSERT_GE(z, 0);
  const auto zones = rig.zones();
  ASSERT_EQ(zones.size(), 1u) << "the visible zones gave way";
  EXPECT_EQ(zones[0].keyLo, 0);
  EXPECT_EQ(zones[0].keyHi, 127);
  EXPECT_EQ(zones[0].rootKey, 48);
  EXPECT_EQ(zones[0].startFrame, 500);
  EXPECT_EQ(zones[0].endFrame, 2000);
  // A slice that does not exist gives -3, while a loaded instrument gives -2 further down, so a
  // caller can tell the refusals apart.
  EXPECT_EQ(rig.plug.mapToWholeKeyboard(7, -1), -3);
  {
    std::lock_guard<std::mutex> lock(vxtest::samplerBook(rig.plug).nameMutex);
    // The path alone marks an instrument as loaded; no file is read. The braces release the mutex
    // before the sampler is asked.
    vxtest::samplerBook(rig.plug).instrumentPath = "/x/kit.sfz";
  }
  EXPECT_FALSE(rig.plug.canMapToWholeKeyboard());
  EXPECT_EQ(rig.plug.mapToWholeKeyboard(0, -1), -2);
  EXPECT_EQ(rig.zones().size(), 1u);
}

} // namespace

namespace {

using namespace toolstest;

TEST(SliceState, TheSliceListAndItsSourceSurviveASaveAndRestore) {
  Rig a;
  // The channels rise at different rates, so a restore that swapped them or copied one to both
  // would be noticed.
  a.loadSample(ramp(48000), ramp(48000, 2e-5f));
  ASSERT_EQ(a.plug.startSliceJob(-3.0f, 50.0f), 1);
  a.waitForJobs();
  // An edit by hand after the job makes the list differ from what the job produced, so the saved
  // list itself has to come back.
  ASSERT_TRUE(a.plug.addSliceAt(100));
  const auto slices = a.plug.sliceSnapshot();
  iplug::IByteChunk chunk;
  ASSERT_TRUE(a.plug.SerializeState(chunk));

  Rig b;
  // Rig b has loaded no sample, so the audio checked below can only come from the chunk.
  ASSERT_GT(b.plug.UnserializeState(chunk, 0), 0);
  EXPECT_EQ(b.plug.sliceSnapshot(), slices);
  double rate = 0.0;
  const auto src = b.plug.sampler().sliceSource(&rate);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->left, ramp(48000));
  EXPECT_EQ(src->right, ramp(48000, 2e-5f));
  EXPECT_EQ(rate, kRate);
  // The restored list plays through the sample player.
  EXPECT_TRUE(b.plug.smpPbStart(2));
}

} // namespace
