// The remap curve editor: tabs, presets and node edits reach the instrument's
// curves, each press one undo step, the editor follows an undo, and its live
// dot shows where the first route on the curve sits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/mod/RemapEditor.h"

using namespace iplug::igraphics;
using testsupport::ScriptLine;

namespace {

struct RemapEditor : testsupport::OpenEditor {
  VXModRemapEditor* ed = nullptr;
  bool prepared = false;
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
  // Whether the live dot's core is drawn where the curve passes at x.
  bool DotAt(float x) {
    const auto bank = plug->modView().remapBank();
    const float* table = bank.tables.data() + static_cast<std::size_t>(ed->curve) * vxnode::RemapCurves::kPoints;
    const float at = 127.0f * x;
    const int i = std::min(static_cast<int>(at), 126);
    const float y = table[i] + (at - static_cast<float>(i)) * (table[i + 1] - table[i]);
    g->SetAllControlsDirty();
    const std::uint32_t w = testsupport::FramePixel(*g, static_cast<int>(std::lround(X(x))), static_cast<int>(std::lround(Y(y))));
    return w == testsupport::ColorWord(IColor(255, 190, 150, 245));
  }
  // Macro 1 at 0.75 and Macro 2 at 0.3, then blocks enough for the routes
  // to reach the engine and its sources to settle (the parameter change
  // wakes an idle engine, which takes the routes as it renders).
  void Play() {
    if (!prepared) {
      plug->SetSampleRate(48000.0);
      plug->OnReset();
      prepared = true;
    }
    plug->SendParameterValueFromUI(46, 0.75);
    plug->SendParameterValueFromUI(47, 0.3);
    for (int i = 0; i < 200; ++i) testsupport::EditorAudioBlock(*plug);
  }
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

// The dot shows where the first route on the curve sits on it: its source's
// value, made bipolar by the route's polarity or the envelope's switch,
// bent by the route's curve amount and shown at its magnitude. A route of
// no depth is passed over; a first route whose source has no live value
// shows no dot.
TEST(RemapEditor, TheLiveDotSitsOnTheCurveAtTheFirstRoute) {
  RemapEditor r;
  const IRECT up = r.ed->presetRect(2);
  r.Run(ScriptLine("CLICK", up.MW(), up.MH()));
  constexpr std::uint8_t kSrcMacro1 = 12, kSrcMacro2 = 13, kSrcOctaveNote = 31;
  constexpr std::uint16_t kCutoff = 2;
  const auto route = [&](std::uint8_t source, float depth) {
    const int i = r.plug->addExtraModSlot(source, kCutoff, depth);
    r.plug->setExtraModRemap(i, 0);
    return i;
  };
  const int noDepth = route(kSrcMacro2, 0.0f);
  const int first = route(kSrcMacro1, 0.5f);
  const int second = route(kSrcMacro2, 0.5f);
  r.Play();
  EXPECT_TRUE(r.DotAt(0.75f)) << "Macro 1 at 0.75, past the route of no depth";
  EXPECT_FALSE(r.DotAt(0.3f)) << "only the first route shows";
  const IRECT tabA = r.ed->tabRect(0), tabB = r.ed->tabRect(1);
  r.Run(ScriptLine("CLICK", tabB.MW(), tabB.MH()));
  EXPECT_FALSE(r.DotAt(0.75f)) << "the route's curve is not edited";
  r.Run(ScriptLine("CLICK", tabA.MW(), tabA.MH()));

  // A curve amount of 0.5 bends 0.75 by (e^ak - 1) / (e^k - 1) with k = 5.
  r.plug->setExtraModShaping(first, 0, 0.5f, 0);
  r.Play();
  EXPECT_TRUE(r.DotAt(static_cast<float>(std::expm1(0.75 * 5.0) / std::expm1(5.0))));

  // A bipolar route reads 0.3 as -0.4: the dot sits at 0.4.
  r.plug->removeExtraModSlot(first);
  r.plug->setExtraModShaping(second - 1, 1, 0.0f, 0);
  r.Play();
  EXPECT_TRUE(r.DotAt(0.4f));
  EXPECT_FALSE(r.DotAt(0.3f));

  // A resting bipolar envelope at a mix of 20 % reads 0.4, which is -0.2.
  struct Env {
    std::uint8_t source;
    int mix, polarity;
  } const envs[] = {{11, 75, 936}, {3, 82, 937}, {39, 556, 941}};
  for (const Env& e : envs) {
    r.plug->setExtraModSlot(noDepth, e.source, kCutoff, 0.5f);
    r.plug->SendParameterValueFromUI(e.mix, 0.2);
    r.plug->SendParameterValueFromUI(e.polarity, 1.0);
    r.Play();
    EXPECT_TRUE(r.DotAt(0.2f)) << "source " << int(e.source);
  }

  // Octave Note has no live value: as the first route it hides the dot.
  r.plug->setExtraModSlot(noDepth, kSrcOctaveNote, kCutoff, 0.5f);
  r.Play();
  EXPECT_FALSE(r.DotAt(0.4f));
}
