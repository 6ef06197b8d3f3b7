// The wavetable browser's drawing: the two cards, the cells with their
// thumbnails (a placeholder until the worker has made one), marks and
// names, the scrollbar and the category rows.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "app/WaveLibrary.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/browsers/VXWaveBrowser.h"
#include "ui/widgets/VXGLWaveShape3DShader.h"

using namespace iplug::igraphics;

namespace {

// Passed to every IText that Text() builds, so the cell names, the hint and the category rows
// share one face.
constexpr const char* kFont = "Roboto-Regular";
// Longest category label in bytes. Draw adds one byte for the terminator, and snprintf cuts a
// longer text, which then loses the end of its count.
constexpr std::size_t kMaxCatLabel = 95;
// Distance between the tops of two rows. A row itself is 26 high, which leaves a gap of 2.
constexpr float kCatRowH = 28.0f;
constexpr int kThumbFrameStep = 8;
// Indexed by a cell's catNum, which DrawGrid clamps to 0 to 6. Another category colour needs both
// the array size and that clamp raised.
const IColor kCatColour[7] = {{255, 180, 220, 255}, {255, 140, 200, 240}, {255, 240, 180, 100}, {255, 220, 140, 220},
                              {255, 160, 230, 170}, {255, 255, 170, 90},  {255, 180, 220, 255}};

// A colour that follows the theme: tinted under a custom background, an
// equal grey in the black theme, else as given.
IColor Neutral(int a, int r, int g, int b, int black) {
  // The tint is tested before the black theme, so a custom background wins when both are set. The
  // alpha passes through unchanged in each case.
  if (vxtint::st.color >= 0) {
    vxtint::map(r, g, b);
    return {a, r, g, b};
  }
  if (VXD::blackNeutral) return {a, black, black, black};
  return {a, r, g, b};
}

IText Text(float size, const IColor& c, EAlign align = EAlign::Center) { return IText(size, c, kFont, align, EVAlign::Middle); }

// Painted from back to front: shadow, fill, outline. cardsArea_ allows for the shadow's offset and
// the outline's width, so a change to either has to be carried over there.
void Card(IGraphics& g, const IRECT& r) {
  g.FillRoundRect(IColor(160, 0, 0, 0), r.GetTranslated(2.0f, 3.0f), 8.0f);
  g.FillRoundRect(Neutral(255, 22, 24, 30, 24), r, 8.0f);
  g.DrawRoundRect(VXStyle::kAccent.WithAlpha(170), r, 8.0f, nullptr, 1.4f);
}

// Here s must hold kThumbCols samples. They are clamped to -1 to 1 and reach 0.4 of the height
// either side of the middle: in a well 100 high from y = 0, a sample of 1 lies at y = 10, -1 at
// 90, and 2 also at 10.
void DrawWave2D(IGraphics& g, const IRECT& r, const float* s, const IColor& c) {
  g.FillRect(Neutral(255, 12, 14, 22, 14), r);
  const float mid = (r.T + r.B) / 2.0f, a = 0.4f * r.H();
  g.DrawLine(Neutral(70, 120, 130, 150, 129), r.L, mid, r.R, mid, nullptr, 1.0f);
  const auto px = [&](int i) { return r.L + static_cast<float>(i) / 127.0f * r.W(); };
  const auto py = [&](int i) { return mid - std::clamp(s[i], -1.0f, 1.0f) * a; };
  g.PathClear();
  // The filled shape starts and ends on the centre line, so that closing it runs along that line.
  // The outline is a second path, otherwise the vertical joins at both ends would be stroked too.
  g.PathMoveTo(r.L, mid);
  for (int i = 0; i < vxapp::kThumbCols; ++i) g.PathLineTo(px(i), py(i));
  g.PathLineTo(r.R, mid);
  g.PathClose();
  g.PathFill(IPattern(c.WithAlpha(90)));
  g.PathClear();
  g.PathMoveTo(px(0), py(0));
  for (int i = 1; i < vxapp::kThumbCols; ++i) g.PathLineTo(px(i), py(i));
  g.PathStroke(IPattern(c), 2.0f);
}

// Until its thumbnail arrives a cell shows its frame: a dim well with a flat line.
void Placeholder(IGraphics& g, const IRECT& r) {
  g.FillRect(Neutral(255, 12, 14, 22, 14), r);
  const float mid = (r.T + r.B) / 2.0f;
  g.DrawLine(Neutral(50, 120, 130, 150, 129), r.L + 8.0f, mid, r.R - 8.0f, mid, nullptr, 1.0f);
}

} // namespace

