#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "app/EditorFace.h"
#include "app/FxView.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/platform/UiClock.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "support/TestWav.h"
#include "ui/analysers/OutputMeters.h"
#include "ui/fx/EqDisplay.h"
#include "support/FramePixels.h"
#include "ui/fx/FxBuild.h"
#include "ui/fx/FxDisplays.h"
#include "ui/fx/FxHeader.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/mod/FxTables.h"
#include "ui/mod/ModParamMap.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXFaders.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXTips.h"

using namespace iplug::igraphics;
using testsupport::EditorAudioBlock;
using testsupport::OpenEditor;
using testsupport::RunScript;

namespace {

constexpr int kFxTab = 2;
constexpr int kReverbOsc1 = 873;
constexpr int kEqOsc1 = 882;
constexpr int kDelayMaster = 1360;

// An editor opened on the FX tab.
struct FxEditor : OpenEditor {
  FxEditor() : OpenEditor(false) {
    vxprefs::setLastTab(kFxTab);
    Open();
    g->Draw();
  }
  VXFXRack& Rack() { return *vxlayout::fxRack(*g); }
  void Set(int param, double plain) {
    RunScript(*plug, dir.path(), "SET " + std::to_string(param) + " " + std::to_string(plain) + "\nWAIT 2\n");
  }
  // The instrument at 48 kHz in blocks of 64 with OSC 1 through the
  // compressor at full mix; Process renders silent-input blocks, Play runs a
  // script line by line between blocks.
  void CompressOsc1() {
    plug->SetSampleRate(48000.0);
    plug->SetBlockSize(64);
    plug->OnReset();
    Set(872, 1.0); // "OSC1→Comp"
    Set(17, 1.0);  // the compressor's mix
  }
  void Process(int blocks) {
    iplug::sample* in[2] = {inL_.data(), inR_.data()};
    iplug::sample* out[2] = {outL_.data(), outR_.data()};
    for (int i = 0; i < blocks; ++i) plug->AppProcess(in, out, 64);
  }
  void Play(const std::string& script) { RunScript(*plug, dir.path(), script, [this] { Process(1); }); }

private:
  std::vector<iplug::sample> inL_ = std::vector<iplug::sample>(64), inR_ = inL_, outL_ = inL_, outR_ = inL_;

public:
  IControl* Panel(int card) { return Rack().GetChild(Rack().refs.cards[static_cast<std::size_t>(card)].panel); }
  std::array<int, 19> Order() const { return plug->dsp().fxChain(0).publishedOrder(); }
  // The equalizer card's curve display.
  VXEqBandDisplay* Eq() {
    VXEqBandDisplay* eq = nullptr;
    for (int i = 0; i < Rack().NChildren() && !eq; ++i) eq = dynamic_cast<VXEqBandDisplay*>(Rack().GetChild(i));
    return eq;
  }
};

bool Shown(const IControl* c) { return c && !c->IsHidden(); }

std::string At(float x, float y) { return std::to_string(x) + " " + std::to_string(y); }

// Every card's routes switched on through OSC 1 (and the arpeggiator left off).
void RouteEveryCard(FxEditor& ed) {
  std::string script;
  for (const VXFxBindSlotDef& d : kVXFxBindSlots)
    if (d.slot >= 0) script += "SET " + std::to_string(d.src[0]) + " 1\n";
  RunScript(*ed.plug, ed.dir.path(), script + "WAIT 3\n");
}

// Card dimming, case after case over a rack with every card routed: each case
// sets its parameters in turn, then names the controls dimmed and those live.
struct DimCase {
  const char* name;
  std::vector<std::pair<int, double>> set;
  std::vector<int> dim, live;
};
void ExpectDims(const std::vector<DimCase>& cases) {
  FxEditor ed;
  RouteEveryCard(ed);
  VXFXRack& rack = ed.Rack();
  const auto dimmed = [&](int p) { return vxfx::byParam(&rack, p)->IsDisabled(); };
  for (const DimCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [param, value] : c.set) ed.Set(param, value);
    for (int p : c.dim) EXPECT_TRUE(dimmed(p)) << p;
    for (int p : c.live) EXPECT_FALSE(dimmed(p)) << p;
  }
}

} // namespace

// ---- the page and its layout ------------------------------------------------------------------------------

TEST(FxPage, AnEmptyRackExplainsItselfAndARoutedEffectBringsItsCard) {
  FxEditor ed;
  VXFXRack& rack = ed.Rack();
  ASSERT_GT(rack.NChildren(), 300);
  for (int card : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18}) EXPECT_FALSE(Shown(ed.Panel(card))) << card;
  IControl* empty = ed.g->GetControlWithTag(vxfx::kTagEmptyState);
  ASSERT_TRUE(Shown(empty));
  EXPECT_EQ(empty->GetRECT(), IRECT(rack.viewport.L, rack.viewport.T + 90, rack.viewport.R, rack.viewport.T + 260));
  // The master card sits at the bottom of the viewport and nothing scrolls.
  EXPECT_EQ(ed.Panel(vxfx::kMasterCard)->GetRECT().B, rack.viewport.B);
  EXPECT_EQ(rack.maxScroll, 0.0f);

  ed.Set(kReverbOsc1, 1.0);
  IControl* reverb = ed.Panel(5);
  ASSERT_TRUE(Shown(reverb));
  EXPECT_EQ(reverb->GetRECT(), IRECT(rack.viewport.L, rack.viewport.T + vxfx::kHeaderInset, rack.viewport.R,
                                     rack.viewport.T + vxfx::kHeaderInset + 206));
  EXPECT_FALSE(Shown(ed.g->GetControlWithTag(vxfx::kTagEmptyState)));
  for (int card : {0, 1, 2, 4, 17}) EXPECT_FALSE(Shown(ed.Panel(card))) << card;
  // The card's controls came with it, inside it.
  IControl* size = vxfx::byParam(&rack, 184);
  ASSERT_TRUE(Shown(size));
  EXPECT_TRUE(reverb->GetRECT().Contains(size->GetRECT()));
  // Its impulse response's two buttons too, over no control of a parameter.
  for (const char* label : {"Load IR", "Clear"}) {
    SCOPED_TRACE(label);
    const IControl* button = vxdev::GuiScriptRunner::ControlByLabel(*ed.g, label);
    ASSERT_TRUE(Shown(button));
    EXPECT_TRUE(reverb->GetRECT().Contains(button->GetRECT()));
    for (int i = 0; i < rack.NChildren(); ++i) {
      const IControl* c = rack.GetChild(i);
      if (Shown(c) && c->GetParamIdx(0) >= 0 && c->GetRECT().Intersects(button->GetRECT()))
        ADD_FAILURE() << "over the control of parameter " << c->GetParamIdx(0);
    }
  }
}

// The impulse response's two buttons wear the sampler page's button look:
// its label size and ink, its hover and pressed colours, its clear ground.
TEST(FxPage, ImpulseResponseButtonsLookAsTheSamplerPagesButtons) {
  FxEditor ed;
  ed.Set(kReverbOsc1, 1.0);
  ed.g->Draw();
  const IVStyle want = vxSmpBtnStyle();
  for (const char* label : {"Load IR", "Clear"}) {
    SCOPED_TRACE(label);
    const auto* button = dynamic_cast<const IVectorBase*>(vxdev::GuiScriptRunner::ControlByLabel(*ed.g, label));
    ASSERT_NE(button, nullptr);
    const IVStyle& got = button->GetStyle();
    EXPECT_FLOAT_EQ(got.labelText.mSize, want.labelText.mSize);
    EXPECT_EQ(got.labelText.mFGColor, want.labelText.mFGColor);
    for (EVColor c : {kBG, kFG, kPR, kFR, kHL, kX1}) EXPECT_EQ(got.colorSpec.GetColor(c), want.colorSpec.GetColor(c)) << c;
  }
}

// Cards stack in the engine's effect order at three window sizes; the header
// row keeps its places relative to the viewport.
TEST(FxPage, CardsFollowTheEffectOrderAtEveryWindowSize) {
  FxEditor ed;
  RouteEveryCard(ed);
  VXFXRack& rack = ed.Rack();
  for (float scale : {1.0f, 0.7f, 1.6f}) {
    ed.g->Resize(1590, 906, scale);
    ed.g->Draw();
    const IRECT v = rack.viewport;
    const float railW = std::max(180.0f, 0.135f * rack.GetRECT().W());
    EXPECT_FLOAT_EQ(v.R, rack.GetRECT().R - 28 - railW - 6) << scale;
    float y = v.T + vxfx::kHeaderInset;
    for (int slot : ed.Order()) {
      if (vxfx::cardHeight(slot) <= 0.0f) continue;
      EXPECT_FLOAT_EQ(rack.homes[static_cast<std::size_t>(rack.refs.cards[static_cast<std::size_t>(slot)].panel)].T, y)
          << "slot " << slot << " scale " << scale;
      y += vxfx::cardHeight(slot) + vxfx::kCardGap;
    }
    EXPECT_FLOAT_EQ(rack.contentHeight, y + vxfx::kMasterHeight - v.T);
    const struct {
      int tag;
      IRECT r;
    } kHeader[] = {{vxfx::kTagChainStrip, IRECT(v.L, v.T, v.R, v.T + 78)},
                   {vxfx::kTagSaveFx, IRECT(v.L + 8, v.T + 50, v.L + 102, v.T + 72)},
                   {vxfx::kTagLoadFx, IRECT(v.L + 110, v.T + 50, v.L + 204, v.T + 72)},
                   {vxfx::kTagAddFx, IRECT(v.L + 212, v.T + 50, v.L + 306, v.T + 72)},
                   {vxfx::kTagArpButton, IRECT(v.L + 314, v.T + 50, v.L + 374, v.T + 72)},
                   {vxfx::kTagAllFx, IRECT(v.R - 100, v.T + 50, v.R - 4, v.T + 72)}};
    for (const auto& h : kHeader) EXPECT_EQ(ed.g->GetControlWithTag(h.tag)->GetRECT(), h.r) << h.tag << " scale " << scale;
  }
}

// The knob rows of the cards with a display column: the knobs fill their rows
// (at most 72 x 76, centred in their cell), one or two rows over the columns
// of the longest row, the drop-down row below.
TEST(FxPage, CardKnobAndDropDownRowsBesideTheDisplay) {
  FxEditor ed;
  RouteEveryCard(ed);
  VXFXRack& rack = ed.Rack();
  const struct {
    int slot;
    std::vector<std::vector<int>> rows;
    std::vector<int> drops; // empty: the card ends its row itself
  } kCards[] = {
      {3, {{103, 101, 102, 1127, 1123, 195, 196, 442}, {443, 706, 708, 709, 710, 711, 1283}}, {353, 451, 707, 263}},
      {4, {{14, 188, 189, 190, 351, 449}, {684, 685, 686, 687, 265, 477, 478}}, {191, 192, 241, 350, 688, 448, 266}},
      {5, {{13, 184, 1291, 185, 186, 187, 246, 464, 450, 1292, 656, 657}, {658, 659, 660, 661, 662, 663, 457, 1124, 466, 1125, 467, 479}}, {}},
      {7, {{107, 104, 105, 106, 1128, 445, 1282}}, {356, 444, 264, 1290}},
      {10, {{249, 247, 248, 689, 690, 691}, {693, 694, 695, 725, 727}}, {358, 692, 724, 726}},
      {11, {{251, 250, 698, 699, 700, 730, 731}}, {355, 696, 697}},
      {12, {{234, 228, 229, 230, 231, 232, 233, 714}, {715, 716, 717, 719, 732, 733, 1117, 713}}, {235, 712, 718, 237}},
  };
  const auto home = [&rack](int param) {
    IControl* c = vxfx::byParam(&rack, param);
    return c ? rack.homes[static_cast<std::size_t>(rack.IndexOf(c))] : IRECT();
  };
  for (const auto& card : kCards) {
    const IRECT p = rack.homes[static_cast<std::size_t>(rack.refs.cards[static_cast<std::size_t>(card.slot)].panel)];
    const float top = p.T + 20, bottom = p.B - 6 - 22 - 4;
    const float rh = (bottom - top) / static_cast<float>(card.rows.size());
    const float x0 = p.L + 6, x1 = p.R - 0.26f * p.W() - 12;
    const float c = std::min((x1 - x0) / static_cast<float>(card.rows[0].size()), 110.0f);
    for (std::size_t row = 0; row < card.rows.size(); ++row)
      for (std::size_t col = 0; col < card.rows[row].size(); ++col) {
        const int param = card.rows[row][col];
        const IRECT k = home(param);
        EXPECT_FLOAT_EQ(k.H(), std::min(rh, 76.0f)) << "slot " << card.slot << " knob " << param;
        EXPECT_FLOAT_EQ(k.W(), std::min(c - 2, 72.0f)) << "slot " << card.slot << " knob " << param;
        EXPECT_FLOAT_EQ(k.MH(), top + rh * (static_cast<float>(row) + 0.5f)) << "slot " << card.slot << " knob " << param;
        EXPECT_NEAR(k.MW(), x0 + c * (static_cast<float>(col) + 0.5f), 1e-3f) << "slot " << card.slot << " knob " << param;
      }
    const float dc = std::min((x1 - x0) / static_cast<float>(std::max<std::size_t>(1, card.drops.size())), 170.0f);
    for (std::size_t j = 0; j < card.drops.size(); ++j) {
      const IRECT d = home(card.drops[j]);
      const float l = x0 + dc * static_cast<float>(j);
      EXPECT_NEAR(d.L, l + 2, 1e-3f) << "slot " << card.slot << " drop-down " << card.drops[j];
      EXPECT_NEAR(d.R, l + dc - 2, 1e-3f) << "slot " << card.slot << " drop-down " << card.drops[j];
      EXPECT_FLOAT_EQ(d.T, p.B - 28) << "slot " << card.slot << " drop-down " << card.drops[j];
      EXPECT_FLOAT_EQ(d.B, p.B - 6) << "slot " << card.slot << " drop-down " << card.drops[j];
    }
  }
}

// The equalizer's right column and band buttons, the distortion's three
// displays and band meter: each at its place on its card.
TEST(FxPage, TheEqualizerAndDistortionColumnsSitAtTheirPlaces) {
  FxEditor ed;
  RouteEveryCard(ed);
  VXFXRack& rack = ed.Rack();
  const auto card = [&rack](int slot) { return rack.homes[static_cast<std::size_t>(rack.refs.cards[static_cast<std::size_t>(slot)].panel)]; };
  const auto home = [&rack](const IControl* c) { return c ? rack.homes[static_cast<std::size_t>(rack.IndexOf(c))] : IRECT(); };
  const auto nth = [&rack](auto* type, int n) -> IControl* {
    for (int i = 0; i < rack.NChildren(); ++i)
      if (dynamic_cast<decltype(type)>(rack.GetChild(i)) && n-- == 0) return rack.GetChild(i);
    return nullptr;
  };
  const IRECT e = card(0);
  const struct {
    int param;
    IRECT r;
  } kEq[] = {{646, IRECT(e.R - 111, e.T + 42, e.R - 39, e.T + 118)},
             {647, IRECT(e.R - 111, e.T + 122, e.R - 39, e.T + 198)},
             {645, IRECT(e.R - 146, e.T + 206, e.R - 4, e.T + 228)},
             {648, IRECT(e.R - 146, e.T + 234, e.R - 4, e.T + 256)}};
  for (const auto& k : kEq) EXPECT_EQ(home(vxfx::byParam(&rack, k.param)), k.r) << k.param;
  const float bc = (e.W() - 162.0f) / 8.0f;
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(home(vxfx::byParam(&rack, 589 + 7 * i)),
              IRECT(e.L + 7 + static_cast<float>(i) * bc, e.B - 28, e.L + 1 + static_cast<float>(i + 1) * bc, e.B - 6))
        << "band " << i;
  const IRECT d = card(1);
  const float third = (d.H() - 34.0f) / 3.0f;
  EXPECT_EQ(home(nth(static_cast<VXDistCurveDisplay*>(nullptr), 0)), IRECT(d.R - 179, d.T + 28, d.R - 89, d.T + 26 + third));
  EXPECT_EQ(home(nth(static_cast<VXDistFilterDisplay*>(nullptr), 0)),
            IRECT(d.R - 179, d.T + 30 + third, d.R - 89, d.T + 26 + 2 * third));
  EXPECT_EQ(home(nth(static_cast<VXDistSpectrumDisplay*>(nullptr), 0)), IRECT(d.R - 179, d.T + 30 + 2 * third, d.R - 89, d.B - 6));
  EXPECT_EQ(home(nth(static_cast<VXGRMeter3Band*>(nullptr), 1)), IRECT(d.R - 84, d.T + 28, d.R - 6, d.B - 6));
}

