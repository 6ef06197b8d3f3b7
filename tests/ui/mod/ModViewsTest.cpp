// What the MATRIX page's overviews, the random panels and the live-value
// rows show, and the pictures of the route list and the MATRIX page.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/PlayingEditor.h"
#include "support/RefPicture.h"
#include "ui/editor/MatrixPage.h"
#include "ui/mod/LiveValues.h"
#include "ui/mod/MatrixViews.h"
#include "ui/mod/ModDiagram.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/RandPanel.h"

using namespace iplug::igraphics;

namespace {

const IRECT kPage(4, 64, 1588, 838);
constexpr int kMatrixTab = 3;

// The editor open on the MATRIX page, and that page's views.
struct Views : testsupport::OpenEditor {
  vxmatrixpage::Views v;
  explicit Views(bool open = true) : testsupport::OpenEditor(false) {
    if (open) Open();
  }
  void Open() {
    vxprefs::setLastTab(kMatrixTab);
    testsupport::OpenEditor::Open();
    vxprefs::setLastTab(0);
    IContainerBase* page = vxui::editorPage(*g, kMatrixTab);
    ASSERT_TRUE(page);
    v.list = dynamic_cast<VXModMatrixList*>(page->GetChild(vxmatrix::kRouteList));
    v.grid = dynamic_cast<VXModMatrix*>(page->GetChild(vxmatrix::kModGrid));
    v.chain = dynamic_cast<VXSignalChainMap*>(page->GetChild(vxmatrix::kChainMap));
    v.meter = dynamic_cast<VXModSourceMeter*>(page->GetChild(vxmatrix::kSourceMeter));
    ASSERT_TRUE(v.list && v.grid && v.chain && v.meter);
  }
  Corvalith& P() { return *plug; }
  void Set(int p, double value) { P().GetParam(p)->Set(value); }
};

} // namespace

