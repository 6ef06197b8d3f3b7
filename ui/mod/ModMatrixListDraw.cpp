// Drawing of the route list and its redraw poll.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "engine/core/ModIds.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/LiveValues.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// Each constant names the skin group that Sk sends a colour through. Colours handed straight to
// the graphics calls, such as the amber of an active L/R switch, do not go through the skin.
constexpr int kPanel = vxskin::kGroupPanel, kFrame = vxskin::kGroupFrame, kText = vxskin::kGroupText,
              kAccent = vxskin::kGroupAccent, kDisplay = vxskin::kGroupDisplay, kButton = vxskin::kGroupButton;
// Interval in milliseconds that IsDirty passes to the redraw poll; 125 is an eighth of a second.
constexpr int kRedrawMs = 125;
const IColor kLabelLight(255, 230, 232, 236);

IColor Sk(int group, const IColor& c) { return vxskin::through(group, c); }
IColor Rgb(int r, int g, int b, int a = 255) { return IColor(a, r, g, b); }
// A base colour under the theme tint, or its neutral grey in the black theme.
IColor Tinted(const IColor& base, const IColor& black) { return VXD::blackNeutral ? black : vxtint::map(base); }

IText Txt(float size, const IColor& c, EAlign align = EAlign::Center) {
  return IText(size, c, kDefaultFontID, align, EVAlign::Middle);
}

// Hover lightens only the top stop of the vertical gradient, so the frame and the lower edge look
// the same in both states.
void HeaderFace(IGraphics& g, const IRECT& r, bool hovered) {
  const IPattern face = IPattern::CreateLinearGradient(r.L, r.T, r.L, r.B)
                            .AddStop(Sk(kButton, hovered ? Rgb(90, 94, 102) : Rgb(62, 66, 72)), 0.0f)
                            .AddStop(Sk(kButton, Rgb(36, 40, 46)), 1.0f);
  g.FillRoundRect(face, r, 4.0f);
  g.DrawRoundRect(Sk(kFrame, Rgb(170, 174, 180)), r, 4.0f, nullptr, 1.0f);
}

// The index doubles as the button number for buttonRect and mHoverBtn in Draw, so moving a label
// alone would pair it with another button's rectangle and hover state.
constexpr const char* kButtonLabels[4] = {"ADD ROUTE", "SAVE MATRIX", "LOAD MATRIX", "CLEAR ALL"};
// Destination ids whose depth cell reads TRIG or ALONE in drawRow_ after the number.
constexpr int kEnvTriggers[6] = {227, 228, 229, 705, 706, 707};

} // namespace

