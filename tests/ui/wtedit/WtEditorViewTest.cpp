// The wavetable editor overlay: opened by the oscillator display's pencil,
// its layout facts, the ribbon and perspective lines, picking on the drawn
// surface, the camera rules, the texts, strokes heard through the engine,
// and reference pictures of its pages and views.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "support/TempDir.h"
#include "support/TestWav.h"
#include "dev/GuiScriptCommands.h"
#include "engine/core/EngineParamIds.h"
#include "engine/library/WavetableBank.h"
#include "ui/editor/EditorState.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/wtedit/VXWtEditor.h"
#include "wavetable/WtFiles.h"
#include "wavetable/editor/Generators.h"

namespace {

using iplug::igraphics::IRECT;

struct Editor : testsupport::OpenEditor {
  VXWtEditor* ed = nullptr;
  explicit Editor(int theme = -1) : OpenEditor(false) {
    if (theme >= 0) vxprefs::setTheme(theme);
    Open();
    ed = dynamic_cast<VXWtEditor*>(g->GetControlWithTag(VXWtEditor::kTag));
  }
};

TEST(WtEditorView, ThePencilOpensItAndTheLayoutHoldsItsNumbers) {
  Editor e;
  ASSERT_NE(e.ed, nullptr);
  EXPECT_TRUE(e.ed->IsHidden());
  // What the oscillator wave display's pencil sends.
  e.ed->OnMsgFromDelegate(5, 0, nullptr);
  EXPECT_TRUE(e.ed->isOpen());
  EXPECT_EQ(e.ed->model().curOsc, 2);
  EXPECT_EQ(e.ed->GetRECT().L, 0.0f);
  EXPECT_EQ(e.ed->GetRECT().T, 64.0f);
  EXPECT_EQ(e.ed->GetRECT().R, 1590.0f);
  const IRECT c0 = e.ed->colCell(3, 0, 0, 1), c2 = e.ed->colCell(3, 2, 0, 1);
  EXPECT_FLOAT_EQ(c0.L, 1290.0f);
  EXPECT_FLOAT_EQ(c2.R, 1570.0f);
  EXPECT_NEAR(c0.W(), 90.67f, 0.01f);
  EXPECT_FLOAT_EQ(e.ed->pageTabRect(0).W(), 92.0f);
  EXPECT_FLOAT_EQ(e.ed->pageTabRect(4).W(), 140.0f);
  struct Case {
    int sel, start;
  } cases[] = {{0, 0}, {6, 0}, {7, 1}, {248, 242}, {249, 243}, {255, 243}};
  for (const Case& c : cases) {
    e.ed->model().selFrame = c.sel;
    EXPECT_EQ(e.ed->ribbonStart(), c.start) << c.sel;
  }
  e.ed->HideEditor();
  EXPECT_TRUE(e.ed->IsHidden());
}

TEST(WtEditorView, PerspectiveLinesAndAPickLandOnTheShownFrame) {
  Editor e;
  e.ed->Show(0);
  struct Case {
    int sel;
    std::size_t lines;
  } cases[] = {{0, 34}, {255, 34}, {8, 35}, {100, 36}};
  for (const Case& c : cases) {
    e.ed->model().selFrame = c.sel;
    e.g->Draw();
    EXPECT_EQ(e.ed->persFrames().size(), c.lines) << c.sel;
  }
  // A point of the drawn landscape, through the landscape's own projection, picks its frame.
  const IRECT inner = e.ed->vpRect(0).GetPadded(-1);
  const std::vector<float> t = e.plug->oscContent().editorTable(0);
  for (int frame : {99, 100, 101}) {
    float x, y, depth;
    VXGLWaveShape3DShader::project(e.ed->vpRect(0), e.ed->camYaw, e.ed->camPitch, e.ed->camZoom, static_cast<float>(frame), 64.0f,
                                   t[static_cast<std::size_t>(frame) * 2048 + 1024], x, y, depth);
    int f = -1, s = -1;
    ASSERT_TRUE(e.ed->pickCell(x, y, f, s));
    EXPECT_EQ(f, frame);
    EXPECT_NEAR(s, 1024, 8);
  }
  int f = 0, s = 0;
  EXPECT_FALSE(e.ed->pickCell(inner.L + 1, inner.T + 1, f, s));
}

// The camera as written out: yaw turns the table about its height axis, pitch
// tilts it from a view along the height axis (0) to one from the first
// frame's side (pi/2); the eye sits 5.5 half-widths away and the table's
// half-width is 0.34 x zoom of the shorter side.
void cameraPoint(const IRECT& v, float yaw, float pitch, float zoom, float xs, float zf, float hz, float& x, float& y,
                 float& d) {
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  const float x1 = cy * xs + sy * zf, y1 = cy * zf - sy * xs, y2 = cp * y1 - sp * hz;
  d = sp * y1 + cp * hz;
  const float P = d + 5.5f > 0.1f ? 5.5f / (d + 5.5f) : 1.0f, k = 0.34f * zoom;
  const float w = v.W(), h = v.H(), a = w / std::max(h, 1.0f);
  float X = 2 * k * P * x1, Y = 2 * k * P * y2;
  if (a > 1) X /= a;
  else Y *= a;
  x = v.MW() + X * w / 2;
  y = v.MH() + Y * h / 2;
}

TEST(WtEditorView, ThePerspectiveLinesFollowTheCameraAtEveryPitch) {
  Editor e;
  e.ed->Show(0);
  e.ed->model().devOp({"reset", "0"}); // a sine in every frame: heights that move the points
  e.ed->model().selFrame = 100;
  const IRECT v = e.ed->vpRect(0);
  const std::vector<float> t = e.plug->oscContent().editorTable(0);
  struct Case {
    float yaw, pitch, zoom;
  } cases[] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.7853982f, 1.0f}, {0.0f, 1.5707964f, 1.0f}, {0.62f, 0.7853982f, 1.7f}, {-1.2f, 0.52f, 0.45f}};
  for (const Case& c : cases) {
    e.ed->camYaw = c.yaw;
    e.ed->camPitch = c.pitch;
    e.ed->camZoom = c.zoom;
    e.ed->SetDirty(false);
    e.g->Draw();
    const std::vector<int>& frames = e.ed->persFrames();
    ASSERT_EQ(e.ed->persX().size(), frames.size() * VXWtEditor::kPersPoints);
    for (std::size_t line = 0; line < frames.size(); line += 7)
      for (int j : {0, 5, 16, 32}) {
        const int f = frames[line], s = std::min(64 * j, 2047);
        float x, y, d;
        cameraPoint(v, c.yaw, c.pitch, c.zoom, 2.0f * j / 32 - 1, 2.0f * f / 255 - 1,
                    0.55f * t[static_cast<std::size_t>(f) * 2048 + static_cast<std::size_t>(s)], x, y, d);
        const std::size_t i = line * VXWtEditor::kPersPoints + static_cast<std::size_t>(j);
        EXPECT_NEAR(e.ed->persX()[i], x, 1e-3f) << c.pitch << " frame " << f << " point " << j;
        EXPECT_NEAR(e.ed->persY()[i], y, 1e-3f) << c.pitch << " frame " << f << " point " << j;
        EXPECT_NEAR(e.ed->persDepth()[i], d, 1e-5f) << c.pitch << " frame " << f << " point " << j;
      }
  }
  // The landmarks: from straight along the height axis a height only moves a
  // point towards the eye's centre line and the last frame lies below the
  // first; from the front the frames only go into the depth and a height
  // lifts the point.
  const auto at = [&](float pitch, float frame, float height, float& x, float& y, float& d) {
    VXGLWaveShape3DShader::project(v, 0.0f, pitch, 1.0f, frame, 64.0f, height, x, y, d);
  };
  float x0, y0, d0, x1, y1, d1;
  at(0.0f, 255.0f, 0.0f, x0, y0, d0);
  at(0.0f, 255.0f, 1.0f, x1, y1, d1);
  EXPECT_NEAR(y0, v.MH() + 0.34f * v.H(), 1e-3f); // the frame axis spans the shorter side, the height
  EXPECT_NEAR(y1 - v.MH(), (y0 - v.MH()) * 5.5f / 6.05f, 1e-3f);
  EXPECT_NEAR(d1 - d0, 0.55f, 1e-5f);
  at(0.0f, 0.0f, 0.0f, x1, y1, d1);
  EXPECT_LT(y1, y0);
  at(1.5707964f, 0.0f, 0.0f, x0, y0, d0);
  at(1.5707964f, 255.0f, 0.0f, x1, y1, d1);
  EXPECT_NEAR(y0, v.MH(), 1e-3f);
  EXPECT_NEAR(y1, v.MH(), 1e-3f);
  EXPECT_NEAR(d0, -1.0f, 1e-5f);
  EXPECT_NEAR(d1, 1.0f, 1e-5f);
  at(1.5707964f, 0.0f, 1.0f, x1, y1, d1);
  EXPECT_NEAR(y1, v.MH() - 0.34f * 5.5f / 4.5f * 0.55f * v.H(), 1e-2f);
}

