// The table tools over the Frame Range, the harmonic and spectral tools, the
// brush and the clipboard, checked against their worked examples.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "EditorFixture.h"
#include "wavetable/editor/Spectral.h"

namespace {

using namespace wtedtest;
using Tool = vxwted::EditorModel::Tool;
constexpr float kTwoPi = 6.28318530718f;

// googletest builds a new fixture for each TEST_F, so editor settings never leak from one test to
// the next. Within a test they persist: a rangeMode or brushStrength set for one tool still
// governs the next until it is reassigned.
class TableOps : public TableFixture {};

// Both ends of the range are inclusive in mode 1, and mode 3 admits the selected frame alone. In
// mode 0 even frame 300 passes although the table ends at 255, so this predicate must not be used
// as a bounds check.
TEST_F(TableOps, FrameRangeModes) {
  struct Case {
    int mode, frame;
    bool editable;
  } cases[] = {{1, 10, true}, {1, 20, true}, {1, 9, false}, {1, 21, false}, {2, 9, true},
               {2, 10, false}, {3, 42, true}, {3, 41, false}, {0, 300, true}};
  ed.rangeStart = 10;
  ed.rangeEnd = 20;
  ed.selFrame = 42;
  for (const Case& c : cases) {
    ed.rangeMode = c.mode;
    EXPECT_EQ(ed.frameEditable(c.frame), c.editable) << c.mode << " " << c.frame;
  }
}

TEST_F(TableOps, NormalizeReverseLoopSeamInterpolateSmooth) {
  setTable([](int f, int i) { return (f < 128 ? 0.5f : 0.9f) * std::sin(kTwoPi * i / 2048.0f) + (i == 0 ? 0.0f : 0.0f); });
  ed.rangeMode = 1;
  ed.rangeStart = 0;
  ed.rangeEnd = 127;
  // Sample 512 is a quarter cycle, where the sine peaks, so this reads 0.5. The gain must come
  // from the editable frames: 0.95 / 0.5 lifts it to 0.95, while a gain taken from the 0.9 frames
  // outside would give only about 0.53.
  const float peak = at(10, 512);
  ed.runTool(Tool::Normalize);
  EXPECT_NEAR(at(10, 512), peak * 0.95f / 0.5f, 1e-5f);
  EXPECT_NEAR(at(200, 512), 0.9f, 1e-6f); // outside the range: louder, untouched

  // Multiples of 1/256 are exact in a float, so each value identifies its source frame and exact
  // comparison works.
  setTable([](int f, int) { return static_cast<float>(f) / 256.0f; });
  ed.rangeStart = 10;
  ed.rangeEnd = 13;
  ed.runTool(Tool::Reverse);
  EXPECT_EQ(at(10, 0), 13.0f / 256.0f);
  EXPECT_EQ(at(11, 0), 12.0f / 256.0f);
  EXPECT_EQ(at(14, 0), 14.0f / 256.0f);

  // With frame 0 at one and the others at zero, each later frame reads directly as its blend
  // weight toward frame 0.
  setTable([](int f, int) { return f == 0 ? 1.0f : 0.0f; });
  ed.rangeMode = 3;
  ed.selFrame = 100;
  ed.runTool(Tool::LoopBlend);
  EXPECT_EQ(at(255, 5), 0.0f);
  ed.rangeMode = 0;
  ed.runTool(Tool::LoopBlend);
  EXPECT_EQ(at(231, 5), 0.0f);
  // The blend covers the last 24 frames. The expected weights match 3t^2 - 2t^3 at t = 1/25 and t
  // = 24/25, so neither end of the fade reaches exactly 0 or 1.
  EXPECT_NEAR(at(232, 5), 0.0047f, 1e-4f);
  EXPECT_NEAR(at(255, 5), 0.9953f, 1e-4f);

  setTable([](int, int i) { return i == 0 ? 0.2f : i == 2047 ? -0.2f : 0.1f; });
  ed.runTool(Tool::SeamBlend);
  // The two ends meet at their mean, (0.2 - 0.2) / 2 = 0. By sample 102 the correction has died
  // out completely.
  EXPECT_NEAR(at(3, 0), 0.0f, 1e-7f);
  EXPECT_NEAR(at(3, 2047), 0.0f, 1e-7f);
  EXPECT_EQ(at(3, 102), 0.1f);

  setTable([](int f, int i) { return f == 0 ? 0.8f : f == 255 ? -0.8f : std::sin(static_cast<float>(i)); });
  ed.rangeStart = 0;
  ed.rangeEnd = 255;
  ed.runTool(Tool::Interpolate);
  // The line between the end frames replaces whatever lay between them: 51/255 is a fifth of the
  // way, giving 0.8 - 0.32 = 0.48.
  EXPECT_NEAR(at(51, 9), 0.8f - 1.6f * 51.0f / 255.0f, 1e-6f);

  const std::vector<float> before = tableOf(host);
  ed.brushStrength = 0.0f;
  ed.runTool(Tool::SmoothFrames);
  EXPECT_TRUE(sameBits(tableOf(host), before));
}

TEST_F(TableOps, StandardWavesAndHarmonics) {
  setTable([](int, int) { return 0.0f; });
  ed.brushStrength = 1.0f;
  ed.stdWave = 1;
  ed.stdWaveMult = 2;
  ed.runTool(Tool::StdAdd);
  EXPECT_FLOAT_EQ(at(0, 0), -0.9f);
  // Two ramps fit in the frame, so sample 1023 sits at phase 2046/2048, just below the top, and
  // sample 1024 wraps to -0.9. The jump is a plain step, with no smoothing across it.
  EXPECT_FLOAT_EQ(at(0, 1023), 0.9f * (2.0f * 2046.0f / 2048.0f - 1.0f));
  EXPECT_FLOAT_EQ(at(0, 1024), -0.9f);

  setTable([](int, int) { return 0.5f; });
  ed.brushStrength = 0.0f; // Combine still mixes 5 %
  ed.stdWave = 0;
  ed.stdWaveMult = 1;
  ed.runTool(Tool::StdCombine);
  // Worked out: 0.475 + 0.045 = 0.52. SmoothFrames, by contrast, leaves the table alone at
  // strength 0.
  EXPECT_NEAR(at(0, 512), 0.95f * 0.5f + 0.05f * 0.9f, 1e-6f);

  ed.applyHarmPreset(2);
  EXPECT_FLOAT_EQ(ed.harmBars[0], 3.0f / 9.0f);
  EXPECT_FLOAT_EQ(ed.harmBars[5], 1.0f);
  EXPECT_FLOAT_EQ(ed.harmBars[31], 5.0f / 9.0f);
  ed.applyHarmPreset(0);
  // Combine left the strength at 0; the harmonics are applied at full strength.
  ed.brushStrength = 1.0f;
  ed.runTool(Tool::ApplyHarmonics);
  std::vector<float> t = tableOf(host);
  float peak = 0.0f;
  // These indices cover frame 0 only; the levels below come from frame 200, so the two checks
  // sample different frames.
  for (int i = 0; i < kFrameLen; ++i) peak = std::max(peak, std::fabs(t[i]));
  EXPECT_NEAR(peak, 0.9f, 1e-5f);
  std::vector<float> amps;
  vxwted::harmonicAmps(frame(t, 200), kFrameLen, amps);
  EXPECT_GT(amps[3], 0.1f);
  EXPECT_LT(amps[1], 1e-4f);
  EXPECT_LT(amps[4], 1e-4f);
}

// A spectral tick sets the harmonics between its two points and no others.
TEST_F(TableOps, ASpectralTickSetsOnlyTheHarmonicsBetweenItsPoints) {
  setTable([](int, int i) { return 0.5f * std::sin(kTwoPi * i / 2048.0f); });
  ed.selFrame = 10;
  ed.specApplyTick(3.0f, -20.0f, 5.0f, -20.0f);
  std::vector<float> t = tableOf(host), amps;
  vxwted::harmonicAmps(frame(t, 10), kFrameLen, amps);
  std::vector<float> before;
  std::vector<float> sine(kFrameLen);
  // The table has already been edited, so the reference level is measured on a rebuilt copy of the
  // same sine, using the same analysis.
  for (int i = 0; i < kFrameLen; ++i) sine[static_cast<std::size_t>(i)] = 0.5f * std::sin(kTwoPi * i / 2048.0f);
  vxwted::harmonicAmps(sine.data(), kFrameLen, before);
  EXPECT_NEAR(amps[1], before[1], 1e-3f) << "below the tick: untouched";
  EXPECT_LT(amps[2], 1e-4f);
  EXPECT_GT(amps[4], 1e-3f) << "inside the tick: set";
  EXPECT_LT(amps[7], 1e-4f);
}

TEST(Spectral, HarmonicLevelsSetAndMorph) {
  std::vector<float> f(kFrameLen), amps;
  for (int i = 0; i < kFrameLen; ++i) f[i] = std::sin(kTwoPi * i / kFrameLen);
  vxwted::harmonicAmps(f.data(), kFrameLen, amps);
  EXPECT_NEAR(amps[1], 1.0f, 1e-5f);
  const float half = 0.5f;
  vxwted::setHarmonicAmps(f.data(), kFrameLen, 2, 2, &half, 1.0f);
  vxwted::harmonicAmps(f.data(), kFrameLen, amps);
  EXPECT_NEAR(amps[1], 1.0f, 1e-5f);
  EXPECT_NEAR(amps[2], 0.5f, 1e-5f);
  // Harmonic 2 was empty and had no phase to keep, so it enters as a sine. At sample 256 that
  // gives 0.7071 + 0.5 = 1.2071.
  EXPECT_NEAR(f[256], std::sin(kTwoPi * 256 / 2048.0f) + 0.5f * std::sin(2 * kTwoPi * 256 / 2048.0f), 1e-5f);
  const float one = 1.0f;
  for (int i = 0; i < kFrameLen; ++i) f[i] = 0.2f * std::sin(kTwoPi * 3 * i / kFrameLen);
  vxwted::setHarmonicAmps(f.data(), kFrameLen, 3, 3, &one, 0.5f);
  vxwted::harmonicAmps(f.data(), kFrameLen, amps);
  // The last argument is a mix amount: halfway from 0.2 to 1 is 0.6.
  EXPECT_NEAR(amps[3], 0.6f, 1e-5f);

  // A sine and the same sine a quarter cycle later: the frames between keep their level.
  std::vector<float> table(5 * kFrameLen);
  for (int i = 0; i < kFrameLen; ++i) {
    table[i] = std::sin(kTwoPi * i / kFrameLen);
    table[4 * kFrameLen + i] = std::sin(kTwoPi * (i / 2048.0f - 0.25f));
  }
  // Level and phase are interpolated per harmonic, so frame 2 is a full-level sine an eighth of a
  // cycle late. A plain crossfade of the two ends would sink to about 0.71 there.
  vxwted::spectralMorphFill(table.data(), 5, kFrameLen, 0, 4, nullptr);
  for (int fr = 1; fr <= 3; ++fr)
    for (int i : {0, 300, 1111})
      EXPECT_NEAR(table[fr * kFrameLen + i], std::sin(kTwoPi * (i / 2048.0f - fr / 16.0f)), 1e-4f) << fr;
}

TEST(Spectral, PhaseAlignFindsTheShiftAndNeverSearchesEveryLag) {
  std::vector<float> a(kFrameLen), b(kFrameLen);
  for (int i = 0; i < kFrameLen; ++i) {
    a[i] = std::sin(kTwoPi * i / kFrameLen) + 0.3f * std::sin(3 * kTwoPi * i / kFrameLen);
    b[i] = std::sin(kTwoPi * (i - 100) / kFrameLen) + 0.3f * std::sin(3 * kTwoPi * (i - 100) / kFrameLen);
  }
  int count = 0;
  EXPECT_EQ(vxwted::bestCircShift(a.data(), b.data(), kFrameLen, &count), 100);
  EXPECT_GE(count, 1);
  // A frame that repeats every two samples ties at a thousand lags.
  for (int i = 0; i < kFrameLen; ++i) a[i] = b[i] = (i & 1) ? 1.0f : -1.0f;
  // Every even lag fits equally well, so the test accepts any even result and pins only the cap of
  // 64 on the count.
  const int s = vxwted::bestCircShift(a.data(), b.data(), kFrameLen, &count);
  EXPECT_EQ(count, 64);
  EXPECT_EQ(s % 2, 0);
  // A silent second frame offers nothing to match, hence shift 0 and count 0. The temporary vector
  // lives until the call has returned, which keeps its data pointer valid.
  EXPECT_EQ(vxwted::bestCircShift(a.data(), std::vector<float>(kFrameLen, 0.0f).data(), kFrameLen, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(TableOps, PhaseAlignAlignsFramesShiftedByAHundredSamples) {
  // The remainder can be negative, and adding 2048 makes it positive without changing the sine. It
  // also keeps the argument small: frame 255 is 25500 samples late, which wraps to 924.
  setTable([](int f, int i) { return std::sin(kTwoPi * static_cast<float>((i - 100 * f) % 2048 + 2048) / 2048.0f); });
  ed.runTool(Tool::PhaseAlign);
  for (int f : {1, 17, 255})
    for (int i : {0, 700}) EXPECT_NEAR(at(f, i), at(0, i), 1e-4f);
}

TEST_F(TableOps, BrushReachAndInvert) {
  setTable([](int, int) { return 0.0f; });
  ed.brushRadius = 0.0f;
  ed.brushStrength = 1.0f;
  ed.brushMode = 0;
  ed.applyBrush(100, 1000, false);
  // The weights at the rim are small but not zero: about 0.0018 two frames away and 0.0002 at 80
  // samples.
  EXPECT_NE(at(102, 1000), 0.0f);
  EXPECT_EQ(at(103, 1000), 0.0f);
  EXPECT_NE(at(100, 1080), 0.0f);
  EXPECT_EQ(at(100, 1081), 0.0f);
  EXPECT_NEAR(at(100, 1000), 0.1f, 1e-7f);
  const std::vector<float> raised = tableOf(host);
  ed.brushMode = 1;
  ed.applyBrush(100, 1000, true); // Lower with Shift raises
  EXPECT_NEAR(at(100, 1000), 0.2f, 1e-7f);
  ed.brushMode = 0;
  ed.applyBrush(100, 1000, true); // Raise with Shift lowers
  // Bitwise equality is reasonable because doubling a float and then subtracting the original is
  // exact. A dab whose amount depended on the current value would break this.
  EXPECT_TRUE(sameBits(tableOf(host), raised));
}

// Smooth and Flatten pull toward the level around the dab: over a level
// table they change nothing, at its edge frames too.
TEST_F(TableOps, SmoothAndFlattenLeaveALevelTableAsItIs) {
  for (const int mode : {2, 3})
    for (const int frame : {0, 100, 255}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", frame " << frame);
      setTable([](int, int) { return 0.5f; });
      ed.brushRadius = 0.0f;
      ed.brushStrength = 1.0f;
      ed.brushMode = mode;
      ed.applyBrush(frame, 1000, false);
      // Near an edge the mean must divide by the cells actually present. At frame 0 only three of
      // the five frames in reach exist; dividing by five would set Flatten's target to 0.3 and
      // drag the centre to 0.41.
      EXPECT_NEAR(at(frame, 1000), 0.5f, 1e-6f);
      EXPECT_NEAR(at(frame, 1040), 0.5f, 1e-6f);
    }
}

TEST_F(TableOps, ABrushStrokeIsHeardWhileItRunsAtMostOncePer50Ms) {
  std::int64_t now = 1'000'000'000;
  ed.clockNs = [&now] { return now; };
  // On the table and on a layer: the first event commits, then one commit per 50 ms, the rest at the release.
  for (bool onLayer : {false, true}) {
    if (onLayer) ed.devOp({"addlayer"});
    // Counted after the layer is added, so only the stroke's own commits are compared.
    const int before = host.commits;
    ASSERT_TRUE(ed.brushBegin());
    std::vector<int> committedAt;
    for (int ms = 0; ms <= 120; ms += 10) {
      // Time moves only here, 10 ms per event, which makes the throttle deterministic.
      now += 10'000'000;
      const int c = host.commits;
      ed.brushTick(100, 200 + 10 * ms, false);
      if (host.commits != c) committedAt.push_back(ms);
      EXPECT_TRUE(sameBits(host.lastCommitted, tableOf(host)) || host.commits == c) << ms;
    }
    EXPECT_EQ(committedAt, (std::vector<int>{0, 50, 100})) << onLayer;
    ed.brushEnd();
    // Three commits during the stroke plus the one at release, which carries the events at 110 and
    // 120 ms.
    EXPECT_EQ(host.commits, before + 4) << onLayer;
    EXPECT_TRUE(sameBits(host.lastCommitted, tableOf(host))) << onLayer; // the release hears the whole stroke
    EXPECT_EQ(ed.undoCount(0), onLayer ? 3 : 1); // one entry per stroke (the layer's own entry between)
  }
}

TEST_F(TableOps, CopyRangeThenPasteNearTheEnd) {
  setTable([](int f, int) { return static_cast<float>(f) / 512.0f; });
  ed.pasteOp();
  EXPECT_EQ(ed.layerNoteText(), "Nothing to paste: copy a frame range first.");
  ed.rangeStart = 10;
  ed.rangeEnd = 19;
  ed.copyRangeOp();
  // Both ends are copied: 10 to 19 is ten frames. Pasted at 250, only six fit before the table
  // ends; the other four are dropped, not wrapped to the start.
  EXPECT_EQ(ed.clipCount, 10);
  ed.selFrame = 250;
  ed.pasteOp();
  ASSERT_EQ(ed.layerCount(), 1);
  const vxwtl::Layer& L = ed.layersR()[0];
  EXPECT_EQ(vxwtl::layerDisplayName(L), "Paste 1");
  EXPECT_EQ(std::count(L.mask.begin(), L.mask.end(), 1), 6);
  EXPECT_EQ(L.mask[250], 1);
  EXPECT_EQ(at(250, 3), 10.0f / 512.0f);
  EXPECT_EQ(at(255, 3), 15.0f / 512.0f);
  EXPECT_EQ(at(249, 3), 249.0f / 512.0f);
  // A paste onto a full stack of eight layers is refused and says why.
  while (ed.layerCount() < vxwtl::kMaxLayers) ed.pasteOp();
  // Clearing the code ensures that the message checked below comes from the refused paste and not
  // from an earlier one.
  ed.noteCode = 0;
  ed.pasteOp();
  EXPECT_EQ(ed.layerCount(), vxwtl::kMaxLayers);
  EXPECT_EQ(ed.layerNoteText(), "Layer limit reached (8). Merge, flatten or delete a layer to add another.");
}

} // namespace
