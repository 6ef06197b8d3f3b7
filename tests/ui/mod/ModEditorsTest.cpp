// The envelope and LFO shape editors on the VOICE page, driven through the
// GUI script runner: every gesture changes the model it should, reaches the
// instrument, and is exactly one undo step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/graphics/IPopupMenuControl.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/platform/UiClock.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "support/PlayingEditor.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "ui/mod/EnvEditor.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXChangeGate.h"

using namespace iplug::igraphics;
using testsupport::ScriptLine;

namespace {

constexpr int kLfo1Shape = 198;
constexpr int kEnv1Attack = 3, kEnv1Decay = 4, kEnv1Sustain = 5, kEnv1Mode = 419;

// Undo steps merge within half a second; gestures in these tests are apart.
void NextGesture() { std::this_thread::sleep_for(std::chrono::milliseconds(560)); }

struct Editors : testsupport::OpenEditor {
  VXLFODisplay* lfo = nullptr;
  VXEnvEditor* env = nullptr;
  explicit Editors(bool open = true) : OpenEditor(open) {
    if (open) Find();
  }
  void Find() {
    for (int i = 0; i < g->NControls(); ++i) {
      // The VOICE page's editor (the Simple view builds its own, tab-less).
      if (auto* d = dynamic_cast<VXLFODisplay*>(g->GetControl(i)); d && d->shapeParam == kLfo1Shape && d->tabSelection) lfo = d;
      if (auto* e = dynamic_cast<VXEnvEditor*>(g->GetControl(i)); e && e->params.attack == kEnv1Attack && !env) env = e;
    }
    Run("WAIT 2\n");
  }
  std::vector<std::string> Run(const std::string& script) { return testsupport::RunScript(*plug, dir.path(), script); }
  int Steps() const { return plug->undoRing().cursor(); }
  double Value(int p) const { return plug->GetParam(p)->Value(); }
  void Set(int p, double v) {
    plug->GetParam(p)->Set(v);
    plug->OnParamChange(p);
    g->OnParamValueFromDelegate(p, plug->GetParam(p)->GetNormalized());
    Run("WAIT 2\n");
  }
  // Chooses the menu entry with the text, as the open popup would, then closes the popup.
  void Choose(IControl& c, IPopupMenu& m, const std::string& text) {
    int idx = -1;
    for (int i = 0; i < m.NItems(); ++i)
      if (m.GetItemText(i) == text) idx = i;
    ASSERT_GE(idx, 0) << text;
    m.SetChosenItemIdx(idx);
    c.OnPopupMenuSelection(&m, 0);
    if (IPopupMenuControl* pop = g->GetPopupMenuControl()) pop->Dismiss();
  }
};

// A folder of drawings beside a broken file, and a shape browser's folder
// (one for the process) pointed at it until the test ends.
struct ShapeFolder {
  std::string& browsed;
  const std::string kept;
  ShapeFolder(std::string& global, const std::string& path, std::initializer_list<std::pair<const char*, const char*>> drawings)
      : browsed(global), kept(global) {
    std::filesystem::create_directories(path);
    for (const auto& [name, d] : drawings) std::ofstream(path + "/" + name) << "<svg><path d=\"" << d << "\"/></svg>";
    std::ofstream(path + "/broken.svg") << "not a drawing";
    browsed = path;
  }
  ~ShapeFolder() { browsed = kept; }
};

} // namespace

TEST(LfoShapeEditing, NodesAreAddedDraggedAndDeletedOneUndoStepEach) {
  Editors ed;
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  ASSERT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kSine);
  const float x = d.plotL() + 0.3f * (d.plotR() - d.plotL()), y = d.bandTop() + 0.25f * (d.bandBottom() - d.bandTop());

  // A press on the sine's plot turns it into a drawing and grabs a new node.
  const int before = ed.Steps();
  ed.Run(ScriptLine("DOWN", x, y) + ScriptLine("DRAG", x + 6.0f, y - 4.0f));
  const int grabbed = d.dragNode;
  ASSERT_GT(grabbed, 0);
  ed.Run(ScriptLine("UP", x + 6.0f, y - 4.0f));
  EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kCustom);
  EXPECT_EQ(ed.Steps(), before + 1) << "conversion and drawing are one step";
  const std::size_t count = d.nodes.size();
  ASSERT_GE(count, 3u);
  const auto stored = ed.plug->lfoNodesSnapshot(3);
  ASSERT_EQ(stored.size(), count) << "the instrument holds the editor's nodes";
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(stored[i].y, d.nodes[i].y);
  for (int i : {0, 100, 300, 511}) EXPECT_FLOAT_EQ(ed.plug->getWTSample(3, 0, i), d.customWave[static_cast<std::size_t>(i)]);

  // Dragging the grabbed node again moves it and is one more step.
  NextGesture();
  const float nx = d.nodeScreenX(d.nodes[static_cast<std::size_t>(grabbed)]), ny = d.nodeScreenY(d.nodes[static_cast<std::size_t>(grabbed)]);
  const float oldY = d.nodes[static_cast<std::size_t>(grabbed)].y;
  ed.Run(ScriptLine("DOWN", nx, ny) + ScriptLine("DRAG", nx, ny + 20.0f) + ScriptLine("UP", nx, ny + 20.0f));
  EXPECT_EQ(d.nodes.size(), count);
  EXPECT_LT(d.nodes[static_cast<std::size_t>(grabbed)].y, oldY);
  EXPECT_EQ(ed.Steps(), before + 2);

  // The node menu deletes it: one step, and the instrument's list follows.
  NextGesture();
  const float dx = d.nodeScreenX(d.nodes[static_cast<std::size_t>(grabbed)]), dy = d.nodeScreenY(d.nodes[static_cast<std::size_t>(grabbed)]);
  ed.Run(ScriptLine("DOWN", dx, dy, "R") + ScriptLine("UP", dx, dy, "R"));
  ASSERT_EQ(d.menuKind, VXLFODisplay::kNodeMenu);
  ed.Choose(d, d.menu, "Delete Node");
  EXPECT_EQ(d.nodes.size(), count - 1);
  EXPECT_EQ(ed.plug->lfoNodesSnapshot(3).size(), count - 1);
  EXPECT_EQ(ed.Steps(), before + 3);

  // Undo walks back through the three steps to the sine.
  ed.plug->doUndo();
  ed.plug->doUndo();
  EXPECT_EQ(ed.plug->lfoNodesSnapshot(3).size(), count) << "the deleted node is back";
  ed.Run("WAIT 2\n");
  EXPECT_EQ(d.nodes.size(), count) << "the editor reloads what the undo restored";
  for (int i : {0, 77, 300, 511}) EXPECT_FLOAT_EQ(d.customWave[static_cast<std::size_t>(i)], ed.plug->getWTSample(3, 0, i));
  ed.plug->doUndo();
  EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kSine);
}

// The first node stays at the cycle's start: a drag moves it up and down
// only. The last node, drawn on top of it at phase 0, stays where it is.
TEST(LfoShapeEditing, TheFirstNodeMovesOnlyUpAndDown) {
  Editors ed;
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  ed.Set(kLfo1Shape, vxlfo::kCustom);
  const float x = d.plotL() + 2.0f, y = d.plotY(0.0f), toX = x + 40.0f, toY = y + 20.0f;
  ed.Run(ScriptLine("DOWN", x, y) + ScriptLine("DRAG", toX, toY) + ScriptLine("UP", toX, toY));
  ASSERT_GE(d.nodes.size(), 2u);
  EXPECT_EQ(d.nodes.front().x, 0.0f);
  EXPECT_NEAR(d.nodes.front().y, d.screenToNodeY(toY), 1e-4f);
  EXPECT_LT(d.nodes.front().y, -0.1f);
  EXPECT_NEAR(d.customWave[0], d.nodes.front().y, 1e-5f);
  EXPECT_EQ(d.nodes.back().x, 1.0f);
  EXPECT_EQ(d.nodes.back().y, 0.0f);
}

// The shape menu (a click beside the plot) lists the nine shapes as the LFO's
// list does: the doubled ampersand of "S&&H" shows as one.
TEST(LfoShapeEditing, TheShapeMenuShowsSampleAndHoldWithOneAmpersand) {
  Editors ed;
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  const float x = 0.5f * (d.plotL() + d.plotR()), y = d.GetRECT().B - 3.0f;
  ed.Run(ScriptLine("DOWN", x, y) + ScriptLine("UP", x, y));
  ASSERT_EQ(d.menuKind, VXLFODisplay::kShapeMenu);
  std::vector<ITextRecord> drawn;
  ed.g->SetTextRecorder(&drawn);
  ed.g->SetAllControlsDirty();
  ed.g->Draw();
  ed.g->SetTextRecorder(nullptr);
  std::vector<std::string> menuTexts;
  for (const ITextRecord& t : drawn)
    if (t.control == ed.g->GetPopupMenuControl()) menuTexts.push_back(t.text);
  EXPECT_EQ(menuTexts, (std::vector<std::string>{"Sine", "Saw", "Square", "Triangle", "S&H", "Custom", "Step", "Saw Dn", "Rnd LP"}));
  ed.Run("MENUCLICK S&H\n");
  EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kSampleHold);
}

// A look at the Step shape and back gives the drawing back, to the editor and
// the instrument, as long as no step was touched; an edited step makes the
// steps' wave the drawing.
TEST(LfoShapeEditing, AVisitToStepKeepsTheDrawingUnlessAStepIsEdited) {
  for (const bool editStep : {false, true}) {
    Editors ed;
    ASSERT_NE(ed.lfo, nullptr);
    VXLFODisplay& d = *ed.lfo;
    const float x = d.plotL() + 0.3f * (d.plotR() - d.plotL()), y = d.bandTop() + 0.25f * (d.bandBottom() - d.bandTop());
    ed.Run(ScriptLine("DOWN", x, y) + ScriptLine("DRAG", x + 6.0f, y - 4.0f) + ScriptLine("UP", x + 6.0f, y - 4.0f));
    ASSERT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kCustom);
    const std::array<float, vxlfo::kWaveLength> drawn = d.customWave;

    ed.Set(kLfo1Shape, vxlfo::kStep);
    const std::array<float, vxlfo::kWaveLength> stepWave = d.customWave;
    ASSERT_GT(std::fabs(stepWave[128] - drawn[128]), 0.1f) << "the steps' wave shows in Step";
    if (editStep) {
      NextGesture();
      const float top = d.bandTop() + 4.0f;
      ed.Run(ScriptLine("DOWN", d.plotL() + 2.0f, top) + ScriptLine("UP", d.plotL() + 2.0f, top));
    }
    const std::array<float, vxlfo::kWaveLength> atLeave = d.customWave;
    ed.Set(kLfo1Shape, vxlfo::kCustom);
    const std::array<float, vxlfo::kWaveLength>& want = editStep ? atLeave : drawn;
    const std::string what = editStep ? "a step edited" : "steps untouched";
    for (int i : {0, 20, 128, 300, 511}) {
      EXPECT_FLOAT_EQ(d.customWave[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)]) << what << " at " << i;
      EXPECT_FLOAT_EQ(ed.plug->getWTSample(3, 0, i), want[static_cast<std::size_t>(i)]) << what << " at " << i;
    }
    if (!editStep) {
      std::vector<vxlfo::Node> derived;
      vxlfo::deriveNodes(drawn.data(), derived);
      EXPECT_EQ(d.nodes.size(), derived.size()) << "the nodes come back from the drawing";
      EXPECT_EQ(ed.plug->lfoNodesSnapshot(3).size(), derived.size());
    }
  }
}

// The value band as polarity and depth draw it: a unipolar LFO sits on the
// band's floor, depth shrinks the curve towards it, and a collapsed band
// still maps a drag as if at a tenth of the depth. The shape's picture for
// the other views is published once per change.
TEST(LfoShapeEditing, TheValueBandFollowsPolarityAndDepthAndThePictureFollowsTheShape) {
  Editors ed;
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  constexpr int kPolarity = 1093;
  const float top = d.bandTop(), bottom = d.bandBottom(), h = bottom - top, mid = 0.5f * (top + bottom);
  const struct {
    double polarity, depth;
    float value, y, zeroY;
  } kCases[] = {
      {0, 1.0, 1.0f, mid - 0.48f * h, mid},
      {0, 0.5, -1.0f, mid + 0.24f * h, mid},
      {1, 1.0, -1.0f, mid + 0.48f * h, mid + 0.48f * h},
      {1, 1.0, 1.0f, mid - 0.48f * h, mid + 0.48f * h},
      {1, 0.5, 1.0f, mid, mid + 0.48f * h},
  };
  for (const auto& c : kCases) {
    ed.Set(kPolarity, c.polarity);
    ed.Set(d.depthParam, c.depth);
    const std::string what = "polarity " + std::to_string(c.polarity) + ", depth " + std::to_string(c.depth);
    EXPECT_NEAR(d.plotY(c.value), c.y, 1e-3f) << what;
    EXPECT_NEAR(d.plotZeroY(), c.zeroY, 1e-3f) << what;
    EXPECT_NEAR(d.screenToNodeY(d.plotY(c.value)), c.value, 1e-4f) << what;
  }
  ed.Set(kPolarity, 0);
  ed.Set(d.depthParam, 0.0);
  EXPECT_NEAR(d.screenToNodeY(mid - 0.048f * h * 0.5f), 0.5f, 1e-3f) << "depth 0 maps as depth 0.1";

  ed.Set(d.depthParam, 1.0);
  ed.Set(kLfo1Shape, vxlfo::kSaw);
  ASSERT_LE(ed.plug->modView().lfoSmooth(0), 0.01f);
  const vxnode::ModShapeTable::Slot& pic = *ed.plug->modView().modShapes().at(0);
  ASSERT_TRUE(pic.valid);
  for (int j : {0, 32, 64, 127}) EXPECT_NEAR(pic.values[static_cast<std::size_t>(j)], 2.0f * j / 128.0f - 1.0f, 1e-5f) << j;
  const auto version = pic.version;
  ed.Run("WAIT 3\n");
  EXPECT_EQ(pic.version, version) << "an unchanged shape is not published again";
  // Each change of shape publishes the new shape's picture.
  const struct {
    int shape, point;
    float value;
  } kPictures[] = {{vxlfo::kSawDown, 32, 0.5f}, {vxlfo::kSquare, 63, 1.0f}, {vxlfo::kSquare, 64, -1.0f},
                   {vxlfo::kTriangle, 64, 1.0f}, {vxlfo::kRandomLp, 64, 0.15f}};
  for (const auto& c : kPictures) {
    const auto seen = pic.version;
    if (static_cast<int>(ed.Value(kLfo1Shape)) != c.shape) {
      ed.Set(kLfo1Shape, c.shape);
      EXPECT_GT(pic.version, seen) << c.shape;
    }
    EXPECT_NEAR(pic.values[static_cast<std::size_t>(c.point)], c.value, 1e-5f) << "shape " << c.shape << " at " << c.point;
  }
}

