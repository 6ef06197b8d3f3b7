#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphicsFixture.h"
#include "framework/graphics/IPopupMenuControl.h"

using namespace iplug::igraphics;
using gfxtest::At;
using gfxtest::Plug;
using gfxtest::Probe;
using Cell = IPopupMenuControl::DevCell;

namespace {

// Ten cells of 22 units fit in 228 units (two 4-unit margins).
constexpr float kTenCellsHigh = 230.0f;

std::string Listing(const std::vector<Cell>& cells) {
  std::string s;
  for (const Cell& c : cells)
    s += std::to_string(c.panel) + ":" + (c.kind == 1 ? "^" : c.kind == 2 ? "v" : c.kind == 3 ? "-" : c.text) + " ";
  return s;
}

void Fill(IPopupMenu& m, int n, const char* prefix = "item") {
  for (int i = 0; i < n; ++i) m.AddItem((std::string(prefix) + std::to_string(i)).c_str());
}

struct Fixture {
  Plug plug;
  IGraphics g{plug, gfxtest::kW, gfxtest::kH};
  std::vector<std::string> log;
  Probe* caller = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(100, 100, 200, 130), &log, "c")));
  IPopupMenuControl& pop() { return *g.GetPopupMenuControl(); }
  std::vector<Cell> cells() {
    std::vector<Cell> out;
    pop().DevVisibleCells(out);
    return out;
  }
};

// A panel of 30 items in a window ten cells high, opened at the top left.
void OpenLong(Fixture& f, IPopupMenu& menu) {
  f.g.AttachPopupMenuControl();
  f.pop().SetExpandedBounds(IRECT(0, 0, gfxtest::kW, kTenCellsHigh));
  Fill(menu, 30);
  f.g.CreatePopupMenu(*f.caller, menu, IRECT(10, 0, 10, 0));
}

} // namespace

TEST(PopupMenu, ALongPanelScrollsBehindArrowCells) {
  Fixture f;
  IPopupMenu menu;
  OpenLong(f, menu);
  std::vector<Cell> cells = f.cells();
  ASSERT_EQ(cells.size(), 10u);
  // At the top only the down arrow, in the last cell, listed first.
  EXPECT_EQ(Listing(cells), "0:v 0:item0 0:item1 0:item2 0:item3 0:item4 0:item5 0:item6 0:item7 0:item8 ");
  EXPECT_TRUE(cells[0].scroller);
  EXPECT_EQ(cells[0].itemCount, 30);
  EXPECT_FLOAT_EQ(cells[0].rect.T, cells[9].rect.B); // the arrow sits in the last cell, under item 8
  EXPECT_EQ(cells[1].rect.T, cells[0].rect.T - 9 * f.pop().CellHeight());

  const float px = cells[1].rect.MW(), py = cells[1].rect.MH();
  for (int i = 0; i < 5; ++i) f.g.OnMouseWheel(px, py, IMouseMod(), -1.0f);
  cells = f.cells();
  EXPECT_EQ(Listing(cells), "0:^ 0:v 0:item6 0:item7 0:item8 0:item9 0:item10 0:item11 0:item12 0:item13 ");
  EXPECT_EQ(cells[2].item, 6);
  EXPECT_EQ(cells[2].scrollOffset, 5);
  // Scrolling stops at the end: up arrow and the last nine items.
  for (int i = 0; i < 40; ++i) f.g.OnMouseWheel(px, py, IMouseMod(), -1.0f);
  cells = f.cells();
  EXPECT_EQ(cells.front().kind, 1);
  EXPECT_EQ(cells[1].item, 21);
  EXPECT_EQ(cells.back().item, 29);
  EXPECT_EQ(cells.size(), 10u);
  // A click on the up arrow scrolls back one item and keeps the menu open.
  f.g.OnMouseDown({At(cells.front().rect.MW(), cells.front().rect.MH())});
  f.g.OnMouseUp({At(cells.front().rect.MW(), cells.front().rect.MH())});
  EXPECT_EQ(f.cells()[0].scrollOffset, 19);
  EXPECT_EQ(f.pop().GetState(), IPopupMenuControl::kExpanded);
}

