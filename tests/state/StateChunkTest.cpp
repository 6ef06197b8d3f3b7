// The state chunk codec: current-version round trips, every older layout
// family, and hostile input (prefixes, flipped bytes, lying counts).
#include "state/StateChunk.h"

#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

namespace {

using Bytes = std::vector<std::uint8_t>;
using vxstate::ReadOutcome;
using vxstate::StateRecord;

// The records written here, the limits handed to the reader and the count in LegacyChunk's
// parameter block all use this number, so a change has to go through it and not through one of
// them.
constexpr int kParams = 1532;

// Each parameter runs from 0 to 1, so the values the tests store (0.5, or sevenths up to 6/7) lie
// inside their range and can be compared exactly after a read.
std::vector<vxstate::ParamLimits> limits() { return std::vector<vxstate::ParamLimits>(kParams, {0.0, 1.0}); }

// The base most tests start from: one 512-sample frame in each custom wave, default unison and
// arpeggiator tables, and a full set of parameters. Tests then change only the section they are
// about, so a failure points to that section.
StateRecord minimalRecord() {
  StateRecord rec;
  for (auto& w : rec.customWaves) w.assign(512, 0.0f);
  rec.oscUnison.fill(vxstate::defaultOscUnison());
  rec.samplerUnison = vxstate::defaultSamplerUnison();
  for (auto& a : rec.arpLive) a = vxstate::defaultArpLive();
  rec.params.assign(kParams, 0.5);
  return rec;
}

// A slow sine and not a straight line: the first sample is 0 and sample i is scale * sin(0.01 *
// i). The same arguments give the same samples, so a test can call it again to get the expected
// audio. A different scale for left and right makes swapped channels show.
std::vector<float> ramp(int n, float scale) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = scale * std::sin(0.01f * static_cast<float>(i));
  return v;
}

// Every section with non-default content.
StateRecord fullRecord() {
  StateRecord rec = minimalRecord();
  // Three frames here and two in the imported table, so the frames after the first are also
  // carried through a round trip.
  rec.customWaves[2] = ramp(3 * 512, 0.5f);
  rec.customWaves[5] = ramp(512, 0.25f);  // one frame, as most waves are
  rec.importedTables[1] = ramp(2 * 2048, 0.5f);
  vxstate::Tuning t;
  t.active = 1;
  // Equal steps would put note 64 at 400 cents, so 386 shows whether the stored table came back or
  // a default took its place.
  t.notes[64] = 386.0;
  std::snprintf(t.name.data(), t.name.size(), "Just");
  rec.tuning = t;
  // The values stand in the order source, dest, depth, polarity, curve, stereo, remap,
  // depthModSource, depthModAmount, bypass. The source, destination, remap and depth source are in
  // the ranges the reader keeps; otherwise the route would be dropped or partly cleared.
  rec.routes.push_back({3, 700, 0.5f, 1, -0.25f, 1, 4, 9, 0.75f, 1});
  // Each id from 0 to 18 appears once, in an order unlike the canonical one, so a reader that fell
  // back to 0, 1, 2 and so on would be caught.
  rec.fxOrder = std::array<std::int32_t, 19>{17, 0, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 14, 13};
  rec.retainedPath = "/samples/kept.wav";
  rec.retainedAudio = vxstate::Audio{ramp(100, 0.3f), ramp(100, 0.2f), 48000.0};
  rec.samplerSourcePath = "/samples/source.wav";
  rec.samplerSource = vxstate::Audio{ramp(300, 0.9f), ramp(300, 0.8f), 44100.0};
  rec.oscUnison[1][3] = {0.1f, 0.2f, 0.3f};
  rec.mpPoints.emplace();
  (*rec.mpPoints)[4].count = 5;
  (*rec.mpPoints)[4].time[2] = 1.5f;
  rec.samplerUnison[3] = {0.25f, -0.5f, 0.75f};
  rec.instrument = vxstate::InstrumentRef{"/inst/piano.sf2", "/orch", 3, 1, 2};
  rec.remap[5] = std::vector<vxstate::RemapPoint>{{0.0f, 1.0f}, {1.0f, 0.0f}};
  rec.oscSamplePaths = {"/a.wav", "", "/c.wav"};
  rec.stepSeqs.emplace();
  rec.stepSeqs->fill(vxstate::defaultStepRecord());
  (*rec.stepSeqs)[6][0] = 7;
  rec.mpLoops.emplace();
  (*rec.mpLoops)[1] = {1, 3, 1};
  rec.oscStacks[2] = {"/c.wav", "/c2.wav"};
  rec.kitZones.push_back({"/kit/snare.wav", 38, 38, 38, 0, 0.0f, 1.0f, 0, 0.8f, 0.1f, -5.0f});
  rec.arpLive[1].length = 20;
  // Each value lies inside the limits applied on reading (second field 0 to 31, third 0 to 1,
  // fifth 1 to 8), so the step comes back unchanged. The length of 20 is likewise within 1 to 128.
  rec.arpLive[1].steps[4] = {0, 9, 0.5f, 1, 3};
  // The fifth and sixth values are the start and end frame. The range 0 to 100 lies inside the
  // 300-frame sampler source, as do the chop markers below; an end past the source would be cut on
  // reading and the comparison would fail.
  rec.slices.push_back({60, 60, 61, 0, 0, 100, 0.0f, 1.0f, -3.0f, 0.0f, 0.0f, 0, 1, 2, 0});
  rec.edits.push_back({36, 40, 38, 0.5f, 0.0f, 0.0f, 1, 1, 0.0f, 1.0f, 2, 7});
  rec.editFlag = 1;
  rec.segmentShapes.emplace();
  (*rec.segmentShapes)[0][3] = 4;
  rec.articulationMasks = std::array<std::int32_t, 2>{5, 2};
  rec.chopMarkers = {{0, 50}, {50, 120}};
  // Kind 2 holds frames of 2,048 samples. A table stored as kind 1 is resampled and comes back as
  // kind 2, so only kind 2 can compare equal after a round trip.
  rec.editorTables[0].kind = 2;
  rec.editorTables[0].samples = ramp(vxstate::kEditorTableFloats, 0.7f);
  // The action has to match what the reader derives: Install for a sample with its audio. A path
  // without audio comes back as LoadFile, and a chunk from before the path was stored comes back
  // as Clear.
  rec.noise.action = vxstate::NoiseSample::Action::Install;
  rec.noise.path = "/noise/rain.wav";
  rec.noise.audio = {ramp(4800, 0.4f), ramp(4800, 0.3f), 48000.0};
  rec.macroNames = {"A", "", "Wobble", ""};
  rec.presetName = "Glass Harp";
  rec.shapeKeys = {"Basic/Saw", "", "Pads/Air"};
  rec.oscSamples[0].installed = true;
  // Oscillator 0 gets a mono sample (empty right channel), 1 stays without a sample, and 2 gets a
  // stereo sample with another one stacked on it, so the shapes a sample entry can take are stored
  // side by side.
  rec.oscSamples[0].main = {vxstate::Audio{ramp(64, 0.5f), {}, 22050.0}, 57};
  rec.oscSamples[2].installed = true;
  rec.oscSamples[2].main = {vxstate::Audio{ramp(64, 0.5f), ramp(64, 0.1f), 22050.0}, 60};
  rec.oscSamples[2].stack = {{vxstate::Audio{ramp(32, 0.5f), {}, 44100.0}, 62}};
  rec.samplerIr = vxstate::Audio{ramp(32, 0.1f), ramp(32, 0.2f), 48000.0};
  rec.reverbIr = vxstate::Audio{ramp(40, 0.3f), ramp(40, 0.4f), 44100.0};
  rec.importedNames = {"Table A", "", "Table C"};
  rec.lfoShapes[3] = {{0.0f, 0.5f, 0.0f, 0}, {1.0f, -0.5f, 0.2f, 2}};
  rec.sourcePitch = {440.0f, 0.0f, 110.0f};
  rec.metadata = {'V', 'X', 'M', 'T', 1, 2, 3};
  // A trailer block is a four-letter tag, a u32 length with its lowest byte first, and that many
  // bytes: here VXPZ, 3, then 9, 8, 7.
  rec.trailer = {'V', 'X', 'P', 'Z', 3, 0, 0, 0, 9, 8, 7};
  return rec;
}