TEST(FxPage, TheRackScrollsParksSmallChildrenAndClipsTallOnes) {
  FxEditor ed;
  RouteEveryCard(ed);
  VXFXRack& rack = ed.Rack();
  ASSERT_GT(rack.maxScroll, 1000.0f);
  const float clipTop = rack.viewport.T + rack.headerInset;
  const auto check = [&](const char* when) {
    for (std::size_t i = 0; i < rack.homes.size(); ++i) {
      if (!rack.managed[i]) continue;
      IControl* c = rack.GetChild(static_cast<int>(i));
      if (c->IsHidden()) continue;
      // Every child keeps its own height; a tall one partly out of view
      // shows (draws and takes the mouse) only inside the viewport.
      const IRECT r = c->GetVisibleRECT();
      EXPECT_GE(r.T, clipTop - 0.5f) << when << " child " << i;
      EXPECT_LE(r.B, rack.viewport.B + 0.5f) << when << " child " << i;
      EXPECT_FLOAT_EQ(c->GetRECT().H(), rack.homes[i].H()) << when << " child " << i;
      if (rack.homes[i].H() <= VXFXRack::kSmallChild) {
        EXPECT_FLOAT_EQ(r.H(), rack.homes[i].H()) << when << " child " << i;
      }
      // Above the header's edge the pointer reaches the header, never the child.
      if (c->GetRECT().T < clipTop - 2.0f && !c->GetIgnoreMouse()) {
        EXPECT_NE(ed.g->GetMouseControl(c->GetRECT().MW(), clipTop - 1.0f, false), c) << when << " child " << i;
      }
    }
  };
  check("top");
  // The wheel over empty rack area moves 40 px a step; over a card 120 px.
  const float x = rack.viewport.R - 2, yy = rack.viewport.B - 2;
  rack.OnMouseWheel(x, yy, IMouseMod(), -1.0f);
  EXPECT_FLOAT_EQ(rack.scroll, 40.0f);
  const IRECT card = ed.Panel(ed.Order()[0] == 17 ? 17 : ed.Order()[0])->GetRECT();
  RunScript(*ed.plug, ed.dir.path(), "WHEEL " + At(card.R - 4, card.B - 3) + " -1\nWAIT 2\n");
  EXPECT_FLOAT_EQ(rack.scroll, 160.0f);
  check("scrolled");
  // The wheel over a knob scrolls too and leaves its value alone.
  const double threshold = ed.plug->GetParam(1145)->Value();
  rack.ScrollTo(0.0f);
  IControl* knob = vxfx::byParam(&rack, 1145);
  ASSERT_TRUE(Shown(knob));
  RunScript(*ed.plug, ed.dir.path(), "WHEEL " + At(knob->GetRECT().MW(), knob->GetRECT().MH()) + " -1\nWAIT 2\n");
  EXPECT_FLOAT_EQ(rack.scroll, 120.0f);
  EXPECT_EQ(ed.plug->GetParam(1145)->Value(), threshold);
  // The thumb follows a click on the track and the end stays in range.
  rack.ScrollTo(1e9f);
  EXPECT_FLOAT_EQ(rack.scroll, rack.maxScroll);
  check("bottom");
  // Hiding and showing the tab leaves out-of-view children hidden.
  rack.Hide(true);
  rack.Hide(false);
  check("shown again");
}

// The header's MASTER fader and peak meter lie inside the chain strip's
// rectangle and show over it: the fader's cap is drawn where its value puts
// it, both take the pointer, and the wheel over the fader scrolls the rack
// 120 px a step, never past its top, leaving the volume where it was.
TEST(FxPage, TheHeaderFaderAndPeakMeterShowAndTheFadersWheelScrollsTheRack) {
  FxEditor ed;
  RouteEveryCard(ed);
  VXFXRack& rack = ed.Rack();
  ASSERT_GT(rack.maxScroll, 400.0f);
  VXLevelFader* fader = nullptr;
  VXHPeakMeter* peaks = nullptr;
  for (int i = 0; i < rack.NChildren(); ++i) {
    if (!fader) fader = dynamic_cast<VXLevelFader*>(rack.GetChild(i));
    if (!peaks) peaks = dynamic_cast<VXHPeakMeter*>(rack.GetChild(i));
  }
  ASSERT_TRUE(Shown(fader));
  ASSERT_TRUE(Shown(peaks));
  ASSERT_EQ(fader->GetParamIdx(), vxfx::kParamVolume);
  for (IControl* c : {static_cast<IControl*>(fader), static_cast<IControl*>(peaks)})
    EXPECT_EQ(ed.g->GetMouseControl(c->GetRECT().MW(), c->GetRECT().MH()), c) << "the strip takes the pointer";
  const IRECT f = fader->GetRECT();
  const float capX = f.L + VXLevelFader::kTrackLeft + fader->TrackWidth() * static_cast<float>(fader->GetValue());
  EXPECT_EQ(testsupport::FramePixel(*ed.g, static_cast<int>(capX) + 2, static_cast<int>(f.MH()) - 4),
            testsupport::ColorWord(VXStyle::glFaderCap))
      << "the fader's cap is not drawn";
  const double volume = ed.plug->GetParam(vxfx::kParamVolume)->Value();
  const std::string at = At(f.MW(), f.MH());
  const struct {
    float from, notch, to;
  } kSteps[] = {{60.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 120.0f}, {120.0f, -2.0f, 360.0f}, {0.0f, 1.0f, 0.0f}};
  for (const auto& s : kSteps) {
    rack.ScrollTo(s.from);
    RunScript(*ed.plug, ed.dir.path(), "WHEEL " + at + " " + std::to_string(s.notch) + "\nWAIT 2\n");
    EXPECT_FLOAT_EQ(rack.scroll, s.to) << "from " << s.from << " by " << s.notch;
    EXPECT_EQ(ed.plug->GetParam(vxfx::kParamVolume)->Value(), volume) << "from " << s.from << " by " << s.notch;
  }
}

TEST(FxPage, TheWheelKeepsScrollingWhileDropDownsPassUnderAStillPointer) {
  FxEditor ed;
  RouteEveryCard(ed);
  VXFXRack& rack = ed.Rack();
  const auto isDrop = [](const IControl* c) {
    return dynamic_cast<const VXDropdownPilot*>(c) || dynamic_cast<const VXDropdownList*>(c) ||
           dynamic_cast<const VXTriggerDropdown*>(c);
  };
  std::vector<double> before;
  for (int i = 0; i < ed.plug->NParams(); ++i) before.push_back(ed.plug->GetParam(i)->Value());
  // Down the column of each drop-down of the first cards until one passes under the pointer.
  bool passed = false;
  for (int i = 0; i < rack.NChildren() && !passed; ++i) {
    const IControl* d = rack.GetChild(i);
    if (!isDrop(d) || d->IsHidden() || d->GetRECT().T > rack.viewport.B - 200) continue;
    rack.ScrollTo(0.0f);
    const float x = d->GetRECT().MW(), y = rack.viewport.B - 10;
    if (isDrop(ed.g->GetMouseControl(x, y))) continue;
    std::string wheel;
    for (int n = 0; n < 10; ++n) wheel += "WHEEL " + At(x, y) + " -1\n";
    RunScript(*ed.plug, ed.dir.path(), wheel + "WAIT 2\n", [&] { passed = passed || isDrop(ed.g->GetMouseControl(x, y)); });
    EXPECT_GT(rack.scroll, 0.0f);
  }
  ASSERT_TRUE(passed) << "no drop-down came under the pointer";
  for (int i = 0; i < ed.plug->NParams(); ++i) EXPECT_EQ(ed.plug->GetParam(i)->Value(), before[static_cast<std::size_t>(i)]) << i;
  // A pointer that rests on a drop-down before the wheel turns it.
  const IControl* drop = ed.g->GetMouseControl(0, 0);
  for (int i = 0; i < rack.NChildren() && !drop; ++i)
    if (const IControl* d = rack.GetChild(i); isDrop(d) && !d->IsHidden() && d->GetParamIdx() >= 0 &&
                                              ed.g->GetMouseControl(d->GetRECT().MW(), d->GetRECT().MH()) == d)
      drop = d;
  ASSERT_TRUE(drop);
  const int param = drop->GetParamIdx();
  const double was = ed.plug->GetParam(param)->Value();
  const std::string at = At(drop->GetRECT().MW(), drop->GetRECT().MH());
  RunScript(*ed.plug, ed.dir.path(), "WHEEL " + at + " -1\nWAIT 2\n");
  const double down = ed.plug->GetParam(param)->Value();
  RunScript(*ed.plug, ed.dir.path(), "WHEEL " + at + " 1\nWAIT 2\n");
  EXPECT_TRUE(down != was || ed.plug->GetParam(param)->Value() != down);
}

// The EQ graph that slides under a resting pointer takes no wheel of the
// gesture that scrolled it there, also after a pause: the page keeps
// scrolling and the bands keep their Q until the pointer is moved.
TEST(FxPage, AGraphScrolledUnderAStillPointerLeavesTheWheelToThePage) {
  FxEditor ed;
  RouteEveryCard(ed);
  VXFXRack& rack = ed.Rack();
  VXEqBandDisplay* eq = ed.Eq();
  ASSERT_NE(eq, nullptr);
  ASSERT_GT(rack.maxScroll, 400.0f);
  // The pointer rests mid-page beside the graph's path; the scroll that
  // brings the graph to it runs down or up, whichever side the graph is on.
  const IRECT home = rack.homes[static_cast<std::size_t>(rack.IndexOf(eq))];
  const float x = eq->GetRECT().MW(), y = rack.viewport.MH();
  const bool below = home.T > y + 10.0f;
  const float notch = below ? -1.0f : 1.0f;
  rack.ScrollTo(below ? 0.0f : std::min(rack.maxScroll, home.B - y + 40.0f));
  ed.g->Draw();
  ASSERT_NE(ed.g->GetMouseControl(x, y), eq);
  const std::string wheel = "WHEEL " + At(x, y) + (notch < 0 ? " -1" : " 1") + "\nWAIT 1\n";
  RunScript(*ed.plug, ed.dir.path(), "MOVE " + At(x, y) + "\nWAIT 2\n");
  std::vector<double> q;
  for (int b = 0; b < 8; ++b) q.push_back(ed.plug->GetParam(594 + 7 * b)->Value());
  bool under = false;
  for (int n = 0; n < 40 && !under; ++n) {
    RunScript(*ed.plug, ed.dir.path(), wheel);
    under = ed.g->GetMouseControl(x, y) == eq;
  }
  ASSERT_TRUE(under) << "the graph never came under the pointer";
  // A pause longer than any gesture timing, then ten more notches.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  const float scrolled = rack.scroll;
  for (int n = 0; n < 10; ++n) RunScript(*ed.plug, ed.dir.path(), wheel);
  EXPECT_NE(rack.scroll, scrolled) << "the page stopped scrolling";
  for (int b = 0; b < 8; ++b) EXPECT_EQ(ed.plug->GetParam(594 + 7 * b)->Value(), q[static_cast<std::size_t>(b)]) << b;
}

// ---- chain strip -------------------------------------------------------------------------------------

TEST(FxPage, TheChainStripSwitchesAndReordersAsOneUndoStepEach) {
  FxEditor ed;
  auto* strip = dynamic_cast<VXSignalChain*>(ed.g->GetControlWithTag(vxfx::kTagChainStrip));
  ASSERT_NE(strip, nullptr);
  ed.g->Draw();
  // With nothing routed ("No effects in the chain") a chip's click still
  // switches that effect, as one undo step, and opens nothing; the card's
  // power mark follows.
  {
    ASSERT_GT(strip->chipCount, 0);
    const int slot = strip->chipSlots[0];
    ASSERT_FALSE(strip->slotRouted(slot));
    const int param = vxfx::onParamOf(slot);
    const double on = ed.plug->GetParam(param)->Value();
    const int steps = ed.plug->undoRing().cursor();
    const int controls = ed.g->NControls();
    const IRECT c = strip->chipRects[0];
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + At(c.MW(), c.MH()) + "\nWAIT 30\n");
    EXPECT_NE(ed.plug->GetParam(param)->Value(), on);
    EXPECT_EQ(ed.plug->undoRing().cursor(), steps + 1);
    EXPECT_EQ(ed.g->NControls(), controls);
    auto* panel = dynamic_cast<VXPanel*>(ed.Rack().GetChild(ed.Rack().refs.cards[static_cast<std::size_t>(slot)].panel));
    ASSERT_TRUE(panel && panel->powerSource);
    EXPECT_EQ(panel->powerSource(), ed.plug->GetParam(param)->Value() >= 0.5);
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + At(c.MW(), c.MH()) + "\nWAIT 30\n");
    EXPECT_EQ(ed.plug->GetParam(param)->Value(), on);
  }
  RouteEveryCard(ed);
  ed.g->Draw();
  ASSERT_EQ(strip->chipCount, 16);
  // The strip sits 6 px in and at most 42 px high at the top of its frame;
  // the arp chip and the 16 effect chips share its width, 8 px apart.
  {
    const IRECT r = strip->GetRECT(), a = strip->stripArea;
    EXPECT_EQ(a, IRECT(r.L + 6, r.T + 2, r.R - 6, std::min(r.T + 44, r.B - 2)));
    const float w = (a.W() - 8) / 17, h = a.H() - 12, x0 = a.L + w + 8;
    EXPECT_EQ(strip->arpChip, IRECT(a.L + 1, a.T + 11, a.L + w - 1, a.T + 11 + h));
    for (int i : {0, 7, 15})
      EXPECT_EQ(strip->chipRects[static_cast<std::size_t>(i)],
                IRECT(x0 + static_cast<float>(i) * w + 1, a.T + 11, x0 + static_cast<float>(i + 1) * w - 1, a.T + 11 + h))
          << i;
  }
  // A click toggles exactly that effect's switch.
  const int slot0 = strip->chipSlots[0];
  const int onParam = vxfx::onParamOf(slot0);
  const double before = ed.plug->GetParam(onParam)->Value();
  int steps = ed.plug->undoRing().cursor();
  const IRECT c0 = strip->chipRects[0];
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + At(c0.MW(), c0.MH()) + "\nWAIT 30\n");
  EXPECT_NE(ed.plug->GetParam(onParam)->Value(), before);
  EXPECT_EQ(ed.plug->undoRing().cursor(), steps + 1);

  // Dragging chip 0 past the right end moves that effect to the last visible place.
  const auto order = ed.Order();
  steps = ed.plug->undoRing().cursor();
  const IRECT last = strip->chipRects[static_cast<std::size_t>(strip->chipCount - 1)];
  RunScript(*ed.plug, ed.dir.path(),
            "DOWN " + At(c0.MW(), c0.MH()) + "\nDRAG " + At(c0.MW() + 30, c0.MH()) + "\nDRAG " + At(last.R + 20, c0.MH()) +
                "\nUP " + At(last.R + 20, c0.MH()) + "\nWAIT 30\n");
  const auto moved = ed.Order();
  std::vector<int> want;
  for (int id : order)
    if (vxfx::visibleSlot(id) && id != slot0) want.push_back(id);
  want.push_back(slot0);
  std::vector<int> got;
  for (int id : moved)
    if (vxfx::visibleSlot(id)) got.push_back(id);
  EXPECT_EQ(got, want);
  EXPECT_EQ(moved[17], 14);
  EXPECT_EQ(moved[18], 13);
  EXPECT_EQ(ed.plug->undoRing().cursor(), steps + 1);
  // The cards follow: the moved effect's card is now the last one above the master card.
  VXFXRack& rack = ed.Rack();
  const float lastTop = rack.homes[static_cast<std::size_t>(rack.refs.cards[static_cast<std::size_t>(slot0)].panel)].T;
  for (int slot : got) {
    if (slot == slot0) continue;
    EXPECT_LT(rack.homes[static_cast<std::size_t>(rack.refs.cards[static_cast<std::size_t>(slot)].panel)].T, lastTop) << slot;
  }
  // Undo brings the old order back.
  RunScript(*ed.plug, ed.dir.path(), "UNDO\nWAIT 4\n");
  EXPECT_EQ(ed.Order(), order);
}

