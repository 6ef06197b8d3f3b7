// The remap curve editor: tabs, presets and node edits reach the instrument's
// curves, each press one undo step, and the editor follows an undo.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/mod/RemapEditor.h"

using namespace iplug::igraphics;
using testsupport::ScriptLine;

namespace {

struct RemapEditor : testsupport::OpenEditor {
  VXModRemapEditor* ed = nullptr;
  RemapEditor() {
    // Over the page, where nothing else takes the mouse first.
    ed = new VXModRemapEditor(IRECT(300, 300, 900, 700), plug.get());
    g->AttachControl(ed);
    Run("WAIT 2\n");
  }
  std::vector<std::string> Run(const std::string& s) { return testsupport::RunScript(*plug, dir.path(), s); }
  int Steps() const { return plug->undoRing().cursor(); }
  // Screen position of a point of the curve square.
  float X(float x) const { return ed->plotRect().L + x * ed->plotRect().W(); }
  float Y(float y) const { return ed->plotRect().B - y * ed->plotRect().H(); }
  static void Apart() { std::this_thread::sleep_for(std::chrono::milliseconds(560)); }
};

} // namespace

TEST(RemapEditor, TabsAndPresetsEditTheChosenCurve) {
  RemapEditor r;
  const IRECT tabC = r.ed->tabRect(2), s = r.ed->presetRect(1);
  const int before = r.Steps();
  r.Run(ScriptLine("CLICK", tabC.MW(), tabC.MH()) + ScriptLine("CLICK", s.MW(), s.MH()));
  EXPECT_EQ(r.ed->curve, 2);
  const auto nodes = r.plug->modView().remapNodes(2);
  ASSERT_EQ(nodes.size(), 7u) << "the S preset";
  EXPECT_FLOAT_EQ(nodes[3].y, 0.5f);
  EXPECT_EQ(r.plug->modView().remapNodes(0).size(), 2u) << "other curves untouched";
  EXPECT_EQ(r.Steps(), before + 1);
}

TEST(RemapEditor, NodesAreAddedDraggedAndDeletedWithinTheirNeighbours) {
  RemapEditor r;
  const int before = r.Steps();
  // Add a node and drag it past the last node: it stops 0.005 short of x = 1.
  // The add is a step, and a drag that starts after the undo merge time is a
  // second one.
  r.Run(ScriptLine("DOWN", r.X(0.5f), r.Y(0.2f)));
  RemapEditor::Apart();
  r.Run(ScriptLine("DRAG", r.X(0.7f), r.Y(0.3f)) + ScriptLine("DRAG", r.X(1.0f) + 20.0f, r.Y(0.9f)) + ScriptLine("UP", r.X(1.0f) + 20.0f, r.Y(0.9f)));
  auto nodes = r.plug->modView().remapNodes(0);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_NEAR(nodes[1].x, 0.995f, 1e-5f);
  EXPECT_NEAR(nodes[1].y, 0.9f, 0.01f);
  EXPECT_EQ(r.Steps(), before + 2) << "the add, then its drag";

  // End nodes move only vertically and cannot be deleted; inner ones can.
  RemapEditor::Apart();
  // The plot's right and bottom edges lie outside it: presses go a pixel in.
  r.Run(ScriptLine("DOWN", r.X(0.0f) + 1.0f, r.Y(0.0f) - 1.0f) + ScriptLine("DRAG", r.X(0.3f), r.Y(0.4f)) + ScriptLine("UP", r.X(0.3f), r.Y(0.4f)));
  nodes = r.plug->modView().remapNodes(0);
  EXPECT_EQ(nodes[0].x, 0.0f);
  EXPECT_NEAR(nodes[0].y, 0.4f, 0.01f);
  r.Run(ScriptLine("DOWN", r.X(1.0f) - 1.0f, r.Y(1.0f) + 1.0f, "R") + ScriptLine("UP", r.X(1.0f) - 1.0f, r.Y(1.0f) + 1.0f, "R"));
  EXPECT_EQ(r.plug->modView().remapNodes(0).size(), 3u);
  RemapEditor::Apart();
  r.Run(ScriptLine("DOWN", r.X(0.995f), r.Y(0.9f), "R") + ScriptLine("UP", r.X(0.995f), r.Y(0.9f), "R"));
  EXPECT_EQ(r.plug->modView().remapNodes(0).size(), 2u);

  // Undo brings the node back and the editor shows it.
  r.plug->doUndo();
  r.Run("WAIT 2\n");
  EXPECT_EQ(r.plug->modView().remapNodes(0).size(), 3u);
  EXPECT_EQ(r.ed->nodes.size(), 3u);
}

TEST(RemapEditor, TheEndNodesStayWhateverPressRemovesInnerOnes) {
  RemapEditor r;
  r.Run(ScriptLine("DOWN", r.X(0.5f), r.Y(0.5f)) + ScriptLine("UP", r.X(0.5f), r.Y(0.5f)));
  ASSERT_EQ(r.ed->nodes.size(), 3u);
  // The plot's right and bottom edges lie outside it: presses go a pixel in.
  struct Press {
    const char* what;
    float x, y;
    bool dbl;
  };
  const Press ends[] = {{"right press on the start", r.X(0.0f) + 1.0f, r.Y(0.0f) - 1.0f, false},
                        {"double click on the start", r.X(0.0f) + 1.0f, r.Y(0.0f) - 1.0f, true},
                        {"right press on the end", r.X(1.0f) - 1.0f, r.Y(1.0f) + 1.0f, false},
                        {"double click on the end", r.X(1.0f) - 1.0f, r.Y(1.0f) + 1.0f, true}};
  for (const Press& p : ends) {
    if (p.dbl)
      r.ed->OnMouseDblClick(p.x, p.y, IMouseMod(true));
    else
      r.Run(ScriptLine("DOWN", p.x, p.y, "R") + ScriptLine("UP", p.x, p.y, "R"));
    const auto nodes = r.plug->modView().remapNodes(0);
    ASSERT_EQ(nodes.size(), 3u) << p.what;
    EXPECT_EQ(nodes.front().x, 0.0f) << p.what;
    EXPECT_EQ(nodes.back().x, 1.0f) << p.what;
  }
  r.ed->OnMouseDblClick(r.X(0.5f), r.Y(0.5f), IMouseMod(true));
  EXPECT_EQ(r.plug->modView().remapNodes(0).size(), 2u) << "a double click removes an inner node";

  // A start node dragged past the end is still the start, at x = 0.
  r.Run(ScriptLine("DOWN", r.X(0.0f) + 1.0f, r.Y(0.0f) - 1.0f) + ScriptLine("DRAG", r.X(1.0f) + 30.0f, r.Y(0.6f)) +
        ScriptLine("UP", r.X(1.0f) + 30.0f, r.Y(0.6f)));
  const auto nodes = r.plug->modView().remapNodes(0);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].x, 0.0f);
  EXPECT_NEAR(nodes[0].y, 0.6f, 0.01f);
  EXPECT_EQ(nodes[1].x, 1.0f);
}
