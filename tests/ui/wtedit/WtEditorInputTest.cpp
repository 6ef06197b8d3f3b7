// The wavetable editor's pointer rules: the ribbon's scroll arrows, WAVE
// nodes grabbed, added and removed, the SPECTRUM read-out under the pointer,
// the IMAGE page's gates, the mesh source list and the layout report.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/plugin/IByteChunk.h"
#include "framework/plugin/IParam.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/wtedit/VXWtEditor.h"

namespace {

using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;

struct Editor : testsupport::OpenEditor {
  VXWtEditor* ed = nullptr;
  Editor() : OpenEditor(false) {
    Open();
    ed = dynamic_cast<VXWtEditor*>(g->GetControlWithTag(VXWtEditor::kTag));
    ed->Show(0);
    g->Draw();
  }
  vxwted::EditorModel& m() { return ed->model(); }
  void click(float x, float y, const IMouseMod& mod = {}) {
    ed->OnMouseDown(x, y, mod);
    ed->OnMouseUp(x, y, mod);
  }
  void click(const IRECT& r) { click(r.MW(), r.MH()); }
  VXDropdownList* openList() const {
    VXDropdownList* list = nullptr;
    g->ForAllControls([&](iplug::igraphics::IControl& c) {
      if (auto* l = dynamic_cast<VXDropdownList*>(&c)) list = l;
    });
    return list;
  }
};

TEST(WtEditorInput, TheRibbonArrowsStepThirteenFramesWithinTheTable) {
  Editor e;
  struct Case {
    int from, arrow, to;
  } cases[] = {{250, 1, 255}, {5, 0, 0}, {100, 1, 113}, {100, 0, 87}, {255, 1, 255}, {0, 0, 0}};
  for (const Case& c : cases) {
    e.m().selFrame = c.from;
    const IRECT a = e.ed->ribbonArrowRect(c.arrow);
    e.click(a);
    EXPECT_EQ(e.m().selFrame, c.to) << c.from << (c.arrow ? " >" : " <");
  }
  // The arrow zones end where the first and last cells begin: their right and left edges miss.
  e.m().selFrame = 100;
  e.click(e.ed->ribbonArrowRect(0).R, e.ed->ribbonArrowRect(0).MH());
  EXPECT_EQ(e.m().selFrame, 100);
}

TEST(WtEditorInput, AnotherFrameDropsTheNodesAndTheSameFrameKeepsThem) {
  Editor e;
  e.m().selFrame = 100;
  e.m().nodes = {10, 20};
  e.click(e.ed->ribbonCellRect(6)); // the selected frame's own cell
  EXPECT_EQ(e.m().nodes.size(), 2u);
  e.ed->OnMouseWheel(e.ed->ribbonRect().MW(), e.ed->ribbonRect().MH(), {}, 1);
  EXPECT_EQ(e.m().selFrame, 101);
  EXPECT_TRUE(e.m().nodes.empty());
  e.m().selFrame = 0;
  e.m().nodes = {10};
  e.ed->OnMouseWheel(e.ed->ribbonRect().MW(), e.ed->ribbonRect().MH(), {}, -1);
  EXPECT_EQ(e.m().selFrame, 0);
  EXPECT_EQ(e.m().nodes.size(), 1u);
  e.click(e.ed->ribbonArrowRect(1));
  EXPECT_EQ(e.m().selFrame, 13);
  EXPECT_TRUE(e.m().nodes.empty());
}

TEST(WtEditorInput, ACtrlPressInPersPicksAFrameFromTheFirstToTheLast) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  const IRECT pers = e.ed->vpRect(0);
  for (int frame : {0, 255}) {
    m.selFrame = 100;
    m.nodes = {5};
    e.g->Draw();
    const std::vector<float> t = e.plug->oscContent().editorTable(0);
    float x, y, depth;
    VXGLWaveShape3DShader::project(pers, e.ed->camYaw, e.ed->camPitch, e.ed->camZoom, static_cast<float>(frame), 64.0f,
                                   t[static_cast<std::size_t>(frame) * 2048 + 1024], x, y, depth);
    e.click(x, y, IMouseMod(true, false, false, true));
    EXPECT_EQ(m.selFrame, frame);
    EXPECT_TRUE(m.nodes.empty()) << frame; // the nodes belonged to frame 100
  }
}

// Where a sample of the selected frame sits on the front plot.
struct Plot {
  IRECT p;
  float yc, A;
  explicit Plot(const VXWtEditor& ed) : p(ed.frontPlot()), yc((p.T + p.B) / 2), A(0.42f * p.H()) {}
  float x(int s) const { return p.L + p.W() * (s / 2047.0f); }
  float y(float v) const { return yc - v * A; }
};

float sampleAt(vxwted::EditorModel& m, int s) {
  std::lock_guard<std::mutex> lock(m.store().mutex);
  return m.store().table[static_cast<std::size_t>(m.curOsc)][static_cast<std::size_t>(m.selFrame) * 2048 + static_cast<std::size_t>(s)];
}

TEST(WtEditorInput, WaveNodesAreGrabbedNearAddedOnTheCurveAndRemovedByARightPress) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.devOp({"reset", "0"}); // a sine in every frame
  m.frontView = 0;
  m.selFrame = 40;
  const Plot pl(*e.ed);
  const int s = 700;
  const float x = pl.x(s), y = pl.y(sampleAt(m, s));
  // Off the curve nothing is added.
  e.click(x, y - 14);
  EXPECT_TRUE(m.nodes.empty());
  EXPECT_EQ(m.undoCount(0), 1); // only the reset
  // On the curve a node is added and dragged: its sample lands on the pointer's value.
  e.ed->OnMouseDown(x, y + 5, {});
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_NEAR(m.nodes[0], s, 2);
  const int node = m.nodes[0];
  e.ed->OnMouseDrag(x, pl.y(-0.5f), 0, 0, {});
  e.ed->OnMouseUp(x, pl.y(-0.5f), {});
  EXPECT_NEAR(sampleAt(m, node), -0.5f, 1e-4f);
  EXPECT_EQ(m.undoCount(0), 2);
  ASSERT_EQ(m.nodes.size(), 1u);
  // 9 px beside it the node itself is grabbed (no second node) and moved again.
  const float nx = pl.x(node), ny = pl.y(-0.5f);
  e.ed->OnMouseDown(nx + 9, ny, {});
  e.ed->OnMouseDrag(nx + 9, pl.y(0.25f), 0, 0, {});
  e.ed->OnMouseUp(nx + 9, pl.y(0.25f), {});
  EXPECT_EQ(m.nodes.size(), 1u);
  EXPECT_NEAR(sampleAt(m, node), 0.25f, 1e-4f);
  // 11 px away it is not grabbed: a press on the curve there adds a second node.
  const int s2 = static_cast<int>(std::lround((nx + 11 - pl.p.L) / pl.p.W() * 2047.0f));
  e.click(pl.x(s2), pl.y(sampleAt(m, s2)));
  ASSERT_EQ(m.nodes.size(), 2u);
  // A right press 11 px from a node removes it; one 13 px from every node pans instead.
  const int before = m.undoCount(0);
  e.click(pl.x(node), pl.y(0.25f) - 13, IMouseMod(false, true));
  EXPECT_EQ(m.nodes.size(), 2u);
  e.click(pl.x(node), pl.y(0.25f) + 11, IMouseMod(false, true));
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_NE(m.nodes[0], node);
  EXPECT_EQ(m.undoCount(0), before); // removing a node edits nothing
  // In DRAW the right button edits nodes the same way.
  m.frontView = 2;
  e.click(pl.x(m.nodes[0]), pl.y(sampleAt(m, m.nodes[0])), IMouseMod(false, true));
  EXPECT_TRUE(m.nodes.empty());
}