TEST(FxPage, TheArpChipRemembersWhichArpeggiatorsWereOn) {
  FxEditor ed;
  auto* strip = dynamic_cast<VXSignalChain*>(ed.g->GetControlWithTag(vxfx::kTagChainStrip));
  ASSERT_NE(strip, nullptr);
  const auto on = [&](int i) { return ed.plug->GetParam(vxfx::kArpOn[i])->Value() >= 0.5; };
  const struct {
    bool a1, a2;
  } kCases[] = {{true, true}, {false, true}, {false, false}};
  for (const auto& c : kCases) {
    ed.Set(vxfx::kArpOn[0], c.a1 ? 1 : 0);
    ed.Set(vxfx::kArpOn[1], c.a2 ? 1 : 0);
    strip->arpMemo = 0;
    strip->toggleArp();
    if (c.a1 || c.a2) {
      EXPECT_FALSE(on(0) || on(1));
      strip->toggleArp();
      EXPECT_EQ(on(0), c.a1);
      EXPECT_EQ(on(1), c.a2);
    } else {
      EXPECT_TRUE(on(0) && on(1));
    }
  }
  // The same through the mouse: a click on the arp chip switches them; a
  // press on it released beside it changes nothing.
  ed.g->Draw();
  const IRECT a = strip->arpChip;
  ASSERT_FALSE(a.Empty());
  ed.Set(vxfx::kArpOn[0], 1);
  ed.Set(vxfx::kArpOn[1], 0);
  const struct {
    const char* name;
    std::string script;
    bool a1, a2;
  } kMouse[] = {
      {"click", "CLICK " + At(a.MW(), a.MH()), false, false},
      {"released beside the chip", "DOWN " + At(a.MW(), a.MH()) + "\nUP " + At(a.R + 30, a.MH()), false, false},
      {"click again", "CLICK " + At(a.MW(), a.MH()), true, false},
  };
  for (const auto& m : kMouse) {
    SCOPED_TRACE(m.name);
    RunScript(*ed.plug, ed.dir.path(), m.script + "\nWAIT 3\n");
    EXPECT_EQ(on(0), m.a1);
    EXPECT_EQ(on(1), m.a2);
  }
}

// A chip is filled lit only while its effect is fed and on (under "FX All
// On"), and the arp chip only while it is fed and an arpeggiator that is on
// has a mode; an unfed chip keeps a bright name while its effect is on.
TEST(FxPage, TheChainStripLightsAChipOnlyWhileItIsFedAndOn) {
  FxEditor ed;
  auto* strip = dynamic_cast<VXSignalChain*>(ed.g->GetControlWithTag(vxfx::kTagChainStrip));
  ASSERT_NE(strip, nullptr);
  constexpr int kEqOn = 1340, kAllOn = 1355, kArpOsc1 = 883;
  const auto channels = [](std::uint32_t w) {
    return std::array<int, 3>{static_cast<int>(w >> 16 & 255), static_cast<int>(w >> 8 & 255), static_cast<int>(w & 255)};
  };
  const auto chipOf = [&](bool arp) {
    ed.g->Draw();
    if (arp) return strip->arpChip;
    for (int i = 0; i < strip->chipCount; ++i)
      if (strip->chipSlots[static_cast<std::size_t>(i)] == 0) return strip->chipRects[static_cast<std::size_t>(i)];
    return IRECT();
  };
  const struct {
    const char* name;
    std::vector<std::pair<int, double>> set;
    bool arp, lit, brightName;
  } kCases[] = {
      {"EQ unfed, on", {{kEqOsc1, 0}, {kEqOn, 1}, {kAllOn, 1}}, false, false, true},
      {"EQ unfed, off", {{kEqOn, 0}}, false, false, false},
      {"EQ fed, on", {{kEqOsc1, 1}, {kEqOn, 1}}, false, true, true},
      {"EQ fed, off", {{kEqOn, 0}}, false, false, false},
      {"EQ fed, on, FX All On off", {{kEqOn, 1}, {kAllOn, 0}}, false, false, false},
      {"EQ fed, on, FX All On back", {{kAllOn, 1}}, false, true, true},
      {"arp fed, on, mode Off", {{kArpOsc1, 1}, {vxfx::kArpOn[0], 1}, {vxfx::kArpOn[1], 0}, {vxfx::kArpMode[0], 0}}, true,
       false, false},
      {"arp fed, on, with a mode", {{vxfx::kArpMode[0], 1}}, true, true, true},
      {"arp fed, second one on without a mode", {{vxfx::kArpOn[0], 0}, {vxfx::kArpOn[1], 1}, {vxfx::kArpMode[1], 0}},
       true, false, false},
      {"arp unfed, on", {{kArpOsc1, 0}, {vxfx::kArpMode[1], 1}}, true, false, true},
  };
  const std::uint32_t litFill = testsupport::ColorWord(VXStyle::glChipOnFill);
  const std::uint32_t dimFill = testsupport::ColorWord(IColor(255, 38, 40, 48));
  ASSERT_NE(litFill, dimFill);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& [param, value] : c.set) ed.Set(param, value);
    const IRECT chip = chipOf(c.arp);
    ASSERT_FALSE(chip.Empty());
    // The fill above the name; the name's brightest pixel along its middle rows.
    const std::array<int, 3> fill = channels(testsupport::FramePixel(*ed.g, static_cast<int>(chip.MW()), static_cast<int>(chip.T) + 4));
    const std::array<int, 3> want = channels(c.lit ? litFill : dimFill);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fill[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)], 3) << k;
    int brightest = 0;
    for (std::uint32_t w : testsupport::FrameArea(*ed.g, IRECT(chip.L + 3, chip.MH() - 2, chip.R - 3, chip.MH() + 3)))
      for (int v : channels(w)) brightest = std::max(brightest, v);
    if (c.brightName)
      EXPECT_GE(brightest, 175);
    else
      EXPECT_LE(brightest, 150);
    // Right of the last chip lies the bare face, as above the chips.
    const IRECT last = strip->chipRects[static_cast<std::size_t>(strip->chipCount - 1)];
    const int beyond = static_cast<int>(strip->stripArea.R) + 2;
    EXPECT_EQ(testsupport::FramePixel(*ed.g, beyond, static_cast<int>(last.T) + 4),
              testsupport::FramePixel(*ed.g, beyond, static_cast<int>(strip->stripArea.T) + 5));
  }
}

// Where a chip is dropped decides its new place: on a chip, left of the
// first effect chip or past the last; a press that stays within 4 px is a
// click, and one that wanders off and comes back to its chip does nothing.
TEST(FxPage, TheChainStripMovesAChipToWhereItIsDropped) {
  FxEditor ed;
  auto* strip = dynamic_cast<VXSignalChain*>(ed.g->GetControlWithTag(vxfx::kTagChainStrip));
  ASSERT_NE(strip, nullptr);
  ed.g->Draw();
  ASSERT_GE(strip->chipCount, 8);
  const auto start = ed.Order();
  const auto visible = [&] {
    std::vector<int> v;
    for (int id : ed.Order())
      if (vxfx::visibleSlot(id)) v.push_back(id);
    return v;
  };
  const std::vector<int> before = visible();
  const auto moved = [&](int from, int to) {
    std::vector<int> v = before;
    const int id = v[static_cast<std::size_t>(from)];
    v.erase(v.begin() + from);
    v.insert(v.begin() + to, id);
    return v;
  };
  const auto chip = [&](int i) { return strip->chipRects[static_cast<std::size_t>(i)]; };
  const float y = chip(0).MH();
  const struct {
    const char* name;
    int from;
    std::vector<std::pair<float, float>> path; // pointer offsets after the press, or points when absolute
    bool absolute;
    std::vector<int> want;
    bool toggles;
  } kCases[] = {
      {"onto the first chip", 3, {{chip(0).MW(), y}}, true, moved(3, 0), false},
      {"over the arp chip", 3, {{strip->arpChip.MW(), y}}, true, moved(3, 0), false},
      {"onto a chip to the right", 1, {{chip(5).L + 2, y}}, true, moved(1, 5), false},
      {"a 3 px jitter", 2, {{3, 3}}, false, before, true},
      {"off by 6 px and back", 2, {{0, 6}, {0, 0}}, false, before, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ed.g->Draw();
    const IRECT from = chip(c.from);
    const int onParam = vxfx::onParamOf(strip->chipSlots[static_cast<std::size_t>(c.from)]);
    const double on = ed.plug->GetParam(onParam)->Value();
    std::string script = "DOWN " + At(from.MW(), from.MH()) + "\n";
    std::pair<float, float> at{from.MW(), from.MH()};
    for (const auto& [px, py] : c.path) {
      at = c.absolute ? std::pair{px, py} : std::pair{from.MW() + px, from.MH() + py};
      script += "DRAG " + At(at.first, at.second) + "\n";
    }
    RunScript(*ed.plug, ed.dir.path(), script + "UP " + At(at.first, at.second) + "\nWAIT 3\n");
    EXPECT_EQ(visible(), c.want);
    EXPECT_EQ(ed.plug->GetParam(onParam)->Value() != on, c.toggles);
    ed.Set(onParam, on);
    vxface::setFxOrder(*ed.plug, start.data(), static_cast<int>(start.size()));
  }
}

// A reorder is one undo step, and reorders that follow each other within
// the undo merge time make one step together, as a knob's turns do.
TEST(FxPage, QuickReordersOfTheChainStripShareOneUndoStep) {
  FxEditor ed;
  vxplatform::ManualUiClock clock;
  auto* strip = dynamic_cast<VXSignalChain*>(ed.g->GetControlWithTag(vxfx::kTagChainStrip));
  ASSERT_NE(strip, nullptr);
  ed.g->Draw();
  ASSERT_GE(strip->chipCount, 2);
  const auto dragFirstToLast = [&] {
    ed.g->Draw();
    const IRECT c0 = strip->chipRects[0], last = strip->chipRects[static_cast<std::size_t>(strip->chipCount - 1)];
    RunScript(*ed.plug, ed.dir.path(),
              "DOWN " + At(c0.MW(), c0.MH()) + "\nDRAG " + At(c0.MW() + 30, c0.MH()) + "\nDRAG " + At(last.R + 20, c0.MH()) +
                  "\nUP " + At(last.R + 20, c0.MH()) + "\nWAIT 3\n");
  };
  const auto start = ed.Order();
  const int steps = ed.plug->undoRing().cursor();
  dragFirstToLast();
  const auto once = ed.Order();
  ASSERT_NE(once, start);
  clock.advanceMs(100.0);
  dragFirstToLast();
  ASSERT_NE(ed.Order(), once);
  EXPECT_EQ(ed.plug->undoRing().cursor(), steps + 1) << "two drags 100 ms apart";
  clock.advanceMs(1000.0);
  dragFirstToLast();
  EXPECT_EQ(ed.plug->undoRing().cursor(), steps + 2) << "a drag a second later";
  RunScript(*ed.plug, ed.dir.path(), "UNDO\nWAIT 4\nUNDO\nWAIT 4\n");
  EXPECT_EQ(ed.Order(), start);
}

// ---- ADD FX and ARP --------------------------------------------------------------------------------------

TEST(FxPage, AddFxOpensTheRoutingOfAnEffectOrJumpsToAFedOne) {
  FxEditor ed;
  auto* add = dynamic_cast<VXFxAddButton*>(ed.g->GetControlWithTag(vxfx::kTagAddFx));
  ASSERT_NE(add, nullptr);
  const int before = ed.g->NControls();
  add->choose("Reverb");
  ASSERT_EQ(ed.g->NControls(), before + 1);
  auto* pop = dynamic_cast<VXMultiSelectPopup*>(ed.g->GetControl(ed.g->NControls() - 1));
  ASSERT_NE(pop, nullptr);
  EXPECT_EQ(pop->title, "Reverb  routing");
  std::vector<std::string> labels;
  for (const VXCheckRow& r : pop->rows) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"OSC 1", "OSC 2", "OSC 3", "Sampler", "Mini Sampler", "Master (whole mix)"}));
  // The arpeggiator's rows have neither the mini sampler nor the master.
  EXPECT_EQ(vxFxBindRows(kVXFxBindSlots[kNumBindSlots - 1]).size(), 4u);
  ed.g->RemoveControl(pop);

  // Fed only through its master route, the delay is ticked and the page jumps to it.
  ed.Set(kReverbOsc1, 1.0);
  ed.Set(kEqOsc1, 1.0);
  ed.Set(kDelayMaster, 1.0);
  EXPECT_TRUE(vxFxEntryFed(ed.plug.get(), kVXFxBindSlots[4]));
  VXFXRack& rack = ed.Rack();
  rack.ScrollTo(0.0f);
  add->choose("Delay");
  IControl* routing = ed.g->GetControlWithTag(110);
  const float margin = rack.homes[static_cast<std::size_t>(rack.IndexOf(routing))].T - rack.viewport.T - rack.scroll;
  EXPECT_TRUE(rack.scroll == rack.maxScroll || std::fabs(margin - (rack.headerInset + 4)) < 0.5f);
}

namespace {
// The RMS of the output over the last half of a second after a short note.
double TailRms(FxEditor& ed) {
  constexpr int kFrames = 64;
  std::vector<iplug::sample> a(kFrames), b(kFrames), l(kFrames), r(kFrames);
  iplug::sample* in[2] = {a.data(), b.data()};
  iplug::sample* out[2] = {l.data(), r.data()};
  const auto blocks = [&](int n, double* sum) {
    for (int i = 0; i < n; ++i) {
      ed.plug->AppProcess(in, out, kFrames);
      if (sum)
        for (int k = 0; k < kFrames; ++k) *sum += l[static_cast<std::size_t>(k)] * l[static_cast<std::size_t>(k)];
    }
  };
  RunScript(*ed.plug, ed.dir.path(), "NOTEON 60 110\nWAIT 1\n", [&] { blocks(1, nullptr); });
  blocks(150, nullptr);
  RunScript(*ed.plug, ed.dir.path(), "NOTEOFF 60\nWAIT 1\n", [&] { blocks(1, nullptr); });
  blocks(400, nullptr);
  double sum = 0.0;
  blocks(375, &sum);
  return std::sqrt(sum / (375.0 * kFrames));
}
} // namespace

// An effect hears either the sources ticked in its routing or the whole mix:
// ticking "Master (whole mix)" unticks its sources, and a source ticked
// afterwards unticks the master. The arpeggiator's routes touch no master.
TEST(FxPage, AnEffectTakesEitherItsSourcesOrTheWholeMix) {
  FxEditor ed;
  const auto on = [&ed](int p) { return ed.plug->GetParam(p)->Value() >= 0.5; };
  const auto tick = [&ed, &on](const VXFxBindSlotDef& def, int row, bool want) {
    auto* routing = dynamic_cast<VXMultiCheck*>(ed.g->GetControlWithTag(def.tag));
    ASSERT_NE(routing, nullptr) << def.name;
    ASSERT_LT(row, static_cast<int>(routing->rows.size())) << def.name;
    const VXCheckRow& r = routing->rows[static_cast<std::size_t>(row)];
    if (on(r.parameter) != want) vxToggleCheckRow(*routing, r);
  };
  constexpr int kMasterRow = 5;
  for (const VXFxBindSlotDef& def : kVXFxBindSlots) {
    if (def.slot < 0) continue;
    const int master = vxfx::masterRouteOf(def.slot);
    for (int row = 0; row < kMasterRow; ++row) tick(def, row, true);
    tick(def, kMasterRow, true);
    EXPECT_TRUE(on(master)) << def.name;
    for (int src : def.src) EXPECT_FALSE(on(src)) << def.name << " " << src;
    tick(def, 1, true);
    EXPECT_FALSE(on(master)) << def.name;
    EXPECT_TRUE(on(def.src[1])) << def.name;
    tick(def, kMasterRow, true);
  }
  const VXFxBindSlotDef& arp = kVXFxBindSlots[kNumBindSlots - 1];
  for (int row = 0; row < 4; ++row) tick(arp, row, true);
  for (const VXFxBindSlotDef& def : kVXFxBindSlots) {
    if (def.slot >= 0) {
      EXPECT_TRUE(on(vxfx::masterRouteOf(def.slot))) << def.name;
    }
  }
  for (int src : arp.src) {
    if (src != 0) {
      EXPECT_TRUE(on(src)) << src;
    }
  }
}

TEST(FxPage, AnEffectAddedWithAddFxIsHeardAndComesIntoView) {
  FxEditor ed;
  ed.plug->SetSampleRate(48000.0);
  ed.plug->SetBlockSize(64);
  ed.plug->OnReset();
  // Every other card is on the page, so the reverb's may start out of view.
  RouteEveryCard(ed);
  ed.Set(kReverbOsc1, 0.0);
  const double dry = TailRms(ed);
  VXFXRack& rack = ed.Rack();
  rack.ScrollTo(0.0f);
  auto* add = dynamic_cast<VXFxAddButton*>(ed.g->GetControlWithTag(vxfx::kTagAddFx));
  ASSERT_NE(add, nullptr);
  add->choose("Reverb");
  auto* pop = dynamic_cast<VXMultiSelectPopup*>(ed.g->GetControl(ed.g->NControls() - 1));
  ASSERT_NE(pop, nullptr);
  vxToggleCheckRow(*pop, pop->rows[0]);
  ed.g->RemoveControl(pop);
  RunScript(*ed.plug, ed.dir.path(), "WAIT 3\n");
  EXPECT_GT(ed.plug->GetParam(13)->Value(), 0.0) << "the reverb's mix";
  const IControl* card = ed.Panel(5);
  ASSERT_TRUE(Shown(card));
  EXPECT_GE(card->GetRECT().T, rack.viewport.T);
  EXPECT_LT(card->GetRECT().T, rack.viewport.B - 100.0f);
  const double wet = TailRms(ed);
  EXPECT_GT(wet, 10.0 * dry + 1e-4) << "dry " << dry << " wet " << wet;
}