// The LFO's shape browser lists a folder's drawings by their names (the
// product and "NN_" prefixes dropped), a right click closes it, and a click
// on a drawing makes it the LFO's custom wave, in the editor and in the
// instrument, and switches the shape to Custom.
TEST(LfoShapeEditing, TheShapeBrowserLoadsADrawingAsTheCustomWave) {
  Editors ed;
  VXLFODisplay& d = *ed.lfo;
  const ShapeFolder folder(VXLFODisplay::sLfoShapeFolder, ed.dir.path() + "/lfo shapes",
                           {{"01_Ramp.svg", "M0 100 L200 0"}, {"Corvalith_03_Soft_Saw.svg", "M0 0 L200 100"}});
  ASSERT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kSine);

  d.openBrowser();
  ASSERT_TRUE(d.browserOpen);
  EXPECT_EQ(d.browserNames, (std::vector<std::string>{"Ramp", "Soft Saw"}));
  const IRECT r = d.GetRECT();
  const float x = r.L + 3.0f + (r.W() - 6.0f) / 12.0f, y = r.T + 16.0f + 20.0f;  // cell 0, Ramp
  ed.Run(ScriptLine("DOWN", x, y, "R") + ScriptLine("UP", x, y, "R"));
  EXPECT_FALSE(d.browserOpen) << "a right click closes it";
  EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kSine);

  d.openBrowser();
  ed.Run(ScriptLine("DOWN", x, y) + ScriptLine("UP", x, y) + "WAIT 2\n");
  EXPECT_FALSE(d.browserOpen);
  EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kCustom);
  EXPECT_LT(d.customWave.front(), d.customWave.back()) << "the ramp rises";
  for (int i : {0, 255, 511}) EXPECT_FLOAT_EQ(ed.plug->getWTSample(3, 0, i), d.customWave[static_cast<std::size_t>(i)]);
}

// Nineteen drawings fill four rows of six, 160 pixels against a grid 146
// high: the wheel scrolls by at most the 14 pixels the last row needs, a
// press goes to the cell under it where the grid now stands, and a press on
// the empty part of the last row keeps the browser open and loads nothing.
TEST(LfoShapeEditing, TheShapeBrowsersWheelScrollsItsGridAndPressesFollowIt) {
  Editors ed;
  VXLFODisplay& d = *ed.lfo;
  const IRECT r = d.GetRECT();
  ASSERT_FLOAT_EQ(r.H(), 165.0f) << "the fixture's grid is 146 high";
  std::vector<std::pair<std::string, const char*>> drawings;
  for (int i = 1; i <= 18; ++i) drawings.push_back({(i < 10 ? "0" : "") + std::to_string(i) + "_Rise.svg", "M0 100 L200 0"});
  drawings.push_back({"19_Fall.svg", "M0 0 L200 100"});
  const std::string path = ed.dir.path() + "/many shapes";
  const ShapeFolder folder(VXLFODisplay::sLfoShapeFolder, path, {});
  for (const auto& [name, dd] : drawings) std::ofstream(path + "/" + name) << "<svg><path d=\"" << dd << "\"/></svg>";
  d.openBrowser();
  ASSERT_EQ(d.browserThumbs.size(), 19u);
  const float w = (r.W() - 6.0f) / 6.0f, col0 = r.L + 3.0f + 0.5f * w, col1 = col0 + w;
  // Row 3 (the "19_Fall" cell alone) stands at 120..157 below the grid's
  // top, 106..143 once scrolled; row 2 at 80..117 and 66..103.
  const float y = r.T + 16.0f + 112.0f;
  const auto press = [&](float px, float py) { ed.Run(ScriptLine("DOWN", px, py) + ScriptLine("UP", px, py) + "WAIT 2\n"); };
  struct Case {
    const char* what;
    float wheel, x;
    bool staysOpen, falls;
  };
  const Case cases[] = {
      {"scrolled to the end, beside the last drawing", -10.0f, col1, true, false},
      {"scrolled to the end, on the last drawing", -10.0f, col0, false, true},
      {"scrolled back up, on row 2's first drawing", 10.0f, col0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!d.browserOpen) d.openBrowser();
    d.customWave.fill(0.0f);
    ed.Run(ScriptLine("WHEEL", col0, y, "-10"));
    ed.Run(ScriptLine("WHEEL", col0, y, std::to_string(c.wheel).c_str()));
    EXPECT_FLOAT_EQ(d.browserScroll, c.wheel < 0.0f ? 14.0f : 0.0f);
    press(c.x, y);
    EXPECT_EQ(d.browserOpen, c.staysOpen);
    if (c.staysOpen) {
      EXPECT_EQ(d.customWave.front(), d.customWave.back()) << "nothing loaded";
    } else {
      EXPECT_EQ(d.customWave.front() > d.customWave.back(), c.falls) << "the drawing under the press";
      EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kCustom);
    }
  }
  // Leaving the editor leaves no drawing lit.
  if (!d.browserOpen) d.openBrowser();
  ed.Run(ScriptLine("MOVE", col0, r.T + 16.0f + 20.0f));
  ASSERT_GE(d.browserHover, 0);
  ed.Run(ScriptLine("MOVE", r.L - 30.0f, r.T - 30.0f));
  EXPECT_EQ(d.browserHover, -1);
}

TEST(LfoShapeEditing, ToolsAndStepsRecordOneStepAndReachTheInstrument) {
  Editors ed;
  VXLFODisplay& d = *ed.lfo;
  const float x = 0.5f * (d.plotL() + d.plotR()), y = 0.5f * (d.bandTop() + d.bandBottom());

  // "Invert" on the sine draws it first, switches to Custom and inverts: one step.
  const int before = ed.Steps();
  ed.Run(ScriptLine("DOWN", x, y, "R") + ScriptLine("UP", x, y, "R"));
  ASSERT_EQ(d.menuKind, VXLFODisplay::kToolsMenu);
  ed.Choose(d, d.menu, "Invert");
  EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kCustom);
  EXPECT_NEAR(d.customWave[128], -1.0f, 1e-3f) << "a quarter into the sine, inverted";
  EXPECT_EQ(ed.Steps(), before + 1);

  // "Quantize to Steps" (eight without a grid) holds each step, the first one
  // too, at the value the shape had in the step's middle.
  NextGesture();
  ASSERT_EQ(d.gridSteps, 0);
  const std::vector<float> drawn(d.customWave.begin(), d.customWave.end());
  ed.Choose(d, d.menu, "Quantize to Steps  [x8]");
  const int len = static_cast<int>(drawn.size()) / 8;
  for (int s = 0; s < 8; ++s)
    for (int i : {s * len, s * len + len / 2, s * len + len - 1})
      EXPECT_FLOAT_EQ(d.customWave[static_cast<std::size_t>(i)], drawn[static_cast<std::size_t>(s * len + len / 2)])
          << "step " << s << " at " << i;
  EXPECT_EQ(ed.Steps(), before + 2);

  // Step mode: painting steps in one drag is one step; the instrument bakes the same wave.
  NextGesture();
  ed.Set(kLfo1Shape, vxlfo::kStep);
  const int atStep = ed.Steps();
  const float top = d.bandTop() + 4.0f;
  ed.Run(ScriptLine("DOWN", d.plotL() + 2.0f, top) + ScriptLine("DRAG", d.plotL() + 40.0f, top) + ScriptLine("DRAG", d.plotL() + 80.0f, top) +
         ScriptLine("UP", d.plotL() + 80.0f, top));
  EXPECT_GT(d.steps.values[0], 0.5f);
  EXPECT_GT(d.steps.values[1], 0.5f);
  EXPECT_EQ(ed.Steps(), atStep + 1);
  for (int i : {0, 40, 511}) EXPECT_FLOAT_EQ(ed.plug->getWTSample(3, 0, i), d.customWave[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 4; ++i) {
    testsupport::EditorAudioBlock(*ed.plug);
    ed.plug->OnIdle();
  }
  const vxnode::StepSeq* published = ed.plug->modView().stepSeqs().current(0);
  ASSERT_NE(published, nullptr);
  EXPECT_EQ(published->values[1], d.steps.values[1]);
}

// The STEPS box of step mode: the buttons and the wheel stop at 2 and 32, and a
// drag on the count field moves one step per 6 pixels from where it was pressed,
// even when the pointer last rested somewhere else of the editor (a press right
// after a menu closed over the box), and is one undo step at the release.
TEST(LfoShapeEditing, TheStepsBoxCountsFromThePressAndStopsAtItsLimits) {
  Editors ed;
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  ed.Set(kLfo1Shape, vxlfo::kStep);
  ASSERT_EQ(d.steps.count, 16);
  const IRECT r = d.GetRECT();
  const float x0 = r.L + 62.0f, y = r.T + 8.0f;
  const float minus = x0 + 44.0f, field = x0 + 67.0f, plus = x0 + 90.0f;
  auto click = [&](float x) { ed.Run(ScriptLine("DOWN", x, y) + ScriptLine("UP", x, y)); };
  auto wheel = [&](float x, float delta) {
    char line[64];
    std::snprintf(line, sizeof(line), "WHEEL %.1f %.1f %.1f\n", x, y, delta);
    ed.Run(line);
  };

  d.steps.count = 3;
  click(minus);
  EXPECT_EQ(d.steps.count, 2);
  click(minus);
  wheel(field, -1.0f);
  EXPECT_EQ(d.steps.count, 2) << "minus and the wheel stop at 2";
  d.steps.count = 31;
  click(plus);
  EXPECT_EQ(d.steps.count, 32);
  click(plus);
  wheel(field, 1.0f);
  EXPECT_EQ(d.steps.count, 32) << "plus and the wheel stop at 32";
  // Between the limits a notch moves one step, and is an undo step at once.
  for (const float notch : {1.0f, -1.0f}) {
    NextGesture();
    d.steps.count = 16;
    const int before = ed.Steps();
    wheel(field, notch);
    EXPECT_EQ(d.steps.count, notch > 0.0f ? 17 : 15) << notch;
    EXPECT_EQ(ed.Steps(), before + 1) << notch;
  }

  struct Case {
    float from, to;
    int expected;
  };
  for (const Case& c : {Case{y, y - 30.0f, 21}, Case{y, y + 60.0f, 6}, Case{y, y + 150.0f, 2}, Case{y, y - 150.0f, 32}}) {
    NextGesture();
    d.steps.count = 16;
    const int before = ed.Steps();
    // The pointer rested over the plot, well below the box, before the press.
    ed.Run(ScriptLine("MOVE", field, d.bandBottom() - 20.0f) + ScriptLine("DOWN", field, c.from) +
           ScriptLine("DRAG", field, 0.5f * (c.from + c.to)) + ScriptLine("DRAG", field, c.to));
    EXPECT_EQ(d.steps.count, c.expected) << c.from << " to " << c.to;
    EXPECT_EQ(ed.Steps(), before) << "no undo step before the release";
    ed.Run(ScriptLine("UP", field, c.to));
    EXPECT_EQ(ed.Steps(), before + 1);
  }
}

// Step mode's own gestures: a press on the gate row toggles the gate and keeps
// the value; the step menu acts on the step that was right-clicked, sets the
// count, clears all but the count and draws the same values in every new editor.
TEST(LfoShapeEditing, TheStepMenuAndTheGateRowEditTheirStep) {
  Editors ed;
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  ed.Set(kLfo1Shape, vxlfo::kStep);
  ASSERT_EQ(d.steps.count, 16);
  const float w = d.plotR() - d.plotL();
  auto stepX = [&](int s, int n) { return d.plotL() + (static_cast<float>(s) + 0.5f) / static_cast<float>(n) * w; };
  const float valueY = d.bandTop() + 6.0f, gateY = d.bandBottom() - 5.0f;

  d.steps.values[2] = 0.25f;
  ed.Run(ScriptLine("DOWN", stepX(2, 16), gateY) + ScriptLine("DRAG", stepX(3, 16), valueY) + ScriptLine("UP", stepX(3, 16), valueY));
  EXPECT_EQ(d.steps.gate[2], 0) << "the gate row toggles";
  EXPECT_EQ(d.steps.values[2], 0.25f) << "and keeps the value";
  EXPECT_EQ(d.steps.values[3], 0.0f) << "a drag from the gate row paints nothing";

  struct Choice {
    const char* item;
    int step;
    std::function<void()> check;
  };
  const Choice choices[] = {
      {"Ratchet x3", 5,
       [&] {
         for (int s = 0; s < 16; ++s) EXPECT_EQ(d.steps.ratchet[s], s == 5 ? 3 : 1) << s;
       }},
      {"Glide (toggle)", 0, [&] { EXPECT_EQ(d.steps.glide[0], 1); }},
      {"Steps: 8", 9, [&] { EXPECT_EQ(d.steps.count, 8); }},
      {"Randomize", 1,
       [&] {
         // The first eight draws of the generator's start state.
         const float drawn[8] = {-0.452362060546875f, -0.33404541015625f, 0.11895751953125f, 0.318023681640625f,
                                 -0.147491455078125f, 0.642303466796875f, -0.67333984375f,   0.857391357421875f};
         for (int s = 0; s < 8; ++s) EXPECT_EQ(d.steps.values[s], drawn[s]) << s;
         EXPECT_EQ(d.steps.values[8], 0.0f) << "past the count nothing is drawn";
       }},
      {"Clear", 3,
       [&] {
         EXPECT_EQ(d.steps.count, 8) << "the count stays";
         for (int s = 0; s < 32; ++s) {
           EXPECT_EQ(d.steps.values[s], 0.0f) << s;
           EXPECT_EQ(d.steps.gate[s], 1) << s;
           EXPECT_EQ(d.steps.glide[s], 0) << s;
           EXPECT_EQ(d.steps.ratchet[s], 1) << s;
         }
       }},
  };
  int n = 16;
  for (const Choice& c : choices) {
    NextGesture();
    const int before = ed.Steps();
    ed.Run(ScriptLine("DOWN", stepX(c.step, n), valueY, "R") + ScriptLine("UP", stepX(c.step, n), valueY, "R"));
    ASSERT_EQ(d.menuKind, VXLFODisplay::kStepMenu) << c.item;
    EXPECT_EQ(d.menuStep, c.step) << c.item;
    ed.Choose(d, d.menu, c.item);
    c.check();
    EXPECT_EQ(ed.Steps(), before + 1) << c.item;
    for (int i : {0, 255, 511}) EXPECT_FLOAT_EQ(ed.plug->getWTSample(3, 0, i), d.customWave[static_cast<std::size_t>(i)]) << c.item;
    n = d.steps.count;
  }
}