// The cells, on the grid control's own rectangle: the card's fill first, so
// the control is opaque.
void VXWaveBrowser::DrawGrid(IGraphics& g) {
  // Closed, it returns before the clear below, so renderers set aside earlier stay alive until the
  // first call with the browser open.
  if (!open) return;
  retired.clear();
  if (grid_) g.FillRect(Neutral(255, 22, 24, 30, 24), grid_->GetRECT());
  // Stays -1 when there is no delegate or waveParam is out of the parameter range.
  int current = -1;
  if (const IGEditorDelegate* d = GetDelegate(); d && waveParam >= 0 && waveParam < d->NParams())
    current = static_cast<int>(d->GetParam(waveParam)->Value());
  const int audition = [this] {
    const auto* plug = vxface::instrument(GetDelegate());
    return plug ? vxface::wavePreviewShape(*plug) : -1;
  }();
  lastAudition = audition;

  placeholders = 0;
  paintsWaiting = 0;
  int newPictures = 0;
  for (int i : visible) {
    CellData& c = cells[static_cast<std::size_t>(i)];
    // Cell rectangles are kept in unscrolled coordinates and shifted only when used: a top of 300
    // with a scroll of 80 is drawn at 220. Code comparing a cell with the viewport or the mouse
    // has to apply the same shift.
    const IRECT r = c.rect.GetTranslated(0.0f, -scroll);
    // Leaves before the thumbnail is polled, so drawing requests thumbnails just for cells that
    // touch the view, and before PushClip, so each push still meets its pop.
    if (!r.Intersects(viewport)) continue;
    bool ready = pollThumb_(c);
    // A 3-D cell's first picture is most of a frame's cost: the others wait
    // for the following frames behind their placeholders.
    if (ready && c.frames >= 2 && (!c.renderer || c.renderer->renders() == 0)) {
      // The budget also counts a renderer that exists but has not rendered yet. If four such cells
      // become ready together, paintsWaiting goes 3, 2, 1, 0 over the following frames.
      if (newPictures < kNewPicturesPerFrame) {
        ++newPictures;
        if (!c.renderer) {
          c.renderer = std::make_unique<VXGLWaveShape3DShader>();
          // Half the wave display's ribbons: at a thumbnail's size they still
          // lie a few pixels apart, and the picture costs half as much.
          c.renderer->frameStep = kThumbFrameStep;
        }
      } else {
        ready = false;
        ++paintsWaiting;
      }
    }
    // Counts both the cells still without a thumbnail and those held back by the budget, so
    // paintsWaiting is never larger than placeholders.
    if (!ready) ++placeholders;
    const bool hover = i == hoverCell, isCurrent = c.shape == current;
    g.PushClip(viewport);
    g.FillRect(VXStyle::cBrowseCell, r);
    if (hover)
      g.DrawRect(IColor(255, 150, 220, 255), r, nullptr, 1.6f);
    else if (isCurrent)
      g.DrawRect(VXStyle::kAccent, r, nullptr, 1.6f);
    else
      g.DrawRect(Neutral(110, 96, 100, 116, 101), r, nullptr, 1.0f);
    // Leaves a strip 18 high at the bottom of the cell for the name and the two icons.
    const IRECT t = r.GetPadded(2.0f, 2.0f, -2.0f, -18.0f);
    const IColor& tint = kCatColour[std::clamp(c.catNum, 0, 6)];
    // The placeholder case has to come first: the other two read c.thumb, and the last one
    // c.renderer, which are relied on only once ready is true.
    if (!ready)
      Placeholder(g, t);
    else if (c.frames < 2)
      DrawWave2D(g, t, c.thumb->values.data(), tint);
    else
      c.renderer->draw(g, t, c.thumb->values.data(), tint, 0.45f + c.yaw, 2.5915928f + c.pitch, 1.3f, 0.5f, &viewport);
    g.DrawText(Text(11.0f, isCurrent ? VXStyle::kAmber : IColor(255, 220, 230, 240)), c.name.c_str(),
               IRECT(r.L + 36.0f, r.B - 18.0f, r.R - 36.0f, r.B));
    // The favourite dot sits 10 and the audition mark 26 from the left edge, both 9 above the
    // bottom. DevReport prints the same offsets as star and play, so they have to move together.
    const float dotX = r.L + 10.0f, dotY = r.B - 9.0f;
    if (c.favorite)
      g.FillCircle(IColor(255, 236, 190, 70), dotX, dotY, 4.5f);
    else if (hover)
      g.DrawCircle(IColor(hoverIcon == 1 ? 235 : 150, 170, 176, 190), dotX, dotY, 4.5f, nullptr, 1.4f);
    const float cx = r.L + 26.0f, cy = r.B - 9.0f;
    if (c.shape == audition)
      g.FillRect(VXStyle::kAccent, IRECT(cx - 4.0f, cy - 4.0f, cx + 4.0f, cy + 4.0f));
    else if (hover)
      g.FillTriangle(hoverIcon == 2 ? IColor(255, 220, 226, 240) : IColor(150, 150, 156, 172), cx - 3.5f, cy - 5.0f,
                     cx - 3.5f, cy + 5.0f, cx + 5.0f, cy);
    if (isCurrent) {
      g.FillCircle(IColor(220, 8, 10, 16), r.R - 11.0f, r.T + 9.0f, 5.0f);
      g.FillCircle(VXStyle::kAmber, r.R - 11.0f, r.T + 9.0f, 3.4f);
    }
    g.PopClip();
  }
  if (curCat == 1 && visible.empty())
    g.DrawText(Text(12.0f, IColor(200, 186, 190, 202)), "Click the dot on a wave to add it here", viewport);

  // Renderers of cells far from the view go; they are made again on the way back.
  const float vh = viewport.H();
  for (CellData& c : cells) {
    if (!c.renderer) continue;
    const float top = c.rect.T - scroll, bottom = c.rect.B - scroll;
    // Kept while within two view heights: a view from 100 to 500 keeps cells between -700 and
    // 1300. The move leaves c.renderer null, so a returning cell takes its turn in the new-picture
    // budget again; the old renderer is destroyed by retired.clear() in a later call.
    if (bottom < viewport.T - 2.0f * vh || top > viewport.B + 2.0f * vh) retired.push_back(std::move(c.renderer));
  }
}