// Every card whose wet amount starts at nothing gets a share of it when ADD
// FX routes a first source, and a slot switched off goes on, so choosing an
// effect is never silent.
TEST(FxPage, EveryEffectAddedWithAddFxStartsOnWithItsMixOpen) {
  FxEditor ed;
  auto* add = dynamic_cast<VXFxAddButton*>(ed.g->GetControlWithTag(vxfx::kTagAddFx));
  ASSERT_NE(add, nullptr);
  int checked = 0;
  for (const VXFxBindSlotDef& d : kVXFxBindSlots) {
    bool first = true;
    if (d.slot < 0) continue;
    const int on = vxfx::onParamOf(d.slot);
    if (on >= 0) ed.Set(on, 0.0);
    add->choose(d.name);
    auto* pop = dynamic_cast<VXMultiSelectPopup*>(ed.g->GetControl(ed.g->NControls() - 1));
    ASSERT_NE(pop, nullptr) << d.name;
    vxToggleCheckRow(*pop, pop->rows[0]);
    ed.g->RemoveControl(pop);
    RunScript(*ed.plug, ed.dir.path(), "WAIT 3\n");
    const IControl* panel = ed.Panel(d.slot);
    ASSERT_TRUE(Shown(panel)) << d.name;
    if (on >= 0) {
      EXPECT_EQ(ed.plug->GetParam(on)->Value(), 1.0) << d.name;
    }
    for (int i = 0; i < ed.Rack().NChildren(); ++i) {
      const auto* knob = dynamic_cast<const VXGLKnob3DShader*>(ed.Rack().GetChild(i));
      // The card's own wet amount (an extension's second Mix starts off with it).
      if (!knob || knob->caption != "Mix" || !panel->GetRECT().Contains(knob->GetRECT()) || !first) continue;
      first = false;
      const iplug::IParam* p = ed.plug->GetParam(knob->GetParamIdx());
      EXPECT_GT(p->Value(), p->GetMin()) << d.name << " " << p->GetName();
      ++checked;
    }
  }
  EXPECT_GE(checked, 14);
}

TEST(FxPage, ArpRoutesTheAudibleOscillatorsAndTurnsTheModeOn) {
  FxEditor ed;
  ed.Set(1337, 1);
  ed.Set(1338, 0);
  ed.Set(1339, 1);
  ed.Set(68, 0.5);
  ed.Set(43, 0);
  IControl* arp = ed.g->GetControlWithTag(vxfx::kTagArpButton);
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + At(arp->GetRECT().MW(), arp->GetRECT().MH()) + "\nWAIT 3\n");
  EXPECT_EQ(ed.plug->GetParam(883)->Value(), 1.0);
  EXPECT_EQ(ed.plug->GetParam(896)->Value(), 0.0);
  EXPECT_EQ(ed.plug->GetParam(909)->Value(), 1.0);
  EXPECT_EQ(static_cast<int>(ed.plug->GetParam(43)->Value()), 1);
  EXPECT_TRUE(dynamic_cast<VXFxArpButton*>(arp)->lit);
  EXPECT_TRUE(Shown(ed.Panel(vxfx::kArpCard)));
}

// What ARP routes when no oscillator is heard, and that an arpeggiator
// already fed keeps its routes and its mode.
TEST(FxPage, ArpFallsBackToTheSamplerOrOsc1AndLeavesAFedArpeggiatorAlone) {
  struct Case {
    const char* name;
    double on[3], level[3];
    int zones;
    int routedBefore; // -1: nothing routed
    std::array<double, 4> routes; // 883, 896, 909, 822 afterwards
    int mode;
    bool lit;
  };
  const Case cases[] = {
      {"OSC 1 silent, OSC 2 heard", {1, 1, 0}, {0, 4, 5}, 0, -1, {0, 1, 0, 0}, 1, true},
      {"nothing heard, no sample", {0, 0, 0}, {7, 4, 5}, 0, -1, {1, 0, 0, 0}, 1, true},
      {"nothing heard, a sample loaded", {1, 0, 0}, {0, 4, 5}, 1, -1, {0, 0, 0, 1}, 1, true},
      {"OSC 3 already routed, mode Off", {1, 1, 1}, {7, 4, 5}, 0, 909, {0, 0, 1, 0}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FxEditor ed;
    std::string set = "SET 43 0\n";
    for (int o = 0; o < 3; ++o)
      set += "SET " + std::to_string(1337 + o) + " " + std::to_string(c.on[o]) + "\nSET " + std::to_string(std::array{66, 61, 68}[o]) +
             " " + std::to_string(c.level[o]) + "\n";
    if (c.routedBefore >= 0) set += "SET " + std::to_string(c.routedBefore) + " 1\n";
    RunScript(*ed.plug, ed.dir.path(), set + "WAIT 2\n");
    if (c.zones > 0) {
      vxnode::PolySamplerLayer& layer = ed.plug->dsp().samplerLayer();
      vxnode::PolySamplerLayer::WriteLock write(layer);
      vxnode::PolySamplerLayer::ZoneArgs a;
      a.keyLo = a.keyHi = a.root = 60;
      layer.addZone(std::vector<float>(100, 0.1f), {}, a);
    }
    IControl* arp = ed.g->GetControlWithTag(vxfx::kTagArpButton);
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + At(arp->GetRECT().MW(), arp->GetRECT().MH()) + "\nWAIT 3\n");
    const int routes[4] = {883, 896, 909, 822};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ed.plug->GetParam(routes[i])->Value(), c.routes[static_cast<std::size_t>(i)]) << routes[i];
    EXPECT_EQ(static_cast<int>(ed.plug->GetParam(43)->Value()), c.mode);
    EXPECT_EQ(dynamic_cast<VXFxArpButton*>(arp)->lit, c.lit);
  }
}

// ---- cards -------------------------------------------------------------------------------------------

// Every parameter a card puts on screen has its control; the save list holds
// them all once, with the fixed extras, whether or not a card is shown.
TEST(FxPage, TheFxPresetListHoldsEveryParameterOfThePageOnce) {
  FxEditor ed;
  const std::vector<int> list = vxfx::fxPresetParams(ed.Rack());
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  for (int p : {2, 1355, 17, 179, 13, 184, 14, 188, 589, 592, 600, 644, 645, 648, 1129, 1204, 1398, 1434, 459, 476, 1276, 1278, 1280, 465,
                464, 479, 1290, 1380, 1382, 873, 1361, 883, 822, 292, 411, 177, 24})
    EXPECT_TRUE(std::binary_search(list.begin(), list.end(), p)) << p;
}

// SAVE FX keeps what the page binds and never shows (the voice filters'
// settings, the retired bypass switches) and LOAD FX brings it back, the
// filters' cutoffs with their models.
TEST(FxPage, SaveFxAndLoadFxBringBackTheFiltersAndSwitchesNoCardShows) {
  FxEditor ed;
  const int params[] = {22, 23, 238, 304, 305, 306, 333, 334, 335, 178, 25, 26, 177, 322, 24, 311, 362, 373};
  std::vector<double> saved, defaults;
  std::string set;
  for (int p : params) {
    const iplug::IParam* q = ed.plug->GetParam(p);
    defaults.push_back(q->GetDefault());
    // A value away from the default at either end of the range.
    const double v = q->FromNormalized(q->ToNormalized(q->GetDefault()) < 0.5 ? 0.8 : 0.2);
    set += "SET " + std::to_string(p) + " " + std::to_string(v) + "\n";
  }
  RunScript(*ed.plug, ed.dir.path(), set + "WAIT 2\n");
  for (int p : params) saved.push_back(ed.plug->GetParam(p)->Value());
  for (std::size_t i = 0; i < saved.size(); ++i) ASSERT_NE(saved[i], defaults[i]) << params[i];

  const std::string file = ed.dir.path() + "/filters.vxfxp";
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  ed.g->SetPromptProvider(prompts);
  const auto click = [&](int tag) {
    const IRECT r = ed.g->GetControlWithTag(tag)->GetRECT();
    prompts->PushPath(file);
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + At(r.MW(), r.MH()) + "\nWAIT 2\n");
  };
  click(vxfx::kTagSaveFx);
  ASSERT_EQ(prompts->Asked(), 1);
  std::string reset;
  for (std::size_t i = 0; i < saved.size(); ++i) reset += "SET " + std::to_string(params[i]) + " " + std::to_string(defaults[i]) + "\n";
  RunScript(*ed.plug, ed.dir.path(), reset + "WAIT 2\n");
  click(vxfx::kTagLoadFx);
  ASSERT_EQ(prompts->Asked(), 2);
  for (std::size_t i = 0; i < saved.size(); ++i)
    EXPECT_NEAR(ed.plug->GetParam(params[i])->Value(), saved[i], 1e-6 * std::max(1.0, std::fabs(saved[i]))) << params[i];
}

// A control bound to the wrong parameter leaves its own without a control
// and turns another one twice: each parameter of the rack has one control.
TEST(FxPage, EachParameterOfTheRackHasOneControl) {
  FxEditor ed;
  std::vector<std::pair<int, int>> bound; // (parameter, child)
  for (int i = 0; i < ed.Rack().NChildren(); ++i) {
    const IControl* c = ed.Rack().GetChild(i);
    for (int v = 0; v < c->NVals(); ++v)
      if (c->GetParamIdx(v) >= 0) bound.emplace_back(c->GetParamIdx(v), i);
  }
  ASSERT_GT(bound.size(), 300u);
  std::sort(bound.begin(), bound.end());
  // The master volume has its fader and its knob; an arpeggiator's latch its
  // pill and the drop-down of the second arpeggiator's table.
  const std::vector<int> twice = {2, 721, 1194};
  for (std::size_t i = 1; i < bound.size(); ++i)
    if (bound[i].first == bound[i - 1].first && std::find(twice.begin(), twice.end(), bound[i].first) == twice.end())
      ADD_FAILURE() << "parameter " << bound[i].first << " on children " << bound[i - 1].second << " and " << bound[i].second;
  // The compressor's stereo controls, where a slip once went unseen.
  const auto has = [&](int p) { return std::binary_search(bound.begin(), bound.end(), std::pair<int, int>{p, -1}, [](auto a, auto b) { return a.first < b.first; }); };
  for (int p : {585, 586, 587, 588}) EXPECT_TRUE(has(p)) << p;
}

// A card's control tip says what the card calls it: the compressor's mix is
// no "Sacred Comp" and the gate's hold no envelope stage. Every titled
// control of the rack reads its title, then the range its ends show.
TEST(FxPage, EachCardControlsTipReadsItsTitle) {
  FxEditor ed;
  struct Case {
    int param;
    const char* tip;
  };
  for (const Case& c : {Case{17, "Compressor Mix  ("}, Case{1150, "Gate Sidechain High-Pass  ("},
                        Case{1134, "Transient Link (Stereo)"}, Case{596, "EQ Band Enable"}, Case{1380, "Onset  ("},
                        Case{1461, "Rotary Mid Rate  ("}, Case{2, "Master Volume  ("}}) {
    const IControl* found = nullptr;
    for (int i = 0; i < ed.Rack().NChildren() && !found; ++i)
      if (ed.Rack().GetChild(i)->GetParamIdx() == c.param) found = ed.Rack().GetChild(i);
    ASSERT_NE(found, nullptr) << c.param;
    EXPECT_EQ(std::string(found->GetTooltip()).rfind(c.tip, 0), 0u) << c.param << ": " << found->GetTooltip();
  }
  int titled = 0;
  for (int i = 0; i < ed.Rack().NChildren(); ++i) {
    const IControl* k = ed.Rack().GetChild(i);
    const char* title = k->GetParamIdx() >= 0 ? vxTipTitleFor(k->GetParamIdx()) : nullptr;
    if (!title) continue;
    ++titled;
    EXPECT_EQ(std::string(k->GetTooltip()).rfind(title, 0), 0u) << k->GetParamIdx() << ": " << k->GetTooltip();
  }
  EXPECT_GT(titled, 200);
  // The multi-select rows and other tip readers take the same title.
  ASSERT_NE(vxTipFor(1148), nullptr);
  EXPECT_STREQ(vxTipFor(1148)->title, "Gate Hold");
}

// What the window shows after the click: the frame drawn from the controls
// the click made dirty, against a frame drawn whole.
TEST(FxPage, ClickingAllFxRedrawsTheCardsSwitchedOffAtOnce) {
  FxEditor ed;
  ed.Set(873, 1.0);  // OSC 1 into the reverb
  ed.Set(1405, 1.0); // and into the tremolo, whose card builds its own frame
  const auto caption = [&](int card) {
    const IRECT r = ed.Panel(card)->GetRECT();
    return testsupport::FrameArea(*ed.g, IRECT(r.L + 8.0f, r.T + 4.0f, r.L + 200.0f, r.T + 21.0f));
  };
  const IRECT pill = ed.g->GetControlWithTag(vxfx::kTagAllFx)->GetRECT();
  for (const double allOn : {0.0, 1.0}) {
    const auto before = std::array{caption(5), caption(9)};
    RunScript(*ed.plug, ed.dir.path(), testsupport::ScriptLine("CLICK", pill.MW(), pill.MH()) + "WAIT 2\n");
    ASSERT_EQ(ed.plug->GetParam(vxfx::kParamFxAllOn)->Value(), allOn);
    const auto shown = std::array{caption(5), caption(9)};
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    for (int k = 0; k < 2; ++k) {
      EXPECT_NE(shown[k], before[k]) << "card " << (k ? 9 : 5) << " all on " << allOn;
      EXPECT_EQ(shown[k], (k ? caption(9) : caption(5))) << "card " << (k ? 9 : 5) << " all on " << allOn;
    }
  }
}

TEST(FxPage, FxAllOffDrawsEverySlotCardSwitchedOff) {
  FxEditor ed;
  RouteEveryCard(ed);
  const auto off = [&](int card) {
    auto* p = dynamic_cast<VXPanel*>(ed.Panel(card));
    return p && p->powerSource && !p->powerSource();
  };
  EXPECT_FALSE(off(5));
  ed.Set(vxfx::kParamFxAllOn, 0.0);
  for (int card : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18}) EXPECT_TRUE(off(card)) << card;
  EXPECT_FALSE(off(vxfx::kMasterCard));
  EXPECT_FALSE(off(vxfx::kArpCard));
  EXPECT_EQ(ed.plug->GetParam(1345)->Value(), 1.0);
}

// A card is framed in its colour let through at 150 of 255 over the page:
// the compressor's orange (255, 140, 60) reads about (158, 90, 40), its hue kept.
TEST(FxPage, ACardIsFramedInItsColourHalfLetThrough) {
  FxEditor ed;
  ed.Set(872, 1.0); // OSC 1 into the compressor: its card is the first
  const IRECT r = ed.Panel(2)->GetRECT();
  ASSERT_FALSE(r.Empty());
  std::uint32_t best = 0;
  for (int x = static_cast<int>(r.L) - 1; x <= static_cast<int>(r.L) + 2; ++x) {
    const std::uint32_t px = testsupport::FramePixel(*ed.g, x, static_cast<int>(r.MH()));
    if ((px >> 16 & 0xFF) > (best >> 16 & 0xFF)) best = px;
  }
  const int red = best >> 16 & 0xFF, green = best >> 8 & 0xFF, blue = best & 0xFF;
  EXPECT_NEAR(red, 158, 20) << std::hex << best;
  EXPECT_NEAR(static_cast<double>(green) / red, 140.0 / 255.0, 0.12) << std::hex << best;
  EXPECT_LT(blue, green);
}