TEST(WtEditorInput, ANodeIsNeitherAddedNorMovedOnAFrameOutsideTheRange) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.devOp({"reset", "0"});
  m.frontView = 0;
  m.devOp({"range", "1", "0", "10"});
  m.selFrame = 40;
  const Plot pl(*e.ed);
  const std::vector<float> before = m.store().table[0];
  e.click(pl.x(700), pl.y(sampleAt(m, 700)));
  EXPECT_TRUE(m.nodes.empty());
  EXPECT_EQ(m.store().table[0], before);
}

TEST(WtEditorInput, TheSpectrumReadOutFollowsThePointer) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.devOp({"reset", "0"}); // harmonic 1 alone
  m.frontView = 1;
  e.g->Draw();
  const IRECT a = e.ed->specArea();
  const auto column = [&](int n) { return a.L + a.W() * (std::log(n) + std::log(n + 1.0)) / 2 / std::log(1024.0); };
  const auto level = [&](double db) { return static_cast<float>(a.T + a.H() * (6 - db) / 96); };
  struct Case {
    float x, y;
    int harm;
    const char* line; // nullptr: compared by prefix and suffix below
  } cases[] = {
      {static_cast<float>(column(3)), level(-12), 3, "H 3   off   (cursor -12.0 dB)"},
      {a.R - 0.01f, a.MH(), 1023, nullptr},                      // the axis reaches 1024; the read-out stops at 1023
      {static_cast<float>(column(1)), a.T + a.H() / 4, 1, nullptr}, // a quarter down reads -18 dB
  };
  for (const Case& c : cases) {
    e.ed->OnMouseOver(c.x, c.y, {});
    EXPECT_EQ(e.ed->specCursorHarm, c.harm);
    if (c.line) {
      EXPECT_EQ(e.ed->specReadout(), c.line);
    }
  }
  EXPECT_NEAR(e.ed->specCursorDb, -18.0f, 1e-3f);
  const std::string line = e.ed->specReadout();
  EXPECT_EQ(line.rfind("H 1   ", 0), 0u) << line;
  EXPECT_NE(line.find(" dB   (cursor -18.0 dB)"), std::string::npos) << line;
  EXPECT_EQ(line.find("off"), std::string::npos) << line;
  // The drawn read-out is that line; off the area the cursor goes.
  std::vector<iplug::igraphics::ITextRecord> texts;
  e.g->SetTextRecorder(&texts);
  e.g->Draw();
  e.g->SetTextRecorder(nullptr);
  bool drawn = false;
  for (const auto& t : texts) drawn = drawn || t.text == line;
  EXPECT_TRUE(drawn);
  e.ed->OnMouseOver(a.MW(), a.B + 2, {});
  EXPECT_EQ(e.ed->specCursorHarm, -1);
  EXPECT_EQ(e.ed->specReadout(), "");
  // A full-scale sine reads 0.0 dB, on the 0 dB line too: a hair below zero is no "-0.0".
  m.devOp({"spec", "1", "0"});
  e.g->Draw();
  e.ed->OnMouseOver(static_cast<float>(column(1)), level(0), {});
  EXPECT_EQ(e.ed->specReadout(), "H 1   0.0 dB   (cursor 0.0 dB)");
}

TEST(WtEditorInput, TheSpectrumReadOutRoundsItsLevelsAsItsFormatDoes) {
  Editor e;
  e.m().devOp({"reset", "0"}); // harmonic 1 alone: harmonic 3 reads "off"
  e.m().frontView = 1;
  e.g->Draw();
  // Exact halves of a tenth go to the even tenth, as "%.1f" writes them; only "-0.0" becomes "0.0".
  struct Case {
    float db;
    const char* line;
  } cases[] = {{-12.25f, "H 3   off   (cursor -12.2 dB)"}, {-0.25f, "H 3   off   (cursor -0.2 dB)"},
               {-0.75f, "H 3   off   (cursor -0.8 dB)"},   {5.25f, "H 3   off   (cursor 5.2 dB)"},
               {-0.04f, "H 3   off   (cursor 0.0 dB)"},    {-89.96f, "H 3   off   (cursor -90.0 dB)"}};
  for (const Case& c : cases) {
    e.ed->specCursorHarm = 3;
    e.ed->specCursorDb = c.db;
    EXPECT_EQ(e.ed->specReadout(), c.line) << c.db;
  }
  // Every row the pointer can reach reads its level the same way.
  const IRECT a = e.ed->specArea();
  const float x = a.L + a.W() * static_cast<float>(std::log(3.5) / std::log(1024.0));
  char want[96];
  for (float y = a.T; y <= a.B; y += 0.5f) {
    e.ed->OnMouseOver(x, y, {});
    ASSERT_EQ(e.ed->specCursorHarm, 3) << y;
    std::snprintf(want, sizeof want, "%.1f", static_cast<double>(e.ed->specCursorDb));
    const std::string cursor = std::string(want) == "-0.0" ? "0.0" : want;
    EXPECT_EQ(e.ed->specReadout(), "H 3   off   (cursor " + cursor + " dB)") << y;
    e.ed->OnMouseOver(a.MW(), a.B + 2, {}); // off the area, so the next row is taken afresh
  }
}

TEST(WtEditorInput, PolarScanAndThePhasesAnswerOnlyInTheirOwnConversion) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.page = 2;
  m.imgPhase = 1;
  e.click(e.ed->imgPhaseChipRect(2)); // Spectrum off: the phases stay
  EXPECT_EQ(m.imgPhase, 1);
  e.click(e.ed->scanChipRect());
  EXPECT_TRUE(m.imgPolarScan);
  e.click(e.ed->imgSpecChipRect());
  ASSERT_TRUE(m.imgSpectrum);
  e.click(e.ed->scanChipRect()); // Spectrum on: Polar Scan stays
  EXPECT_TRUE(m.imgPolarScan);
  e.click(e.ed->imgPhaseChipRect(2));
  EXPECT_EQ(m.imgPhase, 2);
}

