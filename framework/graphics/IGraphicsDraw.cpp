// Drawing calls of the graphics context: thin wrappers over Cairo in design
// units, and text through the font cache with the large-label rule.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/dsp/MathConstants.h"
#include "framework/graphics/FontCache.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/TextPlace.h"

namespace iplug::igraphics {

namespace {

using vxmath::kDegToRad;

// Our angles: 0 at the top, clockwise. Cairo's: 0 at the right, clockwise.
double ToCairoAngle(float degrees) { return (static_cast<double>(degrees) - 90.0) * kDegToRad; }

// Without a blend the colour keeps its full strength. A weight outside 0 to 1 is pulled back in,
// so 1.5 counts as 1 and cannot raise an alpha above the colour's own.
double Weight(const IBlend* blend) { return blend ? std::clamp(static_cast<double>(blend->mWeight), 0.0, 1.0) : 1.0; }

// Runs clockwise from the top right corner. Cairo joins each arc to the end of the one before with
// a straight line, so the right, bottom and left sides need no calls of their own.
void RoundRectPath(cairo_t* cr, const IRECT& r, float tl, float tr, float br, float bl) {
  // Two corners on the short side may meet but not overlap: a box of 100 by 20 with radius 30 gets
  // radius 10, which makes its ends half circles.
  const float maxR = 0.5f * std::min(r.W(), r.H());
  tl = std::clamp(tl, 0.0f, maxR);
  tr = std::clamp(tr, 0.0f, maxR);
  br = std::clamp(br, 0.0f, maxR);
  bl = std::clamp(bl, 0.0f, maxR);
  using vxmath::kHalfPi;
  // Without a fresh sub-path the first arc would be tied by a line to wherever an earlier path
  // ended.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.R - tr, r.T + tr, tr, -kHalfPi, 0.0);
  cairo_arc(cr, r.R - br, r.B - br, br, 0.0, kHalfPi);
  cairo_arc(cr, r.L + bl, r.B - bl, bl, kHalfPi, std::numbers::pi);
  cairo_arc(cr, r.L + tl, r.T + tl, tl, std::numbers::pi, 3.0 * kHalfPi);
  // Closing draws the top side, and gives a stroke a proper join there instead of two loose ends.
  cairo_close_path(cr);
}

// Partial redraws of big frames: a rounded rectangle whose ink cannot reach
// the clip is not drawn, and a fill whose clip lies wholly inside is a plain
// rectangle. Reach covers the anti-aliased edge at any scale from 0.5 up.
constexpr float kInkReach = 2.0f;

// Cairo gives the clip in the units of the current transform, so the box compares directly with
// rectangles in design units.
IRECT ClipBox(cairo_t* cr) {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  return IRECT(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1));
}

// The part of r no rounded corner of radius up to `radius` takes a bite of, less `margin`.
IRECT SolidCore(const IRECT& r, float radius, float margin) {
  // The radius is limited as in RoundRectPath, then taken off all four sides. A box of 100 by 40
  // with radius 8 and margin 2 leaves its middle 80 by 20. On a thin box nothing, or less than
  // nothing, may remain.
  const float maxR = 0.5f * std::min(r.W(), r.H());
  return r.GetPadded(-(std::clamp(radius, 0.0f, maxR) + margin));
}

// The outline of width w along r cannot touch the clip: the clip lies outside
// it or inside its hole. A path already begun is drawn with it, so never skipped.
bool OutlineMissesClip(cairo_t* cr, const IRECT& r, float radius, float w) {
  if (cairo_has_current_point(cr)) return false;
  const IRECT clip = ClipBox(cr);
  // A stroke lies half on each side of its edge, so the same reach counts outwards and into the
  // hole: for a width of 4 it is 2 + 2 = 4 units.
  const float reach = 0.5f * w + kInkReach;
  if (!clip.Intersects(r.GetPadded(reach))) return true;
  const IRECT hole = SolidCore(r, radius, reach);
  // The size tests come first, because an inset larger than the box turns the hole inside out, and
  // such a hole says nothing about the clip.
  return hole.W() > 0.0f && hole.H() > 0.0f && hole.Contains(clip);
}

// Fills the rounded rectangle's path, or less where the clip allows.
void FillRoundRectPath(cairo_t* cr, const IRECT& r, float tl, float tr, float br, float bl) {
  // With a path already begun, that path is to be filled together with this shape, so neither
  // shortcut may be taken.
  if (!cairo_has_current_point(cr)) {
    const IRECT clip = ClipBox(cr);
    if (!clip.Intersects(r.GetPadded(kInkReach))) return;
    // The plain rectangle reaches past the clip on purpose: its own soft edges then fall outside
    // and leave no seam around the redrawn part.
    const IRECT padded = clip.GetPadded(kInkReach);
    // The largest of the four radii stands for all corners. For a box of 200 by 100 at the origin
    // with radius 12 the core is (12, 12) to (188, 88). A clip of (40, 20) to (60, 30), padded to
    // (38, 18) to (62, 32), lies inside it, so a rectangle of 24 by 14 does the work.
    if (SolidCore(r, std::max(std::max(tl, tr), std::max(br, bl)), 0.0f).Contains(padded)) {
      cairo_rectangle(cr, padded.L, padded.T, padded.W(), padded.H());
      cairo_fill(cr);
      return;
    }
  }
  RoundRectPath(cr, r, tl, tr, br, bl);
  cairo_fill(cr);
}

// Draws a unit circle under a transform that stretches it to the box.
void EllipsePath(cairo_t* cr, const IRECT& r) {
  // A width or height of zero would give a scale that cannot be inverted, which puts the whole
  // Cairo context into a lasting error state.
  if (r.Empty()) return;
  cairo_save(cr);
  cairo_translate(cr, r.MW(), r.MH());
  cairo_scale(cr, 0.5 * r.W(), 0.5 * r.H());
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
  // The path is not part of what Cairo saves, so it stays, while the stretching goes. A later
  // stroke therefore has the same width all round instead of a squashed one.
  cairo_restore(cr);
}

} // namespace