TEST(ModGrid, ListsActiveRoutesAndMarksThoseThatCanDoNothing) {
  Views e;
  std::vector<VXModMatrix::Listed> listed;
  e.P().addExtraModSlot(1, 2, 0.005f);
  e.P().setExtraModDepth(0, 3, 0.3f);  // listed with its depth-mod amount
  e.P().addExtraModSlot(2, 3, 0.5f);
  e.P().setExtraModBypass(1, 1);       // bypassed: not shown
  e.P().addExtraModSlot(0, 3, 0.5f);   // no source: not shown
  e.P().addExtraModSlot(25, 12, 0.5f); // filter envelope into the reverb mix: dead
  e.P().addExtraModSlot(9, 28, -0.4f); // OSC 2 phase
  EXPECT_EQ(VXModMatrix::listRoutes(e.P(), listed), 3);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_FLOAT_EQ(listed[0].amount, 0.3f);
  EXPECT_TRUE(listed[1].dead);
  EXPECT_FALSE(listed[2].dead);
  // OSC 2 reads no wavetable while it plays a sample or a fully granular sound.
  const std::tuple<double, double, bool> wt[] = {{1, 0, true}, {0, 1.0, true}, {0, 0.5, false}, {2, 0.5, false}};
  for (const auto& [source, granMix, dead] : wt) {
    e.Set(1016, source);
    e.Set(18, granMix);
    EXPECT_EQ(vxoscread::routeDeadNoWtRead(&e.P(), 28), dead) << source << " " << granMix;
  }
  EXPECT_FALSE(vxoscread::routeDeadNoWtRead(&e.P(), 2));
  EXPECT_FALSE(vxoscread::routeDeadNoWtRead(nullptr, 28));

  // 70 active routes: 64 listed.
  e.P().clearExtraModSlots();
  for (int i = 0; i < 70; ++i) e.P().addExtraModSlot(1, static_cast<std::uint16_t>(100 + i), 0.2f);
  EXPECT_EQ(VXModMatrix::listRoutes(e.P(), listed), 70);
  EXPECT_EQ(listed.size(), 64u);

  // One source into three destinations: the source on the first row, the
  // destinations on rows 1-3; one route puts both chips on the first row.
  e.P().clearExtraModSlots();
  for (int d : {2, 3, 4}) e.P().addExtraModSlot(12, static_cast<std::uint16_t>(d), 0.5f);
  e.g->Draw();
  const float first = e.v.grid->GetRECT().T + VXModDiagram::kFirstRow;
  EXPECT_FLOAT_EQ(e.v.grid->sourceRowY(12), first);
  EXPECT_EQ(e.v.grid->destRows(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(e.v.grid->rowCount(), 3);
  // The wheel scrolls 30 px a notch, within 0 .. the largest scroll.
  for (int i = 0; i < 40; ++i) e.P().addExtraModSlot(static_cast<std::uint8_t>(13 + i % 3), static_cast<std::uint16_t>(100 + i), 0.5f);
  e.g->Draw();
  ASSERT_GT(e.v.grid->maxScroll(), 60.0f);
  e.v.grid->OnMouseWheel(0, 0, IMouseMod(), -2.0f);
  EXPECT_EQ(e.v.grid->scroll(), 60.0f);
  e.v.grid->OnMouseWheel(0, 0, IMouseMod(), 3.0f);
  EXPECT_EQ(e.v.grid->scroll(), 0.0f);
}

// A route bypassed in the route list leaves the grid beside it at once, and
// comes back when switched on again: after each click the grid looks as it
// does drawn afresh.
TEST(ModGrid, ARouteBypassedInTheListLeavesTheGridAtOnce) {
  Views e;
  Corvalith& p = e.P();
  p.addExtraModSlot(1, 2, 0.5f);  // LFO 1 -> Filter 1 Cutoff
  p.addExtraModSlot(3, 4, 0.3f);  // Env 2 -> Amp (Volume)
  const IRECT grid = e.v.grid->GetRECT();
  const IRECT cell = VXModMatrixList::cellRect(e.v.list->rowRect(e.v.list->rowCount() - 2), VXModMatrixList::kZoneBypass);
  IMouseInfo click;
  click.x = cell.MW();
  click.y = cell.MH();
  click.ms = IMouseMod(true);
  for (const int bypassed : {1, 0}) {
    SCOPED_TRACE(bypassed);
    for (int i = 0; i < 3; ++i) e.g->Draw();
    const auto before = testsupport::FrameArea(*e.g, grid);
    e.g->OnMouseDown({click});
    e.g->OnMouseUp({click});
    ASSERT_EQ(p.extraModSlot(0).bypass, bypassed);
    e.g->Draw();
    const auto shown = testsupport::FrameArea(*e.g, grid);
    e.v.grid->SetDirty(false);
    e.g->Draw();
    const auto fresh = testsupport::FrameArea(*e.g, grid);
    EXPECT_NE(fresh, before) << "the click changes what the grid shows";
    EXPECT_TRUE(shown == fresh) << "the grid still shows the route as it was";
  }
}

// Twenty routes need more rows than the grid holds. Pressed through the
// window, its scroll bar's track brings the thumb's centre under the
// pointer, a drag carries it along, a press on the thumb itself keeps the
// grab point, a press beside the track scrolls nothing; routes past the
// 64th are counted in a badge, the 64th alone brings none.
TEST(ModGrid, TheScrollBarThumbFollowsThePointerAndRoutesPastTheListedOnesShowABadge) {
  Views e;
  Corvalith& p = e.P();
  for (int i = 0; i < 20; ++i) p.addExtraModSlot(static_cast<std::uint8_t>(1 + i), static_cast<std::uint16_t>(100 + i), 0.5f);
  e.g->Draw();
  VXModMatrix& grid = *e.v.grid;
  const IRECT r = grid.GetRECT();
  ASSERT_GT(grid.maxScroll(), 0.0f);
  const int column = static_cast<int>(r.R) - 5;
  const int trackT = static_cast<int>(r.T + VXModDiagram::kHeaderH), trackB = static_cast<int>(r.B) - 1;
  // The thumb as drawn: the rows of the track's middle column lit above the
  // track's own shade, and whether it shows the brighter shade of a drag.
  struct Thumb {
    int top = -1, bottom = -1;
    bool dragged = false;
    float mid() const { return 0.5f * static_cast<float>(top + bottom + 1); }
  };
  const auto thumb = [&] {
    e.g->Draw();
    const IFrame f = e.g->GetFrame();
    Thumb t;
    int brightest = 0;
    for (int y = trackT; y < trackB; ++y) {
      const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * column);
      const int blue = static_cast<int>(px & 0xFF);
      if (blue < 90) continue;
      if (t.top < 0) t.top = y;
      t.bottom = y;
      brightest = std::max(brightest, blue);
    }
    t.dragged = brightest > 160;
    return t;
  };
  const auto mouse = [&](void (IGraphics::*what)(const std::vector<IMouseInfo>&), float x, float y) {
    IMouseInfo m;
    m.x = x;
    m.y = y;
    m.ms = IMouseMod(true);
    (e.g->*what)({m});
  };
  const Thumb atTop = thumb();
  ASSERT_EQ(atTop.top, trackT) << "unscrolled, the thumb starts at the track's top";
  ASSERT_FALSE(atTop.dragged);
  const float h = static_cast<float>(atTop.bottom - atTop.top + 1);

  // Beside the track: nothing moves.
  mouse(&IGraphics::OnMouseDown, r.R - 12.0f, static_cast<float>(atTop.bottom) + h);
  mouse(&IGraphics::OnMouseUp, r.R - 12.0f, static_cast<float>(atTop.bottom) + h);
  EXPECT_EQ(grid.scroll(), 0.0f);

  // On the track below the thumb: its centre jumps under the pointer and follows the drag.
  const float y = static_cast<float>(atTop.bottom) + 0.5f * h + 20.0f, y2 = y - 12.0f;
  ASSERT_LT(y + 0.5f * h, static_cast<float>(trackB) - 2.0f);
  mouse(&IGraphics::OnMouseDown, r.R - 5.0f, y);
  Thumb t = thumb();
  EXPECT_TRUE(t.dragged);
  EXPECT_NEAR(t.mid(), y, 1.5f) << "the thumb centred on the pointer";
  mouse(&IGraphics::OnMouseDrag, r.R - 5.0f, y2);
  t = thumb();
  EXPECT_NEAR(t.mid(), y2, 1.5f) << "the thumb follows the drag";
  mouse(&IGraphics::OnMouseUp, r.R - 5.0f, y2);
  const Thumb released = thumb();
  EXPECT_FALSE(released.dragged);
  EXPECT_EQ(released.top, t.top) << "released where it was dragged";
  EXPECT_GT(grid.scroll(), 0.0f);

  // Grabbed near its top, the thumb moves by the drag and does not jump.
  const float grab = static_cast<float>(released.top) + 4.0f;
  mouse(&IGraphics::OnMouseDown, r.R - 5.0f, grab);
  EXPECT_NEAR(static_cast<float>(thumb().top), static_cast<float>(released.top), 1.0f);
  mouse(&IGraphics::OnMouseDrag, r.R - 5.0f, grab + 15.0f);
  EXPECT_NEAR(static_cast<float>(thumb().top), static_cast<float>(released.top) + 15.0f, 1.5f);
  mouse(&IGraphics::OnMouseUp, r.R - 5.0f, grab + 15.0f);

  // 64 routes fill the list; the 65th is only counted, in the badge at the
  // bottom right. Right of the destination chips and left of the scroll bar,
  // the badge lies on the bare panel that shows just above it.
  const auto badgeShown = [&] {
    e.g->Draw();
    return testsupport::FrameArea(*e.g, IRECT(r.R - 11.0f, r.B - 11.0f, r.R - 10.0f, r.B - 10.0f)) !=
           testsupport::FrameArea(*e.g, IRECT(r.R - 11.0f, r.B - 21.0f, r.R - 10.0f, r.B - 20.0f));
  };
  EXPECT_FALSE(badgeShown()) << "20 routes";
  for (int i = 20; i < 64; ++i) p.addExtraModSlot(static_cast<std::uint8_t>(1 + i % 20), static_cast<std::uint16_t>(100 + i), 0.5f);
  EXPECT_FALSE(badgeShown()) << "64 routes";
  p.addExtraModSlot(21, 300, 0.5f);
  EXPECT_TRUE(badgeShown()) << "65 routes";
  p.removeExtraModSlot(64);
  EXPECT_FALSE(badgeShown()) << "back to 64 routes";
}

// The pointer over a port lights that chip: a source port within 10 px
// across and of its row, a destination port within 12 px; between the two
// columns nothing lights. Leaving the grid puts every chip out.
TEST(ModGrid, APortUnderThePointerLightsItsChip) {
  Views e;
  Corvalith& p = e.P();
  p.addExtraModSlot(1, 2, 0.5f);
  p.addExtraModSlot(3, 4, 0.5f);
  e.g->Draw();
  VXModMatrix& grid = *e.v.grid;
  const IRECT r = grid.GetRECT();
  const float row0 = grid.sourceRowY(1), row1 = grid.sourceRowY(3);
  ASSERT_GT(row1, row0);
  struct Case {
    const char* where;
    float x, y;
    int source, dest;
  };
  const Case cases[] = {
      {"source port, 9 px right", r.L + 71.0f, row1, 3, 0},
      {"source port, 10 px right", r.L + 72.0f, row1, 0, 0},
      {"source port, 9 px below its row", r.L + 62.0f, row0 + 9.0f, 1, 0},
      {"destination port, 11 px left", r.R - 97.0f, row0, 0, 2},
      {"destination port, 11 px below its row", r.R - 86.0f, row1 + 11.0f, 0, 4},
      {"between the columns", 0.5f * (r.L + r.R), row0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    e.g->OnMouseOver(c.x, c.y, IMouseMod());
    EXPECT_EQ(grid.hoveredSource(), c.source);
    EXPECT_EQ(grid.hoveredDest(), c.dest);
  }
  // Lit and out again, as drawn: the destination chip of row 1 and its port.
  const IRECT chip(r.R - 99.0f, row1 - 14.0f, r.R - 14.0f, row1 + 14.0f);
  e.g->OnMouseOver(r.R - 86.0f, row1, IMouseMod());
  e.g->Draw();
  const auto lit = testsupport::FrameArea(*e.g, chip);
  e.g->OnMouseOut();
  EXPECT_EQ(grid.hoveredDest(), 0);
  e.g->Draw();
  const auto out = testsupport::FrameArea(*e.g, chip);
  EXPECT_NE(lit, out);
  grid.SetDirty(false);
  e.g->Draw();
  EXPECT_EQ(testsupport::FrameArea(*e.g, chip), out) << "the chip stays lit after the pointer left";
}

// Without a route the grid says how to add one, on the rows around its
// middle, and has no scroll bar; the routes it showed leave no chip behind.
TEST(ModGrid, AnEmptyGridShowsItsMessageAcrossItsMiddle) {
  Views e;
  Corvalith& p = e.P();
  for (int i = 0; i < 20; ++i) p.addExtraModSlot(static_cast<std::uint8_t>(1 + i), static_cast<std::uint16_t>(100 + i), 0.5f);
  e.g->Draw();
  VXModMatrix& grid = *e.v.grid;
  const IRECT r = grid.GetRECT();
  grid.OnMouseWheel(r.MW(), r.MH(), IMouseMod(), -3.0f);  // scrolled, then emptied
  p.clearExtraModSlots();
  e.g->Draw();
  const IFrame f = e.g->GetFrame();
  const auto pixel = [&](int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x);
  };
  // The bare panel, between the title chip and the message.
  const std::uint32_t panel = pixel(static_cast<int>(r.R) - 20, static_cast<int>(r.T) + 30);
  // Pixels clearly lighter or darker than the panel (its faint inner shade aside).
  const auto inked = [&](float top, float bottom, float left, float right) {
    int n = 0;
    for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y)
      for (int x = static_cast<int>(left); x < static_cast<int>(right); ++x) {
        const std::uint32_t w = pixel(x, y);
        int d = 0;
        for (int shift : {16, 8, 0}) d = std::max(d, std::abs(static_cast<int>((w >> shift) & 0xFF) - static_cast<int>((panel >> shift) & 0xFF)));
        n += d > 12 ? 1 : 0;
      }
    return n;
  };
  const float mid = r.MH();
  EXPECT_GT(inked(mid - 7.0f, mid + 7.0f, r.L + 8.0f, r.R - 8.0f), 200) << "the message across the middle";
  EXPECT_EQ(inked(r.T + 22.0f, mid - 12.0f, r.L + 8.0f, r.R - 8.0f), 0) << "above the message";
  EXPECT_EQ(inked(mid + 12.0f, r.B - 6.0f, r.L + 8.0f, r.R - 8.0f), 0) << "below the message";
  EXPECT_EQ(inked(r.T + 22.0f, r.B - 6.0f, r.R - 8.0f, r.R - 5.0f), 0) << "no scroll bar";
  EXPECT_EQ(grid.rowCount(), 2);
}