// The frames the Frame Range leaves out are shaded on the table's zero plane
// in PERS, run by run from its first frame's line to its last one's; the
// frames it keeps, and the gap between a kept frame and a run, are not.
TEST(WtEditorView, PersShadesTheFramesTheRangeLeavesOut) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  m.devOp({"reset", "4"}); // a flat table: the surface lies on the zero plane
  // Straight along the height axis and close: a frame is over 3 pixels deep on the screen.
  e.ed->camYaw = 0.0f;
  e.ed->camPitch = 0.0f;
  e.ed->camZoom = 2.6f;
  const IRECT v = e.ed->vpRect(0);
  const auto brightness = [&](float frame) {
    float x, y, d;
    VXGLWaveShape3DShader::project(v, e.ed->camYaw, e.ed->camPitch, e.ed->camZoom, frame, 80.0f, 0.0f, x, y, d);
    e.ed->SetDirty(false);
    const std::uint32_t px = testsupport::FramePixel(*e.g, static_cast<int>(x), static_cast<int>(y));
    return static_cast<int>((px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF));
  };
  struct Case {
    int mode, start, end, sel;
    float frame;
    bool shaded;
  } cases[] = {{1, 120, 130, 0, 118.5f, true},  {1, 120, 130, 0, 119.5f, false}, {1, 120, 130, 0, 125.0f, false},
               {1, 120, 130, 0, 130.5f, false}, {1, 120, 130, 0, 131.5f, true},  {1, 0, 255, 0, 125.0f, false},
               {2, 120, 130, 0, 125.0f, true},  {2, 120, 130, 0, 119.5f, false}, {2, 120, 130, 0, 130.5f, false},
               {3, 0, 255, 125, 123.5f, true},  {3, 0, 255, 125, 124.5f, false}, {3, 0, 255, 125, 125.5f, false},
               {3, 0, 255, 125, 126.5f, true}};
  for (const Case& c : cases) {
    m.selFrame = c.sel;
    m.rangeMode = 0;
    const int open = brightness(c.frame);
    m.rangeMode = c.mode;
    m.rangeStart = c.start;
    m.rangeEnd = c.end;
    const int now = brightness(c.frame);
    if (c.shaded) EXPECT_LT(now, open * 3 / 4) << c.mode << " frame " << c.frame;
    else EXPECT_EQ(now, open) << c.mode << " frame " << c.frame;
  }
  // Under the camera as built the runs are turned quadrilaterals, not bands.
  e.ed->camYaw = 0.62f;
  e.ed->camPitch = 0.52f;
  e.ed->camZoom = 1.0f;
  m.rangeMode = 0;
  const int open50 = brightness(50.0f), open150 = brightness(150.0f);
  m.rangeMode = 1;
  m.rangeStart = 100;
  m.rangeEnd = 200;
  EXPECT_LT(brightness(50.0f), open50 * 3 / 4);
  EXPECT_EQ(brightness(150.0f), open150);
  m.rangeMode = 0;
}

// The axis gizmo turns with the same camera: from straight along the height
// axis "X" points right and "Y" down; from the front "Z" points up.
TEST(WtEditorView, TheAxisGizmoTurnsWithTheCamera) {
  Editor e;
  e.ed->Show(0);
  const IRECT v = e.ed->vpRect(0);
  const float cx = v.R - 36, cy = v.T + 59;
  const std::uint32_t kX = 0xFFE85660u, kY = 0xFF7CD26Cu, kZ = 0xFF569CFFu;
  struct Case {
    float pitch;
    float dx, dy;
    std::uint32_t colour;
  } cases[] = {{0.0f, 20, 0, kX}, {0.0f, 0, 20, kY}, {1.5707964f, 0, -20, kZ}, {1.5707964f, 20, 0, kX}};
  e.ed->camYaw = 0.0f;
  for (const Case& c : cases) {
    e.ed->camPitch = c.pitch;
    e.ed->SetDirty(false);
    // Beside the letter in the middle of the disc at the axis' end.
    EXPECT_EQ(testsupport::FramePixel(*e.g, static_cast<int>(cx + c.dx - 5), static_cast<int>(cy + c.dy)), c.colour)
        << c.pitch << " " << c.dx << "," << c.dy;
  }
}

// The SPECTRUM view draws a frame's harmonics as bars on a decibel scale
// from +6 dB at the top to -90 dB at the bottom, each pixel column at the
// loudest harmonic it covers; harmonic 1 fills the first tenth of the width.
TEST(WtEditorView, SpectrumBarsStandAtTheirHarmonicsLevel) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  m.frontView = 1;
  m.selFrame = 40;
  e.ed->specCursorHarm = -1;
  const IRECT a = e.ed->specArea();
  // Frame 40 becomes one sine of harmonic h at amplitude amp; a bar lights its pixels blue, the plot is dark.
  const auto setFrame = [&](int h, float amp) {
    std::lock_guard<std::mutex> lock(m.store().mutex);
    std::vector<float>& t = m.store().table[0];
    ASSERT_EQ(t.size(), 256u * 2048u);
    for (int s = 0; s < 2048; ++s)
      t[40u * 2048u + static_cast<std::size_t>(s)] = amp * std::sin(2.0f * 3.14159265f * static_cast<float>(h * s) / 2048.0f);
  };
  const auto lit = [&](float x, float y) {
    e.ed->SetDirty(false);
    return (testsupport::FramePixel(*e.g, static_cast<int>(x), static_cast<int>(y)) & 0xFF) > 100;
  };
  struct Case {
    int harm;
    float amp, top; // the bar's top as a share of the area's height
  } cases[] = {{1, 1.0f, 1.0f / 16},                    // 0 dB: on the first grid line
               {3, 1.0f, 1.0f / 16},
               {3, 4.0f, 0.0f},                         // +12 dB stays at the top edge, not above it
               {3, std::pow(10.0f, -48.0f / 20.0f), 9.0f / 16}, // on the -48 dB line
               {3, std::pow(10.0f, -100.0f / 20.0f), 1.0f}};    // under -90 dB: at the bottom edge
  for (const Case& c : cases) {
    setFrame(c.harm, c.amp);
    // The middle of the harmonic's own columns, ln(h)..ln(h + 1) on the axis.
    const float x = a.L + 0.5f * (std::log(static_cast<float>(c.harm)) + std::log(c.harm + 1.0f)) / std::log(1024.0f) * a.W();
    const float y = a.T + c.top * a.H();
    if (c.top >= 1.0f) {
      EXPECT_FALSE(lit(x, a.B - 2)) << c.harm << " " << c.amp;
      EXPECT_FALSE(lit(x, a.B + 3)) << c.harm << " " << c.amp; // nor below it
      continue;
    }
    EXPECT_TRUE(lit(x, y + 3)) << c.harm << " " << c.amp;
    EXPECT_FALSE(lit(x, y - 3)) << c.harm << " " << c.amp;
  }
  // Harmonic 1's block ends at the column of harmonic 2, a tenth of the width in.
  setFrame(1, 1.0f);
  const float y = a.T + a.H() / 2;
  EXPECT_TRUE(lit(a.L + 0.095f * a.W(), y));
  EXPECT_FALSE(lit(a.L + 0.105f * a.W(), y));
}

