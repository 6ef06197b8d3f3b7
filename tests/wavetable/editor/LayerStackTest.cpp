// The layer stack: composition and blend modes, adding, merging, deleting,
// masks, notes, and the results against compositions computed here.
#include <gtest/gtest.h>

#include "EditorFixture.h"

namespace {

using namespace wtedtest;
using vxwtl::Layer;

// Every sample holds the same value, so one probe in a frame speaks for all of it. The defaults
// give full gain and opacity in Normal mode, where a layer simply replaces what lies below.
Layer flatLayer(float value, int blend = 0, float gain = 1.0f, float opacity = 1.0f) {
  Layer L;
  L.content.assign(kTableSize, value);
  L.blend = blend;
  L.gain = gain;
  L.opacity = opacity;
  return L;
}

TEST(LayerCompose, BlendModesOnOneSample) {
  // y = 0.4 below, layer value 0.5 at gain 0.8 (x = 0.4, m = 0.5), opacity 1.
  struct Case {
    // Worked rows: mode 1 adds, 0.4 + 0.4 = 0.8; mode 3 gives 0.4 * 0.5 = 0.2; mode 5 gives (x +
    // y) / (1 + x * y) = 0.8 / 1.16. Mode 9 lies past the last named mode and must behave as
    // Normal.
    int mode;
    float expected;
  } cases[] = {{0, 0.4f},          {1, 0.8f}, {2, 0.0f},  {3, 0.2f}, {4, 0.4f * 0.75f},
               {5, 0.8f / 1.16f},  {6, 0.4f}, {7, 0.4f},  {8, 0.0f}, {9, 0.4f}};
  for (const Case& c : cases) {
    // The composition is written into the table it reads, so each case needs a fresh one.
    std::vector<float> t(kTableSize, 0.4f);
    vxwtl::composeLayersInto(t, {flatLayer(0.5f, c.mode, 0.8f)}, 0, 1);
    EXPECT_NEAR(t[1000], c.expected, 1e-6f) << "mode " << c.mode;
  }
  EXPECT_STREQ(vxwtl::blendName(9), "Normal");
  EXPECT_STREQ(vxwtl::blendAbbrev(-1), "");
  EXPECT_STREQ(vxwtl::blendAbbrev(8), "Diff");
}

TEST(LayerCompose, PlainCoverSkipsClampGainClampsScaleCoversTheMiddle) {
  std::vector<float> t(kTableSize, 0.0f);
  vxwtl::composeLayersInto(t, {flatLayer(1.5f)}, 0, 1);
  EXPECT_EQ(t[5], 1.5f); // gain 1, opacity 1, Normal: no clamp
  // The table still holds 1.5 here, but a Normal layer at full opacity replaces it. The gain makes
  // 1.5 * 0.95 = 1.425, which is clamped to 1.
  vxwtl::composeLayersInto(t, {flatLayer(1.5f, 0, 0.95f)}, 0, 1);
  EXPECT_EQ(t[5], 1.0f);

  std::vector<float> s(kTableSize, -0.25f);
  // At scale 0.5 the layer spans about frames 64 to 191 and samples 512 to 1535, so each probe
  // below misses in one direction at most, apart from the corner, which misses in both.
  Layer half = flatLayer(0.5f);
  half.scale = 0.5f;
  vxwtl::composeLayersInto(s, {half}, 0, 1);
  EXPECT_EQ(s[0], -0.25f);                                   // frame 0, sample 0: outside
  EXPECT_EQ(s[128 * kFrameLen + 1024], 0.5f);                // the middle
  EXPECT_EQ(s[128 * kFrameLen + 200], -0.25f);               // sample outside the middle half
  EXPECT_EQ(s[10 * kFrameLen + 1024], -0.25f);               // frame outside the middle half

  // A mask leaves uncovered frames alone; a hidden layer takes no part.
  std::vector<float> m(kTableSize, 0.0f);
  Layer masked = flatLayer(0.7f);
  // One byte per frame: 0 keeps the layer out of that frame, 1 lets it in.
  masked.mask.assign(kFrames, 0);
  masked.mask[3] = 1;
  // It lies above the masked layer and has no mask, so if it were counted, both probes would read
  // -0.7.
  Layer hidden = flatLayer(-0.7f);
  hidden.visible = false;
  vxwtl::composeLayersInto(m, {masked, hidden}, 0, 2);
  EXPECT_EQ(m[3 * kFrameLen + 7], 0.7f);
  EXPECT_EQ(m[4 * kFrameLen + 7], 0.0f);
}

class LayerOps : public ::testing::Test {
protected:
  // Must stay declared before ed, which is constructed from it.
  FakeHost host;
  vxwted::EditorModel ed{host};
};

TEST_F(LayerOps, FirstSawLayerPlaysTheSawAndDeletingRestoresTheTableExactly) {
  ed.lazySeed();
  const std::vector<float> before = tableOf(host);
  ed.footerShape[0] = 1;
  ed.footerAddLayerOp();
  ASSERT_EQ(ed.layerCount(), 1);
  EXPECT_EQ(vxwtl::layerDisplayName(ed.layersR()[0]), "Saw 1");
  const std::vector<float> t = tableOf(host);
  // The new layer covers the seeded table completely, so only the ramp is left: -0.95 at sample 0,
  // -0.475 at 512 and just under 0.95 at 2047.
  for (int i : {0, 512, 1500, 2047})
    EXPECT_FLOAT_EQ(t[77 * kFrameLen + i], std::clamp(0.95f * (2.0f * i / 2048.0f - 1.0f), -1.0f, 1.0f));
  EXPECT_TRUE(sameBits(host.lastCommitted, t));
  ed.layerDelete();
  EXPECT_EQ(ed.layerCount(), 0);
  // The base is kept only while there are layers. Deleting the last one puts it back into the
  // table and empties it.
  EXPECT_TRUE(ed.baseR().empty());
  EXPECT_TRUE(sameBits(tableOf(host), before));
}

TEST_F(LayerOps, NamesCountThePositionAndTheNinthLayerIsRefused) {
  ed.footerShape[0] = 4;
  ed.footerAddLayerOp();
  EXPECT_EQ(vxwtl::layerDisplayName(ed.layersR()[0]), "Fade 1");
  ed.footerAddLayerOp();
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.1f), 0, 4, false, {}, 0.95f, "Spectrum"));
  EXPECT_EQ(vxwtl::layerDisplayName(ed.layersR()[2]), "Spectrum 3");
  while (ed.layerCount() < 8) ed.footerAddLayerOp();
  // Moved away from page 4 first, so the check below shows that the refusal itself switches the
  // page.
  ed.page = 0;
  const int undo = ed.undoCount(0);
  EXPECT_FALSE(ed.addLayer(std::vector<float>(kTableSize, 0.1f), 2, 0, false, {}, 0.95f, nullptr));
  EXPECT_EQ(ed.page, 4);
  EXPECT_EQ(ed.layerNoteText(), "Layer limit reached (8). Merge, flatten or delete a layer to add another.");
  EXPECT_EQ(ed.undoCount(0), undo);
  // Cleared so that the code checked next must come from the refused duplicate and not from the
  // refused add.
  ed.noteCode = 0;
  ed.layerDuplicate();
  EXPECT_EQ(ed.noteCode, 3);
}

