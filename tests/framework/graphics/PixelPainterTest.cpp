#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <vector>

#include "GraphicsFixture.h"
#include "framework/graphics/IPixelPainter.h"

using namespace iplug::igraphics;
using gfxtest::MaxChannelDiff;
using gfxtest::Plug;

namespace {

struct Box {
  IColor colour;
  IRECT r;
  float outline; // 0: a fill
};

// Boxes with fractional edges, overlapping, translucent and opaque, some
// smaller than a pixel, some outlined wider than they are, some reaching
// out of the clip and the frame.
const std::vector<Box>& Boxes() {
  static const std::vector<Box> boxes = [] {
    std::vector<Box> b;
    b.push_back({IColor(255, 116, 120, 132), IRECT(0, 0, 400, 200), 0.0f});
    for (int i = 0; i < 60; ++i) {
      const float x = 3.3f + 6.37f * static_cast<float>(i), y = 5.1f + 2.9f * static_cast<float>(i % 17);
      const float w = 0.3f + 1.71f * static_cast<float>(i % 13), h = 0.4f + 3.13f * static_cast<float>(i % 7);
      const IColor c(i % 3 == 0 ? 255 : 110, 40 + 3 * i, 200 - 2 * i, 90 + i);
      b.push_back({c, IRECT(x, y, x + w, y + h), 0.0f});
      b.push_back({IColor(255, 40 + 3 * i, 200 - 2 * i, 90 + i), IRECT(x, y, x + w, y + h), i % 4 == 1 ? 2.0f : 1.0f});
    }
    // Wide frames, translucent and opaque, one reaching out of the frame.
    b.push_back({IColor(120, 30, 60, 200), IRECT(12.3f, 40.6f, 388.7f, 190.2f), 0.0f});
    b.push_back({IColor(200, 250, 20, 90), IRECT(12.3f, 40.6f, 388.7f, 190.2f), 1.0f});
    b.push_back({IColor(255, 10, 20, 30), IRECT(-3.6f, 70.5f, 405.0f, 120.0f), 2.0f});
    b.push_back({IColor(190, 255, 235, 130), IRECT(-20.5f, 150.25f, 60.75f, 230.0f), 0.0f});
    b.push_back({IColor(255, 255, 230, 130), IRECT(370.2f, -4.0f, 420.0f, 30.6f), 2.0f});
    return b;
  }();
  return boxes;
}

// Draws the boxes through the graphics or through a painter, inside a clip;
// combined: each fill followed by an outline of the same box in one call.
enum class Way { Cairo, Painter, Combined };
class Boxes_ : public IControl {
public:
  Boxes_(const IRECT& r, Way way, IRECT clip) : IControl(r), mWay(way), mClip(clip) {}
  void Draw(IGraphics& g) override {
    g.PushClip(mClip);
    if (mWay == Way::Cairo) {
      for (const Box& b : Boxes())
        b.outline > 0.0f ? g.DrawRect(b.colour, b.r, nullptr, b.outline) : g.FillRect(b.colour, b.r);
    } else {
      IPixelPainter p(g);
      direct = p.Direct();
      const std::vector<Box>& boxes = Boxes();
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        const bool pair = mWay == Way::Combined && b.outline == 0.0f && i + 1 < boxes.size() &&
                          boxes[i + 1].outline > 0.0f && boxes[i + 1].r == b.r;
        if (pair) {
          p.FillAndOutline(b.colour, boxes[i + 1].colour, b.r, boxes[i + 1].outline);
          ++i;
        } else {
          b.outline > 0.0f ? p.Outline(b.colour, b.r, b.outline) : p.Fill(b.colour, b.r);
        }
      }
    }
    g.PopClip();
  }
  bool direct = false;

private:
  Way mWay;
  IRECT mClip;
};

} // namespace