TEST(WtEditorView, CameraRules) {
  Editor e;
  e.ed->camYaw = 0.62f;
  e.ed->orbit(300.0f, 0.0f);
  EXPECT_NEAR(e.ed->camYaw, 0.62f + 4.2f - 6.2831853f, 1e-4f);
  e.ed->frontZoom = 64.0f;
  e.ed->frontWheel(e.ed->frontPlot().MW(), 3.0f);
  EXPECT_EQ(e.ed->frontZoom, 64.0f);
  e.ed->frontZoom = 1.0f;
  e.ed->frontWheel(e.ed->frontPlot().MW(), -2.0f);
  EXPECT_EQ(e.ed->frontPan, 0.0f);
  // The wheel over the front view zooms about the pointer: the sample drawn under it stays under it.
  e.ed->Show(0);
  const IRECT p = e.ed->frontPlot();
  const auto sampleUnder = [&](float x) { return (e.ed->frontPan + (x - p.L) / p.W() / e.ed->frontZoom) * 2047.0f; };
  const float x = p.L + 0.25f * p.W(), s0 = sampleUnder(x);
  e.ed->OnMouseWheel(x, p.MH(), {}, 2.0f);
  EXPECT_NEAR(e.ed->frontZoom, 1.3f, 1e-5f);
  EXPECT_GT(e.ed->frontPan, 0.05f);
  EXPECT_NEAR(sampleUnder(x), s0, 0.05f);
}

TEST(WtEditorView, TextsOfTheStatusLineTipsAndQuestions) {
  Editor e;
  e.ed->Show(1);
  vxwted::EditorModel& m = e.ed->model();
  m.devOp({"invert"}); // committed: OSC 2 plays its editor table
  EXPECT_EQ(e.ed->statusText(), "");
  // With no table of its own installed, "Editor Live" plays the library's stand-in.
  std::string live;
  e.plug->GetParam(60)->GetDisplay(live);
  e.plug->dsp().oscTableBank().forgetContent(1);
  EXPECT_EQ(e.ed->statusText(), "Not playing: OSC 2 is set to " + live + ". Edit to play this table, or Load from OSC.");
  m.devOp({"invert"});
  EXPECT_EQ(e.ed->statusText(), "");
  e.plug->GetParam(1016)->Set(1);
  EXPECT_EQ(e.ed->statusText(), "Not playing: OSC 2 plays a sample. Edit to play this table, or Load from OSC.");
  e.plug->GetParam(1016)->Set(0);
  e.plug->GetParam(60)->Set(3);
  std::string shown;
  e.plug->GetParam(60)->GetDisplay(shown);
  EXPECT_EQ(e.ed->statusText(), "Not playing: OSC 2 is set to " + shown + ". Edit to play this table, or Load from OSC.");
  m.noteCode = 3;
  EXPECT_EQ(e.ed->statusText(), "Layer limit reached (8). Merge, flatten or delete a layer to add another.");
  EXPECT_EQ(VXWtEditor::loadFromOscQuestion(0, 1),
            "Load from OSC replaces the editor table with the table OSC 1 is playing.\n\nThe 1 layer will be removed (Undo "
            "brings them back).\n\nLoad anyway?");
  EXPECT_NE(VXWtEditor::loadFromOscQuestion(2, 3).find("The 3 layers will"), std::string::npos);
  EXPECT_NE(std::string(VXWtEditor::wtZoneTip(15)).find("Direct current offset is always removed when the table is committed"),
            std::string::npos);
  int withTips = 0;
  for (int z = 0; z < 1000; ++z) withTips += *VXWtEditor::wtZoneTip(z) ? 1 : 0;
  EXPECT_EQ(withTips, 73);
  EXPECT_EQ(*VXWtEditor::wtZoneTip(0), '\0');
}

// The status line wears the look of the line it shows: the layer line is
// centred without a dot, a note (also one that a stroke left without a
// layer to name) starts with the amber dot.
TEST(WtEditorView, TheStatusLineDrawsTheLookOfTheTextItShows) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  const IRECT& r = e.ed->GetRECT();
  const int dotX = static_cast<int>(r.L + 690), dotY = static_cast<int>(r.T + 20);
  const std::uint32_t dot = testsupport::ColorWord(iplug::igraphics::IColor(255, 255, 176, 64));
  m.noteCode = 3;
  struct Case {
    const char* what;
    bool addLayer, dotShown;
  } cases[] = {{"stroke flag without a layer", false, true}, {"stroke on a layer", true, false}};
  for (const Case& c : cases) {
    if (c.addLayer) m.devOp({"addlayer"});
    m.strokeActive = true;
    e.ed->SetDirty(false);
    EXPECT_EQ(testsupport::FramePixel(*e.g, dotX, dotY) == dot, c.dotShown) << c.what << ": " << e.ed->statusText();
    m.strokeActive = false;
  }
}

TEST(WtEditorView, AStrokeDrawnByTheScriptIsHeardAtOnce) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  m.selFrame = 0;
  m.devOp({"range", "0"});
  m.devOp({"radius", "1"});
  // A full-height square-ish line over the first half of every frame near the selected one.
  EXPECT_NE(m.devOp({"pencil", "0", "0.9", "1023", "0.9"}).find(" ok "), std::string::npos);
  EXPECT_EQ(static_cast<int>(e.plug->GetParam(1)->Value()), 22);
  const vxnode::Wavetable& t = e.plug->dsp().oscTableBank().activeTable(0);
  ASSERT_TRUE(t.ensureLevel(0));
  EXPECT_GT(t.levelFrame(0, 0)[512], 0.3f); // the commit reached the oscillator's table (offset removed)
  EXPECT_LT(t.levelFrame(0, 0)[1536], 0.0f);
}

TEST(WtEditorView, TheScriptRunnersOperationsAnswerInTheirLineFormat) {
  Editor e;
  const std::vector<std::string> log = testsupport::RunScript(
      *e.plug, e.dir.path(), "WTOP tblmark a\nWTOP tbldiff a\nWTOP samp 300 5000\nWTOP NORMALIZE\nWTOP hamp 1\n");
  const auto has = [&](const std::string& prefix) {
    for (const std::string& l : log)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("WTOP tbldiff ok ad=a maxabs=0 nbit=0 n=524288"));
  EXPECT_TRUE(has("WTOP samp ok f=300 s=5000 deger="));
  EXPECT_TRUE(has("WTOP normalize ok ms="));
  EXPECT_TRUE(has("WTOP hamp ok k=1 kare=0 genlik="));
}

