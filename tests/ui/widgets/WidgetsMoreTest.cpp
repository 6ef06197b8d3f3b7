#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/graphics/IControls.h"
#include "framework/plugin/IParam.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/PlayingEditor.h"
#include <cstdlib>
#include "ui/widgets/VXBoxes.h"
#include "ui/widgets/VXChangeGate.h"
#include "ui/widgets/VXFaders.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXMeters.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSelectors.h"
#include "ui/widgets/VXSlider.h"
#include "ui/widgets/VXTabStrip.h"
#include "ui/editor/QualityMeter.h"
#include "ui/mod/ModMenu.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXSwitches.h"
#include "prefs/Theme.h"
#include <tuple>

using namespace iplug::igraphics;
using Editor = testsupport::OpenEditor;

namespace {
constexpr int kVolume = 2;
constexpr int kOsc1Semi = 275;      // -48..48 st
constexpr int kOsc1Pitch12 = 1449;  // -12..12 st
constexpr int kOsc1SubWave = 1472;  // Sine, Triangle, Saw, Square
constexpr int kOsc1KeyLo = 1435, kOsc1KeyHi = 1438;
constexpr int kOsc2EqMid = 1492;
constexpr std::int64_t kSecond = 1'000'000'000;
} // namespace

TEST(Meters, RiseAtOnceFallAndHoldPeaks) {
  EXPECT_FLOAT_EQ(vxmeter::position(-48.0f), 0.0f);
  EXPECT_FLOAT_EQ(vxmeter::position(6.0f), 1.0f);
  EXPECT_NEAR(vxmeter::position(0.0f), 0.82823956f, 1e-6);
  vxmeter::Ballistics m;
  m.step(0, 1.0f, 1.0f); // a full-scale sine: 0 dBFS, no clip
  EXPECT_FLOAT_EQ(m.level[0], 0.0f);
  EXPECT_FALSE(m.clip);
  m.step(kSecond / 4, 1.01f, 0.0f);
  EXPECT_TRUE(m.clip);

  vxmeter::Ballistics p;
  const float minus6 = std::pow(10.0f, -6.0f / 20.0f);
  p.step(0, minus6, minus6);
  std::int64_t t = 0;
  for (int i = 0; i < 4; ++i) p.step(t += kSecond / 4, 0.0f, 0.0f); // one second of silence
  EXPECT_NEAR(p.level[0], -30.0f, 1e-4);
  EXPECT_NEAR(p.peak[0], -6.0f, 1e-4);
  for (int i = 0; i < 4; ++i) p.step(t += kSecond / 4, 0.0f, 0.0f); // the hold ends at 1.5 s
  EXPECT_NEAR(p.peak[0], -6.0f - 20.0f * 0.5f, 1e-3);
  // A long stall counts as a quarter second.
  p.step(t += 10 * kSecond, 0.0f, 0.0f);
  EXPECT_NEAR(p.level[0], -49.0f, 1e-4);
  EXPECT_NEAR(p.peak[0], -21.0f, 1e-3);
}

TEST(Meters, ClickClearsTheLampAndTheInputMeterReportsVisibilityOnce) {
  Editor e;
  float feedL = 1.5f;
  auto* mini = new VXMiniMeter(IRECT(100, 100, 110, 160), [&](float& l, float& r) {
    l = feedL;
    r = 0.0f;
    feedL = 0.0f;
  });
  e.g->AttachControl(mini);
  e.g->Draw();
  EXPECT_TRUE(mini->meter.clip);
  e.g->OnMouseDown({IMouseInfo{105, 130, 0, 0, IMouseMod(true)}});
  EXPECT_FALSE(mini->meter.clip);

  std::vector<bool> reports;
  auto* page = new IContainerBase(IRECT(200, 100, 400, 200));
  e.g->AttachControl(page);
  auto* input = new VXInputMeter(IRECT(210, 110, 390, 130), nullptr, nullptr, [&](bool v) { reports.push_back(v); });
  page->AddChildControl(input);
  input->IsDirty();
  page->Hide(true);
  input->IsDirty();
  input->IsDirty();
  page->Hide(false);
  input->IsDirty();
  EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
}

TEST(Faders, DragTravelFineStepsWholeStepsAndWheel) {
  Editor e;
  auto* level = new VXLevelFader(IRECT(100, 300, 300, 320), kVolume, "MASTER");
  e.g->AttachControl(level);
  EXPECT_FLOAT_EQ(level->TrackWidth(), 88.0f);
  e.plug->GetParam(kVolume)->Set(0.0);
  level->SetValueFromDelegate(0.0);
  e.g->OnMouseDown({IMouseInfo{150, 310, 0, 0, IMouseMod(true)}});
  e.g->OnMouseDrag({IMouseInfo{194, 310, 44, 0, IMouseMod(true)}});
  EXPECT_NEAR(level->GetValue(), 0.5, 1e-9);
  e.g->OnMouseDrag({IMouseInfo{238, 310, 44, 0, IMouseMod(true, false, true)}});
  EXPECT_NEAR(level->GetValue(), 0.55, 1e-9);
  e.g->OnMouseUp({IMouseInfo{238, 310, 0, 0, IMouseMod(true)}});
  EXPECT_NEAR(e.plug->GetParam(kVolume)->Value(), 5.5, 1e-9);
  int wheels = 0;
  level->wheelHandler = [&](float) { ++wheels; };
  e.g->OnMouseWheel(150, 310, IMouseMod(), 1.0f);
  EXPECT_EQ(wheels, 1);
  EXPECT_NEAR(level->GetValue(), 0.55, 1e-9);
  e.g->OnMouseDblClick(150, 310, IMouseMod(true));
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kVolume)->Value(), 7.0);

  auto* mini = new VXMiniVFader(IRECT(400, 300, 420, 400), kOsc1Pitch12, "\u00B112", true);
  e.g->AttachControl(mini);
  mini->SetValueFromDelegate(0.0);
  e.g->OnMouseDown({IMouseInfo{410, 350, 0, 0, IMouseMod(true)}});
  e.g->OnMouseDrag({IMouseInfo{410, 330, 0, -20, IMouseMod(true)}});
  const double plain = e.plug->GetParam(kOsc1Pitch12)->Value();
  EXPECT_DOUBLE_EQ(plain, std::round(plain)); // whole semitones while dragging
  e.g->OnMouseDrag({IMouseInfo{410, 200, 0, -150, IMouseMod(true)}});
  e.g->OnMouseUp({IMouseInfo{410, 200, 0, 0, IMouseMod(true)}});
  EXPECT_DOUBLE_EQ(mini->GetValue(), 1.0);
  e.g->OnMouseWheel(410, 350, IMouseMod(), -7.5f); // one step whatever the delta
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kOsc1Pitch12)->Value(), 11.0);
  // Its ink: the default's marks on both sides of the well, the cap's grip
  // inside the cap. A pixel the fader leaves alone looks as with it hidden.
  mini->SetValueFromDelegate(1.0);
  const auto pixel = [&](bool shown, int x, int y) {
    mini->Hide(!shown);
    e.g->SetAllControlsDirty();
    return testsupport::FramePixel(*e.g, x, y);
  };
  const float cx = 410.0f, yd = 385.0f - 68.0f * 0.5f, yv = 317.0f;
  const struct {
    float x, y;
    bool inked;
  } kInk[] = {{cx - 7.0f, yd, true}, {cx + 7.0f, yd, true}, {cx + 7.0f, yd + 4.0f, false}, {cx + 6.0f, yv, true}, {cx + 10.5f, yv, false}};
  for (const auto& c : kInk) {
    const int x = static_cast<int>(c.x), y = static_cast<int>(c.y - 0.5f);
    EXPECT_EQ(pixel(true, x, y) != pixel(false, x, y), c.inked)
        << c.x - cx << "," << c.y;
  }
}