TEST(PopupMenu, ChoosingFromASubmenuHandsBackTheSubmenuAndItsItem) {
  Fixture f;
  IPopupMenu menu;
  menu.AddItem("Alpha");
  menu.AddSeparator();
  menu.AddItem("Off", -1, IPopupMenu::Item::kDisabled);
  auto* sub = new IPopupMenu;
  sub->AddItem("Alpha");
  sub->AddItem("Beta")->SetChecked(true);
  menu.AddItem("More", sub);
  f.g.CreatePopupMenu(*f.caller, menu, IRECT(100, 100, 200, 130), 3);
  std::vector<Cell> cells = f.cells();
  ASSERT_EQ(Listing(cells), "0:Alpha 0:- 0:Off 0:More ");
  // Below the anchor, left-aligned with it.
  EXPECT_FLOAT_EQ(cells[0].rect.L, 100.0f);
  EXPECT_GE(cells[0].rect.T, 130.0f);
  // Separators and disabled items take no click; the menu stays open.
  for (int i : {1, 2}) {
    f.g.OnMouseDown({At(cells[i].rect.MW(), cells[i].rect.MH())});
    f.g.OnMouseUp({At(cells[i].rect.MW(), cells[i].rect.MH())});
  }
  EXPECT_EQ(f.pop().GetState(), IPopupMenuControl::kExpanded);
  // Hovering "More" opens its panel to the right of the cell.
  f.g.OnMouseOver(cells[3].rect.MW(), cells[3].rect.MH(), IMouseMod());
  cells = f.cells();
  ASSERT_EQ(Listing(cells), "0:Alpha 0:- 0:Off 0:More 1:Alpha 1:Beta ");
  EXPECT_FLOAT_EQ(cells[4].rect.L, cells[3].rect.R);
  EXPECT_TRUE(cells[5].checked);
  // The deeper "Alpha" is listed last: a script picks that one.
  f.g.OnMouseDown({At(cells[4].rect.MW(), cells[4].rect.MH())});
  f.g.OnMouseUp({At(cells[4].rect.MW(), cells[4].rect.MH())});
  EXPECT_EQ(f.log.back(), "c:pick:Alpha:3");
  EXPECT_EQ(sub->GetChosenItemIdx(), 0);
  EXPECT_EQ(menu.GetChosenItemIdx(), -1);
  EXPECT_EQ(f.pop().GetState(), IPopupMenuControl::kCollapsed);
  // Clearing forgets the choice and the submenu.
  menu.Clear();
  EXPECT_EQ(menu.NItems(), 0);
  EXPECT_EQ(menu.GetChosenItemIdx(), -1);
}

TEST(PopupMenu, PlacementKeepsPanelsInsideTheWindow) {
  Fixture f;
  IPopupMenu menu;
  Fill(menu, 6);
  const float h = 6 * 22.0f + 8.0f;
  struct Case {
    const char* name;
    IRECT anchor;
    float wantTop;  // NaN: do not check
    bool wantRightEdge;
  };
  const Case cases[] = {
      {"room below", IRECT(300, 200, 400, 230), 230.0f, false},
      {"no room below: above the anchor", IRECT(300, 880, 400, 900), 880.0f - h, false},
      {"near the right edge: pulled left", IRECT(1580, 300, 1590, 320), 320.0f, true},
  };
  for (const Case& c : cases) {
    f.g.CreatePopupMenu(*f.caller, menu, c.anchor);
    const std::vector<Cell> cells = f.cells();
    ASSERT_FALSE(cells.empty()) << c.name;
    EXPECT_FLOAT_EQ(cells.front().rect.T - IPopupMenuControl::kPanelPad, c.wantTop) << c.name;
    if (c.wantRightEdge) {
      EXPECT_FLOAT_EQ(cells.front().rect.R, 1590.0f) << c.name;
    }
    for (const Cell& cell : cells) EXPECT_TRUE(f.g.GetBounds().Contains(cell.rect)) << c.name;
    f.pop().Dismiss();
  }
  // Taller than the window: it scrolls and starts at the top.
  IPopupMenu tall;
  Fill(tall, 80);
  f.g.CreatePopupMenu(*f.caller, tall, IRECT(300, 400, 400, 420));
  const std::vector<Cell> cells = f.cells();
  EXPECT_TRUE(cells.front().scroller);
  for (const Cell& cell : cells) EXPECT_TRUE(f.g.GetBounds().Contains(cell.rect));
}