TEST_F(LayerOps, MergeDownAndMergeVisibleKeepTheSoundBitExact) {
  ed.lazySeed();
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.3f), 2, 1, false, {}, 0.95f, nullptr));
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.6f), 2, 3, false, {}, 0.95f, nullptr));
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.5f), 2, 0, false, {}, 0.95f, nullptr));
  // A composition computed here from the base and the stack.
  std::vector<float> expected = ed.baseR();
  // Adding a layer selects it, so these three edits go to the top layer. Parameter 4 is its
  // opacity and 2 its scale.
  ed.layerSetBlend(1);
  ed.layerSetValue(4, 0.5f);
  ed.layerSetValue(2, 0.3f);
  vxwtl::composeLayersInto(expected, ed.layersR(), 0, 3);
  ASSERT_TRUE(sameBits(tableOf(host), expected));

  ed.layerMergeDown(); // the top two become one merged layer
  ASSERT_EQ(ed.layerCount(), 2);
  EXPECT_EQ(ed.layersR()[1].kind, vxwtl::kKindMerged);
  EXPECT_TRUE(sameBits(tableOf(host), expected));
  // An unchanged table alone would not prove the merge. Composing again from the base shows that
  // the merged layer itself carries the sound, so later edits that recompose keep it.
  std::vector<float> again = ed.baseR();
  vxwtl::composeLayersInto(again, ed.layersR(), 0, 2);
  EXPECT_TRUE(sameBits(again, expected));

  // With layer 0 hidden only one visible layer is left, too few to merge, which note 6 reports.
  ed.layerToggleVisible(0);
  ed.noteCode = 0;
  ed.layerMergeVisible();
  EXPECT_EQ(ed.noteCode, 6);
  ed.layerToggleVisible(0);
  ed.layerMergeVisible();
  ASSERT_EQ(ed.layerCount(), 1);
  EXPECT_EQ(vxwtl::layerDisplayName(ed.layersR()[0]), "Merged");
  EXPECT_TRUE(sameBits(tableOf(host), expected));

  ed.layerMergeDown(); // the bottom layer is baked into the base
  EXPECT_EQ(ed.layerCount(), 0);
  EXPECT_TRUE(ed.baseR().empty());
  EXPECT_TRUE(sameBits(tableOf(host), expected));
}

