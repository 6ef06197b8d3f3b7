// The editor's undo history: bit-identical undo and redo with layers, the
// entry and byte limits, and edits that change nothing leaving no entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EditorFixture.h"

namespace {

using namespace wtedtest;
using Tool = vxwted::EditorModel::Tool;
using vxwtl::Layer;

class EditorUndo : public ::testing::Test {
protected:
  FakeHost host;
  vxwted::EditorModel ed{host};
};

TEST_F(EditorUndo, UndoAndRedoRestoreTablesLayersAndSelectionBitForBit) {
  ed.lazySeed();
  const std::vector<float> seeded = tableOf(host);
  ed.runTool(Tool::Invert);
  const std::vector<float> inverted = tableOf(host);
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.4f), 2, 1, false, {}, 0.95f, nullptr));
  ed.layerRename(0, "Lead");
  const std::vector<float> layered = tableOf(host);
  ASSERT_EQ(ed.undoCount(0), 3);

  ed.doUndo(); // the rename
  EXPECT_EQ(vxwtl::layerDisplayName(ed.layersR()[0]), "Saw 1");
  ed.doUndo(); // the layer
  EXPECT_EQ(ed.layerCount(), 0);
  EXPECT_TRUE(sameBits(tableOf(host), inverted));
  ed.doUndo();
  EXPECT_TRUE(sameBits(tableOf(host), seeded));
  EXPECT_TRUE(sameBits(host.lastCommitted, seeded));
  ed.doUndo(); // nothing left: no change
  EXPECT_TRUE(sameBits(tableOf(host), seeded));

  ed.doRedo();
  ed.doRedo();
  ed.doRedo();
  EXPECT_TRUE(sameBits(tableOf(host), layered));
  ASSERT_EQ(ed.layerCount(), 1);
  EXPECT_EQ(ed.layersR()[0].name, "Lead");
  EXPECT_EQ(ed.selLayer(), 0);

  // Undo then a new edit empties the redo stack.
  ed.doUndo();
  EXPECT_EQ(ed.redoCount(0), 1);
  ed.runTool(Tool::Mirror);
  EXPECT_EQ(ed.redoCount(0), 0);
}

TEST_F(EditorUndo, EditsThatChangeNothingLeaveNoEntry) {
  ed.lazySeed();
  ed.runTool(Tool::Normalize);
  const int n = ed.undoCount(0);
  ed.doUndo();
  ed.doRedo();
  ed.runTool(Tool::Normalize); // already at its peak: the same bits
  EXPECT_EQ(ed.undoCount(0), n);
  // +0 turned into -0 compares equal: no entry.
  {
    std::lock_guard<std::mutex> lock(host.st.mutex);
    std::fill_n(host.st.table[0].begin(), kFrameLen, 0.0f);
  }
  ed.pushUndo();
  {
    std::lock_guard<std::mutex> lock(host.st.mutex);
    std::fill_n(host.st.table[0].begin(), kFrameLen, -0.0f);
  }
  ed.finalizePending();
  EXPECT_EQ(ed.undoCount(0), n);
  // Normalize of silence opens nothing.
  ed.rangeMode = 3;
  ed.selFrame = 0;
  ed.runTool(Tool::Normalize);
  EXPECT_EQ(ed.undoCount(0), n);
}

TEST_F(EditorUndo, EntryAndByteLimits) {
  ed.lazySeed();
  for (int i = 0; i < 40; ++i) ed.runTool(Tool::Invert); // whole-table changes, 2 MiB each
  EXPECT_EQ(ed.undoCount(0), 24);
  EXPECT_EQ(ed.undoBytes(0), vxwted::EditorModel::kUndoBytes);

  // Small edits share unchanged rows: 40 one-frame edits keep 32 entries of 8 KiB.
  FakeHost h2;
  vxwted::EditorModel e2{h2};
  e2.rangeMode = 3;
  for (int i = 0; i < 40; ++i) {
    e2.selFrame = i;
    e2.runTool(Tool::Invert);
  }
  EXPECT_EQ(e2.undoCount(0), 32);
  EXPECT_EQ(e2.undoBytes(0), 32u * 8192u);
}

