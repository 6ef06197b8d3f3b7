// Which toolbar tools can be used, by the sampler's state.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "tests/support/SamplerDeskAccess.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/platform/UiClock.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/sampler/VXSamplerDisplay.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;

namespace {

using Layer = vxnode::PolySamplerLayer;

enum Tool { kGain = 11, kEqual = 13, kGrid = 14, kRandom = 15, kLive = 16, kCut = 0, kCopy = 1, kPaste = 2, kDelete = 3, kNormalize = 4, kSlice = 12, kToPads = 17, kKeyB = 18,
            kUndo = 19, kRedo = 20, kZoomOut = 21, kZoomIn = 22, kFit = 23 };

struct ToolbarEditor : OpenEditor {
  ToolbarEditor() : OpenEditor(false) {
    vxprefs::setLastTab(1);
    Open();
    g->Draw();
  }
  VXSmpToolbar& Bar() { return *dynamic_cast<VXSmpToolbar*>(g->GetControlWithTag(VXSmpToolbar::kTag)); }
  // One loose sample over the keyboard, as a single-file load leaves it.
  void LooseSample(std::vector<float> wave = std::vector<float>(4800, 0.25f)) {
    {
      std::lock_guard<std::mutex> lock(vxtest::samplerBook(*plug).nameMutex);
      vxtest::samplerBook(*plug).sourceLeft = wave;
      vxtest::samplerBook(*plug).sourceRight = wave;
      vxtest::samplerBook(*plug).sourceRate = 48000.0;
    }
    Layer::WriteLock write(plug->dsp().samplerLayer());
    plug->dsp().samplerLayer().addZone(wave, wave, Layer::ZoneArgs{});
  }
  // A press and release in the middle of a tool, as the pointer gives them.
  void Click(int tool) {
    const IRECT r = Bar().ToolRect(tool);
    g->OnMouseDown({IMouseInfo{r.MW(), r.MH(), 0.0f, 0.0f, IMouseMod(true)}});
    g->OnMouseUp({IMouseInfo{r.MW(), r.MH(), 0.0f, 0.0f, IMouseMod(true)}});
  }
  // The open pop-up menu's cells (items, headers and separators).
  std::vector<IPopupMenuControl::DevCell> MenuCells() const {
    std::vector<IPopupMenuControl::DevCell> cells;
    if (IPopupMenuControl* pop = g->GetPopupMenuControl(); pop && pop->GetState() != IPopupMenuControl::kCollapsed)
      pop->DevVisibleCells(cells);
    return cells;
  }
  bool Choose(const std::string& text) {
    for (const auto& c : MenuCells())
      if (c.kind == 0 && c.text == text) {
        g->GetPopupMenuControl()->OnMouseDown(c.rect.MW(), c.rect.MH(), IMouseMod());
        return true;
      }
    return false;
  }
  double SliceMode() const { return plug->GetParam(kSliceMode)->Value(); }
  static constexpr int kSliceMode = 1122;
  void Range(double start, double end) {
    plug->GetParam(295)->Set(start);
    plug->GetParam(296)->Set(end);
  }
};

} // namespace