TEST(WtEditorInput, TheMeshSourceListOffersTheBuiltInMeshesAndALoadedObj) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.page = 3;
  m.gen.kind = 4;
  e.click(e.ed->meshSrcChipRect(0));
  VXDropdownList* list = e.openList();
  ASSERT_NE(list, nullptr);
  float x = 0, y = 0;
  EXPECT_FALSE(list->rowCenterOf("OBJ: cube.obj", x, y));
  ASSERT_TRUE(list->rowCenterOf("Pinecone", x, y));
  list->OnMouseDown(x, y, {});
  EXPECT_EQ(m.meshPreset, 3);
  EXPECT_EQ(m.meshSrc, 0);
  // With an OBJ mesh loaded the list has an eighth entry; it picks the file without moving the preset.
  auto mesh = std::make_shared<vxmesh::Mesh>();
  ASSERT_TRUE(vxmesh::parseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", *mesh));
  m.meshes[vxwted::EditorModel::kObjSlot] = mesh;
  m.objLabel = "OBJ: cube.obj";
  e.g->Draw();
  e.click(e.ed->meshSrcChipRect(0));
  list = e.openList();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->rowCenterOf("OBJ: cube.obj", x, y));
  EXPECT_EQ(list->Selected(), 3);
  list->OnMouseDown(x, y, {});
  EXPECT_EQ(m.meshSrc, 1);
  EXPECT_EQ(m.meshPreset, 3);
  // A loaded file's entry is "OBJ: " and its file name, at most 64 bytes and
  // never a character cut in two.
  struct Case {
    std::string name, label;
  } cases[] = {{"cube.obj", "OBJ: cube.obj"},
               {std::string(60, 'a') + ".obj", "OBJ: " + std::string(59, 'a')},
               {std::string(58, 'b') + "\xC3\xA4.obj", "OBJ: " + std::string(58, 'b')}};
  for (const Case& c : cases) {
    const std::string path = e.dir.path() + "/" + c.name;
    std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    ASSERT_TRUE(m.loadObjAsync(path));
    m.waitJobs();
    EXPECT_EQ(m.objLabel, c.label) << c.name;
    EXPECT_EQ(m.objPath, path);
  }
  e.click(e.ed->meshSrcChipRect(0));
  list = e.openList();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->rowCenterOf(cases[2].label.c_str(), x, y));
}

// The numbers of one entry of the layout report.
std::map<std::string, std::vector<float>> layoutEntries(const std::string& line) {
  std::map<std::string, std::vector<float>> out;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    std::vector<float> v;
    std::istringstream nums(word.substr(eq + 1));
    for (std::string n; std::getline(nums, n, ',');) v.push_back(std::stof(n));
    out[word.substr(0, eq)] = v;
  }
  return out;
}

// A report through the script runner reads and never edits: layers added
// with the pointer stay, and no undo entry appears.
TEST(WtEditorInput, TheNoopReportLeavesLayersAndUndoAlone) {
  Editor e;
  const IRECT add = e.ed->peakLayerChipRect();
  const std::string click = testsupport::ScriptLine("DOWN", add.MW(), add.MH()) + testsupport::ScriptLine("UP", add.MW(), add.MH());
  const std::vector<std::string> log = testsupport::RunScript(*e.plug, e.dir.path(), click + click + "WTOP noop\nWTOP noop\nWTOP layinfo\n");
  const std::vector<std::string> noop = testsupport::LinesStarting(log, "WTOP noop ok");
  ASSERT_EQ(noop.size(), 2u) << testsupport::Joined(log);
  const int undo = e.m().undoCount(0);
  for (const std::string& l : noop) {
    EXPECT_NE(l.find(" katman=2 "), std::string::npos) << l;
    EXPECT_NE(l.find(" undo=" + std::to_string(undo) + " "), std::string::npos) << l;
  }
  const std::vector<std::string> info = testsupport::LinesStarting(log, "WTOP layinfo ok");
  ASSERT_EQ(info.size(), 1u) << testsupport::Joined(log);
  EXPECT_EQ(info[0].rfind("WTOP layinfo ok osc=0 n=2 ", 0), 0u) << info[0];
  EXPECT_EQ(e.m().layerCount(), 2);
}

// Every restore leaves the open editor without its layers, a chunk of plain
// parameter values as much as a whole saved state.
TEST(WtEditorInput, ARestoreDropsTheLayersOfTheOpenEditor) {
  Editor e;
  iplug::IByteChunk whole;
  ASSERT_TRUE(e.plug->SerializeState(whole));
  iplug::IByteChunk plain;
  for (int i = 0; i < e.plug->NParams(); ++i) {
    const double v = e.plug->GetParam(i)->Value();
    plain.PutBytes(&v, sizeof v);
  }
  const IRECT add = e.ed->peakLayerChipRect();
  for (const auto& [what, chunk] : {std::pair{"whole state", &whole}, std::pair{"plain values", &plain}}) {
    e.click(add);
    e.click(add);
    ASSERT_GT(e.m().layerCount(), 0) << what;
    ASSERT_GT(e.plug->UnserializeState(*chunk, 0), 0) << what;
    e.plug->OnRestoreState();
    for (int i = 0; i < 3; ++i) e.plug->OnIdle();
    EXPECT_EQ(e.m().layerCount(), 0) << what;
  }
  // The tables the editor committed stay: a save after restoring a save is
  // the same save.
  e.click(add);
  iplug::IByteChunk first, again;
  ASSERT_TRUE(e.plug->SerializeState(first));
  ASSERT_GT(e.plug->UnserializeState(first, 0), 0);
  e.plug->OnRestoreState();
  for (int i = 0; i < 3; ++i) e.plug->OnIdle();
  ASSERT_TRUE(e.plug->SerializeState(again));
  ASSERT_EQ(first.Size(), again.Size());
  EXPECT_EQ(std::memcmp(first.GetData(), again.GetData(), static_cast<std::size_t>(first.Size())), 0);
}

TEST(WtEditorInput, TheLayoutReportNamesEveryControlAtItsPlace) {
  Editor e;
  const std::vector<std::string> log = testsupport::RunScript(*e.plug, e.dir.path(), "WTOP tab 2\nWTOP layui\n");
  const std::vector<std::string> lines = testsupport::LinesStarting(log, "WTOP layui ok");
  ASSERT_EQ(lines.size(), 1u) << testsupport::Joined(log);
  const auto got = layoutEntries(lines[0]);
  // The editor spans (0, 64)-(1590, 906); the IMAGE page puts the table tools 350 down.
  const float R = 1590, T = 64, B = 906, L = 0, P = 350;
  const std::map<std::string, std::vector<float>> want = {
      {"dup", {R - 264, T + 319}},        {"up", {R - 209, T + 319}},       {"down", {R - 175, T + 319}},
      {"merge", {R - 116, T + 319}},      {"del", {R - 46, T + 319}},       {"mrange", {R - 300 + 136.0f / 3, T + 481}},
      {"minv", {R - 160, T + 481}},       {"mclear", {R - 300 + 704.0f / 3, T + 481}},
      {"mergevis", {R - 256, T + 536}},   {"flatten", {R - 160, T + 536}}, {"clearall", {R - 64, T + 536}},
      {"blend", {R - 244, T + 140}},      {"opacity", {R - 132, R - 50, T + 140}},
      {"tr0", {R - 232, R - 20, T + 370}}, {"tr3", {R - 232, R - 20, T + 430}},
      {"copy", {R - 300 + 136.0f / 3, T + 101 + P}}, {"paste", {R - 160, T + 101 + P}},
      {"loadosc", {L + 614, T + 20}},     {"addlayer", {R - 50, B - 63}},   {"peak0", {R - 280, B - 63}},
      {"peak4", {R - 280 + 176, B - 63}}, {"tab0", {R - 256, T + 69}},      {"tab2", {R - 64, T + 69}},
      {"tab3", {R - 232, T + 95}},        {"tab4", {R - 88, T + 95}},       {"undo", {R - 96, T + 20}},
      {"redo", {R - 66, T + 20}},         {"row7", {R - 160, T + 164.5f + 126}}, {"lock0", {R - 272, T + 164.5f}},
  };
  for (const auto& [name, v] : want) {
    const auto it = got.find(name);
    ASSERT_NE(it, got.end()) << name;
    ASSERT_EQ(it->second.size(), v.size()) << name;
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(it->second[i], v[i], 0.06f) << name << " " << i;
  }
  for (const char* name : {"tr1", "tr2", "peak1", "peak2", "peak3", "tab1", "front", "vis7"}) EXPECT_TRUE(got.count(name)) << name;
  // A script clicking the reported point reaches the control: "addlayer" adds a layer.
  const auto add = got.at("addlayer");
  testsupport::RunScript(*e.plug, e.dir.path(), testsupport::ScriptLine("CLICK", add[0], add[1]));
  EXPECT_EQ(e.m().layerCount(), 1);
}


