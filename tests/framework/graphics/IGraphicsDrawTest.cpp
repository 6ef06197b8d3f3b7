#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "GraphicsFixture.h"

using namespace iplug::igraphics;
using gfxtest::MaxChannelDiff;
using gfxtest::Plug;

namespace {

// A large framed box: a rounded fill, a gradient band and two outlines, as
// the page frames draw them.
class Box : public IControl {
public:
  explicit Box(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override {
    const IRECT r = mRECT.GetPadded(-1.5f);
    g.FillRoundRect(IColor(255, 30, 34, 44), r, 6.0f);
    IPattern glow = IPattern::CreateLinearGradient(0, r.T, 0, r.T + 26.0f);
    glow.AddStop(IColor(90, 80, 200, 255), 0.0f).AddStop(IColor(0, 80, 200, 255), 1.0f);
    g.FillRoundRect(glow, IRECT(r.L, r.T, r.R, r.T + 26.0f), 6.0f);
    g.DrawRoundRect(IColor(60, 80, 200, 255), r.GetPadded(1.6f), 8.0f, nullptr, 2.4f);
    g.DrawRoundRect(IColor(200, 80, 200, 255), r, 6.0f, nullptr, 1.3f);
  }
};

// Paints its area over; hiding it has only that area drawn again.
class Spot : public IControl {
public:
  explicit Spot(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override { g.FillRect(IColor(255, 255, 0, 255), mRECT); }
};

// A white rounded box of the given corner radius on the editor's black.
class Rounded : public IControl {
public:
  Rounded(const IRECT& r, float radius) : IControl(r), mRadius(radius) {}
  void Draw(IGraphics& g) override { g.FillRoundRect(IColor(255, 255, 255, 255), mRECT, mRadius); }

private:
  float mRadius;
};

int RedAt(const IFrame& f, int x, int y) { return static_cast<int>((gfxtest::PixelAt(f, x, y) >> 16) & 0xFFu); }

} // namespace

// A corner is as round as asked, up to half the box's short side.
TEST(IGraphicsDraw, RoundedCornersFollowTheirRadiusUpToHalfTheShortSide) {
  const IRECT box(10, 10, 110, 70);  // 100 x 60: the radius stops at 30
  struct Case {
    float radius;
    int x, y;
    bool inked;
  };
  const Case cases[] = {
      {6.0f, 12, 20, true},   // below a small corner the side is straight
      {6.0f, 10, 10, false},  // the corner itself is cut
      {30.0f, 12, 20, false}, // inside a half-round end's bite
      {100.0f, 12, 20, false}, // a larger radius is held to the half-round
      {100.0f, 11, 11, false},
      {100.0f, 45, 11, true}, // the flat top between the round ends
  };
  for (const Case& c : cases) {
    Plug plug;
    IGraphics g(plug, 200, 100);
    g.SetBackgroundColor(IColor(255, 0, 0, 0));
    g.AttachControl(new Rounded(box, c.radius));
    ASSERT_TRUE(g.Draw());
    // The same point at each of the four corners.
    const int xs[2] = {c.x, 119 - c.x}, ys[2] = {c.y, 79 - c.y};
    for (int x : xs)
      for (int y : ys) {
        const int red = RedAt(g.GetFrame(), x, y);
        if (c.inked)
          EXPECT_GT(red, 200) << c.radius << " at " << x << "," << y;
        else
          EXPECT_LT(red, 60) << c.radius << " at " << x << "," << y;
      }
  }
}

// A disabled control is drawn at its blend's weight over what lies below it.
TEST(IGraphicsDraw, ADisabledControlDrawsAtAQuarterOfItsStrength) {
  Plug plug;
  IGraphics g(plug, 200, 100);
  g.SetBackgroundColor(IColor(255, 0, 0, 0));
  IControl* c = g.AttachControl(new Rounded(IRECT(10, 10, 110, 70), 0.0f));
  ASSERT_TRUE(g.Draw());
  EXPECT_EQ(RedAt(g.GetFrame(), 50, 40), 255);
  c->SetDisabled(true);
  g.Draw();
  EXPECT_NEAR(RedAt(g.GetFrame(), 50, 40), 255 * IControl::kDisabledBlend, 2);
}

// A partial redraw skips the outlines and corners that cannot reach its area
// and fills a box's inside as a plain rectangle; the frame must come out as a
// full redraw draws it, wherever the area lies against the box and at any scale.
TEST(IGraphicsDraw, PartialRedrawsOfRoundedBoxesMatchFullOnes) {
  const IRECT box(20.25f, 10.5f, 300.75f, 180.5f);
  const IRECT spots[] = {
      IRECT(120, 80, 180, 120),       // well inside the hole
      IRECT(22, 60, 40, 90),          // across the left edge's outlines
      IRECT(16, 6, 40, 30),           // over a corner
      IRECT(100, 12, 160, 40),        // over the gradient band and the top outline
      IRECT(320, 20, 380, 60),        // beside the box
      IRECT(28.3f, 18.6f, 60.1f, 50.9f),  // just inside the corner's bite
  };
  for (const float scale : {0.7f, 1.0f, 1.6f})
    for (const IRECT& s : spots) {
      Plug plug;
      IGraphics partial(plug, 400, 200), full(plug, 400, 200);
      for (IGraphics* g : {&partial, &full}) {
        g->Resize(400, 200, scale);
        g->AttachControl(new Box(box));
      }
      IControl* spot = partial.AttachControl(new Spot(s));
      partial.Draw();
      spot->Hide(true);
      ASSERT_TRUE(partial.Draw());
      full.SetAllControlsDirty();
      full.Draw();
      // Cairo's own clipping may round an anti-aliased edge one level apart.
      EXPECT_LE(MaxChannelDiff(partial.GetFrame(), full.GetFrame()), 1) << s.L << "," << s.T << " at " << scale;
    }
}