// A card's off mark follows its power source by itself, once per turn, and
// a quiet frame leaves it alone.
TEST(Panel, RedrawsOnceWhenItsPowerSourceTurns) {
  Editor e;
  bool on = true;
  auto* card = new VXPanel(IRECT(110, 110, 300, 300), VXStyle::cPanel, VXStyle::cPanelBord, 9.0f, 1.5f, "CARD");
  card->powerSource = [&on] { return on; };
  e.g->AttachControl(card);
  e.g->Draw();
  EXPECT_FALSE(card->IsDirty());
  for (const bool now : {false, true}) {
    on = now;
    EXPECT_TRUE(card->IsDirty()) << now;
    e.g->Draw();
    EXPECT_FALSE(card->IsDirty()) << now;
    EXPECT_FALSE(card->IsDirty()) << now;
  }
  card->Hide(true);
  on = false;
  EXPECT_FALSE(card->IsDirty());
}

TEST(Frames, PanelFramesTakeOverTheCardsBeforeThemAndTheEqFrameFollowsItsGains) {
  Editor e;
  auto* page = new IContainerBase(IRECT(100, 100, 600, 400));
  e.g->AttachControl(page);
  auto* early = new VXPanelFrames(IRECT(100, 100, 600, 400));
  page->AddChildControl(early);
  auto* card = new VXPanel(IRECT(110, 110, 300, 300), VXStyle::cPanel, VXStyle::cPanelBord);
  page->AddChildControl(card);
  EXPECT_FALSE(card->frameElsewhere); // a frames control before the cards changes nothing
  auto* frames = new VXPanelFrames(IRECT(100, 100, 600, 400));
  page->AddChildControl(frames);
  auto* late = new VXPanel(IRECT(310, 110, 500, 300), VXStyle::cPanel, VXStyle::cPanelBord);
  page->AddChildControl(late);
  EXPECT_TRUE(card->frameElsewhere);
  EXPECT_FALSE(late->frameElsewhere);
  e.g->Draw();
  EXPECT_EQ(frames->Panels(), (std::vector<VXPanel*>{card}));

  auto* eq = new VXOscEqFrame(IRECT(100, 450, 200, 500), 1);
  e.g->AttachControl(eq);
  e.g->Draw();
  EXPECT_FALSE(eq->lit);
  EXPECT_FALSE(eq->IsDirty());
  e.plug->GetParam(kOsc2EqMid)->Set(0.5);
  EXPECT_TRUE(eq->IsDirty());
  e.g->Draw();
  EXPECT_TRUE(eq->lit);
}

TEST(Boxes, OctaveSubWaveAndKeyRange) {
  for (auto [st, text] : {std::pair{-11, "0"}, std::pair{11, "0"}, std::pair{-12, "-1"}, std::pair{12, "+1"},
                          std::pair{48, "+4"}})
    EXPECT_EQ(VXOctaveBox::OctaveText(st), text) << st;
  for (auto [key, name] : {std::pair{0, "C-1"}, std::pair{60, "C4"}, std::pair{127, "G9"}})
    EXPECT_EQ(VXKeyRangeBox::noteName_(key), name);

  Editor e;
  auto* oct = new VXOctaveBox(IRECT(100, 100, 140, 170), kOsc1Semi, 0);
  e.g->AttachControl(oct);
  e.plug->GetParam(kOsc1Semi)->Set(40);
  const VXBoxGeometry geo(oct->GetRECT());
  oct->OnMouseDown(120, geo.box.T + 3, IMouseMod(true));
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kOsc1Semi)->Value(), 48.0);
  EXPECT_TRUE(oct->IsDirty()); // follows a change made elsewhere without being bound
  e.g->Draw();
  EXPECT_FALSE(oct->IsDirty());
  // An arrow greys at its own limit, and only there.
  oct->OnMouseOut();
  const auto arrows = [&](double semitones) {
    e.plug->GetParam(kOsc1Semi)->Set(semitones);
    e.g->SetAllControlsDirty();
    const int cx = static_cast<int>(geo.box.MW());
    return std::pair{testsupport::FramePixel(*e.g, cx, static_cast<int>(geo.box.T + 8.5f)),
                     testsupport::FramePixel(*e.g, cx, static_cast<int>(geo.box.B - 8.5f))};
  };
  const auto [upTop, downTop] = arrows(48);
  const auto [upMid, downMid] = arrows(0);
  const auto [upBottom, downBottom] = arrows(-48);
  EXPECT_NE(upTop, upMid);
  EXPECT_EQ(downTop, downMid);
  EXPECT_NE(downBottom, downMid);
  EXPECT_EQ(upBottom, upMid);
  EXPECT_EQ(upTop, downBottom) << "both greyed alike";

  auto* sub = new VXSubWaveBox(IRECT(200, 100, 240, 170), kOsc1SubWave);
  e.g->AttachControl(sub);
  sub->SetValueFromDelegate(1.0); // Square
  sub->OnMouseDown(220, 140, IMouseMod(true));
  EXPECT_EQ(sub->Shown(), 0);
  sub->OnMouseWheel(220, 140, IMouseMod(), 1.0f);
  EXPECT_EQ(sub->Shown(), 3);

  auto* hi = new VXKeyRangeBox(IRECT(300, 100, 350, 140), kOsc1KeyHi, kOsc1KeyLo, true, 0);
  e.g->AttachControl(hi);
  e.plug->GetParam(kOsc1KeyLo)->Set(60);
  e.plug->GetParam(kOsc1KeyHi)->Set(72);
  hi->SetValueFromDelegate(e.plug->GetParam(kOsc1KeyHi)->GetNormalized());
  hi->openMenu_(320, 120);
  ASSERT_EQ(hi->OctaveMenus().size(), 11u);
  EXPECT_FALSE(hi->Menu().GetItem(2)->GetEnabled()); // octave -1
  EXPECT_FALSE(hi->Menu().GetItem(6)->GetEnabled()); // octave 3
  EXPECT_TRUE(hi->Menu().GetItem(7)->GetEnabled());  // octave 4 holds C4
  EXPECT_TRUE(hi->OctaveMenus()[5]->GetItem(0)->GetEnabled());
  EXPECT_EQ(hi->OctaveMenus()[10]->NItems(), 8);
  // Dragging down stops at the partner.
  hi->OnMouseDown(320, 120, IMouseMod(true));
  hi->OnMouseDrag(320, 300, 0, 180, IMouseMod(true));
  hi->OnMouseUp(320, 300, IMouseMod(true));
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kOsc1KeyHi)->Value(), 60.0);
  // A low box's first menu item writes C-1.
  auto* lo = new VXKeyRangeBox(IRECT(300, 150, 350, 180), kOsc1KeyLo, kOsc1KeyHi, false, 0);
  e.g->AttachControl(lo);
  lo->SetValueFromDelegate(e.plug->GetParam(kOsc1KeyLo)->GetNormalized());
  lo->openMenu_(320, 160);
  lo->Menu().SetChosenItemIdx(0);
  lo->OnPopupMenuSelection(&lo->Menu(), 0);
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kOsc1KeyLo)->Value(), 0.0);
}