// The row is laid out to its width: pills shrink to fit (never below half
// their width), gaps of 3 inside a group and 13 between groups stay, and the
// labels follow the scale down to size 8.
TEST(SamplerToolbar, LaysItsToolsOutToItsWidth) {
  ToolbarEditor ed;
  VXSmpToolbar& bar = ed.Bar();
  float natural = 0.0f, gaps = 0.0f;
  for (int t = 0; t < VXSmpToolbar::kTools; ++t) {
    natural += VXSmpToolbar::naturalWidth(t);
    gaps += VXSmpToolbar::gapBefore(t);
  }
  EXPECT_EQ(natural, 1160.0f);
  EXPECT_EQ(gaps, 109.0f);
  const struct {
    float width, scale, label;
  } kCases[] = {{1120.16f, (1120.16f - 109.0f) / 1160.0f, 9.517f}, {1269.0f, 1.0f, 10.0f}, {1600.0f, 1.0f, 10.0f},
                {400.0f, 0.5f, 8.0f}};
  for (const auto& c : kCases) {
    bar.SetTargetAndDrawRECTs(IRECT(14.0f, 217.0f, 14.0f + c.width, 243.0f));
    EXPECT_NEAR(bar.scale(), c.scale, 1e-4f) << c.width;
    EXPECT_NEAR(bar.labelSize(), c.label, 1e-3f) << c.width;
    EXPECT_EQ(bar.separators(), 4);
    float x = 14.0f;
    for (int t = 0; t < VXSmpToolbar::kTools; ++t) {
      const IRECT r = bar.ToolRect(t);
      x += VXSmpToolbar::gapBefore(t);
      EXPECT_NEAR(r.L, x, 1e-3f) << c.width << " tool " << t;
      EXPECT_NEAR(r.W(), c.scale * VXSmpToolbar::naturalWidth(t), 1e-3f) << c.width << " tool " << t;
      EXPECT_EQ(r.T, 218.0f);
      EXPECT_EQ(r.B, 242.0f);
      x = r.R;
      EXPECT_EQ(bar.ToolAt(r.MW(), r.MH()), t);
    }
    if (c.scale > 0.5f) {
      EXPECT_LE(x, 14.0f + c.width + 1e-3f) << "the row fits";
    }
  }
  bar.SetTargetAndDrawRECTs(IRECT(14.0f, 217.0f, 1134.16f, 243.0f));
  EXPECT_NEAR(bar.scale(), 0.872f, 5e-4f) << "the default page's toolbar";
}

TEST(SamplerToolbar, RangeEditAndHistoryToolsFollowTheSampleAndTheRange) {
  ToolbarEditor ed;
  if (!vxsmplink::view(ed.g)) GTEST_SKIP() << "no sample view on the page yet";
  VXSmpToolbar& bar = ed.Bar();
  // Nothing loaded: no editing, slicing or zooming.
  for (int t : {kNormalize, kCopy, kSlice, kToPads, kZoomIn, kZoomOut, kFit}) EXPECT_FALSE(bar.enabled(t)) << t;
  ed.LooseSample();
  const struct {
    double start, end;
    bool cut, copy;
  } kRanges[] = {
      {0.0, 1.0, false, true},  // the whole sample: copy only
      {0.2, 0.2, false, false}, // empty
      {0.8, 0.3, true, true},   // reversed markers read as 0.3 to 0.8
  };
  for (const auto& r : kRanges) {
    ed.Range(r.start, r.end);
    EXPECT_EQ(bar.enabled(kCut), r.cut) << r.start << " " << r.end;
    EXPECT_EQ(bar.enabled(kDelete), r.cut) << r.start << " " << r.end;
    EXPECT_EQ(bar.enabled(kCopy), r.copy) << r.start << " " << r.end;
  }
  EXPECT_TRUE(bar.enabled(kNormalize));
  EXPECT_FALSE(bar.enabled(kUndo));
  EXPECT_FALSE(bar.enabled(kRedo));
  EXPECT_TRUE(bar.enabled(kKeyB));
  // Zoom: in until 1023, out and fit above 1.001.
  vxsmplink::setZoomScroll(vxsmplink::view(ed.g), 1.0f, 0.0f);
  EXPECT_TRUE(bar.enabled(kZoomIn));
  EXPECT_FALSE(bar.enabled(kZoomOut));
  EXPECT_FALSE(bar.enabled(kFit));
  vxsmplink::setZoomScroll(vxsmplink::view(ed.g), 1023.0f, 0.0f);
  EXPECT_FALSE(bar.enabled(kZoomIn));
  EXPECT_TRUE(bar.enabled(kZoomOut));
  // Tool numbers outside the table read as Cut.
  EXPECT_EQ(bar.enabled(30), bar.enabled(kCut));
  // A second zone makes it an instrument: no sample edits, no history, no KEY/B.
  {
    Layer::WriteLock write(ed.plug->dsp().samplerLayer());
    ed.plug->dsp().samplerLayer().addZone(std::vector<float>(100, 0.1f), {}, Layer::ZoneArgs{});
  }
  {
    std::lock_guard<std::mutex> lock(vxtest::samplerBook(*ed.plug).nameMutex);
    vxtest::samplerBook(*ed.plug).instrumentPath = "/x/kit.sfz";
  }
  EXPECT_FALSE(bar.enabled(kNormalize));
  EXPECT_FALSE(bar.enabled(kUndo));
  EXPECT_FALSE(bar.enabled(kKeyB));
  // Any loader in flight holds KEY/B back.
  {
    std::lock_guard<std::mutex> lock(vxtest::samplerBook(*ed.plug).nameMutex);
    vxtest::samplerBook(*ed.plug).instrumentPath.clear();
  }
  ed.plug->loadersInFlight().fetch_add(1);
  EXPECT_FALSE(bar.enabled(kKeyB));
  ed.plug->loadersInFlight().fetch_sub(1);
}