TEST_F(LayerOps, RefusalsNameTheirReasonAndChangeNothing) {
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.3f), 2, 1, false, {}, 0.95f, nullptr));
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.2f), 2, 2, false, {}, 0.95f, nullptr));
  const int undo = ed.undoCount(0);
  ed.layerToggleVisible(1);
  ed.noteCode = 0;
  ed.layerMergeDown();
  EXPECT_EQ(ed.layerNoteText(), "Merge Down needs both layers visible.");
  ed.layerToggleVisible(1);
  ed.layerToggleLock(1);
  const std::vector<float> before = tableOf(host);
  ed.layerSetBlend(3);
  EXPECT_EQ(ed.layerNoteText(), "'Square 2' is locked. Unlock it (lock icon or right-click) to change it.");
  ed.runTool(vxwted::EditorModel::Tool::Invert);
  EXPECT_TRUE(sameBits(tableOf(host), before));
  EXPECT_EQ(ed.undoCount(0), undo + 3); // hide, show, lock; the refusals added none
  ed.rangeMode = 0;
  ed.layerToggleLock(1);
  ed.layerMaskOp(0);
  EXPECT_EQ(ed.noteCode, 7);
  // An empty mask means that all frames are covered. Inverting it gives a zero for each frame, and
  // inverting again returns to full cover, stored as an empty mask and not as a row of ones.
  ed.layerMaskOp(1);
  EXPECT_EQ(ed.layersR()[1].mask, std::vector<std::uint8_t>(kFrames, 0));
  ed.layerMaskOp(1);
  EXPECT_TRUE(ed.layersR()[1].mask.empty());
  ed.layerRename(1, "  Lead ");
  EXPECT_EQ(ed.layersR()[1].name, "Lead");
  // A blank name falls back to the plain shape name, without the position number that the layer
  // got when it was added.
  ed.layerRename(1, "   ");
  EXPECT_EQ(vxwtl::layerDisplayName(ed.layersR()[1]), "Square");
}

TEST_F(LayerOps, RefusedReplaceOnALockedLayerMakesNoCommitAndNoEntry) {
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.3f), 2, 1, false, {}, 0.95f, nullptr));
  ed.layerToggleLock(0);
  // Taken after the lock, because locking makes an undo entry of its own.
  const int commits = host.commits, undo = ed.undoCount(0);
  const std::vector<float> before = tableOf(host);
  ed.genApply = 0;
  ed.applyGenerated(std::vector<float>(kTableSize, 1.0f));
  EXPECT_EQ(host.commits, commits);
  EXPECT_EQ(ed.undoCount(0), undo);
  EXPECT_TRUE(sameBits(tableOf(host), before));
  EXPECT_EQ(ed.noteCode, 1);
}

TEST_F(LayerOps, AnOperationOnALayerEditsOnlyItsFramesInRange) {
  ed.lazySeed();
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.5f), 2, 4, false, {}, 0.8f, nullptr));
  ed.rangeMode = 1;
  ed.rangeStart = 10;
  ed.rangeEnd = 20;
  float seenPeak = 0.0f;
  // While the operation runs, opPeak is the layer's gain, 0.8, and afterwards it is back at 0.95.
  // The peak must therefore be read inside the callback.
  ed.runTableOpOnSelectedLayer([&] { seenPeak = ed.opPeak; ed.invertOp(); }, false);
  EXPECT_FLOAT_EQ(seenPeak, 0.8f);
  EXPECT_FLOAT_EQ(ed.opPeak, 0.95f);
  const Layer& L = ed.layersR()[0];
  // The content is stored before gain: the inversion turns 0.5 into -0.5, and the table hears -0.5
  // * 0.8 = -0.4. Frames 9 and 21 lie just outside the range and stay as they were.
  EXPECT_EQ(L.content[15 * kFrameLen + 3], -0.5f);
  EXPECT_EQ(L.content[9 * kFrameLen + 3], 0.5f);
  EXPECT_EQ(L.content[21 * kFrameLen + 3], 0.5f);
  EXPECT_FLOAT_EQ(tableOf(host)[15 * kFrameLen + 3], -0.4f);
  // The undo must bring back the layer's own content, not just the composed table.
  ed.doUndo();
  EXPECT_EQ(ed.layersR()[0].content[15 * kFrameLen + 3], 0.5f);
}

} // namespace