TEST(Selectors, SourceSwitchPairsWavetableAndSampleModes) {
  Editor e;
  constexpr int kOsc1Source = 1015;
  auto* split = new VXOscSrcSwitch(IRECT(100, 100, 200, 122), kOsc1Source, false);
  auto* compact = new VXOscSrcSwitch(IRECT(100, 130, 160, 152), kOsc1Source, true);
  e.g->AttachControl(split);
  e.g->AttachControl(compact);
  struct Case {
    VXOscSrcSwitch* sw;
    int from;
    float x;
    int to;
  };
  for (const Case& c : {Case{split, 3, 110, 0}, Case{split, 4, 190, 5}, Case{split, 4, 110, 4}, Case{split, 0, 150, 1},
                        Case{compact, 1, 120, 0}, Case{compact, 5, 120, 4}, Case{compact, 2, 120, 1}}) {
    e.plug->GetParam(kOsc1Source)->Set(c.from);
    c.sw->SetValueFromDelegate(e.plug->GetParam(kOsc1Source)->GetNormalized());
    c.sw->OnMouseDown(c.x, c.sw->GetRECT().MH(), IMouseMod(true));
    EXPECT_DOUBLE_EQ(e.plug->GetParam(kOsc1Source)->Value(), c.to) << c.from << (c.sw == split ? " split" : " compact");
  }
  split->OnMouseDown(190, 111, IMouseMod(false, true));
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kOsc1Source)->Value(), 1.0); // right clicks change nothing

  int calls = 0, chosen = -1;
  auto* sel = new VXXMorphSel(IRECT(300, 100, 340, 120), [&](int k) {
    ++calls;
    chosen = k;
  });
  e.g->AttachControl(sel);
  sel->OnMouseDown(305, 110, IMouseMod(true));
  EXPECT_EQ(calls, 0);
  sel->OnMouseDown(320, 110, IMouseMod(true)); // the middle line belongs to cell 2
  EXPECT_EQ(chosen, 1);
  auto* frame = new VXXMorphFrame(IRECT(290, 90, 350, 130));
  e.g->AttachControl(frame);
  EXPECT_FALSE(frame->Lit());
  e.plug->GetParam(VXXMorphSel::kOn2)->Set(1.0);
  EXPECT_TRUE(frame->Lit());
}

// A dot under a cell's number marks a crossfader switched on: dark in the
// selected cell, the accent in the other; the frame around the section is
// brighter and wider while either is on.
TEST(Selectors, XMorphDotsMarkTheCrossfadersSwitchedOnAndTheFrameLightsWithThem) {
  Editor e;
  e.g->AttachControl(new IPanelControl(IRECT(0, 0, 400, 400), IPattern(IColor(255, 0, 0, 0))));
  e.g->AttachControl(new VXXMorphFrame(IRECT(280, 80, 360, 140)));
  auto* sel = new VXXMorphSel(IRECT(300, 100, 340, 124), nullptr);
  e.g->AttachControl(sel);
  const auto near = [](std::uint32_t a, std::uint32_t b) {
    for (int s = 0; s < 32; s += 8)
      if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 2) return false;
    return true;
  };
  // The cells' dots sit at x 310 and 330, 3.5 px above the cells' bottom
  // (123); 5 px to the left is the plain cell face.
  constexpr int kDotX[2] = {309, 329}, kDotY = 119;
  const IColor kDarkDot(255, 14, 17, 22);
  const struct {
    int selected;
    bool on1, on2;
  } kCases[] = {{0, false, true}, {1, true, false}, {1, true, true}, {0, false, false}};
  for (const auto& c : kCases) {
    e.plug->GetParam(VXXMorphSel::kOn1)->Set(c.on1 ? 1.0 : 0.0);
    e.plug->GetParam(VXXMorphSel::kOn2)->Set(c.on2 ? 1.0 : 0.0);
    sel->selected = c.selected;
    e.g->SetAllControlsDirty();
    const bool on[2] = {c.on1, c.on2};
    for (int i = 0; i < 2; ++i) {
      const std::uint32_t dot = testsupport::FramePixel(*e.g, kDotX[i], kDotY);
      const std::uint32_t face = testsupport::FramePixel(*e.g, kDotX[i] - 5, kDotY);
      if (on[i])
        EXPECT_TRUE(near(dot, testsupport::ColorWord(i == c.selected ? kDarkDot : VXStyle::kAccent)))
            << "cell " << i << " selected " << c.selected << std::hex << " got " << dot;
      else
        EXPECT_EQ(dot, face) << "cell " << i << " selected " << c.selected << ": a dot for a crossfader that is off";
    }
    // The frame's top edge over black: {210, 236, 240, 250} lit, {120, 220, 226, 236} dim.
    const bool lit = c.on1 || c.on2;
    const IColor edge = lit ? IColor(255, 194, 198, 206) : IColor(255, 104, 106, 111);
    const std::uint32_t top = testsupport::FramePixel(*e.g, 320, 80);
    EXPECT_TRUE(near(top, testsupport::ColorWord(edge))) << "lit " << lit << std::hex << " got " << top;
    // Lit, the 1.4 px line reaches a fifth into the row above; dim, the 1 px line stays on its row.
    const int above = static_cast<int>(testsupport::FramePixel(*e.g, 320, 79) & 0xFF);
    if (lit)
      EXPECT_GT(above, 20);
    else
      EXPECT_EQ(above, 0);
  }
}

// The pointer lightens what a click would change: the source switch's box,
// and the X-morph selector's cell that is not selected; leaving puts the
// face back.
TEST(Selectors, ThePointerLightensWhatAClickWouldChange) {
  Editor e;
  e.g->AttachControl(new IPanelControl(IRECT(0, 0, 400, 400), IPattern(IColor(255, 0, 0, 0))));
  auto* source = new VXOscSrcSwitch(IRECT(100, 100, 200, 122), 1015, false);
  auto* xmorph = new VXXMorphSel(IRECT(300, 100, 340, 124), nullptr);
  e.g->AttachControl(source);
  e.g->AttachControl(xmorph);
  const struct {
    IControl* control;
    float x;
    int faceX, faceY;
    bool lightens;
  } kCases[] = {{source, 150.0f, 190, 103, true}, {xmorph, 330.0f, 324, 119, true}, {xmorph, 310.0f, 324, 119, false}};
  for (const auto& c : kCases) {
    e.g->SetAllControlsDirty();
    const std::uint32_t before = testsupport::FramePixel(*e.g, c.faceX, c.faceY);
    c.control->OnMouseOver(c.x, c.control->GetRECT().MH(), IMouseMod());
    e.g->SetAllControlsDirty();
    const std::uint32_t hovered = testsupport::FramePixel(*e.g, c.faceX, c.faceY);
    c.control->OnMouseOut();
    e.g->SetAllControlsDirty();
    EXPECT_EQ(testsupport::FramePixel(*e.g, c.faceX, c.faceY), before) << c.x;
    if (c.lightens)
      EXPECT_GT(hovered & 0xFF, before & 0xFF) << c.x << std::hex << " " << before << " -> " << hovered;
    else
      EXPECT_EQ(hovered, before) << c.x;
  }
}

