#include <gtest/gtest.h>

#include <tuple>

#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/sampler/VXPadGrid.h"
#include "ui/widgets/VXKeys.h"

using namespace iplug::igraphics;

namespace {

constexpr int kTagKeyboard = 6;
constexpr int kTagPadGrid = 168;

using testsupport::EditorAudioBlock;

int Count(const std::string& s, char c) { return static_cast<int>(std::count(s.begin(), s.end(), c)); }

struct PadEditor : testsupport::OpenEditor {
  VXPadGrid* grid() { return dynamic_cast<VXPadGrid*>(g->GetControlWithTag(kTagPadGrid)); }
  VXMiniKeys* keys() { return dynamic_cast<VXMiniKeys*>(g->GetControlWithTag(kTagKeyboard)); }
};

} // namespace

TEST(PadLayout, TextRoundTripsAndParsesLeniently) {
  vxpads::Spec s;
  EXPECT_EQ(vxpads::format(s), "");
  EXPECT_EQ(vxpads::parse(""), s);
  s.keys[5] = 60;
  const std::string full = vxpads::format(s);
  EXPECT_EQ(Count(full, ','), 129); // 130 numbers
  EXPECT_EQ(full.substr(0, 9), "0,16,36,3");
  EXPECT_EQ(vxpads::parse(full), s);
  s.velByHeight = false;
  s.showPads = true;
  s.padCount = 32;
  const std::string withVel = vxpads::format(s);
  EXPECT_EQ(withVel.substr(0, 5), "1,32,");
  EXPECT_EQ(withVel.substr(withVel.size() - 2), ",0");
  EXPECT_EQ(vxpads::parse(withVel), s);

  // Odd counts read as 16, keys clamp, missing keys keep their defaults.
  const vxpads::Spec p = vxpads::parse("0,24,200,-3");
  EXPECT_FALSE(p.showPads);
  EXPECT_EQ(p.padCount, 16);
  EXPECT_EQ(p.keys[0], 127);
  EXPECT_EQ(p.keys[1], 0);
  EXPECT_EQ(p.keys[2], 38);
  EXPECT_TRUE(p.velByHeight);
  EXPECT_EQ(p.keys[127], 35); // the last default wraps to 35

  const std::tuple<int, const char*> names[] = {{60, "C4"}, {0, "C-1"}, {127, "G9"}, {37, "C#2"}};
  for (const auto& [key, name] : names) EXPECT_EQ(vxpads::noteName(key), name);
}

TEST(PadGrid, GeometryVelocityAndBanks) {
  PadEditor e;
  VXPadGrid* grid = e.grid();
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->IsHidden()); // the keyboard is shown by default
  // 16 pads in one row from x = 103: (1588 - 100 - 51) / 16 = 89.8125 wide.
  const IRECT p0 = grid->padRect(0), p15 = grid->padRect(15);
  EXPECT_FLOAT_EQ(p0.L, 103.0f);
  EXPECT_FLOAT_EQ(p0.W(), 89.8125f);
  EXPECT_FLOAT_EQ(p0.T, 845.0f);
  EXPECT_FLOAT_EQ(p0.B, 899.0f);
  EXPECT_FLOAT_EQ(p15.R, 1585.0f);

  // Velocity from the press height: bottom 40, middle 100, top 127; off: always 100.
  const std::tuple<float, int> heights[] = {{899.0f, 40}, {872.0f, 100}, {845.0f, 127}, {885.5f, 70}};
  for (const auto& [y, vel] : heights) EXPECT_EQ(grid->VelocityAt_(p0, y), vel) << y;
  vxpads::Spec s = grid->spec;
  s.velByHeight = false;
  grid->setSpec(s);
  EXPECT_EQ(grid->VelocityAt_(p0, 845.0f), 100);
  EXPECT_EQ(vxprefs::padsSpec().substr(vxprefs::padsSpec().size() - 2), ",0");

  // 32 pads: two rows, pads 0..15 at the bottom; four banks, the last for pads 97 to 128.
  grid->setBank(7);
  s.padCount = 32;
  grid->setSpec(s);
  EXPECT_EQ(grid->bank, 3);
  EXPECT_LT(grid->padRect(16).B, grid->padRect(0).T);
  grid->openBankMenu_(100, 860);
  ASSERT_EQ(grid->bankMenu.NItems(), 4);
  EXPECT_EQ(grid->bankMenu.GetItem(3)->GetText(), "Bank D  (pads 97-128)");
  EXPECT_TRUE(grid->bankMenu.GetItem(3)->GetChecked());
  grid->bankMenu.SetChosenItemIdx(0);
  grid->OnPopupMenuSelection(&grid->bankMenu, 0);
  EXPECT_EQ(grid->bank, 0);
  // The wheel up on bank A stays there; down pages on.
  grid->OnMouseWheel(500, 870, IMouseMod(), 1.0f);
  EXPECT_EQ(grid->bank, 0);
  grid->OnMouseWheel(500, 870, IMouseMod(), -1.0f);
  EXPECT_EQ(grid->bank, 1);
}