// Paints back to front: panel, buttons, titles, rows, scroll bar. It also settles state that
// outlives the call: mScroll is clamped to the present content, mHintRect is recorded and the
// remap copy is marked stale. A panel under 4 pixels either way returns before touching any of it,
// and without a delegate only the background appears.
void VXModMatrixList::Draw(IGraphics& g) {
  if (mRECT.W() < 4.0f || mRECT.H() < 4.0f) return;
  g.FillRect(VXStyle::cPanel, mRECT);
  if (!GetDelegate()) return;
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R;
  for (int b = 0; b < 4; ++b) {
    const IRECT r = buttonRect(mRECT, b);
    HeaderFace(g, r, mHoverBtn[b]);
    if (b == 0) {
      const float cx = r.L + 10.0f, cy = r.MH();
      g.DrawLine(kLabelLight, cx - 4.0f, cy, cx + 4.0f, cy, nullptr, 1.8f);
      g.DrawLine(kLabelLight, cx, cy - 4.0f, cx, cy + 4.0f, nullptr, 1.8f);
      g.DrawText(Txt(11.0f, kLabelLight, EAlign::Near), kButtonLabels[b], IRECT(r.L + 22.0f, r.T, r.R, r.B));
    } else {
      g.DrawText(Txt(10.0f, Sk(kText, kLabelLight)), kButtonLabels[b], r);
    }
  }
  // Binds take rows 0 to binds - 1 and stored routes follow, so 2 binds and 5 routes read "7
  // routes" and the first stored route is row 2.
  const int binds = static_cast<int>(activeBinds().size());
  const int rows = binds + (mPlug ? vxface::extraModSlotCount(*mPlug) : 0);
  char text[96];
  std::snprintf(text, sizeof(text), "%d routes", rows);
  g.DrawText(Txt(10.0f, Sk(kText, Rgb(180, 182, 186, 220)), EAlign::Far), text, IRECT(R - 130.0f, T + 2.0f, R - 6.0f, T + 24.0f));

  // Width left for the three wide columns after 4 pixels of margin on each side and 166 for the
  // rest of the row, never under 180. Source and destination take 37% each and depth 26%, so a 700
  // pixel panel gives a base of 526, two columns of 194.6 and a depth column of 136.8. drawRow_
  // repeats the 0.37 and 166 for its strike line, so the numbers must change together.
  const float base = std::max(180.0f, (R - 4.0f) - (L + 4.0f) - 166.0f);
  const float colW = 0.37f * base, depthW = 0.26f * base;
  const IColor pill = VXStyle::glPillOn;
  const IText title = Txt(9.0f, pill.WithAlpha(220), EAlign::Near);
  g.DrawText(title, "SOURCE", IRECT(L + 32.0f, T + 26.0f, L + 26.0f + colW, T + 40.0f));
  g.DrawText(title, "DESTINATION", IRECT(L + 36.0f + colW, T + 26.0f, L + 30.0f + 2.0f * colW, T + 40.0f));
  const IRECT amount(L + 144.0f + 2.0f * colW, T + 26.0f, L + 138.0f + 2.0f * colW + depthW, T + 40.0f);
  g.DrawText(title, "AMOUNT", amount);
  // MeasureText writes to the rectangle it is given, so it gets a copy and the title's own
  // rectangle stays intact for placing the hint.
  IRECT box = amount;
  const float amountW = g.MeasureText(title, "AMOUNT", box);
  const char* hint = "·  left of centre = inverted";
  const IText hintText = Txt(9.0f, pill.WithAlpha(130), EAlign::Near);
  const IRECT hintRect(amount.L + amountW + 8.0f, amount.T, amount.R, amount.B);
  box = hintRect;
  // Emptied before the fit test, so a hint that no longer fits after a resize does not leave its
  // old rectangle behind. The hint is drawn whole or not at all.
  mHintRect = IRECT();
  if (hintRect.W() > 0.0f && g.MeasureText(hintText, hint, box) <= hintRect.W()) {
    g.DrawText(hintText, hint, hintRect);
    mHintRect = hintRect;
  }

  if (mPlug) {
    // The warning appears only above the limit: 96 routes show nothing, 97 show "POLY 97/96".
    const int perVoice = perVoiceRouteCount(*mPlug);
    if (perVoice > kMaxPerVoiceSlots) {
      std::snprintf(text, sizeof(text), "POLY %d/%d — extras inactive", perVoice, kMaxPerVoiceSlots);
      g.DrawText(Txt(10.0f, Rgb(235, 175, 90), EAlign::Far), text, IRECT(R - 330.0f, T + 2.0f, R - 136.0f, T + 24.0f));
    }
  }

  // Makes the first visible row with a remap curve fetch the tables again; later rows of the same
  // draw reuse that copy, and a list without such rows copies nothing.
  mRemapFresh = false;
  // Deleting rows or enlarging the panel can leave the old offset past the end, so it is pulled
  // back here. With 20 rows the content is 720 pixels, and a 300 pixel view allows scrolling to
  // 420. The inner max keeps the upper bound from going below zero when everything fits, as
  // std::clamp requires.
  const float v = visibleH_(), c = kRowPitch * static_cast<float>(rows);
  mScroll = std::clamp(mScroll, 0.0f, std::max(0.0f, c - v));
  // Picks the few rows near the view instead of walking the whole list. An offset of 100 with a
  // 300 pixel view gives k = 2 and last = 11, and the loop starts one row early at 1; the
  // rectangle test inside drops what lies outside. An empty list makes last -1, so the loop does
  // not run.
  const int k = static_cast<int>(std::floor(mScroll / kRowPitch));
  const int first = std::max(1, k);
  const int last = std::min(first + static_cast<int>(std::floor(v / kRowPitch)) + 1, rows - 1);
  for (int row = std::max(0, k - 1); row <= last; ++row) {
    const IRECT r = rowRect(row);
    if (r.B < T + kHeaderH || r.T > mRECT.B) continue;
    drawRow_(g, row, binds);
  }
  IRECT track, thumb;
  // Drawn after the rows so that it lies on top of them; a false return means there is no bar to
  // show.
  if (scrollBarGeom_(track, thumb)) {
    g.FillRoundRect(Sk(kFrame, Rgb(120, 150, 200, 70)), track, 4.0f);
    g.FillRoundRect(Sk(kAccent, mScrollDrag ? Rgb(165, 205, 245, 215) : Rgb(120, 165, 225, 215)), thumb, 4.0f);
  }
}