TEST(FxPage, CardRulesDimWhatHasNoEffect) {
  FxEditor ed;
  RouteEveryCard(ed);
  VXFXRack& rack = ed.Rack();
  const auto dimmed = [&](int p) { return vxfx::byParam(&rack, p)->IsDisabled(); };
  ed.Set(447, 1.0);
  for (int p : {184, 185, 656, 657, 658, 457, 246, 655, 450, 1292, 186, 1124, 659, 660, 464, 466, 467, 1291, 1125, 663})
    EXPECT_TRUE(dimmed(p)) << p;
  EXPECT_FALSE(dimmed(13));
  ed.Set(447, 0.0);
  ed.Set(466, 0.0);
  ed.Set(662, 0.5);
  EXPECT_FALSE(dimmed(184));
  EXPECT_TRUE(dimmed(1125));
  EXPECT_FALSE(dimmed(663));
  ed.Set(480, 1.0);
  EXPECT_TRUE(dimmed(179));
  EXPECT_FALSE(dimmed(573));
  ed.Set(480, 0.0);
  EXPECT_TRUE(dimmed(573));
  // "Rev IR Mix" waits for a response; one loaded brings it to life at half.
  EXPECT_TRUE(dimmed(479));
  const std::vector<float> click = {1.0f, 0.0f, 0.0f, 0.0f};
  ed.plug->loadReverbIrAsync(testsupport::writeWav(ed.dir.path() + "/ir.wav", click));
  for (int i = 0; i < 2000 && ed.plug->loadersInFlight().load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  RunScript(*ed.plug, ed.dir.path(), "WAIT 2\n");
  EXPECT_FALSE(dimmed(479));
  EXPECT_DOUBLE_EQ(ed.plug->GetParam(479)->Value(), 0.5);
  EXPECT_EQ(ed.plug->undoRing().current()->label, "Load IR");
  // "Clear" drops the response and closes its mix, which waits for the next one.
  ed.Rack().ScrollToChild(ed.Panel(5), -1.0f);
  RunScript(*ed.plug, ed.dir.path(), "WAIT 2\n");
  IControl* clear = vxdev::GuiScriptRunner::ControlByLabel(*ed.g, "Clear");
  ASSERT_NE(clear, nullptr);
  clear->OnMouseDown(clear->GetRECT().MW(), clear->GetRECT().MH(), IMouseMod(true));
  clear->OnMouseUp(clear->GetRECT().MW(), clear->GetRECT().MH(), IMouseMod(true));
  RunScript(*ed.plug, ed.dir.path(), "WAIT 2\n");
  EXPECT_DOUBLE_EQ(ed.plug->GetParam(479)->Value(), 0.0);
  EXPECT_TRUE(dimmed(479));
}

// The compressor and distortion cards dim what their modes take over: a
// sacred ratio sets the times, three bands set their own, an upward leg
// needs its cap, automatic make-up sets the make-up, mid/side leaves no
// stereo pair to link; a sacred curve or three typed bands set the type.
TEST(FxPage, CompressorAndDistortionCardsDimWhatTheirModesTakeOver) {
  ExpectDims({
      {"comp sacred", {{349, 1.0}}, {182, 180, 181, 183}, {179, 349}},
      {"comp three bands", {{349, 0.0}, {480, 1.0}}, {182, 349, 179, 180, 181}, {183, 481, 573}},
      {"comp single upward", {{480, 0.0}, {453, 2.0}}, {587, 1275, 1276, 1277, 481}, {1284, 182, 180, 181}},
      {"comp up and down", {{453, 3.0}}, {1277}, {587, 1284, 1275, 1276}},
      {"comp downward", {{453, 0.0}}, {1284, 1275}, {587}},
      {"comp auto makeup", {{436, 1.0}}, {437}, {}},
      {"comp manual makeup, mid side", {{436, 0.0}, {585, 1.0}}, {586}, {437}},
      {"comp stereo", {{585, 0.0}}, {}, {586}},
      {"comp three bands, downward", {{480, 1.0}}, {1277, 1278, 1279, 1280}, {481, 482, 567, 570, 573, 584}},
      {"comp three bands, up and down", {{453, 3.0}}, {}, {1277, 1278, 1279, 1280}},
      {"dist sacred", {{348, 1.0}}, {112, 439, 113}, {348, 15}},
      {"dist three typed bands", {{348, 0.0}, {670, 1.0}, {681, 1.0}, {682, 1.0}, {683, 1.0}}, {112, 348, 15}, {439, 113}},
      {"dist sacred, three typed bands", {{348, 1.0}}, {112, 348, 15}, {439, 113}},
      {"dist sacred, a band untyped", {{683, 0.0}}, {112, 439, 113, 15}, {348}},
  });
}

// "Delay Hold" freezes the loop, so what shapes new repeats has no effect;
// ping-pong feeds each side the other, so the cross feedback has none.
TEST(FxPage, TheDelayCardDimsWhatHoldAndPingPongLeaveWithoutEffect) {
  ExpectDims({
      {"hold", {{448, 1.0}}, {190, 241, 351, 350}, {14, 188, 189, 449, 684, 685, 686, 687, 688, 477, 478}},
      {"hold off", {{448, 0.0}}, {}, {190, 241, 351, 350}},
      {"ping pong", {{192, 1.0}}, {685}, {14, 188, 189, 190, 241, 684, 686, 687}},
      {"stereo", {{192, 0.0}}, {}, {685}},
  });
}

TEST(FxPage, LofiCardsDimByTheHostRateAndTheShifterMode) {
  FxEditor ed;
  VXFXRack& rack = ed.Rack();
  const auto dimmed = [&](int p) { return vxfx::byParam(&rack, p)->IsDisabled(); };
  // No downsampling at 48 kHz: Hold, Anti Alias and Stereo have nothing to act on.
  ed.plug->SetSampleRate(48000.0);
  ed.Set(247, 0.0);
  for (int p : {724, 726, 694}) EXPECT_TRUE(dimmed(p)) << p;
  // A relayout before the next idle tick (a chip dragged, a preset loaded)
  // keeps the host's rate: at 96 kHz they are live whatever "Crush SR" says.
  ed.plug->SetSampleRate(96000.0);
  vxlayout::applyFxRackRelayout(*ed.g);
  for (int p : {724, 726, 694}) EXPECT_FALSE(dimmed(p)) << p;
  ed.plug->SetSampleRate(44100.0);
  vxlayout::applyFxRackRelayout(*ed.g);
  for (int p : {724, 726, 694}) EXPECT_TRUE(dimmed(p)) << p;
  ed.Set(247, 0.2);
  for (int p : {724, 726, 694}) EXPECT_FALSE(dimmed(p)) << p;
  // Noise shaping needs crushing above its first step.
  ed.Set(248, 0.036);
  EXPECT_TRUE(dimmed(727));
  ed.Set(248, 0.04);
  EXPECT_FALSE(dimmed(727));

  // The shift modes have no carrier shape, sub or bell, and of the number
  // sets only "Tesla Track", which takes the frequency from the note.
  const struct {
    int shifter, sacred;
    bool shapeSubBell, sacredDim, freq;
  } kRing[] = {{1, 3, true, true, false}, {0, 5, false, false, true}, {2, 5, true, false, true}, {0, 3, false, false, false}};
  for (const auto& k : kRing) {
    ed.Set(697, k.shifter);
    ed.Set(355, k.sacred);
    for (int p : {696, 730, 731}) EXPECT_EQ(dimmed(p), k.shapeSubBell) << k.shifter << "/" << k.sacred << " " << p;
    EXPECT_EQ(dimmed(355), k.sacredDim) << k.shifter << "/" << k.sacred;
    EXPECT_EQ(dimmed(250), k.freq) << k.shifter << "/" << k.sacred;
  }
}

TEST(FxPage, AnUpperSplitReadsWholeHertzAtLeastFiftyAboveTheLower) {
  FxEditor ed;
  VXFXRack& rack = ed.Rack();
  const struct {
    double low, high;
    const char* shown;
  } kCases[] = {{900.0, 850.0, "950 Hz"}, {900.6, 850.0, "950 Hz"}, {250.0, 3000.7, "3000 Hz"}, {1000.9, 1050.5, "1050 Hz"}};
  // The compressor's and the distortion's split pairs.
  for (const auto& [low, high] : {std::pair{481, 482}, std::pair{671, 672}}) {
    auto* knob = dynamic_cast<VXGLKnob3DShader*>(vxfx::byParam(&rack, high));
    ASSERT_NE(knob, nullptr) << high;
    for (const auto& c : kCases) {
      ed.Set(low, c.low);
      ed.Set(high, c.high);
      EXPECT_EQ(knob->DevValueText(), c.shown) << high << ": " << c.low << " / " << c.high;
    }
  }
}

// ---- EQ ------------------------------------------------------------------------------------------------

TEST(FxPage, TheEqCurveShowsTheEnginesResponseAndAHandleDragIsOneStep) {
  FxEditor ed;
  ed.Set(kEqOsc1, 1.0);
  // Band 1: a +6 dB peak at 1 kHz; the others off.
  for (int b = 0; b < 8; ++b) ed.Set(589 + 7 * b, b == 0 ? 1.0 : 0.0);
  ed.Set(590, 0);
  ed.Set(592, 1000.0);
  ed.Set(593, 6.0);
  ed.Set(646, 0.0);
  ed.Set(1340, 1.0);
  ed.plug->SetSampleRate(48000.0);
  ed.plug->SetBlockSize(64);
  ed.plug->OnReset();
  // The equalizer designs its filters while sound passes through it.
  RunScript(*ed.plug, ed.dir.path(), "NOTEON 60 100\nWAIT 2\n", [&] { EditorAudioBlock(*ed.plug); });
  for (int i = 0; i < 400; ++i) EditorAudioBlock(*ed.plug);
  VXEqBandDisplay* eq = ed.Eq();
  ASSERT_NE(eq, nullptr);
  EXPECT_NEAR(eq->curveDbAt(1000.0f), 6.0f, 0.25f);
  EXPECT_NEAR(eq->curveDbAt(30.0f), 0.0f, 0.25f);
  const float engine = ed.plug->dsp().fxChain(0).eqSlot.eq.bandMagnitudeDb(0, 1000.0f);
  EXPECT_NEAR(eq->curveDbAt(1000.0f), engine, 0.05f);

  // Drag the handle up and right: frequency and gain move as one undo step.
  ed.g->Draw();
  float hx = 0.0f, hy = 0.0f;
  eq->handleOf(0, hx, hy);
  const VXEqBandDisplay::Plot p = eq->plot();
  const int steps = ed.plug->undoRing().cursor();
  RunScript(*ed.plug, ed.dir.path(),
            "DOWN " + At(hx, hy) + "\nDRAG " + At(hx + 20, hy - 10) + "\nDRAG " + At(p.xOf(4000.0f), p.yOf(12.0f)) + "\nUP " +
                At(p.xOf(4000.0f), p.yOf(12.0f)) + "\nWAIT 30\n");
  EXPECT_NEAR(ed.plug->GetParam(592)->Value(), 4000.0, 60.0);
  EXPECT_NEAR(ed.plug->GetParam(593)->Value(), 12.0, 0.2);
  EXPECT_EQ(ed.plug->undoRing().cursor(), steps + 1);
  // Past the plot's edges the drag stops at 20 kHz and +24 dB.
  eq->handleOf(0, hx, hy);
  RunScript(*ed.plug, ed.dir.path(),
            "DOWN " + At(hx, hy) + "\nDRAG " + At(p.R + 50, p.T - 50) + "\nUP " + At(p.R + 50, p.T - 50) + "\nWAIT 4\n");
  EXPECT_NEAR(ed.plug->GetParam(592)->Value(), 20000.0, 1.0);
  EXPECT_NEAR(ed.plug->GetParam(593)->Value(), 24.0, 0.01);
}

// The equalizer's spectrum is drawn smoothed across neighbouring bins: one
// loud bin shows as a hump of the same area, not as a one-pixel spike, and
// the hold line likewise.
TEST(FxPage, TheEqSpectrumDrawsALoneBinAsASmoothHump) {
  FxEditor ed;
  VXEqBandDisplay* eq = ed.Eq();
  ASSERT_NE(eq, nullptr);
  ASSERT_GE(eq->bins, 64);
  constexpr int kLoud = 40;
  eq->feeds.spectrum = [](int bin) { return bin == kLoud ? 1.0f : 0.0f; };
  eq->Draw(*ed.g);
  EXPECT_FLOAT_EQ(eq->falling[kLoud], 1.0f);
  for (const auto* shown : {&eq->shownFalling, &eq->shownPeaks}) {
    const auto& v = *shown;
    float area = 0.0f;
    for (float x : v) area += x;
    EXPECT_NEAR(area, 1.0f, 1e-4f);
    EXPECT_LT(v[kLoud], 0.5f);
    EXPECT_GT(v[kLoud - 1], 0.0f);
    EXPECT_FLOAT_EQ(v[kLoud - 1], v[kLoud + 1]);
    EXPECT_GT(v[kLoud], v[kLoud - 1]);
    EXPECT_FLOAT_EQ(v[kLoud - 30], 0.0f);
  }
  // The top bin is drawn too.
  const int top = eq->bins - 1;
  eq->feeds.spectrum = [top](int bin) { return bin == top ? 1.0f : 0.0f; };
  for (int i = 0; i < 400; ++i) eq->Draw(*ed.g); // the first hump falls away
  EXPECT_GT(eq->shownPeaks[static_cast<std::size_t>(top)], 0.2f);
  EXPECT_GT(eq->shownFalling[static_cast<std::size_t>(top)], 0.2f);
}

// A spectrum at full scale fills the plot from its left edge to its right
// edge, up to the top.
TEST(FxPage, TheEqSpectrumSpansThePlotFromEdgeToEdge) {
  FxEditor ed;
  ed.Set(kEqOsc1, 1.0);
  VXFXRack& rack = ed.Rack();
  VXEqBandDisplay* eq = ed.Eq();
  ASSERT_NE(eq, nullptr);
  rack.ScrollToChild(eq, -1.0f);
  eq->feeds.spectrum = [](int) { return 1.0f; };
  eq->SetDirty(false);
  ed.g->Draw();
  ASSERT_FALSE(eq->IsHidden());
  const VXEqBandDisplay::Plot p = eq->plot();
  const int y = static_cast<int>(p.T + 0.31f * (p.B - p.T));
  const std::uint32_t inside = testsupport::FramePixel(*ed.g, static_cast<int>(p.L + 0.5f * (p.R - p.L)), y);
  EXPECT_EQ(testsupport::FramePixel(*ed.g, static_cast<int>(p.L) + 1, y), inside);
  EXPECT_EQ(testsupport::FramePixel(*ed.g, static_cast<int>(p.R) - 2, y), inside);
  // The hold line runs along the top to the right edge too.
  const int top = static_cast<int>(p.T);
  const std::uint32_t line = testsupport::FramePixel(*ed.g, static_cast<int>(p.L + 0.5f * (p.R - p.L)), top);
  EXPECT_NE(line, inside);
  EXPECT_EQ(testsupport::FramePixel(*ed.g, static_cast<int>(p.R) - 2, top), line);
}

// A dragged band shows its bell in the next frame, also while no sound passes
// through the equalizer (which designs, and glides to, a band only as it
// plays); once it has played long enough the drawn curve is the one it sounds.
TEST(FxPage, TheEqCurveShowsADraggedBandInTheNextFrame) {
  FxEditor ed;
  ed.Set(kEqOsc1, 1.0);
  for (int b = 0; b < 8; ++b) ed.Set(589 + 7 * b, b == 0 ? 1.0 : 0.0);
  ed.Set(590, 0);
  ed.Set(592, 2000.0);
  ed.Set(593, 0.0);
  ed.Set(1340, 1.0);
  ed.plug->SetSampleRate(48000.0);
  ed.plug->SetBlockSize(64);
  ed.plug->OnReset();
  VXEqBandDisplay* eq = nullptr;
  for (int i = 0; i < ed.Rack().NChildren() && !eq; ++i) eq = dynamic_cast<VXEqBandDisplay*>(ed.Rack().GetChild(i));
  ASSERT_NE(eq, nullptr);
  ed.g->Draw();
  const auto drawnAt2k = [&] {
    const int j = static_cast<int>(std::lround((std::log10(2000.0) - 1.30103) / 3.0 * (VXEqBandDisplay::kCurvePoints - 1)));
    return eq->curve[static_cast<std::size_t>(j)];
  };
  EXPECT_NEAR(drawnAt2k(), 0.0f, 0.1f);
  float hx = 0.0f, hy = 0.0f;
  eq->handleOf(0, hx, hy);
  const VXEqBandDisplay::Plot p = eq->plot();
  RunScript(*ed.plug, ed.dir.path(), "DOWN " + At(hx, hy) + "\nDRAG " + At(hx, hy - 20) + "\n");
  EXPECT_GT(drawnAt2k(), 2.0f) << "the bell follows the drag";
  RunScript(*ed.plug, ed.dir.path(), "DRAG " + At(hx, p.yOf(12.0f)) + "\nUP " + At(hx, p.yOf(12.0f)) + "\nWAIT 1\n");
  ASSERT_NEAR(ed.plug->GetParam(593)->Value(), 12.0, 0.2);
  EXPECT_NEAR(drawnAt2k(), 12.0f, 0.3f);
  // Played until the equalizer has glided there, it sounds the bell drawn.
  RunScript(*ed.plug, ed.dir.path(), "NOTEON 60 100\nWAIT 2\n", [&] { EditorAudioBlock(*ed.plug); });
  for (int i = 0; i < 800; ++i) EditorAudioBlock(*ed.plug);
  EXPECT_NEAR(drawnAt2k(), ed.plug->dsp().fxChain(0).eqSlot.eq.bandMagnitudeDb(0, 2000.0f), 0.1f);
}

TEST(FxPage, TheEqCurveFollowsTheEqualizerOfTheChainItIsFedIn) {
  constexpr int kEqMaster = 1356;
  for (const int route : {kEqOsc1, kEqMaster}) {
    FxEditor ed;
    ed.Set(route, 1.0);
    for (int b = 0; b < 8; ++b) ed.Set(589 + 7 * b, b == 0 ? 1.0 : 0.0);
    ed.Set(590, 0);
    ed.Set(592, 1000.0);
    ed.Set(593, 12.6);
    ed.Set(1340, 1.0);
    ed.plug->SetSampleRate(48000.0);
    ed.plug->SetBlockSize(64);
    ed.plug->OnReset();
    RunScript(*ed.plug, ed.dir.path(), "NOTEON 60 100\nWAIT 2\n", [&] { EditorAudioBlock(*ed.plug); });
    for (int i = 0; i < 400; ++i) EditorAudioBlock(*ed.plug);
    VXEqBandDisplay* eq = nullptr;
    for (int i = 0; i < ed.Rack().NChildren() && !eq; ++i) eq = dynamic_cast<VXEqBandDisplay*>(ed.Rack().GetChild(i));
    ASSERT_NE(eq, nullptr);
    EXPECT_NEAR(eq->curveDbAt(1000.0f), 12.6f, 0.3f) << "route " << route;
    EXPECT_NEAR(eq->curveDbAt(30.0f), 0.0f, 0.3f) << "route " << route;
  }
}

TEST(FxPage, EqBandSelectionRebindsTheBandDropDowns) {
  FxEditor ed;
  ed.Set(kEqOsc1, 1.0);
  VXEqBandDisplay* eq = ed.Eq();
  ASSERT_NE(eq, nullptr);
  eq->onSelect(7);
  EXPECT_EQ(ed.g->GetControlWithTag(vxfx::kTagEqType)->GetParamIdx(), 639);
  EXPECT_EQ(ed.g->GetControlWithTag(vxfx::kTagEqSlope)->GetParamIdx(), 644);
  EXPECT_EQ(ed.g->GetControlWithTag(vxfx::kTagEqChannel)->GetParamIdx(), 640);
  EXPECT_EQ(std::string(dynamic_cast<ITextControl*>(ed.g->GetControlWithTag(vxfx::kTagEqCaption))->GetStr()), "Band 8");
  // The slope only means something for LP, HP and BP bands.
  ed.Set(639, 0);
  vxlayout::applyEqBandDim(*ed.g);
  EXPECT_TRUE(ed.g->GetControlWithTag(vxfx::kTagEqSlope)->IsDisabled());
  ed.Set(639, 4);
  vxlayout::applyEqBandDim(*ed.g);
  EXPECT_FALSE(ed.g->GetControlWithTag(vxfx::kTagEqSlope)->IsDisabled());
}

TEST(FxPage, EqSlopeIsLitOnlyForLowHighAndBandPassBands) {
  FxEditor ed;
  ed.Set(kEqOsc1, 1.0);
  VXEqBandDisplay* eq = ed.Eq();
  ASSERT_NE(eq, nullptr);
  IControl* slope = ed.g->GetControlWithTag(vxfx::kTagEqSlope);
  const struct {
    int type;
    bool lit;
  } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true}, {5, false}, {6, true}, {7, false}};
  eq->onSelect(3);
  for (const auto& k : cases) {
    ed.Set(611, k.type);  // band 4's type
    vxlayout::applyEqBandDim(*ed.g);
    EXPECT_EQ(slope->IsDisabled(), !k.lit) << "type " << k.type;
  }
  // Choosing another band re-runs the rule at once: an "LP" band lights the
  // slope, a "Notch" band dims it, before any idle tick.
  ed.Set(632, 3);  // band 7 "LP"
  ed.Set(604, 5);  // band 3 "Notch"
  eq->onSelect(6);
  EXPECT_FALSE(slope->IsDisabled());
  eq->onSelect(2);
  EXPECT_TRUE(slope->IsDisabled());
  // Bound below the first slope the rule leaves the drop-down alone.
  slope->SetParamIdx(594);
  ed.Set(604, 3);
  vxlayout::applyEqBandDim(*ed.g);
  EXPECT_TRUE(slope->IsDisabled());
}

