// The preferences panel: every row inside the panel and clear of the others,
// and the note that says where the audio and MIDI settings are kept; the
// status banner the tooltip overlay shows; tooltips that come and go with
// their controls; the rest of a double-click that closed a pop-up.
#include <gtest/gtest.h>
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "app/WaveLibrary.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/plugin/IParam.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "ui/browsers/VXWaveBrowser.h"
#include "ui/editor/VXAbout.h"
#include "ui/widgets/VXDropdown.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/widgets/VXKnob.h"
#include "ui/editor/EditorOverlays.h"

using namespace iplug::igraphics;

TEST(PreferencesPanel, RowsStayInsideThePanelAndClearOfEachOther) {
  testsupport::OpenEditor e;
  auto* prefs = dynamic_cast<VXPreferences*>(e.g->GetControlWithTag(132));
  ASSERT_TRUE(prefs);
  prefs->Toggle();
  e.g->Draw();
  std::vector<std::pair<std::string, IRECT>> rows;
  for (int i = 0; i < VXPreferences::kNumSwitches; ++i) rows.push_back({VXPreferences::SwitchName(i), prefs->SwitchRect(i)});
  for (int q = 0; q < 3; ++q) rows.push_back({"quality " + std::to_string(q), prefs->QualityRect(q)});
  rows.push_back({"workers -", prefs->WorkerRect(-1)});
  rows.push_back({"workers +", prefs->WorkerRect(1)});
  for (int i = 0; i < 12; ++i) rows.push_back({"folder " + std::to_string(i), prefs->FolderOpenRect(i)});
  rows.push_back({"settings note", prefs->SettingsNoteRect()});
  rows.push_back({"audio and MIDI settings", prefs->AudioSettingsRect()});
  rows.push_back({"done", prefs->DoneRect()});
  const IRECT panel = prefs->PanelRect();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(panel.Contains(rows[i].second)) << rows[i].first;
    for (std::size_t j = i + 1; j < rows.size(); ++j)
      EXPECT_FALSE(rows[i].second.Intersects(rows[j].second)) << rows[i].first << " / " << rows[j].first;
  }
  // The note names the file the standalone host reads its devices from.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(config);
  EXPECT_EQ(VXPreferences::SettingsNote(), std::string("Audio and MIDI devices: ") + config + "/Corvalith/settings.ini");
}

namespace {
VXTooltipOverlay* TooltipOverlayOf(testsupport::OpenEditor& e) {
  for (int i = e.g->NControls() - 1; i >= 0; --i)
    if (auto* o = dynamic_cast<VXTooltipOverlay*>(e.g->GetControl(i))) return o;
  return nullptr;
}
} // namespace

TEST(StatusBanner, ARefusedTuningFileShowsWhyOverTheEditorUntilItExpires) {
  testsupport::OpenEditor e;
  VXTooltipOverlay* overlay = TooltipOverlayOf(e);
  ASSERT_TRUE(overlay);
  // The banner's box is centred under the header.
  const int x = 1590 / 2, y = 70;
  overlay->IsDirty();
  const std::uint32_t before = testsupport::FramePixel(*e.g, x, y);
  EXPECT_FALSE(e.plug->loadSCLFile("/nonexistent/scale.scl"));
  EXPECT_TRUE(overlay->IsDirty());
  const std::uint32_t shown = testsupport::FramePixel(*e.g, x, y);
  EXPECT_NE(shown, before);
  EXPECT_FALSE(overlay->IsDirty());
  EXPECT_NE(e.plug->statusBannerText(vxapp::steadyNowMs()).find("Scala file rejected"), std::string::npos);
  EXPECT_EQ(e.plug->statusBannerText(vxapp::steadyNowMs() + Corvalith::kStatusBannerMs + 1.0), "");
}