// The whole-shape tools on a drawn shape: smoothing averages without growing,
// normalising lifts the peak to 1 but leaves a near-silent shape, a random
// shape closes on itself inside -1..1, and a pasted shape is the copied one.
TEST(LfoShapeEditing, TheShapeToolsReshapeTheDrawnWave) {
  Editors ed;
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  ed.Set(kLfo1Shape, vxlfo::kCustom);
  auto pick = [&](const char* item) {
    IPopupMenu m;
    m.AddItem(item);
    d.menuKind = VXLFODisplay::kToolsMenu;
    ed.Choose(d, m, item);
  };
  auto fill = [&](auto f) {
    for (int i = 0; i < 512; ++i) d.customWave[static_cast<std::size_t>(i)] = f(i);
  };
  auto peak = [&] {
    float p = 0.0f;
    for (float v : d.customWave) p = std::max(p, std::fabs(v));
    return p;
  };

  fill([](int i) { return i < 256 ? -0.5f : 0.5f; });
  pick("Smooth Curve");
  for (int i : {0, 1, 100, 245}) EXPECT_EQ(d.customWave[static_cast<std::size_t>(i)], -0.5f) << i;
  for (int i : {266, 400, 510, 511}) EXPECT_EQ(d.customWave[static_cast<std::size_t>(i)], 0.5f) << i;
  EXPECT_GT(d.customWave[255], -0.5f);
  EXPECT_LT(d.customWave[255], 0.0f);
  for (int i = 246; i < 266; ++i) EXPECT_LE(d.customWave[static_cast<std::size_t>(i)], d.customWave[static_cast<std::size_t>(i + 1)]) << i;
  // Three passes of the five-point mean spread the jump over six samples a side.
  const float spread[6] = {-0.492f, -0.468f, -0.42f, -0.34f, -0.22f, -0.076f};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(d.customWave[static_cast<std::size_t>(250 + k)], spread[k], 1e-6f) << 250 + k;
    EXPECT_NEAR(d.customWave[static_cast<std::size_t>(261 - k)], -spread[k], 1e-6f) << 261 - k;
  }

  fill([](int i) { return 0.5f * std::sin(6.2831853f * static_cast<float>(i) / 512.0f); });
  pick("Normalize");
  EXPECT_NEAR(peak(), 1.0f, 1e-6f);
  fill([](int) { return 0.001f; });
  pick("Normalize");
  EXPECT_EQ(peak(), 0.001f) << "a shape at the floor stays as it is";

  pick("Randomize Shape");
  EXPECT_NEAR(d.customWave.front(), d.customWave.back(), 1e-6f) << "the shape closes on itself";
  float lo = 1.0f, hi = -1.0f;
  for (float v : d.customWave) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GT(lo, -1.0f);
  EXPECT_LT(hi, 1.0f);
  EXPECT_GT(hi - lo, 0.2f);
  for (int i : {0, 255, 511}) EXPECT_FLOAT_EQ(ed.plug->getWTSample(3, 0, i), d.customWave[static_cast<std::size_t>(i)]);

  const std::vector<float> copied(d.customWave.begin(), d.customWave.end());
  pick("Copy Shape");
  // A tool on a built-in shape draws that shape first and works on the drawing.
  ed.Set(kLfo1Shape, vxlfo::kTriangle);
  pick("Invert");
  EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kCustom);
  for (int i : {0, 100, 255, 400})
    EXPECT_NEAR(d.customWave[static_cast<std::size_t>(i)], -d.lfoValue(static_cast<float>(i) / 511.0f, vxlfo::kTriangle), 1e-6f) << i;
  pick("Invert");
  pick("Paste Shape");
  EXPECT_EQ(std::vector<float>(d.customWave.begin(), d.customWave.end()), copied);
}

TEST(LfoShapeEditing, TheNodeMenuReachesTheLastNodeAndKeepsTheLastTwo) {
  Editors ed;
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  ed.Set(kLfo1Shape, vxlfo::kCustom);
  // Hands a drawn shape of the given nodes to the instrument, as a drawing does.
  auto draw = [&](std::vector<vxlfo::Node> nodes) {
    std::vector<float> wave(vxlfo::kWaveLength);
    vxlfo::bakeNodes(nodes.data(), static_cast<int>(nodes.size()), wave.data(), vxlfo::kWaveLength);
    d.SetCustomWaveWithNodes(wave.data(), vxlfo::kWaveLength, nodes.data(), static_cast<int>(nodes.size()));
    d.notifyWaveChanged();
    ed.Run("WAIT 2\n");
    ASSERT_EQ(d.nodes.size(), nodes.size());
  };
  auto menuOn = [&](std::size_t node) {
    // The plot's edges lie outside it: presses on the end nodes go a pixel in.
    const float x = std::clamp(d.nodeScreenX(d.nodes[node]), d.plotL() + 1.0f, d.plotR() - 1.0f);
    const float y = d.nodeScreenY(d.nodes[node]);
    ed.Run(ScriptLine("DOWN", x, y, "R") + ScriptLine("UP", x, y, "R"));
    EXPECT_EQ(d.menuKind, VXLFODisplay::kNodeMenu) << node;
    EXPECT_EQ(d.contextNode, static_cast<int>(node));
    bool canDelete = false;
    for (int i = 0; i < d.menu.NItems(); ++i) canDelete |= std::string(d.menu.GetItemText(i)) == "Delete Node";
    return canDelete;
  };
  const vxlfo::Node start{0.0f, -0.8f, 0.0f, vxlfo::kLinear}, mid{0.5f, 0.6f, 0.0f, vxlfo::kLinear},
      end{1.0f, -0.2f, 0.0f, vxlfo::kLinear};

  // Three nodes: a node's menu sets that node's kind, and no other's.
  draw({start, mid, end});
  EXPECT_TRUE(menuOn(1));
  ed.Choose(d, d.menu, "Hold");
  EXPECT_EQ(d.nodes[1].type, vxlfo::kHold);
  EXPECT_EQ(d.nodes[2].type, vxlfo::kLinear);
  // A menu node past the list (the list shrank under it) is the last node.
  d.contextNode = 5;
  ed.Choose(d, d.menu, "Smooth");
  EXPECT_EQ(d.nodes[2].type, vxlfo::kSmooth);
  EXPECT_EQ(d.nodes[1].type, vxlfo::kHold);
  const auto stored = ed.plug->lfoNodesSnapshot(3);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].type, vxlfo::kHold) << "the instrument holds the kinds";
  EXPECT_EQ(stored[2].type, vxlfo::kSmooth);
  // Of three nodes the middle one can go: the ends remain.
  d.contextNode = 1;
  ed.Choose(d, d.menu, "Delete Node");
  ASSERT_EQ(d.nodes.size(), 2u);
  EXPECT_EQ(d.nodes[0].x, start.x);
  EXPECT_EQ(d.nodes[1].x, end.x);
  EXPECT_EQ(ed.plug->lfoNodesSnapshot(3).size(), 2u);

  // Two nodes are the least a shape has: the menu offers no delete, and a delete
  // chosen all the same, on either node, keeps both. (The last node shows on top
  // of the first, so a press there opens the first's menu.)
  NextGesture();
  draw({start, end});
  for (std::size_t node : {std::size_t{0}, std::size_t{1}}) {
    d.contextNode = -1;
    EXPECT_FALSE(menuOn(0)) << node;
    d.contextNode = static_cast<int>(node);
    d.menu.AddItem("Delete Node");
    ed.Choose(d, d.menu, "Delete Node");
    EXPECT_EQ(d.nodes.size(), 2u) << node;
    EXPECT_EQ(ed.plug->lfoNodesSnapshot(3).size(), 2u) << node;
  }
}

// The wavetable window's two handles on the plot's right edge: a drag moves
// the end it grabbed, a double-click sends that end home (start 0, end 1),
// and the other end stays where it was.
TEST(LfoShapeEditing, TheWavetableWindowsHandlesMoveAndResetTheirOwnEnds) {
  constexpr int kStart = 1305, kEnd = 1306; // LFO1 WT Start and End
  Editors ed;
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  ed.Set(kStart, 0.4);
  ed.Set(kEnd, 0.8);
  const float mid = 0.5f * (d.bandTop() + d.bandBottom()), span = d.bandBottom() - d.bandTop();
  const auto yOf = [&](double v) { return mid - static_cast<float>(2.0 * v - 1.0) * 0.48f * span; };
  const float x = d.GetRECT().R - 4.0f;
  ed.Run(ScriptLine("DOWN", x, yOf(0.4)) + ScriptLine("DRAG", x, yOf(0.3)) + ScriptLine("DRAG", x, yOf(0.2)) +
         ScriptLine("UP", x, yOf(0.2)));
  EXPECT_NEAR(ed.Value(kStart), 0.2, 0.01);
  EXPECT_DOUBLE_EQ(ed.Value(kEnd), 0.8);
  d.OnMouseDblClick(x, yOf(0.8), IMouseMod(true));
  ed.Run("WAIT 2\n");
  EXPECT_DOUBLE_EQ(ed.Value(kEnd), 1.0);
  EXPECT_NEAR(ed.Value(kStart), 0.2, 0.01);
  d.OnMouseDblClick(x, yOf(0.2), IMouseMod(true));
  ed.Run("WAIT 2\n");
  EXPECT_DOUBLE_EQ(ed.Value(kStart), 0.0);
  EXPECT_DOUBLE_EQ(ed.Value(kEnd), 1.0);
}