IRECT VXWaveBrowser::cardsArea_() const {
  // The cards' shadows fall 2 right and 3 down; the outlines straddle the edges.
  return catCardRect().Union(gridCardRect()).GetPadded(-2.0f, -2.0f, 4.0f, 5.0f);
}

IRECT VXWaveBrowser::GetDirtyRECT() const {
  if (!open) return GetRECT();
  return cardsArea_().Union(paintedArea_);
}

void VXWaveBrowser::Draw(IGraphics& g) {
  if (!open) return;
  // Recorded on each open draw, so that after the cards move or shrink GetDirtyRECT still covers
  // the place they are leaving.
  paintedArea_ = cardsArea_();
  const IRECT cat = catCardRect(), grid = gridCardRect();
  Card(g, cat);
  Card(g, grid);
  const IRECT was = viewport;
  // The right inset of 32 holds the scrollbar: a gap of 4, a track of 10 and a margin of 18.
  viewport = grid.GetPadded(18.0f, 18.0f, -32.0f, -18.0f);
  if (viewport.L != was.L || viewport.T != was.T || viewport.R != was.R || viewport.B != was.B) placeGrid_();

  // A view of 444 over content of 1776 gives a thumb of 444 * 444 / 1776 = 111. Scrolled by 666 of
  // the possible 1332, f is 0.5 and the thumb starts 166.5 below the track's top. The minimum of
  // 40 keeps it large enough to grab in long lists.
  if (contentH > viewport.H()) {
    track = IRECT(viewport.R + 4.0f, viewport.T, viewport.R + 14.0f, viewport.B);
    g.FillRect(Neutral(255, 22, 24, 30, 24), track);
    thumbH = std::max(40.0f, track.H() * viewport.H() / contentH);
    const float f = scroll > 0.0f ? scroll / std::max(1.0f, contentH - viewport.H()) : 0.0f;
    thumbTop = track.T + f * (track.H() - thumbH);
    const bool over = lastY >= thumbTop && lastY <= thumbTop + thumbH && lastX >= track.L && lastX < track.R;
    g.FillRoundRect(VXStyle::kAccent.WithAlpha(thumbDrag || over ? 255 : 190),
                    IRECT(track.L, thumbTop, track.R, thumbTop + thumbH), 3.0f);
  } else {
    // With nothing to scroll the track is emptied and a running drag ended, so no rectangle from a
    // longer list is left behind.
    track = IRECT();
    thumbTop = thumbH = 0.0f;
    thumbDrag = false;
  }

  // The row rectangles are valid only after a draw, and are rebuilt here to match categories one
  // for one.
  catRects.assign(categories.size(), IRECT());
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const float top = cat.T + 8.0f + kCatRowH * static_cast<float>(i);
    const IRECT row(cat.L + 6.0f, top, cat.R - 6.0f, top + 26.0f);
    catRects[i] = row;
    const bool isCur = static_cast<int>(i) == curCat;
    const bool hovered = row.Contains(lastX, lastY);
    if (isCur) {
      g.FillRoundRect(VXStyle::kAccent.WithAlpha(235), row, 4.0f);
      g.FillRoundRect(VXStyle::kAccent, IRECT(row.L + 4.0f, row.B - 2.0f, row.R - 4.0f, row.B - 0.5f), 1.0f);
    } else if (hovered) {
      g.FillRoundRect(Neutral(255, 52, 54, 62, 54), row, 4.0f);
    }
    char label[kMaxCatLabel + 1];
    std::snprintf(label, sizeof label, "%s  (%d)", categories[i].c_str(), countIn_(static_cast<int>(i)));
    const IColor textColour = isCur ? IColor(255, 14, 17, 22) : IColor(hovered ? 245 : 205, 186, 190, 202);
    g.DrawText(Text(12.0f, textColour, EAlign::Near), label, IRECT(row.L + 8.0f, row.T, row.R - 8.0f, row.B));
    const float cy = row.MH();
    const IColor chev = isCur ? IColor(255, 14, 17, 22) : IColor(hovered ? 235 : 150, 140, 200, 190);
    g.DrawLine(chev, row.R - 14.0f, cy - 4.0f, row.R - 9.0f, cy, nullptr, 1.6f);
    g.DrawLine(chev, row.R - 9.0f, cy, row.R - 14.0f, cy + 4.0f, nullptr, 1.6f);
  }
}