// A vertical slider's well keeps three pixels from each side and is 6 to
// 10 pixels wide: narrow sliders keep a slim well, wide ones no wider than 10.
TEST(Slider, TheVerticalWellFollowsTheSlidersWidthBetweenSixAndTen) {
  Editor e;
  e.g->AttachControl(new IPanelControl(IRECT(0, 0, 400, 400), IPattern(IColor(255, 255, 255, 255))));
  const struct {
    float width, well;
  } kCases[] = {{12.0f, 6.0f}, {14.0f, 8.0f}, {24.0f, 10.0f}};
  float x = 100.0f;
  for (const auto& c : kCases) {
    auto* s = new VXGLSlider(IRECT(x, 100, x + c.width, 300), 211, "WT Pos", VXD::accentMain, EDirection::Vertical);
    e.g->AttachControl(s);
    s->SetValueFromDelegate(0.0);
    const int row = 200;
    int dark = 0;
    for (int px = static_cast<int>(x) - 2; px < static_cast<int>(x + c.width) + 2; ++px)
      if ((testsupport::FramePixel(*e.g, px, row) & 0xFF) < 128) ++dark;
    EXPECT_NEAR(dark, c.well, 1.0) << c.width;
    x += 60.0f;
  }
}

TEST(Slider, BracketsMapTheValueAndGrabBeforeTheHandle) {
  Editor e;
  constexpr int kWtPos = 211, kStart = 1299, kEnd = 1300;
  auto* s = new VXGLSlider(IRECT(100, 100, 114, 300), kWtPos, "WT Pos", VXD::accentMain, EDirection::Vertical);
  s->rangeStart = kStart;
  s->rangeEnd = kEnd;
  e.g->AttachControl(s);
  const float top = s->TrackTop(), len = s->TrackBottom() - top;
  // Brackets at 0.8 and 0.2: the value runs backwards.
  e.plug->GetParam(kStart)->Set(0.8);
  e.plug->GetParam(kEnd)->Set(0.2);
  s->SetValueFromDelegate(0.25);
  EXPECT_NEAR(s->Mapped(), 0.8 + 0.25 * (0.2 - 0.8), 1e-6);
  const float ya = top + len * 0.2f, yb = top + len * 0.8f;
  EXPECT_EQ(s->rgHit_(ya + 3.0f, false), VXGLSlider::kStartBracket);
  EXPECT_EQ(s->rgHit_(yb - 3.5f, false), VXGLSlider::kEndBracket);
  EXPECT_EQ(s->rgHit_(top + len * 0.5f, false), VXGLSlider::kNone);
  EXPECT_EQ(s->rgHit_(top, true), VXGLSlider::kStartBracket); // Option takes the nearer bracket at any distance
  // Within 4 px of a bracket but within 5 px of the handle: the handle wins.
  s->SetValueFromDelegate(0.0);
  EXPECT_EQ(s->rgHit_(s->HandleY() + 1.0f, false), VXGLSlider::kNone);
  // A click between the brackets pins the value so that its mapped position lands there.
  e.g->OnMouseDown({IMouseInfo{107, top + len * 0.5f, 0, 0, IMouseMod(true)}});
  e.g->OnMouseUp({IMouseInfo{107, top + len * 0.5f, 0, 0, IMouseMod(true)}});
  EXPECT_NEAR(e.plug->GetParam(kWtPos)->GetNormalized(), 0.5, 1e-3);
  // Dragging the end bracket follows the mouse.
  e.g->OnMouseDown({IMouseInfo{107, yb - 3.5f, 0, 0, IMouseMod(true)}});
  e.g->OnMouseDrag({IMouseInfo{107, top + len * 0.1f, 0, 0, IMouseMod(true)}});
  e.g->OnMouseUp({IMouseInfo{107, top + len * 0.1f, 0, 0, IMouseMod(true)}});
  EXPECT_NEAR(e.plug->GetParam(kEnd)->Value(), 0.9, 1e-3);
  EXPECT_EQ(vxgesture::openCount(static_cast<iplug::IEditorDelegate*>(e.plug.get())), 0);
  // Brackets at exactly 0 and 1: a plain slider.
  e.plug->GetParam(kStart)->Set(0.0);
  e.plug->GetParam(kEnd)->Set(1.0);
  s->SetValueFromDelegate(0.3);
  EXPECT_DOUBLE_EQ(s->Mapped(), 0.3);
  EXPECT_TRUE(s->IsDirty()); // the bracket signature changed
  // Outside the brackets the well is veiled, also where only one bracket
  // has left its end; at 0 and 1 nothing is.
  s->SetValueFromDelegate(0.0);
  const int cx = static_cast<int>(s->GetRECT().MW());
  const int below = static_cast<int>(top + len * 0.9f), above = static_cast<int>(top + len * 0.3f);
  e.plug->GetParam(kStart)->Set(0.0);
  s->SetDirty(false);
  const std::uint32_t plainBelow = testsupport::FramePixel(*e.g, cx, below), plainAbove = testsupport::FramePixel(*e.g, cx, above);
  e.plug->GetParam(kStart)->Set(0.3);
  s->SetDirty(false);
  EXPECT_LT(testsupport::FramePixel(*e.g, cx, below) & 0xFF, plainBelow & 0xFF) << "below the start bracket";
  EXPECT_EQ(testsupport::FramePixel(*e.g, cx, above), plainAbove) << "inside the range";
}

// A double-click where the pointer rests on a bracket opens the range to the
// whole table and leaves the position; anywhere else it sets the position
// back to its default and leaves the range. Dimmed, the slider still hears
// the pointer but a double-click changes nothing.
TEST(Slider, DoubleClickResetsTheBracketUnderThePointerOrElseThePosition) {
  Editor e;
  constexpr int kWtPos = 211, kStart = 1299, kEnd = 1300;
  auto* s = new VXGLSlider(IRECT(100, 100, 114, 300), kWtPos, "WT Pos", VXD::accentMain, EDirection::Vertical);
  s->rangeStart = kStart;
  s->rangeEnd = kEnd;
  e.g->AttachControl(s);
  const float top = s->TrackTop(), len = s->TrackBottom() - top;
  // Range 0.3..0.7 with the position at 0.6: the handle sits at 0.54 of the track.
  const auto yAt = [&](float u) { return top + len * (1.0f - u); };
  const struct {
    const char* where;
    float y;
    bool dimmed;
    double start, end, position;
  } kCases[] = {
      {"on the start bracket", yAt(0.3f) + 2.0f, false, 0.0, 1.0, 0.6},
      {"on the end bracket", yAt(0.7f) - 2.0f, false, 0.0, 1.0, 0.6},
      {"between the brackets", yAt(0.38f), false, 0.3, 0.7, 0.0},
      {"on a bracket, dimmed", yAt(0.3f), true, 0.3, 0.7, 0.6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.where);
    e.plug->GetParam(kStart)->Set(0.3);
    e.plug->GetParam(kEnd)->Set(0.7);
    e.plug->GetParam(kWtPos)->Set(0.6);
    s->SetValueFromDelegate(0.6);
    s->SetDisabledX(c.dimmed);
    e.g->OnMouseOver(107, c.y, IMouseMod());
    EXPECT_TRUE(s->hover);
    e.g->OnMouseDblClick(107, c.y, IMouseMod(true));
    e.g->OnMouseUp({IMouseInfo{107, c.y, 0, 0, IMouseMod(true)}});
    EXPECT_DOUBLE_EQ(e.plug->GetParam(kStart)->Value(), c.start);
    EXPECT_DOUBLE_EQ(e.plug->GetParam(kEnd)->Value(), c.end);
    EXPECT_NEAR(e.plug->GetParam(kWtPos)->Value(), c.position, 1e-9);
    EXPECT_EQ(vxgesture::openCount(static_cast<iplug::IEditorDelegate*>(e.plug.get())), 0);
    s->SetDisabledX(false);
  }
}