// Whether the half of the EQ A/B pill (at r) under x is lit in the next frame.
bool EqAbHalfLit(FxEditor& ed, const IRECT& r, float x) {
  const std::uint32_t w = testsupport::FramePixel(*ed.g, static_cast<int>(x), static_cast<int>(r.T + 3));
  return (w & 0xFF) > 180u;
}

TEST(FxPage, EqAbStoresAndBringsBackSettingsAsOneStep) {
  FxEditor ed;
  ed.Set(kEqOsc1, 1.0);
  auto* ab = dynamic_cast<VXEqAB*>(ed.g->GetControlWithTag(vxfx::kTagEqAB));
  ASSERT_NE(ab, nullptr);
  const IRECT r = ab->GetRECT();
  const std::string clickA = "CLICK " + At(r.L + 3, r.MH()) + "\nWAIT 30\n", clickB = "CLICK " + At(r.R - 3, r.MH()) + "\nWAIT 30\n";
  ed.Set(593, 3.0);
  int steps = ed.plug->undoRing().cursor();
  // Both empty: B starts as a copy, nothing changes, no step.
  RunScript(*ed.plug, ed.dir.path(), clickB);
  EXPECT_EQ(ed.plug->eqAbMemory().active, 1);
  EXPECT_EQ(ed.plug->undoRing().cursor(), steps);
  ed.Set(593, -9.0);
  steps = ed.plug->undoRing().cursor();
  RunScript(*ed.plug, ed.dir.path(), clickA);
  EXPECT_DOUBLE_EQ(ed.plug->GetParam(593)->Value(), 3.0);
  EXPECT_EQ(ed.plug->undoRing().cursor(), steps + 1);
  RunScript(*ed.plug, ed.dir.path(), clickB);
  EXPECT_DOUBLE_EQ(ed.plug->GetParam(593)->Value(), -9.0);
  // The lit half is the memory in use.
  const auto lit = [&](float x) { return EqAbHalfLit(ed, r, x); };
  ab->SetDirty(false);
  EXPECT_TRUE(lit(r.R - 5));
  EXPECT_FALSE(lit(r.L + 5));
  // A click on the lit half does nothing; undo forgets both settings.
  RunScript(*ed.plug, ed.dir.path(), clickB);
  EXPECT_DOUBLE_EQ(ed.plug->GetParam(593)->Value(), -9.0);
  RunScript(*ed.plug, ed.dir.path(), "UNDO\nWAIT 4\n");
  EXPECT_EQ(ed.plug->eqAbMemory().active, 0);
  EXPECT_FALSE(ed.plug->eqAbMemory().filled[0] || ed.plug->eqAbMemory().filled[1]);
}

// A step back through the header's history forgets the compare without
// redrawing the page; the A/B pill still shows A lit at the next frame.
TEST(FxPage, EqAbShowsAForgottenCompareAtTheNextFrame) {
  FxEditor ed;
  ed.Set(kEqOsc1, 1.0);
  auto* ab = dynamic_cast<VXEqAB*>(ed.g->GetControlWithTag(vxfx::kTagEqAB));
  ASSERT_NE(ab, nullptr);
  const IRECT r = ab->GetRECT();
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + At(r.R - 3, r.MH()) + "\nWAIT 30\n");
  ASSERT_EQ(ed.plug->eqAbMemory().active, 1);
  // A change no control of the FX page shows, undone from the history list.
  constexpr int kOsc2Semi = 62;
  ed.Set(kOsc2Semi, 5.0);
  const auto lit = [&](float x) { return EqAbHalfLit(ed, r, x); };
  EXPECT_TRUE(lit(r.R - 5));
  ASSERT_TRUE(ed.plug->undoTo(ed.plug->undoRing().cursor() - 1));
  EXPECT_EQ(ed.plug->eqAbMemory().active, 0);
  EXPECT_TRUE(lit(r.L + 5));
  EXPECT_FALSE(lit(r.R - 5));
}

// ---- displays --------------------------------------------------------------------------------------------

TEST(FxDisplays, GainReductionBallisticsFallAndHoldByTheDraw) {
  float level = 0.0f, hold = 0.0f;
  int count = 0;
  vxGrBallistics(vxGrNormalise(30.0f), level, hold, count);
  EXPECT_FLOAT_EQ(level, 1.0f);
  EXPECT_FLOAT_EQ(vxGrNormalise(-3.0f), 0.0f);
  int draws = 1;
  for (; level > 0.0f && draws < 200; ++draws) vxGrBallistics(0.0f, level, hold, count);
  EXPECT_EQ(draws, 68);
  level = hold = 0.0f;
  count = 0;
  vxGrBallistics(1.0f, level, hold, count);
  for (int i = 0; i < 36; ++i) vxGrBallistics(0.0f, level, hold, count);
  EXPECT_FLOAT_EQ(hold, 1.0f);
  vxGrBallistics(0.0f, level, hold, count);
  EXPECT_NEAR(hold, 0.99f, 1e-6);
}

// The gate's meter keeps a short spike readable in its history trace after
// the bar has fallen back to rest: the trace lies between the well and the bar.
TEST(FxDisplays, AGainReductionSpikeStaysInTheTraceAfterTheBarFalls) {
  FxEditor ed;
  float reading = 20.0f;
  auto* meter = new VXGRMeter(IRECT(300, 300, 330, 520), [&reading] { return reading; }, "GR");
  ed.g->AttachControl(meter);
  const auto drawOnce = [&] {
    meter->SetDirty(false);
    ed.g->Draw();
  };
  drawOnce();
  reading = 0.0f;
  for (int i = 0; i < 80; ++i) drawOnce();  // the bar is empty after 67 draws
  const IRECT inner = meter->GetRECT().GetPadded(-4.0f);
  int trace = 0;
  for (std::uint32_t px : testsupport::FrameArea(*ed.g, inner)) {
    const int r = px >> 16 & 0xFF, b = px & 0xFF;
    // The trace's pale blue at alpha 70 over the dark well; the hold line is near white.
    if (b > 50 && b - r > 20) ++trace;
  }
  EXPECT_GT(trace, 10);
}

// The three-band meter shows one full-width "GR" column of the low band while
// "Comp Multiband" is off, reading no other band, and three side-by-side
// columns, each its own band's depth, while it is on.
TEST(FxDisplays, TheThreeBandMeterShowsOneOrThreeColumnsByTheMultibandSwitch) {
  FxEditor ed;
  constexpr int kMultiband = 480;
  int midReads = 0, highReads = 0;
  auto* meter = new VXGRMeter3Band(IRECT(300, 300, 396, 420), [] { return 20.0f; }, [&midReads] { ++midReads; return 10.0f; },
                                   [&highReads] { ++highReads; return 0.0f; });
  // What lies beside the meter, which it must leave as it is.
  const IRECT beside[2] = {IRECT(296, 300, 300, 420), IRECT(396, 300, 400, 420)};
  const std::vector<std::uint32_t> besideBefore[2] = {testsupport::FrameArea(*ed.g, beside[0]),
                                                      testsupport::FrameArea(*ed.g, beside[1])};
  ed.g->AttachControl(meter);
  // Whether the bar covers (x, y) at a share of the bars' height (301 .. 408).
  const auto lit = [&](float x, float share) {
    const std::uint32_t px = testsupport::FrameArea(*ed.g, IRECT(x, 301 + share * 107, x + 1, 302 + share * 107))[0];
    return std::max(px >> 16 & 0xFF, px >> 8 & 0xFF) > 60;
  };
  const auto draw = [&](double multiband) {
    ed.plug->GetParam(kMultiband)->Set(multiband);
    meter->SetDirty(false);
    ed.g->Draw();
  };
  draw(0.0);
  // One column: the low band's full bar reaches across to where the high column would stand.
  for (float x : {315.0f, 348.0f, 380.0f}) {
    EXPECT_TRUE(lit(x, 0.25f)) << x;
    EXPECT_TRUE(lit(x, 0.75f)) << x;
  }
  EXPECT_EQ(midReads + highReads, 0);
  draw(1.0);
  const struct {
    float x;
    bool upper, lower;
  } kColumns[] = {{315.0f, true, true}, {348.0f, true, false}, {380.0f, false, false}};
  for (const auto& c : kColumns) {
    EXPECT_EQ(lit(c.x, 0.25f), c.upper) << c.x;
    EXPECT_EQ(lit(c.x, 0.75f), c.lower) << c.x;
  }
  EXPECT_EQ(midReads, 1);
  EXPECT_EQ(highReads, 1);
  for (int side = 0; side < 2; ++side) EXPECT_EQ(testsupport::FrameArea(*ed.g, beside[side]), besideBefore[side]) << side;
  // A hidden meter asks for no frames.
  meter->Hide(true);
  EXPECT_FALSE(meter->IsDirty());
}

// The compressor's, the distortion's and the equaliser's displays read their
// effect's own analyser, and their reading keeps that analyser running: a
// note an octave and more higher, played after the first has sounded for two
// seconds, moves the spectrum up.
TEST(FxDisplays, TheEffectSpectraFollowTheSoundWhileTheyAreRead) {
  using Reader = float (vxapp::FxView::*)(int) const;
  struct Case {
    const char* name;
    int route, mix; // "OSC1→Comp" and the compressor's mix; "OSC1→Dist" and "Dist Mix"; "OSC1→EQ" and band 0 on
    Reader read;
    int bins;
  } cases[] = {
      {"compressor", 872, 17, &vxapp::FxView::compressorSpectrum, vxapp::FxView::kCompressorBins},
      {"distortion", 877, 245, &vxapp::FxView::distortionSpectrum, VXDistSpectrumDisplay::kBins},
      {"equaliser", 882, 589, &vxapp::FxView::eqSpectrum, vxapp::FxView::kEqSpectrumPoints},
  };
  for (const Case& c : cases) {
    FxEditor ed;
    ed.plug->SetSampleRate(48000.0);
    ed.plug->SetBlockSize(64);
    ed.plug->OnReset();
    ed.Set(c.route, 1.0);
    ed.Set(c.mix, 1.0);
    std::vector<iplug::sample> a(64), b(64), l(64), r(64);
    iplug::sample* in[2] = {a.data(), b.data()};
    iplug::sample* out[2] = {l.data(), r.data()};
    // The bins' centre of mass, read the way the display reads them.
    const auto centre = [&] {
      const vxapp::FxView fx(*ed.plug);
      double sum = 0.0, moment = 0.0;
      for (int i = 0; i < c.bins; ++i) {
        sum += (fx.*c.read)(i);
        moment += i * (fx.*c.read)(i);
      }
      EXPECT_EQ((fx.*c.read)(-1), 0.0f) << c.name;
      EXPECT_EQ((fx.*c.read)(c.bins), 0.0f) << c.name;
      return sum > 1e-4 ? moment / sum : -1.0;
    };
    // Blocks for a number of seconds, read every 16 blocks as a drawn display reads.
    const auto play = [&](const char* note, double seconds) {
      RunScript(*ed.plug, ed.dir.path(), std::string(note) + "\nWAIT 1\n", [&] { ed.plug->AppProcess(in, out, 64); });
      for (int i = 0; i < static_cast<int>(seconds * 750.0); ++i) {
        ed.plug->AppProcess(in, out, 64);
        if (i % 16 == 0) centre();
      }
      return centre();
    };
    const double low = play("NOTEON 48 110", 2.0);
    ASSERT_GT(low, 0.0) << c.name << ": the analyser shows the note";
    RunScript(*ed.plug, ed.dir.path(), "NOTEOFF 48\nWAIT 1\n", [&] { ed.plug->AppProcess(in, out, 64); });
    const double high = play("NOTEON 84 110", 0.5);
    EXPECT_GT(high, low + 3.0) << c.name << ": low " << low << " high " << high;
  }
}