// A box with a chevron opens its list under it, the current setting marked;
// the press alone changes nothing and the pick sets the setting.
TEST(WtEditorInput, EachDropdownBoxOpensItsListAndThePickSetsTheSetting) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.devOp({"addlayer"});
  struct Case {
    const char* what;
    int page;
    IRECT box;
    std::vector<std::string> rows;
    int before;
    const char* pick;
    int after;
    int* setting;
    int offset; // the setting is the row plus this
  };
  m.rangeMode = 1;
  m.stdWave = 2;
  m.stdWaveMult = 2;
  int blend = 0;
  const Case cases[] = {
      {"frame range", 0, e.ed->rangeDdRect(), {"All", "Inside", "Outside", "Selected"}, 1, "Selected", 3, &m.rangeMode, 0},
      {"standard wave", 0, e.ed->waveDdRect(), {"Sine", "Saw", "Triangle", "Square"}, 2, "Square", 3, &m.stdWave, 0},
      {"repeats", 0, e.ed->multDdRect(), {"x1", "x2", "x3", "x4", "x5"}, 1, "x5", 5, &m.stdWaveMult, 1},
      {"blend", 4, e.ed->layBlendRect(),
       {"Normal", "Add", "Subtract", "Multiply", "Modulate", "Screen", "Max", "Min", "Difference"}, 0, "Screen", 5, &blend, 0},
  };
  for (const Case& c : cases) {
    m.page = c.page;
    e.g->Draw();
    const int kept = c.setting == &blend ? m.layersR()[0].blend : *c.setting;
    e.click(c.box);
    VXDropdownList* list = e.openList();
    ASSERT_NE(list, nullptr) << c.what;
    EXPECT_EQ(c.setting == &blend ? m.layersR()[0].blend : *c.setting, kept) << c.what;
    EXPECT_EQ(list->Selected(), c.before) << c.what;
    // Under the box, across its width (kept inside the window at the right edge).
    EXPECT_LE(list->Panel().L, c.box.L) << c.what;
    EXPECT_GE(list->Panel().R, c.box.R) << c.what;
    EXPECT_GT(list->Panel().T, c.box.B) << c.what;
    float x = 0, y = 0;
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      ASSERT_TRUE(list->rowCenterOf(c.rows[r].c_str(), x, y)) << c.what << " " << c.rows[r];
      EXPECT_EQ(list->RowAt(x, y), static_cast<int>(r)) << c.what;
    }
    ASSERT_TRUE(list->rowCenterOf(c.pick, x, y));
    list->OnMouseDown(x, y, {});
    EXPECT_EQ(e.openList(), nullptr) << c.what;
    EXPECT_EQ(c.setting == &blend ? m.layersR()[0].blend : *c.setting, c.after) << c.what;
  }
  // A locked layer's blend box opens nothing.
  m.devOp({"laylock"});
  e.g->Draw();
  e.click(e.ed->layBlendRect());
  EXPECT_EQ(e.openList(), nullptr);
}

// The Frame Range handles: a press takes the nearer handle (the start one on
// a tie) and the drag carries it, never past the other handle.
TEST(WtEditorInput, TheFrameRangeHandlesFollowTheDragWithoutCrossing) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  const IRECT s = e.ed->rangeSliderRect();
  const auto xOf = [&](float frame) { return s.L + frame * s.W() / 255.0f; };
  m.rangeMode = 0;
  m.rangeStart = 40;
  m.rangeEnd = 200;
  e.ed->OnMouseDown(xOf(190), s.MH(), {});
  e.ed->OnMouseDrag(xOf(150), s.MH(), -10, 0, {});
  EXPECT_EQ(m.rangeEnd, 150);
  e.ed->OnMouseDrag(xOf(10), s.MH(), -10, 0, {});
  EXPECT_EQ(m.rangeEnd, 40);
  EXPECT_EQ(m.rangeStart, 40);
  e.ed->OnMouseUp(xOf(10), s.MH(), {});
  EXPECT_EQ(m.rangeMode, 0); // the handles leave the mode as the box says
  // Both handles on frame 40: the start handle is taken and moves down.
  e.ed->OnMouseDown(xOf(40), s.MH(), {});
  e.ed->OnMouseDrag(xOf(12), s.MH(), -10, 0, {});
  e.ed->OnMouseUp(xOf(12), s.MH(), {});
  EXPECT_EQ(m.rangeStart, 12);
  EXPECT_EQ(m.rangeEnd, 40);
}

// A press on the HARMONICS bars sets the bar under the pointer and every drag
// event sets the bar it lands on, with no bars filled in between; beyond the
// area the nearest edge bar and level take it.
TEST(WtEditorInput, DraggingOverTheHarmonicBarsSetsTheBarUnderEachEvent) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.page = 1;
  m.harmPreset = 0;
  m.harmBars.fill(0.0f);
  e.g->Draw();
  const IRECT b = e.ed->harmBarsRect();
  const auto x = [&](int bar) { return b.L + (bar + 0.5f) * b.W() / 32.0f; };
  const auto y = [&](float level) { return b.B - level * b.H(); };
  e.ed->OnMouseDown(x(4), y(0.25f), {});
  EXPECT_NEAR(m.harmBars[4], 0.25f, 1e-4f);
  EXPECT_EQ(m.harmPreset, 3); // a drawn bar makes the set the user's own
  struct Step {
    float x, y;
    int bar;
    float level;
  } steps[] = {
      {x(5), y(0.5f), 5, 0.5f},
      {x(9), y(0.75f), 9, 0.75f},           // a jump of four bars sets the one it lands on
      {b.R + 40, y(0.6f), 31, 0.6f},        // right of the area: the last bar
      {b.L - 40, b.T - 30, 0, 1.0f},        // left of and above it: the first bar, full
      {x(20), b.B + 30, 20, 0.0f},          // below it: silent
  };
  for (const Step& s : steps) {
    e.ed->OnMouseDrag(s.x, s.y, 1, 1, {});
    EXPECT_NEAR(m.harmBars[static_cast<std::size_t>(s.bar)], s.level, 1e-4f) << s.bar;
  }
  for (int bar : {6, 7, 8}) EXPECT_EQ(m.harmBars[static_cast<std::size_t>(bar)], 0.0f) << bar;
  e.ed->OnMouseUp(x(20), b.B + 30, {});
  e.ed->OnMouseDrag(x(12), y(0.9f), 1, 1, {});
  EXPECT_EQ(m.harmBars[12], 0.0f); // the drag ended with the release
}