TEST_F(EditorUndo, FlattenIsOneStepAndAStrokeIsOneEntry) {
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.4f), 2, 1, false, {}, 0.95f, nullptr));
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.2f), 2, 0, false, {}, 0.95f, nullptr));
  const std::vector<float> composite = tableOf(host);
  const int n = ed.undoCount(0);
  ed.flattenUndoable();
  EXPECT_EQ(ed.layerCount(), 0);
  EXPECT_TRUE(sameBits(tableOf(host), composite));
  EXPECT_EQ(ed.undoCount(0), n + 1);
  ed.doUndo();
  EXPECT_EQ(ed.layerCount(), 2);
  EXPECT_EQ(ed.selLayer(), 1);
  EXPECT_FALSE(ed.baseR().empty());

  ed.layerClearAll();
  const int before = ed.undoCount(0);
  std::int64_t clock = 1'000'000'000'000;
  ed.clockNs = [&] { return clock; };
  const int commits = host.commits;
  ASSERT_TRUE(ed.drawBegin(100.0f, 0.5f, false));
  for (int i = 1; i <= 20; ++i) {
    clock += 10'000'000; // 10 ms per event: a commit every fifth
    ed.drawTo(100.0f + 40.0f * i, -0.5f);
  }
  ed.drawEnd();
  EXPECT_EQ(ed.undoCount(0), before + 1);
  EXPECT_LE(host.commits - commits, 1 + 20 / 5 + 1);
  EXPECT_GE(host.commits - commits, 4);
}

// A layer slider drag, on any layer of the stack, is one entry and one
// commit: the press opens the entry, each event only recomposes, the end
// commits and closes it. A refused press opens nothing.
TEST_F(EditorUndo, ALayerSliderDragIsOneEntryAndOneCommit) {
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.4f), 2, 1, false, {}, 0.95f, nullptr));
  ASSERT_TRUE(ed.addLayer(std::vector<float>(kTableSize, 0.2f), 2, 3, false, {}, 0.95f, nullptr));
  struct Case {
    int layer, param;
    float Layer::*field;
    float last;
  } cases[] = {{1, 4, &Layer::opacity, 0.9f}, {0, 1, &Layer::posY, 0.8f}, {0, 2, &Layer::scale, 3.625f}};
  for (const Case& c : cases) {
    ed.devOp({"laysel", std::to_string(c.layer)});
    const int undo = ed.undoCount(0), commits = host.commits;
    const std::vector<float> heard = host.lastCommitted;
    ASSERT_TRUE(ed.layerSliderBegin(c.param)) << c.param;
    for (int k = 1; k <= 9; ++k) ed.layerSliderSet(c.param, 0.1f * static_cast<float>(k));
    EXPECT_NEAR(ed.layersR()[static_cast<std::size_t>(c.layer)].*c.field, c.last, 1e-5f) << c.param;
    EXPECT_EQ(host.commits, commits) << c.param;
    EXPECT_EQ(ed.undoCount(0), undo) << c.param;
    ed.layerSliderEnd();
    EXPECT_EQ(host.commits, commits + 1) << c.param;
    EXPECT_EQ(ed.undoCount(0), undo + 1) << c.param;
    EXPECT_FALSE(sameBits(host.lastCommitted, heard)) << c.param;
  }
  ed.layerToggleLock(0);
  const int undo = ed.undoCount(0);
  EXPECT_FALSE(ed.layerSliderBegin(4));
  EXPECT_EQ(ed.noteCode, 1);
  EXPECT_EQ(ed.undoCount(0), undo);
}

// An entry holds alone only the rows its neighbour does not share: a layer
// with an id finds its rows by id after the stack was reordered, a layer
// without one by its place, so moving unnamed layers costs their rows.
TEST_F(EditorUndo, LayerRowsAreSharedByIdOrElseByPlace) {
  struct Case {
    bool keepIds;
    std::uint64_t layerBytes;
  };
  for (const Case c : {Case{true, 0}, Case{false, 2u * kFrames * kFrameLen * sizeof(float)}}) {
    FakeHost h;
    vxwted::EditorModel e{h};
    ASSERT_TRUE(e.addLayer(std::vector<float>(kTableSize, 0.4f), 2, 1, false, {}, 0.95f, nullptr));
    ASSERT_TRUE(e.addLayer(std::vector<float>(kTableSize, -0.2f), 2, 0, false, {}, 0.95f, nullptr));
    if (!c.keepIds) {
      std::lock_guard<std::mutex> lock(h.st.mutex);
      for (vxwtl::Layer& l : h.st.layers[0]) l.id = 0;
    }
    const std::vector<float> before = tableOf(h), lower = e.layersR()[0].content;
    const std::uint64_t bytes = e.undoBytes(0);
    e.layerMove(-1);
    const std::vector<float> after = tableOf(h);
    std::uint64_t tableBytes = 0;
    for (int f = 0; f < kFrames; ++f)
      if (std::memcmp(before.data() + static_cast<std::size_t>(f) * kFrameLen,
                      after.data() + static_cast<std::size_t>(f) * kFrameLen, kFrameLen * sizeof(float)) != 0)
        tableBytes += kFrameLen * sizeof(float);
    EXPECT_EQ(e.undoBytes(0) - bytes, tableBytes + c.layerBytes) << c.keepIds;
    e.doUndo();
    ASSERT_EQ(e.layerCount(), 2);
    EXPECT_TRUE(sameBits(tableOf(h), before)) << c.keepIds;
    EXPECT_TRUE(sameBits(e.layersR()[0].content, lower)) << c.keepIds;
  }
}

} // namespace