// A refused write is reported with EXPECT, since gtest's ASSERT macros can't be used in a function
// that returns a value. The test then goes on with whatever bytes were produced.
Bytes write(const StateRecord& rec) {
  Bytes out;
  EXPECT_TRUE(vxstate::writeState(rec, out));
  return out;
}

// Reads from offset 0 and leaves the outcome to the caller, as some tests read chunks that are cut
// short. Several tests pass the same record to one read after another, so their checks also depend
// on the reader leaving nothing behind from the chunk before.
vxstate::ReadResult read(const Bytes& b, StateRecord& rec) {
  const auto lim = limits();
  return vxstate::readState(b, 0, lim, false, rec);
}

TEST(StateChunk, CurrentVersionRoundTrip) {
  const Bytes first = write(minimalRecord());
  StateRecord rec;
  const auto res = read(first, rec);
  ASSERT_EQ(res.outcome, ReadOutcome::Read);
  // The position is the offset just past the last byte consumed, so equality with the size means
  // that no section was read short and nothing was left over.
  EXPECT_EQ(res.position, static_cast<int>(first.size()));
  EXPECT_EQ(write(rec), first);
}

TEST(StateChunk, LiveArpStepsAndSegmentShapesOutOfRangeAreClampedOnReading) {
  struct Length {
    std::int32_t stored, read;
  };
  // The length is held to 1 through 128: 0 and -5 become 1, 300 becomes 128, and 1 and 20 stay as
  // they are.
  for (const Length& c : {Length{0, 1}, Length{1, 1}, Length{-5, 1}, Length{300, 128}, Length{20, 20}}) {
    SCOPED_TRACE(c.stored);
    StateRecord rec = minimalRecord();
    rec.arpLive[1].length = c.stored;
    StateRecord back;
    ASSERT_EQ(read(write(rec), back).outcome, ReadOutcome::Read);
    EXPECT_EQ(back.arpLive[1].length, c.read);
  }
  struct Step {
    vxstate::ArpStep stored, read;
  };
  const float nan = std::nanf("");
  // Each pair is a stored step and what it must read as. The second field is held to 0 through 31
  // (-3 gives 0, 40 gives 31), the fifth to 1 through 8 (0 gives 1, 200 gives 8) and the third to
  // 0 through 1. A NaN third field becomes 1. The first and fourth act as flags, so 5 and 9 become
  // 1.
  const Step steps[] = {
      {{1, -3, 1.0f, 0, 1}, {1, 0, 1.0f, 0, 1}},  {{1, 40, 1.0f, 0, 1}, {1, 31, 1.0f, 0, 1}},
      {{1, 2, 1.0f, 0, 0}, {1, 2, 1.0f, 0, 1}},   {{1, 2, 1.0f, 0, 200}, {1, 2, 1.0f, 0, 8}},
      {{1, 2, 1.7f, 0, 1}, {1, 2, 1.0f, 0, 1}},   {{1, 2, -0.2f, 0, 1}, {1, 2, 0.0f, 0, 1}},
      {{1, 2, nan, 0, 1}, {1, 2, 1.0f, 0, 1}},    {{5, 2, 0.5f, 9, 3}, {1, 2, 0.5f, 1, 3}},
  };
  StateRecord rec = minimalRecord();
  for (std::size_t i = 0; i < std::size(steps); ++i) rec.arpLive[0].steps[i] = steps[i].stored;
  // An unknown shape is not moved to the nearest known one: 7 comes back as 0, while 4 is kept.
  // Entry [5][47] is the last of the 6 x 48 shapes, so the check reaches the end of the section.
  rec.segmentShapes.emplace();
  (*rec.segmentShapes)[0][0] = 7;
  (*rec.segmentShapes)[5][47] = 4;
  StateRecord back;
  ASSERT_EQ(read(write(rec), back).outcome, ReadOutcome::Read);
  for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(back.arpLive[0].steps[i], steps[i].read) << "step " << i;
  ASSERT_TRUE(back.segmentShapes);
  EXPECT_EQ((*back.segmentShapes)[0][0], 0);
  EXPECT_EQ((*back.segmentShapes)[5][47], 4);
}

TEST(StateChunk, EverySectionRoundTrips) {
  const StateRecord full = fullRecord();
  const Bytes first = write(full);
  StateRecord rec;
  const auto res = read(first, rec);
  ASSERT_EQ(res.outcome, ReadOutcome::Read);
  EXPECT_EQ(res.position, static_cast<int>(first.size()));
  // Checked with ASSERT, because the next line indexes the list and an empty one would end the
  // whole test program instead of this test.
  ASSERT_EQ(rec.routes.size(), 1u);
  const vxstate::Route& r = rec.routes[0];
  EXPECT_EQ(std::tie(r.source, r.dest, r.depth, r.polarity, r.curve, r.stereo, r.remap, r.depthModSource,
                     r.depthModAmount, r.bypass),
            std::make_tuple(std::uint8_t{3}, std::uint16_t{700}, 0.5f, std::uint8_t{1}, -0.25f, std::uint8_t{1},
                            std::uint8_t{4}, std::uint8_t{9}, 0.75f, std::uint8_t{1}));
  EXPECT_EQ(rec.kitZones, full.kitZones);
  EXPECT_EQ(rec.oscSamples, full.oscSamples);
  EXPECT_EQ(rec.noise, full.noise);
  EXPECT_EQ(rec.trailer, full.trailer);
  EXPECT_EQ(rec.presetName, "Glass Harp");
  // Every other section comes back as written: a writer that drops or
  // repeats a field writes the same bytes again, so each is compared.
  EXPECT_EQ(rec.customWaves, full.customWaves);
  EXPECT_EQ(rec.importedTables, full.importedTables);
  EXPECT_EQ(rec.tuning, full.tuning);
  EXPECT_EQ(rec.fxOrder, full.fxOrder);
  EXPECT_EQ(rec.retainedPath, full.retainedPath);
  EXPECT_EQ(rec.retainedAudio, full.retainedAudio);
  EXPECT_EQ(rec.samplerSourcePath, full.samplerSourcePath);
  EXPECT_EQ(rec.samplerSource, full.samplerSource);
  EXPECT_EQ(rec.oscUnison, full.oscUnison);
  EXPECT_EQ(rec.mpPoints, full.mpPoints);
  EXPECT_EQ(rec.samplerUnison, full.samplerUnison);
  EXPECT_EQ(rec.instrument, full.instrument);
  // Only list 5 is compared, the one that fullRecord fills.
  EXPECT_EQ(rec.remap[5], full.remap[5]);
  EXPECT_EQ(rec.oscSamplePaths, full.oscSamplePaths);
  EXPECT_EQ(rec.oscStacks, full.oscStacks);
  EXPECT_EQ(rec.stepSeqs, full.stepSeqs);
  EXPECT_EQ(rec.mpLoops, full.mpLoops);
  EXPECT_EQ(rec.arpLive, full.arpLive);
  EXPECT_EQ(rec.slices, full.slices);
  EXPECT_EQ(rec.edits, full.edits);
  EXPECT_EQ(rec.editFlag, full.editFlag);
  EXPECT_EQ(rec.segmentShapes, full.segmentShapes);
  EXPECT_EQ(rec.articulationMasks, full.articulationMasks);
  EXPECT_EQ(rec.chopMarkers, full.chopMarkers);
  EXPECT_EQ(rec.editorTables, full.editorTables);
  EXPECT_EQ(rec.macroNames, full.macroNames);
  EXPECT_EQ(rec.shapeKeys, full.shapeKeys);
  EXPECT_EQ(rec.samplerIr, full.samplerIr);
  EXPECT_EQ(rec.reverbIr, full.reverbIr);
  EXPECT_EQ(rec.importedNames, full.importedNames);
  EXPECT_EQ(rec.lfoShapes, full.lfoShapes);
  EXPECT_EQ(rec.sourcePitch, full.sourcePitch);
  EXPECT_EQ(rec.metadata, full.metadata);
  EXPECT_EQ(rec.params, full.params);
  EXPECT_EQ(write(rec), first);
}

} // namespace