TEST(PadGrid, MenusSetNotesCountsAndGoBackToTheKeyboard) {
  PadEditor e;
  VXPadGrid* grid = e.grid();
  vxSetStripPads_(*e.g, true);
  ASSERT_FALSE(grid->IsHidden());
  const IRECT p2 = grid->padRect(2);
  grid->OnMouseDown(p2.MW(), p2.MH(), IMouseMod(false, true));
  EXPECT_EQ(grid->menuPad, 2);
  ASSERT_EQ(grid->octaveMenus.size(), 11u);
  // Octave 9 has only C9 to G9.
  IPopupMenu* top = grid->octaveMenus[10];
  ASSERT_EQ(top->NItems(), 8);
  EXPECT_EQ(top->GetItem(0)->GetText(), "C9");
  EXPECT_EQ(top->GetItem(7)->GetText(), "G9");
  EXPECT_TRUE(grid->octaveMenus[3]->GetItem(2)->GetChecked()); // key 38 = D2
  // Octave 4 (submenu 5), A: key 69.
  grid->octaveMenus[5]->SetChosenItemIdx(9);
  grid->OnPopupMenuSelection(grid->octaveMenus[5], 0);
  EXPECT_EQ(grid->spec.keys[2], 69);
  grid->openMenu_(-1, 0, 0);
  EXPECT_EQ(grid->padMenu.GetItemText(grid->idxReset), std::string("Reset Notes"));
  grid->padMenu.SetChosenItemIdx(grid->idxReset);
  grid->OnPopupMenuSelection(&grid->padMenu, 0);
  EXPECT_EQ(grid->spec.keys[2], 38);
  grid->padMenu.SetChosenItemIdx(1);
  grid->OnPopupMenuSelection(&grid->padMenu, 0);
  EXPECT_EQ(grid->spec.padCount, 32);
  // "Show Keyboard" switches the footer back and stores the choice.
  grid->openMenu_(-1, 0, 0);
  grid->padMenu.SetChosenItemIdx(grid->idxShowKeyboard);
  grid->OnPopupMenuSelection(&grid->padMenu, 0);
  EXPECT_TRUE(grid->IsHidden());
  EXPECT_FALSE(e.keys()->IsHidden());
  EXPECT_FALSE(vxpads::parse(vxprefs::padsSpec()).showPads);
  EXPECT_EQ(vxpads::parse(vxprefs::padsSpec()).padCount, 32);
}