// The pointer rules of the LFO editor. The view: the wheel zooms around the
// pointer from 1 to 8 times, shift-wheel and alt-drag pan only a zoomed view,
// control-wheel steps the shape round its list. A drawn shape: a middle node
// stops 0.0005 before its neighbours and snaps to the grid, a curve handle
// moved a hair stays flat, painting at phase 0 writes the cycle's other end
// too, a press on empty plot at the very left inserts at 0.0005, and random
// shapes and a full node list turn a drag into a depth drag of 0.005 per pixel.
// The tools menu names its settings, and the grid slider reads its track.
TEST(LfoShapeEditing, TheViewDragsToolsMenuAndGridSliderKeepTheirLimits) {
  constexpr int kLfo1Depth = 29;
  Editors ed;
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  ed.Set(kLfo1Shape, vxlfo::kCustom);
  const float y = 0.5f * (d.bandTop() + d.bandBottom()), w = d.plotR() - d.plotL();
  const float right = d.plotR(), mid = d.plotL() + 0.5f * w;
  auto wheel = [&](float x, float notches, const char* mod = "") {
    char line[80];
    std::snprintf(line, sizeof(line), "WHEEL %.2f %.2f %.1f %s\n", x, y, notches, mod);
    ed.Run(line);
  };
  auto altDrag = [&](float by) {
    ed.Run(ScriptLine("DOWN", mid, y, "A") + ScriptLine("DRAG", mid + by, y, "A") + ScriptLine("UP", mid + by, y, "A"));
  };
  const struct {
    const char* what;
    std::function<void()> act;
    float zoom, viewStart;
    std::size_t newNodes;
  } kSteps[] = {
      {"shift-wheel at zoom 1", [&] { wheel(mid, -1.0f, "S"); }, 1.0f, 0.0f, 0},
      // Unzoomed, an alt-press edits as a plain one: it inserts a node.
      {"alt-drag at zoom 1", [&] { altDrag(-0.25f * w); }, 1.0f, 0.0f, 1},
      {"a notch in at the right edge keeps the edge", [&] { wheel(right, 1.0f); }, 1.25f, 0.2f, 0},
      {"zoom stops at 8, the right edge still in place", [&] { for (int i = 0; i < 14; ++i) wheel(right, 1.0f); }, 8.0f, 0.875f, 0},
      {"shift-wheel up pans a tenth of the window back", [&] { wheel(mid, 1.0f, "S"); }, 8.0f, 0.8625f, 0},
      {"alt-drag right by half the plot pans half the window back", [&] { altDrag(0.5f * w); }, 8.0f, 0.8f, 0},
      {"zoom stops at 1", [&] { for (int i = 0; i < 14; ++i) wheel(mid, -1.0f); }, 1.0f, 0.0f, 0},
  };
  for (const auto& s : kSteps) {
    const std::size_t nodes = d.nodes.size();
    s.act();
    EXPECT_NEAR(d.zoom, s.zoom, 1e-4f) << s.what;
    EXPECT_NEAR(d.viewStart, s.viewStart, 1e-4f) << s.what;
    EXPECT_FALSE(d.panning) << s.what;
    EXPECT_EQ(d.nodes.size(), nodes + s.newNodes) << s.what;
  }
  // Control-wheel steps the shape and wraps at both ends of the list.
  ed.Set(kLfo1Shape, vxlfo::kSine);
  wheel(mid, -1.0f, "C");
  EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kRandomLp);
  wheel(mid, 1.0f, "C");
  EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kSine);
  wheel(mid, 1.0f, "C");
  EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), vxlfo::kSine + 1);

  ed.Set(kLfo1Shape, vxlfo::kCustom);
  auto draw = [&](std::vector<vxlfo::Node> nodes) {
    std::vector<float> wave(vxlfo::kWaveLength);
    vxlfo::bakeNodes(nodes.data(), static_cast<int>(nodes.size()), wave.data(), vxlfo::kWaveLength);
    d.SetCustomWaveWithNodes(wave.data(), vxlfo::kWaveLength, nodes.data(), static_cast<int>(nodes.size()));
    d.notifyWaveChanged();
    ed.Run("WAIT 2\n");
  };
  const float h = d.bandBottom() - d.bandTop();
  const auto xOf = [&](float phase) { return d.plotL() + phase * w; };
  // The plot's left edge as the script writes it (a tenth of a pixel), still inside.
  const float left = std::ceil(d.plotL() * 10.0f) / 10.0f;
  const std::vector<vxlfo::Node> three{{0.0f, -0.5f, 0.0f, vxlfo::kLinear},
                                       {0.25f, 0.5f, 0.0f, vxlfo::kLinear},
                                       {0.5f, -0.5f, 0.0f, vxlfo::kLinear},
                                       {1.0f, 0.0f, 0.0f, vxlfo::kLinear}};
  const struct {
    int grid;
    float toPhase, x;
  } kNodeDrags[] = {
      {0, 0.9f, 0.4995f},  // past the right neighbour
      {0, 0.0f, 0.0005f},  // past the left neighbour, to the plot's edge
      {0, 0.3f, 0.3f},
      {8, 0.3f, 0.25f},    // the nearest eighth
      {8, 0.44f, 0.4995f}, // the eighth is the neighbour's place
  };
  for (const auto& c : kNodeDrags) {
    draw(three);
    d.gridSteps = c.grid;
    const float nx = d.nodeScreenX(d.nodes[1]), ny = d.nodeScreenY(d.nodes[1]);
    ed.Run(ScriptLine("DOWN", nx, ny) + ScriptLine("DRAG", xOf(c.toPhase), ny) + ScriptLine("UP", xOf(c.toPhase), ny));
    ASSERT_EQ(d.nodes.size(), three.size()) << c.toPhase;
    EXPECT_NEAR(d.nodes[1].x, c.x, 2e-4f) << "grid " << c.grid << " to " << c.toPhase;
  }
  d.gridSteps = 0;

  // The handle of the first segment: a hair up stays flat, a tenth of half the band bends it.
  draw(three);
  const float hx = 0.5f * (d.nodeScreenX(d.nodes[0]) + d.nodeScreenX(d.nodes[1]));
  const float hy = d.curveYAtMouseX(hx);
  ASSERT_EQ(d.hitCurveHandle(hx, hy), 0);
  ed.Run(ScriptLine("DOWN", hx, hy) + ScriptLine("DRAG", hx, hy - 0.01f * 0.5f * h));
  EXPECT_EQ(d.curveSeg, 0);
  EXPECT_EQ(d.nodes[1].curve, 0.0f);
  ed.Run(ScriptLine("DRAG", hx, hy - 0.1f * 0.5f * h) + ScriptLine("UP", hx, hy - 0.1f * 0.5f * h));
  EXPECT_NEAR(d.nodes[1].curve, 0.1f, 0.01f);
  EXPECT_EQ(d.nodes.size(), three.size());

  // Painting at phase 0 writes samples 511, 0 and 1.
  draw(three);
  d.paintMode = true;
  const float py = d.bandTop() + 0.2f * h;
  ed.Run(ScriptLine("DOWN", left, py) + ScriptLine("UP", left, py));
  d.paintMode = false;
  const float painted = d.screenToNodeY(py);
  for (int i : {511, 0, 1}) EXPECT_FLOAT_EQ(d.customWave[static_cast<std::size_t>(i)], painted) << i;
  EXPECT_NE(d.customWave[2], painted);

  // A press at the very left, well above the first node, inserts a node at 0.0005.
  draw({{0.0f, 0.0f, 0.0f, vxlfo::kLinear}, {1.0f, 0.0f, 0.0f, vxlfo::kLinear}});
  ed.Run(ScriptLine("DOWN", left, d.bandTop() + 0.2f * h) + ScriptLine("UP", left, d.bandTop() + 0.2f * h));
  ASSERT_EQ(d.nodes.size(), 3u);
  EXPECT_FLOAT_EQ(d.nodes[1].x, 0.0005f);

  // Nothing to grab: the drag moves the depth, up raising it.
  const float cx = xOf(0.37f), cy = d.bandTop() + 0.8f * h;
  const struct {
    const char* what;
    std::function<void()> setUp;
    int shape;
  } kDepthDrags[] = {
      {"S&H", [&] { ed.Set(kLfo1Shape, vxlfo::kSampleHold); }, vxlfo::kSampleHold},
      {"Rnd LP", [&] { ed.Set(kLfo1Shape, vxlfo::kRandomLp); }, vxlfo::kRandomLp},
      {"128 nodes", [&] {
         ed.Set(kLfo1Shape, vxlfo::kCustom);
         std::vector<vxlfo::Node> full;
         for (int i = 0; i < VXLFODisplay::kMaxNodes; ++i)
           full.push_back({static_cast<float>(i) / (VXLFODisplay::kMaxNodes - 1), 0.9f, 0.0f, vxlfo::kLinear});
         draw(full);
       },
       vxlfo::kCustom},
  };
  for (const auto& c : kDepthDrags) {
    c.setUp();
    ed.Set(kLfo1Depth, 0.5);
    const std::vector<float> wave(d.customWave.begin(), d.customWave.end());
    const std::size_t nodes = d.nodes.size();
    ASSERT_LT(d.hitNode(cx, cy), 0) << c.what;
    ASSERT_LT(d.hitCurveHandle(cx, cy), 0) << c.what;
    ed.Run(ScriptLine("DOWN", cx, cy) + ScriptLine("DRAG", cx, cy - 20.0f) + ScriptLine("UP", cx, cy - 20.0f));
    EXPECT_NEAR(ed.Value(kLfo1Depth), 0.6, 1e-6) << c.what;
    EXPECT_EQ(static_cast<int>(ed.Value(kLfo1Shape)), c.shape) << c.what;
    EXPECT_EQ(d.nodes.size(), nodes) << c.what;
    EXPECT_TRUE(std::equal(wave.begin(), wave.end(), d.customWave.begin())) << c.what;
  }

  // The tools menu of a right press on empty plot names the settings it
  // toggles; random shapes get no wave tools.
  constexpr int kLfo1Pol = 1093;
  const bool clipboardWas = VXLFODisplay::sClipboardHas;
  const struct {
    int shape, polarity, grid;
    bool paint, clipboard;
    std::vector<std::string> items;
  } kMenus[] = {
      {vxlfo::kSine, 0, 0, false, false,
       {"Smooth Curve", "Normalize", "Invert", "Reset Zoom", "-", "Paint Mode  [off]", "Grid Snap  [off]",
        "Repeat as Pattern  [x4]", "Quantize to Steps  [x8]", "Polarity  [Bipolar]", "-", "Randomize Shape", "Copy Shape"}},
      {vxlfo::kCustom, 0, 5, false, true,
       {"Smooth Curve", "Normalize", "Invert", "Reset Zoom", "-", "Paint Mode  [off]", "Grid Snap  [5 steps]",
        "Repeat as Pattern  [x5]", "Quantize to Steps  [x5]", "Polarity  [Bipolar]", "-", "Randomize Shape", "Copy Shape",
        "Paste Shape"}},
      {vxlfo::kSampleHold, 1, 12, true, true,
       {"Reset Zoom", "-", "Paint Mode  [ON]", "Grid Snap  [12 steps]", "Polarity  [Unipolar]", "-", "Randomize Shape",
        "Copy Shape", "Paste Shape"}},
  };
  for (const auto& m : kMenus) {
    ed.Set(kLfo1Shape, m.shape);
    ed.Set(kLfo1Pol, m.polarity);
    d.gridSteps = m.grid;
    d.paintMode = m.paint;
    VXLFODisplay::sClipboardHas = m.clipboard;
    ASSERT_LT(d.hitNode(cx, cy), 0) << m.shape;
    ed.Run(ScriptLine("DOWN", cx, cy, "R") + ScriptLine("UP", cx, cy, "R"));
    EXPECT_EQ(d.menuKind, VXLFODisplay::kToolsMenu) << m.shape;
    std::vector<std::string> items;
    for (int i = 0; i < d.menu.NItems(); ++i)
      items.push_back(d.menu.GetItem(i)->GetIsSeparator() ? "-" : d.menu.GetItemText(i));
    EXPECT_EQ(items, m.items) << m.shape;
    if (IPopupMenuControl* pop = ed.g->GetPopupMenuControl()) pop->Dismiss();
  }
  VXLFODisplay::sClipboardHas = clipboardWas;
  d.paintMode = false;
  ed.Set(kLfo1Pol, 0);

  // The grid slider's track runs from L + 14 for at most 190 px; a press on
  // it sets the grid from x (off below 4 %), a right press closes it.
  const IRECT& box = d.GetRECT();
  ASSERT_GT(box.W() - 28.0f, 190.0f) << "the editor is wide enough for the longest track";
  const float tl = box.L + 14.0f, tr = tl + 190.0f, ty = box.T + d.headerH + 35.0f;
  d.gridSliderOpen = true;
  const struct {
    float f;
    int grid;
  } kGrid[] = {{0.02f, 0}, {0.5f, 17}, {1.0f, 32}, {0.1f, 5}};
  for (const auto& c : kGrid) {
    const float gx = tl + 2.0f + c.f * (tr - tl - 4.0f);
    ed.Run(ScriptLine("DOWN", gx, ty) + ScriptLine("UP", gx, ty));
    EXPECT_EQ(d.gridSteps, c.grid) << c.f;
    EXPECT_TRUE(d.gridSliderOpen) << c.f;
  }
  ed.Run(ScriptLine("DOWN", tl + 40.0f, ty, "R") + ScriptLine("UP", tl + 40.0f, ty, "R"));
  EXPECT_FALSE(d.gridSliderOpen);
  EXPECT_EQ(d.gridSteps, 5) << "a right press only closes the slider";
  // The slider takes presses up to 8 px beyond its track's end; one further out closes it.
  d.gridSliderOpen = true;
  ed.Run(ScriptLine("DOWN", tr + 7.0f, ty) + ScriptLine("UP", tr + 7.0f, ty));
  EXPECT_TRUE(d.gridSliderOpen);
  EXPECT_EQ(d.gridSteps, 32);
  ed.Run(ScriptLine("DOWN", tr + 9.0f, ty) + ScriptLine("UP", tr + 9.0f, ty));
  EXPECT_FALSE(d.gridSliderOpen);
  EXPECT_EQ(d.gridSteps, 32);
  d.gridSteps = 0;
}

TEST(EnvEditing, NodeDragsSegmentBendsAndMenuResetsAreOneStepEach) {
  Editors ed;
  ASSERT_NE(ed.env, nullptr);
  VXEnvEditor& e = *ed.env;
  const auto c = e.CalcPoints(e.graph(), e.envModSet());

  // Dragging the attack node right lengthens the attack; 1 px sends nothing.
  const double attack = ed.Value(kEnv1Attack);
  const int before = ed.Steps();
  ed.Run(ScriptLine("DOWN", c.x[2], c.y[2]) + ScriptLine("DRAG", c.x[2] + 1.0f, c.y[2]));
  EXPECT_EQ(ed.Value(kEnv1Attack), attack) << "inside the dead zone";
  ed.Run(ScriptLine("DRAG", c.x[2] + 30.0f, c.y[2]) + ScriptLine("UP", c.x[2] + 30.0f, c.y[2]));
  EXPECT_GT(ed.Value(kEnv1Attack), attack * 2.0);
  EXPECT_EQ(ed.Steps(), before + 1);

  // The decay node sets decay time and sustain together.
  NextGesture();
  const auto c2 = e.CalcPoints(e.graph(), e.envModSet());
  const IRECT gr = e.graph();
  ed.Run(ScriptLine("DOWN", c2.x[4], c2.y[4]) + ScriptLine("DRAG", c2.x[4] + 10.0f, gr.T - 30.0f) + ScriptLine("UP", c2.x[4] + 10.0f, gr.T - 30.0f));
  const double full = ed.plug->GetParam(kEnv1Sustain)->GetMax();
  EXPECT_EQ(ed.Value(kEnv1Sustain), full) << "dragged above the graph";
  EXPECT_EQ(ed.Steps(), before + 2);

  // "Reset ALL nodes" puts back nine defaults as one step.
  NextGesture();
  ed.Run(ScriptLine("DOWN", c2.x[4] + 40.0f, gr.MH(), "R") + ScriptLine("UP", c2.x[4] + 40.0f, gr.MH(), "R"));
  ed.Choose(e, e.menu, "Reset ALL nodes");
  for (int p : {kEnv1Attack, kEnv1Decay, kEnv1Sustain})
    EXPECT_NEAR(ed.Value(p), ed.plug->GetParam(p)->GetDefault(), 1e-6 * std::max(1.0, ed.Value(p))) << p;
  EXPECT_EQ(ed.Steps(), before + 3);
  ed.plug->doUndo();
  EXPECT_EQ(ed.Value(kEnv1Sustain), full);
}

TEST(EnvEditing, MultiPointPointsAreAddedDraggedAndDeleted) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  ed.Set(kEnv1Mode, 1.0);
  ed.Run("WAIT 2\n");
  ASSERT_TRUE(e.mpMode());
  const int count = ed.plug->modView().mpEnvShape(0).count;
  const IRECT gr = e.graph();
  // The displays' picture of the points spans them all: first level to last, through the highest.
  {
    std::array<float, 128> pic{};
    e.bakeShapeMp_(pic.data());
    ASSERT_GE(e.mpPoints.size(), 2u);
    float top = 0.0f;
    for (const auto& p : e.mpPoints) top = std::max(top, p.level);
    EXPECT_NEAR(pic.front(), e.mpPoints.front().level, 1e-4f);
    EXPECT_NEAR(pic.back(), e.mpPoints.back().level, 1e-4f);
    ASSERT_GT(top, e.mpPoints.front().level + 0.5f);
    EXPECT_GT(*std::max_element(pic.begin(), pic.end()), e.mpPoints.front().level + 0.5f * top) << "128 steps may pass the peak";
  }

  // A press between points adds one there and drags it on: one step.
  const int before = ed.Steps();
  float x = gr.L + 0.42f * gr.W(), y = gr.T + 0.2f * gr.H();
  while (e.mpHitPoint(x, y) >= 0 || e.mpHitCurveHandle(x, y) >= 0) x += 7.0f;
  ed.Run(ScriptLine("DOWN", x, y) + ScriptLine("DRAG", x + 3.0f, y + 10.0f) + ScriptLine("UP", x + 3.0f, y + 10.0f));
  const auto& shape = ed.plug->modView().mpEnvShape(0);
  ASSERT_EQ(shape.count, count + 1);
  EXPECT_EQ(ed.Steps(), before + 1);
  int added = -1;
  for (int i = 0; i < shape.count; ++i)
    if (std::fabs(e.mpX(shape.time[static_cast<std::size_t>(i)]) - (x + 3.0f)) < 1.0f) added = i;
  ASSERT_GT(added, 0);
  EXPECT_NEAR(e.mpY(shape.level[static_cast<std::size_t>(added)]), y + 10.0f, 1.0f);
  for (int i = 1; i < shape.count; ++i) EXPECT_GT(shape.time[static_cast<std::size_t>(i)], shape.time[static_cast<std::size_t>(i - 1)]);

  // Alt-click deletes it again: one more step.
  NextGesture();
  const float px = e.mpX(shape.time[static_cast<std::size_t>(added)]), py = e.mpY(shape.level[static_cast<std::size_t>(added)]);
  ed.Run(ScriptLine("DOWN", px, py, "A") + ScriptLine("UP", px, py, "A"));
  EXPECT_EQ(ed.plug->modView().mpEnvShape(0).count, count);
  EXPECT_EQ(ed.Steps(), before + 2);

  // The menu's "Reset all points" leaves four points, sustain on the third.
  NextGesture();
  ed.Run(ScriptLine("DOWN", gr.R - 4.0f, gr.T + 4.0f, "R") + ScriptLine("UP", gr.R - 4.0f, gr.T + 4.0f, "R"));
  ASSERT_TRUE(e.mpMenuOpen);
  ed.Choose(e, e.menu, "Reset all points");
  EXPECT_EQ(ed.plug->modView().mpEnvShape(0).count, 4);
  EXPECT_EQ(ed.plug->modView().mpEnvShape(0).sustain, 2);
  EXPECT_EQ(ed.Steps(), before + 3);
  ed.plug->doUndo();
  EXPECT_EQ(ed.plug->modView().mpEnvShape(0).count, count);
}