namespace {

// Writes a chunk of an older version from the layouts that version used:
// one route, a slice and an edit record, a stored tuning, remap list and
// step sequence, so each version's record sizes and section gates show.
class LegacyChunk {
public:
  // Takes a version index, the same numbering that versionOf returns, and not the tag stored in
  // the chunk; build turns one into the other.
  explicit LegacyChunk(int v) : v_(v) {}
  template <class T>
  void put(T x) {
    // Copies the value's bytes as they lie in memory, so the argument's type decides the width of
    // the field: 440.0 stores eight bytes, 0.5f four, std::uint8_t{1} one. That is why the calls
    // spell out their types. The byte order is the host's, which matches the chunk on a
    // little-endian machine.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&x);
    b_.insert(b_.end(), p, p + sizeof(T));
  }
  void zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }
  // A u32 length and then the characters with no end mark, so an empty text is four zero bytes.
  // Some later sections use a u16 or u8 length instead and are written by hand.
  void str32(const std::string& s) {
    put(static_cast<std::uint32_t>(s.size()));
    b_.insert(b_.end(), s.begin(), s.end());
  }
  // True from the named version onwards. Sections that were stored only for a time need a second
  // condition, as with WF up to WT, or an exact comparison, as with WO and WB.
  bool from(char group, char last) const { return v_ >= vxstate::versionOf(group, last); }

  // The order of the sections is the format: the reader has no offsets to go by, so one byte too
  // many or too few shifts everything behind it. The bytes are appended to b_ and never cleared,
  // so an object can build one chunk only.
  Bytes build() {
    put(vxstate::versionTag(v_));
    // Eleven wave slots from X1 on, seven before. The first slot is filled with 0.25, which the
    // version test looks for, and the slots that an older chunk lacks must still come back with
    // 512 samples.
    const int slots = from('X', '1') ? 11 : 7;
    for (int s = 0; s < slots; ++s)
      for (int i = 0; i < 512; ++i) put(s == 0 ? 0.25f : 0.0f);
    // The first frame of every slot stands before the frame counts, so a count of 1 means that no
    // further frame follows. The three byte and u32 pairs after them are zero, one for each
    // oscillator's imported table.
    if (from('W', 'H')) {
      for (int s = 0; s < slots; ++s) put(std::uint32_t{1});
      for (int o = 0; o < 3; ++o) {
        put(std::uint8_t{0});
        put(std::uint32_t{0});
      }
    }
    if (from('W', '8')) {
      put(std::uint8_t{1});
      put(std::int32_t{12});
      put(std::int32_t{0});
      put(440.0);
      // Seven cents above equal steps, so note 64 is stored as 407 and not 400. The scale table
      // after it has 128 entries, and 1,201 from XN on.
      for (int n = 0; n < 128; ++n) put((n - 60) * 100.0 + 7.0);
      for (int d = 0; d < (from('X', 'N') ? 1201 : 128); ++d) put(d * 100.0);
      zeros(64);
    }
    if (from('W', '9')) {
      // One route, whose record grew with the versions: 7 bytes at first, 14 from WN, 19 from X5
      // and 20 from X7. The reader has to choose the size by version, or the second field of the
      // next section would already be wrong.
      put(std::uint32_t{1});
      put(std::uint8_t{5});
      put(std::uint16_t{100});
      put(0.5f);
      if (from('W', 'N')) {
        put(std::uint8_t{1});
        put(0.3f);
        put(std::uint8_t{1});
        put(std::uint8_t{2});
      }
      if (from('X', '5')) {
        put(std::uint8_t{7});
        put(0.2f);
      }
      if (from('X', '7')) put(std::uint8_t{1});
    }
    // Present only from WF until just before WT: 2,048 bytes, or 6,144 from WG on. The reader has
    // to pass over it to find the effect order behind it.
    if (from('W', 'F') && !from('W', 'T')) zeros(from('W', 'G') ? 3 * 2048 : 2048);
    if (from('W', 'C')) {
      // Twelve, eighteen or nineteen ids by version. Ids 3 and 4 change places in all three, so
      // position 3 tells a stored order from the canonical one, and the ids that a short list
      // lacks have to be filled in by the reader.
      const int ids = from('X', '0') ? 19 : from('W', 'F') ? 18 : 12;
      // Chorus and Delay swapped.
      for (int i = 0; i < ids; ++i) put(std::int32_t{i == 3 ? 4 : i == 4 ? 3 : i});
    }
    if (from('W', 'D')) {
      str32("/r.wav");
      // Audio has a 16-byte header: u32 frames, u32 channels, then the rate as a double. Zero
      // frames means that no samples follow. The sampler source below has the same layout.
      put(std::uint32_t{0});
      put(std::uint32_t{1});
      put(48000.0);
    }
    if (from('W', 'E')) {
      str32("");
      put(std::uint32_t{0});
      put(std::uint32_t{1});
      put(48000.0);
    }
    if (from('W', 'I')) zeros(576);
    if (from('W', 'J')) zeros(3528);
    if (from('W', 'K')) zeros(192);
    if (from('W', 'L')) {
      str32("/inst.sfz");
      str32("");
      // Added in XI but placed inside the section, between the two paths and the WM fields, so it
      // can't be handled as an extra at the end.
      if (from('X', 'I')) put(std::int32_t{4});
      if (from('W', 'M')) {
        put(std::uint8_t{1});
        put(std::int32_t{2});
      }
    }
    if (v_ == vxstate::versionOf('W', 'O')) zeros(8192);
    if (from('W', 'P')) {
      const int lists = from('X', '8') ? 16 : 4;
      // Each list is a count byte followed by x and y pairs. The first holds three points, (0, 0),
      // (0.5, 0.9) and (1, 1); the others are stored as empty. There are four lists, and sixteen
      // from X8 on.
      for (int k = 0; k < lists; ++k) {
        put(std::uint8_t{k == 0 ? std::uint8_t{3} : std::uint8_t{0}});
        if (k == 0)
          for (float f : {0.0f, 0.0f, 0.5f, 0.9f, 1.0f, 1.0f}) put(f);
      }
    }
    if (from('W', 'Q'))
      for (int o = 0; o < 3; ++o) str32(o == 1 ? "/osc2.wav" : "");
    if (from('W', 'R')) {
      const int seqs = from('X', '1') ? 8 : 4;
      for (int l = 0; l < seqs; ++l) {
        auto rec = vxstate::defaultStepRecord();
        // The default record begins with 16, so a 5 in this place shows that the sequence came
        // from the chunk. Four are stored, and eight from X1 on.
        rec[0] = 5;
        b_.insert(b_.end(), rec.begin(), rec.end());
      }
    }
    if (from('W', 'S'))
      for (int e = 0; e < 6; ++e)
        for (std::int32_t x : {1, 2, 1}) put(x);
    if (from('W', 'U')) zeros(12);
    if (from('W', 'V')) put(std::uint32_t{0});
    // The two live arpeggiators arrived one version apart, the first in WW and the second in WX,
    // so a WW chunk holds one and the other must take its default. Each is a length and 32 steps
    // of 11 bytes, 356 bytes in all. The length of 12 differs from the default of 16.
    for (char arp : {'W', 'X'}) {
      if (!from('W', arp)) continue;
      put(std::int32_t{12});
      for (int s = 0; s < 32; ++s) {
        put(std::uint8_t{1});
        put(std::int32_t{s % 5});
        put(0.5f);
        put(std::uint8_t{0});
        put(std::uint8_t{2});
      }
    }
    if (from('W', 'Y')) {
      put(std::uint32_t{1});
      for (std::int32_t x : {60, 60, 62}) put(x);
      put(0.0f);
      put(1.0f);
      put(std::int32_t{0});
      for (float f : {-6.0f, 0.0f, 0.0f}) put(f);
      put(std::uint8_t{0});
      put(std::int32_t{10});
      put(std::int32_t{20});
      // The three words are the end of the slice record, which is 45 bytes without them and 57
      // with them.
      if (from('X', 'G')) {
        put(std::uint32_t{1});
        put(std::uint32_t{2});
        put(std::uint32_t{3});
      }
      put(std::uint32_t{1});
      // This byte stands once between the edit count and the first edit, not in each record.
      if (from('X', 'J')) put(std::uint8_t{1});
      for (std::int32_t x : {40, 50, 45}) put(x);
      for (float f : {1.0f, 0.0f, 0.0f}) put(f);
      put(std::uint8_t{0});
      // Nothing in the record says that it has a velocity range. The version test expects
      // hasVelocity to be 1 wherever these fields are stored, so the reader has to set it from the
      // version.
      if (from('X', 'F')) {
        put(0.0f);
        put(1.0f);
        put(std::int32_t{0});
      }
      if (from('X', 'H')) put(std::int32_t{3});
    }
    if (from('W', 'Z')) {
      // One byte for each of the 6 x 48 segment shapes. The first is 2, where the default is 0.
      for (int i = 0; i < 288; ++i) put(std::uint8_t{i == 0 ? std::uint8_t{2} : std::uint8_t{0}});
      put(std::int32_t{1});
      put(std::int32_t{0});
      put(std::uint32_t{0});
    }
    if (from('X', '2')) zeros(3);
    if (from('X', '3')) put(std::uint16_t{0});
    if (from('X', '4')) {
      // Here the text has a u16 length: 6 for the path and, further down, 3 for the preset name.
      // The imported names have a single length byte.
      put(std::uint16_t{6});
      b_.insert(b_.end(), {'/', 'n', '.', 'w', 'a', 'v'});
    }
    if (from('X', '6')) put(std::uint32_t{0});
    if (from('X', '9')) {
      zeros(4);
      put(std::uint16_t{3});
      b_.insert(b_.end(), {'O', 'l', 'd'});
    }
    if (from('X', 'A')) zeros(6);
    if (from('X', 'B')) zeros(15);
    if (from('X', 'C')) put(std::uint8_t{0});
    if (from('X', 'D')) put(std::uint8_t{0});
    if (from('X', 'K'))
      for (int o = 0; o < 3; ++o) {
        put(std::uint8_t{1});
        put(static_cast<std::uint8_t>('a' + o));
      }
    if (from('X', 'M')) zeros(8);
    if (from('X', 'P'))
      for (float f : {220.0f, 0.0f, 0.0f}) put(f);
    if (from('X', 'Q')) put(std::uint32_t{0});
    // Only WB has these 24 bytes in front of the parameters. The reader looks for a displaced
    // parameter block over 16 bytes at most, so it has to know about them from the version and
    // can't rely on that search.
    if (v_ == vxstate::versionOf('W', 'B')) zeros(24);
    // The chunk ends with the tag, the count, the parameters as doubles and an empty trailer of
    // tag and zero length, which lets the version test expect the final position to be the size of
    // the chunk.
    b_.insert(b_.end(), {'P', 'R', 'T', '3'});
    put(static_cast<std::uint32_t>(kParams));
    for (int i = 0; i < kParams; ++i) put(0.5);
    b_.insert(b_.end(), {'V', 'X', 'T', 'R', 0, 0, 0, 0});
    return b_;
  }

private:
  int v_;
  Bytes b_;
};