// Each menu item runs itself, not the menu's first, and a chop item turns
// the slice view on before it acts; the Grid menu's host-tempo switch only
// switches and leaves the view as it is.
TEST(SamplerToolbar, MenusRunTheChosenItemAndChopsShowTheSlicesFirst) {
  ToolbarEditor ed;
  auto* view = dynamic_cast<VXSamplerDisplay*>(vxsmplink::view(ed.g));
  ASSERT_NE(view, nullptr);
  ed.LooseSample();
  struct Request {
    float a;
    vxnode::ChopPlan plan;
    double sliceMode;
  };
  std::vector<Request> requests;
  view->onSliceRequest = [&](float a, float) { requests.push_back({a, ed.plug->pendingChop(), ed.SliceMode()}); };
  const struct {
    int tool;
    const char* item;
    float a;
    int kind, count;
    double lenSec;
  } kCases[] = {
      {kEqual, "Chop into 8 equal pieces", -8.0f, -1, 0, 0.0},
      {kEqual, "Chop into 128 equal pieces", -128.0f, -1, 0, 0.0},
      {kRandom, "Random chop: 32 pieces", -1.0f, vxnode::ChopPlan::kRandomPieces, 32, 0.0},
      {kRandom, "Random chop: 16 pieces", -1.0f, vxnode::ChopPlan::kRandomPieces, 16, 0.0},
      {kSlice, "Slice: more hits", 1.0f, -1, 0, 0.0},
      {kGrid, "Chop to 1/4 notes", -1.0f, vxnode::ChopPlan::kFixedLength, 0, 0.5}, // a beat at 120 BPM
      {kGrid, "Chop to bars", -1.0f, vxnode::ChopPlan::kFixedLength, 0, 2.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.item);
    ed.plug->GetParam(ToolbarEditor::kSliceMode)->Set(0.0);
    requests.clear();
    ed.Click(c.tool);
    ASSERT_TRUE(ed.Choose(c.item));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].a, c.a);
    if (c.kind >= 0) {
      EXPECT_EQ(requests[0].plan.kind, c.kind);
      EXPECT_EQ(requests[0].plan.count, c.count);
      EXPECT_NEAR(requests[0].plan.lenSec, c.lenSec, 1e-9);
    }
    EXPECT_EQ(requests[0].sliceMode, 1.0) << "the slice view is on before the chop";
  }
  // The Grid menu: its tempo header (no tempo detected, no host tempo), the
  // chops, a separator and the host-tempo switch.
  ed.plug->GetParam(ToolbarEditor::kSliceMode)->Set(0.0);
  requests.clear();
  ed.Click(kGrid);
  const std::vector<IPopupMenuControl::DevCell> cells = ed.MenuCells();
  ASSERT_EQ(cells.size(), 8u);
  EXPECT_EQ(cells[0].text, "Tempo 120.0 BPM (host)");
  EXPECT_FALSE(cells[0].enabled);
  EXPECT_EQ(cells[6].kind, 3);
  EXPECT_EQ(cells[7].text, "Use host tempo");
  EXPECT_FALSE(cells[7].checked);
  ASSERT_TRUE(ed.Choose("Use host tempo"));
  EXPECT_TRUE(view->useHostTempo);
  EXPECT_EQ(ed.SliceMode(), 0.0) << "the tempo switch is no chop";
  EXPECT_TRUE(requests.empty());
  ed.Click(kGrid);
  EXPECT_TRUE(ed.MenuCells()[7].checked);
  ASSERT_TRUE(ed.Choose("Use host tempo"));
  EXPECT_FALSE(view->useHostTempo);
  // The gain menu's last item is its own too.
  ed.Click(kGain);
  ASSERT_EQ(ed.MenuCells().size(), 4u);
  EXPECT_EQ(ed.MenuCells()[3].text, "-6 dB");
}