// Menu actions and an added point keep the loop region on the points it
// names, and "+ Add ADSR Stage" appends the four stages with their tags.
TEST(EnvEditing, MultiPointLoopRegionAndAdsrStage) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  ed.Set(kEnv1Mode, 1.0);
  ASSERT_TRUE(e.mpMode());
  const IRECT gr = e.graph();
  const auto menu = [&](const std::string& entry) {
    ed.Run(ScriptLine("DOWN", gr.R - 4.0f, gr.T + 4.0f, "R") + ScriptLine("UP", gr.R - 4.0f, gr.T + 4.0f, "R"));
    ASSERT_TRUE(e.mpMenuOpen);
    ed.Choose(e, e.menu, entry);
  };
  const auto shape = [&] { return ed.plug->modView().mpEnvShape(0); };
  menu("Reset all points"); // (0, 0), (0.1, 1), (0.5, 0.7), (1, 0), sustain 2
  ASSERT_EQ(shape().count, 4);
  vxnode::MpEnvStore::Shape s = shape();
  s.loopStart = 1;
  s.loopEnd = 3;
  s.loop = 0;
  ed.plug->setMpEnvShape(0, s);
  // Switched on, a usable region stays where it was.
  menu("Loop Region: OFF");
  EXPECT_EQ(shape().loop, 1);
  EXPECT_EQ(shape().loopStart, 1);
  EXPECT_EQ(shape().loopEnd, 3);
  // A point added before the loop end moves the end on with its point.
  e.mpSyncFromAtomics();
  const float x = e.mpX(0.62f), y = gr.T + 0.6f * gr.H();
  ASSERT_LT(e.mpHitPoint(x, y), 0);
  ASSERT_LT(e.mpHitCurveHandle(x, y), 0);
  ed.Run(ScriptLine("DOWN", x, y) + ScriptLine("UP", x, y));
  ASSERT_EQ(shape().count, 5);
  EXPECT_EQ(shape().loopStart, 1);
  EXPECT_EQ(shape().loopEnd, 4);
  EXPECT_FLOAT_EQ(shape().time[4], 1.0f);
  // The start handle above the graph, dragged onto the first point, moves the start alone.
  e.mpSyncFromAtomics();
  const float hx = e.mpX(shape().time[1]), hy = gr.T + 4.0f;
  ed.Run(ScriptLine("DOWN", hx, hy) + ScriptLine("DRAG", e.mpX(0.0f), hy) + ScriptLine("UP", e.mpX(0.0f), hy));
  EXPECT_EQ(shape().loopStart, 0);
  EXPECT_EQ(shape().loopEnd, 4);

  menu("Reset all points");
  // Shift-click advances a point's tag by one stage; the first point has its menu too.
  e.mpSyncFromAtomics();
  const float tx = e.mpX(0.5f), ty = e.mpY(0.7f);
  ed.Run(ScriptLine("DOWN", tx, ty, "S") + ScriptLine("UP", tx, ty, "S"));
  EXPECT_EQ(static_cast<int>(shape().type[2]), 1);
  const float fx = e.mpX(0.0f), fy = e.mpY(0.0f);
  ed.Run(ScriptLine("DOWN", fx, fy, "R") + ScriptLine("UP", fx, fy, "R"));
  ASSERT_TRUE(e.mpMenuOpen);
  EXPECT_EQ(std::string(e.menu.GetItemText(0)), "Delete point");
  ed.Choose(e, e.menu, "Reset all points");
  menu("+ Add ADSR Stage");
  const auto a = shape();
  ASSERT_EQ(a.count, 8);
  const float times[8] = {0.0f, 0.05f, 0.25f, 0.5f, 2.3f, 2.8f, 3.3f, 4.0f};
  const float levels[8] = {0.0f, 1.0f, 0.7f, 0.0f, 1.0f, 0.55f, 0.55f, 0.0f};
  const int tags[8] = {0, 0, 0, 0, 1, 2, 3, 4};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(a.time[i], times[i], 1e-5f) << i;
    EXPECT_NEAR(a.level[i], levels[i], 1e-5f) << i;
    EXPECT_EQ(static_cast<int>(a.type[i]), tags[i]) << i;
  }
  EXPECT_EQ(a.sustain, 7);
}

// The envelope's shape browser lists a folder's drawings by their names
// (a "NN_" prefix dropped, underscores as blanks), switches an ADSR envelope
// to multi-point in one gesture as it opens, and a click on a drawing loads
// it as the envelope: first point at 0 s, last at 4 s and at the drawing's
// end level, sustain on the last point, loop off, one undo step; the close
// box shuts it without loading.
TEST(EnvEditing, TheShapeBrowserLoadsADrawingAsTheMultiPointEnvelope) {
  // Twenty teeth: forty corners, more than an envelope's 24 points.
  std::string teeth = "M0 100";
  for (int t = 0; t < 20; ++t) teeth += " L" + std::to_string(10 * t + 5) + " 0 L" + std::to_string(10 * t + 10) + " 100";
  const char* kTeeth = teeth.c_str();
  Editors ed;
  VXEnvEditor& e = *ed.env;
  const ShapeFolder folder(VXEnvEditor::sEnvShapeFolder, ed.dir.path() + "/shapes",
                           {{"03_Slow_Rise.svg", "M0 100 L200 0"}, {"AB_cd.svg", "M0 100 L100 0 L200 100"}, {"Teeth.svg", kTeeth}});
  ASSERT_FALSE(e.mpMode());

  e.openShapeBrowser();
  ed.Run("WAIT 2\n");
  EXPECT_EQ(ed.Value(kEnv1Mode), 1.0);
  EXPECT_TRUE(e.mpMode());
  ASSERT_TRUE(e.browserOpen);
  EXPECT_EQ(e.shapeNames, (std::vector<std::string>{"Slow Rise", "AB cd", "Teeth"}));

  const IRECT r = e.GetRECT();
  const float cw = (r.W() - 8.0f) / 4.0f;
  ed.Run(ScriptLine("DOWN", r.R - 10.0f, r.T + 8.0f) + ScriptLine("UP", r.R - 10.0f, r.T + 8.0f));
  EXPECT_FALSE(e.browserOpen) << "the close box";
  e.openShapeBrowser();
  const int before = ed.Steps();
  const float x = r.L + 4.0f + 0.5f * cw, y = r.T + 18.0f + 18.0f;  // cell 0, Slow Rise
  ed.Run(ScriptLine("DOWN", x, y) + ScriptLine("UP", x, y));
  EXPECT_FALSE(e.browserOpen);
  EXPECT_EQ(ed.Steps(), before + 1);
  const auto& shape = ed.plug->modView().mpEnvShape(0);
  ASSERT_GE(shape.count, 2);
  EXPECT_EQ(shape.time[0], 0.0f);
  EXPECT_FLOAT_EQ(shape.time[static_cast<std::size_t>(shape.count - 1)], 4.0f);
  EXPECT_LT(shape.level[0], 0.05f);
  EXPECT_GT(shape.level[static_cast<std::size_t>(shape.count - 1)], 0.95f);
  EXPECT_EQ(shape.sustain, shape.count - 1);
  EXPECT_EQ(shape.loop, 0);

  // Few points follow the drawing: a peak takes a handful, one of them at
  // its time and top; a drawing with more corners than 24 keeps 24.
  for (const auto& [cell, most] : {std::pair{2, 24}, std::pair{1, 7}}) {
    SCOPED_TRACE(cell);
    e.openShapeBrowser();
    const float cx = r.L + 4.0f + (static_cast<float>(cell) + 0.5f) * cw;
    ed.Run(ScriptLine("DOWN", cx, y) + ScriptLine("UP", cx, y));
    EXPECT_FALSE(e.browserOpen);
    if (most == 24) {
      EXPECT_EQ(shape.count, 24);
    } else {
      EXPECT_LE(shape.count, most);
    }
  }
  int top = 0;
  for (int i = 1; i < shape.count; ++i)
    if (shape.level[static_cast<std::size_t>(i)] > shape.level[static_cast<std::size_t>(top)]) top = i;
  EXPECT_NEAR(shape.time[static_cast<std::size_t>(top)], 2.0f, 0.05f);
  EXPECT_GT(shape.level[static_cast<std::size_t>(top)], 0.98f);
}

// The open browser takes every click, so it stays in sight when the envelope
// is switched back to ADSR under it: its close box can still be found.
TEST(EnvEditing, TheShapeBrowserStaysInSightOverAnAdsrEnvelope) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  const ShapeFolder folder(VXEnvEditor::sEnvShapeFolder, ed.dir.path() + "/shapes", {{"Rise.svg", "M0 100 L200 0"}});
  e.openShapeBrowser();
  ed.Set(kEnv1Mode, 0.0);
  ed.Run("WAIT 2\n");
  ASSERT_FALSE(e.mpMode());
  ASSERT_TRUE(e.browserOpen);
  const IRECT r = e.GetRECT(), header(r.L + 1.0f, r.T + 1.0f, r.R - 1.0f, r.T + 16.0f);
  const auto drawnHeader = [&] {
    e.SetDirty(false);
    ed.g->Draw();
    return testsupport::FrameArea(*ed.g, header);
  };
  const auto open = drawnHeader();
  ed.Run(ScriptLine("DOWN", r.R - 10.0f, r.T + 8.0f) + ScriptLine("UP", r.R - 10.0f, r.T + 8.0f));
  EXPECT_FALSE(e.browserOpen) << "the close box";
  EXPECT_NE(drawnHeader(), open) << "the ADSR view alone looks the same as the browser";
}

// A double-click in the open shape browser is the browser's alone: the
// points hidden under it keep their sustain, whether it lands on empty grid
// (the browser stays open) or on a drawing, which its first click loads with
// the sustain on the last point, where a point of the new shape lay under
// the pointer.
TEST(EnvEditing, ADoubleClickInTheShapeBrowserLeavesTheEnvelopeUnderIt) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  const ShapeFolder folder(VXEnvEditor::sEnvShapeFolder, ed.dir.path() + "/shapes", {{"Rise.svg", "M0 100 L20 20 L40 0 L200 0"}});
  e.openShapeBrowser();
  ed.Run("WAIT 2\n");
  ASSERT_TRUE(e.mpMode());
  const IRECT r = e.GetRECT();
  const float cw = (r.W() - 8.0f) / 4.0f;
  const auto& shape = ed.plug->modView().mpEnvShape(0);
  const auto dbl = [&](float x, float y) { ed.Run(ScriptLine("DBL", x, y) + "WAIT 2\n"); };

  // A point hidden under the empty third column of the grid.
  const float hx = r.L + 4.0f + 2.5f * cw, hy = r.T + 36.0f;
  // The time axis follows the points, so the hidden one is placed twice.
  for (int pass = 0; pass < 2; ++pass) {
    float t = 2.0f, level = 0.5f;
    if (pass == 1) e.mpScreenToWorld(hx, hy, t, level);
    e.mpPoints = {{0.0f, 0.0f, 0.0f, 0}, {t, level, 0.0f, 0}, {4.0f, 0.0f, 0.0f, 0}};
    e.mpSustain = 2;
    e.mpPublishToAtomics();
    ed.Run("WAIT 2\n");
    e.mpSyncFromAtomics();
  }
  ASSERT_EQ(e.mpHitPoint(hx, hy), 1);
  dbl(hx, hy);
  EXPECT_TRUE(e.browserOpen);
  EXPECT_EQ(shape.sustain, 2) << "a double-click on empty grid";

  // A point of the drawing lies inside its own cell: find it, then double-click it there.
  const IRECT cell(r.L + 4.0f + 1.0f, r.T + 18.0f, r.L + 4.0f + cw - 2.0f, r.T + 54.0f);
  ed.Run(ScriptLine("DOWN", cell.MW(), cell.MH()) + ScriptLine("UP", cell.MW(), cell.MH()) + "WAIT 2\n");
  ASSERT_FALSE(e.browserOpen);
  e.mpSyncFromAtomics();
  int inside = -1;
  for (int i = 0; i + 1 < static_cast<int>(e.mpPoints.size()); ++i)
    if (cell.GetPadded(-2.0f).Contains(e.mpX(e.mpPoints[static_cast<std::size_t>(i)].time), e.mpY(e.mpPoints[static_cast<std::size_t>(i)].level)))
      inside = i;
  ASSERT_GE(inside, 0);
  const float px = e.mpX(e.mpPoints[static_cast<std::size_t>(inside)].time), py = e.mpY(e.mpPoints[static_cast<std::size_t>(inside)].level);
  e.openShapeBrowser();
  dbl(px, py);
  EXPECT_FALSE(e.browserOpen);
  EXPECT_EQ(shape.sustain, shape.count - 1) << "a double-click on a drawing";
  // Closed, the envelope takes its double-clicks again.
  dbl(px, py);
  EXPECT_EQ(shape.sustain, inside);
}