TEST(PopupMenu, AClickOutsideDismissesAndTheClickGoesNowhereElse) {
  Fixture f;
  std::vector<std::string> log;
  f.g.AttachControl(new Probe(IRECT(0, 600, 400, 900), &log, "below"));
  IPopupMenu menu;
  Fill(menu, 3);
  f.g.CreatePopupMenu(*f.caller, menu, 100.0f, 100.0f, 2);
  f.g.OnMouseDown({At(10, 800)});
  f.g.OnMouseUp({At(10, 800)});
  EXPECT_EQ(f.log.back(), "c:dismiss:-1");
  EXPECT_EQ(f.pop().GetState(), IPopupMenuControl::kCollapsed);
  EXPECT_TRUE(std::find(log.begin(), log.end(), "below:down") == log.end());
  // Keys: Escape dismisses too; arrows and Return choose.
  f.g.CreatePopupMenu(*f.caller, menu, 100.0f, 100.0f, 2);
  f.g.OnKeyDown(0, 0, IKeyPress("", kVK_DOWN));
  f.g.OnKeyDown(0, 0, IKeyPress("", kVK_DOWN));
  f.g.OnKeyDown(0, 0, IKeyPress("", kVK_RETURN));
  EXPECT_EQ(f.log.back(), "c:pick:item1:2");
}

// Up and Down move over the choosable items only and wrap; from a menu just
// opened, Down comes to the first item and Up to the last.
TEST(PopupMenu, UpAndDownKeysStepOverWhatCannotBeChosenAndWrap) {
  IPopupMenu menu;
  menu.AddItem("first");
  menu.AddItem("off", -1, IPopupMenu::Item::kDisabled);
  menu.AddItem("middle");
  menu.AddSeparator();
  menu.AddItem("last");
  const struct {
    std::vector<int> keys;
    const char* picked;
  } kCases[] = {
      {{kVK_DOWN}, "first"},
      {{kVK_UP}, "last"},
      {{kVK_DOWN, kVK_DOWN}, "middle"},
      {{kVK_UP, kVK_UP}, "middle"},
      {{kVK_UP, kVK_UP, kVK_UP}, "first"},
      {{kVK_DOWN, kVK_DOWN, kVK_DOWN, kVK_DOWN}, "first"},
      {{kVK_UP, kVK_DOWN}, "first"},
      {{kVK_DOWN, kVK_UP}, "last"},
  };
  for (const auto& c : kCases) {
    Fixture f;
    f.g.CreatePopupMenu(*f.caller, menu, 100.0f, 100.0f);
    for (const int k : c.keys) f.g.OnKeyDown(0, 0, IKeyPress("", k));
    f.g.OnKeyDown(0, 0, IKeyPress("", kVK_RETURN));
    EXPECT_EQ(f.log.back(), std::string("c:pick:") + c.picked + ":0") << c.keys.size() << " keys, first " << c.keys[0];
  }
}

// The wheel scrolls a long panel both ways, one item a notch, and stops at
// the top.
TEST(PopupMenu, TheWheelScrollsALongPanelUpAsWellAsDown) {
  Fixture f;
  IPopupMenu menu;
  OpenLong(f, menu);
  const auto offset = [&f] { return f.cells().back().scrollOffset; };
  const Cell first = f.cells()[1];
  const float px = first.rect.MW(), py = first.rect.MH();
  for (int i = 0; i < 6; ++i) f.g.OnMouseWheel(px, py, IMouseMod(), -1.0f);
  EXPECT_EQ(offset(), 6);
  for (int i = 0; i < 2; ++i) f.g.OnMouseWheel(px, py, IMouseMod(), 1.0f);
  EXPECT_EQ(offset(), 4);
  for (int i = 0; i < 10; ++i) f.g.OnMouseWheel(px, py, IMouseMod(), 1.0f);
  EXPECT_EQ(offset(), 0);
}

