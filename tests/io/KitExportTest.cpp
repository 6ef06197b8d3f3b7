// The kit writer on its own: a WAV file per zone with something to play and
// the SFZ text naming them, the status the user is shown, and nothing but
// a reason when there is nothing to write.
#include "io/KitExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Layer = vxnode::PolySamplerLayer;

// Builds a one-key zone over a constant, non-silent block with only the left channel filled.
// Passing -1 for both start and end still gives a zone that plays, while a start at or past the
// end gives an empty range.
vxkit::KitZone Zone(int frames, int start, int end, int key) {
  auto block = std::make_shared<Layer::SampleBlock>();
  block->left.assign(static_cast<std::size_t>(frames), 0.25f);
  vxkit::KitZone k;
  k.data = block;
  k.zone.startFrame = start;
  k.zone.endFrame = end;
  k.zone.keyLo = k.zone.keyHi = k.zone.rootKey = key;
  return k;
}

TEST(KitExportFiles, ZonesWithSoundAreWrittenAndTheStatusSaysHowMany) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/Drums.sfz";
  const fs::path folder = fs::path(dir.path()) / "Drums";
  EXPECT_EQ(vxkit::exportKit(path, {}), "Empty: keyboard has no samples");
  // The zone is playable, so the empty path alone causes this failure.
  EXPECT_EQ(vxkit::exportKit("", {Zone(100, -1, -1, 36)}), "Failed: no path");
  // Zones whose play range holds nothing: no sample, no text.
  EXPECT_EQ(vxkit::exportKit(path, {Zone(100, 50, 50, 36), Zone(100, 80, 20, 38)}), "Failed: could not write samples");
  // With no sample written, the text must not appear either, or it would name files that don't
  // exist.
  EXPECT_FALSE(fs::exists(folder / "Drums.sfz"));

  // An empty range among them is passed over; the others are written.
  EXPECT_EQ(vxkit::exportKit(path, {Zone(100, -1, -1, 36), Zone(100, 40, 40, 37), Zone(200, 10, 60, 38)}),
            "Saved kit (2 samples)");
  // File numbers follow a zone's place in the list, not the count of files written, so the skipped
  // middle zone leaves a gap at 001 while the status still counts two.
  EXPECT_TRUE(fs::is_regular_file(folder / "smp_000.wav"));
  EXPECT_FALSE(fs::exists(folder / "smp_001.wav"));
  EXPECT_TRUE(fs::is_regular_file(folder / "smp_002.wav"));
  std::ifstream in(folder / "Drums.sfz");
  std::stringstream text;
  text << in.rdbuf();
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // text begins with the head line.
  EXPECT_EQ(text.str().rfind(std::string(vxkit::kKitHeadLine), 0), 0u) << text.str();
  EXPECT_NE(text.str().find("sample=smp_000.wav"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("sample=smp_002.wav"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("smp_001"), std::string::npos) << text.str();
}

// The kit's folder and text take the requested file's name without its last
// extension; a name that is nothing but an extension gives "kit", never a
// hidden folder named after the extension.
TEST(KitExportFiles, TheKitIsNamedAfterTheRequestedFile) {
  // The requested name is appended to the temporary directory; folder is relative to that
  // directory and text is relative to folder.
  struct Case {
    const char* requested;
    const char* folder;
    const char* text;
  };
  const Case cases[] = {
      {"Drums.sfz", "Drums", "Drums.sfz"},
      {".sfz", "kit", "kit.sfz"},
      {"Take.2.sfz", "Take.2", "Take.2.sfz"},
      {"Loops", "Loops", "Loops.sfz"},
      {"sub/", "sub/kit", "kit.sfz"},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case keeps the files of one from satisfying the checks of the
    // next.
    testsupport::TempDir dir;
    // The "sub/" case ends in a slash and so has an empty file name; the kit then lands inside
    // this folder under the fallback name.
    fs::create_directories(fs::path(dir.path()) / "sub");
    EXPECT_EQ(vxkit::exportKit(dir.path() + "/" + c.requested, {Zone(100, -1, -1, 36)}), "Saved kit (1 samples)")
        << c.requested;
    const fs::path folder = fs::path(dir.path()) / c.folder;
    EXPECT_TRUE(fs::is_regular_file(folder / c.text)) << c.requested;
    EXPECT_TRUE(fs::is_regular_file(folder / "smp_000.wav")) << c.requested;
  }
}

// Each region item: written only when its condition holds, in its format and
// place in the line; a zone with nothing set writes the mapping alone.
TEST(KitRegionLine, EachItemIsWrittenWhenSetInItsFormat) {
  using Zone = Layer::Zone;
  // The setters are lambdas without captures, which convert to a plain function pointer. The start
  // and end are the zone's play range in frames, and items is the exact tail expected after the
  // mapping.
  struct Case {
    const char* what;
    void (*set)(Zone&);
    int start, end;
    const char* items;
  };
  // Tune and pan are cut toward zero: -12.7 gives -12, and -0.255 * 100 gives -25. Gain becomes
  // decibels, so 0.5 gives -6.0, with silence written as -80. Setting one velocity bound writes
  // both. Loop points count from the start of the play range, so 10 in a range from 200 is held at
  // 0. Times go from milliseconds to seconds and sustain from a fraction to percent. A zero
  // attack, crossfade key or off mode still counts as set.
  const Case cases[] = {
      {"nothing set", [](Zone&) {}, 0, 100, ""},
      {"flags", [](Zone& z) { z.noExtend = z.reverse = 1; }, 0, 100, " vx_noextend=1 reverse=on"},
      {"tune, level, pan", [](Zone& z) { z.tuneCents = -12.7f; z.gain = 0.5f; z.pan = -0.255f; }, 0, 100,
       " tune=-12 volume=-6.0 pan=-25"},
      {"too small to write", [](Zone& z) { z.tuneCents = 0.9f; z.gain = 1.01f; z.pan = 0.009f; }, 0, 100, ""},
      {"pan at the threshold", [](Zone& z) { z.pan = 0.01f; }, 0, 100, ""},
      {"silent gain", [](Zone& z) { z.gain = 0.0f; }, 0, 100, " volume=-80.0"},
      {"upper velocities", [](Zone& z) { z.velLo = 64.0f / 127.0f; }, 0, 100, " lovel=64 hivel=127"},
      {"lowest velocity", [](Zone& z) { z.velHi = 0.001f; }, 0, 100, " lovel=0 hivel=0"},
      {"no loop", [](Zone& z) { z.loopMode = 0; }, 0, 100, " loop_mode=no_loop"},
      {"ping-pong", [](Zone& z) { z.loopMode = 2; }, 0, 100, " loop_mode=loop_pingpong"},
      {"loop from the first frame", [](Zone& z) { z.loopMode = 1; z.loopStart = 0; z.loopEnd = 100; }, 0, 100,
       " loop_mode=loop_continuous loop_start=0 loop_end=99"},
      {"loop outside the range", [](Zone& z) { z.loopStart = 10; z.loopEnd = 9000; }, 200, 300,
       " loop_start=0 loop_end=100"},
      {"loop in a range of one frame", [](Zone& z) { z.loopStart = 50; z.loopEnd = 0; }, 0, 1, " loop_start=0 loop_end=0"},
      {"envelope", [](Zone& z) { z.attackMs = 5.0f; z.decayMs = 250.0f; z.sustain = 0.5f; z.releaseMs = 1500.0f; }, 0,
       100, " ampeg_attack=0.0050 ampeg_decay=0.2500 ampeg_sustain=50.00 ampeg_release=1.5000"},
      {"instant attack", [](Zone& z) { z.attackMs = 0.0f; }, 0, 100, " ampeg_attack=0.0000"},
      {"filter off", [](Zone& z) { z.filterType = 0; z.filter4Pole = 1; }, 0, 100, " fil_type=none"},
      {"band-pass", [](Zone& z) { z.filterType = 3; z.cutoffHz = 1234.9f; z.filterDrive = 1.5f; z.filter24dB = 1; }, 0,
       100, " fil_type=bpf_2p cutoff=1234 fil_drive=1.50 fil_slope=24"},
      {"unknown type", [](Zone& z) { z.filterType = 5; }, 0, 100, ""},
      {"unknown four-pole type", [](Zone& z) { z.filterType = 5; z.filter4Pole = 1; }, 0, 100, " fil_type=lpf_4p"},
      {"crossfades and switches", [](Zone& z) { z.xfinVelLo = 10; z.xfoutKeyHi = 0; z.swLast = 36; }, 0, 100,
       " xfin_lovel=10 xfout_hikey=0 sw_last=36"},
      {"groups", [](Zone& z) { z.chokeGroup = 3; z.offBy = 4; }, 0, 100, " group=3 off_by=4"},
      {"off normally", [](Zone& z) { z.offBy = 4; z.offMode = 0; }, 0, 100, " off_by=4 off_mode=normal"},
      {"equaliser", [](Zone& z) {
         // Without this switch no band is written, as the "equaliser off" case shows.
         z.eqOn = 1;
         // The frequency is cut to a whole number, 800.7 to 800, while the gain is rounded, 3.456
         // to 3.46.
         z.eqBands[0] = {800.7f, 3.456f, 1.25f};
         // A gain this close to zero drops the band, yet the next keeps its own number and is
         // written as eq3, not eq2.
         z.eqBands[1] = {2000.0f, 0.005f, 1.0f};
         z.eqBands[2] = {5000.0f, -6.0f, 0.5f};
       }, 0, 100, " eq1_freq=800 eq1_gain=3.46 eq1_bw=1.250 eq3_freq=5000 eq3_gain=-6.00 eq3_bw=0.500"},
      {"equaliser off", [](Zone& z) { z.eqBands[0] = {800.0f, 3.0f, 1.0f}; }, 0, 100, ""},
  };
  for (const Case& c : cases) {
    // Inside this test Zone is the layer's type and hides the helper function of the same name. A
    // new one for each case starts from the defaults, so no setting carries over.
    Zone z;
    z.keyLo = 36;
    z.keyHi = 40;
    z.rootKey = 38;
    c.set(z);
    // Comparing the whole line also catches an extra item, a changed order or a missing line end.
    EXPECT_EQ(vxkit::kitRegionLine(z, c.start, c.end, "smp_007.wav"),
              std::string("<region> sample=smp_007.wav lokey=36 hikey=40 pitch_keycenter=38") + c.items + "\n")
        << c.what;
  }
}

// Round-robin sets start a "<group>" each; a reversed zone's file keeps the
// stored order and its region plays it backwards.
TEST(KitExportFiles, SetsStartGroupsAndReversedSamplesKeepTheirOrder) {
  testsupport::TempDir dir;
  std::vector<vxkit::KitZone> zones = {Zone(100, -1, -1, 36), Zone(100, -1, -1, 37), Zone(100, 10, 20, 38)};
  // The first two zones share a set and stand next to each other, so they must come under one
  // group header; the third has another id and opens a second.
  zones[0].zone.groupId = zones[1].zone.groupId = 5;
  zones[2].zone.groupId = 7;
  zones[2].zone.reverse = 1;
  // Each frame of the ramp holds its own index over 100, so a value read back tells which frame it
  // came from. The helper's constant block could not show the order.
  auto ramp = std::make_shared<Layer::SampleBlock>();
  for (int i = 0; i < 100; ++i) ramp->left.push_back(static_cast<float>(i) / 100.0f);
  zones[2].data = ramp;
  ASSERT_EQ(vxkit::exportKit(dir.path() + "/Set.sfz", zones), "Saved kit (3 samples)");
  const fs::path folder = fs::path(dir.path()) / "Set";
  std::ifstream in(folder / "Set.sfz");
  std::vector<std::string> heads;
  // Keeps the first word of each line. A line without a space is kept whole, because find then
  // returns npos and substr runs to the end.
  for (std::string line; std::getline(in, line);) heads.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(heads, (std::vector<std::string>{"//", "<group>", "<region>", "<region>", "<group>", "<region>"}));

  // Binary mode keeps the bytes as stored on platforms that translate line ends in text files.
  std::ifstream wav(folder / "smp_002.wav", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  // A 44-byte header, then two bytes for each of frames 10 to 19: 64 in all. Stopping here on a
  // mismatch also protects the fixed offsets read below.
  ASSERT_EQ(bytes.size(), 44u + 2u * 10u);
  // WAV samples are little-endian, low byte first. Going through an unsigned byte prevents sign
  // extension from spoiling the combined value, and the final cast restores the sign.
  const auto sampleAt = [&bytes](std::size_t k) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[44 + 2 * k]) |
                                     static_cast<std::uint8_t>(bytes[45 + 2 * k]) << 8);
  };
  // The range starts at frame 10, so 0.10 * 32767 rounds to 3277. A file written backwards would
  // start with frame 19's 6226 instead.
  EXPECT_EQ(sampleAt(0), std::lround(0.10f * 32767.0f));
  EXPECT_EQ(sampleAt(9), std::lround(0.19f * 32767.0f));
}

} // namespace
