#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/UiClock.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "ui/editor/EditorInstall.h"
#include "ui/editor/EditorState.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/ModMenuSlot.h"
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/widgets/VXTips.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr int kVolume = 2;       // 0..10, default 7
constexpr int kMasterTune = 34;  // -100..100 cents
constexpr int kOversample = 216; // five choices
constexpr int kMaxVoices = 217;  // 1..32
constexpr int kMpe = 423;        // Off / On
constexpr int kRetrig = 921, kLfoMode = 1005, kTransport = 1110;

// An open editor of a fresh instrument, with helpers to place widgets and click.
struct Editor : testsupport::OpenEditor {
  template <class T>
  T* Attach(T* c) {
    g->AttachControl(c);
    if (c->GetParamIdx() >= 0) c->SetValueFromDelegate(plug->GetParam(c->GetParamIdx())->GetNormalized());
    return c;
  }
  double Plain(int p) const { return plug->GetParam(p)->Value(); }
  void Down(float x, float y, IMouseMod m = IMouseMod(true)) { g->OnMouseDown({IMouseInfo{x, y, 0, 0, m}}); }
  void Up(float x, float y, IMouseMod m = IMouseMod(true)) { g->OnMouseUp({IMouseInfo{x, y, 0, 0, m}}); }
  void Drag(float x, float y, float dX, float dY, IMouseMod m = IMouseMod(true)) {
    g->OnMouseDrag({IMouseInfo{x, y, dX, dY, m}});
  }
  void Click(float x, float y) {
    Down(x, y);
    Up(x, y);
  }
};

} // namespace

TEST(Knob, DragsTheWholeRangeIn200PixelsFourTimesFinerWithShiftAndResetsOnDoubleClick) {
  Editor e;
  auto* k = e.Attach(new VXGLKnob3DShader(IRECT(100, 100, 160, 170), kVolume, "Volume"));
  const double start = e.Plain(kVolume);
  e.Down(130, 135);
  e.Drag(130, 115, 0, -20);
  e.Up(130, 115);
  EXPECT_NEAR(e.Plain(kVolume), start + 1.0, 1e-6); // 20 px of 200 = a tenth of 0..10
  e.Down(130, 135);
  e.Drag(130, 95, 0, -40, IMouseMod(true, false, true));
  e.Up(130, 95);
  EXPECT_NEAR(e.Plain(kVolume), start + 1.5, 1e-6);
  e.g->OnMouseDblClick(130, 135, IMouseMod(true));
  EXPECT_NEAR(e.Plain(kVolume), 7.0, 1e-9);
  EXPECT_EQ(k->DevValueText(), k->ValueText());
  EXPECT_FALSE(k->DevValueText().empty());
  // A drag holds one gesture open on the instrument, and it is closed after.
  e.Down(130, 135);
  EXPECT_EQ(vxgesture::openCount(static_cast<iplug::IEditorDelegate*>(e.plug.get())), 1);
  EXPECT_NE(vxgesture::openSerial(static_cast<iplug::IEditorDelegate*>(e.plug.get())), 0u);
  e.Up(130, 135);
  EXPECT_EQ(vxgesture::openCount(static_cast<iplug::IEditorDelegate*>(e.plug.get())), 0);
}

// The value band shows the text unless the preference hides value texts,
// and then still while the knob is dragged.
TEST(Knob, HiddenValueTextsShowWhileTheKnobIsDragged) {
  struct Case {
    bool hidden, pressed, shown;
  };
  const Case cases[] = {{false, false, true}, {false, true, true}, {true, false, false}, {true, true, true}};
  const bool was = VXGLKnob3DShader::ValuesHidden;
  for (const Case& c : cases) {
    Editor e;
    auto* k = e.Attach(new VXGLKnob3DShader(IRECT(100, 100, 160, 170), kVolume, "Volume"));
    VXGLKnob3DShader::ValuesHidden = c.hidden;
    if (c.pressed) e.Down(130, 135);
    EXPECT_EQ(k->ValueShown(), c.shown) << c.hidden << c.pressed;
    if (c.pressed) e.Up(130, 135);
    EXPECT_EQ(k->ValueShown(), !c.hidden) << c.hidden << c.pressed;
  }
  VXGLKnob3DShader::ValuesHidden = was;
}

TEST(Knob, DimmedKnobIgnoresTheMouseAndCoversItselfWithTheVeil) {
  Editor e;
  auto* k = e.Attach(new VXGLKnob3DShader(IRECT(100, 100, 160, 170), kVolume, "Volume"));
  vxSetDisabledX(k, true);
  EXPECT_TRUE(k->dimmed);
  EXPECT_TRUE(k->IsDisabled());
  EXPECT_TRUE(k->GetMouseOverWhenDisabled());
  e.Down(130, 135);
  e.Drag(130, 95, 0, -40);
  e.Up(130, 95);
  EXPECT_DOUBLE_EQ(e.Plain(kVolume), 7.0);
  // Undimming restores the clicks; a plain framework control is never touched.
  vxSetDisabledX(k, false);
  EXPECT_FALSE(k->IsDisabled());
  auto* text = e.Attach(new ITextControl(IRECT(200, 100, 260, 120), "x"));
  vxSetDisabledX(text, true);
  EXPECT_FALSE(text->IsDisabled());
}

// A shown-value provider takes the arc and the text while it answers 0 or
// more (stepped and clamped like a value of the parameter); -1 gives the
// knob's own value back. A knob without one shows its own. When the answer
// moves the knob redraws, and that redraw writes nothing.
TEST(Knob, AProvidedValueTakesTheArcAndTheText) {
  Editor e;
  auto* k = e.Attach(new VXGLKnob3DShader(IRECT(100, 100, 160, 170), kOversample, "OS"));
  const iplug::IParam& p = *e.plug->GetParam(kOversample);
  e.plug->GetParam(kOversample)->Set(3);
  k->SetValueFromDelegate(p.ToNormalized(3));
  const std::string ownText = k->DevValueText();
  EXPECT_DOUBLE_EQ(k->ShownPosition(), p.ToNormalized(3));
  int provided = -1;
  k->shownValueOf = [&provided] { return provided; };
  const struct {
    int provided, shown;
  } cases[] = {{-1, 3}, {0, 0}, {2, 2}, {9, 4}, {-5, 3}};
  for (const auto& c : cases) {
    provided = c.provided;
    EXPECT_DOUBLE_EQ(k->ShownPosition(), p.ToNormalized(c.shown)) << c.provided;
    EXPECT_EQ(k->DevValueText(), c.shown == 3 ? ownText : std::string(p.GetDisplayText(c.shown))) << c.provided;
  }
  provided = 1;
  k->IsDirty();
  k->SetClean();
  EXPECT_FALSE(k->IsDirty());
  k->SetValue(0.0); // the knob's own value, not sent: a redraw that wrote it would move the parameter
  provided = 2;
  EXPECT_TRUE(k->IsDirty());
  EXPECT_DOUBLE_EQ(e.Plain(kOversample), 3.0);
  // A provided value reads as the parameter's own text of that value, label and all.
  for (const auto& [param, plain] : {std::pair{kMaxVoices, 8}, std::pair{kMasterTune, 12}, std::pair{kVolume, 5}}) {
    auto* n = e.Attach(new VXGLKnob3DShader(IRECT(200, 100, 260, 170), param, "N"));
    e.plug->GetParam(param)->Set(plain);
    n->SetValueFromDelegate(e.plug->GetParam(param)->GetNormalized());
    const std::string own = n->DevValueText();
    n->shownValueOf = [v = plain] { return v; };
    EXPECT_EQ(n->DevValueText(), own) << param;
    e.g->RemoveControl(n);
  }
}