// More drawings than the envelope's shape browser shows: a wheel notch
// scrolls its grid 26 px, scrolled to the end the last row stands 3 px above
// the grid's foot (the gap above it takes a press and loads nothing), and
// the last drawing, flat in all its samples and named "99_", is listed as
// "99 " and loads as a level line at 0 from 0 to 4 s.
TEST(EnvEditing, TheShapeBrowsersWheelScrollsItsGridAndAFlatDrawingLoadsFlat) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  const IRECT r = e.GetRECT();
  const float visible = r.H() - 22.0f;
  // Rows of four, enough that the grid scrolls by more than two notches.
  const int rows = static_cast<int>(std::ceil((visible + 60.0f) / 39.0f)), count = 4 * rows;
  const std::string path = ed.dir.path() + "/many shapes";
  const ShapeFolder folder(VXEnvEditor::sEnvShapeFolder, path, {});
  for (int i = 1; i < count; ++i)
    std::ofstream(path + "/" + (i < 10 ? "0" : "") + std::to_string(i) + "_Rise.svg") << "<svg><path d=\"M0 100 L200 0\"/></svg>";
  // Level all along but for a tick at its very end, which no sample lands on.
  std::ofstream(path + "/99_.svg") << "<svg><path d=\"M0 50 L200 50 L200 60\"/></svg>";
  e.openShapeBrowser();
  ed.Run("WAIT 2\n");
  ASSERT_EQ(e.shapeNames.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(e.shapeNames.front(), "Rise");
  EXPECT_EQ(e.shapeNames.back(), "99 ") << "a name of three characters keeps its digits";

  const float cw = (r.W() - 8.0f) / 4.0f, x = r.L + 4.0f + 3.5f * cw;  // the fourth column
  const auto press = [&](float py) { ed.Run(ScriptLine("DOWN", x, py) + ScriptLine("UP", x, py) + "WAIT 2\n"); };
  const auto wheel = [&](float d) {
    e.OnMouseWheel(x, r.MH(), IMouseMod(), d);
    ed.Run("WAIT 2\n");
  };
  // One notch: the first row spans T-8 .. T+28, the second starts at T+31.
  wheel(-1.0f);
  press(r.T + 29.5f);
  EXPECT_TRUE(e.browserOpen) << "the gap between the first two rows after one notch";
  press(r.T + 27.0f);
  EXPECT_FALSE(e.browserOpen) << "the first row's foot after one notch";

  e.openShapeBrowser();
  wheel(-100.0f);
  press(r.B - 5.5f);
  EXPECT_TRUE(e.browserOpen) << "below the last row, scrolled to the end";
  press(r.B - 45.0f);
  EXPECT_TRUE(e.browserOpen) << "the gap above the last row, scrolled to the end";
  press(r.B - 8.0f);
  ASSERT_FALSE(e.browserOpen) << "the last row's foot, scrolled to the end";
  const auto& shape = ed.plug->modView().mpEnvShape(0);
  ASSERT_EQ(shape.count, 2);
  EXPECT_EQ(shape.time[0], 0.0f);
  EXPECT_FLOAT_EQ(shape.time[1], 4.0f);
  EXPECT_EQ(shape.level[0], 0.0f);
  EXPECT_EQ(shape.level[1], 0.0f);
  EXPECT_EQ(shape.sustain, 1);

  // Wheeled back up past the top, the first row is where it began.
  e.openShapeBrowser();
  wheel(-100.0f);
  wheel(100.0f);
  press(r.T + 19.0f);
  EXPECT_FALSE(e.browserOpen) << "the first row's top, scrolled back";
}

// The browser's "Folder" button asks for an SVG file and shows the drawings
// of the folder that holds it, staying open; the preference keeps its
// folder. A cancelled prompt leaves the grid as it was.
TEST(EnvEditing, TheShapeBrowsersFolderButtonShowsThePickedFilesFolder) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  ed.g->SetPromptProvider(prompts);
  const std::string picked = ed.dir.path() + "/picked shapes", preference = vxprefs::dirGet_("envShapes");
  const ShapeFolder other(VXEnvEditor::sEnvShapeFolder, picked, {{"01_Fall.svg", "M0 0 L200 100"}, {"Hold.svg", "M0 100 L100 0 L200 0"}});
  const ShapeFolder folder(VXEnvEditor::sEnvShapeFolder, ed.dir.path() + "/shapes", {{"Rise.svg", "M0 100 L200 0"}});
  e.openShapeBrowser();
  ASSERT_EQ(e.shapeNames, std::vector<std::string>{"Rise"});
  const IRECT r = e.GetRECT();
  const auto folderButton = [&] { ed.Run(ScriptLine("DOWN", r.R - 44.0f, r.T + 8.0f) + ScriptLine("UP", r.R - 44.0f, r.T + 8.0f) + "WAIT 2\n"); };

  prompts->PushCancel();
  folderButton();
  ASSERT_EQ(prompts->Asked(), 1);
  EXPECT_EQ(prompts->LastRequest().ext, "svg");
  EXPECT_TRUE(e.browserOpen);
  EXPECT_EQ(e.shapeNames, std::vector<std::string>{"Rise"}) << "a cancelled prompt";

  prompts->PushPath(picked + "/Hold.svg");
  folderButton();
  EXPECT_TRUE(e.browserOpen);
  EXPECT_EQ(e.shapeNames, (std::vector<std::string>{"Fall", "Hold"}));
  EXPECT_EQ(VXEnvEditor::sEnvShapeFolder, picked);
  EXPECT_EQ(vxprefs::dirGet_("envShapes"), preference);

  // The cells preview their drawings, lit under the curve: the fall at its
  // upper left only, the rise held high from the middle on out to the right.
  const float cw = (r.W() - 8.0f) / 4.0f;
  const auto blue = [&](int cell, float u, float v) {
    const float l = r.L + 4.0f + static_cast<float>(cell) * cw + 1.0f, rr = r.L + 4.0f + static_cast<float>(cell + 1) * cw - 2.0f;
    const IRECT pv(l + 3.0f, r.T + 18.0f + 3.0f, rr - 3.0f, r.T + 18.0f + 36.0f - 10.0f);
    e.SetDirty(false);
    const std::uint32_t w = testsupport::FramePixel(*ed.g, static_cast<int>(pv.L + u * pv.W()), static_cast<int>(pv.T + v * pv.H()));
    return static_cast<int>(w & 0xFF);
  };
  EXPECT_GT(blue(0, 0.03f, 0.2f), blue(0, 0.97f, 0.2f) + 20) << "the fall";
  EXPECT_GT(blue(1, 0.6f, 0.2f), blue(1, 0.03f, 0.2f) + 20) << "the hold";
  EXPECT_GT(blue(1, 0.98f, 0.2f), blue(1, 0.03f, 0.2f) + 20) << "the hold";
}

// A multi-point envelope draws each segment with its own bend, the first one too.
TEST(EnvEditing, MultiPointSegmentsAreDrawnWithTheirBend) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  ed.Set(kEnv1Mode, 1.0);
  ed.Run("WAIT 2\n");
  ASSERT_TRUE(e.mpMode());
  e.mpSyncFromAtomics();
  ASSERT_GE(e.mpPoints.size(), 3u);
  const IRECT gr = e.graph();
  for (std::size_t seg : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(seg);
    const float keep = e.mpPoints[seg].curve;
    const auto drawn = [&](float curve) {
      e.mpSyncFromAtomics();
      e.mpPoints[seg].curve = curve;
      e.mpPublishToAtomics();
      e.SetDirty(false);
      ed.g->Draw();
      const float x0 = e.mpX(e.mpPoints[seg - 1].time), x1 = e.mpX(e.mpPoints[seg].time);
      return testsupport::FrameArea(*ed.g, IRECT(x0 + 1.0f, gr.T, x1 - 1.0f, gr.B));
    };
    const auto straight = drawn(0.0f);
    ASSERT_FALSE(straight.empty());
    EXPECT_NE(drawn(0.8f), straight);
    drawn(keep);
  }
}

// While a note plays, the fill under the played part closes down to the
// playhead on the graph's bottom and the fill under the rest opens there, so
// the two overlap only in a wedge that narrows down to the playhead. Zoomed
// in, the curve's vertices lie far apart: under the wedge each side shows
// only its own fill, as the whole curve played or unplayed shows it, instead
// of both fills reaching down the whole height to the neighbouring vertices.
// Both fade out towards the graph's bottom.
TEST(EnvEditing, MultiPointFillsMeetAtThePlayhead) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  ed.Set(kEnv1Mode, 1.0);
  ASSERT_TRUE(e.mpMode());
  e.mpSyncFromAtomics();
  e.mpPoints = {{0.0f, 0.0f, 0.0f, 0}, {0.1f, 1.0f, 0.0f, 0}, {1.0f, 0.9f, 0.0f, 0}};
  e.mpSustain = 2;
  e.mpLoopOn = false;
  e.mpPublishToAtomics();
  e.mpSyncFromAtomics();
  const IRECT gr = e.graph();
  // The playhead halfway between vertices 14 and 15 of the long second
  // segment, in the middle of a view zoomed in six times.
  constexpr float kT0 = 0.1f, kT1 = 1.0f, kZoom = 6.0f;
  const float tLive = kT0 + (kT1 - kT0) * 14.5f / 32.0f;
  e.viewZoom = kZoom;
  e.viewPan = (gr.W() * kZoom * tLive / e.mpViewSpan - 0.5f * gr.W()) / (gr.W() * kZoom);
  const auto vx = [&](float j) { return e.mpX(kT0) + j / 32.0f * (e.mpX(kT1) - e.mpX(kT0)); };
  const auto vy = [&](float j) { return e.mpY(1.0f - 0.1f * j / 32.0f); };
  const float lx = e.mpX(tLive);
  ASSERT_NEAR(lx, gr.MW(), 1.0f);
  ASSERT_GT(vx(15.0f) - lx, 8.0f) << "vertices far enough apart to look between them";
  // A spot past the playhead below the played fill's closing edge, and one
  // before it below the unplayed fill's opening edge.
  const float B = gr.B;
  const int ax = static_cast<int>(lx + 0.6f * (vx(15.0f) - lx)), ay = static_cast<int>(B - 0.35f * (B - vy(15.0f)));
  const int bx = static_cast<int>(vx(14.0f) + 0.4f * (lx - vx(14.0f))), by = static_cast<int>(B - 0.35f * (B - vy(14.0f)));
  const int floorY = static_cast<int>(B) - 2;

  // The live records of a note, written here; the engine's come back after.
  vxnode::EnvUiCells cells;
  struct EngineCells {
    VXEnvEditor& e;
    const vxnode::EnvUiCells* cells;
    ~EngineCells() {
      e.liveCells = cells;
      e.liveKnown_ = false;
    }
  } engineCells{e, e.liveCells};
  struct Spots {
    std::uint32_t a, b, floor;
  };
  const auto playedTo = [&](float progress) {
    vxnode::EnvUiCells::Records rec{};
    rec[0].stage = 1;
    rec[0].progress = progress;
    cells.records.publish(rec);
    e.liveCells = &cells;
    e.liveKnown_ = false;
    e.SetDirty(false);
    ed.g->Draw();
    const auto a = testsupport::FrameArea(*ed.g, IRECT(ax, ay, ax + 1, ay + 1));
    const auto b = testsupport::FrameArea(*ed.g, IRECT(bx, by, bx + 1, by + 1));
    const auto floor = testsupport::FrameArea(*ed.g, IRECT(bx, floorY, bx + 1, floorY + 1));
    return Spots{a.at(0), b.at(0), floor.at(0)};
  };
  const auto apart = [](std::uint32_t p, std::uint32_t q) {
    int d = 0;
    for (int shift : {0, 8, 16, 24})
      d = std::max(d, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
    return d;
  };
  const Spots unplayed = playedTo(0.05f / kT1);
  const Spots played = playedTo(0.99f);
  const Spots live = playedTo(tLive / kT1);
  ASSERT_GT(apart(played.a, unplayed.a), 12) << "the two fills tell apart";
  ASSERT_GT(apart(played.b, unplayed.b), 12);
  EXPECT_LE(apart(played.floor, unplayed.floor), 4) << "both fills fade out towards the graph's bottom";
  EXPECT_LE(apart(live.a, unplayed.a), 2) << "past the playhead only the unplayed fill";
  EXPECT_LE(apart(live.b, played.b), 2) << "before the playhead only the played fill";
}