// While a control waits for a controller the banner says what it waits for,
// and it goes when learning is cancelled.
TEST(StatusBanner, MidiLearnNamesItsTargetWhileItWaits) {
  testsupport::OpenEditor e;
  VXTooltipOverlay* overlay = TooltipOverlayOf(e);
  ASSERT_TRUE(overlay);
  const int x = 1590 / 2, y = 70;
  overlay->IsDirty();
  const std::uint32_t before = testsupport::FramePixel(*e.g, x, y);
  struct Case {
    int target;
    std::string name;
  } cases[] = {{65536, "Arp Stop"},           {65604, "Arp 2 Live / Step"}, {65552, "Arp Pattern 1"},
               {65631, "Arp 2 Pattern 16"},   {65575, "Arp Song 8"},        {65542, "this parameter"},
               {34, e.plug->GetParam(34)->GetName()}};
  for (const Case& c : cases) {
    e.plug->learnArmedTarget.store(c.target);
    EXPECT_EQ(VXTooltipOverlay::LearnBannerText(*e.plug, c.target),
              "MIDI Learn: move a controller to assign it to  " + c.name + "   \xE2\x80\x94 right-click the knob to cancel");
  }
  // The next frames draw the banner and, once learning is cancelled, take it away.
  EXPECT_NE(testsupport::FramePixel(*e.g, x, y), before);
  e.plug->learnArmedTarget.store(-1);
  EXPECT_EQ(testsupport::FramePixel(*e.g, x, y), before);
}

namespace {
// The script's last TIPREP line.
std::string TipAfter(testsupport::OpenEditor& e, const std::string& script) {
  const std::vector<std::string> log = testsupport::RunScript(*e.plug, e.dir.path(), "TIPDELAY 0\n" + script + "TIPREP\n");
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->rfind("TIPREP", 0) == 0) return *it;
  return "";
}
bool Shown(const std::string& rep) { return rep.find("shown=1") != std::string::npos; }
} // namespace

TEST(Tooltips, ShowForTheControlUnderThePointerAndGoWithIt) {
  testsupport::OpenEditor e;
  // The header's undo, redo and menu buttons.
  const float undoX = 943, redoX = 975, menuX = 1007, y = 32;
  const std::string undo = TipAfter(e, testsupport::ScriptLine("MOVE", undoX, y) + "WAIT 2\n");
  EXPECT_NE(undo.find("tip='Undo (Ctrl+Z)'"), std::string::npos) << undo;
  const std::string redo = TipAfter(e, testsupport::ScriptLine("MOVE", redoX, y) + "WAIT 2\n");
  EXPECT_NE(redo.find("tip='Redo (Ctrl+Y)'"), std::string::npos) << redo;
  EXPECT_NE(undo.substr(undo.find("box=")), redo.substr(redo.find("box=")));

  // Hidden, then removed: the tip goes with its control.
  IControl* redoBtn = e.g->GetMouseControl(redoX, y);
  ASSERT_TRUE(redoBtn);
  redoBtn->Hide(true);
  EXPECT_FALSE(Shown(TipAfter(e, ""))) << "hidden";
  redoBtn->Hide(false);
  EXPECT_TRUE(Shown(TipAfter(e, testsupport::ScriptLine("MOVE", redoX, y) + "WAIT 2\n")));
  e.g->RemoveControl(redoBtn);
  EXPECT_FALSE(Shown(TipAfter(e, ""))) << "removed";

  // An open menu covers it, and after the menu it waits for the pointer again.
  EXPECT_TRUE(Shown(TipAfter(e, testsupport::ScriptLine("MOVE", menuX, y) + "WAIT 2\n")));
  EXPECT_FALSE(Shown(TipAfter(e, testsupport::ScriptLine("CLICK", menuX, y) + "WAIT 2\n"))) << "menu open";
  EXPECT_FALSE(Shown(TipAfter(e, "MENUCLOSE\nWAIT 2\n"))) << "menu closed, pointer not moved";

  // A knob being dragged shows no tip over the row below it.
  IControl* knob = nullptr;
  for (int i = 0; i < e.g->NControls() && !knob; ++i)
    if (auto* k = dynamic_cast<VXGLKnob3DShader*>(e.g->GetControl(i)); k && !k->IsHiddenWithParents() && *k->GetTooltip() &&
                                                                      e.g->GetMouseControl(k->GetRECT().MW(), k->GetRECT().MH()) == k)
      knob = k;
  ASSERT_TRUE(knob);
  const float kx = knob->GetRECT().MW(), ky = knob->GetRECT().MH();
  EXPECT_TRUE(Shown(TipAfter(e, testsupport::ScriptLine("MOVE", kx, ky) + "WAIT 2\n")));
  EXPECT_FALSE(Shown(TipAfter(e, testsupport::ScriptLine("DOWN", kx, ky) + testsupport::ScriptLine("DRAG", kx, ky - 12) +
                                     "WAIT 2\n")))
      << "dragging";
  TipAfter(e, testsupport::ScriptLine("UP", kx, ky - 12));
}