// Each version is built by LegacyChunk, the current one included, and read into a fresh record.
// The expected values follow the same gates as the builder: a stored value from the version that
// introduced the section, the default before it. A new version or section therefore has to be
// added in both places.
TEST(StateChunkVersions, EveryVersionReadsToItsDocumentedValues) {
  using vxstate::versionOf;
  for (int v = 0; v < vxstate::kNumVersions; ++v) {
    SCOPED_TRACE(v);
    const Bytes chunk = LegacyChunk(v).build();
    StateRecord rec;
    const auto res = read(chunk, rec);
    ASSERT_EQ(res.outcome, ReadOutcome::Read);
    EXPECT_EQ(res.position, static_cast<int>(chunk.size()));
    ASSERT_EQ(rec.params.size(), static_cast<std::size_t>(kParams));
    EXPECT_EQ(rec.params[kParams - 1], 0.5);
    EXPECT_EQ(rec.customWaves[0][0], 0.25f);
    EXPECT_EQ(rec.customWaves[10].size(), 512u);

    // Tuning: defaults before it was stored, the stored per-note table after.
    ASSERT_TRUE(rec.tuning);
    EXPECT_EQ(rec.tuning->active, v >= versionOf('W', '8') ? 1 : 0);

    // Routes: the fields each record size carries.
    if (v < versionOf('W', '9')) {
      EXPECT_TRUE(rec.routes.empty());
    } else {
      ASSERT_EQ(rec.routes.size(), 1u);
      const vxstate::Route& r = rec.routes[0];
      EXPECT_EQ(r.dest, 100);
      // 255 means that the route uses no remap curve; a record too short to hold the field must
      // come back with it.
      EXPECT_EQ(r.remap, v >= versionOf('W', 'N') ? 2 : 255);
      EXPECT_EQ(r.depthModSource, v >= versionOf('X', '5') ? 7 : 0);
      EXPECT_EQ(r.bypass, v >= versionOf('X', '7') ? 1 : 0);
    }

    // Effect order: canonical before it was stored, then 12, 18 or 19 ids.
    ASSERT_TRUE(rec.fxOrder);
    EXPECT_EQ((*rec.fxOrder)[3], v >= versionOf('W', 'C') ? 4 : 3);
    EXPECT_EQ((*rec.fxOrder)[18], 18);

    // Remap curves: reset whole, four lists, or sixteen.
    const std::uint16_t mask = v < versionOf('W', 'P') ? 0xFFFF : v < versionOf('X', '8') ? 0xFFF0 : 0;
    // One bit for each remap curve that the chunk did not store. With four lists stored, bits 4 to
    // 15 are set (0xFFF0); with none all sixteen are, and with sixteen the mask is 0. A list that
    // was stored empty does not count as missing.
    EXPECT_EQ(rec.remapIdentityMask, mask);
    EXPECT_EQ(rec.remap[0].has_value(), v >= versionOf('W', 'P'));

    // Step sequences: defaults, four stored, eight stored.
    ASSERT_TRUE(rec.stepSeqs);
    EXPECT_EQ((*rec.stepSeqs)[0][0], v >= versionOf('W', 'R') ? 5 : 16);
    EXPECT_EQ((*rec.stepSeqs)[7][0], v >= versionOf('X', '1') ? 5 : 16);

    // Loops from their own section; envelope points absent in these fixtures
    // only before they were stored.
    EXPECT_EQ(rec.mpLoops.has_value(), v >= versionOf('W', 'S'));
    EXPECT_EQ(rec.mpPoints.has_value(), v >= versionOf('W', 'J'));

    EXPECT_EQ(rec.arpLive[0].length, v >= versionOf('W', 'W') ? 12 : 16);
    EXPECT_EQ(rec.arpLive[1].length, v >= versionOf('W', 'X') ? 12 : 16);

    // Slice words and edit fields by record size.
    if (v >= versionOf('W', 'Y')) {
      ASSERT_EQ(rec.slices.size(), 1u);
      EXPECT_EQ(rec.slices[0].wordA, v >= versionOf('X', 'G') ? 1u : 0xFFFFFFFFu);
      EXPECT_EQ(rec.slices[0].wordC, v >= versionOf('X', 'G') ? 3u : 0u);
      ASSERT_EQ(rec.edits.size(), 1u);
      EXPECT_EQ(rec.edits[0].hasVelocity, v >= versionOf('X', 'F') ? 1 : 0);
      EXPECT_EQ(rec.edits[0].zoneIndex, v >= versionOf('X', 'H') ? 3 : -1);
    } else {
      EXPECT_TRUE(rec.slices.empty());
      EXPECT_EQ(rec.editFlag, 0) << "before edits were stored none is marked";
    }
    ASSERT_TRUE(rec.segmentShapes);
    EXPECT_EQ((*rec.segmentShapes)[0][0], v >= versionOf('W', 'Z') ? 2 : 0);

    // The noise sample: cleared, then its file reloaded (no data in these fixtures).
    EXPECT_EQ(rec.noise.action, v >= versionOf('X', '4') ? vxstate::NoiseSample::Action::LoadFile
                                                         : vxstate::NoiseSample::Action::Clear);
    EXPECT_EQ(rec.presetName, v >= versionOf('X', '9') ? "Old" : "Init");
    EXPECT_EQ(rec.importedNames[2], v >= versionOf('X', 'K') ? "c" : "");
    EXPECT_EQ(rec.sourcePitch[0], v >= versionOf('X', 'P') ? 220.0f : 0.0f);
    // The preset number can only be looked at when there is an instrument; whether there should be
    // one is checked for each version just below.
    if (rec.instrument) {
      EXPECT_EQ(rec.instrument->sf2Preset, v >= versionOf('X', 'I') ? 4 : -1);
    }
    EXPECT_EQ(rec.instrument.has_value(), v >= versionOf('W', 'L'));
    // Each parameter in these chunks is 0.5, so an older version must hand on a stored value here,
    // while the current version reports -1.
    EXPECT_EQ(rec.storedMaxVoices, v == vxstate::kCurrentVersion ? -1.0 : 0.5);
  }
}

} // namespace

