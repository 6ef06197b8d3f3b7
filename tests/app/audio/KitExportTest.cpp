// The keyboard out as an SFZ kit and back, and zones out as WAV files, also
// streamed zones longer than the decoder's length cap.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "io/AudioFileReader.h"
#include "io/KitExport.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

// The tests that load a keyboard set this parameter and render one block before loading: 0 for the
// kits, 1 where the zone has to be streamed.
constexpr int kDiskStream = 1118;

// A file that can't be opened gives an empty string, so a missing kit fails the text comparison
// instead of throwing. Text mode keeps the "\n" in that comparison valid on Windows too.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KitExport, AnExportedKitLoadsBackAsTheSameKeyboard) {
  testsupport::TempDir dir;
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  plug.GetParam(kDiskStream)->Set(0.0);
  r.render(64);
  for (const char* name : {"a.wav", "b.wav", "c.wav"})
    testsupport::writeWav(dir.path() + "/" + name, testsupport::sine(220, 48000, 9600, 0.5));
  // The first two regions take turns at velocities up to 63, the third takes 64 and up on the same
  // keys, and the fourth has the upper keys to itself. b.wav serves two regions, so four zones
  // come from three files.
  std::ofstream(dir.path() + "/src.sfz")
      << "<group> lokey=0 hikey=59 seq_length=2\n"
         "<region> sample=a.wav pitch_keycenter=48 hivel=63 seq_position=1 tune=-20 volume=-6 pan=30\n"
         "<region> sample=b.wav pitch_keycenter=48 hivel=63 seq_position=2 loop_mode=loop_continuous loop_start=100 "
         "loop_end=4999\n"
         "<region> sample=b.wav pitch_keycenter=50 lovel=64 ampeg_release=0.25 cutoff=1200 fil_type=hpf_2p\n"
         "<group> lokey=60 hikey=127\n"
         "<region> sample=c.wav pitch_keycenter=72 group=3 off_by=4 off_time=0.25 loop_mode=one_shot\n";
  ASSERT_EQ(plug.loadSfz(dir.path() + "/src.sfz", true, false, false, -1, 255), 4);
  auto& layer = plug.dsp().samplerLayer();
  // One row per zone, in zone order, so a kit that comes back reordered fails as well. Velocity,
  // gain and pan are rounded because they pass through text: a gain of 0.5012 reads as -6.0 dB.
  // Group ids are left out; only whether two zones share one is checked, further down.
  auto describe = [&] {
    std::vector<std::vector<double>> out;
    for (int i = 0; i < layer.zoneCount(); ++i) {
      const auto* z = layer.zoneAt(i);
      out.push_back({double(z->keyLo), double(z->keyHi), double(z->rootKey), std::round(z->velLo * 127),
                     std::round(z->velHi * 127), double(z->loopStart), double(z->loopEnd), double(z->loopMode),
                     double(z->tuneCents), std::round(20 * std::log10(z->gain) * 10) / 10, std::round(z->pan * 100),
                     double(z->releaseMs), double(z->filterType), double(z->cutoffHz), double(z->chokeGroup),
                     double(z->offBy), double(z->oneShot), double(z->offTimeMs)});
    }
    return out;
  };
  const auto before = describe();
  std::vector<int> groups;
  for (int i = 0; i < layer.zoneCount(); ++i) groups.push_back(layer.zoneAt(i)->groupId);
  ASSERT_EQ(groups[0], groups[1]) << "the round robin pair shares its group";

  // The name given becomes a folder: out/Drums.sfz is written as out/Drums/Drums.sfz with its
  // samples beside it. Each zone gets its own file, numbered from 0, so smp_003.wav is the fourth
  // even though two zones came from b.wav.
  EXPECT_EQ(plug.saveSamplerSfz(dir.path() + "/out/Drums.sfz"), "Saved kit (4 samples)");
  const std::string kit = dir.path() + "/out/Drums/Drums.sfz";
  ASSERT_TRUE(std::filesystem::exists(dir.path() + "/out/Drums/smp_003.wav"));
  const std::string text = readText(kit);
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(text.rfind("// Corvalith exported kit\n<group>\n", 0), 0u);
  ASSERT_EQ(plug.loadSfz(kit, true, false, false, -1, 255), 4);
  // Equal rows also mean four rows: the reload took the place of the first kit and did not add to
  // it.
  EXPECT_EQ(describe(), before);
  std::vector<int> after;
  for (int i = 0; i < layer.zoneCount(); ++i) after.push_back(layer.zoneAt(i)->groupId);
  EXPECT_EQ(after[0], after[1]);
  EXPECT_NE(after[1], after[2]);

  layer.clearZones();
  EXPECT_EQ(plug.saveSamplerSfz(dir.path() + "/out/Empty.sfz"), "Empty: keyboard has no samples");
  // The keyboard is still empty here, so this answer also shows that the path is checked before
  // the zones.
  EXPECT_EQ(plug.saveSamplerSfz(""), "Failed: no path");
}