// A drag moves the value by the distance over the slider's travel, so the
// handle keeps pace with the pointer whatever the style and size; Shift or
// Control moves it ten times finer. The travel of each case: a vertical
// slider 200 high runs 7 in from each end (186); a compact caption slider
// 24 high has a full-size thumb 7 wide (200 - 4 - 7 = 189); a crossfade 20
// high scales its 11-wide thumb by 8/21 (200 - 4 - 88/21).
TEST(Slider, ADragOverHalfTheTravelMovesHalfTheRangeOrATenthOfThatWhenFine) {
  Editor e;
  enum Style { kVertical, kCompactPlain, kCrossfade };
  const struct {
    const char* name;
    Style style;
    int param;
    IRECT rect;
    float travel;
  } kCases[] = {
      {"WT Pos", kVertical, 211, IRECT(100, 100, 114, 300), 186.0f},
      {"Onset", kCompactPlain, 1374, IRECT(200, 100, 400, 124), 189.0f},
      {"XMorph", kCrossfade, 1371, IRECT(200, 200, 400, 220), 196.0f - 88.0f / 21.0f},
  };
  const struct {
    const char* name;
    IMouseMod mod;
    double moved;
  } kMods[] = {{"plain", IMouseMod(true), 0.5}, {"Shift", IMouseMod(true, false, true), 0.05},
               {"Control", IMouseMod(true, false, false, true), 0.05}};
  for (const auto& c : kCases) {
    const bool vertical = c.style == kVertical;
    auto* s = new VXGLSlider(IRECT(), c.param, c.name, VXD::accentMain,
                             vertical ? EDirection::Vertical : EDirection::Horizontal);
    s->compact = c.style == kCompactPlain;
    s->crossfade = c.style == kCrossfade;
    e.g->AttachControl(s);
    s->SetTargetAndDrawRECTs(c.rect);
    for (const auto& m : kMods) {
      SCOPED_TRACE(std::string(c.name) + ", " + m.name);
      // Pressed at the travel's start the value jumps to 0, then follows the
      // drag in three moves.
      float x = vertical ? c.rect.MW() : c.rect.L + (c.rect.W() - c.travel) / 2.0f;
      float y = vertical ? c.rect.B - 7.0f : c.rect.MH();
      e.g->OnMouseDown({IMouseInfo{x, y, 0, 0, m.mod}});
      EXPECT_NEAR(s->GetValue(), 0.0, 1e-6);
      for (int k = 0; k < 3; ++k) {
        const float step = c.travel / 6.0f;
        x += vertical ? 0.0f : step;
        y -= vertical ? step : 0.0f;
        e.g->OnMouseDrag({IMouseInfo{x, y, vertical ? 0.0f : step, vertical ? -step : 0.0f, m.mod}});
      }
      e.g->OnMouseUp({IMouseInfo{x, y, 0, 0, m.mod}});
      EXPECT_NEAR(s->GetValue(), m.moved, 1e-4);
      EXPECT_NEAR(e.plug->GetParam(c.param)->GetNormalized(), m.moved, 1e-4);
    }
  }
}

// Where the value puts it: the vertical slider's handle sits a quarter of the
// way up its travel at 0.25 with the value fill below it only; the compact
// caption slider at 0.5 fills its track with the accent up to the thumb in
// the middle and leaves the well beyond it.
TEST(Slider, TheHandleAndTheFillStandWhereTheValuePutsThem) {
  Editor e;
  using testsupport::ColorWord;
  using testsupport::FramePixel;
  auto* vertical = new VXGLSlider(IRECT(), 211, "WT Pos", VXD::accentMain, EDirection::Vertical);
  auto* plain = new VXGLSlider(IRECT(), 1374, "Onset", VXD::accentMain, EDirection::Horizontal);
  plain->compact = true;
  e.g->AttachControl(vertical);
  e.g->AttachControl(plain);
  vertical->SetTargetAndDrawRECTs(IRECT(100, 100, 114, 300)); // travel 107..293
  plain->SetTargetAndDrawRECTs(IRECT(200, 100, 400, 124));    // track 205.5..394.5 at y 116.5
  vertical->SetValueFromDelegate(0.25);
  plain->SetValueFromDelegate(0.5);
  const std::uint32_t handle = ColorWord(IColor(255, 150, 220, 255)), fill = ColorWord(IColor(255, 40, 95, 130));
  const float handleY = 293.0f - 186.0f * 0.25f;
  const struct {
    const char* where;
    int x, y;
    std::uint32_t want;
    bool equal;
  } kCases[] = {
      {"the handle", 107, static_cast<int>(handleY), handle, true},
      {"the fill below the handle", 107, static_cast<int>(handleY) + 20, fill, true},
      {"the well above the handle", 107, static_cast<int>(handleY) - 20, fill, false},
      {"the accent fill left of the thumb", 250, 116, ColorWord(VXD::accentMain), true},
      {"the well right of the thumb", 350, 116, ColorWord(VXD::bgWell), true},
  };
  for (const auto& c : kCases) {
    const std::uint32_t got = FramePixel(*e.g, c.x, c.y);
    if (c.equal)
      EXPECT_EQ(got, c.want) << c.where << std::hex << " got " << got;
    else
      EXPECT_NE(got, c.want) << c.where;
  }
}