// A route of negative amount wears a diamond in its wire's colour at the
// wire's middle; a positive one has none there, only the faint halo.
TEST(ModGrid, ANegativeAmountShowsADiamondOnItsWire) {
  Views e;
  Corvalith& p = e.P();
  p.addExtraModSlot(1, 2, 0.4f);
  e.g->Draw();
  VXModMatrix& grid = *e.v.grid;
  const IRECT r = grid.GetRECT();
  // One route: both chips on the first row, the wire level along it.
  const float y = grid.sourceRowY(1), xm = 0.5f * ((r.L + 62.0f) + (r.R - 86.0f));
  // Inside the diamond, off the wire: the pixels whose centres lie nearest these offsets.
  const float spots[][2] = {{0.0f, -2.5f}, {0.0f, 2.5f}, {-1.5f, -1.5f}, {1.5f, 1.5f}, {-1.5f, 1.5f}, {1.5f, -1.5f}};
  const auto lights = [&] {
    e.g->Draw();
    std::vector<int> out;
    for (const auto& s : spots) {
      const std::uint32_t w = testsupport::FramePixel(*e.g, static_cast<int>(std::floor(xm + s[0])), static_cast<int>(std::floor(y + s[1])));
      out.push_back(static_cast<int>((w >> 16) & 0xFF) + static_cast<int>((w >> 8) & 0xFF) + static_cast<int>(w & 0xFF));
    }
    return out;
  };
  const std::vector<int> positive = lights();
  p.setExtraModSlot(0, 1, 2, -0.4f);
  const std::vector<int> negative = lights();
  for (std::size_t i = 0; i < positive.size(); ++i)
    EXPECT_GT(negative[i], positive[i] + 100) << "spot " << spots[i][0] << "," << spots[i][1];
}