// The painter's boxes look as Cairo's: within two steps of a channel on every
// pixel, at any scale, cut by a clip of whole pixels; under a clip Cairo
// antialiases it draws through the graphics itself, the very same pixels.
TEST(PixelPainter, FillsAndOutlinesMatchCairosOwn) {
  struct Case {
    float scale;
    IRECT clip;
    bool direct;
  };
  const Case cases[] = {
      {1.0f, IRECT(0, 0, 400, 200), true},
      {1.0f, IRECT(50, 20, 300, 170), true},
      {0.7f, IRECT(0, 0, 400, 200), true},
      {1.6f, IRECT(10, 5, 250, 190), true},
      {1.0f, IRECT(50.5f, 20.25f, 300, 170), false},
  };
  for (const Case& c : cases) {
    Plug plug;
    IGraphics cairo(plug, 400, 200), ours(plug, 400, 200), combined(plug, 400, 200);
    for (IGraphics* g : {&cairo, &ours, &combined}) g->Resize(400, 200, c.scale);
    cairo.AttachControl(new Boxes_(IRECT(0, 0, 400, 200), Way::Cairo, c.clip));
    auto* painter = new Boxes_(IRECT(0, 0, 400, 200), Way::Painter, c.clip);
    ours.AttachControl(painter);
    combined.AttachControl(new Boxes_(IRECT(0, 0, 400, 200), Way::Combined, c.clip));
    for (IGraphics* g : {&cairo, &ours, &combined}) g->Draw();
    EXPECT_EQ(painter->direct, c.direct) << "scale " << c.scale << " clip " << c.clip.L;
    const int worst = MaxChannelDiff(cairo.GetFrame(), ours.GetFrame());
    EXPECT_LE(worst, c.direct ? 2 : 0) << "scale " << c.scale << " clip " << c.clip.L;
    // A fill and its outline in one pass are the very pixels of the two one after the other.
    EXPECT_EQ(MaxChannelDiff(ours.GetFrame(), combined.GetFrame()), 0) << "scale " << c.scale << " clip " << c.clip.L;
  }
}

// Inside a kept picture (an image of its own, a clip on whole pixels) the
// painter writes the pixels itself, and the picture matches Cairo's.
TEST(PixelPainter, WritesIntoAKeptPicture) {
  class Kept : public IControl {
  public:
    Kept(const IRECT& r, bool painter) : IControl(r), mPainter(painter) {}
    void Draw(IGraphics& g) override {
      if (!g.BeginCached(mPicture, mRECT, 1)) return;
      IPixelPainter p(g);
      direct = p.Direct();
      for (const Box& b : Boxes()) {
        if (mPainter)
          b.outline > 0.0f ? p.Outline(b.colour, b.r, b.outline) : p.Fill(b.colour, b.r);
        else
          b.outline > 0.0f ? g.DrawRect(b.colour, b.r, nullptr, b.outline) : g.FillRect(b.colour, b.r);
      }
      g.EndCached(mPicture);
    }
    bool direct = false;

  private:
    bool mPainter;
    ICachedImage mPicture;
  };
  for (const float scale : {1.0f, 1.3f}) {
    Plug plug;
    IGraphics cairo(plug, 400, 200), ours(plug, 400, 200);
    cairo.Resize(400, 200, scale);
    ours.Resize(400, 200, scale);
    cairo.AttachControl(new Kept(IRECT(10.5f, 0, 390, 200), false));
    auto* kept = new Kept(IRECT(10.5f, 0, 390, 200), true);
    ours.AttachControl(kept);
    cairo.Draw();
    ours.Draw();
    EXPECT_TRUE(kept->direct) << scale;
    EXPECT_LE(MaxChannelDiff(cairo.GetFrame(), ours.GetFrame()), 2) << scale;
  }
}