// The compressor's lines stand where the compressor works: a macro routed
// to the threshold and to the high split moves them off the knobs' values,
// and the high split is drawn at least 50 Hz above the low one.
TEST(FxDisplays, TheCompressorLinesFollowWhatThePlayedSettingsAre) {
  FxEditor ed;
  ed.plug->SetSampleRate(48000.0);
  ed.plug->SetBlockSize(64);
  ed.plug->OnReset();
  VXCompSpectrumDisplay* d = nullptr;
  for (int i = 0; i < ed.Rack().NChildren() && !d; ++i) d = dynamic_cast<VXCompSpectrumDisplay*>(ed.Rack().GetChild(i));
  ASSERT_TRUE(d);
  std::vector<iplug::sample> a(64), b(64), l(64), r(64);
  iplug::sample* in[2] = {a.data(), b.data()};
  iplug::sample* out[2] = {l.data(), r.data()};
  const auto blocks = [&] {
    for (int i = 0; i < 8; ++i) ed.plug->AppProcess(in, out, 64);
  };
  ed.Set(179, -30.0); // "Comp Threshold"
  ed.Set(481, 900.0); // "Comp Xover Lo"
  ed.Set(482, 700.0); // "Comp Xover Hi"
  blocks();
  for (int band : {0, 1, 2}) EXPECT_NEAR(d->feeds.bandThreshold(band), -30.0f, 0.01f) << band;
  EXPECT_NEAR(d->feeds.xoverHigh(), 950.0f, 0.5f);
  EXPECT_EQ(d->feeds.mode(), 0);
  ed.plug->addExtraModSlot(12, vxmoddrag::paramToModDest(179), 0.5f); // Macro 1
  ed.plug->addExtraModSlot(12, vxmoddrag::paramToModDest(482), 0.5f);
  ed.Set(481, 200.0);
  ed.Set(46, 1.0); // "Macro 1"
  blocks();
  const vxnode::FxParams& played = ed.plug->dsp().fxParams();
  EXPECT_GT(d->feeds.bandThreshold(0), -29.0f) << "the macro raises the threshold";
  EXPECT_FLOAT_EQ(d->feeds.bandThreshold(0), played.compThresholdDb);
  EXPECT_GT(d->feeds.xoverHigh(), 760.0f);
  EXPECT_FLOAT_EQ(d->feeds.xoverHigh(), played.compXoverHiHz);
  EXPECT_DOUBLE_EQ(ed.plug->GetParam(179)->Value(), -30.0) << "the knob keeps its own value";
  // In three bands each band's own threshold.
  ed.Set(480, 1.0);
  ed.Set(573, -40.0);
  ed.Set(581, -12.0);
  blocks();
  EXPECT_EQ(d->feeds.mode(), 1);
  EXPECT_NEAR(d->feeds.bandThreshold(0), -40.0f, 0.01f);
  EXPECT_NEAR(d->feeds.bandThreshold(5), -12.0f, 0.01f);
}

// The card's overall gain-reduction meter reads the band that reduces most:
// in three bands with only the high band's threshold low, a bright note
// shows the high band's reduction there, not the idle low band's 0 dB; back
// in one band the meter follows the single compressor again.
TEST(FxDisplays, TheOverallGainReductionMeterReadsTheBandThatReducesMost) {
  FxEditor ed;
  ed.CompressOsc1();
  ed.Set(480, 1.0); // "Comp Multiband": 3-Band
  ed.Set(573, 0.0); // "Comp Lo Thresh"
  ed.Set(577, 0.0); // "Comp Mid Thresh"
  ed.Set(581, -60.0); // "Comp Hi Thresh"
  ed.Set(179, 0.0); // "Comp Threshold", the single compressor's
  ed.Play("NOTEON 84 110\nWAIT 1\n");
  ed.Process(750); // a second
  const vxapp::FxView fx(*ed.plug);
  const float high = fx.compressorBandReductionDb(2);
  ASSERT_GT(high, 6.0f) << "the high band compresses";
  EXPECT_LT(fx.compressorBandReductionDb(0), 1.0f) << "the low band hardly";
  EXPECT_GE(fx.compressorReductionDb(), high - 0.5f);
  // One band at a threshold the note stays below: nothing to show.
  ed.Set(480, 0.0);
  ed.Process(750);
  EXPECT_LT(fx.compressorReductionDb(), 1.0f);
}

// The display's axes: 60 Hz to 18 kHz across, -60 to 0 dB up; in three
// bands each threshold is drawn between its crossovers in its own colour.
TEST(FxDisplays, TheCompressorSpectrumDrawsItsThresholdsOnItsAxes) {
  FxEditor ed;
  float lowDb = -45.0f;
  VXCompSpectrumDisplay::Feeds f;
  f.bin = [](int) { return 0.0f; };
  f.bandThreshold = [&lowDb](int band) { return band == 0 ? lowDb : band == 1 ? -30.0f : -15.0f; };
  f.xoverLow = [] { return 600.0f; };
  f.xoverHigh = [] { return 6000.0f; };
  f.mode = [] { return 1; };
  auto* d = new VXCompSpectrumDisplay(IRECT(300, 300, 604, 424), std::move(f));
  ed.g->AttachControl(d);
  ed.g->Draw();
  const float x0 = 303, y0 = 303, W = 298, H = 118;
  const auto px = [&](float x, float y) {
    const std::uint32_t c = testsupport::FramePixel(*ed.g, static_cast<int>(x), static_cast<int>(y));
    return std::array<int, 3>{static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF)};
  };
  const auto yOf = [&](float db) { return y0 + H - H * (db + 60.0f) / 60.0f; };
  const auto xOf = [&](float hz) { return x0 + W * std::log10(hz / 60.0f) / std::log10(300.0f); };
  // Green below 600 Hz, amber between the crossovers, red above 6 kHz.
  const auto low = px(xOf(200.0f), yOf(-45.0f)), mid = px(xOf(1900.0f), yOf(-30.0f)), high = px(xOf(12000.0f), yOf(-15.0f));
  EXPECT_GT(low[1], 150);
  EXPECT_LT(low[0], 140);
  EXPECT_GT(mid[0], 180);
  EXPECT_GT(mid[1], 140);
  EXPECT_GT(high[0], 180);
  EXPECT_LT(high[1], 120);
  // The crossover line at 600 Hz: amber down the whole height.
  EXPECT_GT(px(xOf(600.0f), yOf(-55.0f))[0], 150);
  // A threshold edit redraws at once, without sound.
  lowDb = -20.0f;
  ed.g->Draw();
  EXPECT_GT(px(xOf(200.0f), yOf(-20.0f))[1], 150);
  EXPECT_LT(px(xOf(200.0f), yOf(-45.0f))[1], 100);
}

// The spectrum's level axis runs from -60 dB at the bottom to 0 dB at the
// top: -20 dB stands at two thirds, 0 dB and more at the top, -60 dB and
// silence at the bottom. A level rises at once and then falls 0.02 of full
// scale a draw, its peak 0.0035, so full scale is gone after 50 draws of
// silence while the peak still stands.
TEST(FxDisplays, TheCompressorSpectrumRisesAtOnceAndFallsAtItsRates) {
  FxEditor ed;
  std::array<float, 5> probe = {0.1f, 1.0f, 4.0f, 0.001f, 0.0f};
  float rest = 0.1f;
  bool silent = false;
  VXCompSpectrumDisplay::Feeds f;
  f.bin = [&](int i) { return silent ? 0.0f : i < 5 ? probe[static_cast<std::size_t>(i)] : rest; };
  auto* d = new VXCompSpectrumDisplay(IRECT(300, 300, 604, 424), std::move(f));
  ed.g->AttachControl(d);
  const auto draw = [&](int times) {
    for (int i = 0; i < times; ++i) {
      d->SetDirty(false);
      ed.g->Draw();
    }
  };
  draw(1);
  const float kLevel[5] = {2.0f / 3.0f, 1.0f, 1.0f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(d->smoothed[static_cast<std::size_t>(i)], kLevel[i], 1e-5f) << i;
  // Bins 10..31 all at -20 dB: the curve's core is flat at two thirds of the
  // plot's height, with the panel's dark ground above it.
  const float y0 = 303, H = 118, x = 303 + 20.5f * 298.0f / 32.0f;
  const auto red = [&](float y) {
    return static_cast<int>(testsupport::FramePixel(*ed.g, static_cast<int>(x), static_cast<int>(y)) >> 16 & 0xFF);
  };
  const float line = y0 + H - H * 2.0f / 3.0f;
  EXPECT_GT(red(line), 200) << "the curve at -20 dB";
  EXPECT_LT(red(line - 8), 100) << "nothing above it";
  silent = true;
  draw(10);
  EXPECT_NEAR(d->smoothed[1], 0.8f, 1e-4f);
  EXPECT_NEAR(d->peak[1], 1.0f - 0.035f, 1e-4f);
  EXPECT_NEAR(d->smoothed[0], 2.0f / 3.0f - 0.2f, 1e-4f);
  draw(40);
  EXPECT_NEAR(d->smoothed[1], 0.0f, 1e-4f) << "full scale falls in 50 draws";
  EXPECT_NEAR(d->peak[1], 1.0f - 50 * 0.0035f, 1e-3f);
  EXPECT_LT(red(line), 100) << "the curve has fallen from -20 dB";
}

// While the engine renders nothing the spectrum stands still: however much
// time passes it asks for no redraw, and a threshold, crossover or mode
// change asks for exactly one.
TEST(FxDisplays, TheCompressorSpectrumRedrawsOnlyForItsOverlayWhileTheEngineIsIdle) {
  FxEditor ed;
  vxplatform::ManualUiClock clock;
  float threshold = -18.0f, low = 250.0f;
  int mode = 0;
  VXCompSpectrumDisplay::Feeds f;
  f.bin = [](int) { return 0.5f; };
  f.bandThreshold = [&threshold](int) { return threshold; };
  f.xoverLow = [&low] { return low; };
  f.xoverHigh = [] { return 2500.0f; };
  f.mode = [&mode] { return mode; };
  auto* d = new VXCompSpectrumDisplay(IRECT(300, 300, 604, 424), std::move(f));
  ed.g->AttachControl(d);
  ed.g->Draw();
  d->IsDirty(); // the first ask takes the overlay's hash (all bits set before)
  const auto askAcross = [&](int ms) {
    int asks = 0;
    for (int t = 0; t < ms; t += 10) {
      clock.advanceMs(10);
      asks += d->IsDirty() ? 1 : 0;
    }
    return asks;
  };
  EXPECT_EQ(askAcross(200), 0) << "idle: no animation";
  const std::function<void()> edits[] = {[&] { threshold = -30.0f; }, [&] { low = 400.0f; }, [&] { mode = 1; }};
  for (const auto& edit : edits) {
    edit();
    EXPECT_EQ(askAcross(200), 1);
  }
}

// The distortion's curve follows the Drive knob over its whole range, 10^(1.5
// drive): at -1 the hard clipper is all but flat, at 0 the diagonal, at +1 a
// step. Its tone display puts 0 dB at two thirds of its height.
TEST(FxDisplays, TheDistortionDisplaysFollowDriveAndTone) {
  FxEditor ed;
  auto* curve = new VXDistCurveDisplay(IRECT(300, 300, 424, 424), 112, 15, 439);
  auto* tone = new VXDistFilterDisplay(IRECT(450, 300, 574, 400), 665, 666, 667, 668);
  ed.g->AttachControl(curve);
  ed.g->AttachControl(tone);
  // The row of the most orange pixel in a column of a display.
  const auto orangeRow = [&](IControl* c, float x) {
    c->SetDirty(false);
    ed.g->Draw();
    const IRECT& r = c->GetRECT();
    int best = -1, bestScore = 0;
    for (int y = static_cast<int>(r.T) + 3; y < static_cast<int>(r.B) - 3; ++y) {
      const std::uint32_t px = testsupport::FramePixel(*ed.g, static_cast<int>(x), y);
      const int score = static_cast<int>(px >> 16 & 0xFF) - static_cast<int>(px & 0xFF);
      if (score > bestScore) bestScore = score, best = y;
    }
    return best;
  };
  ed.Set(112, 2.0);  // "HardClip"
  ed.Set(439, 0.0);
  const float cy = 362.0f, hh = 59.0f, x = 362.0f + 0.5f * 59.0f;
  struct Case { double drive; float y; };
  for (const Case& c : {Case{-1.0, cy}, Case{0.0, cy - 0.5f * hh}, Case{1.0, cy - hh}}) {
    ed.Set(15, c.drive);
    EXPECT_NEAR(orangeRow(curve, x), c.y, 3.0f) << "drive " << c.drive;
  }
  // "None": a grey flat line; "Low Pass" at 1 kHz: 0 dB below the cutoff, far down above it.
  ed.Set(665, 0.0);
  tone->SetDirty(false);
  ed.g->Draw();
  const float y0 = 303.0f, H = 94.0f;
  const std::uint32_t flat = testsupport::FramePixel(*ed.g, 512, static_cast<int>(y0 + H / 3.0f));
  EXPECT_GT(flat & 0xFF, 60u) << "a grey line at 0 dB";
  ed.Set(665, 1.0);
  ed.Set(666, 1000.0);
  ed.Set(667, 0.0);
  ed.Set(668, 1.0);
  EXPECT_NEAR(orangeRow(tone, 460.0f), y0 + H / 3.0f, 2.5f);
  EXPECT_GT(orangeRow(tone, 568.0f), y0 + 0.8f * H);
}

// A character mode draws its own type with its fixed bias, whatever the type
// and bias knobs say, and in three bands the curve is the low band's: its
// type (or the main one for "Same") at its drive. Each setting draws the
// picture of its plain equivalent, and not the one its knobs alone would.
TEST(FxDisplays, TheDistortionCurveShowsTheCharacterModeAndTheLowBand) {
  FxEditor ed;
  const IRECT r(300, 300, 424, 424);
  auto* curve = new VXDistCurveDisplay(r, 112, 15, 439);
  ed.g->AttachControl(curve);
  using Settings = std::vector<std::pair<int, double>>;
  // Type "HardClip" at drive 0.4, no character mode, one band.
  const Settings base{{112, 2.0}, {15, 0.4}, {439, 0.0}, {348, 0.0}, {670, 0.0}, {681, 0.0}, {673, 0.0}};
  const auto picture = [&](const Settings& s) {
    for (const Settings& part : {base, s})
      for (const auto& [p, v] : part) ed.Set(p, v);
    curve->SetDirty(false);
    ed.g->Draw();
    return testsupport::FrameArea(*ed.g, r);
  };
  const auto differing = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF)) > 24) {
          ++n;
          break;
        }
    return n;
  };
  struct Case {
    const char* what;
    Settings set, equivalent, knobsAlone;
  };
  const Case cases[] = {
      {"Phi", {{348, 3.0}, {439, 0.5}}, {{112, 6.0}, {439, 0.162}}, {{439, 0.5}}},
      {"Fib", {{348, 1.0}, {439, -0.4}}, {{112, 9.0}, {439, 0.13}}, {{439, -0.4}}},
      {"Pi", {{348, 2.0}, {439, 0.3}}, {{112, 4.0}}, {{439, 0.3}}},
      {"Tesla", {{348, 4.0}}, {{112, 7.0}, {439, 0.09}}, {}},
      {"3-Band, Same", {{670, 1.0}, {673, 0.9}, {15, -0.5}}, {{15, 0.9}}, {{15, -0.5}}},
      {"3-Band, Cubic", {{670, 1.0}, {681, 4.0}, {673, 0.3}}, {{112, 3.0}, {15, 0.3}}, {{681, 4.0}, {673, 0.3}}},
  };
  for (const Case& c : cases) {
    const auto shown = picture(c.set);
    EXPECT_LE(differing(shown, picture(c.equivalent)), 2) << c.what;
    EXPECT_GE(differing(shown, picture(c.knobsAlone)), 30) << c.what;
  }
}

namespace {

// Pixels of a display drawn bright (any channel above 110): its picture, not
// its dark background, grid or outline.
int BrightPixels(FxEditor& ed, IControl* c, const IRECT& area) {
  c->SetDirty(false);
  ed.g->Draw();
  int n = 0;
  for (std::uint32_t px : testsupport::FrameArea(*ed.g, area))
    if (std::max({px >> 16 & 0xFF, px >> 8 & 0xFF, px & 0xFF}) > 110u) ++n;
  return n;
}

// A mini panel attached over the page with its effect's mix open.
template <class Mini>
Mini* Attached(FxEditor& ed, Mini* panel, int mix) {
  ed.g->AttachControl(panel);
  ed.Set(mix, 1.0);
  return panel;
}

} // namespace

// A mini panel pictures its effect only while the effect's mix lets it be
// heard; below 0.005 it shows its empty background.
TEST(FxDisplays, MiniPanelsPictureTheirEffectOnlyWithItsMixOpen) {
  FxEditor ed;
  const IRECT r(300, 300, 460, 380);
  struct Case { const char* name; VXFxMini* panel; int mix; };
  const Case cases[] = {
      {"reverb", new VXReverbMini(r, {184, 185, 186, 13}, IColor(255, 100, 180, 255)), 13},
      {"delay", new VXDelayMini(r, {188, 189, 14, 192}, IColor(255, 140, 220, 180)), 14},
      {"chorus", new VXChorusMini(r, {101, 102, 103, 195}, IColor(255, 100, 230, 180)), 103},
      {"flanger", new VXFlangerMini(r, {104, 105, 106, 107}, IColor(255, 180, 200, 255)), 107},
      {"phaser", new VXPhaserMini(r, {108, 109, 110, 111}, IColor(255, 200, 120, 255)), 111},
  };
  for (const Case& c : cases) {
    ed.g->AttachControl(c.panel);
    ed.Set(c.mix, 0.0);
    EXPECT_EQ(BrightPixels(ed, c.panel, r.GetPadded(-3.0f)), 0) << c.name;
    ed.Set(c.mix, 1.0);
    EXPECT_GT(BrightPixels(ed, c.panel, r.GetPadded(-3.0f)), 40) << c.name;
    c.panel->Hide(true);
  }
}