// While a destination is modulated, a dot rides its wire: at a quarter of
// the way for -0.5, three quarters for +0.5 (the source end at -1). Macro 1
// fully up through a route of depth 0.5 holds the cutoff at +0.5.
TEST(ModGrid, ALiveDotRidesTheWireAtTheModulationsPlace) {
  testsupport::PlayingEditor ed;
  Corvalith& p = *ed.plug;
  p.CloseWindow();
  vxprefs::setLastTab(kMatrixTab);
  ed.g = p.OpenWindow(nullptr);
  vxprefs::setLastTab(0);
  IContainerBase* page = vxui::editorPage(*ed.g, kMatrixTab);
  ASSERT_TRUE(page);
  auto* grid = dynamic_cast<VXModMatrix*>(page->GetChild(vxmatrix::kModGrid));
  ASSERT_TRUE(grid);
  constexpr int kMacro1 = 46;
  constexpr std::uint16_t kCutoff = 2;
  p.addExtraModSlot(12, kCutoff, 0.5f);
  p.GetParam(kMacro1)->Set(1.0);
  ed.g->Draw();
  ed.render.noteOn(ed.render.position(), 60);
  ed.render.skip(512);
  ASSERT_NEAR(vxlive::destOffset(&p, kCutoff), 0.5f, 0.02f);
  ed.g->Draw();
  const IRECT r = grid->GetRECT();
  // One route: both chips on the first row, the wire level along it.
  const float y = grid->sourceRowY(12), x0 = r.L + 72.0f, x1 = r.R - 96.0f, xm = 0.5f * ((r.L + 62.0f) + (r.R - 86.0f));
  const auto along = [&](float t) {
    const float u = 1.0f - t;
    return u * u * u * x0 + 3.0f * u * u * t * (xm - 10.0f) + 3.0f * u * t * t * (xm + 10.0f) + t * t * t * x1;
  };
  // The dot's white rim, 3 px above its centre, against the bare wire there.
  const auto light = [&](float x) {
    const std::uint32_t w = testsupport::FramePixel(*ed.g, static_cast<int>(x), static_cast<int>(y - 3.0f));
    return static_cast<int>((w >> 16) & 0xFF) + static_cast<int>((w >> 8) & 0xFF) + static_cast<int>(w & 0xFF);
  };
  EXPECT_GT(light(along(0.75f)), light(along(0.25f)) + 120) << "the dot three quarters along";
  EXPECT_NEAR(light(along(0.25f)), light(along(0.4f)), 20) << "no dot a quarter along";
}

