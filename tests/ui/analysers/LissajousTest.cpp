#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <tuple>

#include "framework/graphics/IControls.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "ui/analysers/LissajousPopup.h"
#include "ui/fx/FxPage.h"

using namespace iplug::igraphics;

namespace {

constexpr int kTagLissajous = 16;

// A popup on a stepped clock, fed from a raw float file of the given frames.
struct PopupEditor : testsupport::OpenEditor {
  VXLissajousPopup* pop = nullptr;
  double clock = 100.0;

  PopupEditor() {
    pop = dynamic_cast<VXLissajousPopup*>(g->GetControlWithTag(kTagLissajous));
    pop->now = [this] { return clock; };
    pop->engineLive = [] { return false; };
  }
  std::string Feed(const std::function<std::pair<float, float>(int)>& frame, int frames, const std::string& tail,
                   double rate = 48000.0) {
    const std::string path = dir.path() + "/feed.raw";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < frames; ++i) {
      const auto [l, r] = frame(i);
      out.write(reinterpret_cast<const char*>(&l), 4);
      out.write(reinterpret_cast<const char*>(&r), 4);
    }
    out.close();
    return path + "," + std::to_string(static_cast<int>(rate)) + tail;
  }
  // One redraw 0.1 s after the last.
  void Frame() {
    clock += 0.1;
    pop->SetDirty(false);
    g->Draw();
  }
};

std::pair<float, float> Sine(int i, float l, float r) {
  const float v = std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f);
  return {l * v, r * v};
}

} // namespace

TEST(LissaRatios, ClassifyByToleranceAndMargin) {
  const std::tuple<double, bool, int, int> cases[] = {
      {1.5, false, -1, 0},   {1.505, false, -1, 0}, {1.508, false, -1, -1}, {1.508, false, 0, 0},
      {1.61, false, -1, -1}, {1.612, false, -1, 6}, {2.0, false, -1, -1},   {2.0, true, -1, 8},
      {4.0 / 3.0, false, -1, 1}, {1.5708, false, -1, 7},
  };
  for (const auto& [x, ext, armed, cls] : cases) EXPECT_EQ(vxlis::classifyRatio(x, ext, armed, nullptr), cls) << x;
  double err = 7.0;
  EXPECT_EQ(vxlis::classifyRatio(1.0, true, -1, &err), -1);
  EXPECT_EQ(err, 7.0); // untouched at or below 1
  EXPECT_EQ(vxlis::classifyRatio(1.5, false, -1, &err), 0);
  EXPECT_EQ(err, 0.0);
  EXPECT_EQ(vxlis::classifyRatio(1.9, false, -1, &err), -1);
  EXPECT_EQ(err, 1e9);
}

// Open, the pop-up keeps redrawing its figure while the engine sounds, with or
// without a test feed, and rests while it is quiet.
TEST(LissajousPopup, KeepsRedrawingWhileTheEngineSounds) {
  PopupEditor e;
  e.pop->Hide(false);
  e.g->Draw();
  for (const bool live : {false, true}) {
    e.pop->engineLive = [live] { return live; };
    e.pop->State().needsRedraw = false;
    e.pop->IsDirty();
    e.pop->IsDirty();
    EXPECT_EQ(e.pop->State().needsRedraw, live) << live;
  }
}