TEST(KitExport, AStatusTextPostedWhileNoEditorIsOpenIsDropped) {
  testsupport::TempDir dir;
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  plug.GetParam(kDiskStream)->Set(0.0);
  r.render(64);
  testsupport::writeWav(dir.path() + "/a.wav", testsupport::sine(220, 48000, 4800, 0.5));
  std::ofstream(dir.path() + "/src.sfz") << "<region> sample=a.wav\n";
  ASSERT_EQ(plug.loadSfz(dir.path() + "/src.sfz", true, false, false, -1, 255), 1);
  ASSERT_EQ(plug.GetUI(), nullptr);
  ASSERT_TRUE(plug.sampler().saveKitAsync(dir.path() + "/Kit.sfz"));
  // The save runs on a loader thread. The wait is bounded at 20000 sleeps of 1 ms, about 20 s at
  // the least, and the assertion after it turns a timeout into a failure before the file is looked
  // for.
  for (int i = 0; i < 20000 && plug.loadersInFlight().load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(plug.loadersInFlight().load(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/Kit/Kit.sfz"));
  // The tick comes after the loader has finished, so that a text it posted is already there to be
  // dropped.
  plug.OnIdle();
  // An editor opened later finds nothing to show.
  EXPECT_EQ(plug.sampler().takeMessage(), "");
}

TEST(KitExport, RegionLinesCarryTheZoneSettings) {
  vxnode::PolySamplerLayer::Zone z;
  z.keyLo = 36;
  z.keyHi = 40;
  z.rootKey = 38;
  // The zone's upper velocity is exclusive and the format's inclusive: 100 / 127 is written as
  // hivel=99.
  z.velHi = 100.0f / 127.0f;
  // Loop points are written relative to the first exported frame, 200 here, and the end turns from
  // exclusive to inclusive: 300 - 200 = 100 and 1000 - 200 - 1 = 799.
  z.loopStart = 300;
  z.loopEnd = 1000;
  // One-shot wins over the loop mode set below it, yet the loop points are still written.
  z.oneShot = 1;
  z.loopMode = 1;
  z.filterType = 2;
  z.filter4Pole = 1;
  z.offBy = 2;
  z.offMode = 2;
  z.offTimeMs = 250.0f;
  // The whole line is compared, so the order of the opcodes counts, and so does what is absent: a
  // resonance left at its default is not written. Times go from milliseconds to seconds, 250 to
  // 0.2500.
  EXPECT_EQ(vxkit::kitRegionLine(z, 200, 5000, "smp_000.wav"),
            "<region> sample=smp_000.wav lokey=36 hikey=40 pitch_keycenter=38 lovel=0 hivel=99 loop_mode=one_shot "
            "loop_start=100 loop_end=799 fil_type=lpf_4p off_by=2 off_mode=time off_time=0.2500\n");
  // The resonance in the dB the format reads back, 0 at the least; a counted zone keeps its count.
  z.resonance = vxnode::PolySamplerLayer::resonanceForPeakDb(12.0f);
  z.playCount = 3;
  const std::string line = vxkit::kitRegionLine(z, 200, 5000, "smp_000.wav");
  EXPECT_NE(line.find(" resonance=12.00 "), std::string::npos) << line;
  EXPECT_NE(line.find(" count=3"), std::string::npos) << line;
  // Unlike the untouched default, a resonance of 0 has to appear in the line.
  z.resonance = 0.0f;
  EXPECT_NE(vxkit::kitRegionLine(z, 200, 5000, "smp_000.wav").find(" resonance=0.00 "), std::string::npos);
  z.playCount = 1;
  // A sustain loop is written as one, so that the kit gives it back.
  z.oneShot = 0;
  // This works together with loopMode, still 1 from above; oneShot had to be cleared first, or the
  // line would say one_shot.
  z.sustainLoop = 1;
  EXPECT_NE(vxkit::kitRegionLine(z, 200, 5000, "smp_000.wav").find(" loop_mode=loop_sustain "), std::string::npos);
}

TEST(ZoneExport, AStreamedZoneLongerThanTheDecoderCapExportsWhole) {
  testsupport::TempDir dir;
  // Just past the decoder's cap of frames, 16-bit mono.
  const std::uint32_t frames = static_cast<std::uint32_t>(vxio::kMaxAudioFrames) + 4800;
  {
    // The inner scope closes the stream, so the last bytes are on disk before the zone is loaded.
    // The header is built by hand and the samples go out in blocks, so the long file is never held
    // in memory.
    std::ofstream out(dir.path() + "/long.wav", std::ios::binary);
    std::string h = "RIFF";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { h.push_back(static_cast<char>(v)); h.push_back(static_cast<char>(v >> 8)); };
    // The RIFF size leaves out its own 8 bytes: 44 of header less 8 is 36, plus 2 bytes a frame.
    u32(36 + frames * 2);
    h += "WAVEfmt ";
    // The format chunk: 16 bytes long, PCM, one channel, 48000 frames and 96000 bytes a second, 2
    // bytes a frame, 16 bits.
    u32(16); u16(1); u16(1); u32(48000); u32(96000); u16(2); u16(16);
    h += "data";
    u32(frames * 2);
    out << h;
    std::vector<std::int16_t> block(65536);
    for (std::uint32_t at = 0; at < frames; at += 65536) {
      const std::uint32_t n = std::min<std::uint32_t>(65536, frames - at);
      // A ramp from 0 to 19990, within 16 bits, that repeats every 2000 frames. It counts from the
      // file's start, so it runs on unbroken across blocks.
      for (std::uint32_t k = 0; k < n; ++k) block[k] = static_cast<std::int16_t>(((at + k) % 2000) * 10);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<long>(n) * 2);
    }
  }
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  plug.GetParam(kDiskStream)->Set(1.0);
  r.render(64);
  std::ofstream(dir.path() + "/long.sfz") << "<region> sample=long.wav\n";
  ASSERT_EQ(plug.loadSfz(dir.path() + "/long.sfz", true, false, false, -1, 255), 1);
  std::int64_t streamedFrames = 0;
  // Without this check a zone loaded whole into memory could pass, and the streamed export would
  // go untested.
  ASSERT_TRUE(plug.dsp().samplerLayer().zoneIsStreamed(0, streamedFrames));
  EXPECT_EQ(streamedFrames, frames);
  const std::string out = dir.path() + "/zone.wav";
  ASSERT_TRUE(plug.exportZoneWavCore_(0, out, 16));
  // A 44-byte header and 2 bytes a frame: the export stays mono and adds no further chunks.
  EXPECT_EQ(std::filesystem::file_size(out), 44u + 2u * frames) << "the whole file, not cut at the decoder's cap";
  // One zone is loaded, so index 1 is just past the end; it and an empty path are both refused by
  // returning false.
  EXPECT_FALSE(plug.exportZoneWavCore_(1, out, 16));
  EXPECT_FALSE(plug.exportZoneWavCore_(0, "", 16));
}

} // namespace