TEST(WtEditorView, ChecksCompareWhatIsShownWithWhatIsHeard) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  // Never edited: not touched, so not "not playing", whatever plays.
  std::string chk = vxdev::wtCheckLine(*e.plug, "a", 1);
  EXPECT_NE(chk.find(" touched=0 "), std::string::npos) << chk;
  EXPECT_NE(chk.find(" calmiyor=0 "), std::string::npos);
  EXPECT_NE(chk.find(" katdisi1=-300.0dB "), std::string::npos);
  m.devOp({"stamp", "2", "1", "0"});
  chk = vxdev::wtCheckLine(*e.plug, "b", 3);
  EXPECT_NE(chk.find("WTCHK b osc=0 shape=22 seeded=1 bankF=256 gor_duy_dc=0 "), std::string::npos) << chk;
  EXPECT_NE(chk.find(" touched=1 vxx2has=0 calmiyor=0 katman=0"), std::string::npos) << chk;
  e.plug->GetParam(1)->Set(3);
  EXPECT_NE(vxdev::wtCheckLine(*e.plug, "c", 3).find(" calmiyor=1 "), std::string::npos);
  // Frames that are all the same: nothing to rotate, the fast search agrees.
  m.devOp({"reset", "1"});
  const std::string pa = vxdev::wtPhaseAlignLine(*e.plug);
  EXPECT_EQ(pa.rfind("WTPA osc=0 cift=255 fark=0 dondurulecek=0 aday_en_cok=", 0), 0u) << pa;
  EXPECT_NE(pa.find(" yedek=0 "), std::string::npos);
}

TEST(WtEditorView, UndoKeysStepTheEditorsHistoryWhileItIsOpen) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  m.devOp({"invert"});
  m.devOp({"invert"});
  ASSERT_EQ(m.undoCount(0), 2);
  const int cursor = e.plug->undoRing().cursor();
  const auto key = [&](bool shift) {
    return vxui::handleKey(*e.plug, *e.g, iplug::igraphics::IKeyPress("z", 'Z', shift, true, false), false);
  };
  EXPECT_TRUE(key(false));
  EXPECT_EQ(m.undoCount(0), 1);
  EXPECT_EQ(m.redoCount(0), 1);
  EXPECT_TRUE(key(true));
  EXPECT_EQ(m.undoCount(0), 2);
  EXPECT_EQ(e.plug->undoRing().cursor(), cursor); // the instrument's history is left alone
  e.ed->HideEditor();
  ASSERT_GT(cursor, 0); // the first commit pointed the oscillator at the editor's table: one instrument step
  EXPECT_TRUE(key(false));
  EXPECT_EQ(e.plug->undoRing().cursor(), cursor - 1); // closed: the keys are the instrument's again
}

TEST(WtEditorView, PlainAudioIsConvertedOnAWorkerAndInstalledAtTheTick) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  const int wave = static_cast<int>(e.plug->GetParam(1)->Value());
  ASSERT_NE(wave, 22);
  const std::vector<float> before = e.plug->oscContent().editorTable(0);
  const std::string wav = testsupport::writeWav(e.dir.path() + "/tone.wav", testsupport::sine(220.0, 48000.0, 48000, 0.5));
  const auto tick = [&] {
    // A generous limit: a loaded machine may give the worker little time.
    for (int i = 0; i < 120000 && m.busy(); ++i) {
      e.plug->OnIdle();
      if (m.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(m.busy());
  };
  for (int conversion = 0; conversion < 3; ++conversion) {
    ASSERT_TRUE(e.ed->loadFile(wav, conversion)) << conversion;
    EXPECT_TRUE(m.busy());
    // Input waits: a press on the undo button does nothing while the worker converts.
    e.ed->OnMouseDown(e.ed->undoRect().MW(), e.ed->undoRect().MH(), {});
    if (conversion == 0) {
      EXPECT_EQ(static_cast<int>(e.plug->GetParam(1)->Value()), wave); // nothing installed before the tick
      EXPECT_EQ(m.undoCount(0), 0);
    }
    tick();
    EXPECT_EQ(static_cast<int>(e.plug->GetParam(1)->Value()), 22) << conversion;
    EXPECT_EQ(m.undoCount(0), conversion + 1) << conversion; // one step each
    EXPECT_TRUE(m.message.empty()) << conversion;
  }
  EXPECT_FALSE(e.plug->oscContent().editorTable(0) == before);
  m.devOp({"undo"});
  m.devOp({"undo"});
  m.devOp({"undo"});
  EXPECT_TRUE(e.plug->oscContent().editorTable(0) == before);

  // A file that is no audio: refused with its message after the tick, nothing changed.
  const std::string bad = e.dir.path() + "/bad.wav";
  std::ofstream(bad, std::ios::binary) << "RIFF\x10\0\0\0WAVEjunk";
  const std::vector<float> kept = e.plug->oscContent().editorTable(0);
  ASSERT_TRUE(e.ed->loadFile(bad, 1));
  tick();
  EXPECT_EQ(m.message.rfind("Unable to load this file as a wavetable.", 0), 0u) << m.message;
  EXPECT_TRUE(e.plug->oscContent().editorTable(0) == kept);
  EXPECT_EQ(m.undoCount(0), 0);
  EXPECT_EQ(m.redoCount(0), 3);
}

// The editor open on the LAYERS page with two shape layers.
struct LayersPage : Editor {
  LayersPage() {
    ed->Show(0);
    ed->model().devOp({"addlayer"});
    ed->model().devOp({"addlayer"});
    ed->model().page = 4;
  }
};

TEST(WtEditorView, ALayerIsRenamedInPlaceByDoubleClickAndTyping) {
  LayersPage e;
  vxwted::EditorModel& m = e.ed->model();
  using iplug::igraphics::IKeyPress;
  using iplug::igraphics::IMouseMod;
  const auto type = [&](const char* text, int vk = 0) { return e.g->OnKeyDown(0, 0, IKeyPress(text, vk)); };
  // Row 1 is the lower layer (index 0); its eye starts no rename.
  const IRECT row1 = e.ed->layRowRect(1), eye1 = e.ed->layVisRect(1);
  e.ed->OnMouseDblClick(eye1.MW(), eye1.MH(), IMouseMod());
  EXPECT_FALSE(m.renameActive);
  e.ed->OnMouseDblClick(row1.MW(), row1.MH(), IMouseMod());
  ASSERT_TRUE(m.renameActive);
  EXPECT_EQ(m.selLayer(), 0);
  EXPECT_EQ(e.ed->renameText(), "Sine 1");
  EXPECT_TRUE(e.g->TextEntryOpen());
  // Keys go to the field, not to the window: Ctrl+Z undoes nothing while typing.
  const int undo = m.undoCount(0);
  EXPECT_TRUE(e.g->OnKeyDown(0, 0, IKeyPress("z", 'Z', false, true, false)));
  EXPECT_EQ(m.undoCount(0), undo);
  for (int i = 0; i < 6; ++i) type("", iplug::igraphics::kVK_BACK);
  type("B");
  type("\xC3\xA4"); // a two-byte character, removed whole by one Backspace
  type("", iplug::igraphics::kVK_BACK);
  type("\t", 9);
  for (int i = 0; i < 40; ++i) type("x");
  EXPECT_EQ(e.ed->renameText(), "B" + std::string(27, 'x')); // at most 28 bytes
  // A press on the row being typed keeps typing; a press elsewhere commits.
  e.ed->OnMouseDown(row1.MW(), row1.MH(), IMouseMod());
  EXPECT_TRUE(m.renameActive);
  e.ed->OnMouseDown(e.ed->pageTabRect(4).MW(), e.ed->pageTabRect(4).MH(), IMouseMod());
  EXPECT_FALSE(m.renameActive);
  EXPECT_FALSE(e.g->TextEntryOpen());
  EXPECT_EQ(m.layersR()[0].name, "B" + std::string(27, 'x'));
  EXPECT_EQ(m.undoCount(0), undo + 1);
  // Escape keeps the old name; Return takes the new one (blanks trimmed).
  e.ed->startRename(1);
  type("y");
  type("", iplug::igraphics::kVK_ESCAPE);
  EXPECT_EQ(vxwtl::layerDisplayName(m.layersR()[1]), "Sine 2");
  e.ed->startRename(1);
  for (int i = 0; i < 6; ++i) type("", iplug::igraphics::kVK_BACK);
  type(" ");
  type("Top");
  type(" ");
  type("", iplug::igraphics::kVK_RETURN);
  EXPECT_EQ(m.layersR()[1].name, "Top");
  // Closing the editor drops a rename and gives the keys back.
  e.ed->startRename(0);
  e.ed->HideEditor();
  EXPECT_FALSE(m.renameActive);
  EXPECT_FALSE(e.g->TextEntryOpen());
  EXPECT_EQ(m.layersR()[0].name, "B" + std::string(27, 'x'));
}

// A layer's name is fitted to its area less the 6 px every fitted text keeps
// free, so a long name never runs up to the summary beside it; a name that
// fits keeps its full 9.5 points.
TEST(WtEditorView, ALongLayerNameShrinksToItsAreaLessTheInset) {
  LayersPage e;
  vxwted::EditorModel& m = e.ed->model();
  const IRECT row = e.ed->layRowRect(0);
  const float room = (row.R - 64) - (row.L + 39) - 6;
  const auto width = [&](const std::string& s, float size) {
    IRECT b;
    return e.g->MeasureText(iplug::igraphics::IText(size, iplug::igraphics::COLOR_WHITE, "Roboto-Regular"), s.c_str(), b);
  };
  // Names of wide and narrow letters (at most 28): one that fits, and one that is at most 6 px too wide.
  std::string fits, tooWide;
  for (std::size_t wide = 1; wide <= 28; ++wide)
    for (std::string s(wide, 'W'); s.size() <= 28; s += 'l') {
      const float w = width(s, 9.5f);
      if (w <= room && w > room - 12) fits = s;
      else if (w > room && w <= room + 6 && tooWide.empty()) tooWide = s;
    }
  ASSERT_FALSE(fits.empty());
  ASSERT_FALSE(tooWide.empty());
  const struct {
    const std::string& name;
    bool shrinks;
  } kCases[] = {{fits, false}, {tooWide, true}};
  for (const auto& c : kCases) {
    m.devOp({"layname", c.name});
    std::vector<iplug::igraphics::ITextRecord> records;
    e.g->SetTextRecorder(&records);
    e.g->Draw();
    e.g->SetTextRecorder(nullptr);
    const auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.text == c.name; });
    ASSERT_NE(it, records.end()) << c.name;
    EXPECT_LE(it->box.W(), room + 0.01f) << c.name;
    if (!c.shrinks) {
      EXPECT_NEAR(it->box.W(), width(c.name, 9.5f), 0.01f) << c.name;
    }
  }
}