// LEFT picks a frame on a plain press, TOP with Control, and the drag keeps
// picking in the view it began in; a right press in either does nothing.
TEST(WtEditorInput, TopAndLeftPickTheFrameUnderThePointer) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  const IRECT top = e.ed->vpRect(1).GetPadded(-10), left = e.ed->vpRect(3).GetPadded(-12);
  const IMouseMod ctrl(true, false, false, true), right(false, true);
  struct Case {
    const char* what;
    float x, y;
    IMouseMod mod;
    int frame;
  } cases[] = {
      {"LEFT, first frame", left.L, left.MH(), {}, 0},
      {"LEFT, a third", left.L + left.W() / 3, left.MH(), {}, 85},
      {"LEFT, last frame", left.R - 0.01f, left.MH(), {}, 255},
      {"TOP with Control, top edge", top.MW(), top.T, ctrl, 255},
      {"TOP with Control, bottom edge", top.MW(), top.B - 0.01f, ctrl, 0},
      {"LEFT, right button", left.MW(), left.MH(), right, 100},
      {"TOP, right button", top.MW(), top.T, right, 100},
  };
  for (const Case& c : cases) {
    m.selFrame = 100;
    const int undo = m.undoCount(0);
    e.click(c.x, c.y, c.mod);
    EXPECT_EQ(m.selFrame, c.frame) << c.what;
    EXPECT_EQ(m.undoCount(0), undo) << c.what; // no brush stroke began
  }
  // A drag begun in LEFT follows the pointer across LEFT, and past its ends.
  e.ed->OnMouseDown(left.L, left.MH(), {});
  e.ed->OnMouseDrag(left.MW(), left.MH(), 10, 0, {});
  EXPECT_EQ(m.selFrame, 128);
  e.ed->OnMouseDrag(left.R + 80, left.T - 300, 10, 0, {});
  EXPECT_EQ(m.selFrame, 255);
  e.ed->OnMouseUp(left.R + 80, left.T - 300, {});
  // One begun in TOP reads the height only.
  e.ed->OnMouseDown(top.MW(), top.B - 0.01f, ctrl);
  e.ed->OnMouseDrag(top.L - 200, top.T + top.H() / 2, 0, -10, ctrl);
  EXPECT_EQ(m.selFrame, 128);
  e.ed->OnMouseUp(top.L - 200, top.T + top.H() / 2, ctrl);
}

// Zoomed in, the landscape runs past the edges of PERS and is clipped there: a
// brush stroke dragged out of the view sculpts nothing the user cannot see.
TEST(WtEditorInput, AStrokeDraggedOutOfPersChangesNothingBeyondItsEdge) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  e.ed->camZoom = 2.6f;
  e.g->Draw();
  const IRECT pers = e.ed->vpRect(0);
  const std::vector<int>& frames = e.ed->persFrames();
  const std::vector<float>& xs = e.ed->persX();
  const std::vector<float>& ys = e.ed->persY();
  const auto cellOf = [&](std::size_t i) {
    return std::pair<int, int>{frames[i / VXWtEditor::kPersPoints], std::min(64 * static_cast<int>(i % VXWtEditor::kPersPoints), 2047)};
  };
  // A drawn point well inside the view, and one beyond its edge far from it on the table.
  std::size_t in = xs.size(), out = xs.size();
  for (std::size_t i = 0; i < xs.size() && in == xs.size(); ++i)
    if (pers.GetPadded(-40).Contains(xs[i], ys[i])) in = i;
  ASSERT_LT(in, xs.size());
  for (std::size_t i = 0; i < xs.size() && out == xs.size(); ++i)
    if (!pers.GetPadded(30).Contains(xs[i], ys[i]) && e.ed->GetRECT().Contains(xs[i], ys[i]) &&
        std::abs(cellOf(i).first - cellOf(in).first) > 60)
      out = i;
  ASSERT_LT(out, xs.size());
  const std::pair<int, int> cell = cellOf(out);
  const int of = cell.first, os = cell.second;
  const auto region = [&] {
    std::vector<float> r;
    std::lock_guard<std::mutex> lock(m.store().mutex);
    const std::vector<float>& t = m.store().table[0];
    for (int f = std::max(of - 4, 0); f <= std::min(of + 4, 255); ++f)
      for (int s = std::max(os - 96, 0); s <= std::min(os + 96, 2047); ++s)
        r.push_back(t[static_cast<std::size_t>(f) * 2048 + static_cast<std::size_t>(s)]);
    return r;
  };
  e.ed->OnMouseDown(xs[in], ys[in], {});
  const std::vector<float> before = region();
  e.ed->OnMouseDrag(xs[out], ys[out], 0, 0, {});
  e.ed->OnMouseUp(xs[out], ys[out], {});
  EXPECT_EQ(region(), before) << "frame " << of << " sample " << os;
  int f = -1, s = -1;
  EXPECT_FALSE(e.ed->pickCell(xs[out], ys[out], f, s));
  EXPECT_TRUE(e.ed->pickCell(xs[in], ys[in], f, s));
}

// A DRAW stroke lays its line under the pointer: from where it was pressed to
// where it was dragged, and no further.
TEST(WtEditorInput, ADrawDragDrawsUnderThePointerAndNoFurther) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.frontView = 2;
  m.selFrame = 0;
  const Plot pl(*e.ed);
  const float past = sampleAt(m, 1800);
  e.ed->OnMouseDown(pl.x(600), pl.y(0.5f), {});
  e.ed->OnMouseDrag(pl.x(1400), pl.y(0.5f), pl.x(1400) - pl.x(600), 0, {});
  e.ed->OnMouseUp(pl.x(1400), pl.y(0.5f), {});
  EXPECT_NEAR(sampleAt(m, 1000), 0.5f, 0.02f);
  EXPECT_EQ(sampleAt(m, 1800), past);
}