// Turns 0 to 255 channels into Cairo's 0 to 1. The blend acts on the alpha only: alpha 128 at
// weight 0.5 becomes about 0.25.
void IGraphics::SetColor_(const IColor& c, const IBlend* blend) {
  cairo_set_source_rgba(mCR, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0 * Weight(blend));
}

void IGraphics::SetPattern_(const IPattern& p, const IBlend* blend) {
  // A gradient needs two stops. With one, its colour fills evenly; with none, nothing visible is
  // painted.
  if (p.mType == IPattern::EType::Solid || p.mNStops < 2) {
    SetColor_(p.mNStops > 0 ? p.mStops[0].first : COLOR_TRANSPARENT, blend);
    return;
  }
  // A radial pattern uses the first point as its centre and runs from radius 0 out to r; the
  // second point plays no part.
  cairo_pattern_t* pat = p.mType == IPattern::EType::Linear
                             ? cairo_pattern_create_linear(p.x1, p.y1, p.x2, p.y2)
                             : cairo_pattern_create_radial(p.x1, p.y1, 0.0, p.x1, p.y1, p.r);
  const double w = Weight(blend);
  for (int i = 0; i < p.mNStops; ++i) {
    const auto& [c, off] = p.mStops[static_cast<std::size_t>(i)];
    cairo_pattern_add_color_stop_rgba(pat, off, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0 * w);
  }
  cairo_set_source(mCR, pat);
  // The context holds its own reference to the pattern, so this gives up only ours. Leaving it out
  // would leak a pattern on each call.
  cairo_pattern_destroy(pat);
}

void IGraphics::FillRect(const IColor& c, const IRECT& r, const IBlend* blend) {
  if (!mCR || r.Empty()) return;
  SetColor_(c, blend);
  // Cairo has one current path. Whatever the Path calls began and did not paint is filled along
  // with this rectangle, and cairo_fill then clears it all.
  cairo_rectangle(mCR, r.L, r.T, r.W(), r.H());
  cairo_fill(mCR);
}

void IGraphics::FillRect(const IPattern& p, const IRECT& r, const IBlend* blend) {
  if (!mCR || r.Empty()) return;
  SetPattern_(p, blend);
  cairo_rectangle(mCR, r.L, r.T, r.W(), r.H());
  cairo_fill(mCR);
}

// The line is centred on the edge of r, so half of the thickness lies outside the rectangle.
void IGraphics::DrawRect(const IColor& c, const IRECT& r, const IBlend* blend, float thickness) {
  if (!mCR || r.Empty()) return;
  SetColor_(c, blend);
  cairo_set_line_width(mCR, thickness);
  cairo_rectangle(mCR, r.L, r.T, r.W(), r.H());
  cairo_stroke(mCR);
}