// Each macro knob follows its own macro's name: a rename marks the knobs of
// that macro for a redraw and no other, and an empty name gives back the
// fallback caption. An unbound knob keeps its caption whatever the names.
TEST(Knob, AMacroKnobShowsTheNameOfItsOwnMacro) {
  Editor e;
  std::vector<VXGLKnob3DShader*> knobs;
  for (int m = 0; m < 4; ++m) {
    const float x = 100.0f + 70.0f * static_cast<float>(m);
    auto* k = e.Attach(new VXGLKnob3DShader(IRECT(x, 100, x + 60, 170), 46 + m, "Macro"));
    k->macroIndex = m;
    k->macroFallback = "Macro " + std::to_string(m + 1);
    knobs.push_back(k);
  }
  auto* plain = e.Attach(new VXGLKnob3DShader(IRECT(100, 200, 160, 270), kVolume, "Volume"));
  const auto settle = [&] {
    for (int i = 0; i < 3; ++i) e.g->Draw();
  };
  settle();
  for (int m = 0; m < 4; ++m) EXPECT_EQ(knobs[static_cast<std::size_t>(m)]->ShownCaption(), "Macro " + std::to_string(m + 1));
  for (int m = 0; m < 4; ++m) {
    const std::string name = "Name " + std::to_string(m);
    e.plug->setMacroName(m, name);
    for (int j = 0; j < 4; ++j) {
      VXGLKnob3DShader& k = *knobs[static_cast<std::size_t>(j)];
      EXPECT_EQ(k.IsDirty(), j == m) << "macro " << m << ", knob " << j;
      EXPECT_EQ(k.ShownCaption(), j <= m ? "Name " + std::to_string(j) : "Macro " + std::to_string(j + 1));
    }
    settle();
  }
  EXPECT_EQ(plain->ShownCaption(), "Volume");
  e.plug->setMacroName(2, "");
  EXPECT_TRUE(knobs[2]->IsDirty());
  EXPECT_EQ(knobs[2]->ShownCaption(), "Macro 3");
}

TEST(Knob, DisplayOrderIsAPermutationOrNothing) {
  VXGLKnob3DShader k(IRECT(0, 0, 50, 60), kNoParameter, "Rate");
  k.SetDisplayOrder({2, 0, 1});
  EXPECT_EQ(k.DisplayInverse(), (std::vector<int>{1, 2, 0}));
  for (const std::vector<int>& bad : {std::vector<int>{0, 0, 1}, std::vector<int>{0, 3, 1}, std::vector<int>{-1, 0}}) {
    k.SetDisplayOrder({2, 0, 1});
    k.SetDisplayOrder(bad);
    EXPECT_TRUE(k.DisplayOrder().empty());
    EXPECT_TRUE(k.DisplayInverse().empty());
  }
  k.SetDisplayOrder({1, 0});
  k.SetDisplayOrder({});
  EXPECT_TRUE(k.DisplayOrder().empty());
  // Not attached: no value text.
  EXPECT_EQ(k.DevValueText(), "");
}

TEST(Knob, DragWalksTheDisplayOrderOfAnEnumeration) {
  Editor e;
  auto* k = e.Attach(new VXGLKnob3DShader(IRECT(100, 100, 160, 170), kOversample, "OS"));
  k->SetDisplayOrder({4, 0, 3, 1, 2});
  e.plug->GetParam(kOversample)->Set(0);
  k->SetValueFromDelegate(0.0);
  EXPECT_EQ(k->ordIdx_(), 1); // value 0 sits at position 1
  e.Down(130, 135);
  e.Drag(130, 85, 0, -50); // a quarter of the travel: one position of four
  e.Up(130, 85);
  EXPECT_DOUBLE_EQ(e.Plain(kOversample), 3.0);
}

TEST(DropdownList, PanelRowsAndRowCentres) {
  const IRECT bounds(0, 0, 1590, 906);
  VXDropdownList list(bounds, IRECT(100, 72, 180, 98), {"Sine", "Saw", "Square", nullptr, "Saw"}, 1, nullptr, nullptr);
  EXPECT_FLOAT_EQ(list.Panel().T, 100.0f);
  EXPECT_FLOAT_EQ(list.Panel().H(), 26.0f * 5 + 12.0f);
  EXPECT_FLOAT_EQ(list.Panel().W(), VXDropdownList::kMinWidth);
  float x = -1, y = -1;
  ASSERT_TRUE(list.rowCenterOf("Square", x, y));
  EXPECT_FLOAT_EQ(y, 171.0f);
  EXPECT_FLOAT_EQ(x, list.Panel().MW());
  ASSERT_TRUE(list.rowCenterOf("Saw", x, y)); // the first of two equal items
  EXPECT_FLOAT_EQ(y, 100.0f + 6.0f + 1.5f * 26.0f);
  x = y = -1;
  EXPECT_FALSE(list.rowCenterOf("square", x, y));
  EXPECT_EQ(x, -1.0f);
  // The insets above the first row and below the last belong to no row.
  const IRECT p = list.Panel();
  const struct {
    float y;
    int row;
  } rows[] = {{p.T + 3.0f, -1}, {p.T + 7.0f, 0}, {p.B - 8.0f, 4}, {p.B - 3.0f, -1}, {p.B + 1.0f, -1}};
  for (const auto& c : rows) EXPECT_EQ(list.RowAt(p.MW(), c.y), c.row) << c.y - p.T;
  // A painter adds the icon column; an anchor at the bottom opens the panel above.
  VXDropdownList low(bounds, IRECT(1500, 860, 1580, 886), {"a", "b"}, 0, [](IGraphics&, const IRECT&, bool, int) {},
                     nullptr);
  EXPECT_FLOAT_EQ(low.Panel().B, 858.0f);
  EXPECT_FLOAT_EQ(low.Panel().R, 1586.0f);
  EXPECT_FLOAT_EQ(low.Panel().W(), VXDropdownList::kMinWidth + VXDropdownList::kIconColumn);
}