// A Control-drag in PERS picks the frame between the drawn lines, and away
// from the surface walks between them: any height over the view picks one.
TEST(WtEditorInput, ACtrlDragInPersInterpolatesBetweenTheDrawnLines) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.selFrame = 100;
  e.g->Draw();
  const std::vector<int>& frames = e.ed->persFrames();
  const std::vector<float>& xs = e.ed->persX();
  const std::vector<float>& ys = e.ed->persY();
  ASSERT_EQ(xs.size(), frames.size() * VXWtEditor::kPersPoints);
  // Halfway between the lines of frames 16 and 24 at the middle line's column 16.
  const auto at = [&](int frame, int j) {
    const std::size_t e2 = static_cast<std::size_t>(std::find(frames.begin(), frames.end(), frame) - frames.begin());
    return e2 * VXWtEditor::kPersPoints + static_cast<std::size_t>(j);
  };
  const float x = (xs[at(16, 16)] + xs[at(24, 16)]) / 2, y = (ys[at(16, 16)] + ys[at(24, 16)]) / 2;
  EXPECT_NEAR(e.ed->selectFrameFromPers(x, y), 20, 2);
  // Far from every drawn point the nearer end of the outermost lines wins, never nothing.
  const int far = e.ed->selectFrameFromPers(x, e.ed->vpRect(0).T - 500);
  EXPECT_TRUE(far == 0 || far == 255) << far;
  float x0 = 0, y0 = 0;
  const std::size_t last = (frames.size() - 1) * VXWtEditor::kPersPoints + 16;
  x0 = xs[last];
  y0 = ys[last];
  // Beside the surface, out of the picking reach, a height between the lines of frames 16 and 24
  // (at the column the middle line gives) walks to a frame between them.
  const std::size_t midLine = frames.size() / 2;
  const float yBetween = (ys[at(16, 32)] + ys[at(24, 32)]) / 2;
  bool tried = false;
  for (const float dx : {60.0f, -60.0f, 90.0f, -90.0f, 120.0f, -120.0f}) {
    const float px = xs[midLine * VXWtEditor::kPersPoints + 32] + dx;
    float nearest = 1e9f;
    for (std::size_t i = 0; i < xs.size(); ++i) nearest = std::min(nearest, std::hypot(xs[i] - px, ys[i] - yBetween));
    if (nearest <= 30.0f) continue;
    // The column the walk reads must still be the middle line's last one.
    int col = 0;
    for (int j = 1; j < VXWtEditor::kPersPoints; ++j)
      if (std::fabs(xs[midLine * VXWtEditor::kPersPoints + j] - px) < std::fabs(xs[midLine * VXWtEditor::kPersPoints + col] - px)) col = j;
    if (col != 32) continue;
    tried = true;
    EXPECT_NEAR(e.ed->selectFrameFromPers(px, yBetween), 20, 2) << dx;
    break;
  }
  EXPECT_TRUE(tried);
  // 40 px beyond the last line, straight out from it, is past the picking reach yet still picks.
  const float dy = ys[last] - ys[(frames.size() - 2) * VXWtEditor::kPersPoints + 16];
  const int beyond = e.ed->selectFrameFromPers(x0, y0 + (dy >= 0 ? 40.0f : -40.0f));
  EXPECT_GE(beyond, 0);
}