TEST(WtEditorView, TheLayerMenuOffersItsActionsAndDisablesWhatCannotRun) {
  LayersPage e;
  vxwted::EditorModel& m = e.ed->model();
  const auto openMenu = [&](int row) -> VXDropdownList* {
    const IRECT r = e.ed->layRowRect(row);
    e.ed->OnMouseDown(r.MW(), r.MH(), iplug::igraphics::IMouseMod(false, true));
    VXDropdownList* list = nullptr;
    e.g->ForAllControls([&](iplug::igraphics::IControl& c) {
      if (auto* l = dynamic_cast<VXDropdownList*>(&c)) list = l;
    });
    return list;
  };
  VXDropdownList* list = openMenu(0); // the top layer
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(m.selLayer(), 1);
  ASSERT_TRUE(list->rowDisabled);
  EXPECT_TRUE(list->rowDisabled(5));  // Move Up: already on top
  EXPECT_FALSE(list->rowDisabled(6)); // Move Down
  EXPECT_FALSE(list->rowDisabled(8)); // Merge Visible: two visible layers
  EXPECT_FALSE(list->rowDisabled(0));
  float x = 0, y = 0;
  ASSERT_TRUE(list->rowCenterOf("Lock Layer", x, y));
  list->OnMouseDown(x, y, iplug::igraphics::IMouseMod());
  EXPECT_TRUE(m.layersR()[1].locked);
  list = openMenu(0);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->rowCenterOf("Unlock Layer", x, y));
  ASSERT_TRUE(list->rowCenterOf("Merge Down", x, y));
  list->OnMouseDown(x, y, iplug::igraphics::IMouseMod());
  EXPECT_EQ(m.layerCount(), 2); // a locked layer refuses, with its note
  EXPECT_EQ(m.noteCode, 5); // "Merging needs unlocked layers."
  list = openMenu(1); // the bottom layer
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->rowDisabled(6));
  ASSERT_TRUE(list->rowCenterOf("Delete Layer", x, y));
  list->OnMouseDown(x, y, iplug::igraphics::IMouseMod());
  EXPECT_EQ(m.layerCount(), 1);
}

TEST(WtEditorView, DroppedPicturesWaitOnTheImagePageAndTablesLoad) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  EXPECT_TRUE(VXWtEditor::isImagePath("/a/b.JPEG"));
  EXPECT_FALSE(VXWtEditor::isImagePath("/a/b"));
  EXPECT_TRUE(VXWtEditor::isWavetablePath("x.wt"));
  EXPECT_FALSE(VXWtEditor::isWavetablePath("x.txt"));
  e.ed->OnDropMultiple({"/notes.txt", "/pics/face.png", "/t.wt"});
  EXPECT_EQ(m.imgPath[0], "/pics/face.png");
  EXPECT_EQ(m.page, 2);
  EXPECT_EQ(m.undoCount(0), 0); // a picture is applied only by Apply Image
  std::vector<float> frames(4 * 2048);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = 0.5f * std::sin(6.2831853f * static_cast<float>(i % 2048) / 2048.0f);
  const std::string wt = e.dir.path() + "/drop.wav";
  ASSERT_TRUE(vxwav::writeWtClm(wt, frames.data(), 4, 2048));
  e.ed->OnDrop(wt.c_str());
  EXPECT_EQ(static_cast<int>(e.plug->GetParam(1)->Value()), 22);
  EXPECT_EQ(m.undoCount(0), 1);
}