TEST(ModChainMap, ShowsWhereTheSourcesAreSentAndWhatIsSilent) {
  Views e;
  VXSignalChainMap& map = *e.v.chain;
  auto wires = [&map] {
    map.buildDsts_();
    std::vector<VXSignalChainMap::Wire> w(VXSignalChainMap::kMaxWires);
    w.resize(static_cast<std::size_t>(map.collectWires_(w.data(), VXSignalChainMap::kMaxWires)));
    return w;
  };
  // Only "OSC1 Filt Bind" on and OSC 1 silent: one dim wire to "F1 SVF".
  e.Set(207, 0.0); // "Mini+Nz→F1"
  e.Set(66, 0.0);
  e.Set(177, 0.0);
  auto w = wires();
  ASSERT_EQ(map.stageCount(), 1);
  EXPECT_STREQ(map.stage(0).name, "F1 SVF");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].dim);
  e.Set(66, 1.0);
  EXPECT_FALSE(wires()[0].dim);
  // OSC 2 sent to the reverb while the reverb is off: listed, no stage, no wire.
  e.Set(886, 1.0);
  e.Set(1345, 0.0);
  w = wires();
  EXPECT_EQ(map.stageCount(), 1);
  EXPECT_EQ(map.shownSources(), 2);
  EXPECT_EQ(w.size(), 1u);
  e.Set(1345, 1.0);
  e.Set(1355, 1.0);
  wires();
  EXPECT_EQ(map.stageCount(), 2);
  EXPECT_STREQ(map.stage(1).name, "Reverb");
  e.Set(1355, 0.0); // "FX All On" off: no effect stage
  wires();
  EXPECT_EQ(map.stageCount(), 1);
  // The map draws anew when a switch that adds or takes a stage moves.
  for (const auto& [param, value] : {std::pair{1355, 1.0}, std::pair{1355, 0.0}, std::pair{1345, 0.0}, std::pair{1345, 1.0}}) {
    for (int i = 0; i < 4 && map.IsDirty(); ++i) e.g->Draw();
    e.Set(param, value);
    EXPECT_TRUE(map.IsDirty()) << param << " " << value;
  }
  // The arpeggiator stage needs an arpeggiator on with a mode above 0.
  e.Set(909, 1.0);
  e.Set(1417, 1.0);
  e.Set(43, 0.0);
  e.Set(1418, 0.0);
  wires();
  EXPECT_EQ(map.stageCount(), 1);
  e.Set(43, 1.0);
  wires();
  EXPECT_EQ(map.stageCount(), 2);
  EXPECT_STREQ(map.stage(1).name, "Arpeggiator");
  EXPECT_STREQ(vxchain::filterModelName(25), "?");
}