TEST(DropdownList, PicksARowAndRemovesItselfOrClosesOnAClickOutside) {
  Editor e;
  int picked = -2;
  auto open = [&] {
    auto* l = new VXDropdownList(e.g->GetBounds(), IRECT(100, 72, 180, 98), {"A", "B", "C"}, 0, nullptr,
                                 [&](int i) { picked = i; });
    l->rowDisabled = [](int row) { return row == 2; };
    e.g->AttachControl(l);
    return l;
  };
  const int before = e.g->NControls();
  VXDropdownList* l = open();
  float x, y;
  ASSERT_TRUE(l->rowCenterOf("C", x, y));
  e.Click(x, y); // inert row: stays open
  EXPECT_EQ(picked, -2);
  EXPECT_FALSE(e.g->IsRemoved(l));
  ASSERT_TRUE(l->rowCenterOf("B", x, y));
  e.Click(x, y);
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(e.g->NControls(), before);
  open();
  e.Click(900, 600);
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(e.g->NControls(), before);
}

// An open list takes only the keys that move through it; the computer
// keyboard's notes still reach the instrument behind it.
TEST(DropdownList, TakesItsOwnKeysAndLeavesTheNotesToTheEditor) {
  constexpr int kEscape = 27, kReturn = 13, kDown = 40; // the window's virtual key codes
  Editor e;
  int picked = -2;
  const int before = e.g->NControls();
  auto* l = new VXDropdownList(e.g->GetBounds(), IRECT(100, 72, 180, 98), {"A", "B", "C"}, 0, nullptr,
                               [&](int i) { picked = i; });
  e.g->AttachControl(l);
  vxui::setQwertyOn(*e.plug, true);
  const auto key = [&](const char* text, int vk, bool up = false) {
    const IKeyPress k(text, vk, false, false, false);
    return up ? e.g->OnKeyUp(140, 200, k) : e.g->OnKeyDown(140, 200, k);
  };
  EXPECT_TRUE(key("a", 'A'));
  testsupport::EditorAudioBlock(*e.plug);
  EXPECT_TRUE(e.plug->keys().engineKeyDown(60));
  EXPECT_FALSE(e.g->IsRemoved(l));
  key("a", 'A', true);
  testsupport::EditorAudioBlock(*e.plug);
  EXPECT_FALSE(e.plug->keys().engineKeyDown(60));
  // Down twice from the selected first row, then Return picks the third.
  EXPECT_TRUE(key("", kDown));
  EXPECT_TRUE(key("", kDown));
  EXPECT_TRUE(key("", kReturn));
  EXPECT_EQ(picked, 2);
  EXPECT_EQ(e.g->NControls(), before);
  // Escape closes without a pick.
  auto* again = new VXDropdownList(e.g->GetBounds(), IRECT(100, 72, 180, 98), {"A", "B"}, 1, nullptr,
                                   [&](int i) { picked = i; });
  e.g->AttachControl(again);
  EXPECT_TRUE(key("", kEscape));
  EXPECT_EQ(picked, 2);
  EXPECT_EQ(e.g->NControls(), before);
  vxui::setQwertyOn(*e.plug, false);
}

TEST(DropdownPilot, SelectionWritesTheMappedValue) {
  Editor e;
  struct Case {
    std::vector<const char*> items;
    std::vector<int> values;
    int row;
    double plain;
  };
  // Oversample runs 0..4.
  for (const Case& c : {Case{{"1x", "4x", "Auto"}, {0, 2, 4}, 1, 2.0}, Case{{"a", "b", "c"}, {}, 1, 2.0},
                        Case{{"a", "b", "c"}, {}, 2, 4.0}, Case{{"only"}, {}, 0, 0.0}}) {
    auto* p = e.Attach(new VXDropdownPilot(IRECT(300, 100, 400, 124), kOversample, c.items));
    p->values = c.values;
    int after = 0;
    p->afterChange = [&] { ++after; };
    e.plug->GetParam(kOversample)->Set(3);
    p->Select(c.row);
    EXPECT_DOUBLE_EQ(e.Plain(kOversample), c.plain) << c.items.size() << " items, row " << c.row;
    EXPECT_EQ(after, 1);
    p->Select(-1);
    p->Select(static_cast<int>(c.items.size()));
    EXPECT_EQ(after, 1);
    e.g->RemoveControl(p);
  }
  // A selection of its own writes what it writes and nothing else: the
  // bound parameter is left alone.
  auto* own = e.Attach(new VXDropdownPilot(IRECT(300, 100, 400, 124), kOversample, {"a", "b", "c"}));
  int chosen = -1, after = 0;
  own->customSelect = [&](int row) { chosen = row; };
  own->afterChange = [&] { ++after; };
  e.plug->GetParam(kOversample)->Set(3);
  own->SetValue(0.0);
  own->Select(2);
  EXPECT_EQ(chosen, 2);
  EXPECT_EQ(after, 1);
  EXPECT_DOUBLE_EQ(e.Plain(kOversample), 3.0);
}

// The open list shows the pop-up texts when there is one per item, else the
// items; a row picked there writes the item's value either way.
TEST(DropdownPilot, TheOpenListShowsItsPopupTextsWhenThereIsOnePerItem) {
  Editor e;
  const auto openList = [&](VXDropdownPilot& d) -> VXDropdownList* {
    e.Click(d.GetRECT().MW(), d.GetRECT().MH());
    VXDropdownList* list = nullptr;
    e.g->ForAllControls([&](IControl& c) {
      if (auto* l = dynamic_cast<VXDropdownList*>(&c)) list = l;
    });
    return list;
  };
  const struct {
    std::vector<const char*> popup;
    const char* row;
    const char* absent;
  } cases[] = {{{"One x", "Two x", "Four x"}, "Two x", "2x"}, {{"One x", "Two x"}, "2x", "Two x"}, {{}, "2x", "Two x"}};
  for (const auto& c : cases) {
    auto* d = e.Attach(new VXDropdownPilot(IRECT(300, 100, 400, 124), kOversample, {"1x", "2x", "4x"}));
    d->popupItems = c.popup;
    e.plug->GetParam(kOversample)->Set(0);
    VXDropdownList* list = openList(*d);
    ASSERT_NE(list, nullptr) << c.row;
    float x = 0, y = 0;
    EXPECT_FALSE(list->rowCenterOf(c.absent, x, y)) << c.absent;
    ASSERT_TRUE(list->rowCenterOf(c.row, x, y)) << c.row;
    e.Click(x, y);
    EXPECT_DOUBLE_EQ(e.Plain(kOversample), 2.0) << c.row; // three items over the five values
    e.g->RemoveControl(d);
  }
}