namespace {

// Reads hostile bytes: never past the end, never an allocation larger than
// what the bytes themselves could fill (a size from the chunk is checked
// against the bytes left before it is used).
void readHostile(const Bytes& bytes) {
  StateRecord rec;
  // The call is made for its side effect: it takes the record of earlier allocations away, so that
  // the check below sees only those made from here on. The limits are allocated after it and count
  // too; the 64 KiB floor leaves room for them when the chunk is tiny. The outcome is ignored,
  // since refusing such bytes is as good as reading them.
  testsupport::takeLargestThreadAllocation();
  const auto lim = limits();
  vxstate::readState(bytes, 0, lim, false, rec);
  // Buffers of the record are at most the chunk's size; the largest fixed
  // allocation is an editor table (2 MiB), which the chunk must also hold.
  EXPECT_LE(testsupport::takeLargestThreadAllocation(), std::max<std::size_t>(bytes.size(), 64 * 1024));
}

// Every section present, with small audio, so that each byte can be attacked.
Bytes smallFullChunk() {
  // The tests below read the chunk again for each of its bytes, so its length counts twice in the
  // time they take. The editor table of 2 MiB is dropped, waves and tables are cut to one frame,
  // and the noise and source audio to 16 samples.
  StateRecord full = fullRecord();
  full.editorTables[0] = {};
  full.customWaves[2].resize(512);
  full.importedTables[1].resize(2048);
  full.noise.audio = {ramp(16, 0.4f), ramp(16, 0.3f), 48000.0};
  full.samplerSource = vxstate::Audio{ramp(16, 0.9f), ramp(16, 0.8f), 44100.0};
  return write(full);
}

TEST(StateChunkHostile, EveryPrefixOfAFullChunk) {
  const Bytes chunk = smallFullChunk();
  // Both ends are included: no bytes at all, and the complete chunk.
  for (std::size_t n = 0; n <= chunk.size(); ++n)
    readHostile(Bytes(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n)));
}

TEST(StateChunkHostile, FlippedBytesAtEveryPosition) {
  // The fixture has hardly any audio, so most of the positions outside waves and parameters are
  // counts, lengths and fields. The XOR inverts four bits of a byte, its highest and lowest among
  // them, so a 0 becomes 165; the version tag gets its turn as well.
  const Bytes chunk = LegacyChunk(vxstate::versionOf('X', 'J')).build();
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    Bytes b = chunk;
    b[i] ^= 0xA5;
    readHostile(b);
  }
}

TEST(StateChunkHostile, LyingCountsAndSizes) {
  const Bytes chunk = smallFullChunk();
  // Every u32 after the custom waves' first frames in turn claims a huge size.
  for (std::size_t i = 4 + 11 * 2048; i + 4 <= chunk.size(); ++i) {
    for (std::uint32_t lie : {0xFFFFFFFFu, 0x7FFFFFFFu, 4097u, 200001u}) {
      Bytes b = chunk;
      std::memcpy(&b[i], &lie, 4);
      readHostile(b);
    }
  }
}

} // namespace

namespace {

TEST(StateChunkMends, RoutesNamingNothingAreDroppedOrCleared) {
  struct Case {
    const char* name;
    vxstate::Route route;
    bool kept;
    std::uint8_t remap, depthSource;
  } cases[] = {
      {"in range", {69, 788, 0.5f, 0, 0.0f, 0, 15, 69, 0.5f, 0}, true, 15, 69},
      {"source 70", {70, 10, 0.5f, 0, 0.0f, 0, 255, 0, 0.0f, 0}, false, 0, 0},
      {"destination 789", {1, 789, 0.5f, 0, 0.0f, 0, 255, 0, 0.0f, 0}, false, 0, 0},
      {"curve 16", {1, 10, 0.5f, 0, 0.0f, 0, 16, 0, 0.0f, 0}, true, 255, 0},
      {"depth source 70", {1, 10, 0.5f, 0, 0.0f, 0, 255, 70, 0.5f, 0}, true, 255, 0},
  };
  for (const Case& c : cases) {
    StateRecord rec = minimalRecord();
    rec.routes = {c.route};
    StateRecord back;
    ASSERT_EQ(read(write(rec), back).outcome, ReadOutcome::Read);
    ASSERT_EQ(back.routes.size(), c.kept ? 1u : 0u) << c.name;
    // A dropped route leaves an empty list, so there is nothing to index.
    if (!c.kept) continue;
    EXPECT_EQ(back.routes[0].remap, c.remap) << c.name;
    EXPECT_EQ(back.routes[0].depthModSource, c.depthSource) << c.name;
  }
}

TEST(StateChunkMends, ALongRetainedSampleIsCappedOnWritingAndSkippedOnReading) {
  StateRecord rec = minimalRecord();
  rec.retainedPath = "/long.wav";
  rec.retainedAudio = vxstate::Audio{std::vector<float>(20000, 0.5f), std::vector<float>(20000, 0.25f), 48000.0};
  rec.presetName = "After";
  StateRecord back;
  ASSERT_EQ(read(write(rec), back).outcome, ReadOutcome::Read);
  EXPECT_EQ(back.retainedAudio->left.size(), static_cast<std::size_t>(vxstate::kMaxRetainedFrames));

  // An older writer's longer sample: its bytes are passed over, so the
  // sections after it still read right.
  Bytes chunk = write(rec);
  // Finds the path and returns the offset behind it, where the audio header begins. Zero stands
  // for not found and is caught by the assertion below.
  const std::size_t at = [&] {
    for (std::size_t i = 0; i + 9 < chunk.size(); ++i)
      if (std::memcmp(&chunk[i], "/long.wav", 9) == 0) return i + 9;
    return std::size_t{0};
  }();
  ASSERT_GT(at, 0u);
  // The writer caps its samples, so a longer one has to be made by hand. With N for the cap, the
  // frame count is set to N + 1 and one zero float is added to each channel: to the left at 16 + N
  // * 4 behind the path, then to the right at 16 + (2N + 1) * 4. The 1 in the second offset is the
  // float already inserted.
  const std::uint32_t frames = vxstate::kMaxRetainedFrames + 1;
  std::memcpy(&chunk[at], &frames, 4);
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(at) + 16 + vxstate::kMaxRetainedFrames * 4, 4, 0);
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(at) + 16 + (vxstate::kMaxRetainedFrames * 2 + 1) * 4, 4, 0);
  ASSERT_EQ(read(chunk, back).outcome, ReadOutcome::Read);
  EXPECT_TRUE(back.retainedAudio->left.empty());
  EXPECT_EQ(back.presetName, "After");
  EXPECT_EQ(back.params.size(), static_cast<std::size_t>(kParams));
}