TEST(PadGrid, PadsPlayThroughTheEngineAndSwitchingReleasesTheHiddenControl) {
  PadEditor e;
  Corvalith& plug = *e.plug;
  // Two keys held on the keyboard; switching to pads releases both.
  VXMiniKeys* keys = e.keys();
  const IRECT c2 = keys->KeyRect(36), d2 = keys->KeyRect(38);
  e.g->OnMouseDown({IMouseInfo{c2.MW(), c2.B - 3, 0, 0, IMouseMod(true)}});
  keys->touches.push_back({7, 38});
  keys->OnMouseDown(d2.MW(), d2.B - 3, IMouseMod(true));
  EditorAudioBlock(plug);
  ASSERT_TRUE(plug.keys().engineKeyDown(36));
  vxSetStripPads_(*e.g, true);
  EditorAudioBlock(plug);
  EXPECT_FALSE(plug.keys().engineKeyDown(36));
  EXPECT_FALSE(plug.keys().engineKeyDown(38));
  EXPECT_TRUE(keys->IsHidden());
  EXPECT_TRUE(keys->touches.empty());

  // A pad press plays its key; a release of a pointer holding nothing sends nothing.
  VXPadGrid* grid = e.grid();
  const IRECT p1 = grid->padRect(1);
  e.g->OnMouseDown({IMouseInfo{p1.MW(), p1.MH(), 0, 0, IMouseMod(true)}});
  EXPECT_EQ(grid->litNote, 37);
  EXPECT_EQ(grid->litVelocity, 100);
  EditorAudioBlock(plug);
  EXPECT_TRUE(plug.keys().engineKeyDown(37));
  EXPECT_TRUE(grid->IsDirty());
  IMouseMod other(true);
  other.touchID = 5;
  grid->OnMouseUp(0, 0, other);
  EXPECT_EQ(grid->held.size(), 1u);
  // Ten pointers at most hold keys.
  for (int t = 1; t <= 12; ++t) {
    IMouseMod m(true);
    m.touchID = static_cast<ITouchID>(100 + t);
    grid->OnMouseDown(grid->padRect(t).MW(), p1.MH(), m);
  }
  EXPECT_EQ(static_cast<int>(grid->held.size()), VXPadGrid::kMaxHeld);

  // The choice survives a rebuild; going back to the keys releases every pad.
  e.Close();
  e.Open();
  grid = e.grid();
  ASSERT_FALSE(grid->IsHidden());
  EXPECT_TRUE(e.keys()->IsHidden());
  const std::uint32_t padPixel = testsupport::FramePixel(*e.g, static_cast<int>(grid->padRect(0).MW()), 848);
  const IRECT q = grid->padRect(0);
  grid->OnMouseDown(q.MW(), q.MH(), IMouseMod(true));
  EditorAudioBlock(*e.plug);
  EXPECT_TRUE(e.plug->keys().engineKeyDown(36));
  EXPECT_NE(testsupport::FramePixel(*e.g, static_cast<int>(q.MW()), 848), padPixel); // lit while it sounds
  vxSetStripPads_(*e.g, false);
  EditorAudioBlock(*e.plug);
  EXPECT_FALSE(e.plug->keys().engineKeyDown(36));
  EXPECT_EQ(grid->litPad, -1);
  EXPECT_EQ(grid->litNote, -1);
}

// "Playable On-Screen Keyboard" off: a pad press plays nothing, selects
// nothing and starts no drag-out, while the bank strip still pages; on again,
// the pads play.
TEST(PadGrid, ThePlayableSwitchOfTheMainMenuGovernsThePadsToo) {
  PadEditor e;
  Corvalith& plug = *e.plug;
  vxSetStripPads_(*e.g, true);
  const std::string toggle = "CLICK 1007 32\nMENUCLICK Playable On-Screen Keyboard\nWAIT 2\n";
  testsupport::RunScript(plug, e.dir.path(), toggle);
  VXPadGrid* grid = e.grid();
  ASSERT_FALSE(grid->IsHidden());
  const IRECT p1 = grid->padRect(1);
  e.g->OnMouseDown({IMouseInfo{p1.MW(), p1.MH(), 0, 0, IMouseMod(true)}});
  e.g->OnMouseDrag({IMouseInfo{p1.MW(), p1.T - 40.0f, 0.0f, -40.0f, IMouseMod(true)}});
  EditorAudioBlock(plug);
  EXPECT_FALSE(plug.keys().engineKeyDown(37));
  EXPECT_TRUE(grid->held.empty());
  EXPECT_EQ(grid->litPad, -1);
  EXPECT_FALSE(grid->dragOutStarted);
  e.g->OnMouseUp({IMouseInfo{p1.MW(), p1.T - 40.0f, 0, 0, IMouseMod(true)}});
  const IRECT strip = grid->BankStrip();
  grid->OnMouseDown(strip.MW(), strip.B - 2.0f, IMouseMod(true));
  EXPECT_EQ(grid->bank, 1);
  grid->setBank(0);

  testsupport::RunScript(plug, e.dir.path(), toggle);
  e.g->OnMouseDown({IMouseInfo{p1.MW(), p1.MH(), 0, 0, IMouseMod(true)}});
  EditorAudioBlock(plug);
  EXPECT_TRUE(plug.keys().engineKeyDown(37));
  e.g->OnMouseUp({IMouseInfo{p1.MW(), p1.MH(), 0, 0, IMouseMod(true)}});
  EditorAudioBlock(plug);
  EXPECT_FALSE(plug.keys().engineKeyDown(37));
}
