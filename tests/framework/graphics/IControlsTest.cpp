#include <gtest/gtest.h>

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