TEST(DropdownPilot, LabelFitsBesideTheChevronAndShrinksNoFurtherThanSeven) {
  Editor e;
  auto* p = e.Attach(new VXDropdownPilot(IRECT(300, 100, 400, 124), kOversample, {"x"}));
  e.g->Draw();
  const IRECT box = p->Box();
  VXDropdownPilot::Fit f = p->fitLabel(*e.g, box, "Saw");
  EXPECT_FLOAT_EQ(f.size, 10.0f);
  EXPECT_FLOAT_EQ(f.textLeft, box.L + 8.0f);
  EXPECT_FLOAT_EQ(f.textRight, box.R - 26.0f);
  f = p->fitLabel(*e.g, box, "An extraordinarily long item label that cannot fit");
  EXPECT_FLOAT_EQ(f.size, 7.0f);
  EXPECT_FLOAT_EQ(f.textLeft, box.L + 4.0f);
  p->prefixText = "CLIP ";
  f = p->fitLabel(*e.g, box, "Medium label");
  EXPECT_GT(f.prefixWidth, 6.0f);
  EXPECT_LE(f.size, 10.0f);
}

// The label keeps its size while it fits beside the chevron, then while it
// fits in the widened span, and only then shrinks; a prefix shrinks with it,
// always one point smaller, and the shrunk pair fits the widened span.
TEST(DropdownPilot, ALabelWidensItsSpanBeforeItShrinksAndItsPrefixFollows) {
  Editor e;
  const char* label = "Medium label";
  const auto width = [&](float size, const char* text) {
    IRECT r;
    return e.g->MeasureText(IText(size, VXD::textMid, "Roboto-Regular", EAlign::Near, EVAlign::Middle), text, r);
  };
  const float w = width(10.0f, label);
  ASSERT_GT(w, 20.0f);
  const struct {
    const char* what;
    const char* prefix;
    float extra;   // box width beyond the label's width at size 10
    bool widened;  // the span starts 4 px in instead of 8
    bool shrinks;  // below size 10
  } kCases[] = {
      {"fits the normal span", "", 34.0f, false, false},
      {"fits only the widened span", "", 31.0f, true, false},
      {"fits neither", "", 20.0f, true, true},
      {"a prefix that crowds it", "CLIP ", 31.0f, true, true},
  };
  for (const auto& c : kCases) {
    // A 24 px high control draws its box 2 px narrower than itself.
    auto* p = e.Attach(new VXDropdownPilot(IRECT(300, 100, 300 + w + c.extra + 2.0f, 124), kOversample, {"x"}));
    p->prefixText = c.prefix;
    const IRECT box = p->Box();
    const VXDropdownPilot::Fit f = p->fitLabel(*e.g, box, label);
    EXPECT_FLOAT_EQ(f.textLeft, box.L + (c.widened ? 4.0f : 8.0f)) << c.what;
    EXPECT_FLOAT_EQ(f.textRight, box.R - (c.widened ? 19.0f : 26.0f)) << c.what;
    if (c.shrinks) {
      EXPECT_LT(f.size, 10.0f) << c.what;
      EXPECT_GE(f.size, 7.0f) << c.what;
      EXPECT_LE(f.prefixWidth + width(f.size, label), f.textRight - f.textLeft + 0.5f) << c.what;
    } else {
      EXPECT_FLOAT_EQ(f.size, 10.0f) << c.what;
    }
    EXPECT_FLOAT_EQ(f.prefixWidth, *c.prefix ? width(f.size - 1.0f, c.prefix) + 6.0f : 0.0f) << c.what;
    e.g->RemoveControl(p);
  }
}

// A drop-down that shows an item made of another parameter redraws in the
// very frame after that parameter moved, and only then: an unrelated change,
// a hidden box or the redraw itself changes nothing.
TEST(DropdownPilot, AnIndexProviderRedrawsTheBoxWhenTheItemItShowsChanges) {
  Editor e;
  auto* p = e.Attach(new VXDropdownPilot(IRECT(300, 100, 400, 124), kOversample, {"Off", "Mid", "On"}));
  p->indexProvider = [&e] { return e.plug->GetParam(kMpe)->Value() >= 0.5 ? 2 : 0; };
  const IRECT box = p->GetRECT();
  for (int i = 0; i < 3; ++i) e.g->Draw();
  const struct {
    int param;
    double normalized;
    bool redraws;
  } kSteps[] = {
      {kMpe, 1.0, true},     // the shown item changes
      {kVolume, 0.2, false}, // another parameter: the item stays
      {kMpe, 1.0, false},    // the same value again
      {kMpe, 0.0, true},
  };
  for (const auto& c : kSteps) {
    e.plug->SetParameterValue(c.param, c.normalized);
    e.plug->SendParameterValueFromDelegate(c.param, c.normalized, true);
    const std::uint64_t changes = e.plug->ParamChangeCount();
    EXPECT_EQ(p->IsDirty(), c.redraws) << c.param << " " << c.normalized;
    e.g->Draw();
    EXPECT_EQ(e.plug->ParamChangeCount(), changes) << "a redraw sends nothing";
    const std::vector<std::uint32_t> drawn = testsupport::FrameArea(*e.g, box);
    e.g->SetAllControlsDirty();
    e.g->Draw();
    const std::vector<std::uint32_t> full = testsupport::FrameArea(*e.g, box);
    ASSERT_EQ(drawn.size(), full.size());
    std::size_t stale = 0;
    for (std::size_t i = 0; i < full.size(); ++i) stale += drawn[i] != full[i] ? 1 : 0;
    EXPECT_EQ(stale, 0u) << "pixels off a full redraw after " << c.param << " = " << c.normalized;
  }
  // A mark of its own is reported as ever; a hidden box never is.
  p->SetDirty(false);
  EXPECT_TRUE(p->IsDirty());
  e.g->Draw();
  p->Hide(true);
  e.plug->SetParameterValue(kMpe, 1.0);
  EXPECT_FALSE(p->IsDirty());
}