TEST(LissajousPopup, HiddenAtFirstToggledMovedWithinTheWindowAndClosed) {
  PopupEditor e;
  ASSERT_NE(e.pop, nullptr);
  EXPECT_TRUE(e.pop->IsHidden());
  EXPECT_FALSE(e.pop->IsDirty());
  EXPECT_EQ(e.pop->GetRECT(), IRECT(100, 104, 300, 330));
  // The header vectoroscope toggles it.
  e.g->OnMouseDown({IMouseInfo{300, 30, 0, 0, IMouseMod(true)}});
  EXPECT_FALSE(e.pop->IsHidden());
  // Dragged by its header past the window's edge, it stops there.
  e.g->OnMouseDown({IMouseInfo{150, 110, 0, 0, IMouseMod(true)}});
  e.g->OnMouseDrag({IMouseInfo{-500, -500, -650, -610, IMouseMod(true)}});
  e.g->OnMouseUp({IMouseInfo{-500, -500, 0, 0, IMouseMod(true)}});
  EXPECT_EQ(e.pop->GetRECT(), IRECT(0, 0, 200, 226));
  e.pop->OnMouseDown(120, 10, IMouseMod(true));
  // Inside the window it follows the pointer and keeps the point it was taken by.
  e.pop->OnMouseDrag(420, 310, 0, 0, IMouseMod(true));
  EXPECT_EQ(e.pop->GetRECT(), IRECT(300, 300, 500, 526));
  e.pop->OnMouseDrag(5000, 5000, 0, 0, IMouseMod(true));
  EXPECT_EQ(e.pop->GetRECT(), IRECT(1390, 680, 1590, 906));
  e.pop->OnMouseUp(0, 0, IMouseMod(true));
  // A rebuild keeps the place and the visibility (a theme other than the one
  // an earlier test may have left, so that the pick rebuilds).
  // The editor looks for a new theme every 30 ticks and puts the rebuild
  // off while anything is in progress: wait for the rebuilt popup itself.
  vxprefs::setTheme(vxprefs::theme() == 3 ? 4 : 3);
  IControl* rebuiltControl = e.pop;
  for (int i = 0; i < 30 * 40 && rebuiltControl == e.pop; ++i) {
    e.plug->OnIdle();
    rebuiltControl = e.g->GetControlWithTag(kTagLissajous);
  }
  auto* rebuilt = dynamic_cast<VXLissajousPopup*>(rebuiltControl);
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_NE(rebuilt, e.pop) << "no rebuild in 40 of the editor's theme checks";
  EXPECT_EQ(rebuilt->GetRECT(), IRECT(1390, 680, 1590, 906));
  EXPECT_FALSE(rebuilt->IsHidden());
  // The close glyph in the header's right corner hides it.
  rebuilt->OnMouseDown(1580, 690, IMouseMod(true));
  EXPECT_TRUE(rebuilt->IsHidden());
}

TEST(LissajousPopup, FigureGainAndReadOutFollowTheFeed) {
  PopupEditor e;
  // Mono: the trace runs up the vertical axis.
  e.pop->loadFeed_(e.Feed([](int i) { return Sine(i, 0.5f, 0.5f); }, 24000, ",5,7").c_str());
  ASSERT_FALSE(e.pop->IsHidden());
  VXLissaState& s = e.pop->State();
  e.Frame(); // the first draw only starts the clock
  EXPECT_EQ(s.feedPos, 0);
  e.Frame();
  EXPECT_EQ(s.feedPos, 4800);
  // The gain follows the louder peak by 35 % of the difference.
  EXPECT_NEAR(s.gain, 0.05f + 0.35f * (0.5f - 0.05f), 0.01f);
  const IRECT b = e.pop->GetRECT();
  const float cx = b.MW(), cy = (b.T + 24.0f + b.B - 58.0f) / 2.0f;
  const std::uint32_t onAxis = testsupport::FramePixel(*e.g, static_cast<int>(cx), static_cast<int>(cy) - 30);
  const std::uint32_t offAxis = testsupport::FramePixel(*e.g, static_cast<int>(cx) + 30, static_cast<int>(cy) - 10);
  EXPECT_GT((onAxis >> 8) & 0xffu, 150u); // the bright trace over the axis line
  EXPECT_EQ(offAxis, testsupport::ColorWord(VXD::bgWell));
  EXPECT_NEAR(s.corrSmooth, 0.3f, 1e-4); // the first analysis: 0.3 of a correlation of 1
  // Two tones armed by the feed.
  EXPECT_EQ(s.chakraText, "Chakra 396 + 528 Hz");
  EXPECT_EQ(s.pitchText, "\u2014 Hz");
  EXPECT_EQ(s.binauralText, "Binaural off");
  EXPECT_EQ(s.tuningText, "A = 440 Hz");
  EXPECT_EQ(s.blockL.size(), 4096u);

  // Both tones heard: the pair is named, the drone box flashes.
  s.chakraLit[5] = s.chakraLit[7] = 1;
  e.pop->refreshText_(e.clock + 1.0, false, false);
  EXPECT_EQ(s.ratioText, "Fourth 4:3");
  EXPECT_TRUE(s.ratioShown);
  EXPECT_TRUE(s.allLitShown);
  EXPECT_FLOAT_EQ(s.flashChakra, 1.0f);
  // Idle: no ratio, no all-heard state.
  e.pop->refreshText_(e.clock + 2.0, true, true);
  EXPECT_FALSE(s.ratioShown);
  EXPECT_FALSE(s.allLitShown);

  // Parameters: binaural 8 Hz, master tune -31.8 cents.
  e.plug->GetParam(VXLissajousPopup::kParamBinaural)->Set(8.0);
  e.plug->GetParam(VXLissajousPopup::kParamMasterTune)->Set(-31.8);
  e.pop->refreshText_(e.clock + 3.0, true, true);
  EXPECT_EQ(s.binauralText, "Binaural 8.0 Hz");
  EXPECT_EQ(s.tuningText, "A = 432 Hz");
  EXPECT_TRUE(s.a432);
}