// A click puts the tip away: it does not come back while the pointer stays
// on the control it clicked, and the next control's tip shows as ever; a
// control whose tip changes under the moving pointer shows its new tip.
TEST(Tooltips, AClickPutsTheTipAwayUntilThePointerMovesOn) {
  testsupport::OpenEditor e;
  const float undoX = 943, redoX = 975, y = 32;
  ASSERT_TRUE(Shown(TipAfter(e, testsupport::ScriptLine("MOVE", undoX, y) + "WAIT 2\n")));
  EXPECT_FALSE(Shown(TipAfter(e, testsupport::ScriptLine("CLICK", undoX, y) + "WAIT 3\n"))) << "clicked";
  EXPECT_FALSE(Shown(TipAfter(e, testsupport::ScriptLine("MOVE", undoX + 2, y + 1) + "WAIT 3\n")))
      << "moved on the clicked control";
  // A press before the tip came up keeps it from coming up.
  const std::string redo = TipAfter(e, testsupport::ScriptLine("MOVE", redoX, y) + "TIPDELAY 100000\n" +
                                           testsupport::ScriptLine("CLICK", redoX, y) + "TIPDELAY 0\nWAIT 3\n");
  EXPECT_FALSE(Shown(redo)) << redo;
  const std::string back = TipAfter(e, testsupport::ScriptLine("MOVE", undoX, y) + "WAIT 3\n");
  EXPECT_NE(back.find("tip='Undo (Ctrl+Z)'"), std::string::npos) << "another control, then back: " << back;
  // The same control with another tip under the pointer: the new tip shows.
  IControl* undo = e.g->GetMouseControl(undoX, y);
  ASSERT_NE(undo, nullptr);
  TipAfter(e, testsupport::ScriptLine("CLICK", undoX, y) + "WAIT 2\n");
  undo->SetTooltip("Another part of it");
  const std::string other = TipAfter(e, "WAIT 3\n");
  EXPECT_NE(other.find("tip='Another part of it'"), std::string::npos) << other;
}

// The window opening under a resting pointer is told where the pointer is
// (a motion of no distance): no tip until the pointer really moves. A panel
// opened from the keyboard over a shown tip covers the control and its tip.
TEST(Tooltips, WaitForAMoveAndHideUnderAPanelOpenedOverThem) {
  testsupport::OpenEditor e;
  const float undoX = 943, y = 32;
  const auto motion = [&](float x, int rel) {
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.x = static_cast<Sint32>(x * e.g->GetDrawScale());
    m.motion.y = static_cast<Sint32>(y * e.g->GetDrawScale());
    m.motion.xrel = rel;
    e.g->ProcessSDLEvent(m);
  };
  motion(undoX, 0);
  EXPECT_FALSE(Shown(TipAfter(e, "WAIT 3\n"))) << "found resting, never moved";
  motion(undoX + 1, 1);
  const std::string moved = TipAfter(e, "WAIT 3\n");
  EXPECT_NE(moved.find("tip='Undo (Ctrl+Z)'"), std::string::npos) << moved;

  auto* prefs = dynamic_cast<VXPreferences*>(e.g->GetControlWithTag(132));
  ASSERT_NE(prefs, nullptr);
  ASSERT_TRUE(Shown(TipAfter(e, "")));
  prefs->Toggle();
  ASSERT_TRUE(prefs->IsOpen());
  EXPECT_FALSE(Shown(TipAfter(e, "WAIT 3\n"))) << "under the preferences";
  prefs->Toggle();
}