void IGraphics::FillRoundRect(const IColor& c, const IRECT& r, float cr, const IBlend* blend) {
  FillRoundRect(c, r, cr, cr, cr, cr, blend);
}

void IGraphics::FillRoundRect(const IPattern& p, const IRECT& r, float cr, const IBlend* blend) {
  if (!mCR || r.Empty()) return;
  // Gradient points are in design units, not relative to the filled shape, so the colours stay in
  // place even when FillRoundRectPath fills only a small rectangle around the clip.
  SetPattern_(p, blend);
  FillRoundRectPath(mCR, r, cr, cr, cr, cr);
}

void IGraphics::FillRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float br, float bl,
                              const IBlend* blend) {
  if (!mCR || r.Empty()) return;
  SetColor_(c, blend);
  FillRoundRectPath(mCR, r, tl, tr, br, bl);
}

void IGraphics::DrawRoundRect(const IColor& c, const IRECT& r, float cr, const IBlend* blend, float thickness) {
  // The clip test stands before any change to the context, so a skipped outline leaves source,
  // line width and path as they were.
  if (!mCR || r.Empty() || OutlineMissesClip(mCR, r, cr, thickness)) return;
  SetColor_(c, blend);
  cairo_set_line_width(mCR, thickness);
  RoundRectPath(mCR, r, cr, cr, cr, cr);
  cairo_stroke(mCR);
}

void IGraphics::FillEllipse(const IColor& c, const IRECT& r, const IBlend* blend) {
  if (!mCR || r.Empty()) return;
  SetColor_(c, blend);
  EllipsePath(mCR, r);
  cairo_fill(mCR);
}

void IGraphics::DrawEllipse(const IColor& c, const IRECT& r, const IBlend* blend, float thickness) {
  if (!mCR || r.Empty()) return;
  SetColor_(c, blend);
  cairo_set_line_width(mCR, thickness);
  EllipsePath(mCR, r);
  cairo_stroke(mCR);
}

void IGraphics::FillCircle(const IColor& c, float cx, float cy, float radius, const IBlend* blend) {
  FillEllipse(c, IRECT(cx - radius, cy - radius, cx + radius, cy + radius), blend);
}

void IGraphics::FillCircle(const IPattern& p, float cx, float cy, float radius, const IBlend* blend) {
  // Written as a negated comparison so that a radius that is not a number is turned away as well.
  if (!mCR || !(radius > 0.0f)) return;
  SetPattern_(p, blend);
  cairo_new_sub_path(mCR);
  cairo_arc(mCR, cx, cy, radius, 0.0, 2.0 * std::numbers::pi);
  cairo_fill(mCR);
}

void IGraphics::DrawCircle(const IColor& c, float cx, float cy, float radius, const IBlend* blend, float thickness) {
  DrawEllipse(c, IRECT(cx - radius, cy - radius, cx + radius, cy + radius), blend, thickness);
}

void IGraphics::DrawLine(const IColor& c, float x1, float y1, float x2, float y2, const IBlend* blend,
                         float thickness) {
  if (!mCR) return;
  SetColor_(c, blend);
  cairo_set_line_width(mCR, thickness);
  cairo_move_to(mCR, x1, y1);
  cairo_line_to(mCR, x2, y2);
  cairo_stroke(mCR);
}

void IGraphics::FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend) {
  if (!mCR) return;
  SetColor_(c, blend);
  cairo_move_to(mCR, x1, y1);
  cairo_line_to(mCR, x2, y2);
  cairo_line_to(mCR, x3, y3);
  cairo_close_path(mCR);
  cairo_fill(mCR);
}

// Draws clockwise from a1 to a2. From -135 to 135 degrees becomes -225 to 45 in Cairo's terms, a
// sweep of 270 degrees over the top with the gap at the bottom. If a2 is below a1, Cairo adds full
// turns to it until it is not.
void IGraphics::DrawArc(const IColor& c, float cx, float cy, float radius, float a1, float a2, const IBlend* blend,
                        float thickness) {
  if (!mCR || !(radius > 0.0f)) return;
  SetColor_(c, blend);
  cairo_set_line_width(mCR, thickness);
  cairo_new_sub_path(mCR);
  cairo_arc(mCR, cx, cy, radius, ToCairoAngle(a1), ToCairoAngle(a2));
  cairo_stroke(mCR);
}