// Without a feed the drone line follows the instrument's drone switches.
TEST(LissajousPopup, TheDroneLineFollowsTheDroneSwitches) {
  PopupEditor e;
  VXLissaState& s = e.pop->State();
  e.pop->refreshText_(e.clock, true, true);
  EXPECT_EQ(s.chakraText, "");
  e.plug->toggleChakra(7, true);
  e.pop->refreshText_(e.clock + 1.0, true, true);
  EXPECT_NE(s.chakraText.find("528 Hz"), std::string::npos) << s.chakraText;
  e.plug->toggleChakra(5, true);
  e.pop->refreshText_(e.clock + 2.0, true, true);
  EXPECT_EQ(s.chakraText, "Chakra 396 + 528 Hz");
  e.plug->toggleChakra(0, true);
  e.pop->refreshText_(e.clock + 3.0, true, true);
  EXPECT_EQ(s.chakraText, "3 chakras");
}

// A drone tone that is on and heard lights at the sixth analysis in a row
// that hears it, not before; its count stops at 12, so after a long hold it
// stays lit through nine analyses that miss it and goes dark at the tenth.
TEST(LissajousPopup, ADroneToneLightsAfterSixHitsAndFadesAfterTenMisses) {
  PopupEditor e;
  constexpr int kTone = 5; // 396 Hz, declared on by the feed
  const auto sine = [](float hz) {
    return [hz](int i) {
      const float v = 0.5f * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / 48000.0f);
      return std::pair{v, v};
    };
  };
  e.pop->loadFeed_(e.Feed(sine(396.0f), 48000, ",5").c_str());
  VXLissaState& s = e.pop->State();
  e.Frame(); // the first draw only starts the clock
  const struct {
    int analyses;
    bool lit;
  } kHits[] = {{5, false}, {1, true}, {14, true}};
  for (const auto& h : kHits) {
    for (int i = 0; i < h.analyses; ++i) e.Frame();
    EXPECT_EQ(s.chakraLit[kTone] != 0, h.lit) << "after a run of " << h.analyses;
  }
  // 440 Hz: the drone tone is no longer heard.
  const auto other = sine(440.0f);
  for (int i = 0; i < 48000; ++i) {
    const auto [l, r] = other(i);
    s.feed[static_cast<std::size_t>(2 * i)] = l;
    s.feed[static_cast<std::size_t>(2 * i + 1)] = r;
  }
  const struct {
    int analyses;
    bool lit;
  } kMisses[] = {{9, true}, {1, false}};
  for (const auto& m : kMisses) {
    for (int i = 0; i < m.analyses; ++i) e.Frame();
    EXPECT_EQ(s.chakraLit[kTone] != 0, m.lit) << "after " << m.analyses << " more misses";
  }
}

TEST(LissajousPopup, OppositeChannelsNarrowAndFastRatesAndDecay) {
  PopupEditor e;
  e.pop->loadFeed_(e.Feed([](int i) { return Sine(i, 0.5f, -0.5f); }, 48000, "", 96000.0).c_str());
  VXLissaState& s = e.pop->State();
  e.Frame();
  e.Frame();
  EXPECT_EQ(s.blockL.size(), 8192u);
  EXPECT_LT(s.corrSmooth, -0.29f);
  // The gain falls 3 % of the difference per redraw, never below 0.001.
  s.feed.assign(s.feed.size(), 0.0f);
  const float before = s.gain;
  e.Frame();
  EXPECT_NEAR(s.gain, before * 0.97f, 1e-5);
  for (int i = 0; i < 400; ++i) e.Frame();
  EXPECT_FLOAT_EQ(s.gain, 0.001f);
  // After more than half a second without analysis, what was derived starts over.
  s.corrSmooth = 0.5f;
  e.clock += 1.0;
  e.Frame();
  EXPECT_FLOAT_EQ(s.corrSmooth, 0.0f);

  // Too short a feed stays off; a narrow pop-up draws only its frame.
  PopupEditor n;
  n.pop->loadFeed_(n.Feed([](int) { return std::pair{0.1f, 0.1f}; }, 100, "").c_str());
  EXPECT_TRUE(n.pop->State().feed.empty());
  EXPECT_TRUE(n.pop->IsHidden());
  n.pop->loadFeed_(n.Feed([](int i) { return Sine(i, 0.3f, 0.3f); }, 24000, "").c_str());
  n.pop->SetTargetAndDrawRECTs(IRECT(10, 100, 37, 400));
  n.Frame();
  n.Frame();
  EXPECT_EQ(n.pop->State().lastAnalysedPos, -1);
  EXPECT_TRUE(n.pop->State().blockL.empty());
}