// A right channel that does not match the left is not stored as one; an
// impulse response is kept whole up to its longest and dropped past it.
TEST(StateChunkMends, UnmatchedChannelsAreSavedMonoAndTheLongestIrWhole) {
  StateRecord rec = minimalRecord();
  rec.oscSamples[1].installed = true;
  // The left channel has 64 samples and the right 32. Only the left can come back, and the right
  // must be empty, not padded or cut to fit.
  rec.oscSamples[1].main = {vxstate::Audio{ramp(64, 0.5f), ramp(32, 0.1f), 22050.0}, 60};
  const std::size_t longest = vxstate::kMaxIrFrames;
  rec.reverbIr = vxstate::Audio{std::vector<float>(longest, 0.25f), std::vector<float>(longest, 0.5f), 48000.0};
  // One frame more than the reverb's response, which is at the limit. The pair shows on which side
  // of the limit the cut falls: the shorter is kept, the longer leaves no value at all.
  rec.samplerIr = vxstate::Audio{std::vector<float>(longest + 1, 0.25f), std::vector<float>(longest + 1, 0.5f), 48000.0};
  rec.presetName = "After";
  StateRecord back;
  ASSERT_EQ(read(write(rec), back).outcome, ReadOutcome::Read);
  EXPECT_EQ(back.oscSamples[1].main.audio.left, ramp(64, 0.5f));
  EXPECT_TRUE(back.oscSamples[1].main.audio.right.empty());
  ASSERT_TRUE(back.reverbIr.has_value());
  EXPECT_EQ(back.reverbIr->left.size(), longest);
  EXPECT_EQ(back.reverbIr->right.back(), 0.5f);
  EXPECT_FALSE(back.samplerIr.has_value());
  EXPECT_EQ(back.presetName, "After");
}

// The stacked samples are all or nothing: a chunk that ends inside their
// paths keeps none of them.
// Writers that left a few bytes before the parameter block: the block is
// looked for up to 16 bytes from where it should stand, and no further.
TEST(StateChunkMends, AParameterBlockUpTo16BytesFromItsPlaceIsFound) {
  StateRecord rec = minimalRecord();
  // The values repeat every seven parameters, so a block that was read from the wrong offset would
  // not match; with one constant value it could.
  for (std::size_t i = 0; i < rec.params.size(); ++i) rec.params[i] = static_cast<double>(i % 7) / 7.0;
  const Bytes chunk = write(rec);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 4 <= chunk.size() && !at; ++i)
    if (std::memcmp(&chunk[i], "PRT", 3) == 0) at = i;
  ASSERT_GT(at, 0u);
  for (const std::size_t shift : {1u, 9u, 16u, 17u}) {
    SCOPED_TRACE(shift);
    Bytes moved = chunk;
    moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(at), shift, 0);
    StateRecord back;
    read(moved, back);
    EXPECT_EQ(back.paramBlock, shift <= 16);
    if (shift <= 16) {
      EXPECT_EQ(back.params, rec.params);
    }
  }
}

TEST(StateChunkMends, StacksCutShortAreDroppedWhole) {
  StateRecord rec = minimalRecord();
  rec.oscStacks[0] = {"/a.wav"};
  rec.oscStacks[2] = {"/c.wav", "/c2.wav"};
  const Bytes chunk = write(rec);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 6 <= chunk.size(); ++i)
    if (std::memcmp(&chunk[i], "/c.wav", 6) == 0) at = i + 6;
  ASSERT_GT(at, 0u);
  StateRecord whole;
  ASSERT_EQ(read(chunk, whole).outcome, ReadOutcome::Read);
  ASSERT_EQ(whole.oscStacks[2].size(), 2u);
  // Cut after the first path of the last stack, before the next path's
  // length, and inside that next path (its length there, its bytes not).
  for (const std::size_t cut : {at, at + 4 + 3}) {
    StateRecord back;
    read(Bytes(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(cut)), back);
    for (const auto& stack : back.oscStacks) EXPECT_TRUE(stack.empty()) << cut - at;
  }
}

// A text the chunk ends inside is not read in part.
TEST(StateChunkMends, AMacroNameCutShortIsNotReadInPart) {
  StateRecord rec = minimalRecord();
  rec.macroNames = {"A", "", "Wobble", ""};
  const Bytes chunk = write(rec);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 6 <= chunk.size(); ++i)
    if (std::memcmp(&chunk[i], "Wobble", 6) == 0) at = i;
  ASSERT_GT(at, 0u);
  StateRecord back;
  // Only Wob is left of the name. The name before it was complete and stays, while this one must
  // have the value a new record has.
  read(Bytes(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(at) + 3), back);
  EXPECT_EQ(back.macroNames[0], "A");
  EXPECT_EQ(back.macroNames[2], StateRecord().macroNames[2]);
}

// The envelope points are read whole or not at all: a chunk that ends
// inside their last value keeps none of them.
TEST(StateChunkMends, EnvelopePointsCutShortAreNotRead) {
  StateRecord a = minimalRecord();
  a.mpPoints.emplace();
  StateRecord b = a;
  (*b.mpPoints)[vxstate::kMpEnvs - 1].curve[vxstate::kMpPoints - 1] = 0.5f;
  const Bytes ca = write(a), cb = write(b);
  ASSERT_EQ(ca.size(), cb.size());
  std::size_t last = 0;  // where the last value of the last envelope starts
  while (last < ca.size() && ca[last] == cb[last]) ++last;
  ASSERT_LT(last, ca.size());
  ASSERT_GE(last, 3u);
  last -= 3;  // 0.5f differs from 0.0f in its highest (last stored) byte only
  StateRecord whole;
  // Ends right after the last value, so the section is complete although the rest of the chunk is
  // missing. The second read stops four bytes earlier and must give no points.
  read(Bytes(cb.begin(), cb.begin() + static_cast<std::ptrdiff_t>(last) + 4), whole);
  ASSERT_TRUE(whole.mpPoints.has_value());
  EXPECT_EQ(*whole.mpPoints, *b.mpPoints);
  StateRecord back;
  read(Bytes(cb.begin(), cb.begin() + static_cast<std::ptrdiff_t>(last)), back);
  EXPECT_FALSE(back.mpPoints.has_value());
}