TEST(ModSourceMeter, ColumnsKeepRowsReadable) {
  EXPECT_EQ(VXModSourceMeter::columnsFor(600.0f), 2);
  // 22 rows of 12 px need 356 px; 15 rows (3 columns) need 244 px.
  EXPECT_EQ(VXModSourceMeter::columnsFor(355.0f), 3);
  EXPECT_EQ(VXModSourceMeter::columnsFor(243.0f), 4);
  EXPECT_EQ(VXModSourceMeter::columnsFor(40.0f), 6);
}

TEST(ModRandPanel, ActiveExactlyWhileALiveRouteUsesTheGenerator) {
  testsupport::OpenEditor e;
  Corvalith& p = *e.plug;
  EXPECT_FALSE(VXRandPanel::generatorActive(p, 1));
  p.addExtraModSlot(34, 2, 0.4f);
  EXPECT_TRUE(VXRandPanel::generatorActive(p, 1));
  p.setExtraModBypass(0, 1);
  EXPECT_FALSE(VXRandPanel::generatorActive(p, 1));
  p.setExtraModBypass(0, 0);
  p.setExtraModSlot(0, 34, 2, 0.0f);
  EXPECT_FALSE(VXRandPanel::generatorActive(p, 1));
  // As a depth source it counts only with an amount.
  p.setExtraModSlot(0, 1, 2, 0.5f);
  p.setExtraModDepth(0, 34, 0.0f);
  EXPECT_FALSE(VXRandPanel::generatorActive(p, 1));
  p.setExtraModDepth(0, 34, 0.2f);
  EXPECT_TRUE(VXRandPanel::generatorActive(p, 1));
  // The label's lamp: light blue (alpha 225 of 130, 220, 255) while active,
  // a faint blue-grey (alpha 120 of 120, 130, 150) while idle.
  e.g->AttachControl(new VXRandPanel(IRECT(600, 300, 700, 360), 1));
  const auto lamp = [&] {
    const std::uint32_t w = testsupport::FramePixel(*e.g, 604, 306);
    return std::array<int, 3>{static_cast<int>((w >> 16) & 0xff), static_cast<int>((w >> 8) & 0xff), static_cast<int>(w & 0xff)};
  };
  const auto on = lamp();
  EXPECT_GT(on[2], on[0] + 80) << on[0] << "," << on[1] << "," << on[2];
  EXPECT_GT(on[1], on[0] + 60);
  p.setExtraModBypass(0, 1);
  const auto off = lamp();
  EXPECT_GT(off[2], off[0] + 10) << off[0] << "," << off[1] << "," << off[2];
  EXPECT_LT(off[2], 110);
  EXPECT_EQ(VXRandPanel(IRECT(), -1).generator, 0);
  EXPECT_EQ(VXRandPanel(IRECT(), 7).generator, 3);
}

