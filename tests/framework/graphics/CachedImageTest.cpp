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

namespace {

// A row of overlapping translucent cells with outlines and labels, kept as
// one picture; a changed cell draws again only the part it covers.
class Cells : public IControl {
public:
  explicit Cells(const IRECT& r) : IControl(r) {}
  IRECT Cell(int i) const {
    const float w = mRECT.W() / 9.0f;
    return IRECT(mRECT.L + w * static_cast<float>(i) - 3.3f, mRECT.T + 4.6f + 2.0f * static_cast<float>(i % 3),
                 mRECT.L + w * static_cast<float>(i + 1) + 4.1f, mRECT.B - 5.2f);
  }
  void Draw(IGraphics& g) override {
    std::uint64_t key = kCacheKeySeed;
    for (int h : hue) key = CacheKey(key, h);
    IRECT part = mRECT;
    if (partial && changed >= 0) part = Cell(changed).GetPadded(2.0f);
    if (partial && changed >= 0 && g.BeginCachedPart(picture, mRECT, part, key)) {
      ++parts;
    } else if (!g.BeginCached(picture, mRECT, key)) {
      return;
    }
    g.FillRect(IColor(255, 116, 120, 132), mRECT);
    for (int i = 0; i < 8; ++i) {
      const IRECT c = Cell(i);
      if (!c.Intersects(part)) continue;
      g.FillRect(IColor(110, hue[i], 200 - hue[i] / 2, 90), c);
      g.DrawRect(IColor(255, hue[i], 200 - hue[i] / 2, 90), c, nullptr, 1.0f);
      g.DrawText(IText(9.0f, IColor(255, 26, 28, 38), "Roboto-Regular"), ("Cell_" + std::to_string(hue[i])).c_str(), c);
    }
    g.EndCached(picture);
    changed = -1;
  }
  int hue[8] = {10, 40, 70, 100, 130, 160, 190, 220};
  int changed = -1, parts = 0;
  bool partial = true;
  ICachedImage picture;
};

} // namespace

// Drawing part of a kept picture again gives the very pixels of drawing it
// whole, at sub-pixel places and scales; without a kept picture for the
// place the call refuses and the caller draws whole.
TEST(CachedImage, APartDrawnAgainMatchesAWholeDrawing) {
  const struct {
    IRECT r;
    float scale;
  } kCases[] = {{IRECT(20, 30, 380, 90), 1.0f}, {IRECT(20.3f, 30.7f, 380.3f, 90.7f), 0.7f},
                {IRECT(11.55f, 12.25f, 233.55f, 88.25f), 1.6f}};
  for (const auto& k : kCases) {
    Plug plug;
    IGraphics inParts{plug, 400, 200}, whole{plug, 400, 200};
    inParts.Resize(400, 200, k.scale);
    whole.Resize(400, 200, k.scale);
    auto* a = static_cast<Cells*>(inParts.AttachControl(new Cells(k.r)));
    auto* b = static_cast<Cells*>(whole.AttachControl(new Cells(k.r)));
    b->partial = false;
    inParts.Draw();
    for (int i : {3, 0, 7}) {
      a->hue[i] = b->hue[i] = 250 - a->hue[i];
      a->changed = b->changed = i;
      a->SetDirty(false);
      b->SetDirty(false);
      inParts.Draw();
      whole.Draw();
      EXPECT_EQ(MaxChannelDiff(inParts.GetFrame(), whole.GetFrame()), 0) << "cell " << i << " at " << k.scale;
    }
    EXPECT_EQ(a->parts, 3);
  }
  // Moved by a fraction of a pixel, the kept picture no longer fits.
  Plug plug;
  IGraphics g{plug, 400, 200};
  auto* c = static_cast<Cells*>(g.AttachControl(new Cells(IRECT(20, 30, 380, 90))));
  g.Draw();
  c->SetTargetAndDrawRECTs(IRECT(20.5f, 30, 380.5f, 90));
  c->changed = 2;
  g.Draw();
  EXPECT_EQ(c->parts, 0);
}