// "Random" rolls only the settings the generator has, each a step of 1/999,
// and then generates with them.
TEST(WtEditorInput, RandomRollsTheGeneratorsOwnSettingsAndGenerates) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.page = 3;
  m.gen.kind = 2; // Spiral: two settings
  for (float& p : m.gen.params[2]) p = 0.123f;
  e.g->Draw();
  e.click(e.ed->genButtonRect(1));
  for (int i = 0; i < 20000 && m.busy(); ++i) {
    e.plug->OnIdle();
    if (m.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(m.busy());
  EXPECT_EQ(m.undoCount(0), 1); // it generated
  for (int p = 0; p < 2; ++p) {
    const float u = m.gen.params[2][static_cast<std::size_t>(p)], v = u * 999.0f;
    EXPECT_GE(u, 0.0f) << p;
    EXPECT_LE(u, 1.0f) << p;
    EXPECT_NEAR(v, std::round(v), 1e-3f) << p;
  }
  for (int p = 2; p < 6; ++p) EXPECT_FLOAT_EQ(m.gen.params[2][static_cast<std::size_t>(p)], 0.123f) << p;
}

// An oscillator tab empties the WAVE nodes, also the tab already shown.
// WAVE nodes belong to one frame of one table seen one way: an oscillator tab
// (also the current one) and every front view tab drop them.
TEST(WtEditorInput, AnOscillatorOrFrontViewTabDropsTheNodes) {
  Editor e;
  const IRECT f = e.ed->vpRect(2);
  const auto frontTab = [&](int k) { return IRECT(f.L + 8 + 78 * k, f.T + 6, f.L + 82 + 78 * k, f.T + 24); };
  struct Case {
    const char* what;
    IRECT tab;
  } cases[] = {{"OSC 1", e.ed->oscChipRect(0)}, {"OSC 2", e.ed->oscChipRect(1)}, {"SPECTRUM", frontTab(1)},
               {"DRAW", frontTab(2)}, {"WAVE", frontTab(0)}, {"WAVE again", frontTab(0)}};
  for (const Case& c : cases) {
    e.m().nodes = {10, 20};
    e.m().dragNode = 1;
    e.click(c.tab);
    EXPECT_TRUE(e.m().nodes.empty()) << c.what;
    EXPECT_EQ(e.m().dragNode, -1) << c.what;
  }
  EXPECT_EQ(e.m().curOsc, 1);
  EXPECT_EQ(e.m().frontView, 0);
}

// A right press on a layer's eye or lock selects that layer and opens its
// menu; only the left button toggles the box.
TEST(WtEditorInput, ARightPressOnALayersBoxesOpensTheMenuInsteadOfToggling) {
  struct Case {
    const char* what;
    bool lock;
  } cases[] = {{"eye", false}, {"lock", true}};
  for (const Case& c : cases) {
    Editor e;
    vxwted::EditorModel& m = e.m();
    m.devOp({"addlayer"});
    m.devOp({"addlayer"});
    m.page = 4;
    ASSERT_EQ(m.selLayer(), 1) << c.what;
    const IRECT box = c.lock ? e.ed->layLockRect(1) : e.ed->layVisRect(1); // row 1: layer 0
    const auto state = [&] { return c.lock ? m.layersR()[0].locked : m.layersR()[0].visible; };
    const bool before = state();
    e.click(box.MW(), box.MH(), IMouseMod(false, true));
    EXPECT_EQ(state(), before) << c.what;
    EXPECT_EQ(m.selLayer(), 0) << c.what;
    VXDropdownList* menu = e.openList();
    ASSERT_NE(menu, nullptr) << c.what;
    float x = 0, y = 0;
    EXPECT_TRUE(menu->rowCenterOf("Duplicate Layer", x, y)) << c.what;
    menu->OnMouseDown(-10, -10, {}); // a press outside closes it
    e.click(box);
    EXPECT_NE(state(), before) << c.what;
  }
}

// What the oscillator plays of one frame.
std::vector<float> heardFrame(Corvalith& plug) {
  const vxnode::Wavetable& t = plug.dsp().oscTableBank().activeTable(0);
  if (!t.ensureLevel(0)) return {};
  const float* f = t.levelFrame(0, 0);
  return std::vector<float>(f, f + 2048);
}

float largestStep(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return 1e9f;
  float d = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// A drag on a layer's opacity or transform slider is one undo step, however
// many events it takes, and the oscillator takes the result at the release.
TEST(WtEditorInput, ALayerSliderDragIsOneUndoStepHeardAtTheRelease) {
  struct Case {
    const char* what;
    int slider; // 0..3 transform, 4 opacity
  } cases[] = {{"Opacity", 4}, {"Offset X", 0}, {"Offset Y", 1}};
  for (const Case& c : cases) {
    Editor e;
    vxwted::EditorModel& m = e.m();
    m.devOp({"addlayer"});
    m.devOp({"peak", "2"}); // a square on top of a sine: its opacity and offset are heard
    m.devOp({"addlayer"});
    m.page = 4;
    e.g->Draw();
    const int undo = m.undoCount(0);
    const vxwtl::Layer before = m.layersR()[1];
    const std::vector<float> heard = heardFrame(*e.plug);
    const IRECT s = e.ed->laySliderRect(c.slider);
    const auto at = [&](float u) { return s.L + u * s.W(); };
    // The slider's value at a point of its track, as the layer holds it.
    const auto value = [&](float u) { return c.slider == 4 ? u : 2.0f * u - 1.0f; };
    const auto held = [&] {
      const vxwtl::Layer& L = m.layersR()[1];
      return c.slider == 4 ? L.opacity : c.slider == 0 ? L.posX : L.posY;
    };
    e.ed->OnMouseDown(at(0.1f), s.MH(), {});
    EXPECT_NEAR(held(), value(0.1f), 1e-4f) << c.what << " at the press";
    for (int k = 2; k <= 9; ++k) {
      e.ed->OnMouseDrag(at(0.1f * static_cast<float>(k)), s.MH(), 0.1f * s.W(), 0, {});
      EXPECT_EQ(largestStep(heardFrame(*e.plug), heard), 0.0f) << c.what << " while dragging";
    }
    e.ed->OnMouseUp(at(0.9f), s.MH(), {});
    EXPECT_NEAR(held(), value(0.9f), 1e-4f) << c.what << " at the release";
    EXPECT_EQ(m.undoCount(0), undo + 1) << c.what;
    EXPECT_GT(largestStep(heardFrame(*e.plug), heard), 0.01f) << c.what << " after the release";
    m.doUndo();
    EXPECT_EQ(m.layersR()[1].opacity, before.opacity) << c.what;
    EXPECT_EQ(m.layersR()[1].posX, before.posX) << c.what;
    EXPECT_EQ(m.layersR()[1].posY, before.posY) << c.what;
    EXPECT_LT(largestStep(heardFrame(*e.plug), heard), 1e-6f) << c.what << " after undo";
  }
}

// A layer slider the layer gate refuses opens no undo entry and starts no
// drag: a locked layer refuses every slider, a hidden one the transforms.
TEST(WtEditorInput, ARefusedLayerSliderOpensNoEntryAndStartsNoDrag) {
  struct Case {
    const char* what;
    bool lock, hide;
    int slider;
    bool refused;
  } cases[] = {{"locked, Opacity", true, false, 4, true},
               {"locked, Scale", true, false, 2, true},
               {"hidden, Offset X", false, true, 0, true},
               {"hidden, Opacity", false, true, 4, false}};
  for (const Case& c : cases) {
    Editor e;
    vxwted::EditorModel& m = e.m();
    m.devOp({"addlayer"});
    m.page = 4;
    if (c.lock) m.layerToggleLock(0);
    if (c.hide) m.layerToggleVisible(0);
    m.finalizePending();
    const int undo = m.undoCount(0);
    const vxwtl::Layer before = m.layersR()[0];
    const IRECT s = e.ed->laySliderRect(c.slider);
    e.ed->OnMouseDown(s.L + 0.3f * s.W(), s.MH(), {});
    e.ed->OnMouseDrag(s.L + 0.7f * s.W(), s.MH(), 0.4f * s.W(), 0, {});
    e.ed->OnMouseUp(s.L + 0.7f * s.W(), s.MH(), {});
    const vxwtl::Layer& after = m.layersR()[0];
    const bool same = after.opacity == before.opacity && after.posX == before.posX && after.scale == before.scale;
    EXPECT_EQ(same, c.refused) << c.what;
    EXPECT_EQ(m.undoCount(0), undo + (c.refused ? 0 : 1)) << c.what;
    if (c.refused) {
      EXPECT_EQ(m.noteCode, c.lock ? 1 : 2) << c.what;
    }
  }
}

// Each slider of the SCULPT and LAYERS pages spans its whole range over its
// track: the press sets the middle value, a drag past either end stops at the
// end values, exactly.
TEST(WtEditorInput, EachSliderSpansItsRangeOverItsTrack) {
  struct Case {
    const char* what;
    int page, slider; // LAYERS: 0..4 offset X, offset Y, scale, rotation, opacity; SCULPT: 0..1 radius, strength
    float lo, mid, hi;
  } cases[] = {{"Offset X", 4, 0, -1.0f, 0.0f, 1.0f},     {"Offset Y", 4, 1, -1.0f, 0.0f, 1.0f},
               {"Scale", 4, 2, 0.25f, 2.125f, 4.0f},       {"Rotation", 4, 3, -180.0f, 0.0f, 180.0f},
               {"Opacity", 4, 4, 0.0f, 0.5f, 1.0f},        {"Brush Radius", 0, 0, 0.0f, 0.5f, 1.0f},
               {"Brush Strength", 0, 1, 0.0f, 0.5f, 1.0f}};
  for (const Case& c : cases) {
    Editor e;
    vxwted::EditorModel& m = e.m();
    if (c.page == 4) m.devOp({"addlayer"});
    m.page = c.page;
    e.g->Draw();
    const auto held = [&]() -> float {
      if (c.page == 0) return c.slider == 0 ? m.brushRadius : m.brushStrength;
      const vxwtl::Layer& L = m.layersR()[static_cast<std::size_t>(m.selLayer())];
      const float v[5] = {L.posX, L.posY, L.scale, L.rotation, L.opacity};
      return v[c.slider];
    };
    const IRECT s = c.page == 0 ? e.ed->brushSliderRect(c.slider) : e.ed->laySliderRect(c.slider);
    e.ed->OnMouseDown(s.MW(), s.MH(), {});
    EXPECT_NEAR(held(), c.mid, 1e-4f) << c.what << " at the middle";
    e.ed->OnMouseDrag(s.L - 30.0f, s.MH(), -30.0f - 0.5f * s.W(), 0, {});
    EXPECT_EQ(held(), c.lo) << c.what << " past the left end";
    e.ed->OnMouseDrag(s.R + 30.0f, s.MH(), 60.0f + s.W(), 0, {});
    EXPECT_EQ(held(), c.hi) << c.what << " past the right end";
    e.ed->OnMouseUp(s.R + 30.0f, s.MH(), {});
  }
}

// A press on a control of the tool pages, the table tools under them, the
// footer or the header does what its label says, and a chip that its
// generator does not show does nothing. On the LAYERS page the middle one of
// three layers is selected, so the arrows, Merge Down and the stack buttons
// each leave a stack of their own.
TEST(WtEditorInput, EachControlDoesWhatItsLabelSays) {
  using Model = vxwted::EditorModel;
  struct Before {
    std::vector<std::uint32_t> ids; // bottom layer first
    std::vector<float> base, shown; // the table before the first layer and with the layers
  };
  const auto layers = [](Model& m) {
    for (const char* shape : {"2", "1", "3"}) { // Square, Saw and Triangle, the Triangle on top
      m.devOp({"peak", shape});
      m.devOp({"addlayer"});
    }
    m.devOp({"laysel", "1"});
  };
  const auto ids = [](const Model& m) {
    std::vector<std::uint32_t> v;
    for (const vxwtl::Layer& L : m.layersR()) v.push_back(L.id);
    return v;
  };
  using U = std::vector<std::uint32_t>;
  const auto table = [](Model& m) {
    std::lock_guard<std::mutex> lock(m.store().mutex);
    return m.store().table[0];
  };
  struct Case {
    const char* what;
    int page;
    std::function<void(Model&)> setup;
    std::function<IRECT(const VXWtEditor&)> control;
    std::function<bool(Model&, const Before&)> done;
  };
  const auto none = [](Model&) {};
  const Case cases[] = {
      {"Normalize", 0, none, [](const VXWtEditor& ed) { return ed.utilBtnRect(2); }, [](Model& m, const Before&) { return m.undoCount(0) == 1; }},
      {"Saw under the ribbon", 0, [](Model& m) { m.footerShape[0] = 0; }, [](const VXWtEditor& ed) { return ed.peakChipRect(1); },
       [](Model& m, const Before&) { return m.footerShape[0] == 1; }},
      // The question before the layers go is not answered off-screen: nothing is loaded.
      {"Load from OSC with a layer", 0, [](Model& m) { m.devOp({"addlayer"}); }, [](const VXWtEditor& ed) { return ed.loadOscRect(); },
       [](Model& m, const Before&) { return m.askCount == 1 && m.layerCount() == 1; }},
      {"Noise", 0, none, [](const VXWtEditor& ed) { return ed.modeChipRect(5); }, [](Model& m, const Before&) { return m.brushMode == 5; }},
      {"Pi", 1, none, [](const VXWtEditor& ed) { return ed.harmChipRect(2); }, [](Model& m, const Before&) { return m.harmPreset == 2; }},
      {"RGB Harmonics", 2, none, [](const VXWtEditor& ed) { return ed.colorChipRect(1); },
       [](Model& m, const Before&) { return m.imgColorMode == 1; }},
      {"Flower of Life", 3, none, [](const VXWtEditor& ed) { return ed.genChipRect(3); },
       [](Model& m, const Before&) { return m.gen.kind == 3; }},
      {"Square symmetry of Mandala", 3, [](Model& m) { m.gen.kind = 1; }, [](const VXWtEditor& ed) { return ed.genElemChipRect(3); },
       [](Model& m, const Before&) { return m.gen.elem == 3; }},
      {"Square symmetry under Spiral", 3, [](Model& m) { m.gen.kind = 2, m.gen.elem = 0; }, [](const VXWtEditor& ed) { return ed.genElemChipRect(3); },
       [](Model& m, const Before&) { return m.gen.elem == 0; }},
      {"Direct under Spiral", 3, [](Model& m) { m.gen.kind = 2, m.gen.map = 0; }, [](const VXWtEditor& ed) { return ed.genMapChipRect(1); },
       [](Model& m, const Before&) { return m.gen.map == 1; }},
      {"Direct under Julia", 3, [](Model& m) { m.gen.kind = 0, m.gen.map = 0; }, [](const VXWtEditor& ed) { return ed.genMapChipRect(1); },
       [](Model& m, const Before&) { return m.gen.map == 0; }},
      {"Morph under 3D Mesh", 3, [](Model& m) { m.gen.kind = 4, m.meshMorph = false; }, [](const VXWtEditor& ed) { return ed.meshMorphChipRect(); },
       [](Model& m, const Before&) { return m.meshMorph; }},
      {"Morph under Julia", 3, [](Model& m) { m.gen.kind = 0, m.meshMorph = false; }, [](const VXWtEditor& ed) { return ed.meshMorphChipRect(); },
       [](Model& m, const Before&) { return !m.meshMorph; }},
      {"Layer", 3, none, [](const VXWtEditor& ed) { return ed.genApplyChipRect(2); }, [](Model& m, const Before&) { return m.genApply == 2; }},
      {"+ Harmonics", 3, [](Model& m) { m.genPlusHarmonics = false; }, [](const VXWtEditor& ed) { return ed.genButtonRect(3); },
       [](Model& m, const Before&) { return m.genPlusHarmonics; }},
      {"Duplicate", 4, layers, [](const VXWtEditor& ed) { return ed.layToolRect(0); },
       [](Model& m, const Before&) { return m.layerCount() == 4 && m.selLayer() == 2; }},
      {"up", 4, layers, [](const VXWtEditor& ed) { return ed.layToolRect(1); },
       [&](Model& m, const Before& b) { return ids(m) == U{b.ids[0], b.ids[2], b.ids[1]} && m.selLayer() == 2; }},
      {"down", 4, layers, [](const VXWtEditor& ed) { return ed.layToolRect(2); },
       [&](Model& m, const Before& b) { return ids(m) == U{b.ids[1], b.ids[0], b.ids[2]} && m.selLayer() == 0; }},
      {"Merge Down", 4, layers, [](const VXWtEditor& ed) { return ed.layToolRect(3); },
       [](Model& m, const Before& b) { return m.layerCount() == 2 && m.layersR()[1].id == b.ids[2] && m.selLayer() == 0; }},
      {"Delete", 4, layers, [](const VXWtEditor& ed) { return ed.layToolRect(4); },
       [&](Model& m, const Before& b) { return ids(m) == U{b.ids[0], b.ids[2]}; }},
      {"From Range", 4, [&](Model& m) {
         layers(m);
         m.devOp({"range", "1", "0", "127"});
       }, [](const VXWtEditor& ed) { return ed.layMaskBtnRect(0); },
       [](Model& m, const Before&) {
         const std::vector<std::uint8_t>& k = m.layersR()[1].mask;
         return k.size() == 256 && k[64] != 0 && k[200] == 0;
       }},
      {"Invert", 4, layers, [](const VXWtEditor& ed) { return ed.layMaskBtnRect(1); },
       [](Model& m, const Before&) { return m.layersR()[1].mask.size() == 256 && m.layersR()[1].mask[0] == 0; }},
      {"Clear", 4, [&](Model& m) {
         layers(m);
         m.devOp({"laymask", "1"});
       }, [](const VXWtEditor& ed) { return ed.layMaskBtnRect(2); },
       [](Model& m, const Before&) { return m.layersR()[1].mask.empty(); }},
      {"Merge Visible", 4, layers, [](const VXWtEditor& ed) { return ed.layBtnRect(0); },
       [](Model& m, const Before&) { return m.layerCount() == 1; }},
      {"Flatten", 4, layers, [](const VXWtEditor& ed) { return ed.layBtnRect(1); },
       [&](Model& m, const Before& b) { return m.layerCount() == 0 && table(m) == b.shown; }},
      {"Clear All", 4, layers, [](const VXWtEditor& ed) { return ed.layBtnRect(2); },
       [&](Model& m, const Before& b) { return m.layerCount() == 0 && table(m) == b.base; }},
  };
  for (const Case& c : cases) {
    Editor e;
    Model& m = e.m();
    m.lazySeed();
    Before b;
    b.base = table(m);
    c.setup(m);
    b.ids = ids(m);
    b.shown = table(m);
    if (c.page == 4) {
      ASSERT_NE(b.shown, b.base) << c.what; // the layers are seen, so baking them differs from dropping them
    }
    m.page = c.page;
    e.g->Draw(); // the page places the shared table tools under it
    e.click(c.control(*e.ed));
    EXPECT_TRUE(c.done(m, b)) << c.what;
  }
}

// "Reset Layer Table" under the footer chips answers a press.
TEST(WtEditorInput, ResetLayerTableAnswersAPress) {
  Editor e;
  vxwted::EditorModel& m = e.m();
  m.devOp({"addlayer"});
  ASSERT_EQ(m.layerCount(), 1);
  m.layerSetValue(0, 0.9f);
  ASSERT_NE(m.layersR()[0].posX, 0.0f);
  e.click(e.ed->resetRect());
  EXPECT_EQ(m.layersR()[0].posX, 0.0f);
}

} // namespace