TEST(TriggerDropdown, FourModesInThreeParameters) {
  Editor e;
  auto* t = e.Attach(new VXTriggerDropdown(IRECT(300, 200, 400, 222), kRetrig, kLfoMode, kTransport));
  const double expect[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}};
  for (int i = 3; i >= 0; --i) {
    t->applyIdx(i);
    EXPECT_EQ(t->CurrentIndex(), i);
    EXPECT_DOUBLE_EQ(e.Plain(kRetrig), expect[i][0]);
    EXPECT_DOUBLE_EQ(e.Plain(kLfoMode), expect[i][1]);
    EXPECT_DOUBLE_EQ(e.Plain(kTransport), expect[i][2]);
  }
  t->applyIdx(7); // out of range: Free
  EXPECT_EQ(t->CurrentIndex(), 0);
  // The click opens the list; picking "Envelope" writes it.
  e.Click(350, 211);
  auto* list = dynamic_cast<VXDropdownList*>(e.g->GetControl(e.g->NControls() - 1));
  ASSERT_NE(list, nullptr);
  float x, y;
  ASSERT_TRUE(list->rowCenterOf("Envelope", x, y));
  e.Click(x, y);
  EXPECT_EQ(t->CurrentIndex(), 2);
}

// The box shows the strongest of its three switches (transport over mode over
// retrig), and the wheel walks the four items one at a time, stopping at
// "Free" going down and at "Transport" going up.
TEST(TriggerDropdown, ShowsTheStrongestSwitchAndTheWheelStopsAtTheEnds) {
  Editor e;
  auto* t = e.Attach(new VXTriggerDropdown(IRECT(300, 200, 400, 222), kRetrig, kLfoMode, kTransport));
  const auto set = [&](double retrig, double mode, double transport) {
    e.plug->GetParam(kRetrig)->Set(retrig);
    e.plug->GetParam(kLfoMode)->Set(mode);
    e.plug->GetParam(kTransport)->Set(transport);
  };
  const struct {
    double retrig, mode, transport;
    int shown;
  } kShown[] = {{1, 1, 1, 3}, {0, 1, 0, 2}, {1, 1, 0, 2}, {1, 0, 1, 3}, {1, 0, 0, 1}, {0, 0, 0, 0}};
  for (const auto& c : kShown) {
    set(c.retrig, c.mode, c.transport);
    EXPECT_EQ(t->CurrentIndex(), c.shown) << c.retrig << c.mode << c.transport;
  }
  set(0, 0, 0);
  const struct {
    float wheel;
    int shown;
  } kWheel[] = {{1, 1}, {1, 2}, {1, 3}, {1, 3}, {-1, 2}, {-1, 1}, {-1, 0}, {-1, 0}};
  for (const auto& c : kWheel) {
    t->OnMouseWheel(350, 211, IMouseMod(), c.wheel);
    EXPECT_EQ(t->CurrentIndex(), c.shown) << c.wheel;
  }
  // One step up from "Retrig" writes "Envelope" whole.
  t->OnMouseWheel(350, 211, IMouseMod(), 1);
  t->OnMouseWheel(350, 211, IMouseMod(), 1);
  EXPECT_DOUBLE_EQ(e.Plain(kRetrig), 1.0);
  EXPECT_DOUBLE_EQ(e.Plain(kLfoMode), 1.0);
  EXPECT_DOUBLE_EQ(e.Plain(kTransport), 0.0);
}

// The trigger box is bound to none of its three parameters: one moved from
// outside (a learned controller, an undo) redraws it in the next frame, and
// an unrelated change does not.
TEST(TriggerDropdown, RedrawsWhenOneOfItsParametersMovesFromOutside) {
  Editor e;
  auto* t = e.Attach(new VXTriggerDropdown(IRECT(300, 200, 400, 222), kRetrig, kLfoMode, kTransport));
  const IRECT box = t->GetRECT();
  for (int i = 0; i < 3; ++i) e.g->Draw();
  const struct {
    int param;
    double normalized;
    bool redraws;
  } kSteps[] = {{kTransport, 1.0, true}, {kVolume, 0.3, false}, {kTransport, 0.0, true}, {kRetrig, 1.0, true}};
  for (const auto& c : kSteps) {
    e.plug->SetParameterValue(c.param, c.normalized);
    e.plug->SendParameterValueFromDelegate(c.param, c.normalized, true);
    EXPECT_EQ(t->IsDirty(), c.redraws) << c.param << " " << c.normalized;
    e.g->Draw();
    const std::vector<std::uint32_t> drawn = testsupport::FrameArea(*e.g, box);
    e.g->SetAllControlsDirty();
    e.g->Draw();
    EXPECT_EQ(drawn, testsupport::FrameArea(*e.g, box)) << "stale box after " << c.param << " = " << c.normalized;
  }
  t->Hide(true);
  e.plug->SetParameterValue(kLfoMode, 1.0);
  EXPECT_FALSE(t->IsDirty());
}

TEST(GridSwitch, CellsValuesAndLabelSizes) {
  Editor e;
  auto* two = e.Attach(new VXGridSwitch(IRECT(100, 300, 200, 340), kMpe, {"Off", "On"}, 2, 1, 11.0f));
  e.Click(175, 320);
  EXPECT_DOUBLE_EQ(e.Plain(kMpe), 1.0);
  e.Click(125, 320);
  EXPECT_DOUBLE_EQ(e.Plain(kMpe), 0.0);
  EXPECT_EQ(two->CellAt(200, 320), 1); // the right edge hits the last cell

  VXGridSwitch three(IRECT(0, 0, 300, 100), kNoParameter, {"Off", "Fwd", "PP"}, 3, 1, 11.0f);
  for (auto [value, sel] : {std::pair{0.74, 1}, std::pair{0.75, 2}, std::pair{0.0, 0}, std::pair{0.5, 1}}) {
    three.SetValue(value);
    EXPECT_EQ(three.Selected(), sel) << value;
  }
  EXPECT_FLOAT_EQ(three.ButtonRect(0).W(), 43.0f); // 45 px side, 1 px inset
  EXPECT_FLOAT_EQ(three.ButtonRect(0).MW(), 50.0f);
  EXPECT_FLOAT_EQ(three.LabelSizeFor("Twelve chars", IRECT(0, 0, 40, 40)), 7.5f);
  EXPECT_FLOAT_EQ(three.LabelSizeFor("On", IRECT(0, 0, 40, 40)), 11.0f);
  VXGridSwitch gap(IRECT(0, 0, 200, 100), kNoParameter, {"a", "b", "c"}, 2, 2, 11.0f);
  EXPECT_EQ(gap.CellAt(150, 75), -1); // below the last label
}