// A double-click whose first press closes a pop-up: the pop-up menu's item,
// a drop-down list's row, the preset browser's close button, the about box,
// a wavetable in the wave browser. The second press belongs to what closed, so the knob
// beneath keeps its value (a double-click would reset it); a double-click
// after the double-click interval reaches the knob.
TEST(Overlays, TheRestOfTheDoubleClickThatClosedAPopUpReachesNothingBeneath) {
  constexpr int kVolume = 2; // default 7
  struct MenuOwner final : IControl {
    MenuOwner() : IControl(IRECT(0, 0, 1, 1)) {}
    void Draw(IGraphics&) override {}
  };
  testsupport::OpenEditor e;
  IGraphics& g = *e.g;
  g.SetDoubleClickMs(150);
  auto* knob = new VXGLKnob3DShader(IRECT(0, 0, 60, 70), kVolume, "Volume");
  g.AttachControl(knob);
  auto* owner = new MenuOwner;
  g.AttachControl(owner);
  auto* presets = dynamic_cast<VXPresetBrowser*>(g.GetControlWithTag(VXPresetBrowser::kTag));
  auto* waves = dynamic_cast<VXWaveBrowser*>(g.GetControlWithTag(VXWaveBrowser::kTag));
  auto* about = dynamic_cast<VXAbout*>(g.GetControlWithTag(VXAbout::kTag));
  ASSERT_TRUE(presets && waves && about);
  // The overlays lie over the knob, as over the editor's own controls.
  for (IControl* c : {static_cast<IControl*>(presets), static_cast<IControl*>(waves), static_cast<IControl*>(about)})
    g.RaiseControl(c);
  const float x0 = 700.0f, y0 = 500.0f;
  IPopupMenu menu;
  menu.AddItem("One");
  menu.AddItem("Two");
  VXDropdownList* list = nullptr;
  int picked = -1;

  // Each opens its pop-up and answers the point of the closing press, and whether it closed.
  const struct {
    const char* what;
    std::function<IRECT()> open;
    std::function<bool()> closed;
  } kCases[] = {
      {"pop-up menu item",
       [&] {
         g.CreatePopupMenu(*owner, menu, IRECT(400, 300, 401, 301));
         std::vector<IPopupMenuControl::DevCell> cells;
         g.GetPopupMenuControl()->DevVisibleCells(cells);
         for (const auto& c : cells)
           if (c.item == 1) return c.rect;
         return IRECT();
       },
       [&] { return g.GetPopupMenuControl()->GetState() == IPopupMenuControl::kCollapsed; }},
      {"drop-down list row",
       [&] {
         list = new VXDropdownList(g.GetBounds(), IRECT(400, 300, 520, 322), {"A", "B", "C"}, 0, nullptr,
                                   [&](int row) { picked = row; });
         g.AttachControl(list);
         return list->RowRect(1);
       },
       [&] { return picked == 1 && g.IsRemoved(list); }},
      {"preset browser close button",
       [&] {
         presets->Show();
         g.Draw();
         return presets->closeBtn;
       },
       [&] { return !presets->IsOpen(); }},
      {"about box",
       [&] {
         about->Toggle();
         return IRECT(x0, y0, x0 + 1, y0 + 1);
       },
       [&] { return !about->IsOpen(); }},
      {"wavetable in the wave browser",
       [&] {
         waves->Show(1, IRECT(20, 120, 320, 212));
         EXPECT_TRUE(vxapp::WaveLibraryScanner::get().waitIdle(20000));
         g.Draw();
         if (waves->visible.empty()) return IRECT();
         const auto& cell = waves->cells[static_cast<std::size_t>(waves->visible[0])];
         const IRECT r = cell.rect.GetTranslated(0.0f, -waves->scroll);
         return IRECT(r.MW() - 2, r.T + 28, r.MW() + 2, r.T + 32);
       },
       [&] { return !waves->IsOpen(); }},
  };
  const auto press = [&](float x, float y, bool second) {
    std::vector<IMouseInfo> at(1);
    at[0].x = x;
    at[0].y = y;
    at[0].ms = IMouseMod(true);
    if (second)
      g.OnMouseDblClick(x, y, at[0].ms);
    else
      g.OnMouseDown(at);
    g.OnMouseUp(at);
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    e.plug->GetParam(kVolume)->Set(3.0);
    e.plug->OnParamChange(kVolume);
    knob->SetValueFromDelegate(e.plug->GetParam(kVolume)->GetNormalized());
    const IRECT at = c.open();
    ASSERT_FALSE(at.Empty());
    const float x = at.MW(), y = at.MH();
    knob->SetTargetAndDrawRECTs(IRECT(x - 30, y - 35, x + 30, y + 35));
    press(x, y, false);
    ASSERT_TRUE(c.closed());
    EXPECT_EQ(g.GetMouseControl(x, y), knob) << "the knob lies beneath";
    press(x, y, true);
    EXPECT_DOUBLE_EQ(e.plug->GetParam(kVolume)->Value(), 3.0) << "the rest of the double-click reached the knob";
    std::this_thread::sleep_for(std::chrono::milliseconds(g.DoubleClickMs() + 30));
    press(x, y, false);
    press(x, y, true);
    EXPECT_DOUBLE_EQ(e.plug->GetParam(kVolume)->Value(), 7.0) << "a later double-click resets the knob";
  }
  // Closed by a key, a pop-up holds back nothing.
  e.plug->GetParam(kVolume)->Set(3.0);
  e.plug->OnParamChange(kVolume);
  g.CreatePopupMenu(*owner, menu, IRECT(400, 300, 401, 301));
  g.OnKeyDown(0, 0, IKeyPress("", kVK_ESCAPE));
  ASSERT_EQ(g.GetPopupMenuControl()->GetState(), IPopupMenuControl::kCollapsed);
  const IRECT k = knob->GetRECT();
  g.OnMouseDblClick(k.MW(), k.MH(), IMouseMod(true));
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kVolume)->Value(), 7.0);
}