// The reverb panel's decay follows its size: a small room's tail has died
// away over the right half, where a large room's still stands.
TEST(FxDisplays, TheReverbPanelsTailFollowsItsSize) {
  FxEditor ed;
  const IRECT r(300, 300, 460, 380);
  auto* reverb = Attached(ed, new VXReverbMini(r, {184, 185, 186, 13}, IColor(255, 100, 180, 255)), 13);
  const IRECT right(r.MW(), r.T + 4, r.R - 5, r.B - 16);
  ed.Set(184, 0.1);
  const int small = BrightPixels(ed, reverb, right);
  ed.Set(184, 0.9);
  const int large = BrightPixels(ed, reverb, right);
  EXPECT_EQ(small, 0);
  EXPECT_GT(large, 20);
}

// The delay panel draws one tap per echo the feedback leaves above 4 %: one
// without feedback, seven at 0.618, all eight at 0.9.
TEST(FxDisplays, TheDelayPanelDrawsAnEchoPerTapTheFeedbackLeaves) {
  FxEditor ed;
  const IRECT r(300, 300, 460, 380);
  auto* delay = Attached(ed, new VXDelayMini(r, {188, 189, 14, 192}, IColor(255, 140, 220, 180)), 14);
  const float x0 = r.L + 6, x1 = r.R - 6;
  // In ping-pong the taps alternate above and below the centre, and each
  // pair shares one level: at 0.618 all eight stay above 4 %.
  // "Delay Hold" keeps every echo: all eight taps even without feedback.
  struct Case { double pingPong, feedback, hold; int taps; };
  const float c = (r.T + 3 + r.B - 3) / 2;
  for (const Case& k : {Case{0, 0.0, 0, 1}, Case{0, 0.618, 0, 7}, Case{0, 0.9, 0, 8}, Case{1, 0.618, 0, 8}, Case{0, 0.0, 1, 8}}) {
    ed.Set(192, k.pingPong);
    ed.Set(189, k.feedback);
    ed.Set(448, k.hold);
    int drawn = 0;
    for (int i = 0; i < 8; ++i) {
      const float x = x0 + (static_cast<float>(i) + 0.5f) * (x1 - x0) / 8.0f;
      if (BrightPixels(ed, delay, IRECT(x - 1, r.T + 4, x + 2, r.B - 4)) == 0) continue;
      ++drawn;
      if (k.pingPong != 0) {
        const int above = BrightPixels(ed, delay, IRECT(x - 1, r.T + 4, x + 2, c - 3));
        const int below = BrightPixels(ed, delay, IRECT(x - 1, c + 3, x + 2, r.B - 4));
        EXPECT_EQ(i % 2 == 0, above > below) << "tap " << i;
      }
    }
    EXPECT_EQ(drawn, k.taps) << "feedback " << k.feedback << " ping-pong " << k.pingPong << " hold " << k.hold;
  }
}

// The rotary panel: each band's bar rises with its level (-12 dB low, +12 dB
// near the top of its room), and each band's horn turns in a ring sized by
// the room under the bars.
TEST(FxDisplays, TheRotaryPanelShowsBandLevelsAndItsHornRings) {
  FxEditor ed;
  const IRECT r(300, 300, 540, 420);
  auto* rotary = new VXRotaryMini(r, IColor(255, 200, 120, 255));
  ed.g->AttachControl(rotary);
  ed.Set(1452, 100.0);  // the mix
  ed.Set(1469, -12.0);  // LO level
  ed.Set(1471, 12.0);   // HI level
  rotary->SetDirty(false);
  ed.g->Draw();
  const float x0 = r.L + 6, x1 = r.R - 6, top = r.T + 4, bottom = r.B - 4, W = x1 - x0, H = bottom - top;
  const float s = top + 0.4f * H, room = std::max(2.0f, s - (top + 12));
  // A pixel differs from the panel's background in its row (the background's gradient runs down).
  const auto marked = [&](float x, float y) {
    return testsupport::FramePixel(*ed.g, static_cast<int>(x), static_cast<int>(y)) !=
           testsupport::FramePixel(*ed.g, static_cast<int>(r.L + 3), static_cast<int>(y));
  };
  // The topmost row of a band's bar in a column: three marked rows in a run
  // (a grid line is thinner).
  const auto barTop = [&](float x) {
    for (int y = static_cast<int>(top + 12); y + 2 < static_cast<int>(s); ++y)
      if (marked(x, static_cast<float>(y)) && marked(x, y + 1.0f) && marked(x, y + 2.0f)) return static_cast<float>(y);
    return s;
  };
  const float xLow = x0 + 8, xHigh = x1 - 8;  // inside LO (below 250 Hz) and HI (above 2 kHz)
  EXPECT_NEAR(barTop(xLow), s - room * 0.15f, 2.0f);
  EXPECT_NEAR(barTop(xHigh), s - room * (24.0f * 0.85f / 24.0f + 0.15f), 2.0f);
  // The MID horn's ring, radius max(4, min(W / 6 - 6, (bottom - (s + 13)) / 2 - 2)), crosses
  // the diagonal up and left of its centre; half way in there is nothing.
  const float rho = std::max(4.0f, std::min(W / 6.0f - 6.0f, (bottom - (s + 13)) / 2.0f - 2.0f));
  const float cx = x0 + 1.5f * W / 3.0f, cy = (bottom + s + 13) / 2.0f;
  int ring = 0;
  for (float d = rho - 1.0f; d <= rho + 1.0f; d += 0.5f) ring += marked(cx - d * 0.7071f, cy - d * 0.7071f) ? 1 : 0;
  EXPECT_GT(ring, 0) << "the ring at radius " << rho;
  EXPECT_FALSE(marked(cx - rho * 0.35f, cy - rho * 0.35f));
  EXPECT_GT(rho, 10.0f);
}

// A band set to the random shape still draws its horn's dot inside its ring,
// at rest as in motion.
TEST(FxDisplays, TheRotaryPanelsRandomShapeDrawsItsHorn) {
  FxEditor ed;
  const IRECT r(300, 300, 540, 420);
  auto* rotary = new VXRotaryMini(r, IColor(255, 200, 120, 255));
  ed.g->AttachControl(rotary);
  ed.Set(1452, 100.0);  // the mix
  ed.Set(1458, 5.0);    // MID shape: random
  rotary->SetDirty(false);
  ed.g->Draw();
  const float x0 = r.L + 6, x1 = r.R - 6, top = r.T + 4, bottom = r.B - 4, W = x1 - x0, H = bottom - top;
  const float s = top + 0.4f * H;
  const float rho = std::max(4.0f, std::min(W / 6.0f - 6.0f, (bottom - (s + 13)) / 2.0f - 2.0f));
  const float cx = x0 + 1.5f * W / 3.0f, cy = (bottom + s + 13) / 2.0f;
  // Marked pixels inside the ring, away from its cross lines and the LO band's
  // label, which reaches into it.
  const float loLabel = x0 + 0.5f * W / 3.0f + rho + 3;
  int dot = 0;
  for (float dy = -rho + 2; dy <= rho - 2; dy += 1.0f)
    for (float dx = -rho + 2; dx <= rho - 2; dx += 1.0f) {
      if (std::fabs(dx) < 2.5f || std::fabs(dy) < 2.5f || dx * dx + dy * dy > (rho - 2) * (rho - 2)) continue;
      if (cx + dx >= loLabel && std::fabs(dy) <= 7.0f) continue;
      const int x = static_cast<int>(cx + dx), y = static_cast<int>(cy + dy);
      dot += testsupport::FramePixel(*ed.g, x, y) != testsupport::FramePixel(*ed.g, static_cast<int>(r.L + 3), y) ? 1 : 0;
    }
  EXPECT_GT(dot, 6);
}

// The bitcrusher preview quantises its test sine to Q levels: at full crush
// two bits (-1, -0.5, 0, 0.5, 1); "FibBits" takes the Fibonacci depth nearest
// the crush (0.9 gives 2 bits, 0.8 gives 3), any other mode the plain 16 - 14
// x crush (0.9 gives 3 bits). Every held value sits on one of Q + 1 levels,
// each of them is drawn, and risers join them.
TEST(FxDisplays, TheBitcrusherPreviewHoldsItsSineOnTheCrushedLevels) {
  const struct {
    double crush;
    double mode;  // "Crush Sacred": 0 "Free", 1 "FibBits", 2 "PiRate"
    int Q;
  } kCases[] = {{1.0, 0.0, 4}, {0.9, 2.0, 8}, {0.9, 1.0, 4}, {0.8, 1.0, 8}};
  FxEditor ed;
  const IRECT r(300, 300, 700, 460);
  auto* crush = new VXBitcrushPreview(r, {247, 248, 358}, IColor(255, 255, 110, 140));
  ed.g->AttachControl(crush);
  ed.Set(247, 0.0);
  const float c = r.T + 3 + (r.B - 3 - r.T - 3) / 2, amplitude = (r.B - 3 - r.T - 3) * 0.42f * 0.85f;
  for (const auto& k : kCases) {
    SCOPED_TRACE("crush " + std::to_string(k.crush) + " mode " + std::to_string(k.mode));
    ed.Set(248, k.crush);
    ed.Set(358, k.mode);
    crush->SetDirty(false);
    ed.g->Draw();
    const float step = amplitude / (static_cast<float>(k.Q) / 2.0f);
    std::set<int> levels;
    for (int y = static_cast<int>(r.T) + 3; y < static_cast<int>(r.B) - 3; ++y) {
      int bright = 0;
      for (std::uint32_t px : testsupport::FrameArea(*ed.g, IRECT(r.L + 3, static_cast<float>(y), r.R - 3, static_cast<float>(y + 1))))
        if ((px >> 16 & 0xFF) > 150u) ++bright;
      if (bright < 20) continue;  // a held value's run, not a step's riser
      const float level = (c - static_cast<float>(y) - 0.5f) / step;
      EXPECT_NEAR(level, std::round(level), 0.15f) << "row " << y;
      levels.insert(static_cast<int>(std::round(level)));
    }
    ASSERT_FALSE(levels.empty());
    // The risers join the held values: some column is lit over a whole step.
    int riser = 0;
    for (int x = static_cast<int>(r.L) + 4; x < static_cast<int>(r.R) - 4; ++x)
      for (int y = static_cast<int>(r.T) + 3, run = 0; y < static_cast<int>(r.B) - 3; ++y) {
        run = (testsupport::FramePixel(*ed.g, x, y) >> 16 & 0xFF) > 150u ? run + 1 : 0;
        riser = std::max(riser, run);
      }
    EXPECT_GE(static_cast<float>(riser), 0.8f * step);
    EXPECT_EQ(*levels.begin(), -k.Q / 2);
    EXPECT_EQ(*levels.rbegin(), k.Q / 2);
    EXPECT_EQ(static_cast<int>(levels.size()), k.Q + 1);
  }
}

// The ring-modulator preview draws k = 8n + 2 carrier cycles inside its
// one-cycle envelope, n the frequency's share of its 20 to 8000 Hz range (not
// of the knob's travel): at rest (phase 0) the product wave makes 2k - 1 lobes,
// the two beside the middle joining where envelope and carrier turn together.
TEST(FxDisplays, TheRingModPreviewsCarrierFollowsTheFrequency) {
  const struct {
    double hz;
    int cycles;
  } kCases[] = {{20.0, 2}, {4010.0, 6}, {8000.0, 10}};
  FxEditor ed;
  const IRECT r(300, 300, 700, 460);
  auto* ring = new VXRingModPreview(r, {250, 251, 696, 697}, IColor(255, 180, 255, 130));
  ed.g->AttachControl(ring);
  const float x0 = r.L + 3, x1 = r.R - 3, c = r.T + 3 + (r.B - 3 - r.T - 3) / 2;
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::to_string(k.hz) + " Hz");
    ed.Set(250, k.hz);
    ring->SetDirty(false);
    ed.g->Draw();
    // Each column's side of the centre line: the mean height of the wave's
    // bright pixels (the envelope, the glow and the grid are dimmer).
    int lobes = 0, side = 0;
    for (int x = static_cast<int>(x0) + 2; x < static_cast<int>(x1) - 2; ++x) {
      float sum = 0.0f;
      int n = 0;
      for (int y = static_cast<int>(r.T) + 3; y < static_cast<int>(r.B) - 3; ++y)
        if ((testsupport::FramePixel(*ed.g, x, y) >> 8 & 0xFF) > 140u) {
          sum += c - (static_cast<float>(y) + 0.5f);
          ++n;
        }
      if (n == 0 || std::fabs(sum / static_cast<float>(n)) < 1.5f) continue;
      const int s = sum > 0.0f ? 1 : -1;
      if (s != side) ++lobes;
      side = s;
    }
    EXPECT_NEAR(lobes, 2 * k.cycles - 1, 1);
  }
}

// ---- reference pictures ----------------------------------------------------------------------------------

namespace {

const IRECT kPageArea(4, 64, 1588, 838);

} // namespace

// The page with every card routed, at the top and scrolled to the end, in two
// themes, against the stored pictures. With CORVALITH_REF_OUT set the test
// writes the pictures there instead, to be looked at and stored.
TEST(FxPage, TwoThemesMatchTheirReferencePictures) {
  for (int theme : {0, 1}) {
    OpenEditor ed(false);
    vxprefs::setTheme(theme);
    vxprefs::setLastTab(kFxTab);
    ed.Open();
    std::string script;
    for (const VXFxBindSlotDef& d : kVXFxBindSlots)
      if (d.slot >= 0) script += "SET " + std::to_string(d.src[0]) + " 1\n";
    RunScript(*ed.plug, ed.dir.path(), script + "WAIT 3\n");
    VXFXRack* rack = vxlayout::fxRack(*ed.g);
    for (const char* where : {"top", "end"}) {
      if (std::string(where) == "end") rack->ScrollTo(rack->maxScroll);
      for (int i = 0; i < 3; ++i) ed.g->Draw();
      testsupport::ExpectMatchesReference(*ed.g, kPageArea, "fx", "fx_theme" + std::to_string(theme) + "_" + where + ".png");
    }
  }
}

// The EQ's summed curve is drawn in the theme's accent, also after a theme
// change with the page open: blue in Dark, amber in Solar, green in Emerald.
TEST(FxPage, TheEqCurveTakesTheThemesAccent) {
  OpenEditor ed(false);
  vxprefs::setTheme(0);
  vxprefs::setLastTab(kFxTab);
  ed.Open();
  RunScript(*ed.plug, ed.dir.path(), "SET " + std::to_string(kEqOsc1) + " 1\nWAIT 3\n");
  const std::uint32_t kAccent[] = {0x78C8FF, 0xFFB347, 0x3DDC97};
  const int kThemes[] = {0, 2, 3};
  for (int k = 0; k < 3; ++k) {
    vxprefs::setTheme(kThemes[k]);
    RunScript(*ed.plug, ed.dir.path(), "WAIT 5\n");
    VXEqBandDisplay* eq = nullptr;
    for (int i = 0; i < vxlayout::fxRack(*ed.g)->NChildren() && !eq; ++i) eq = dynamic_cast<VXEqBandDisplay*>(vxlayout::fxRack(*ed.g)->GetChild(i));
    ASSERT_NE(eq, nullptr);
    const VXEqBandDisplay::Plot p = eq->plot();
    // The flat curve crosses the middle of the plot on the 0 dB line: its brightest pixel there.
    std::uint32_t best = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      const std::uint32_t px = testsupport::FramePixel(*ed.g, static_cast<int>(p.L + p.R) / 2, static_cast<int>(p.midY) + dy);
      if ((px >> 8 & 0xFF) + (px >> 16 & 0xFF) + (px & 0xFF) > (best >> 8 & 0xFF) + (best >> 16 & 0xFF) + (best & 0xFF)) best = px;
    }
    // Its hue: each channel as a share of the strongest, as the accent's.
    const auto share = [](std::uint32_t c, int shift) {
      const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
      return static_cast<double>(c >> shift & 0xFF) / std::max({r, g, b, 1});
    };
    for (int shift : {16, 8, 0}) EXPECT_NEAR(share(best, shift), share(kAccent[k], shift), 0.08) << "theme " << kThemes[k] << std::hex << " pixel " << best;
  }
}