TEST(WtEditorView, TheBrushCursorShowsOverPersAndTopOnly) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  using iplug::igraphics::IMouseMod;
  const IRECT pers = e.ed->vpRect(0), top = e.ed->vpRect(1), front = e.ed->vpRect(2);
  float rx = 0, ry = 0;
  EXPECT_FALSE(e.ed->brushCursor(rx, ry));
  // In TOP the ellipse spans the samples and frames the brush reaches, in the view's own scale.
  m.brushRadius = 1.0f;
  e.ed->OnMouseOver(top.MW(), top.MH(), IMouseMod());
  ASSERT_TRUE(e.ed->brushCursor(rx, ry));
  const float side = std::min(top.W(), top.H()) - 20;
  EXPECT_NEAR(rx, 320.0f / 2048.0f * side, 1e-3f);
  EXPECT_NEAR(ry, 16.0f / 256.0f * side, 1e-3f);
  // The smallest brush keeps a visible ring; a wider zoom widens it in PERS.
  m.brushRadius = 0.0f;
  e.ed->OnMouseOver(pers.MW(), pers.MH(), IMouseMod());
  ASSERT_TRUE(e.ed->brushCursor(rx, ry));
  EXPECT_GE(rx, 4.0f);
  EXPECT_GE(ry, 3.0f);
  m.brushRadius = 1.0f;
  e.ed->brushCursor(rx, ry);
  const float narrow = rx;
  e.ed->camZoom = 2.0f;
  e.ed->brushCursor(rx, ry);
  EXPECT_NEAR(rx, 2.0f * narrow, 1e-3f);
  // An orbit hides it; the front view has none.
  e.ed->OnMouseDown(pers.MW(), pers.MH(), IMouseMod(false, true));
  EXPECT_FALSE(e.ed->brushCursor(rx, ry));
  e.ed->OnMouseUp(pers.MW(), pers.MH(), IMouseMod(false, true));
  e.ed->OnMouseOver(front.MW(), front.MH(), IMouseMod());
  EXPECT_FALSE(e.ed->brushCursor(rx, ry));
  // Closed and opened again, the editor shows no cursor until the pointer is back over a view.
  e.ed->OnMouseOver(top.MW(), top.MH(), IMouseMod());
  ASSERT_TRUE(e.ed->brushCursor(rx, ry));
  e.ed->HideEditor();
  e.ed->Show(1);
  EXPECT_FALSE(e.ed->brushCursor(rx, ry));
  // A stroke shows it from its press, where the press was, without waiting for a move.
  e.ed->OnMouseDown(top.MW(), top.MH(), IMouseMod());
  EXPECT_TRUE(e.ed->brushCursor(rx, ry));
  EXPECT_EQ(e.ed->brushHoverView(), 1);
  // The pointer left the window mid-stroke: the next drag event shows it again, in the stroke's view.
  e.ed->OnMouseOut();
  e.ed->OnMouseDrag(top.MW() + 4, top.MH(), 4, 0, IMouseMod());
  EXPECT_EQ(e.ed->brushHoverView(), 1);
  e.ed->OnMouseUp(top.MW(), top.MH(), IMouseMod());
}

// Over PERS and TOP the brush cursor, and the editor's redraw, follow the
// pointer only once it has moved 2 px along x or y from where the cursor is.
TEST(WtEditorView, TheBrushCursorMovesInStepsOfTwoPixels) {
  Editor e;
  e.ed->Show(0);
  using iplug::igraphics::IMouseMod;
  for (int view : {0, 1}) {
    const IRECT v = e.ed->vpRect(view);
    const float x0 = std::floor(v.MW()), y0 = std::floor(v.MH());
    const IRECT around(x0 - 30, y0 - 30, x0 + 30, y0 + 30);
    e.ed->OnMouseOver(x0, y0, IMouseMod());
    e.g->Draw();
    e.g->Draw();
    const std::vector<std::uint32_t> still = testsupport::FrameArea(*e.g, around);
    struct Move {
      float dx, dy;
      bool moves;
    } moves[] = {{1, 0, false}, {0, 1, false}, {1, 1, false}, {-1, -1, false}, {2, 0, true}};
    for (const Move& mv : moves) {
      ASSERT_FALSE(e.ed->IsDirty()) << view;
      e.ed->OnMouseOver(x0 + mv.dx, y0 + mv.dy, IMouseMod());
      EXPECT_EQ(e.ed->IsDirty(), mv.moves) << view << " " << mv.dx << "," << mv.dy;
      e.g->Draw();
      EXPECT_EQ(testsupport::FrameArea(*e.g, around) != still, mv.moves) << view << " " << mv.dx << "," << mv.dy;
    }
    // The next step is measured from where the cursor went, not from where the pointer was.
    e.ed->OnMouseOver(x0 + 3, y0, IMouseMod());
    EXPECT_FALSE(e.ed->IsDirty()) << view;
    e.ed->OnMouseOver(x0 + 2, y0 - 2, IMouseMod());
    EXPECT_TRUE(e.ed->IsDirty()) << view;
    e.g->Draw();
    e.ed->OnMouseOut();
    e.g->Draw();
  }
}

// The header's undo and redo arrows: each head sits on its arc's upper end
// and points away from the circle's gap, undo to the right, redo to the left.
TEST(WtEditorView, TheUndoAndRedoArrowsPointTheirOwnWay) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  m.runTool(vxwted::EditorModel::Tool::Invert);
  m.runTool(vxwted::EditorModel::Tool::Invert);
  m.doUndo();
  ASSERT_GT(m.undoCount(0), 0);
  ASSERT_GT(m.redoCount(0), 0);
  const auto bright = [&](float x, float y) {
    const std::uint32_t p = testsupport::FramePixel(*e.g, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150;
  };
  for (const bool redo : {false, true}) {
    const IRECT r = redo ? e.ed->redoRect() : e.ed->undoRect();
    const float cx = r.MW(), cy = r.MH() + 1, a = redo ? 3.14159265f - 0.55f : 0.55f;
    const float hx = cx + 6 * std::cos(a), hy = cy - 6 * std::sin(a), side = redo ? 1.0f : -1.0f;
    // Inside the head's broad end, which lies towards the circle's middle; its tip end is narrow there.
    EXPECT_TRUE(bright(hx + side * 3.0f, hy + 1.5f)) << (redo ? "redo" : "undo");
    EXPECT_FALSE(bright(hx - side * 3.0f, hy + 2.5f)) << (redo ? "redo" : "undo");
  }
}

// The GENERATE page's morph between two meshes: the chip and the B list set
// it, and the field fades from mesh A at frame 0 to mesh B at frame 255
// whatever the Frame Range; A morphed into itself is the plain render.
TEST(WtEditorView, TheMeshMorphFadesFromMeshAToMeshBAcrossTheFrames) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  m.page = 3;
  const auto click = [&](const IRECT& r) {
    e.ed->OnMouseDown(r.MW(), r.MH(), {});
    e.ed->OnMouseUp(r.MW(), r.MH(), {});
  };
  click(e.ed->genChipRect(4));
  ASSERT_EQ(m.gen.kind, 4);
  EXPECT_FALSE(m.meshMorph);
  EXPECT_EQ(m.meshB, 6);
  click(e.ed->meshMorphChipRect());
  EXPECT_TRUE(m.meshMorph);
  click(e.ed->meshBDdRect());
  VXDropdownList* list = nullptr;
  e.g->ForAllControls([&](iplug::igraphics::IControl& c) {
    if (auto* l = dynamic_cast<VXDropdownList*>(&c)) list = l;
  });
  ASSERT_NE(list, nullptr);
  float x = 0, y = 0;
  ASSERT_TRUE(list->rowCenterOf("Daisy", x, y));
  list->OnMouseDown(x, y, iplug::igraphics::IMouseMod());
  EXPECT_EQ(m.meshB, 4);
  EXPECT_EQ(VXWtEditor::wtZoneTip(43), std::string("Morphs from the first mesh to mesh B across the frames."));

  m.meshPreset = 0;
  m.rangeMode = 1; // the weight follows the frame, not the range
  m.rangeStart = 40;
  m.rangeEnd = 90;
  m.ensureMeshReady();
  const auto field = [&](int a, int b) {
    std::vector<float> out;
    vxwted::buildGenField(m.genSettings(), m.meshes[static_cast<std::size_t>(a)].get(),
                          b < 0 ? nullptr : m.meshes[static_cast<std::size_t>(b)].get(), out);
    return out;
  };
  const std::vector<float> morph = field(0, 4), a = field(0, -1);
  m.meshPreset = 4;
  const std::vector<float> b = field(4, -1);
  ASSERT_EQ(morph.size(), vxwtl::kTableSize);
  const auto row = [](const std::vector<float>& t, int f) { return std::vector<float>(t.begin() + f * 2048, t.begin() + (f + 1) * 2048); };
  EXPECT_EQ(row(morph, 0), row(a, 0));
  EXPECT_EQ(row(morph, 255), row(b, 255));
  float worst = 0.0f;
  for (int i = 0; i < 2048; ++i)
    worst = std::max(worst, std::fabs(morph[128u * 2048 + i] - ((1.0f - 128 / 255.0f) * a[128u * 2048 + i] + 128 / 255.0f * b[128u * 2048 + i])));
  EXPECT_LT(worst, 1e-6f);
  EXPECT_NE(row(a, 128), row(b, 128)); // two different meshes, so the fade shows
  m.meshPreset = 0;
  const std::vector<float> self = field(0, 0);
  float apart = 0.0f;
  for (std::size_t i = 0; i < self.size(); ++i) apart = std::max(apart, std::fabs(self[i] - a[i]));
  EXPECT_LT(apart, 1e-6f); // the plain render, within rounding

  // Generate through the button hands mesh B to the worker.
  click(e.ed->genButtonRect(0));
  for (int i = 0; i < 5000 && m.busy(); ++i) {
    e.plug->OnIdle();
    if (m.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(m.busy());
  EXPECT_EQ(m.undoCount(0), 1);
  click(e.ed->meshMorphChipRect());
  EXPECT_FALSE(m.meshMorph);
}

// The texts one drawing pass puts on the screen.
std::vector<std::string> drawnTexts(testsupport::OpenEditor& e) {
  std::vector<iplug::igraphics::ITextRecord> records;
  e.g->SetTextRecorder(&records);
  e.g->Draw();
  e.g->SetTextRecorder(nullptr);
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.text);
  return out;
}