// Where an ADSR envelope's playhead stands, from the engine's stage, progress
// and level: on the decay node while the note sustains, half-way along the
// release at the release curve's level, and, when the envelope loops, inside
// the drawn loop cycle once the engine has gone from the decay back to the
// attack (or shows a level only a loop gives), and back on the first delay
// for a new note.
TEST(EnvEditing, TheAdsrPlayheadFollowsTheStagesIntoAndOutOfTheLoopCycle) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  ASSERT_GE(e.params.delay, 0);
  ASSERT_GE(e.params.hold, 0);
  ASSERT_GE(e.loopParam, 0);
  ASSERT_GE(e.loopAmtParam, 0);
  ed.Set(e.params.delay, 120.0);
  ed.Set(kEnv1Attack, 300.0);
  ed.Set(e.params.hold, 150.0);
  ed.Set(kEnv1Decay, 400.0);
  ed.Set(kEnv1Sustain, 50.0);
  ed.Set(e.params.release, 500.0);
  ed.Set(e.loopAmtParam, ed.plug->GetParam(e.loopAmtParam)->GetMax());

  vxnode::EnvUiCells cells;
  struct EngineCells {
    VXEnvEditor& e;
    const vxnode::EnvUiCells* cells;
    ~EngineCells() {
      e.liveCells = cells;
      e.liveKnown_ = false;
    }
  } engineCells{e, e.liveCells};
  e.liveCells = &cells;
  // The playhead drawn for one engine record: the newest point of the trail.
  const auto playheadAt = [&](int stage, float progress, float level) {
    vxnode::EnvUiCells::Records rec{};
    rec[0] = {stage, progress, level, 1.0f};
    cells.records.publish(rec);
    e.liveKnown_ = false;
    e.SetDirty(false);
    ed.g->Draw();
    const std::size_t newest = static_cast<std::size_t>((e.trailAt + VXEnvEditor::kTrail - 1) % VXEnvEditor::kTrail);
    return std::pair<float, float>{e.trailX[newest], e.trailY[newest]};
  };

  enum Where { kFirstDelay, kFirstAttack, kFirstDecay, kDecayNode, kRelease, kLoopDelay, kLoopAttack, kLoopHold, kLoopDecay };
  struct Step {
    const char* what;
    int stage;
    float progress, level;
    Where where;
  };
  struct Notes {
    bool loop;
    std::vector<Step> steps;
  };
  const Notes runs[] = {
      {false,
       {{"attack", 1, 0.5f, 0.5f, kFirstAttack},
        {"sustain on the decay node", 4, 0.3f, 0.5f, kDecayNode},
        {"half-way through the release", 5, 0.5f, 0.25f, kRelease}}},
      {true,
       {{"first delay", 0, 0.5f, 0.0f, kFirstDelay},
        {"first attack", 1, 0.75f, 0.75f, kFirstAttack},
        {"first decay", 3, 0.5f, 0.75f, kFirstDecay},
        {"back from the decay to the attack", 1, 0.75f, 0.8f, kLoopAttack},
        {"the loop's hold", 2, 0.5f, 1.0f, kLoopHold},
        {"the loop's decay", 3, 0.5f, 0.7f, kLoopDecay},
        {"round again through the loop's delay", 0, 0.5f, 0.6f, kLoopDelay},
        {"the loop's attack after its delay", 1, 0.75f, 0.8f, kLoopAttack},
        {"released", 5, 0.5f, 0.3f, kRelease},
        {"a new note", 0, 0.5f, 0.0f, kFirstDelay},
        {"a delay at a level only a loop gives", 0, 0.5f, 0.4f, kLoopDelay}}},
  };
  for (const Notes& run : runs) {
    ed.Set(e.loopParam, run.loop ? 1.0 : 0.0);
    const IRECT gr = e.graph();
    const auto c = e.CalcPoints(gr, e.envModSet());
    ASSERT_EQ(c.lay.loopOn, run.loop);
    const vxenvdisp::Layout& lay = c.lay;
    const float T = gr.T, H = gr.H(), s = c.sustain;
    const auto X = [&](float u) { return gr.L + gr.W() * e.viewZoom * (u - e.viewPan); };
    playheadAt(-1, 0.0f, 0.0f); // idle before the note
    for (const Step& st : run.steps) {
      SCOPED_TRACE(std::string(run.loop ? "looping: " : "") + st.what);
      const float p = st.progress;
      float x = 0.0f;
      switch (st.where) {
      case kFirstDelay: x = c.x[0] + p * (c.x[1] - c.x[0]); break;
      case kFirstAttack: x = c.x[1] + p * (c.x[2] - c.x[1]); break;
      case kFirstDecay: x = c.x[3] + p * (c.x[4] - c.x[3]); break;
      case kDecayNode: x = c.x[4]; break;
      case kRelease: x = 0.5f * (c.x[5] + c.x[6]); break;
      case kLoopDelay: x = X(lay.decayEnd + p * lay.wDelay); break;
      case kLoopAttack:
        x = X(std::min(lay.loopDelayEnd + std::max(p - lay.loopAttackFrom, 0.0f) * lay.wAttack, lay.loopAttackEnd));
        break;
      case kLoopHold: x = X(lay.loopAttackEnd + p * lay.wHold); break;
      case kLoopDecay: x = X(std::min(lay.loopHoldEnd + std::max(p - lay.loopDecayFrom, 0.0f) * lay.wDecay, lay.loopEnd)); break;
      }
      if (st.where >= kLoopDelay) {
        EXPECT_GT(x, X(lay.decayEnd)) << "inside the drawn cycle";
        EXPECT_LT(x, X(lay.loopEnd));
      }
      // A looping envelope draws the engine's level; otherwise the stage's curve.
      float y = T + (1.0f - st.level) * H;
      if (!run.loop)
        y = st.where == kDecayNode ? T + (1.0f - s) * H
            : st.where == kRelease ? T + (1.0f - s * (1.0f - vxenvdisp::fall(0.5f, c.in.releaseCurve))) * H
                                   : gr.B + vxenvdisp::rise(p, c.in.attackCurve) * (T - gr.B);
      const auto [lx, ly] = playheadAt(st.stage, p, st.level);
      EXPECT_NEAR(lx, x, 0.01f);
      EXPECT_NEAR(ly, y, 0.01f);
    }
  }
}

// The three time read-outs under the graph: under their nodes while the
// nodes lie apart, pushed along from the left edge when the nodes crowd
// there, and packed against the right edge when the nodes lie beyond it
// (zoomed into a long envelope's start); never overlapping, never past
// either edge.
TEST(EnvEditing, TheTimeReadOutsKeepApartAndInsideTheGraph) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  constexpr int kEnv1Release = 6;
  enum Place { kUnderNodes, kFromTheLeft, kAgainstTheRight };
  struct Case {
    const char* what;
    double ms;
    float zoom;
    Place place;
  };
  const Case cases[] = {
      {"nodes apart", 2000.0, 1.0f, kUnderNodes},
      {"nodes crowded at the left", 0.5, 1.0f, kFromTheLeft},
      {"nodes beyond the right edge", 20000.0, 8.0f, kAgainstTheRight},
  };
  ed.Set(e.params.delay, 0.0);
  ed.Set(e.params.hold, 0.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ed.Set(kEnv1Attack, k.ms);
    ed.Set(kEnv1Decay, k.ms);
    ed.Set(kEnv1Release, k.ms);
    e.viewZoom = k.zoom;
    e.viewPan = 0.0f;
    const IRECT gr = e.graph();
    std::vector<ITextRecord> texts;
    ed.g->SetTextRecorder(&texts);
    e.SetDirty(false);
    ed.g->Draw();
    ed.g->SetTextRecorder(nullptr);
    std::vector<float> x, half;
    for (const ITextRecord& t : texts)
      if (t.control == &e && t.bounds.T == gr.B - 2.0f) {
        x.push_back(t.bounds.MW());
        half.push_back(std::max(t.box.W() / 2.0f, 6.0f) + 5.0f);
      }
    ASSERT_EQ(x.size(), 3u) << "attack, decay and release";
    const auto c = e.CalcPoints(gr, e.envModSet());
    EXPECT_GE(x[0] - half[0], gr.L - 0.01f);
    EXPECT_LE(x[2] + half[2], gr.R + 0.01f);
    for (int i = 0; i < 2; ++i) {
      const float gap = x[static_cast<std::size_t>(i) + 1] - x[static_cast<std::size_t>(i)],
                  touching = half[static_cast<std::size_t>(i)] + half[static_cast<std::size_t>(i) + 1];
      EXPECT_GE(gap, touching - 0.01f) << "read-outs " << i << " and " << i + 1 << " overlap";
      if (k.place != kUnderNodes) {
        EXPECT_NEAR(gap, touching, 0.01f) << "pushed together";
      }
    }
    if (k.place == kUnderNodes) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(i)], c.x[2 + 2 * i], 0.01f) << i;
    }
    if (k.place == kFromTheLeft) {
      EXPECT_NEAR(x[0], gr.L + half[0], 0.01f);
    }
    if (k.place == kAgainstTheRight) {
      ASSERT_GT(c.x[2], gr.R) << "the nodes lie beyond the edge";
      EXPECT_NEAR(x[2], gr.R - half[2], 0.01f);
    }
  }
  e.viewZoom = 1.0f;
}

// The value box of a dragged node opens 36 px above it, or 14 px below when
// that would leave the graph (the attack node sits on the top edge); it is
// centred on the node unless that would pass the graph's left edge or its
// right one, where it stops.
TEST(EnvEditing, TheValueBoxOpensBesideItsNodeInsideTheGraph) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  constexpr int kEnv1Release = 6;
  enum Side { kCentred, kAtLeft, kAtRight };
  struct Case {
    const char* what;
    int node;
    double attack, decay, release;
    float zoom;
    bool below;
    Side side;
  };
  const Case cases[] = {
      {"the attack node on the top edge", 0, 2000.0, 500.0, 500.0, 1.0f, true, kCentred},
      {"a short attack by the left edge", 0, 0.5, 500.0, 500.0, 1.0f, true, kAtLeft},
      {"the decay node at a low sustain", 1, 500.0, 2000.0, 500.0, 1.0f, false, kCentred},
      {"the release node 10 px from the right edge, zoomed in", 2, 500.0, 500.0, 2000.0, 4.0f, false, kAtRight},
  };
  ed.Set(e.params.delay, 0.0);
  ed.Set(e.params.hold, 0.0);
  ed.Set(kEnv1Sustain, 30.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ed.Set(kEnv1Attack, k.attack);
    ed.Set(kEnv1Decay, k.decay);
    ed.Set(kEnv1Release, k.release);
    e.viewZoom = k.zoom;
    e.viewPan = 0.0f;
    const IRECT gr = e.graph();
    if (k.side == kAtRight) {
      const float wz = gr.W() * k.zoom, u = (e.CalcPoints(gr, e.envModSet()).x[6] - gr.L) / wz;
      e.viewPan = u - (gr.W() - 10.0f) / wz;
      ASSERT_GE(e.viewPan, 0.0f);
    }
    const auto c = e.CalcPoints(gr, e.envModSet());
    const float nx = c.x[2 + 2 * k.node], ny = c.y[2 + 2 * k.node];
    std::vector<ITextRecord> texts;
    ed.g->SetTextRecorder(&texts);
    e.dragNode = k.node;
    e.SetDirty(false);
    ed.g->Draw();
    e.dragNode = -1;
    ed.g->SetTextRecorder(nullptr);
    const ITextRecord* box = nullptr;
    for (const ITextRecord& t : texts)
      if (t.control == &e && t.bounds.H() == 14.0f && t.bounds.T != gr.B - 2.0f) box = &t; // not a read-out
    ASSERT_NE(box, nullptr);
    const float w = std::max(48.0f, 6.5f * static_cast<float>(box->text.size()) + 10.0f);
    EXPECT_FLOAT_EQ(box->bounds.W(), w);
    EXPECT_FLOAT_EQ(box->bounds.T, k.below ? ny + 14.0f : ny - 36.0f);
    switch (k.side) {
    case kCentred: EXPECT_NEAR(box->bounds.MW(), nx, 0.01f); break;
    case kAtLeft:
      ASSERT_LT(nx - w / 2.0f, gr.L);
      EXPECT_FLOAT_EQ(box->bounds.L, gr.L);
      break;
    case kAtRight:
      ASSERT_GT(nx + w / 2.0f, gr.R);
      ASSERT_LE(nx, gr.R + 5.5f) << "the node still shows";
      EXPECT_FLOAT_EQ(box->bounds.R, gr.R);
      break;
    }
  }
  e.viewZoom = 1.0f;
  e.viewPan = 0.0f;
}

// Each segment's curve handle sits at the segment's middle on its curve, and
// shows as held while that segment is dragged.
TEST(EnvEditing, CurveHandlesSitMidSegmentOnTheCurve) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  constexpr int kEnv1Release = 6;
  ASSERT_NE(testsupport::ColorWord(VXStyle::glEnvCurve), testsupport::ColorWord(VXStyle::glEnvHandleDrag));
  ed.Set(e.params.delay, 0.0);
  ed.Set(e.params.hold, 0.0);
  ed.Set(kEnv1Sustain, 40.0);
  struct Segment {
    const char* what;
    double attack, decay, release;
  };
  const Segment segments[] = {
      {"attack", 2000.0, 300.0, 300.0},
      {"decay", 300.0, 2000.0, 300.0},
      {"release", 300.0, 300.0, 2000.0},
  };
  for (int seg = 0; seg < 3; ++seg) {
    const Segment& k = segments[seg];
    SCOPED_TRACE(k.what);
    ed.Set(kEnv1Attack, k.attack);
    ed.Set(kEnv1Decay, k.decay);
    ed.Set(kEnv1Release, k.release);
    const IRECT gr = e.graph();
    const auto c = e.CalcPoints(gr, e.envModSet());
    const float T = gr.T, B = gr.B, H = gr.H(), s = c.sustain;
    const float y = seg == 0   ? B + vxenvdisp::rise(0.5f, c.in.attackCurve) * (T - B)
                    : seg == 1 ? T + (1.0f - s) * vxenvdisp::fall(0.5f, c.in.decayCurve) * H
                               : T + (1.0f - s * (1.0f - vxenvdisp::fall(0.5f, c.in.releaseCurve))) * H;
    const float x = 0.5f * (c.x[1 + 2 * seg] + c.x[2 + 2 * seg]);
    const auto at = [&](int held, float dx) {
      e.dragSegment = held;
      e.SetDirty(false);
      return testsupport::FramePixel(*ed.g, static_cast<int>(x + dx), static_cast<int>(y));
    };
    EXPECT_NE(at(-1, 0.0f), at(seg, 0.0f)) << "the handle at the segment's middle";
    EXPECT_EQ(at(-1, 12.0f), at(seg, 12.0f)) << "and nothing of it 12 px aside";
    e.dragSegment = -1;
  }
}

// Both editors in each theme against their stored pictures: the LFO editor
// with a drawing whose node marks show, the envelope editor looping with a
// bent attack. With CORVALITH_REF_OUT set the pictures are written instead.
TEST(ModEditorPictures, EachThemeMatchesItsReferencePictures) {
  for (int theme = 0; theme < vxprefs::kNumThemes; ++theme) {
    Editors ed(false);
    vxprefs::setTheme(theme);
    ed.Open();
    ed.Find();
    VXLFODisplay& d = *ed.lfo;
    ed.Set(401, 1.0);  // ENV1 loop on
    ed.Set(425, 0.6);  // loop amount
    ed.Set(90, 0.5);   // attack curve
    const float x = d.plotL() + 0.62f * (d.plotR() - d.plotL()), y = d.bandTop() + 0.2f * (d.bandBottom() - d.bandTop());
    ed.Run(ScriptLine("DOWN", x, y) + ScriptLine("UP", x, y) + ScriptLine("MOVE", x, y) + "WAIT 2\n");
    for (int i = 0; i < 3; ++i) ed.g->Draw();
    const std::string t = std::to_string(theme);
    testsupport::ExpectMatchesReference(*ed.g, d.GetRECT(), "mod", "lfo_editor_theme" + t + ".png");
    testsupport::ExpectMatchesReference(*ed.g, ed.env->GetRECT(), "mod", "env_editor_theme" + t + ".png");
  }
}