namespace {

bool DescendsFrom(const iplug::igraphics::IControl* c, const iplug::igraphics::IControl* ancestor) {
  for (; c; c = c->GetParent())
    if (c == ancestor) return true;
  return false;
}

void Click(iplug::igraphics::IGraphics& g, float x, float y) {
  g.OnMouseDown({iplug::igraphics::IMouseInfo{x, y, 0, 0, iplug::igraphics::IMouseMod(true)}});
  g.OnMouseUp({iplug::igraphics::IMouseInfo{x, y, 0, 0, iplug::igraphics::IMouseMod(true)}});
}

} // namespace

// A page first shown by a click on its tab, long after the build, lies
// beneath the Lissajous pop-up, and the About box and the preferences cover
// both: each takes the clicks on every control of the page and on the pop-up.
TEST(Overlays, PanelsCoverThePagesShownLaterAndTheLissajousPopUp) {
  using namespace iplug::igraphics;
  testsupport::OpenEditor e;
  const IControl* pages = e.g->GetControlWithTag(9);
  auto* about = dynamic_cast<VXAbout*>(e.g->GetControlWithTag(VXAbout::kTag));
  auto* prefs = dynamic_cast<VXPreferences*>(e.g->GetControlWithTag(132));
  ASSERT_TRUE(pages && about && prefs);
  Click(*e.g, 300, 30); // the vectoroscope opens the pop-up
  const IControl* pop = e.g->GetControlWithTag(16);
  ASSERT_TRUE(pop && !pop->IsHidden());
  const IRECT popRect = pop->GetRECT();
  struct Panel {
    const char* name;
    IControl* control;
    std::function<void()> toggle;
  };
  const Panel panels[] = {{"about", about, [about] { about->Toggle(); }},
                          {"preferences", prefs, [prefs] { prefs->Toggle(); }}};
  for (int page = 1; page <= 3; ++page) {
    Click(*e.g, 345.0f + 82.0f * (static_cast<float>(page) + 0.5f), 32.0f);
    e.plug->OnIdle();
    e.g->Draw();
    ASSERT_EQ(e.g->GetMouseControl(popRect.MW(), popRect.MH()), pop) << page;
    int seen = 0;
    for (const Panel& p : panels) {
      p.toggle();
      e.g->Draw();
      ASSERT_FALSE(p.control->IsHidden()) << p.name;
      EXPECT_EQ(e.g->GetMouseControl(popRect.MW(), popRect.MH()), p.control) << p.name << " page " << page;
      for (int i = 0; i < e.g->NControls(); ++i) {
        const IControl* c = e.g->GetControl(i);
        if (c == pages || !DescendsFrom(c, pages) || c->IsHidden() || c->GetIgnoreMouse() || c->GetRECT().Empty()) continue;
        const IRECT r = c->GetRECT();
        if (!e.g->GetBounds().Contains(r.MW(), r.MH())) continue; // parked
        const IControl* hit = e.g->GetMouseControl(r.MW(), r.MH());
        if (hit == c) ADD_FAILURE() << "page " << page << " control " << i << " over the " << p.name;
        ++seen;
      }
      p.toggle();
    }
    EXPECT_GT(seen, 8) << page;
  }
}