// Return with nothing chosen yet keeps the menu open and the key.
TEST(PopupMenu, ReturnOverNothingChosenKeepsTheMenuOpen) {
  Fixture f;
  IPopupMenu menu;
  Fill(menu, 3);
  f.g.CreatePopupMenu(*f.caller, menu, 100.0f, 100.0f);
  const std::size_t logged = f.log.size();
  EXPECT_TRUE(f.pop().OnKeyDown(0, 0, IKeyPress("", kVK_RETURN)));
  EXPECT_NE(f.pop().GetState(), IPopupMenuControl::kCollapsed);
  EXPECT_EQ(f.log.size(), logged);
}

TEST(PopupMenu, TheMenuClosesQuietlyWhenItsCallerGoesAway) {
  Fixture f;
  auto* menu = new IPopupMenu;
  Fill(*menu, 3);
  f.g.CreatePopupMenu(*f.caller, *menu, 100.0f, 100.0f);
  f.g.RemoveControl(f.caller);
  delete menu; // the caller owned it
  EXPECT_EQ(f.pop().GetState(), IPopupMenuControl::kCollapsed);
  std::vector<Cell> cells;
  f.pop().DevVisibleCells(cells);
  EXPECT_TRUE(cells.empty());
  EXPECT_TRUE(f.g.Draw());
}

namespace {

// The ink of one cell: its leftmost inked column and its brightest red.
struct Ink {
  int left = 1 << 30;
  int brightest = 0;
};

Ink InkOf(const iplug::igraphics::IFrame& fr, const IRECT& r, int panelRed) {
  Ink ink;
  for (int y = static_cast<int>(r.T) + 2; y < static_cast<int>(r.B) - 2; ++y)
    for (int x = static_cast<int>(r.L) + 1; x < static_cast<int>(r.R) - 1; ++x) {
      const int red = static_cast<int>((gfxtest::PixelAt(fr, x, y) >> 16) & 0xFFu);
      if (red > panelRed + 40) ink.left = std::min(ink.left, x);
      ink.brightest = std::max(ink.brightest, red);
    }
  return ink;
}

} // namespace

TEST(PopupMenu, ATitleRowReadsAsAHeadingAndNeverLightsUp) {
  Fixture f;
  f.g.AttachPopupMenuControl();
  IPopupMenu menu;
  menu.AddItem("Engine quality", -1, IPopupMenu::Item::kTitle);
  menu.AddItem("Normal");
  menu.AddItem("High");
  f.g.CreatePopupMenu(*f.caller, menu, IRECT(100, 100, 200, 130));
  const std::vector<Cell> cells = f.cells();
  ASSERT_EQ(Listing(cells), "0:Engine quality 0:Normal 0:High ");
  const int panelRed = f.pop().GetColor(IPopupMenuControl::kPanelColor).R;
  f.g.OnMouseOver(cells[0].rect.MW(), cells[0].rect.MH(), IMouseMod());
  f.g.Draw();
  iplug::igraphics::IFrame fr = f.g.GetFrame();
  const Ink title = InkOf(fr, cells[0].rect, panelRed), item = InkOf(fr, cells[1].rect, panelRed);
  // Flush with the panel's edge, left of the items' text column, and dimmer than an item.
  EXPECT_LT(title.left + IPopupMenuControl::kCheckColumn / 2, item.left);
  EXPECT_LT(title.brightest, item.brightest - 30);
  // Ruled off from the items below it.
  const int ruleY = static_cast<int>(cells[0].rect.B) - 1;
  const int ruleRed = static_cast<int>((gfxtest::PixelAt(fr, static_cast<int>(cells[0].rect.R) - 20, ruleY) >> 16) & 0xFFu);
  EXPECT_NE(ruleRed, panelRed);
  // The pointer over the title lights nothing: its cell keeps the panel's colour behind the text.
  const std::uint32_t backWithPointer = gfxtest::PixelAt(fr, static_cast<int>(cells[0].rect.R) - 6, static_cast<int>(cells[0].rect.MH()));
  f.g.OnMouseOver(cells[1].rect.MW(), cells[1].rect.MH(), IMouseMod());
  f.g.Draw();
  fr = f.g.GetFrame();
  EXPECT_EQ(gfxtest::PixelAt(fr, static_cast<int>(cells[0].rect.R) - 6, static_cast<int>(cells[0].rect.MH())), backWithPointer);
  EXPECT_NE(gfxtest::PixelAt(fr, static_cast<int>(cells[1].rect.R) - 6, static_cast<int>(cells[1].rect.MH())), backWithPointer);
  // A click on the title chooses nothing and keeps the menu open.
  f.g.OnMouseDown({At(cells[0].rect.MW(), cells[0].rect.MH())});
  f.g.OnMouseUp({At(cells[0].rect.MW(), cells[0].rect.MH())});
  EXPECT_EQ(f.pop().GetState(), IPopupMenuControl::kExpanded);
}