TEST(NumStepper, ArrowsRepeatDragStepsAndLimits) {
  Editor e;
  std::int64_t now = 0;
  auto* s = e.Attach(new VXNumStepper(IRECT(300, 400, 400, 422), kMaxVoices, "Voices"));
  s->nowNs = [&] { return now; };
  e.plug->GetParam(kMaxVoices)->Set(10);
  s->SetValueFromDelegate(e.plug->GetParam(kMaxVoices)->GetNormalized());
  // Untouched, the stepper repeats nothing; the wheel steps one either way.
  s->IsDirty();
  EXPECT_EQ(s->Value(), 10);
  for (const auto& [wheel, want] : {std::pair{1.0f, 11}, std::pair{-1.0f, 10}, std::pair{0.0f, 10}}) {
    e.g->OnMouseWheel(320, 411, IMouseMod(), wheel);
    EXPECT_EQ(s->Value(), want) << wheel;
  }
  e.Down(395, 404); // up arrow
  EXPECT_EQ(s->Value(), 11);
  now = 399'000'000;
  s->IsDirty();
  EXPECT_EQ(s->Value(), 11);
  now = 400'000'000;
  s->IsDirty();
  EXPECT_EQ(s->Value(), 12);
  now += 60'000'000;
  s->IsDirty();
  EXPECT_EQ(s->Value(), 13);
  e.Up(395, 404);
  now += 600'000'000;
  s->IsDirty();
  EXPECT_EQ(s->Value(), 13);
  // 17 px up on the number: two steps of 6 px; with Shift one of 12.
  e.Down(320, 411);
  e.Drag(320, 394, 0, -17);
  e.Up(320, 394);
  EXPECT_EQ(s->Value(), 15);
  e.Down(320, 411);
  e.Drag(320, 394, 0, -17, IMouseMod(true, false, true));
  e.Up(320, 394);
  EXPECT_EQ(s->Value(), 16);
  s->setInt(99);
  EXPECT_EQ(s->Value(), 32);
  EXPECT_DOUBLE_EQ(e.Plain(kMaxVoices), 32.0);
}

TEST(PowerPill, HalfIsOnBitModeAndHits) {
  Editor e;
  auto* pill = e.Attach(new VXPowerPill(IRECT(100, 500, 170, 520), kMpe, "MPE", "MPE", VXStyle::glPillOn));
  pill->SetValue(0.5);
  EXPECT_TRUE(pill->IsOn());
  e.Click(130, 510);
  EXPECT_DOUBLE_EQ(e.Plain(kMpe), 0.0);
  EXPECT_TRUE(pill->GetWantsRightClick());
  EXPECT_TRUE(pill->IsHit(100, 500));
  EXPECT_FALSE(pill->IsHit(170, 510));
  VXPowerPill parked(IRECT(), kNoParameter, "", "", VXStyle::glPillOn);
  EXPECT_FALSE(parked.IsHit(0, 0));
  // Bit mode: flag 2 of an integer parameter.
  auto* bits = e.Attach(new VXPowerPill(IRECT(200, 500, 270, 520), kMaxVoices, "B2", "B2", VXStyle::glPillOn));
  bits->SetBitMode([](int v) { return (v & 2) != 0; }, [](int v, bool on) { return on ? (v | 2) : (v & ~2); });
  EXPECT_FALSE(bits->GetWantsRightClick());
  e.plug->GetParam(kMaxVoices)->Set(8);
  e.Click(230, 510);
  EXPECT_DOUBLE_EQ(e.Plain(kMaxVoices), 10.0);
  e.Click(230, 510);
  EXPECT_DOUBLE_EQ(e.Plain(kMaxVoices), 8.0);
}

// The pill writes its on or off text right of the power symbol only where
// that text has room (a 24 px pill keeps just the symbol); a dimmed pill
// takes no click, and a quick double-click toggles twice.
TEST(PowerPill, TextOnlyWhereItFitsDimmedTakesNoClickDoubleClickTogglesTwice) {
  Editor e;
  const struct {
    float width;
    double value;
    const char* drawn; // null: no text
  } kCases[] = {{100, 1.0, "ON"}, {100, 0.0, "OFF"}, {26, 1.0, "ON"}, {24, 1.0, nullptr}};
  float x = 100;
  for (const auto& c : kCases) {
    auto* pill = e.Attach(new VXPowerPill(IRECT(x, 560, x + c.width, 580), kMpe, "ON", "OFF", VXStyle::glPillOn));
    x += c.width + 10;
    pill->SetValue(c.value);
    std::vector<ITextRecord> drawn;
    ++vxtheme::paletteSerial_; // drawn anew, not copied from a kept picture
    e.g->SetTextRecorder(&drawn);
    e.g->Draw();
    e.g->SetTextRecorder(nullptr);
    std::vector<std::string> texts;
    for (const ITextRecord& t : drawn)
      if (t.control == pill) texts.push_back(t.text);
    EXPECT_EQ(texts, c.drawn ? std::vector<std::string>{c.drawn} : std::vector<std::string>{}) << c.width;
    e.g->RemoveControl(pill);
  }
  auto* pill = e.Attach(new VXPowerPill(IRECT(100, 600, 170, 620), kMpe, "MPE", "MPE", VXStyle::glPillOn));
  const double start = e.Plain(kMpe);
  pill->SetDisabledX(true);
  EXPECT_TRUE(pill->IsDisabled());
  e.Click(130, 610);
  EXPECT_DOUBLE_EQ(e.Plain(kMpe), start) << "dimmed";
  pill->SetDisabledX(false);
  e.Click(130, 610);
  EXPECT_DOUBLE_EQ(e.Plain(kMpe), 1.0 - start);
  e.Down(130, 610);
  e.Up(130, 610);
  e.g->OnMouseDblClick(130, 610, IMouseMod(true));
  e.Up(130, 610);
  EXPECT_DOUBLE_EQ(e.Plain(kMpe), 1.0 - start) << "a double-click is two clicks";
}