TEST(StateChunkMends, SlicesAndMarkersStayInsideTheSource) {
  StateRecord rec = minimalRecord();
  rec.samplerSource = vxstate::Audio{std::vector<float>(100, 0.1f), {}, 44100.0};
  // The source has 100 frames, so an end of 5000 is cut to 100. A slice's start of -1 is kept, but
  // a marker's negative start becomes 0: the same kind of value is treated differently in the two
  // lists.
  rec.slices.push_back({60, 60, 60, 0, 50, 5000, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0});
  rec.slices.push_back({61, 61, 61, 0, -1, 80, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0});
  rec.chopMarkers = {{90, 700}, {-5, 20}};
  StateRecord back;
  ASSERT_EQ(read(write(rec), back).outcome, ReadOutcome::Read);
  EXPECT_EQ(back.slices[0].end, 100);
  EXPECT_EQ(back.slices[1].start, -1) << "a negative start still means the whole sample";
  EXPECT_EQ(back.chopMarkers[0].end, 100);
  EXPECT_EQ(back.chopMarkers[1].start, 0);
}

TEST(StateChunkMends, EditsAreMappedOnlyOntoZonesThatExist) {
  std::vector<vxstate::SampleEdit> edits(3);
  edits[0].zoneIndex = 1;
  edits[1].zoneIndex = 2000000000;  // would ask for gigabytes if it sized the map
  edits[2].zoneIndex = -1;
  testsupport::takeLargestThreadAllocation();
  // The result has one pointer for each zone, null where no edit applies, and points into the list
  // passed in, so that list has to outlive it. With four zones only four pointers may be
  // allocated, whatever the index in an edit says; edits for zone 2000000000 or -1 get no place.
  const auto byZone = vxstate::editsByZone(edits, 4);
  EXPECT_LE(testsupport::takeLargestThreadAllocation(), 4 * sizeof(void*));
  ASSERT_EQ(byZone.size(), 4u);
  EXPECT_EQ(byZone[1], &edits[0]);
  EXPECT_EQ(byZone[0], nullptr);
}

// Where the bytes of a text end in a chunk (the position just after them).
std::size_t after(const Bytes& chunk, const std::string& text) {
  // Returns 0 when the text is not there. No match of a text with characters can end at 0, so
  // callers assert that the result is above it.
  for (std::size_t i = 0; i + text.size() <= chunk.size(); ++i)
    if (std::memcmp(&chunk[i], text.data(), text.size()) == 0) return i + text.size();
  return 0;
}

// Overwrites in place and moves nothing. The type of the value decides how many bytes change:
// 1.0e6 writes eight and std::uint32_t{3} four. There is no check against the end, so the caller
// must leave room.
template <class T>
void poke(Bytes& b, std::size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}

// Audio the reader cannot keep: a sampler source of an unreadable channel
// count ends the chunk there, one past the frame cap is passed over so the
// sections after it still read, and an oscillator sample past its cap is
// refused; what is kept plays no non-finite sample and no impossible rate.
TEST(StateChunkMends, AudioPastItsLimitsIsPassedOverOrEndsTheChunk) {
  StateRecord rec = minimalRecord();
  rec.samplerSourcePath = "/src.wav";
  rec.samplerSource = vxstate::Audio{std::vector<float>(8, 0.5f), {}, 48000.0};
  rec.oscSamples[0].installed = true;
  // The odd rate is a marker: the search further down looks for 12345.0 as a double to find this
  // sample's header.
  rec.oscSamples[0].main = {vxstate::Audio{ramp(64, 0.5f), {}, 12345.0}, 57};
  rec.presetName = "After";
  const Bytes chunk = write(rec);
  const std::size_t src = after(chunk, "/src.wav");
  ASSERT_GT(src, 0u);
  // Reads the channel count back at offset 4 behind the path to confirm the layout that the
  // changes below rely on: frames at 0, channels at 4, rate at 8, samples from 16.
  std::uint32_t channels = 0;
  std::memcpy(&channels, &chunk[src + 4], 4);
  ASSERT_EQ(channels, 1u);
  StateRecord back;

  Bytes nan = chunk;
  // Sample 3 becomes NaN and the rate a million. The chunk must still read, with 0 in place of
  // that sample and 44100 in place of the rate.
  poke(nan, src + 16 + 3 * 4, std::nanf(""));
  poke(nan, src + 8, 1.0e6);
  ASSERT_EQ(read(nan, back).outcome, ReadOutcome::Read);
  ASSERT_TRUE(back.samplerSource.has_value());
  EXPECT_EQ(back.samplerSource->left[3], 0.0f);
  EXPECT_EQ(back.samplerSource->right, back.samplerSource->left) << "a mono source plays alike on both sides";
  EXPECT_EQ(back.samplerSource->rate, 44100.0);

  Bytes three = chunk;
  // The frame count still says 8, but with three channels the reader can't take the samples as
  // audio. It has to stop there and not read on from the middle of them.
  poke(three, src + 4, std::uint32_t{3});
  read(three, back);
  EXPECT_TRUE(back.samplerSource.has_value() && back.samplerSource->left.empty());
  EXPECT_NE(back.presetName, "After") << "nothing after a source of three channels is read";
  EXPECT_FALSE(back.oscSamples[0].installed);
  EXPECT_EQ(back.oscUnison[0], vxstate::defaultOscUnison()) << "the source's samples are not read as unison tables";

  Bytes big = chunk;
  const std::uint32_t frames = vxstate::kMaxSourceFrames + 1;
  poke(big, src, frames);
  // Eight samples are already stored, so the missing frames - 8 floats are added as zeros behind
  // them. The chunk is then as long as its header says, and the sections behind the source can be
  // reached.
  big.insert(big.begin() + static_cast<std::ptrdiff_t>(src + 16 + 8 * 4), (frames - 8) * std::size_t{4}, 0);
  ASSERT_EQ(read(big, back).outcome, ReadOutcome::Read);
  EXPECT_TRUE(back.samplerSource.has_value() && back.samplerSource->left.empty()) << "the source and its zones go";
  EXPECT_EQ(back.presetName, "After");
  EXPECT_EQ(back.oscSamples[0].main.root, 57);

  // The oscillator sample's header: channels, rate, root key, frames.
  const std::size_t block = [&] {
    for (std::size_t i = 1; i + 16 <= chunk.size(); ++i) {
      double rate = 0.0;
      std::memcpy(&rate, &chunk[i], 8);
      if (rate == 12345.0) return i - 1;
    }
    return std::size_t{0};
  }();
  ASSERT_GT(block, 0u);
  Bytes fast = chunk;
  poke(fast, block + 1, 1.0e6);
  ASSERT_EQ(read(fast, back).outcome, ReadOutcome::Read);
  EXPECT_TRUE(back.oscSamples[0].installed);
  EXPECT_EQ(back.oscSamples[0].main.audio.rate, 44100.0);
  Bytes longer = chunk;
  poke(longer, block + 13, vxstate::kMaxBlockFrames + 1);
  read(longer, back);
  EXPECT_FALSE(back.oscSamples[0].installed);
  EXPECT_TRUE(back.oscSamples[0].main.audio.left.empty());
}