TEST(TabStrip, SelectsMenusDragsAndSettles) {
  Editor e;
  int sel = 0, selects = 0;
  auto* strip = new VXTabStrip(IRECT(100, 600, 504, 624), {"LFO 1", "LFO 2", "LFO 3", "LFO 4"}, &sel,
                               [&](int) { ++selects; }, {}, {1, 2, 0, 0});
  e.g->AttachControl(strip);
  EXPECT_EQ(strip->TabAt(101), -1);
  EXPECT_EQ(strip->TabAt(102), 0);
  EXPECT_EQ(strip->TabAt(503), -1);
  // Without a menu builder a right click selects like a left one.
  strip->OnMouseDown(210, 610, IMouseMod(false, true));
  EXPECT_EQ(sel, 1);
  strip->OnMouseUp(210, 610, IMouseMod());
  int menuTab = -1;
  strip->SetContextMenu([](int, IPopupMenu& m) { m.AddItem("Copy"); }, [&](int tab, int) { menuTab = tab; });
  strip->OnMouseDown(450, 610, IMouseMod(false, true));
  EXPECT_EQ(sel, 1);
  strip->Menu().SetChosenItemIdx(0);
  strip->OnPopupMenuSelection(&strip->Menu(), 0);
  EXPECT_EQ(menuTab, 3);

  // Drag-to-modulate starts at 6 px and drops on the topmost control with a parameter.
  auto* knob = new VXGLKnob3DShader(IRECT(100, 650, 160, 720), 2, "Volume");
  e.g->AttachControl(knob);
  e.g->AttachControl(new VXPanel(IRECT(90, 640, 170, 730), VXStyle::cPanel, VXStyle::cPanelBord));
  strip->OnMouseDown(150, 610, IMouseMod(true));
  strip->OnMouseDrag(155, 610, 5, 0, IMouseMod(true));
  EXPECT_FALSE(strip->dragging);
  strip->OnMouseDrag(156, 610, 1, 0, IMouseMod(true));
  EXPECT_TRUE(strip->dragging);
  EXPECT_TRUE(vxmoddrag::ModDragManager::forUI(e.g).active);
  EXPECT_EQ(vxmoddrag::ModDragManager::forUI(e.g).sourceId, 1);
  // The frame's route callback adds LFO 1 to the knob's destination ("Amp (Volume)", 4) at depth 0.5.
  strip->OnMouseUp(130, 680, IMouseMod(true));
  ASSERT_EQ(e.plug->extraModSlotCount(), 1);
  EXPECT_EQ(e.plug->extraModSlot(0).source, 1);
  EXPECT_EQ(e.plug->extraModSlot(0).dest, 4);
  EXPECT_FLOAT_EQ(e.plug->extraModSlot(0).depth, 0.5f);
  EXPECT_FALSE(vxmoddrag::ModDragManager::forUI(e.g).active);
  // A drop on a control whose parameter cannot be modulated adds nothing but ends the drag.
  auto* poly = new VXGLKnob3DShader(IRECT(300, 650, 360, 720), 0, "Poly");
  e.g->AttachControl(poly);
  strip->OnMouseDown(150, 610, IMouseMod(true));
  strip->OnMouseDrag(170, 610, 20, 0, IMouseMod(true));
  strip->OnMouseUp(330, 680, IMouseMod(true));
  EXPECT_EQ(e.plug->extraModSlotCount(), 1);
  EXPECT_FALSE(strip->dragging);

  // The underline settles and stops asking for frames; a long gap counts as 0.1 s.
  sel = 3;
  strip->underline = 0.0f;
  for (int i = 0; i < 200; ++i) strip->StepSpring(0.016f);
  EXPECT_FLOAT_EQ(strip->underline, 3.0f);
  EXPECT_FLOAT_EQ(strip->velocity, 0.0f);
  // The settled underline lies inside the strip, 2 px above its bottom, under
  // the chosen tab (its left half: the tab's menu still covers the right).
  const IRECT r = strip->GetRECT();
  const float tabW = (r.W() - 4.0f) / 4.0f;
  const std::uint32_t px = testsupport::FramePixel(*e.g, static_cast<int>(r.L + 2.0f + 3.3f * tabW), static_cast<int>(r.B) - 3);
  const IColor a = VXD::accentMain;
  EXPECT_LE(std::abs(static_cast<int>((px >> 16) & 0xFF) - a.R) + std::abs(static_cast<int>((px >> 8) & 0xFF) - a.G) +
                std::abs(static_cast<int>(px & 0xFF) - a.B),
            12)
      << std::hex << px;
}

TEST(MultiCheck, SummariesPopupPanelAndToggles) {
  Editor e;
  constexpr int kA = 1419, kB = 423, kC = 1521; // three on/off parameters
  std::vector<VXCheckRow> rows = {{kA, "OSC 1", nullptr}, {kB, "OSC 2", nullptr}, {kC, "Master (whole mix)", nullptr}};
  auto* btn = new VXMultiCheck(IRECT(100, 100, 140, 120), rows);
  btn->button = true;
  btn->label = "OSC";
  e.g->AttachControl(btn);
  auto set = [&](double a, double b, double c) {
    e.plug->GetParam(kA)->Set(a);
    e.plug->GetParam(kB)->Set(b);
    e.plug->GetParam(kC)->Set(c);
  };
  for (auto [a, b, c, text] : {std::tuple{0.0, 0.0, 0.0, "OSC"}, std::tuple{0.0, 1.0, 0.0, "OSC 2"},
                               std::tuple{0.0, 0.0, 1.0, "Master"}, std::tuple{1.0, 1.0, 1.0, "OSC (3)"}}) {
    set(a, b, c);
    EXPECT_EQ(btn->Summary(), text);
  }
  std::vector<int> ids = {5};
  VXMultiCheck withGaps(IRECT(), {{10, "a", nullptr}, {-1, "b", nullptr}, {12, "c", nullptr}});
  withGaps.collectParamIds(ids);
  EXPECT_EQ(ids, (std::vector<int>{5, 10, 12}));

  // The button opens its pop-up: 150 px wide for a 40 px anchor, below it.
  set(0.0, 0.0, 0.0);
  e.g->OnMouseDown({IMouseInfo{120, 110, 0, 0, IMouseMod(true)}});
  auto* pop = dynamic_cast<VXMultiSelectPopup*>(e.g->GetControl(e.g->NControls() - 1));
  ASSERT_NE(pop, nullptr);
  EXPECT_FLOAT_EQ(pop->Panel().W(), 150.0f);
  EXPECT_FLOAT_EQ(pop->Panel().T, 122.0f);
  EXPECT_FLOAT_EQ(pop->Panel().H(), 18.0f + 8.0f + 19.0f * 3);
  // The title band and the bottom margin change nothing; a row toggles and the pop-up stays.
  const IRECT P = pop->Panel();
  pop->OnMouseDown(P.MW(), P.T + 10.0f, IMouseMod(true));
  pop->OnMouseDown(P.MW(), P.B - 2.0f, IMouseMod(true));
  EXPECT_EQ(btn->OnCount(), 0);
  pop->OnMouseDown(P.MW(), P.T + 4.0f + 18.0f + 19.0f * 1.5f, IMouseMod(true));
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kB)->Value(), 1.0);
  EXPECT_FALSE(e.g->IsRemoved(pop));
  pop->OnMouseDown(1000, 800, IMouseMod(true));
  EXPECT_TRUE(e.g->IsRemoved(pop));
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kB)->Value(), 1.0);

  // An empty title has no band; an anchor near the corner opens above and inside.
  VXMultiSelectPopup corner(IRECT(0, 0, 1590, 906), IRECT(1560, 880, 1580, 900), rows, "");
  EXPECT_FLOAT_EQ(corner.TitleH(), 0.0f);
  EXPECT_FLOAT_EQ(corner.Panel().R, 1586.0f);
  EXPECT_FLOAT_EQ(corner.Panel().B, 878.0f);
  // A stacked list: the bottom edge hits the last row; no rows ignore clicks.
  VXMultiCheck list(IRECT(0, 0, 100, 90), rows);
  EXPECT_EQ(list.RowAt(50, 90), 2);
  VXMultiCheck none(IRECT(0, 0, 100, 90), {});
  EXPECT_EQ(none.RowAt(50, 45), -1);
}