// StartRecording_ also calls this after switching contexts, so a recording begins with no path.
void IGraphics::PathClear() {
  if (mCR) cairo_new_path(mCR);
}
// Points are transformed as they are added; a later change of the transform does not move them.
void IGraphics::PathMoveTo(float x, float y) {
  if (mCR) cairo_move_to(mCR, x, y);
}
void IGraphics::PathLineTo(float x, float y) {
  if (mCR) cairo_line_to(mCR, x, y);
}
void IGraphics::PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) {
  if (mCR) cairo_curve_to(mCR, c1x, c1y, c2x, c2y, x2, y2);
}
// Each inner control point lies two thirds of the way from an end to the quadratic one. From (0,
// 0) over (30, 60) to (60, 0) they are (20, 40) and (40, 40).
void IGraphics::PathQuadraticBezierTo(float cx, float cy, float x2, float y2) {
  if (!mCR) return;
  double x0 = 0.0, y0 = 0.0;
  if (cairo_has_current_point(mCR)) cairo_get_current_point(mCR, &x0, &y0);
  // The quadratic curve as the cubic with the same shape.
  cairo_curve_to(mCR, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x2 + 2.0 / 3.0 * (cx - x2),
                 y2 + 2.0 / 3.0 * (cy - y2), x2, y2);
}
// Unlike DrawArc this starts no new sub-path: a line joins the current point to the start of the
// arc, so a move to the centre, an arc and a close make a pie slice.
void IGraphics::PathArc(float cx, float cy, float r, float a1, float a2) {
  if (mCR) cairo_arc(mCR, cx, cy, r, ToCairoAngle(a1), ToCairoAngle(a2));
}
void IGraphics::PathRect(const IRECT& r) {
  if (mCR) cairo_rectangle(mCR, r.L, r.T, r.W(), r.H());
}
void IGraphics::PathRoundRect(const IRECT& r, float cr) {
  if (mCR) RoundRectPath(mCR, r, cr, cr, cr, cr);
}
// An empty box adds nothing to the path.
void IGraphics::PathEllipse(const IRECT& r) {
  if (mCR) EllipsePath(mCR, r);
}
void IGraphics::PathClose() {
  if (mCR) cairo_close_path(mCR);
}

// With preserve the path stays for a PathStroke of the same outline; otherwise it is used up here.
void IGraphics::PathFill(const IPattern& p, const IBlend* blend, bool preserve) {
  if (!mCR) return;
  SetPattern_(p, blend);
  preserve ? cairo_fill_preserve(mCR) : cairo_fill(mCR);
}

void IGraphics::PathStroke(const IPattern& p, float thickness, const IStrokeOptions& options, const IBlend* blend,
                           bool preserve) {
  if (!mCR) return;
  SetPattern_(p, blend);
  // The width is left set afterwards, which does no harm because the strokes in the Draw calls
  // each set their own.
  cairo_set_line_width(mCR, thickness);
  double dashes[IStrokeOptions().mDash.size()];
  for (int i = 0; i < options.mDashCount; ++i) dashes[i] = options.mDash[static_cast<std::size_t>(i)];
  cairo_set_dash(mCR, dashes, std::clamp(options.mDashCount, 0, static_cast<int>(options.mDash.size())),
                 options.mDashOffset);
  preserve ? cairo_stroke_preserve(mCR) : cairo_stroke(mCR);
  // The dash pattern would stay in the context, and DrawLine, DrawRect and the others do not set
  // one, so they would come out dashed.
  cairo_set_dash(mCR, nullptr, 0, 0.0);
}

// Saves the whole Cairo state, clip and source included, but not the path. It shares one stack
// with PushClip and PopClip, so the pairs must nest and not cross.
void IGraphics::PathTransformSave() {
  if (mCR) cairo_save(mCR);
}
void IGraphics::PathTransformRestore() {
  if (mCR) cairo_restore(mCR);
}
void IGraphics::PathTransformTranslate(float x, float y) {
  if (mCR) cairo_translate(mCR, x, y);
}
// Stroke widths grow with the scale too, since Cairo applies the transform in force when stroking.
void IGraphics::PathTransformScale(float s) {
  if (mCR) cairo_scale(mCR, s, s);
}
// Turns about the current origin, clockwise for positive angles. To turn about another point,
// translate there first.
void IGraphics::PathTransformRotate(float degrees) {
  if (mCR) cairo_rotate(mCR, degrees * kDegToRad);
}