// Text written through the painter is Cairo's own text: the same glyph
// images on the same whole pixels, at any place and scale, falling back to
// the face that has the glyphs the main face lacks, and through the
// graphics itself where the painter cannot write the pixels.
TEST(PixelPainter, TextMatchesCairosOwn) {
  struct Line {
    float size;
    IRECT box;
    EAlign align;
    const char* text;
  };
  static const Line lines[] = {
      {9.0f, IRECT(10.3f, 10.0f, 60.0f, 24.0f), EAlign::Center, "Sample_123"},
      {6.125f, IRECT(70.6f, 10.7f, 161.9f, 22.1f), EAlign::Center, "Piano_C4 long name"},
      {9.0f, IRECT(120.0f, 30.2f, 300.0f, 44.0f), EAlign::Near, "Gr\xC3\xBC\xC3\x9F \xE2\x96\xB6 Z12 \xE2\x80\x93 vel 0\xE2\x80\x93" "127"},
      {12.5f, IRECT(5.0f, 60.5f, 390.0f, 90.0f), EAlign::Far, "AVAWAY fi fl 0.5 dB"},
  };
  class Texts : public IControl {
  public:
    Texts(const IRECT& r, bool painter, bool kept) : IControl(r), mPainter(painter), mKept(kept) {}
    void Draw(IGraphics& g) override {
      if (mKept && !g.BeginCached(mPicture, mRECT, 1)) return;
      g.FillRect(IColor(255, 116, 120, 132), mRECT);
      IPixelPainter p(g);
      direct = p.Direct();
      for (const Line& l : lines) {
        const IText t(l.size, IColor(230, 26, 28, 38), "Roboto-Regular", l.align, EVAlign::Middle);
        if (mPainter) {
          p.Text(t, l.text, l.box);
        } else {
          ++gVxLargeUiTextOff;
          g.DrawText(t, l.text, l.box);
          --gVxLargeUiTextOff;
        }
      }
      if (mKept) g.EndCached(mPicture);
    }
    bool direct = false;

  private:
    bool mPainter, mKept;
    ICachedImage mPicture;
  };
  for (const bool kept : {true, false})
    for (const float scale : {1.0f, 1.6f, 0.8f}) {
      Plug plug;
      IGraphics cairo(plug, 400, 100), ours(plug, 400, 100);
      cairo.Resize(400, 100, scale);
      ours.Resize(400, 100, scale);
      cairo.AttachControl(new Texts(IRECT(0, 0, 400, 100), false, kept));
      auto* texts = new Texts(IRECT(0, 0, 400, 100), true, kept);
      ours.AttachControl(texts);
      cairo.Draw();
      ours.Draw();
      if (kept) {
        EXPECT_TRUE(texts->direct) << scale;
      }
      EXPECT_LE(MaxChannelDiff(cairo.GetFrame(), ours.GetFrame()), 2) << "kept " << kept << " scale " << scale;
    }
}

// The painter keeps the glyphs it has made, and each text's glyphs, up to a
// limit, then drops them all: a text written before and after the drop is
// still Cairo's own text.
TEST(PixelPainter, TextIsRightAfterTheKeptGlyphsAreDropped) {
  class Texts : public IControl {
  public:
    Texts(const IRECT& r, bool painter) : IControl(r), mPainter(painter) {}
    void Draw(IGraphics& g) override {
      g.FillRect(IColor(255, 116, 120, 132), mRECT);
      const IText t(9.0f, IColor(230, 26, 28, 38), "Roboto-Regular", EAlign::Center, EVAlign::Middle);
      IPixelPainter p(g);
      if (mPainter) {
        p.Text(t, "Sample_123", IRECT(10.3f, 10.0f, 60.0f, 24.0f));
        // Enough glyphs of other sizes to pass the limit, written out of sight.
        for (int i = 0; flood && i < 900; ++i)
          p.Text(IText(6.0f + static_cast<float>(i) / 64.0f, t.mFGColor, t.mFont.c_str()), "ABCDEFGHIJKLMNOPQRST",
                 IRECT(0, -40, 400, -20));
      } else {
        ++gVxLargeUiTextOff;
        g.DrawText(t, "Sample_123", IRECT(10.3f, 10.0f, 60.0f, 24.0f));
        --gVxLargeUiTextOff;
      }
    }
    bool flood = false;

  private:
    bool mPainter;
  };
  Plug plug;
  IGraphics cairo(plug, 400, 60), ours(plug, 400, 60);
  cairo.Resize(400, 60, 1.0f);
  ours.Resize(400, 60, 1.0f);
  cairo.AttachControl(new Texts(IRECT(0, 0, 400, 60), false));
  auto* texts = new Texts(IRECT(0, 0, 400, 60), true);
  ours.AttachControl(texts);
  cairo.Draw();
  for (const bool flood : {false, true, false}) {
    texts->flood = flood;
    texts->SetDirty(false);
    ours.Draw();
    EXPECT_LE(MaxChannelDiff(cairo.GetFrame(), ours.GetFrame()), 2) << (flood ? "the kept glyphs dropped while drawing" : "drawn again");
  }
}