TEST(Widgets, SecondGalleryDrawsFadersMetersBoxesAndLists) {
  Editor e;
  int tab = 1;
  e.g->AttachControl(new VXTabStrip(IRECT(40, 80, 440, 104), {"LFO 1", "LFO 2", "LFO 3", "LFO 4"}, &tab, nullptr,
                                    {IColor(255, 120, 200, 255), IColor(255, 255, 175, 90)}));
  e.g->AttachControl(new VXLevelFader(IRECT(40, 120, 300, 140), kVolume, "MASTER"));
  e.g->AttachControl(new VXMiniVFader(IRECT(320, 110, 344, 220), kOsc1Pitch12, "\u00B112", true));
  auto* slider = new VXGLSlider(IRECT(360, 110, 374, 220), 211, "WT Pos", VXD::accentMain, EDirection::Vertical);
  slider->rangeStart = 1299;
  slider->rangeEnd = 1300;
  e.g->AttachControl(slider);
  auto* xf = new VXGLSlider(IRECT(390, 150, 560, 170), 1371, "XMorph", VXD::accentMain, EDirection::Horizontal);
  xf->crossfade = true;
  e.g->AttachControl(xf);
  e.g->AttachControl(new VXGLSlider(IRECT(390, 180, 560, 212), 1371, "Onset", VXD::accentMain, EDirection::Horizontal));
  e.g->AttachControl(new VXMiniMeter(IRECT(580, 110, 590, 220), [](float& l, float& r) { l = 0.5f, r = 0.9f; }));
  e.g->AttachControl(new VXInputMeter(IRECT(600, 120, 780, 140), [](float& l, float& r) { l = 0.3f, r = 1.2f; },
                                      nullptr, nullptr));
  e.g->AttachControl(new VXOctaveBox(IRECT(800, 110, 840, 170), kOsc1Semi, 0));
  e.g->AttachControl(new VXSubWaveBox(IRECT(850, 110, 890, 170), kOsc1SubWave));
  e.g->AttachControl(new VXKeyRangeBox(IRECT(900, 110, 950, 150), kOsc1KeyHi, kOsc1KeyLo, true, 0));
  e.g->AttachControl(new VXOscSrcSwitch(IRECT(960, 120, 1060, 142), 1015, false));
  e.g->AttachControl(new VXXMorphSel(IRECT(1070, 120, 1110, 142), nullptr));
  auto* group = new VXGroupBox(IRECT(1120, 90, 1300, 230));
  group->accent = VXStyle::cGreen;
  e.g->AttachControl(group);
  auto* list = new VXMultiCheck(IRECT(1130, 120, 1290, 210),
                                {{1419, "Filter 1", nullptr}, {423, "Filter 2", nullptr}, {1521, "Filter 3", nullptr}});
  e.g->AttachControl(list);
  e.plug->GetParam(423)->Set(1.0);
  auto* btn = new VXMultiCheck(IRECT(1320, 120, 1400, 142), {{1419, "OSC 1", nullptr}, {423, "OSC 2", nullptr}});
  btn->button = true;
  btn->label = "OSC";
  e.g->AttachControl(btn);
  for (int i = 0; i < e.g->NControls(); ++i)
    if (IControl* c = e.g->GetControl(i); c->GetParamIdx() >= 0)
      c->SetValueFromDelegate(e.plug->GetParam(c->GetParamIdx())->GetNormalized());
  if (const char* out = std::getenv("CORVALITH_GALLERY_PNG")) e.g->WritePNG(out);
  ASSERT_TRUE(e.g->WritePNG(e.dir.path() + "/widgets2.png"));
  // The input meter's right channel went over 0 dBFS: its clip lamp is lit.
  EXPECT_EQ(testsupport::FramePixel(*e.g, 774, 130), testsupport::ColorWord(IColor(255, 240, 80, 70)));
}

TEST(ActionButton, OnlyTheLeftButtonRunsTheAction) {
  Editor e;
  int runs = 0;
  auto* b = new VXActionBtn(IRECT(100, 100, 180, 124), [&runs](IControl*) { ++runs; }, "Load IR");
  e.g->AttachControl(b);
  b->OnMouseDown(120, 110, IMouseMod(false, true));
  EXPECT_EQ(runs, 0);
  b->OnMouseDown(120, 110, IMouseMod(true));
  EXPECT_EQ(runs, 1);
}

// A polling control may skip its full redraw test only while nothing it
// could show moved: a parameter, a render, a drawn frame, the control list,
// the mouse over it (and the ask after it left); and never for more than a
// few asks in a row.
TEST(ChangeGate, OpensOnEveryChangeItWatchesAndAtLeastEveryFewAsks) {
  testsupport::PlayingEditor e;
  IGraphics& g = *e.g;
  g.Draw();
  auto* c = g.AttachControl(new IControl(IRECT(1500, 880, 1510, 890)));
  VXChangeGate gate;
  // Right after a full test.
  const auto settle = [&] {
    g.Draw();
    gate.forget();
    EXPECT_TRUE(gate.due(*c));
  };
  settle();
  int quiet = 1;
  while (!gate.due(*c) && quiet <= VXChangeGate::kEveryAsks) ++quiet;
  EXPECT_EQ(quiet, VXChangeGate::kEveryAsks) << "a quiet control is still asked once in kEveryAsks";
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a parameter value", [&] { e.plug->GetParam(0)->Set(e.plug->GetParam(0)->Value() > 0.5 ? 0.25 : 0.75); }},
      {"a rendered block", [&] { e.render.render(64); }},
      {"a drawn frame", [&] {
         c->SetDirty(false);
         g.Draw();
       }},
      {"a control attached", [&] { g.AttachControl(new IControl(IRECT(0, 0, 1, 1))); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    settle();
    EXPECT_FALSE(gate.due(*c));
    change();
    EXPECT_TRUE(gate.due(*c));
    EXPECT_FALSE(gate.due(*c)) << "once per change";
  }
  settle();
  g.OnMouseOver(1505, 885, IMouseMod());
  ASSERT_EQ(g.GetMouseOverControl(), c);
  EXPECT_TRUE(gate.due(*c));
  EXPECT_TRUE(gate.due(*c)) << "every ask while the mouse is over it";
  g.OnMouseOut();
  EXPECT_TRUE(gate.due(*c)) << "and the ask after it left";
  EXPECT_FALSE(gate.due(*c));
}

namespace {

class AskCounter : public IControl {
public:
  using IControl::IControl;
  bool IsDirty() override {
    ++asks;
    return IControl::IsDirty();
  }
  int asks = 0;
};

} // namespace

// The open editor asks a control that polls on change at every frame while
// the engine renders, and after a parameter value moved; an engine resting
// on its idle path in silence renders nothing it counts, so there such a
// control is asked only once in a few frames. The quality meter shows the
// processing load the audio thread measures in wall time, which a loaded
// machine moves on silent blocks too, and each frame it redraws counts as a
// change: it is hidden here, so only the engine's renders count.
TEST(ChangeStamp, RendersWakeControlsThatPollOnChangeAndTheIdlePathDoesNot) {
  testsupport::PlayingEditor e;
  IGraphics& g = *e.g;
  VXQualityMeter* meter = nullptr;
  for (int i = 0; i < g.NControls() && !meter; ++i) meter = dynamic_cast<VXQualityMeter*>(g.GetControl(i));
  ASSERT_NE(meter, nullptr);
  meter->Hide(true);
  g.Draw();
  auto* c = static_cast<AskCounter*>(g.AttachControl(new AskCounter(IRECT(1500, 880, 1510, 890))));
  c->SetPollsOnChange(true);
  g.Draw();
  g.Draw();
  constexpr int kFrames = IGraphics::kWatchPollFrames;
  const auto asksOver = [&](int frames, std::int64_t renderEach) {
    c->asks = 0;
    for (int i = 0; i < frames; ++i) {
      if (renderEach > 0) e.render.render(renderEach);
      g.Draw();
    }
    return c->asks;
  };
  EXPECT_EQ(asksOver(2 * kFrames, 64), 2 * kFrames) << "a fresh engine renders its first silent blocks";
  // Well past the 8,192 silent frames after which the engine rests.
  e.render.render(16384);
  // The scopes' traces fade out over their next frames.
  for (int frames = 0; g.Draw() && frames < 1000; ++frames) {
  }
  ASSERT_FALSE(g.Draw());
  EXPECT_EQ(asksOver(2 * kFrames, 64), 2) << "silent blocks on the idle path";
  EXPECT_EQ(asksOver(2 * kFrames, 0), 2) << "no audio at all";
  e.plug->GetParam(0)->Set(e.plug->GetParam(0)->Value() > 0.5 ? 0.25 : 0.75);
  EXPECT_EQ(asksOver(1, 0), 1) << "the frame after a parameter value moved";
  e.render.noteOn(e.render.position(), 60);
  EXPECT_EQ(asksOver(kFrames, 64), kFrames) << "a played note wakes the engine";
}

namespace {

// Pixels of r that changed from before to now and took on the modulation
// colour (100, 180, 255), blended at any alpha over a dark well.
int ModPixels(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& now) {
  int n = 0;
  for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) {
    const std::uint32_t w = now[i];
    const int R = static_cast<int>((w >> 16) & 0xff), G = static_cast<int>((w >> 8) & 0xff), B = static_cast<int>(w & 0xff);
    n += w != before[i] && B > G && G > R && B - R > 40;
  }
  return n;
}

} // namespace