TEST(WtEditorView, TheToolPagesShowTheirSectionsAndHints) {
  struct Case {
    const char* what;
    std::function<void(vxwted::EditorModel&)> setup;
    std::vector<std::string> shown, hidden;
  };
  const auto oneTriangle = [](vxwted::EditorModel& m) {
    auto mesh = std::make_shared<vxmesh::Mesh>();
    vxmesh::parseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", *mesh);
    m.meshes[vxwted::EditorModel::kObjSlot] = mesh;
    m.objLabel = "OBJ: leaf.obj";
    m.meshSrc = 1;
  };
  const Case cases[] = {
      {"sculpt", [](vxwted::EditorModel& m) { m.page = 0; },
       {"BRUSH", "WAVEFORM", "TABLE", "FRAME RANGE", "Drag in PERS or TOP. Hold Shift to invert the brush.",
        "Amount = Brush Strength. Uses Frame Range.", "Editing OSC 1", "1 - 256", "Paste",
        "LMB add / drag node | RMB delete node / drag pan | Wheel zoom"},
       {"Paste (0)"}},
      {"sculpt on the second oscillator", [](vxwted::EditorModel& m) { m.curOsc = 1; m.frontView = 2; },
       {"Editing OSC 2", "LMB draw | Shift+LMB straight line | RMB drag pan | Wheel zoom | Brush Radius spreads to nearby frames"},
       {"Editing OSC 1"}},
      {"harmonics", [](vxwted::EditorModel& m) { m.page = 1; m.frontView = 1; },
       {"PRESETS", "SPECTRUM", "Blends into the wave. Amount = Brush Strength.", "Uses Frame Range.",
        "LMB draw harmonic levels | RMB erase | Brush Radius spreads to nearby frames, Frame Range limits"},
       {"BRUSH"}},
      {"image without a picture", [](vxwted::EditorModel& m) { m.page = 2; },
       {"SOURCE", "OUTPUT", "Load Image", "PNG / JPG / BMP / GIF / SVG", "Blend = Brush Strength. Uses Frame Range."},
       {"Load Image (png jpg bmp gif svg)", "Click to change image"}},
      {"image as a spectrum", [](vxwted::EditorModel& m) { m.page = 2; m.imgPath[0] = "/pictures/moth.png"; m.imgSpectrum = true; },
       {"moth.png", "Click to change image", "Columns = frames, rows = harmonics, brightness = level."},
       {"Load Image"}},
      {"Julia", [](vxwted::EditorModel& m) { m.page = 3; m.gen.kind = 0; },
       {"GEOMETRY", "OUTPUT", "Full-square Julia set. Frames scan the fractal.", "Blend = Brush Strength. Uses Frame Range."},
       {"Polar", "Direct"}},
      {"built-in mesh", [](vxwted::EditorModel& m) { m.page = 3; m.gen.kind = 4; m.meshPreset = 0; },
       {"Turritella Shell", "Load OBJ...", "Golden-ratio spire, 13 whorls", "Slice", "Depth"},
       {"Load OBJ", "Full-square Julia set. Frames scan the fractal."}},
      {"OBJ mesh", [&](vxwted::EditorModel& m) { m.page = 3; m.gen.kind = 4; oneTriangle(m); },
       {"OBJ: leaf.obj", "1 triangles"}, {"Turritella Shell"}},
      {"empty layer stack", [](vxwted::EditorModel& m) { m.page = 4; },
       {"LAYERS", "No layers yet. Add Layer (bottom row) adds the", "selected shape, or the loaded image on the Image",
        "tab; Generate in Layer mode and Paste add layers too.", "The top row is the top of the stack. Brushes and",
        "table tools edit the selected layer. Right-click a", "layer for more. Flatten bakes the layers in.", "Normal", "Opacity",
        "100%", "Duplicate", "Merge Down", "Delete"},
       {"Merge Visible", "TRANSFORM", "MASK", "From Range"}},
      {"layers without a selection",
       [](vxwted::EditorModel& m) {
         m.page = 4;
         m.devOp({"addlayer"});
         std::lock_guard<std::mutex> lock(m.store().mutex);
         m.store().selLayer[0] = -1;
       },
       {"Merge Visible", "Flatten", "Clear All", "Normal", "100%"}, {"TRANSFORM", "MASK", "No layers yet. Add Layer (bottom row) adds the"}},
      {"a selected layer", [](vxwted::EditorModel& m) { m.page = 4; m.devOp({"addlayer"}); m.devOp({"laymask", "0"}); },
       {"TRANSFORM", "MASK", "Offset X", "Rotate", "From Range", "Invert", "Clear"}, {}},
  };
  for (const Case& c : cases) {
    Editor e;
    e.ed->Show(0);
    c.setup(e.ed->model());
    const std::vector<std::string> texts = drawnTexts(e);
    const auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    for (const std::string& t : c.shown) EXPECT_TRUE(has(t)) << c.what << ": " << t;
    for (const std::string& t : c.hidden) EXPECT_FALSE(has(t)) << c.what << ": " << t;
  }
}