namespace {

// A set value outranks hover, so a filled cell keeps its face under the mouse. The lit ring marks
// a route that is working, the soft one a route that is set but idle; neither applies to an empty
// cell, which gets the plain frame.
void DrawPickerButton(IGraphics& g, const IRECT& r, const char* label, bool hasValue, bool hovered, bool lit, bool soft) {
  const IColor top = hasValue ? Rgb(78, 82, 88) : hovered ? Rgb(50, 54, 60) : Rgb(34, 38, 44);
  const IColor bottom = hasValue ? Rgb(44, 48, 54) : Rgb(20, 22, 26);
  g.FillRoundRect(IPattern::CreateLinearGradient(r.L, r.T, r.L, r.B).AddStop(Sk(kButton, top), 0.0f).AddStop(Sk(kButton, bottom), 1.0f),
                  r, 3.0f);
  const IColor pill = VXStyle::glPillOn;
  if (hasValue && lit)
    g.FillRoundRect(pill.WithAlpha(40), r, 3.0f);
  else if (hasValue && soft)
    g.FillRoundRect(pill.WithAlpha(14), r, 3.0f);
  if (hasValue && lit)
    g.DrawRoundRect(pill.WithAlpha(235), r, 3.0f, nullptr, 1.3f);
  else if (hasValue && soft)
    g.DrawRoundRect(pill.WithAlpha(110), r, 3.0f, nullptr, 1.0f);
  else
    g.DrawRoundRect(Sk(kFrame, hasValue ? Rgb(170, 174, 180) : Rgb(110, 112, 118, 140)), r, 3.0f, nullptr, 1.0f);
  const IColor text = Sk(kText, hasValue ? Rgb(236, 238, 242) : Rgb(180, 182, 186, 220));
  g.DrawText(Txt(12.0f, text), label, r);
  const float m = r.MH();
  // Two strokes form the small downward chevron at the right edge that marks the cell as a menu.
  g.DrawLine(text, r.R - 8.0f, m - 1.0f, r.R - 5.0f, m + 1.5f, nullptr, 1.0f);
  g.DrawLine(text, r.R - 5.0f, m + 1.5f, r.R - 2.0f, m - 1.0f, nullptr, 1.0f);
}

void DrawArrowGlyph(IGraphics& g, const IRECT& r, const IColor& c) {
  const float cx = r.MW(), cy = r.MH();
  g.DrawLine(c, cx - 5.0f, cy, cx + 5.0f, cy, nullptr, 1.3f);
  // One pass per arrowhead: the sign puts the tip 5 pixels from the centre and the barbs' ends 2
  // pixels from it, on the same side.
  for (float s : {-1.0f, 1.0f}) {
    const float x = cx + 5.0f * s, bx = cx + 2.0f * s;
    g.DrawLine(c, x, cy, bx, cy - 2.5f, nullptr, 1.3f);
    g.DrawLine(c, x, cy, bx, cy + 2.5f, nullptr, 1.3f);
  }
}

// The inert look wins over the switch state, so a route stored as bipolar still shows the dim bar
// without arrowheads when its source makes the switch pointless.
void DrawBipolar(IGraphics& g, const IRECT& r, bool on, bool hovered, bool inert) {
  if (inert) {
    g.FillRoundRect(Sk(kButton, Rgb(20, 21, 24)), r, 3.0f);
    g.DrawRoundRect(Sk(kFrame, Rgb(100, 102, 108, 60)), r, 3.0f, nullptr, 1.0f);
    g.DrawLine(Rgb(130, 132, 138, 70), r.MW() - 5.0f, r.MH(), r.MW() + 5.0f, r.MH(), nullptr, 1.3f);
    return;
  }
  if (on) {
    g.FillRoundRect(Sk(kAccent, Rgb(30, 60, 66)), r, 3.0f);
    g.DrawRoundRect(Sk(kAccent, Rgb(80, 200, 220)), r, 3.0f, nullptr, 1.0f);
    DrawArrowGlyph(g, r, Sk(kAccent, Rgb(120, 230, 245)));
    return;
  }
  g.FillRoundRect(Sk(kButton, hovered ? Rgb(40, 44, 50) : Rgb(24, 26, 30)), r, 3.0f);
  g.DrawRoundRect(Sk(kFrame, Rgb(110, 112, 118, 140)), r, 3.0f, nullptr, 1.0f);
  DrawArrowGlyph(g, r, Sk(kText, Rgb(150, 152, 158, 190)));
}

// Disabled is tested before on, so a stereo flag left from an earlier destination is not shown as
// active when the present destination cannot use it.
void DrawStereo(IGraphics& g, const IRECT& r, bool on, bool hovered, bool disabled) {
  IColor face, border, text;
  if (disabled) {
    face = Sk(kButton, Rgb(20, 21, 24));
    border = Sk(kFrame, Rgb(100, 102, 108, 60));
    text = Sk(kText, Rgb(130, 132, 138, 70));
  } else if (on) {
    face = Rgb(60, 50, 24);
    border = Rgb(230, 180, 80);
    text = Rgb(245, 210, 130);
  } else {
    face = Sk(kButton, hovered ? Rgb(40, 44, 50) : Rgb(24, 26, 30));
    border = Sk(kFrame, Rgb(110, 112, 118, 140));
    text = Sk(kText, Rgb(150, 152, 158, 190));
  }
  g.FillRoundRect(face, r, 3.0f);
  g.DrawRoundRect(border, r, 3.0f, nullptr, 1.0f);
  g.DrawText(Txt(11.0f, text), "L/R", r);
}

// Draws a miniature of the curve and its letter. A negative curve means no remap and gives a
// straight diagonal with a dash; a missing table also gives the diagonal, but with the letter and
// the active colours.
void DrawRemap(IGraphics& g, const IRECT& r, int curve, const float* table, int n, bool hovered) {
  const bool has = curve >= 0;
  const IColor face = has ? Rgb(30, 40, 60) : Sk(kButton, hovered ? Rgb(40, 44, 50) : Rgb(20, 22, 28));
  const IColor border = has ? Rgb(180, 130, 240) : Sk(kFrame, Rgb(110, 112, 118, 140));
  const IColor trace = has ? Rgb(210, 170, 250) : Sk(kText, Rgb(150, 152, 158, 150));
  const IColor letter = has ? Rgb(232, 210, 250) : Sk(kText, Rgb(150, 152, 158, 180));
  g.FillRoundRect(face, r, 3.0f);
  g.DrawRoundRect(border, r, 3.0f, nullptr, 1.0f);
  const float left = r.L + 3.0f, bottom = r.B - 2.0f, h = (r.B - 2.0f) - (r.T + 2.0f);
  // Reads the table at u from 0 to 1 with linear interpolation. With 128 points, u = 0.5 lands at
  // 63.5 and returns the mean of entries 63 and 64. At u = 1 the position is the last entry
  // itself, which is returned early because interpolating would read one past the end.
  auto valueAt = [&](float u) {
    if (!has || !table || n < 2) return u;
    const float pos = u * static_cast<float>(n - 1);
    const int i = static_cast<int>(pos);
    if (i >= n - 1) return table[n - 1];
    return table[i] + (table[i + 1] - table[i]) * (pos - static_cast<float>(i));
  };
  float px = left, py = bottom - valueAt(0.0f) * h;
  for (int i = 1; i <= 12; ++i) {
    const float u = static_cast<float>(i) / 12.0f;
    const float x = left + 12.0f * u, y = bottom - valueAt(u) * h;
    g.DrawLine(trace, px, py, x, y, nullptr, 1.1f);
    px = x;
    py = y;
  }
  // Curve 0 is A and curve 15 is P; the clamp keeps a larger index at P.
  char text[2] = {has ? static_cast<char>('A' + std::clamp(curve, 0, 15)) : '-', 0};
  g.DrawText(Txt(9.0f, letter), text, IRECT(r.L + 16.0f, r.T, r.R - 1.0f, r.B));
}

// The bar grows from the centre, rightwards for positive depth and leftwards for negative. Its
// length stops at a depth of 1 while the printed number does not. Without a label the depth itself
// is printed.
void DrawDepthBar(IGraphics& g, const IRECT& r, float value, const IColor& colour, const char* label) {
  g.FillRoundRect(Sk(kDisplay, Tinted(Rgb(12, 14, 22), Rgb(14, 14, 14))), r, 2.0f);
  g.DrawRoundRect(Sk(kFrame, Tinted(Rgb(60, 70, 90), Rgb(69, 69, 69)).WithAlpha(160)), r, 2.0f, nullptr, 0.8f);
  const float cx = r.MW();
  g.DrawLine(Sk(kFrame, Rgb(160, 160, 180, 120)), cx, r.T + 1.0f, cx, r.B - 1.0f, nullptr, 0.8f);
  // Leaves 2 pixels free at the end: in a 100 pixel cell a depth of -0.5 gives 24 pixels left of
  // centre.
  const float half = std::clamp(std::fabs(value), 0.0f, 1.0f) * (r.W() * 0.5f - 2.0f);
  if (half > 0.0f) {
    const IRECT bar = value >= 0.0f ? IRECT(cx, r.T + 2.0f, cx + half, r.B - 2.0f) : IRECT(cx - half, r.T + 2.0f, cx, r.B - 2.0f);
    g.FillRect(colour.WithAlpha(220), bar);
  }
  char text[48];
  if (!label) {
    std::snprintf(text, sizeof(text), "%+.2f", static_cast<double>(value));
    label = text;
  }
  g.DrawText(Txt(9.0f, Sk(kText, Rgb(220, 220, 230, 220))), label, r);
}

} // namespace

