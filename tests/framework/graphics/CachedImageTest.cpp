#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "GraphicsFixture.h"

using namespace iplug::igraphics;
using gfxtest::MaxChannelDiff;
using gfxtest::Plug;

namespace {

// Antialiased shapes and text at whatever sub-pixel place the control sits,
// drawn straight into the frame or through a kept picture keyed by its value.
class Painted : public IControl {
public:
  Painted(const IRECT& r, bool cached) : IControl(r), mCached(cached) {}
  void Draw(IGraphics& g) override {
    const std::uint64_t key = CacheKey(kCacheKeySeed, value);
    if (mCached && !g.BeginCached(mPicture, mRECT.GetPadded(1.0f), key)) return;
    g.FillCircle(IColor(200, 40, 180, 220), mRECT.MW(), mRECT.MH(), 0.3f * mRECT.H());
    g.DrawArc(IColor(255, 250, 200, 60), mRECT.MW(), mRECT.MH(), 0.4f * mRECT.H(), -135.0f, -135.0f + 270.0f * value,
              nullptr, 2.5f);
    g.DrawText(IText(12.0f, IColor(255, 230, 230, 240), "Roboto-Regular"), "Cutoff 1.2k", mRECT.GetFromBottom(14.0f));
    if (mCached) g.EndCached(mPicture);
  }
  float value = 0.25f;

private:
  bool mCached;
  ICachedImage mPicture;
};

struct Pair {
  Plug plug;
  IGraphics direct{plug, 400, 200}, cached{plug, 400, 200};
  Painted* d;
  Painted* c;
  explicit Pair(const IRECT& r, float scale) {
    direct.Resize(400, 200, scale);
    cached.Resize(400, 200, scale);
    d = static_cast<Painted*>(direct.AttachControl(new Painted(r, false)));
    c = static_cast<Painted*>(cached.AttachControl(new Painted(r, true)));
  }
  int Diff() {
    direct.SetAllControlsDirty();
    cached.SetAllControlsDirty();
    direct.Draw();
    cached.Draw();
    return MaxChannelDiff(direct.GetFrame(), cached.GetFrame());
  }
};

} // namespace

// A kept picture lands on the frame's own pixel grid: copying it in gives
// the frame drawing straight would, at any sub-pixel place and any scale.
TEST(CachedImage, CopiesLookLikeDrawingStraight) {
  const struct {
    IRECT r;
    float scale;
  } kCases[] = {{IRECT(20, 30, 92, 106), 1.0f}, {IRECT(20.3f, 30.7f, 92.3f, 106.7f), 1.0f},
                {IRECT(20.3f, 30.7f, 92.3f, 106.7f), 0.7f}, {IRECT(101.55f, 12.25f, 173.55f, 88.25f), 1.6f}};
  for (const auto& k : kCases) {
    Pair p(k.r, k.scale);
    EXPECT_LE(p.Diff(), 2) << k.r.L << " " << k.r.T << " at " << k.scale;
    // The second frame copies the kept picture and still matches.
    const std::uint64_t renders = p.cached.CachedRenders();
    EXPECT_LE(p.Diff(), 2);
    EXPECT_EQ(p.cached.CachedRenders(), renders);
  }
}

// A picture is drawn again whenever what it shows, its place or the scale
// changes; a stale copy would leave the old value or a shifted image behind.
TEST(CachedImage, DrawsAgainWhenKeyPlaceOrScaleChange) {
  Pair p(IRECT(40.5f, 20.25f, 112.5f, 96.25f), 1.0f);
  ASSERT_LE(p.Diff(), 2);
  const std::uint64_t first = p.cached.CachedRenders();
  EXPECT_EQ(first, 1u);

  p.d->value = p.c->value = 0.9f;
  EXPECT_LE(p.Diff(), 2);
  EXPECT_EQ(p.cached.CachedRenders(), first + 1);

  const IRECT moved(40.9f, 21.0f, 112.9f, 97.0f);
  p.d->SetTargetAndDrawRECTs(moved);
  p.c->SetTargetAndDrawRECTs(moved);
  EXPECT_LE(p.Diff(), 2);
  EXPECT_EQ(p.cached.CachedRenders(), first + 2);

  p.direct.Resize(400, 200, 1.25f);
  p.cached.Resize(400, 200, 1.25f);
  EXPECT_LE(p.Diff(), 2);
  EXPECT_EQ(p.cached.CachedRenders(), first + 3);
}
