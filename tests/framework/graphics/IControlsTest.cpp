#include <gtest/gtest.h>

#include <algorithm>

#include "GraphicsFixture.h"

using namespace iplug::igraphics;
using gfxtest::At;
using gfxtest::Plug;

namespace {

// A vertical slider over 100 units of track, drawn as nothing.
class Slider : public ISliderControlBase {
public:
  using ISliderControlBase::ISliderControlBase;
  void Draw(IGraphics&) override {}
};

} // namespace

// A click on a continuous slider's track jumps to it; a stepped one keeps
// its value until dragged; a slider bound to nothing still jumps.
TEST(SliderControl, AClickJumpsUnlessStepsAreCountedByDragging) {
  struct Case {
    const char* name;
    int param;
    double clickedValue;
  };
  const Case cases[] = {
      {"continuous", 0, 0.75},
      {"stepped", 6, 0.0},
      {"no parameter", kNoParameter, 0.75},
  };
  for (const Case& c : cases) {
    Plug plug;
    IGraphics g(plug, gfxtest::kW, gfxtest::kH);
    auto* s = static_cast<Slider*>(g.AttachControl(new Slider(IRECT(10, 10, 30, 110), c.param)));
    g.OnMouseDown({At(20, 35)});
    EXPECT_TRUE(s->IsDragging()) << c.name;
    EXPECT_NEAR(s->GetValue(), c.clickedValue, 1e-6) << c.name;
    g.OnMouseUp({At(20, 35)});
    EXPECT_FALSE(s->IsDragging()) << c.name;
    if (c.param >= 0) {
      EXPECT_NEAR(plug.GetParam(c.param)->GetNormalized(), c.clickedValue, 1e-6) << c.name;
    }
  }
}

// A page built when first shown, long after the tabbed pages were attached,
// takes its place with the pages: what its builder attaches lands just
// before the first control attached after the pages, in the order attached,
// whether shown from code or by a click on its tab (the last page's builder
// also attaches one control straight to the graphics); with nothing after
// the pages it simply comes last.
TEST(TabbedPages, APageBuiltLaterTakesItsPlaceBeneathWhatCameAfter) {
  using gfxtest::Probe;
  for (bool overlays : {true, false}) {
    Plug plug;
    IGraphics g(plug, gfxtest::kW, gfxtest::kH);
    std::vector<std::vector<IControl*>> built(3);
    IVTabbedPagesControl::PageMap pages;
    for (int p = 0; p < 3; ++p)
      pages.emplace_back("P" + std::to_string(p), new IVTabPage([&built, &g, p](IVTabPage* page, const IRECT& r) {
                           built[p].push_back(page->AddChildControl(new Probe(r.GetFromTop(20))));
                           built[p].push_back(p == 2 ? g.AttachControl(new Probe(r.GetFromBottom(20)))
                                                     : page->AddChildControl(new Probe(r.GetFromBottom(20))));
                           built[p].push_back(page->AddChildControl(new Probe(r.GetFromLeft(20))));
                         }));
    auto* tabs = new IVTabbedPagesControl(IRECT(0, 0, 300, 200), pages);
    g.AttachControl(tabs);
    ASSERT_EQ(g.GetControlIdx(tabs), 0);
    std::vector<IControl*> after;
    if (overlays)
      for (int i = 0; i < 2; ++i) after.push_back(g.AttachControl(new Probe(IRECT(400, 0, 500, 100))));
    tabs->GetTabSwitch()->SetValue(0.5);
    tabs->ShowSelectedPage();
    const IRECT strip = tabs->GetTabSwitch()->GetRECT();
    g.OnMouseDown({At(strip.R - 5.0f, strip.MH())});
    g.OnMouseUp({At(strip.R - 5.0f, strip.MH())});
    ASSERT_EQ(tabs->GetTabSwitch()->GetSelectedIdx(), 2);
    std::vector<IControl*> expected = built[0];
    for (int p : {1, 2}) expected.insert(expected.end(), built[p].begin(), built[p].end());
    expected.insert(expected.end(), after.begin(), after.end());
    std::vector<IControl*> order; // the list, without the strip and the pages themselves
    for (int i = 0; i < g.NControls(); ++i)
      if (std::find(expected.begin(), expected.end(), g.GetControl(i)) != expected.end()) order.push_back(g.GetControl(i));
    EXPECT_EQ(g.GetControl(g.NControls() - 1), expected.back()) << overlays;
    EXPECT_EQ(order, expected) << overlays;
  }
}