// The shortest texts and blocks are kept: a preset name of one byte, and a
// trailer block with nothing in it, alone or after another.
TEST(StateChunkMends, TheShortestNamesAndBlocksAreKept) {
  StateRecord rec = minimalRecord();
  rec.presetName = "X";
  StateRecord back;
  ASSERT_EQ(read(write(rec), back).outcome, ReadOutcome::Read);
  EXPECT_EQ(back.presetName, "X");

  const Bytes alone = {'V', 'X', 'P', 'Z', 0, 0, 0, 0};
  // The first block has a foreign tag, length 1 and one byte. It has to be stepped over by its
  // length to reach the VXPZ block, which ends exactly at the end of the trailer.
  const Bytes second = {'A', 'A', 'A', 'A', 1, 0, 0, 0, 9, 'V', 'X', 'P', 'Z', 0, 0, 0, 0};
  for (const Bytes& trailer : {alone, second}) {
    const auto blocks = vxstate::trailerBlocks(trailer, "VXPZ");
    ASSERT_EQ(blocks.size(), 1u) << trailer.size() << " bytes";
    EXPECT_TRUE(blocks[0].empty());
  }
}

// The trailer header decides whether the arpeggiator extensions and pad sounds
// come back: a length up to 1 MiB that fits is read and consumes its bytes; a
// longer one, or one running past the chunk, is ignored whole and consumes none.
TEST(StateChunkMends, TheTrailerIsReadOnlyWhenItsLengthFits) {
  struct Case {
    std::uint32_t payload, stored;
    bool read;
  };
  // A stored length of 15 with 16 bytes present is read and leaves one byte unread; 17 reaches
  // past the end and is refused. A length of exactly 1 MiB is the last one accepted, even though
  // all the bytes of the longer one are there.
  const Case cases[] = {
      {0, 0, true},          {4, 4, true},         {16, 15, true},
      {16, 17, false},       {1u << 20, 1u << 20, true}, {(1u << 20) + 1, (1u << 20) + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.payload << " bytes stored as " << c.stored);
    StateRecord rec = minimalRecord();
    rec.trailer.assign(c.payload, 7);
    Bytes chunk = write(rec);
    // The trailer is the end of the chunk, so its header of 8 bytes, the tag VXTR and the length,
    // is found by counting back from there. The next line confirms it before the length is
    // changed.
    const std::size_t at = chunk.size() - c.payload - 8;
    ASSERT_EQ(std::memcmp(chunk.data() + at, "VXTR", 4), 0);
    poke(chunk, at + 4, c.stored);
    StateRecord back;
    const auto res = read(chunk, back);
    ASSERT_EQ(res.outcome, ReadOutcome::Read);
    EXPECT_EQ(back.trailer.size(), c.read ? c.stored : 0u);
    EXPECT_EQ(res.position, static_cast<int>(c.read ? at + 8 + c.stored : at));
  }
}

// Editor tables stored as 512-sample cycles come back as 2,048-sample
// frames of the same wave: a sine fundamental with a cosine third harmonic and a sine 201st keeps them.
TEST(StateChunkMends, EditorTablesOfShortCyclesAreResampled) {
  StateRecord rec = minimalRecord();
  rec.editorTables[0].kind = 2;
  rec.editorTables[0].samples.assign(vxstate::kEditorTableFloats, 0.0f);
  // A value that stands out marks the first sample, so the table can be found in the chunk; its
  // kind byte is the one before.
  rec.editorTables[0].samples[0] = 12345.0f;
  rec.presetName = "After";
  Bytes chunk = write(rec);
  const std::size_t at = [&] {
    const float mark = 12345.0f;
    for (std::size_t i = 1; i + 4 <= chunk.size(); ++i)
      if (std::memcmp(&chunk[i], &mark, 4) == 0) return i - 1;
    return std::size_t{0};
  }();
  ASSERT_GT(at, 0u);
  ASSERT_EQ(chunk[at], 2);
  constexpr int kShort = 512;
  // A 512-sample cycle can hold harmonics below the 256th, so the 201st is close to the top of
  // what can be stored. At about 2.5 samples per period, simple interpolation between samples
  // would miss the tolerance below by far.
  const auto wave = [](float phase) {
    constexpr float kTwoPi = 6.2831853f;
    return 0.6f * std::sin(kTwoPi * phase) + 0.3f * std::cos(3.0f * kTwoPi * phase) +
           0.1f * std::sin(201.0f * kTwoPi * phase);
  };
  std::vector<float> cycles(static_cast<std::size_t>(vxstate::kTableMaxFrames) * kShort);
  for (std::size_t i = 0; i < cycles.size(); ++i)
    cycles[i] = wave(static_cast<float>(i % kShort) / kShort);
  Bytes packed(cycles.size() * 4);
  std::memcpy(packed.data(), cycles.data(), packed.size());
  // Turns the stored table into the short form by hand: the kind changes from 2 to 1, the
  // full-length samples are taken out and the 512-sample cycles put in at the same place. The
  // bytes before and after are untouched, so the preset name also shows that the reader consumed
  // the shorter length.
  chunk[at] = 1;
  const auto from = chunk.begin() + static_cast<std::ptrdiff_t>(at) + 1;
  chunk.erase(from, from + static_cast<std::ptrdiff_t>(vxstate::kEditorTableFloats) * 4);
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(at) + 1, packed.begin(), packed.end());
  StateRecord back;
  ASSERT_EQ(read(chunk, back).outcome, ReadOutcome::Read);
  ASSERT_EQ(back.editorTables[0].kind, 2);
  ASSERT_EQ(back.editorTables[0].samples.size(), static_cast<std::size_t>(vxstate::kEditorTableFloats));
  float worst = 0.0f;
  // The cycles are all alike, so frames 0 and 255 must both equal the wave sampled at 2,048
  // points. Frame 255 shows that the conversion also reached the end of the table.
  for (int f : {0, 255})
    for (int j = 0; j < vxstate::kTableFrameLen; ++j) {
      const float want = wave(static_cast<float>(j) / vxstate::kTableFrameLen);
      const float got = back.editorTables[0].samples[static_cast<std::size_t>(f * vxstate::kTableFrameLen + j)];
      worst = std::max(worst, std::fabs(got - want));
    }
  EXPECT_LT(worst, 1e-3f);
  EXPECT_EQ(back.presetName, "After");
}

// A chop list at its cap is kept whole.
TEST(StateChunkMends, AChopListAtItsCapIsKept) {
  StateRecord rec = minimalRecord();
  // One frame longer than the number of markers. Each marker covers a single frame from i to i +
  // 1, so the last one ends inside the source and none is changed by the cut to its length.
  rec.samplerSource = vxstate::Audio{std::vector<float>(vxstate::kMaxZoneRecords + 1, 0.1f), {}, 44100.0};
  for (int i = 0; i < static_cast<int>(vxstate::kMaxZoneRecords); ++i) rec.chopMarkers.push_back({i, i + 1});
  StateRecord back;
  ASSERT_EQ(read(write(rec), back).outcome, ReadOutcome::Read);
  EXPECT_EQ(back.chopMarkers, rec.chopMarkers);
}

// A tuning's non-finite entries fall back to equal steps: a note to its
// equal-tempered cents, a scale degree to its hundreds.
TEST(StateChunkMends, NonFiniteTuningEntriesFallBackToEqualSteps) {
  StateRecord rec = minimalRecord();
  vxstate::Tuning t;
  t.active = 1;
  t.notes[64] = std::nan("");
  t.scala[5] = std::nan("");
  rec.tuning = t;
  StateRecord back;
  ASSERT_EQ(read(write(rec), back).outcome, ReadOutcome::Read);
  ASSERT_TRUE(back.tuning.has_value());
  // Note 64 is four steps above note 60, so 4 * 100 = 400; degree 5 of the scale gives 5 * 100 =
  // 500.
  EXPECT_EQ(back.tuning->notes[64], 400.0);
  EXPECT_EQ(back.tuning->scala[5], 500.0);
}

} // namespace