TEST(LissajousPopup, TheTraceStaysInsideItsCircle) {
  PopupEditor e;
  // Both channels at the peak the gain follows put the mid trace at √2 of the gain's reach.
  e.pop->loadFeed_(e.Feed([](int i) { return Sine(i, 0.5f, 0.5f); }, 48000, "").c_str());
  for (int i = 0; i < 8; ++i) e.Frame();
  ASSERT_GT(e.pop->State().gain, 0.45f);
  const IRECT b = e.pop->GetRECT();
  const float top = b.T + 24.0f, bottom = b.B - 58.0f;
  const float radius = std::min(bottom - top, b.W()) / 2.0f - 6.0f;
  const float cx = b.MW(), cy = (top + bottom) / 2.0f;
  const auto green = [&](float x, float y) {
    return (testsupport::FramePixel(*e.g, static_cast<int>(x), static_cast<int>(y)) >> 8) & 0xffu;
  };
  EXPECT_GT(green(cx, cy - 0.8f * radius), 150u) << "the trace runs up the vertical axis";
  // Just past the rim, clear of the M and S marks: nothing of the trace.
  EXPECT_LT(green(cx, cy - radius - 5.0f), 150u);
  EXPECT_LT(green(cx, cy + radius + 5.0f), 150u);
}

// Opened over the FX page, the pop-up draws over the page's chain strip (a
// control the rack attaches after the pop-up) and takes the clicks on its
// header and close glyph; the same after a rebuild.
TEST(LissajousPopup, OpensOverTheFxPage) {
  PopupEditor e;
  auto* pages = dynamic_cast<IVTabbedPagesControl*>(e.g->GetControlWithTag(9));
  ASSERT_TRUE(pages && pages->GetTabSwitch());
  pages->GetTabSwitch()->SetValue(2.0 / (pages->NPages() - 1));
  pages->ShowSelectedPage();
  e.plug->OnIdle();
  const IControl* strip = e.g->GetControlWithTag(vxfx::kTagChainStrip);
  ASSERT_TRUE(strip && !strip->IsHidden());
  for (int round = 0; round < 2; ++round) {
    VXLissajousPopup* pop = dynamic_cast<VXLissajousPopup*>(e.g->GetControlWithTag(kTagLissajous));
    ASSERT_NE(pop, nullptr);
    if (round == 0) {
      e.g->OnMouseDown({IMouseInfo{300, 30, 0, 0, IMouseMod(true)}});
      e.g->OnMouseUp({IMouseInfo{300, 30, 0, 0, IMouseMod(true)}});
    }
    ASSERT_FALSE(pop->IsHidden()) << round;
    e.g->Draw();
    const IRECT r = pop->GetRECT();
    ASSERT_TRUE(r.Intersects(strip->GetRECT())) << round;
    EXPECT_EQ(e.g->GetMouseControl(r.R - 10, r.T + 9), pop) << round;
    EXPECT_EQ(e.g->GetMouseControl(r.MW(), r.T + 9), pop) << round;
    EXPECT_GT(e.g->GetControlIdx(pop), e.g->GetControlIdx(strip)) << round;
    // A rebuild (a theme change) keeps it open and on top.
    vxprefs::setTheme(round == 0 ? 3 : 0);
    for (int i = 0; i < 31; ++i) e.plug->OnIdle();
    strip = e.g->GetControlWithTag(vxfx::kTagChainStrip);
    ASSERT_TRUE(strip && !strip->IsHidden());
  }
}