// Works on one snapshot from readRow, so all cells of the row agree with each other. The order
// matters at the end, where the veils for bypassed and dead routes must cover the finished cells.
void VXModMatrixList::drawRow_(IGraphics& g, int row, int binds) {
  const Row r = readRow(row);
  const IRECT rr = rowRect(row);
  const bool hover = row == mHoverRow;
  auto on = [&](int zone) { return hover && mHoverZone == zone; };
  // Only a route with both ends set can be dead; a half-filled row is simply unlit.
  const bool dead = r.isExtra && r.src > 0 && r.dst > 0 && routeDead(mPlug, r.src, r.dst, r.depth, r.depthModSrc);
  // Binds count as working by being listed. A route also lights up at zero depth if its depth
  // modulation exceeds 0.01, since that alone can move the destination.
  const bool lit = r.isBind || (r.isExtra && !dead && !r.bypass && r.src > 0 && r.dst > 0 &&
                                (std::fabs(r.depth) > 0.01f || std::fabs(r.depthModAmt) > 0.01f));
  g.FillRoundRect(hover ? Sk(kButton, Rgb(42, 44, 48)) : Sk(kPanel, r.isBind ? Rgb(24, 40, 46) : Rgb(30, 32, 36)), rr, 4.0f);
  g.FillRect(r.isBind ? Sk(kAccent, Rgb(80, 200, 220)) : Sk(kFrame, Rgb(170, 174, 180)), IRECT(rr.L, rr.T, rr.L + 2.0f, rr.B));

  const IRECT byp = cellRect(rr, kZoneBypass);
  const float bx = byp.MW(), by = byp.MH();
  char text[64];
  if (r.isBind) {
    // Colours for filters 1 to 3; the clamp keeps the index in range even for the row default of
    // 0.
    static const IColor kFilter[3] = {Rgb(220, 120, 200), Rgb(200, 180, 80), Rgb(80, 200, 220)};
    const IColor c = kFilter[std::clamp(r.bindFilter, 1, 3) - 1];
    g.FillCircle(c.WithAlpha(60), bx, by, 6.0f);
    g.FillCircle(c, bx, by, 3.0f);
    std::snprintf(text, sizeof(text), "F%d", r.bindFilter);
    g.DrawText(Txt(9.0f, c), text, byp);
  } else {
    // Numbers the stored routes from 1 without counting binds: with 2 binds, row 2 shows "1".
    std::snprintf(text, sizeof(text), "%d", row - binds + 1);
    if (lit) {
      const IColor c = vxModSrcColor(r.src);
      float level = 0.0f;
      // The halo follows the size of the source's current value, whatever its sign. A value of
      // -0.5 gives level 0.5, alpha 115 and radius 7.25; ids outside 1 to 69 keep the resting
      // halo.
      if (r.src >= 1 && r.src <= 69 && mPlug)
        level = std::min(1.0f, std::fabs(vxface::modView(*mPlug).sourceValue(r.src)));
      g.FillCircle(c.WithAlpha(static_cast<int>(50.0f + 130.0f * level)), bx, by, 6.0f + 2.5f * level);
      g.FillCircle(c, bx, by, 3.0f);
      g.DrawText(Txt(9.0f, c), text, byp);
    } else if (r.bypass) {
      g.DrawCircle(Rgb(150, 115, 95, 230), bx, by, 5.0f, nullptr, 1.6f);
      g.DrawText(Txt(9.0f, Rgb(120, 112, 102, 150)), text, byp);
    } else {
      g.DrawText(Txt(9.0f, Rgb(100, 90, 130, 180)), text, byp);
    }
    if (on(kZoneBypass)) g.DrawCircle(Sk(kFrame, Rgb(210, 210, 220, 160)), bx, by, 7.5f, nullptr, 1.0f);
  }

  const IRECT srcCell = cellRect(rr, kZoneSrc), dstCell = cellRect(rr, kZoneDst), depthCell = cellRect(rr, kZoneDepth);
  // A bind has no depth, polarity, stereo or remap, so those controls are not drawn and its two
  // picker cells never show hover.
  if (r.isBind) {
    std::snprintf(text, sizeof(text), "OSC %d", r.bindOsc + 1);
    DrawPickerButton(g, srcCell, text, true, false, true, false);
    std::snprintf(text, sizeof(text), "Filter %d", r.bindFilter);
    DrawPickerButton(g, dstCell, text, true, false, true, false);
    g.FillRoundRect(Sk(kPanel, Tinted(Rgb(18, 28, 34), Rgb(26, 26, 26))), depthCell, 2.0f);
    g.DrawRoundRect(Sk(kAccent, Rgb(80, 200, 220, 200)), depthCell, 2.0f, nullptr, 0.8f);
    g.DrawText(Txt(10.0f, Sk(kAccent, Rgb(180, 230, 240))), "BIND · pad on OSC panel", depthCell);
  } else {
    DrawPickerButton(g, srcCell, vxModSrcLongLabel(r.src), r.src > 0, on(kZoneSrc), lit, true);
    DrawPickerButton(g, dstCell, dstLongLabel(r.dst), r.dst > 0, on(kZoneDst), lit, true);
    DrawBipolar(g, cellRect(rr, kZoneBipolar), r.bipolar, on(kZoneBipolar), srcInertBipolarFor(mPlug, r.src));
    DrawStereo(g, cellRect(rr, kZoneStereo), r.stereo, on(kZoneStereo), !stereoCapableDest(r.dst));
    const float* table = nullptr;
    // A curve index out of range leaves the table null, which DrawRemap shows as a diagonal. The
    // bank holds its tables end to end, so curve 3 starts 3 * kPoints floats in.
    if (mPlug && r.remap >= 0 && r.remap < vxnode::RemapCurves::kCurves) {
      if (!mRemapFresh) {
        mRemap = vxface::modView(*mPlug).remapBank().tables;
        mRemapFresh = true;
      }
      table = mRemap.data() + r.remap * vxnode::RemapCurves::kPoints;
    }
    DrawRemap(g, cellRect(rr, kZoneRemap), r.remap, table, 128, on(kZoneRemap));
    const char* label = nullptr;
    // These destinations switch their wording at a depth of 0.25: 0.10 reads "+0.10  ALONE <0.25"
    // and 0.25 reads "+0.25  TRIG". The test comes first, so such a route does not show "dyn" even
    // when its depth is modulated. The label points into text, which lives until the bar is drawn.
    if (std::find(std::begin(kEnvTriggers), std::end(kEnvTriggers), r.dst) != std::end(kEnvTriggers)) {
      char alone[24];
      std::snprintf(alone, sizeof(alone), "ALONE <%.2f", 0.25);
      std::snprintf(text, sizeof(text), "%+.2f  %s", static_cast<double>(r.depth), r.depth < 0.25f ? alone : "TRIG");
      label = text;
    } else if (r.depthModSrc != 0) {
      std::snprintf(text, sizeof(text), "dyn %+.2f", static_cast<double>(r.depth));
      label = text;
    }
    DrawDepthBar(g, depthCell, r.depth, lit ? vxModSrcColor(r.src) : Sk(kText, Rgb(120, 140, 180)), label);
  }
  const float cx = rr.R - 14.0f, cy = rr.MH();
  const IColor cross = on(kZoneDelete) ? Rgb(255, 120, 120) : Rgb(200, 120, 140, 200);
  g.DrawLine(cross, cx - 4.0f, cy - 4.0f, cx + 4.0f, cy + 4.0f, nullptr, 1.4f);
  g.DrawLine(cross, cx - 4.0f, cy + 4.0f, cx + 4.0f, cy - 4.0f, nullptr, 1.4f);
  // Drawn over the finished cells to dim them all at once; a route both bypassed and dead gets
  // both veils.
  if (r.isExtra && r.bypass) g.FillRoundRect(Rgb(12, 13, 16, 150), rr, 4.0f);
  if (dead) {
    g.FillRoundRect(Rgb(12, 13, 16, 120), rr, 4.0f);
    // Rebuilds the column width used for the titles so that the red line runs across the source
    // and destination cells only.
    const float colW = 0.37f * std::max(180.0f, rr.W() - 166.0f);
    g.DrawLine(Rgb(225, 80, 80, 230), rr.L + 22.0f, cy, rr.L + 26.0f + 2.0f * colW, cy, nullptr, 1.6f);
  }
}

// Taken from the engine's published values rather than from the rows, so it can be lower than the
// number of stored routes.
int VXModMatrixList::perVoiceRouteCount(const Corvalith& plug) {
  // The engine counts the routes it maps into a voice with its own envelope modes.
  return vxlive::engineValues(&plug).voiceRoutes;
}

// The list shows live source levels that change without anyone marking it dirty, so an active list
// is also polled. The hidden test comes first and suppresses even an explicit dirty mark.
bool VXModMatrixList::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  if (vxUiActive(this)) return vxPollBucketFor(this, kRedrawMs);
  return false;
}