// A doubled ampersand shows as one; a single one shows as it is. The item
// chosen keeps the text it was given.
TEST(PopupMenu, ADoubledAmpersandShowsAsOne) {
  Fixture f;
  f.g.AttachPopupMenuControl();
  IPopupMenu menu;
  for (const char* t : {"S&&H", "R&D", "&&&&", "Tail&"}) menu.AddItem(t);
  f.g.CreatePopupMenu(*f.caller, menu, IRECT(100, 100, 200, 130));
  const std::vector<Cell> cells = f.cells();
  ASSERT_EQ(Listing(cells), "0:S&H 0:R&D 0:&& 0:Tail& ");
  f.g.OnMouseDown({At(cells[0].rect.MW(), cells[0].rect.MH())});
  f.g.OnMouseUp({At(cells[0].rect.MW(), cells[0].rect.MH())});
  ASSERT_NE(menu.GetChosenItem(), nullptr);
  EXPECT_EQ(menu.GetChosenItem()->GetText(), "S&&H");
}

// A panel is as wide as its longest text needs, beside the check and arrow
// columns, and never narrower than its minimum.
TEST(PopupMenu, APanelFitsItsLongestText) {
  for (const char* longest : {"Hi", "A rather long entry that needs much more room than the minimum"}) {
    Fixture f;
    f.g.AttachPopupMenuControl();
    const IText text(14.0f);
    f.pop().SetText(text);
    IPopupMenu menu;
    menu.AddItem("Hi");
    menu.AddItem(longest);
    f.g.CreatePopupMenu(*f.caller, menu, IRECT(10, 100, 20, 130));
    IRECT box;
    const float textW = f.g.MeasureText(text, longest, box);
    const float want = std::max(IPopupMenuControl::kMinPanelWidth,
                                textW + 2.0f * IPopupMenuControl::kCellPadX + IPopupMenuControl::kCheckColumn +
                                    IPopupMenuControl::kArrowColumn);
    const std::vector<Cell> cells = f.cells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_NEAR(cells[1].rect.W(), want, 0.5f) << longest;
  }
}

TEST(PopupMenu, ASubmenuItemShowsItsArrowInsideItsOwnCell) {
  Fixture f;
  f.g.AttachPopupMenuControl();
  IPopupMenu menu;
  menu.AddItem("Alpha");
  menu.AddItem("More", new IPopupMenu);
  f.g.CreatePopupMenu(*f.caller, menu, IRECT(100, 100, 200, 130));
  const std::vector<Cell> cells = f.cells();
  ASSERT_EQ(Listing(cells), "0:Alpha 0:More ");
  f.g.Draw();
  const iplug::igraphics::IFrame fr = f.g.GetFrame();
  const int panelRed = f.pop().GetColor(IPopupMenuControl::kPanelColor).R;
  const auto arrowColumn = [](const IRECT& r) { return IRECT(r.R - IPopupMenuControl::kArrowColumn, r.T, r.R, r.B); };
  EXPECT_LT(InkOf(fr, arrowColumn(cells[1].rect), panelRed).left, 1 << 30) << "no arrow in the submenu's cell";
  EXPECT_EQ(InkOf(fr, arrowColumn(cells[0].rect), panelRed).left, 1 << 30) << "a plain item has no arrow";
}