TEST(Tooltips, KeyTableOrderFormatsAndEntries) {
  static constexpr const char* kOnsetCurveTip =
      "How the effect fades in after its onset: left = soft (slow start), centre = straight, right = hard (fast start).";
  struct Case {
    const char* name;
    const char* text;
  };
  for (const Case& c : {Case{"Sub Level", "Output volume of this source."},
                        Case{"OSC1 Sub Oct", "Octave of the sub-oscillator."},
                        Case{"Filter1 Cutoff", "Filter cutoff frequency."},
                        Case{"Env2 Atk", "Time to rise from zero to full level."},
                        Case{"Delay Onset Curve", kOnsetCurveTip},
                        Case{"Chorus Onset Curve", kOnsetCurveTip}}) {
    const vxtipdetail::Row* row = vxTipRowFor(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_STREQ(row->text, c.text) << c.name;
  }
  EXPECT_EQ(vxTipRowFor("KeySet"), nullptr);
  EXPECT_EQ(vxParamTooltip("KeySet", "0", "3"), "KeySet  (0 to 3)");
  EXPECT_EQ(vxParamTooltip("Binaural", "", ""), "Binaural");
  EXPECT_EQ(vxParamTooltip(std::string(300, 'x').c_str(), "0", "1").size(), 255u);
}

TEST(Tooltips, BuildGivesParameterControlsTheirTipAndKeepsOwnOnes) {
  Editor e;
  auto* k = e.Attach(new VXGLKnob3DShader(IRECT(100, 100, 160, 170), kVolume, "Volume"));
  auto* own = e.Attach(new VXGLKnob3DShader(IRECT(200, 100, 260, 170), kMasterTune, "Tune"));
  own->SetTooltip("Mine");
  vxui::attachParamTooltips(*e.plug, *e.g);
  // The range reads as the knob shows its ends, never in the raw scale behind them.
  std::string low, high;
  e.plug->GetParam(kVolume)->GetDisplay(0.0, true, low);
  e.plug->GetParam(kVolume)->GetDisplay(1.0, true, high);
  // The master card titles the volume; its title leads the tip.
  EXPECT_EQ(std::string(k->GetTooltip()), "Master Volume  (" + low + " to " + high + ")");
  EXPECT_EQ(std::string(k->GetTooltip()).find("10.00"), std::string::npos);
  EXPECT_STREQ(own->GetTooltip(), "Mine");
  const VXTip* tip = vxTipFor(kVolume);
  ASSERT_NE(tip, nullptr);
  EXPECT_STREQ(tip->title, "Master Volume");
  EXPECT_EQ(tip->group, kTipMaster);
  // A parameter without a name, or with an empty one, has no tip.
  vxSetTipNames([](int i) -> const char* { return i == 0 ? "Volume" : i == 1 ? "" : nullptr; }, 3);
  EXPECT_NE(vxTipFor(0), nullptr);
  EXPECT_EQ(vxTipFor(1), nullptr);
  EXPECT_EQ(vxTipFor(2), nullptr);
  vxSetTipNames(nullptr, 0);
}

// A row's tip in a multi-select pop-up wraps at its width: every line is
// drawn at the body's own size, none shrunk to squeeze in more words.
TEST(Tooltips, AMultiSelectRowTipWrapsAtItsWidth) {
  Editor e;
  vxui::attachParamTooltips(*e.plug, *e.g);
  constexpr int kDelayOnsetCurve = 1379;
  auto* pop = e.Attach(new VXMultiSelectPopup(IRECT(0, 0, 900, 600), IRECT(100, 100, 200, 120),
                                              {VXCheckRow{kDelayOnsetCurve, "Onset", nullptr}}, "Rows"));
  pop->hoverRow = 0;
  std::vector<ITextRecord> drawn;
  e.g->SetTextRecorder(&drawn);
  e.g->SetAllControlsDirty();
  e.g->Draw();
  e.g->SetTextRecorder(nullptr);
  const IText body(10.5f, COLOR_WHITE, "Roboto-Regular");
  int lines = 0;
  for (const ITextRecord& t : drawn) {
    if (t.control != pop || t.text == "Onset" || t.text == "Rows" || t.text.find(' ') == std::string::npos) continue;
    if (t.text == vxTipFor(kDelayOnsetCurve)->title) continue;
    ++lines;
    const float own = e.g->MeasureTextWidth(body, t.text.c_str());
    EXPECT_LE(own, VXMultiSelectPopup::kWrapW) << t.text;
    EXPECT_NEAR(t.box.W(), own, 0.5f) << "drawn shrunk: " << t.text;
  }
  EXPECT_GE(lines, 2);
}

TEST(Gestures, SetBeginsOncePerParameterAndEndsOnDestruction) {
  Editor e;
  auto* k = e.Attach(new VXGLKnob3DShader(IRECT(100, 100, 160, 170), kVolume, "Volume"));
  iplug::IEditorDelegate* key = e.plug.get();
  {
    vxgesture::Set s;
    s.begin(k, kVolume);
    s.begin(k, kVolume);
    s.begin(k, kMasterTune);
    s.begin(nullptr, kVolume);
    s.begin(k, -1);
    EXPECT_EQ(s.size(), 2);
    EXPECT_EQ(vxgesture::openCount(key), 2);
  }
  EXPECT_EQ(vxgesture::openCount(key), 0);
  EXPECT_EQ(vxgesture::openSerial(key), 0u);
  vxgesture::openAdd_(nullptr, 3);
  vxgesture::openAdd_(key, 0);
  EXPECT_EQ(vxgesture::openCount(key), 0);
}

// A poll bucket is true once in each period of the editor's clock, for
// each control on its own, and again in every later period.
TEST(PollBucket, TrueOnceInEachPeriodForEachControl) {
  vxplatform::ManualUiClock clock;
  IControl a(IRECT(0, 0, 10, 10)), b(IRECT(0, 20, 10, 30));
  // Whatever an earlier control at the same address left is taken in first.
  vxPollBucketFor(&a, 125);
  vxPollBucketFor(&b, 125);
  clock.advanceMs(1000.0 - std::fmod(vxplatform::uiNowMs(), 1000.0) + 10.0); // early in a later 125 ms period
  EXPECT_TRUE(vxPollBucketFor(&a, 125));
  EXPECT_FALSE(vxPollBucketFor(&a, 125));
  EXPECT_TRUE(vxPollBucketFor(&b, 125));
  for (int period = 0; period < 3; ++period) {
    clock.advanceMs(100.0);
    EXPECT_FALSE(vxPollBucketFor(&a, 125)) << period;
    clock.advanceMs(25.0);
    EXPECT_TRUE(vxPollBucketFor(&a, 125)) << period;
    EXPECT_FALSE(vxPollBucketFor(&a, 125)) << period;
  }
  EXPECT_FALSE(vxPollBucketFor(&a, 0));
  EXPECT_FALSE(vxPollBucketFor(nullptr, 125));
}

// An open overlay covers the controls whose top lies more than half a pixel
// below its top edge, the highest open one counting: the preset browser (top
// 64) leaves the header and a control level with its edge live, the
// wavetable browser (top 0) covers them too; a covered control never polls.
TEST(Overlays, CoverWhatLiesBelowTheHighestOpenTopEdge) {
  Editor e;
  IControl* header = e.Attach(new IControl(IRECT(300, 8, 340, 56)));
  IControl* edge = e.Attach(new IControl(IRECT(300, 64.5f, 340, 90)));
  IControl* below = e.Attach(new IControl(IRECT(300, 64.6f, 340, 90)));
  IControl* page = e.Attach(new IControl(IRECT(300, 400, 340, 460)));
  struct Case {
    std::vector<float> tops;
    bool header, edge, below, page;
  };
  const Case cases[] = {
      {{}, false, false, false, false},
      {{64.0f}, false, false, true, true},
      {{0.0f}, true, true, true, true},
      {{64.0f, 0.0f}, true, true, true, true},
      {{64.0f, 64.0f}, false, false, true, true},
      {{64.2f}, false, false, false, true},
  };
  for (const Case& c : cases) {
    for (float t : c.tops) vxOverlayEnter(e.g, t);
    EXPECT_EQ(vxOverlayUp(e.g), !c.tops.empty());
    EXPECT_EQ(vxOverlayCovers(header), c.header) << c.tops.size();
    EXPECT_EQ(vxOverlayCovers(edge), c.edge) << c.tops.size();
    EXPECT_EQ(vxOverlayCovers(below), c.below) << c.tops.size();
    EXPECT_EQ(vxOverlayCovers(page), c.page) << c.tops.size();
    if (c.page) {
      EXPECT_FALSE(vxPollBucketFor(page, 1));
    }
    for (float t : c.tops) vxOverlayLeave(e.g, t);
    EXPECT_FALSE(vxOverlayUp(e.g));
  }
  // Closing the whole-window overlay of two leaves the header live again.
  vxOverlayEnter(e.g, 64.0f);
  vxOverlayEnter(e.g, 0.0f);
  vxOverlayLeave(e.g, 0.0f);
  EXPECT_FALSE(vxOverlayCovers(header));
  EXPECT_TRUE(vxOverlayCovers(page));
  vxOverlayLeave(e.g, 64.0f);
  vxOverlayLeave(e.g, 64.0f); // one too many changes nothing
  vxOverlayLeave(nullptr, 0.0f);
  vxOverlayEnter(nullptr, 0.0f);
  EXPECT_FALSE(vxOverlayUp(e.g));
  EXPECT_FALSE(vxOverlayCovers(page));
  EXPECT_FALSE(vxOverlayCovers(nullptr));
}

// A right-click on an X/Y pad moves neither axis; it opens the pad's menu
// only when the pad stands for modulation sources.
TEST(XYPad, ARightClickMovesNoAxisAndNeedsSourcesForItsMenu) {
  Editor e;
  ASSERT_NE(vxmoddrag::modMenuHooks().padOpen, nullptr) << "the modulation layer answers the pad";
  const IMouseMod right(false, true);
  for (const bool sources : {false, true}) {
    SCOPED_TRACE(sources ? "with sources" : "without sources");
    auto* pad = e.Attach(new VXXYPad(IRECT(920, 80, 1020, 180), kVolume, kMasterTune, -1, -1));
    if (sources) pad->SetModSources(18, 19);
    const double x0 = pad->GetValue(0), y0 = pad->GetValue(1);
    e.Down(930, 90, right);
    e.Up(930, 90, right);
    EXPECT_EQ(pad->GetValue(0), x0);
    EXPECT_EQ(pad->GetValue(1), y0);
    EXPECT_EQ(pad->ModMenu() != nullptr, sources);
    e.g->RemoveControl(pad);
  }
}

TEST(Widgets, GalleryDrawsEveryWidgetInTheTheme) {
  Editor e;
  e.Attach(new VXGLKnob3DShader(IRECT(40, 90, 110, 170), kVolume, "Volume"));
  e.Attach(new VXGLKnob3DShader(IRECT(120, 90, 190, 170), kMasterTune, "Tune"));
  auto* dimK = e.Attach(new VXGLKnob3DShader(IRECT(200, 90, 270, 170), kVolume, "Dimmed"));
  vxSetDisabledX(dimK, true);
  e.Attach(new VXDropdownPilot(IRECT(290, 110, 420, 134), kOversample,
                               {"1x (Draft)", "2x (Recommended)", "4x (Recommended)", "8x (Ultra CPU)", "Auto"}));
  e.Attach(new VXTriggerDropdown(IRECT(440, 110, 540, 134), kRetrig, kLfoMode, kTransport));
  e.Attach(new VXNumStepper(IRECT(560, 110, 660, 134), kMaxVoices, "Voices"));
  auto* grid = e.Attach(new VXGridSwitch(IRECT(680, 100, 800, 150), kMpe, {"Off", "On"}, 2, 1, 11.0f));
  e.Attach(new VXPowerPill(IRECT(820, 110, 900, 132), kMpe, "MPE", "MPE", VXStyle::glPillOn));
  e.Attach(new VXXYPad(IRECT(920, 80, 1020, 180), kVolume, kMasterTune, -1, -1));
  if (const char* out = std::getenv("CORVALITH_GALLERY_PNG")) e.g->WritePNG(out);
  ASSERT_TRUE(e.g->WritePNG(e.dir.path() + "/widgets.png"));
  // The selected grid cell (Off) carries the selected fill; the other the plain one.
  const IRECT off = grid->ButtonRect(0), on = grid->ButtonRect(1);
  EXPECT_EQ(testsupport::FramePixel(*e.g, static_cast<int>(off.L + 4), static_cast<int>(off.B - 4)),
            testsupport::ColorWord(VXStyle::glBtnSelHi));
  EXPECT_EQ(testsupport::FramePixel(*e.g, static_cast<int>(on.L + 4), static_cast<int>(on.B - 4)),
            testsupport::ColorWord(VXStyle::glBtnFillHi));
  // The dimmed knob is veiled: darker than the same spot of the live one.
  const std::uint32_t live = testsupport::FramePixel(*e.g, 75, 130), veiled = testsupport::FramePixel(*e.g, 235, 130);
  EXPECT_LT(veiled & 0xff, live & 0xff);
}