// The step editor against its stored picture: bars up and down from the
// baseline, a muted step (faint bar, hollow gate box, strike line), a glide,
// ratchet ticks, and the STEPS box with its count.
TEST(ModEditorPictures, TheStepEditorMatchesItsReferencePicture) {
  Editors ed(false);
  vxprefs::setTheme(0);
  ed.Open();
  ed.Find();
  ASSERT_NE(ed.lfo, nullptr);
  VXLFODisplay& d = *ed.lfo;
  ed.Set(kLfo1Shape, vxlfo::kStep);
  const float values[8] = {0.8f, -0.6f, 0.5f, 0.2f, -0.9f, 0.0f, 0.6f, -0.3f};
  d.steps.count = 8;
  for (int s = 0; s < 8; ++s) d.steps.values[s] = values[s];
  d.steps.gate[2] = 0;
  d.steps.glide[4] = 1;
  d.steps.ratchet[1] = 2;
  d.steps.ratchet[6] = 4;
  d.pushStep();
  ed.Run("WAIT 2\n");
  for (int i = 0; i < 3; ++i) ed.g->Draw();
  testsupport::ExpectMatchesReference(*ed.g, d.GetRECT(), "mod", "lfo_step_editor.png");

  // The thin marks are too fine for the shrunk picture: each must show where
  // it belongs and change nothing outside its own step and rows.
  const IRECT area = d.GetRECT();
  const float w = d.plotR() - d.plotL(), top = d.bandTop(), gateRow = d.bandBottom() - 14.0f, mid = 0.5f * (top + d.bandBottom());
  auto frame = [&] {
    d.SetDirty(false);
    ed.g->Draw();
    return testsupport::FrameArea(*ed.g, area);
  };
  auto stepL = [&](int s) { return d.plotL() + w * static_cast<float>(s) / 8.0f; };
  struct Mark {
    const char* what;
    int step;
    std::function<void(bool)> set;
    float mayFrom, mayTo;  // the rows it may change
    IRECT shows;           // where it must change pixels
  };
  const float fromY = d.plotY(values[3]);
  const Mark marks[] = {
      {"glide from the previous step", 4, [&](bool on) { d.steps.glide[4] = on ? 1 : 0; }, area.T, area.B,
       IRECT(stepL(4) + 1.0f, fromY - 3.0f, stepL(4) + 6.0f, fromY + 3.0f)},
      {"ratchet ticks", 6, [&](bool on) { d.steps.ratchet[6] = on ? 4 : 1; }, top + 1.0f, top + 9.0f,
       IRECT(stepL(6), top + 1.0f, stepL(7), top + 9.0f)},
      {"strike of a muted step", 2, [&](bool on) { d.steps.gate[2] = on ? 0 : 1; }, area.T, area.B,
       IRECT(stepL(2), mid + 3.0f, stepL(3), gateRow - 3.0f)},
  };
  for (const Mark& m : marks) {
    const auto with = frame();
    m.set(false);
    const auto without = frame();
    m.set(true);
    const float xs = stepL(m.step), xe = stepL(m.step + 1);
    int shown = 0, outside = 0;
    for (std::size_t i = 0; i < with.size(); ++i) {
      if (with[i] == without[i]) continue;
      const float x = area.L + static_cast<float>(i % static_cast<std::size_t>(area.W()));
      const float y = area.T + static_cast<float>(i / static_cast<std::size_t>(area.W()));
      if (!(x >= xs - 1.0f && x < xe + 1.0f && y >= m.mayFrom && y < m.mayTo)) ++outside;
      if (m.shows.Contains(x, y)) ++shown;
    }
    EXPECT_GE(shown, 3) << m.what << " shows";
    EXPECT_EQ(outside, 0) << m.what << " shows nowhere else";
  }
}
// The shape of a modulator that moves an editor's own parameters is laid over
// it in the source's colour: an LFO routed to an envelope's attack over the
// envelope, an envelope routed to an LFO's rate over the LFO; a route from
// the editor's own shape, from a source without a shape, or of zero depth
// shows none. A route alone asks for the redraw.
TEST(ModEditorPictures, IncomingModulationShapesShowOverTheEditorsTheyMove) {
  constexpr int kLfo1 = 1, kEnv1 = 11, kEnv2 = 3, kVelocity = 5;
  constexpr int kLfo1Rate = 28;
  for (int theme : {0, 2}) {
    Editors ed(false);
    vxprefs::setTheme(theme);
    ed.Open();
    ed.plug->SetSampleRate(48000.0);
    ed.plug->OnReset();
    ed.Find();
    // From here the editor's clock moves only when the test moves it.
    vxplatform::ManualUiClock clock;
    auto picture = [&](IControl& c) {
      std::vector<std::uint32_t> px;
      const IFrame f = ed.g->GetFrame();
      const IRECT r = c.GetRECT();
      for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y)
        for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x)
          px.push_back(*reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x));
      return px;
    };
    auto changed = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
      int n = 0;
      for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
      return n;
    };
    // The slot the editor shows (-1 none) and the source it reports.
    auto incoming = [&](IControl* editor, std::uint8_t& source) {
      return editor == ed.env ? ed.env->incomingShape_(source) : ed.lfo->incomingShape_(source);
    };
    struct Case {
      IControl* editor;
      int source, param;
      float depth;
      int slot;  // the shape-table slot shown, -1 none
    };
    const Case cases[] = {
        {ed.env, kLfo1, kEnv1Attack, 0.5f, 0},  {ed.env, kEnv1, kEnv1Attack, 0.5f, -1},
        {ed.env, kVelocity, kEnv1Decay, 0.5f, -1}, {ed.env, kLfo1, kEnv1Sustain, 0.0f, -1},
        {ed.lfo, kEnv2, kLfo1Rate, 0.4f, 9},    {ed.lfo, kLfo1, kLfo1Rate, 0.4f, -1},
    };
    for (const Case& k : cases) {
      for (int i = 0; i < 3; ++i) ed.g->Draw();
      const std::vector<std::uint32_t> before = picture(*k.editor);
      const int route = ed.plug->addExtraModSlot(static_cast<std::uint8_t>(k.source),
                                                 static_cast<std::uint16_t>(vxmoddrag::paramToModDest(k.param)), k.depth);
      ASSERT_GE(route, 0);
      testsupport::EditorAudioBlock(*ed.plug);
      std::uint8_t source = 0;
      EXPECT_EQ(incoming(k.editor, source), k.slot) << k.source << " -> " << k.param;
      if (k.slot >= 0) {
        EXPECT_EQ(source, k.source);
        // The route alone makes the editor draw the shape: frames go by on
        // the editor's clock (an idle envelope redraws for modulation at
        // most once per 33 ms) until the picture shows it, within the asks
        // after which a polling control always looks again.
        for (int frame = 0; frame <= VXChangeGate::kEveryAsks && changed(before, picture(*k.editor)) <= 300; ++frame) {
          clock.advanceMs(34.0);
          ed.g->Draw();
        }
        EXPECT_GT(changed(before, picture(*k.editor)), 300)
            << "the route alone asks for the redraw: " << k.source << " -> " << k.param;
        testsupport::ExpectMatchesReference(*ed.g, k.editor->GetRECT(), "mod",
                                            std::string(k.editor == ed.env ? "env" : "lfo") + "_incoming_theme" +
                                                std::to_string(theme) + ".png");
      }
      ed.plug->removeExtraModSlot(route);
      testsupport::EditorAudioBlock(*ed.plug);
    }
  }
}

// Under the graph the times read in seconds from a second on, in whole
// milliseconds from 10 ms and to a tenth below, the unit tight; the box over
// a held node spaces the unit and writes the sustain beside the decay.
TEST(EnvEditing, TheGraphsTimesReadInSecondsOrMilliseconds) {
  Editors ed;
  VXEnvEditor& e = *ed.env;
  constexpr int kEnv1Release = 6;
  auto drawnTexts = [&] {
    std::vector<ITextRecord> texts;
    ed.g->SetTextRecorder(&texts);
    e.SetDirty(false);
    ed.g->Draw();
    ed.g->SetTextRecorder(nullptr);
    std::vector<std::string> out;
    for (const ITextRecord& t : texts)
      if (t.control == &e) out.push_back(t.text);
    return out;
  };
  auto has = [](const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  // Attack, decay and release times (sustain 70 %), the three read-outs, and
  // the boxes over the attack, decay and release nodes while each is held.
  struct Case {
    double attack, decay, release;
    const char* readOut[3];
    const char* box[3];
  };
  const Case cases[] = {
      {0.5, 250.0, 1234.0, {"0.5ms", "250ms", "1.23s"}, {"0.5 ms", "250 ms \xc2\xb7 70%", "1.23 s"}},
      {10.0, 9.94, 1000.0, {"10ms", "9.9ms", "1.00s"}, {"10 ms", "9.9 ms \xc2\xb7 70%", "1.00 s"}},
  };
  ed.Set(kEnv1Sustain, 70.0);
  for (const Case& k : cases) {
    ed.Set(kEnv1Attack, k.attack);
    ed.Set(kEnv1Decay, k.decay);
    ed.Set(kEnv1Release, k.release);
    const std::vector<std::string> idle = drawnTexts();
    for (const char* readOut : k.readOut) EXPECT_TRUE(has(idle, readOut)) << readOut;
    const auto c = e.CalcPoints(e.graph(), e.envModSet());
    for (int n = 0; n < 3; ++n) {
      const int point = 2 + 2 * n;
      ed.Run(ScriptLine("DOWN", c.x[point], c.y[point]));
      EXPECT_TRUE(has(drawnTexts(), k.box[n])) << k.box[n];
      ed.Run(ScriptLine("UP", c.x[point], c.y[point]));
    }
    EXPECT_EQ(ed.Value(kEnv1Decay), k.decay) << "pressing a node changes nothing";
  }
}

// Key tracking shortens an envelope's times for high notes: while such a note
// sounds, the editor draws the times the engine applies (the engine's time
// scale of the envelope), and the plain times again once nothing plays.
TEST(EnvEditing, TheDrawnTimesFollowTheEnginesKeyTrackingScale) {
  constexpr int kEnv1KeyTrack = 402, kTwoOctavesUp = 84;
  testsupport::PlayingEditor ed;
  testsupport::OfflineRender& render = ed.render;
  Corvalith& plug = *ed.plug;
  IGraphics& g = *ed.g;
  VXEnvEditor* env = nullptr;
  for (int i = 0; i < g.NControls() && !env; ++i)
    if (auto* e = dynamic_cast<VXEnvEditor*>(g.GetControl(i)); e && e->params.attack == kEnv1Attack) env = e;
  ASSERT_NE(env, nullptr);
  plug.GetParam(kEnv1KeyTrack)->Set(1.0);
  render.skip(256);
  EXPECT_FLOAT_EQ(env->timeScale_(), 1.0f) << "nothing plays";
  g.Draw();
  const float restX = env->CalcPoints(env->graph(), env->envModSet()).x[2];

  render.noteOn(render.position(), kTwoOctavesUp);
  render.skip(960);
  EXPECT_NEAR(env->timeScale_(), 0.25f, 0.01f) << "two octaves up at full tracking: a quarter of the times";
  EXPECT_TRUE(env->IsDirty());
  g.Draw();
  const float heldX = env->CalcPoints(env->graph(), env->envModSet()).x[2];
  EXPECT_LT(heldX, restX) << "the attack ends sooner";

  render.noteOff(render.position(), kTwoOctavesUp);
  render.skip(48000 * 4);
  EXPECT_FLOAT_EQ(env->timeScale_(), 1.0f) << "released and silent";
}

// The editors skip their parameter reads while no value changed anywhere; a
// value stored without any editor notice (as a learned controller stores it
// on the audio thread) still redraws the shown editor at its next poll.
TEST(EnvEditing, AValueStoredWithoutNoticeRedrawsTheShownEditor) {
  Editors ed;
  ASSERT_NE(ed.env, nullptr);
  for (int i = 0; i < 4; ++i) ed.g->Draw();
  ASSERT_FALSE(ed.env->IsDirty());
  EXPECT_FALSE(ed.env->IsDirty()) << "a quiet poll stays quiet";

  ed.plug->GetParam(kEnv1Decay)->Set(ed.plug->GetParam(kEnv1Decay)->Value() * 0.5 + 0.1);
  EXPECT_TRUE(ed.env->IsDirty());
  for (int i = 0; i < 4; ++i) ed.g->Draw();
  EXPECT_FALSE(ed.env->IsDirty());
}

// An envelope editor on a tab not shown is not asked by the frames; its
// picture is made when a shown display reads it: an LFO display whose rate
// the envelope modulates shows the hidden envelope's new shape at once.
TEST(EnvEditing, AHiddenEditorsShapeReachesTheDisplayThatReadsIt) {
  constexpr int kEnv2Attack = 77, kEnv2Source = 3, kLfo1Rate = 28, kEnv2Slot = vxnode::ModShapeTable::kFirstEnvSlot + 1;
  Editors ed;
  ed.plug->SetSampleRate(48000.0);
  ed.plug->OnReset();
  ASSERT_NE(ed.lfo, nullptr);
  VXEnvEditor* hidden = nullptr;
  for (int i = 0; i < ed.g->NControls(); ++i)
    if (auto* e = dynamic_cast<VXEnvEditor*>(ed.g->GetControl(i)); e && e->params.attack == kEnv2Attack) {
      ASSERT_TRUE(e->IsHiddenWithParents()) << "envelope 2 is not shown at the start";
      hidden = e;
    }
  ASSERT_NE(hidden, nullptr);
  iplug::IParam* decay = ed.plug->GetParam(hidden->params.decay);
  const auto slot = [&] { return *ed.plug->modView().modShapes().at(kEnv2Slot); };
  for (int i = 0; i < 4; ++i) ed.g->Draw();
  const std::uint32_t unread = slot().version;
  decay->Set(decay->Value() * 0.5 + 0.2);
  for (int i = 0; i < 6; ++i) ed.g->Draw();
  EXPECT_EQ(slot().version, unread) << "nothing reads the picture: the hidden editor was not asked";

  ASSERT_GE(ed.plug->addExtraModSlot(static_cast<std::uint8_t>(kEnv2Source),
                                     static_cast<std::uint16_t>(vxmoddrag::paramToModDest(kLfo1Rate)), 0.4f),
            0);
  testsupport::EditorAudioBlock(*ed.plug);
  for (int i = 0; i < 4; ++i) ed.g->Draw();
  std::uint8_t source = 0;
  ASSERT_EQ(ed.lfo->incomingShape_(source), kEnv2Slot);
  ASSERT_TRUE(slot().valid);
  const auto before = slot().values;

  decay->Set(decay->Value() * 0.25);
  EXPECT_TRUE(ed.lfo->IsDirty()) << "the display sees the new picture at its next poll";
  EXPECT_NE(slot().values, before) << "the hidden editor made its picture anew for the display";
  const auto read = slot().values;
  hidden->Hide(false);
  for (int i = 0; i < 2; ++i) ed.g->Draw();
  EXPECT_EQ(slot().values, read) << "the picture read is the one the editor shows";
}