// While a route moves a slider's or fader's parameter the control shows
// where the modulation takes it; without a route it shows nothing more.
TEST(Slider, SlidersAndFadersShowTheirParametersLiveModulation) {
  testsupport::PlayingEditor ed;
  Corvalith& p = *ed.plug;
  IGraphics& g = *ed.g;
  constexpr std::uint8_t kMacro1Src = 12;
  constexpr int kMacro1 = 46;
  struct Case {
    IControl* control;
    int param;
    std::uint16_t dest;
  };
  auto* vertical = new VXGLSlider(IRECT(100, 100, 114, 300), 211, "WT Pos", VXD::accentMain, EDirection::Vertical);
  auto* xfade = new VXGLSlider(IRECT(200, 150, 400, 170), 1371, "XMorph", VXD::accentMain, EDirection::Horizontal);
  xfade->crossfade = true;
  auto* plain = new VXGLSlider(IRECT(200, 200, 400, 232), 1441, "Onset", VXD::accentMain, EDirection::Horizontal);
  auto* mini = new VXMiniVFader(IRECT(500, 100, 524, 300), kOsc1Pitch12, "\u00B112", true);
  const Case cases[] = {{vertical, 211, 5},
                        {xfade, 1371, 708},
                        {plain, 1441, 731},
                        {mini, kOsc1Pitch12, 732},
                        {new VXLevelFader(IRECT(600, 100, 900, 120), kVolume, "MASTER"), kVolume, 4}};
  // Nothing of the pages underneath: what changes is the controls' own drawing.
  g.GetControlWithTag(9)->Hide(true);
  for (const Case& c : cases) {
    g.AttachControl(c.control);
    c.control->SetValueFromDelegate(p.GetParam(c.param)->GetNormalized() > 0.5 ? 0.75 : 0.25);
  }
  p.GetParam(kMacro1)->Set(1.0);
  ed.render.noteOn(ed.render.position(), 60);
  ed.render.skip(512);
  g.Draw();
  std::vector<std::vector<std::uint32_t>> idle;
  for (const Case& c : cases) idle.push_back(testsupport::FrameArea(g, c.control->GetRECT()));
  const std::vector<std::uint32_t> idleBar =
      testsupport::FrameArea(g, IRECT(mini->GetRECT().MW() + 6.0f, mini->GetRECT().T, mini->GetRECT().MW() + 8.0f, mini->GetRECT().B));
  // Another block without a route draws the same.
  ed.render.skip(512);
  for (const Case& c : cases) c.control->SetDirty(false);
  g.Draw();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ModPixels(idle[i], testsupport::FrameArea(g, cases[i].control->GetRECT())), 0) << cases[i].param << ": no route, nothing shown";
  for (const Case& c : cases) p.addExtraModSlot(kMacro1Src, c.dest, 0.5f);
  ed.render.skip(512);
  for (const Case& c : cases) c.control->SetDirty(false);
  g.Draw();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_GT(ModPixels(idle[i], testsupport::FrameArea(g, cases[i].control->GetRECT())), 3) << cases[i].param;
  // The mini fader also shows the summed depth as a bar right of its slot.
  const IRECT bar(mini->GetRECT().MW() + 6.0f, mini->GetRECT().T, mini->GetRECT().MW() + 8.0f, mini->GetRECT().B);
  EXPECT_GT(ModPixels(idleBar, testsupport::FrameArea(g, bar)), 20);
  // A fader whose parameter no route can reach ("Max Voices") never asks to
  // be redrawn on its own while the engine plays.
  auto* still = new VXMiniVFader(IRECT(950, 100, 974, 300), 217, "Voices", false);
  g.AttachControl(still);
  g.Draw();
  ed.render.skip(512);
  EXPECT_FALSE(still->IsDirty());
}

// The span between a slider's value and its modulated value is a bright band
// (the modulation colour at alpha 220 over a halo at 110), not only the pale
// halo: halfway along it, on the track's middle line, the pixel is nearly the
// full modulation colour, in the vertical and the caption style alike.
TEST(Slider, TheModulatedSpanIsABrightBandOverItsHalo) {
  testsupport::PlayingEditor ed;
  Corvalith& p = *ed.plug;
  IGraphics& g = *ed.g;
  constexpr std::uint8_t kMacro1Src = 12;
  constexpr int kMacro1 = 46;
  auto* vertical = new VXGLSlider(IRECT(), 211, "WT Pos", VXD::accentMain, EDirection::Vertical);
  auto* plain = new VXGLSlider(IRECT(), 1441, "Onset", VXD::accentMain, EDirection::Horizontal);
  g.GetControlWithTag(9)->Hide(true);
  g.AttachControl(vertical);
  g.AttachControl(plain);
  vertical->SetTargetAndDrawRECTs(IRECT(100, 100, 114, 300)); // travel 107..293
  plain->SetTargetAndDrawRECTs(IRECT(200, 200, 400, 232));    // thumb scale 20/21: track 207.24..392.76 at y 222
  for (VXGLSlider* s : {vertical, plain}) s->SetValueFromDelegate(0.25);
  p.GetParam(kMacro1)->Set(1.0);
  p.addExtraModSlot(kMacro1Src, 5, 0.5f);
  p.addExtraModSlot(kMacro1Src, 731, 0.5f);
  ed.render.noteOn(ed.render.position(), 60);
  ed.render.skip(1024);
  const struct {
    const char* name;
    VXGLSlider* slider;
  } kCases[] = {{"vertical", vertical}, {"caption", plain}};
  for (const auto& c : kCases) {
    const float m = c.slider->ShownMod();
    ASSERT_GT(std::fabs(m), 0.1f) << c.name;
    const float mid = 0.25f + m / 2.0f;
    const bool isVertical = c.slider == vertical;
    const float x = isVertical ? 107.0f : 207.238f + 185.524f * mid;
    const float y = isVertical ? 293.0f - 186.0f * mid : 222.0f;
    c.slider->SetDirty(false);
    const std::uint32_t w = testsupport::FramePixel(g, static_cast<int>(x), static_cast<int>(y));
    const int R = static_cast<int>((w >> 16) & 0xff), G = static_cast<int>((w >> 8) & 0xff), B = static_cast<int>(w & 0xff);
    // The colour (100, 180, 255) at about 92 %; the halo alone reaches 43 %.
    EXPECT_GT(B, 200) << c.name << std::hex << " " << w;
    EXPECT_NEAR(G, 166, 20) << c.name << std::hex << " " << w;
    EXPECT_NEAR(R, 92, 20) << c.name << std::hex << " " << w;
  }
}