// The preset browser made anew (a refresh of every control) keeps its place
// beneath the About box, and the Lissajous pop-up stays over it.
TEST(Overlays, APresetBrowserMadeAnewStaysBeneathTheAboutBox) {
  using namespace iplug::igraphics;
  testsupport::OpenEditor e;
  Click(*e.g, 300, 30);
  auto* browser = dynamic_cast<VXPresetBrowser*>(e.g->GetControlWithTag(VXPresetBrowser::kTag));
  ASSERT_NE(browser, nullptr);
  // It starts closed over the whole editor below the 64-unit header.
  EXPECT_FALSE(browser->IsOpen());
  EXPECT_EQ(browser->GetRECT(), IRECT(0, 64, 1590, 906));
  const int place = e.g->GetControlIdx(browser);
  browser->Toggle();
  auto* about = dynamic_cast<VXAbout*>(e.g->GetControlWithTag(VXAbout::kTag));
  about->Toggle();
  e.plug->requestEditorRefresh();
  e.plug->OnIdle();
  e.g->Draw();
  browser = dynamic_cast<VXPresetBrowser*>(e.g->GetControlWithTag(VXPresetBrowser::kTag));
  ASSERT_TRUE(browser && browser->IsOpen());
  EXPECT_EQ(e.g->GetControlIdx(browser), place);
  const IRECT r = browser->GetRECT();
  EXPECT_EQ(e.g->GetMouseControl(r.MW(), r.MH()), about);
  about->Toggle();
  e.g->Draw();
  EXPECT_EQ(e.g->GetMouseControl(r.MW(), r.MH()), browser);
  const IControl* pop = e.g->GetControlWithTag(16);
  EXPECT_EQ(e.g->GetMouseControl(pop->GetRECT().MW(), pop->GetRECT().MH()), pop);
}