TEST(ModLiveValues, LevelsAddModulationUnderTheSquareRoot) {
  testsupport::OpenEditor e;
  Corvalith& p = *e.plug;
  auto* strip = new vxlive::VXLiveValueStrip(IRECT(100, 100, 400, 112), 0);
  e.g->AttachControl(strip);
  auto& gm = p.dsp().params().gmod;
  const struct {
    int param, dest;
  } cases[] = {{66, 7}, {242, 24}}; // OSC 1 level, OSC 1 pan
  for (const auto& c : cases) {
    p.GetParam(c.param)->SetNormalized(0.25);
    gm.modAbs[static_cast<std::size_t>(c.dest)] = 0.5f;
    gm.modOffset[static_cast<std::size_t>(c.dest)] = 0.5f;
  }
  p.dsp().publishEditorReadings();
  bool modulated = false;
  float smooth[vxlive::kSmoothSlots] = {};
  const double level = vxlive::liveValue(strip, 66, smooth, 0, modulated);
  EXPECT_TRUE(modulated);
  EXPECT_NEAR(p.GetParam(66)->ToNormalized(level), 1.0, 1e-6);
  const double pan = vxlive::liveValue(strip, 242, smooth, 1, modulated);
  EXPECT_NEAR(p.GetParam(242)->ToNormalized(pan), 0.75, 1e-6);
  // A change under 0.0015 keeps the shown value.
  gm.modOffset[24] = 0.501f;
  p.dsp().publishEditorReadings();
  EXPECT_EQ(vxlive::liveValue(strip, 242, smooth, 1, modulated), pan);
  gm.modAbs[24] = 0.0f;
  p.dsp().publishEditorReadings();
  EXPECT_NEAR(p.GetParam(242)->ToNormalized(vxlive::liveValue(strip, 242, smooth, 1, modulated)), 0.25, 1e-6);
  EXPECT_FALSE(modulated);
}

// The route list and the MATRIX page's overviews against their stored
// pictures in two themes. CORVALITH_REF_OUT=<folder> writes new ones there.
TEST(ModMatrixPictures, TheMatrixPageMatchesItsPictures) {
  for (const int theme : {0, 4}) {
    Views e(false);
    vxprefs::setTheme(theme);
    e.Open();
    Corvalith& p = e.P();
    p.addExtraModSlot(1, 2, 0.5f);
    p.addExtraModSlot(3, 228, 0.1f);     // envelope trigger
    p.addExtraModSlot(12, 4, -0.5f);
    p.setExtraModShaping(2, 1, 0.0f, 1);
    p.setExtraModRemap(2, 2);
    p.addExtraModSlot(25, 12, 0.4f);     // dead
    p.addExtraModSlot(33, 1, 0.3f);
    p.setExtraModDepth(4, 11, 0.5f);
    p.addExtraModSlot(9, 5, 0.7f);
    p.setExtraModBypass(5, 1);
    p.addExtraModSlot(0, 0, 0.0f);
    p.GetParam(1355)->Set(1.0);
    p.GetParam(886)->Set(1.0);
    for (int i = 0; i < 3; ++i) e.g->Draw();
    testsupport::ExpectMatchesReference(*e.g, kPage, "mod", "matrix_theme" + std::to_string(theme) + ".png");
    vxprefs::setTheme(0);
  }
}