void IGraphics::PushClip(const IRECT& r, float cornerRadius) {
  if (!mCR) return;
  cairo_save(mCR);
  // A path still pending would become part of the clip, so it is dropped; begin a path after the
  // clip is pushed.
  cairo_new_path(mCR);
  // In the square-cornered case a negative size counts as zero and clips everything away, where
  // Cairo would take it as a rectangle reaching the other way.
  if (cornerRadius > 0.0f)
    RoundRectPath(mCR, r, cornerRadius, cornerRadius, cornerRadius, cornerRadius);
  else
    cairo_rectangle(mCR, r.L, r.T, std::max(0.0f, r.W()), std::max(0.0f, r.H()));
  // The new clip is intersected with the one in force, so nested clips can only narrow it. Only
  // the restore in PopClip widens it again.
  cairo_clip(mCR);
}

// Goes back to the state at the matching PushClip, so transforms changed in between are undone as
// well.
void IGraphics::PopClip() {
  if (mCR) cairo_restore(mCR);
}

// Until EndLayer, drawing goes into a group of its own. The push also saves the state, so a clip
// or transform set inside the layer ends with it.
void IGraphics::StartLayer() {
  if (mCR) cairo_push_group(mCR);
}

void IGraphics::EndLayer(float opacity) {
  if (!mCR) return;
  // The layer is faded as one picture. Two overlapping shapes at half alpha each would cover 0.75
  // where they meet; in a layer at 0.5 the overlap stays at 0.5.
  cairo_pop_group_to_source(mCR);
  cairo_paint_with_alpha(mCR, std::clamp(opacity, 0.0f, 1.0f));
}

// The picture is placed at the top left of dest without stretching; what goes past dest is cut
// off, and a smaller picture leaves the rest untouched.
void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& dest, const IBlend* blend) {
  if (!mCR || !bitmap.IsValid()) return;
  cairo_save(mCR);
  cairo_rectangle(mCR, dest.L, dest.T, dest.W(), dest.H());
  cairo_clip(mCR);
  cairo_set_source_surface(mCR, bitmap.Surface(), dest.L, dest.T);
  cairo_paint_with_alpha(mCR, Weight(blend));
  cairo_restore(mCR);
}