// An OBJ file whose name is long and not plain ASCII: the source box cuts
// its text to 47 bytes between characters, and the rest of the page is
// still drawn.
TEST(WtEditorView, ALongObjNameIsCutBetweenCharacters) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  m.page = 3;
  m.gen.kind = 4;
  testsupport::TempDir dir;
  const IRECT gen = e.ed->genButtonRect(0);
  const int x = static_cast<int>(gen.L + 3), y = static_cast<int>(gen.MH());
  std::string e40;
  for (int i = 0; i < 40; ++i) e40 += "\xC3\xA9"; // two bytes each
  // Byte 47 falls inside a letter after "a", and just after one after "ab".
  const struct {
    std::string stem;
    std::size_t letters;
  } cases[] = {{"a", 20}, {"ab", 20}};
  for (const auto& c : cases) {
    e.ed->hoverZone = 0;
    e.ed->SetDirty(false);
    ASSERT_EQ(testsupport::FramePixel(*e.g, x, y), testsupport::ColorWord(iplug::igraphics::IColor(255, 48, 48, 48))) << c.stem;
    const std::string path = dir.path() + "/" + c.stem + e40 + ".obj";
    std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    ASSERT_TRUE(m.loadObjAsync(path));
    m.waitJobs();
    ASSERT_EQ(m.meshSrc, 1);
    // Drawn with the pointer on "Generate": its hover grey shows only if the pass got past the cut name.
    e.ed->hoverZone = 25;
    e.ed->SetDirty(false);
    const std::vector<std::string> texts = drawnTexts(e);
    const std::string shown = "OBJ: " + c.stem + e40.substr(0, 2 * c.letters);
    EXPECT_NE(std::find(texts.begin(), texts.end(), shown), texts.end()) << c.stem;
    EXPECT_EQ(testsupport::FramePixel(*e.g, x, y), testsupport::ColorWord(iplug::igraphics::IColor(255, 62, 62, 62))) << c.stem;
  }
}

// A picture whose file name is not UTF-8 (a Latin-1 byte, as an old archive
// leaves it): the name is drawn, the rest of the page too, and texts are
// measured afterwards as before.
TEST(WtEditorView, AFileNameThatIsNotUtf8SpoilsNoDrawing) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  m.page = 2;
  m.imgPath[0] = "/pictures/caf\xE9 au lait.png";
  e.ed->hoverZone = 22;
  e.ed->SetDirty(false);
  const IRECT apply = e.ed->imgApplyRect();
  EXPECT_EQ(testsupport::FramePixel(*e.g, static_cast<int>(apply.L + 3), static_cast<int>(apply.MH())),
            testsupport::ColorWord(iplug::igraphics::IColor(255, 62, 62, 62)));
  IRECT b;
  EXPECT_GT(e.g->MeasureText(iplug::igraphics::IText(10, iplug::igraphics::COLOR_WHITE, "Roboto-Regular"), "Measured after the name", b), 50.0f);
}

TEST(WtEditorView, TheMaskStripLightsTheFramesTheMaskCovers) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  m.page = 4;
  m.devOp({"addlayer"});
  m.devOp({"range", "1", "0", "127"});
  m.devOp({"laymask", "0"}); // the layer covers frames 1 to 128
  const IRECT P = e.ed->toolPanel();
  const float w = (P.W() - 20) / 256;
  const auto green = [&](float frame) {
    const std::uint32_t px = testsupport::FramePixel(*e.g, static_cast<int>(P.L + 10 + (frame + 0.5f) * w), static_cast<int>(P.T + 452));
    return static_cast<int>((px >> 8) & 0xFF);
  };
  EXPECT_GT(green(64), green(192) + 60);
  m.devOp({"laymask", "1"}); // inverted
  EXPECT_GT(green(192), green(64) + 60);
}

TEST(WtEditorView, AControlLooksHoveredOnlyUnderThePointer) {
  Editor e;
  e.ed->Show(0);
  vxwted::EditorModel& m = e.ed->model();
  struct Case {
    const char* what;
    int page, zone, index;
    IRECT rect;
  };
  m.gen.kind = 4;
  const Case cases[] = {{"RGB Harmonics", 2, 29, 1, e.ed->colorChipRect(1)}, {"mesh source", 3, 38, 0, e.ed->meshSrcChipRect(0)}};
  for (const Case& c : cases) {
    m.page = c.page;
    // A point inside the control, clear of its label.
    const int x = static_cast<int>(c.rect.L + 4), y = static_cast<int>(c.rect.MH());
    e.ed->hoverZone = 0;
    e.ed->hoverIndex = -1;
    e.ed->SetDirty(false);
    const std::uint32_t idle = testsupport::FramePixel(*e.g, x, y);
    e.ed->hoverZone = 2; // a page tab with the same index is under the pointer
    e.ed->hoverIndex = c.index;
    e.ed->SetDirty(false);
    EXPECT_EQ(testsupport::FramePixel(*e.g, x, y), idle) << c.what;
    e.ed->hoverZone = c.zone;
    e.ed->SetDirty(false);
    EXPECT_NE(testsupport::FramePixel(*e.g, x, y), idle) << c.what;
  }
}

TEST(WtEditorView, ReferencePicturesOfEveryPageInEveryTheme) {
  for (int theme = 0; theme < vxprefs::kNumThemes; ++theme) {
    Editor e(theme);
    // The picture shows the oscillator's own table: under load the library may
    // still be reading it when the editor opens, so wait until it is there.
    for (int i = 0; i < 5000 && !(e.plug->oscContent().sourceResident(0) && e.plug->oscContent().sourceResident(1) && e.plug->oscContent().sourceResident(2)); ++i) {
      e.plug->OnIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Not the fallback sine drawn for a table that never came.
    const int osc1Table = static_cast<int>(e.plug->GetParam(vxnode::pid::kOscWave[0])->Value());
    ASSERT_TRUE(vxnode::WavetableBank::get().resident(osc1Table)) << "theme " << theme << ", table " << osc1Table;
    e.ed->Show(0);
    vxwted::EditorModel& m = e.ed->model();
    m.devOp({"peak", "1"});
    m.devOp({"addlayer"});
    m.devOp({"layset", "4", "0.5"});
    m.devOp({"layblend", "1"});
    // The SPECTRUM view (page 1) shows its cursor and read-out.
    e.ed->specCursorHarm = 3;
    e.ed->specCursorDb = -12.0f;
    for (int page = 0; page < 5; ++page) {
      m.page = page;
      m.frontView = page % 3;
      testsupport::ExpectMatchesReference(*e.g, IRECT(0, 64, 1590, 906), "wtedit",
                                          "wtedit_page" + std::to_string(page) + "_theme" + std::to_string(theme) + ".png");
    }
    // The front view zoomed in and panned: the frame, the table's envelope and
    // the nodes follow the view's span; a node outside it is not drawn.
    const int view = m.frontView;
    m.page = 0;
    m.frontView = 0;
    // Nodes along the whole span, so each one drawn off its sample shows.
    m.nodes = {100};
    for (int n = 620; n <= 1120; n += 10) m.nodes.push_back(n);
    m.nodes.push_back(1900);
    e.ed->frontZoom = 4.0f;
    e.ed->frontPan = 0.3f;
    testsupport::ExpectMatchesReference(*e.g, e.ed->vpRect(2), "wtedit", "wtedit_front_zoomed_theme" + std::to_string(theme) + ".png");
    e.ed->frontZoom = 1.0f;
    e.ed->frontPan = 0.0f;
    m.nodes.clear();
    m.frontView = view;
    // GENERATE with the 3D Mesh generator morphing into mesh B.
    m.page = 3;
    m.gen.kind = 4;
    m.meshMorph = true;
    m.meshB = 4;
    testsupport::ExpectMatchesReference(*e.g, IRECT(0, 64, 1590, 906), "wtedit", "wtedit_mesh_theme" + std::to_string(theme) + ".png");
    // A locked selected layer dims its controls; without a selection the blend box and opacity only show.
    m.page = 4;
    m.devOp({"laylock"});
    testsupport::ExpectMatchesReference(*e.g, IRECT(1280, 114, 1580, 700), "wtedit", "wtedit_locked_theme" + std::to_string(theme) + ".png");
    {
      std::lock_guard<std::mutex> lock(m.store().mutex);
      m.store().selLayer[0] = -1;
    }
    testsupport::ExpectMatchesReference(*e.g, IRECT(1280, 114, 1580, 700), "wtedit", "wtedit_nosel_theme" + std::to_string(theme) + ".png");
  }
}

} // namespace