// Three things the editors show are what the engine works out while it
// plays: the routes that take voice slots, an oscillator's gain after
// modulation and a random generator's polarity. They arrive with the next
// rendered block, not when the editor changes a parameter or a route.
TEST(ModEngineValues, TheViewsShowWhatTheEngineWorkedOutForTheLastBlock) {
  testsupport::PlayingEditor ed;
  Corvalith& p = *ed.plug;
  // Open again on the MATRIX page, which builds its views.
  p.CloseWindow();
  vxprefs::setLastTab(kMatrixTab);
  ed.g = p.OpenWindow(nullptr);
  vxprefs::setLastTab(0);
  IContainerBase* page = vxui::editorPage(*ed.g, kMatrixTab);
  ASSERT_TRUE(page);
  auto* map = dynamic_cast<VXSignalChainMap*>(page->GetChild(vxmatrix::kChainMap));
  ASSERT_TRUE(map);
  constexpr int kOsc2Level = 61, kMacro1 = 46, kRand2Pol = 1081;
  constexpr std::uint8_t kMacro1Src = 12;
  constexpr std::uint16_t kOsc2LevelDest = 8;

  // Routes that take a voice slot: on, with a depth, both ends with a voice form.
  p.addExtraModSlot(1, 2, 0.5f);   // LFO 1 -> cutoff
  p.addExtraModSlot(3, 24, 0.3f);  // envelope 2 -> OSC 1 pan
  p.addExtraModSlot(1, 10, 0.5f);  // a destination with no voice form
  p.addExtraModSlot(2, 2, 0.5f);
  p.setExtraModBypass(3, 1);       // bypassed
  p.addExtraModSlot(9, 2, 0.0f);   // no depth
  p.addExtraModSlot(kMacro1Src, kOsc2LevelDest, 0.8f);
  p.GetParam(kOsc2Level)->Set(0.0);
  p.GetParam(kMacro1)->Set(1.0);
  p.GetParam(kRand2Pol)->Set(1.0);
  EXPECT_EQ(VXModMatrixList::perVoiceRouteCount(p), 0) << "nothing rendered yet";
  EXPECT_LE(map->srcLevel_(1), 0.001f);
  EXPECT_FALSE(VXRandPanel::generatorUnipolar(&p, 1));

  ed.render.noteOn(ed.render.position(), 60);
  ed.render.skip(512);
  EXPECT_EQ(VXModMatrixList::perVoiceRouteCount(p), 3);
  EXPECT_GT(map->srcLevel_(1), 0.1f) << "OSC 2 plays through the macro's route";
  // The voices take the macro's route themselves, so the shared level stays
  // at the knob's 0 and the view adds the route: 0.8 on the level's curve.
  EXPECT_EQ(p.dsp().params().osc[1].level.load(), 0.0f);
  EXPECT_NEAR(map->srcLevel_(1), 0.64f, 0.01f);
  EXPECT_TRUE(VXRandPanel::generatorUnipolar(&p, 1));
  EXPECT_FALSE(VXRandPanel::generatorUnipolar(&p, 0));

  // Past the voice's slots every such route still counts, so the list can warn.
  const int dests[] = {2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 18, 19, 20, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
  const std::uint8_t sources[] = {10, 11, 52, 53, 54};
  for (std::uint8_t s : sources)
    for (int d : dests) p.addExtraModSlot(s, static_cast<std::uint16_t>(d), 0.2f);
  ed.render.skip(512);
  EXPECT_EQ(VXModMatrixList::perVoiceRouteCount(p), 3 + 125);
  p.GetParam(kRand2Pol)->Set(0.0);
  ed.render.skip(512);
  EXPECT_FALSE(VXRandPanel::generatorUnipolar(&p, 1));
}