void IGraphics::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& dest, const IBlend* blend) {
  if (!mCR || !bitmap.IsValid() || dest.Empty()) return;
  cairo_save(mCR);
  cairo_rectangle(mCR, dest.L, dest.T, dest.W(), dest.H());
  cairo_clip(mCR);
  cairo_translate(mCR, dest.L, dest.T);
  // Each axis has its own scale, so proportions may change: 200 by 100 into 50 by 50 uses 0.25 and
  // 0.5. The move comes before the scale so that its offset stays in design units.
  cairo_scale(mCR, dest.W() / static_cast<double>(bitmap.W()), dest.H() / static_cast<double>(bitmap.H()));
  cairo_set_source_surface(mCR, bitmap.Surface(), 0.0, 0.0);
  // The filter belongs to the source pattern, so it can be set only after the surface has become
  // the source.
  cairo_pattern_set_filter(cairo_get_source(mCR), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(mCR, Weight(blend));
  cairo_restore(mCR);
}

// ---- text ------------------------------------------------------------------------

bool IGraphics::LoadFont(const char* fontID, const char* fileName) {
  if (!fontID || !fileName) return false;
  return FontCache::Instance().Load(fontID, fileName);
}

// Finds the size in two steps: small labels may first grow, then a text too wide for its box
// shrinks. MeasureText and DrawText both ask here, so they agree for the same box.
float IGraphics::EffectiveTextSize(const IText& text, const char* str, const IRECT& bounds) const {
  // A text wider than its box shrinks to fit it, but never below this share
  // of its size; boxes this narrow or less are anchors, not widths.
  constexpr float kMinFitShare = 0.62f;
  constexpr float kMinFitWidth = 4.0f;
  const float size = text.mSize;
  const bool noText = !str || !*str;
  const bool noWidth = !(bounds.W() > 0.0f);
  float factor = 1.0f;
  // Sizes above the limit do not grow, but they still pass through the shrinking below.
  if (size <= kLargeLabelMaxSize && gVxLargeUiTextOff == 0) {
    const bool large = gVxLargeUiText;
    // Below design size small labels shrink under what the eye can read: they
    // grow back towards their design size in pixels, as far as their width allows.
    const float lowScale = mDrawScale < 1.0f ? std::min(kSmallScaleMaxGrowth, 1.0f / mDrawScale) : 1.0f;
    // The two reasons to grow do not multiply; the stronger one counts. At a draw scale of 0.8 the
    // second asks for 1.25, unless its cap is lower.
    factor = std::max(large ? kLargeLabelFactor : 1.0f, lowScale);
    if (factor > 1.0f) {
      if (!noText && !noWidth) {
        const float w = FontCache::Instance().Measure(text.mFont, size, str);
        // Growth stops two units short of the box. A text 80 wide in a box of 100 may grow by 98 /
        // 80 = 1.225 at most. The outer limit of 1 keeps this step from shrinking.
        if (w > 0.0f) factor = std::max(1.0f, std::min(factor, (bounds.W() - 2.0f) / w));
      } else if (!large) {
        // Without a width to fit, only the large-label rule grows a text.
        factor = 1.0f;
      }
    }
  }
  if (!noText && bounds.W() > kMinFitWidth) {
    // Glyph advances are whole pixels of the measuring context, so a width
    // shrinks in steps: a few rounds find the size that fits.
    constexpr int kFitRounds = 6;
    constexpr float kFitStep = 0.97f;
    // The floor is relative to the grown size: from a factor of 1.2 the text may go down to 0.744.
    const float floor = factor * kMinFitShare;
    float w = FontCache::Instance().Measure(text.mFont, size * factor, str);
    for (int i = 0; i < kFitRounds && w > bounds.W() && factor > floor; ++i) {
      // Each round takes off at least 3 percent, so a text just over the width still moves on: 101
      // in a box of 100 uses 0.97, not 0.99. At the floor, or after the last round, the text may
      // still be too wide.
      factor = std::max(floor, factor * std::min(kFitStep, bounds.W() / w));
      w = FontCache::Instance().Measure(text.mFont, size * factor, str);
    }
  }
  return size * factor;
}

// The rectangle goes in as the box to fit and align to and comes out as the box of the text
// itself, so pass a fresh copy for each measurement. A null text has width 0 but keeps the line
// height.
float IGraphics::MeasureText(const IText& text, const char* str, IRECT& bounds) const {
  const float size = EffectiveTextSize(text, str, bounds);
  FontCache& fonts = FontCache::Instance();
  const float w = str ? fonts.Measure(text.mFont, size, str) : 0.0f;
  float ascent = 0.0f, descent = 0.0f;
  fonts.Extents(text.mFont, size, ascent, descent);
  const float h = ascent + descent;
  // Left and top hold unless an alignment below replaces them. In a box of 100 by 20 at the
  // origin, a centred text of 40 by 12 ends up at (30, 4) to (70, 16).
  float x = bounds.L;
  if (text.mAlign == EAlign::Center) x = bounds.MW() - 0.5f * w;
  if (text.mAlign == EAlign::Far) x = bounds.R - w;
  float y = bounds.T;
  if (text.mVAlign == EVAlign::Middle) y = bounds.MH() - 0.5f * h;
  if (text.mVAlign == EVAlign::Bottom) y = bounds.B - h;
  bounds = IRECT(x, y, x + w, y + h);
  return w;
}

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend) {
  if (!mCR || !str || !*str) return;
  const float size = EffectiveTextSize(text, str, bounds);
  FontCache& fonts = FontCache::Instance();
  const TextPlace place = PlaceText(text, size, str, bounds);
  const float x = place.x, baseline = place.baseline, w = place.width, ascent = place.ascent, descent = place.descent;
  if (mTextRecorder) {
    // A text clipped away is not seen; one cut by the clip is seen as far as it shows.
    IRECT box(x, baseline - ascent, x + w, baseline + descent);
    // An empty draw clip means no limit here, not that everything is hidden.
    if (!mDrawClip.Empty()) box = box.Intersect(mDrawClip);
    if (!box.Empty()) mTextRecorder->push_back(ITextRecord{mDrawing, str, box, bounds});
  }
  SetColor_(text.mFGColor, blend);
  fonts.Show(mCR, text.mFont, size, x, baseline, str, mDrawScale < 1.0f);
  // A current point left behind would be joined to the next shape, and would switch off the clip
  // shortcuts of the rounded rectangles, which test for one.
  cairo_new_path(mCR);
}

} // namespace iplug::igraphics