// The Live chop works on the slice view, so its pill switches slicing on
// before the chop starts; KEY/B plays the whole sample as readily and the
// edits have nothing to do with slices: both leave the slicing as it was.
TEST(SamplerToolbar, TheLiveChopSwitchesSlicingOnFirstAndOtherToolsLeaveIt) {
  ToolbarEditor ed;
  auto* view = dynamic_cast<VXSamplerDisplay*>(vxsmplink::view(ed.g));
  ASSERT_NE(view, nullptr);
  ed.LooseSample();
  view->onSliceRequest = [](float, float) {};
  const struct {
    int tool;
    double sliceMode;
  } kCases[] = {{kKeyB, 0.0}, {kNormalize, 0.0}, {kLive, 1.0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(VXSmpToolbar::btn(c.tool).label);
    ed.plug->GetParam(ToolbarEditor::kSliceMode)->Set(0.0);
    ASSERT_TRUE(ed.Bar().enabled(c.tool));
    ed.Click(c.tool);
    EXPECT_EQ(ed.SliceMode(), c.sliceMode);
    // An edit runs on a loader; the next tool waits for it as a user would.
    for (int i = 0; i < 20000 && ed.plug->loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ed.plug->sampler().liveChopActive()) << "and the chop runs";
  ed.plug->sampler().liveChopCancel();
}

// KEY/B says what now plays on every key: with slicing on, the selected
// slice by its number (the first one too); with slicing off, the whole sample.
TEST(SamplerToolbar, KeyBSaysWhichSliceOrTheWholeSampleNowPlaysOnEveryKey) {
  ToolbarEditor ed;
  auto* view = dynamic_cast<VXSamplerDisplay*>(vxsmplink::view(ed.g));
  ASSERT_NE(view, nullptr);
  ed.LooseSample();
  const std::vector<float> wave(4800, 0.25f);
  ed.plug->sampler().setSlices(Layer::makeBlock(wave, {}, false), 48000.0, {{0, 1600}, {1600, 3200}, {3200, 4800}});
  const struct {
    double sliceMode;
    int selected;
    const char* says;
  } kCases[] = {{1.0, 0, "KEY/B: slice #1 now plays on every key (Ctrl+Z to undo)"},
                {1.0, 2, "KEY/B: slice #3 now plays on every key (Ctrl+Z to undo)"},
                {0.0, 2, "KEY/B: the whole sample now plays on every key (Ctrl+Z to undo)"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.says);
    ed.plug->GetParam(ToolbarEditor::kSliceMode)->Set(c.sliceMode);
    view->selectedSlice = c.selected;
    ASSERT_TRUE(ed.Bar().enabled(kKeyB));
    ed.Click(kKeyB);
    EXPECT_STREQ(view->HintText(), c.says);
  }
}

namespace {

// A press and a release where the pointer gives them.
void PressAt(OpenEditor& ed, float x, float y) { ed.g->OnMouseDown({IMouseInfo{x, y, 0.0f, 0.0f, IMouseMod(true)}}); }
void ReleaseAt(OpenEditor& ed, float x, float y) { ed.g->OnMouseUp({IMouseInfo{x, y, 0.0f, 0.0f, IMouseMod(true)}}); }

} // namespace

// A tool acts on the release over the pill it was pressed on, while it can
// still be used: a press that slides off, onto another tool or onto a tool
// that stopped being usable runs nothing.
TEST(SamplerToolbar, AToolRunsOnTheReleaseOverThePillItWasPressedOn) {
  ToolbarEditor ed;
  ASSERT_NE(vxsmplink::view(ed.g), nullptr);
  ed.LooseSample();
  VXSmpToolbar& bar = ed.Bar();
  const IRECT reverse = bar.ToolRect(7), fadeIn = bar.ToolRect(5);
  ASSERT_TRUE(bar.enabled(7));
  // Edits run on a loader: the count of those done once none is in flight.
  const auto edits = [&] {
    for (int i = 0; i < 20000 && ed.plug->loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ed.plug->sampler().samplerEditsDone();
  };
  const struct {
    const char* what;
    float x, y;
    bool runs;
  } kReleases[] = {
      {"below the pill", reverse.MW(), reverse.B + 6.0f, false},
      {"on the next tool", fadeIn.MW(), fadeIn.MH(), false},
      {"on the pill's right edge (outside)", reverse.R, reverse.MH(), false},
      {"on the pill", reverse.R - 1.0f, reverse.T + 1.0f, true},
  };
  std::uint32_t before = edits();
  for (const auto& c : kReleases) {
    SCOPED_TRACE(c.what);
    PressAt(ed, reverse.MW(), reverse.MH());
    EXPECT_EQ(bar.pressed, 7);
    EXPECT_EQ(edits(), before) << "nothing on the press";
    ReleaseAt(ed, c.x, c.y);
    EXPECT_EQ(bar.pressed, -1);
    EXPECT_EQ(edits(), c.runs ? before + 1 : before);
    before = edits();
  }
  // The pointer leaving the toolbar between press and release lets go of the
  // tool, the first one of the row too.
  ed.Range(0.2, 0.6);
  const IRECT cut = bar.ToolRect(kCut);
  ASSERT_TRUE(bar.enabled(kCut));
  PressAt(ed, cut.MW(), cut.MH());
  EXPECT_EQ(bar.pressed, kCut);
  bar.OnMouseOut();
  EXPECT_EQ(bar.pressed, -1);
  ReleaseAt(ed, cut.MW(), cut.MH());
  EXPECT_EQ(edits(), before) << "released after the pointer left";
  // Leaving lets go of the hover as well, on the first tool of the row too.
  bar.OnMouseOver(cut.MW(), cut.MH(), IMouseMod());
  ASSERT_EQ(bar.hovered, kCut);
  bar.OnMouseOut();
  EXPECT_EQ(bar.hovered, -1) << "no tool is drawn hovered once the pointer left";
  // A tool that stops being usable between press and release: a second zone
  // turns the sample into an instrument.
  PressAt(ed, reverse.MW(), reverse.MH());
  {
    Layer::WriteLock write(ed.plug->dsp().samplerLayer());
    ed.plug->dsp().samplerLayer().addZone(std::vector<float>(100, 0.1f), {}, Layer::ZoneArgs{});
  }
  ReleaseAt(ed, reverse.MW(), reverse.MH());
  EXPECT_EQ(edits(), before);
  // A menu tool opens its menu on the release, not on the press.
  ToolbarEditor fresh;
  fresh.LooseSample();
  const IRECT gain = fresh.Bar().ToolRect(kGain);
  PressAt(fresh, gain.MW(), gain.MH());
  EXPECT_TRUE(fresh.MenuCells().empty());
  ReleaseAt(fresh, gain.MW(), gain.MH());
  EXPECT_EQ(fresh.MenuCells().size(), 4u);
}

// What a click on a tool that cannot be used says: with nothing loaded every
// tool asks for a sample; otherwise each says what it misses, and slicing
// and zoom say nothing.
TEST(SamplerToolbar, AClickOnAnUnusableToolSaysWhatIsMissing) {
  ToolbarEditor ed;
  auto* view = dynamic_cast<VXSamplerDisplay*>(vxsmplink::view(ed.g));
  ASSERT_NE(view, nullptr);
  VXSmpToolbar& bar = ed.Bar();
  const auto clickSays = [&](int tool) {
    const int before = view->hintCount;
    ed.Click(tool);
    return view->hintCount == before ? std::string("(none)") : std::string(view->HintText());
  };
  for (int t = 0; t < VXSmpToolbar::kTools; ++t) {
    EXPECT_FALSE(bar.enabled(t)) << t;
    EXPECT_EQ(clickSays(t), "Load a sample first") << VXSmpToolbar::btn(t).label;
  }
  ed.LooseSample();
  vxsmplink::setZoomScroll(view, 1.0f, 0.0f);
  ed.Range(0.0, 1.0);
  const struct {
    int tool;
    const char* says;
  } kLoose[] = {
      {kCut, "Set a Start / End range (not the whole sample)"},
      {kDelete, "Set a Start / End range (not the whole sample)"},
      {kPaste, "Copy or cut a range first"},
      {kToPads, "Chop the sample first"},
      {kUndo, "Nothing to undo"},
      {kRedo, "Nothing to redo"},
      {kZoomOut, "(none)"},
      {kFit, "(none)"},
  };
  for (const auto& c : kLoose) EXPECT_EQ(clickSays(c.tool), c.says) << VXSmpToolbar::btn(c.tool).label;
  ed.Range(0.4, 0.4);
  EXPECT_EQ(clickSays(kCopy), "Set a Start / End range first");
  {
    Layer::WriteLock write(ed.plug->dsp().samplerLayer());
    ed.plug->dsp().samplerLayer().addZone(std::vector<float>(100, 0.1f), {}, Layer::ZoneArgs{});
  }
  {
    std::lock_guard<std::mutex> lock(vxtest::samplerBook(*ed.plug).nameMutex);
    vxtest::samplerBook(*ed.plug).instrumentPath = "/x/kit.sfz";
  }
  EXPECT_EQ(clickSays(kNormalize), "Sample edits work on a single sample (not a multi-zone instrument)");
  EXPECT_EQ(clickSays(kKeyB), "KEY/B works on a single sample or its slices (not a multi-zone instrument)");
}

// A pressed pill and the Live pill while a live chop runs are lit (the
// accent fill); the others keep the dark face; a menu tool's chevron is
// drawn in its label colour.
TEST(SamplerToolbar, ThePressedPillAndTheLivePillDuringALiveChopAreLit) {
  vxplatform::ManualUiClock clock;
  ToolbarEditor ed;
  ASSERT_NE(vxsmplink::view(ed.g), nullptr);
  ed.LooseSample();
  VXSmpToolbar& bar = ed.Bar();
  const auto face = [&](int tool) {
    const IRECT r = bar.ToolRect(tool);
    return testsupport::FramePixel(*ed.g, static_cast<int>(r.L) + 3, static_cast<int>(r.MH()));
  };
  const std::uint32_t dark = testsupport::ColorWord(IColor(255, 20, 22, 26));
  const std::uint32_t lit = testsupport::ColorWord(VXStyle::glPillOn);
  ASSERT_NE(dark, lit);
  EXPECT_EQ(face(kNormalize), dark);
  EXPECT_EQ(face(kLive), dark);
  const IRECT normalize = bar.ToolRect(kNormalize);
  PressAt(ed, normalize.MW(), normalize.MH());
  EXPECT_EQ(face(kNormalize), lit) << "pressed";
  ReleaseAt(ed, normalize.MW(), normalize.B + 20.0f);
  EXPECT_EQ(face(kNormalize), dark) << "released off the pill";
  ASSERT_TRUE(ed.plug->sampler().liveChopStart());
  EXPECT_TRUE(bar.devLiveLit());
  // The toolbar looks at the sampler's state every 120 ms.
  clock.advanceMs(VXSmpToolbar::kPollMs);
  EXPECT_EQ(face(kLive), lit) << "a live chop runs";
  EXPECT_EQ(face(kNormalize), dark);
  ed.plug->sampler().liveChopCancel();
  clock.advanceMs(VXSmpToolbar::kPollMs);
  EXPECT_EQ(face(kLive), dark) << "the chop ended";
  // The chevron's lowest point, in the enabled label colour.
  const IRECT gain = bar.ToolRect(kGain);
  const std::uint32_t chevron = testsupport::FramePixel(*ed.g, static_cast<int>(gain.R - 7.0f), static_cast<int>(gain.MH() + 1.0f));
  EXPECT_GT((chevron >> 8) & 0xFF, 120u) << std::hex << chevron;
}

// The toolbar looks at the sampler's state every 120 ms and draws anew only
// when what its pills show changed.
TEST(SamplerToolbar, DrawsAnewOnlyWhenWhatItShowsChanged) {
  vxplatform::ManualUiClock clock;
  ToolbarEditor ed;
  ASSERT_NE(vxsmplink::view(ed.g), nullptr);
  VXSmpToolbar& bar = ed.Bar();
  for (int i = 0; i < 3; ++i) {
    clock.advanceMs(VXSmpToolbar::kPollMs);
    ed.g->Draw();
  }
  const long settled = bar.draws;
  for (int i = 0; i < 5; ++i) ed.g->Draw();
  clock.advanceMs(VXSmpToolbar::kPollMs);
  ed.g->Draw();
  EXPECT_EQ(bar.draws, settled) << "nothing changed";
  ed.LooseSample();
  clock.advanceMs(VXSmpToolbar::kPollMs);
  ed.g->Draw();
  EXPECT_GT(bar.draws, settled) << "the sample made tools usable";
  const long loaded = bar.draws;
  clock.advanceMs(VXSmpToolbar::kPollMs);
  ed.g->Draw();
  EXPECT_EQ(bar.draws, loaded);
}

// The zoom tools keep the middle of what shows in the middle: zoom in
// doubles, zoom out halves, both within 1 to 1024 and with the view kept
// inside the sample; Fit shows the whole sample.
TEST(SamplerToolbar, ZoomToolsKeepTheMiddleOfTheViewInPlace) {
  ToolbarEditor ed;
  IControl* view = vxsmplink::view(ed.g);
  ASSERT_NE(view, nullptr);
  ed.LooseSample();
  const struct {
    int tool;
    float zoom, scroll, wantZoom, wantScroll;
  } kCases[] = {
      {kZoomIn, 1.0f, 0.0f, 2.0f, 0.25f},
      {kZoomOut, 2.0f, 0.25f, 1.0f, 0.0f},
      {kZoomIn, 4.0f, 0.7f, 8.0f, 0.7625f},
      {kZoomOut, 8.0f, 0.875f, 4.0f, 0.75f},      // the middle would put the view past the end
      {kZoomIn, 1000.0f, 0.5f, 1024.0f, 0.5000117f}, // no closer than 1024
      {kZoomOut, 1.5f, 0.2f, 1.0f, 0.0f},          // no wider than the whole sample
      {kFit, 16.0f, 0.3f, 1.0f, 0.0f},
  };
  for (const auto& c : kCases) {
    vxsmplink::setZoomScroll(view, c.zoom, c.scroll);
    ed.Click(c.tool);
    EXPECT_NEAR(vxsmplink::zoom(view), c.wantZoom, 1e-4f) << c.tool << " from " << c.zoom << "/" << c.scroll;
    EXPECT_NEAR(vxsmplink::scroll(view), c.wantScroll, 1e-5f) << c.tool << " from " << c.zoom << "/" << c.scroll;
  }
}

// The Grid menu chops at the tempo it shows: the sample's own when one is
// heard with confidence, the host's once "Use host tempo" is on.
TEST(SamplerToolbar, TheGridMenuChopsAtTheTempoItsHeaderShows) {
  ToolbarEditor ed;
  auto* view = dynamic_cast<VXSamplerDisplay*>(vxsmplink::view(ed.g));
  ASSERT_NE(view, nullptr);
  // Clicks every 28,800 frames for 480,000 frames: a steady beat.
  std::vector<float> wave(480000, 0.0f);
  for (std::size_t at = 0; at + 2000 < wave.size(); at += 28800)
    for (std::size_t i = 0; i < 1500; ++i) wave[at + i] += 0.8f * (i % 2 ? 1.0f : -1.0f) * std::exp(-static_cast<float>(i) / 220.0f);
  ed.LooseSample(wave);
  double confidence = 0.0;
  const double heard = ed.plug->sliceSourceTempo(&confidence);
  ASSERT_GT(heard, 60.0);
  ASSERT_GE(confidence, 1.3) << "the clicks must be heard with confidence";
  std::vector<double> pieces;
  view->onSliceRequest = [&](float, float) { pieces.push_back(ed.plug->pendingChop().lenSec); };
  char detected[64];
  std::snprintf(detected, sizeof(detected), "Tempo %.1f BPM (detected)", heard);
  const struct {
    bool hostTempo;
    std::string header;
    double beat;
  } kCases[] = {{false, detected, 60.0 / heard}, {true, "Tempo 120.0 BPM (host)", 0.5}};
  for (const auto& c : kCases) {
    view->useHostTempo = c.hostTempo;
    pieces.clear();
    ed.Click(kGrid);
    const std::vector<IPopupMenuControl::DevCell> cells = ed.MenuCells();
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells[0].text, c.header);
    ASSERT_TRUE(ed.Choose("Chop to 1/4 notes"));
    ASSERT_EQ(pieces.size(), 1u) << c.header;
    EXPECT_NEAR(pieces[0], c.beat, 1e-6) << c.header;
  }
}
