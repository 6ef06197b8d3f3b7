/*
 * Shows the filter response as a floating window, a compact panel or a bare embedded graph, and
 * decides when that picture is out of date. Draw works out the close, title and graph rectangles
 * from mRECT, and the mouse handlers test against the ones the last Draw stored. IsDirty drives
 * redraws: an explicit request passes at once, otherwise signature_ hashes parameters, key pitch
 * and live modulation and the result is compared with the last one. The open flag rules
 * visibility, so an owner sets it before asking the control to show.
 */
#include "ui/displays/FilterPopup.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/IPlugProcessor.h"
#include "prefs/Theme.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// A sample rate at or below this counts as not known, and rate_ goes on to its next source.
constexpr float kMinRate = 100.0f;
// Full window: header, margin and default graph height; compact panel likewise.
constexpr float kFullHeader = 28.0f, kFullMargin = 8.0f, kFullGraph = 90.0f;
constexpr float kCompactHeader = 16.0f, kCompactMargin = 6.0f, kCompactGraphMax = 80.0f;
constexpr float kMinSpan = 20.0f;
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
// Modulation offsets enter the signature in steps of 1/24, so smaller wobbles cause no redraw.
constexpr float kOffsetSteps = 24.0f;

// What the graph shows, in the order the signature takes it.
constexpr int kSigParamsA[] = {22,  23,  24,  177, 311, 304, 305, 307, 322, 323, 333, 334, 336, 337, 338,
                               327, 328, 329, 330, 331, 332, 342, 343, 344, 823, 824, 825, 207, 209, 239};
constexpr int kSigDests[] = {2, 32, 36, 3, 33, 37, 34, 35, 38, 302, 301, 543, 547, 694, 695};
constexpr int kSigParamsB[] = {324, 339, 238, 306,  335,  312,  313,  314,  910,  911,  914,  915,
                               916, 919, 424, 1269, 1270, 1296, 1297, 1298, 1009, 1010, 1011, 471,
                               913, 918, 1012, 1013, 1014, 376, 377, 379, 458, 463};
constexpr int kKeytrackF1 = 178;

// Left and top edges are inside, right and bottom ones outside, so touching rectangles never both
// claim a point. An empty rectangle contains nothing, which is how the compact form switches its
// title and close areas off.
bool contains(const IRECT& r, float x, float y) {
  if (r.L == 0.0f && r.T == 0.0f && r.R == 0.0f && r.B == 0.0f) return false;
  return x >= r.L && x < r.R && y >= r.T && y < r.B;
}

// Alpha comes last here but first in IColor.
IColor rgba(int r, int g, int b, int a) { return IColor(a, r, g, b); }

} // namespace

VXFilterPopup::VXFilterPopup(const IRECT& r) : IControl(r) {
  // Closed, it stays hidden (Hide) and close_ hides its children: no tick needs to watch it.
  IControl::Hide(true);
  // Its picture follows parameters and renders; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

double VXFilterPopup::value_(int param, double fallback) const {
  const auto* d = GetDelegate();
  if (!d || param < 0 || param >= d->NParams()) return fallback;
  return d->GetParam(param)->Value();
}

// A missing instrument or a non-finite offset reads as 0, which keeps NaN out of the signature.
float VXFilterPopup::mod_(int dest) const {
  const Corvalith* plug = vxapp::instrumentFor(this);
  if (!plug) return 0.0f;
  const float m = vxface::modView(*plug).destOffset(dest);
  return std::isfinite(m) ? m : 0.0f;
}

// The processor's own rate wins, then the one received by message, then 44100.
float VXFilterPopup::rate_() const {
  const auto* plug = dynamic_cast<const iplug::IPlugProcessor*>(GetDelegate());
  if (plug && plug->GetSampleRate() > kMinRate) return static_cast<float>(plug->GetSampleRate());
  return sampleRate > kMinRate ? sampleRate : 44100.0f;
}

// The array is kept by pointer, not copied, so it must outlive its use here. Passing the same
// filter again keeps the shadow and the smoothed values, so this can be called repeatedly without
// a visible restart.
void VXFilterPopup::SetLive(int filter, const vxlive::Cand* cands, int count) {
  if (filter != liveFilter) {
    liveFilter = filter;
    shadow = vxlive::Shadow{};
    liveValues = {};
  }
  candidates = cands;
  candidateCount = count;
}

// Calls the base Hide directly, because this class's own override would turn a request to show
// into a hide while open is false.
void VXFilterPopup::hideWithChildren_(bool hide) {
  IControl::Hide(hide);
  for (int i = 0; i < childCount && i < kMaxChildren; ++i)
    if (IControl* c = children[static_cast<std::size_t>(i)]) c->Hide(hide);
}

void VXFilterPopup::Hide(bool hide) { IControl::Hide(hide || !open); }

void VXFilterPopup::close_() {
  open = false;
  hideWithChildren_(true);
  SetDirty(false);
}

// Works on the rectangles of the last Draw. The order matters: the close button is tried before
// the title bar, and a press inside the window but on neither does nothing. A press outside closes
// the window.
void VXFilterPopup::OnMouseDown(float x, float y, const IMouseMod&) {
  if (compact) return;
  if (contains(closeRect, x, y)) {
    close_();
  } else if (contains(titleRect, x, y)) {
    dragging = true;
  } else if (!contains(mRECT, x, y)) {
    close_();
  }
}

void VXFilterPopup::OnMouseUp(float, float, const IMouseMod&) { dragging = false; }

// The children hold absolute rectangles, so they get the same shift as the window. closeRect and
// titleRect are left alone because the next Draw derives them from mRECT again.
void VXFilterPopup::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) {
  if (!dragging) return;
  const auto moved = [dX, dY](IRECT r) { return IRECT(r.L + dX, r.T + dY, r.R + dX, r.B + dY); };
  SetTargetAndDrawRECTs(moved(mRECT));
  for (int i = 0; i < childCount && i < kMaxChildren; ++i)
    if (IControl* c = children[static_cast<std::size_t>(i)]) {
      c->SetRECT(moved(c->GetRECT()));
      c->SetTargetRECT(moved(c->GetTargetRECT()));
      c->OnResize();
    }
  SetDirty(false);
}

void VXFilterPopup::OnMouseOver(float x, float y, const IMouseMod&) {
  closeHover = contains(closeRect, x, y);
  SetDirty(false);
}

void VXFilterPopup::OnMouseOut() {
  closeHover = false;
  SetDirty(false);
}

void VXFilterPopup::OnMsgFromDelegate(int msgTag, int dataSize, const void* data) {
  // The size must match before the copy, or memcpy would read past the data. Copying also avoids
  // any demand on the alignment of the pointer.
  if (msgTag != kMsgSampleRate || dataSize != static_cast<int>(sizeof(double)) || !data) return;
  double rate = 0.0;
  std::memcpy(&rate, data, sizeof(rate));
  sampleRate = static_cast<float>(rate);
}

// Builds the signature in two parts: the parameter part, kept in paramSignature_ between calls,
// and the live part added on top each time. Multiplying before each addition makes the order of
// the values count.
std::uint64_t VXFilterPopup::signature_() const {
  std::uint64_t h = 0;
  const auto add = [&h](float v) { h = h * kGolden + std::bit_cast<std::uint32_t>(v); };
  // The value row lists its candidates' values: a new list is read again too.
  const bool listMoved = candidates != signedCandidates_ || candidateCount != signedCandidateCount_;
  // Changed stands first so that the watch is asked on every call; after listMoved it would be
  // skipped whenever the list had moved.
  if (paramWatch_.Changed(*this) || listMoved) {
    const auto param = [&](int p) {
      const auto* d = GetDelegate();
      if (d && p >= 0 && p < d->NParams()) add(static_cast<float>(d->GetParam(p)->Value()));
    };
    param(kKeytrackF1);
    for (int p : kSigParamsA) param(p);
    for (int p : kSigParamsB) param(p);
    for (int i = 0; candidates && i < candidateCount; ++i) param(candidates[i].param);
    paramSignature_ = h;
    signedCandidates_ = candidates;
    signedCandidateCount_ = candidateCount;
  }
  // Both paths continue from the stored part, so an unchanged set of parameters gives the same
  // start whether or not it was just read.
  h = paramSignature_;
  const float fk = keyHz();
  // The key enters as whole semitones from 440 Hz: 880 Hz gives 12, and 441 Hz gives 0.04, rounded
  // to 0, so slight drift redraws nothing. The test also keeps log2 away from zero.
  add(fk > 1.0f ? std::round(12.0f * std::log2(fk / 440.0f)) : 0.0f);
  const auto offset = [&](int dest) {
    // Rounds to the nearest step, with halves away from zero: 0.10 becomes 2.4, then 2, and adds
    // 2/24; 0.11 becomes 2.64 and adds 3/24.
    const float q = mod_(dest) * kOffsetSteps;
    add(static_cast<float>(q < 0.0f ? -std::floor(-q + 0.5f) : std::floor(q + 0.5f)) / kOffsetSteps);
  };
  for (int d : kSigDests) offset(d);
  // And the candidates' live modulation, which also decides which cells show.
  const Corvalith* plug = candidates && candidateCount > 0 ? vxapp::instrumentFor(this) : nullptr;
  for (int i = 0; plug && i < candidateCount; ++i)
    if (const int dest = vxmoddrag::paramToModDest(candidates[i].param); dest > 0) {
      offset(dest);
      // Crossing the threshold may be too small a move to change the rounded offset, so the yes or
      // no is hashed separately.
      add(vxlive::destAbs(plug, dest) > vxlive::kModulatedAbs ? 1.0f : 0.0f);
    }
  return h;
}

bool VXFilterPopup::IsDirty() {
  if (!open || (embedded && IsHidden()) || vxOverlayCovers(this)) return false;
  if (IControl::IsDirty()) {
    // Clearing the stored signature makes the next check that gets through see a difference, so
    // one more redraw follows and the stored value catches up.
    signature = 0;
    return true;
  }
  // The gate stands before signature_, so a frame it turns down costs no hashing.
  if (!changeGate_.due(*this)) return false;
  const std::uint64_t s = signature_();
  if (s == signature) return false;
  signature = s;
  return true;
}

void VXFilterPopup::Draw(IGraphics& g) {
  // The embedded form comes before the open test and has no frame, title or value row: the graph
  // fills the control.
  if (embedded) {
    graphRect_ = mRECT;
    drawFilterResponse(g, mRECT);
    return;
  }
  if (!open) {
    hideWithChildren_(true);
    return;
  }
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const float header = compact ? kCompactHeader : kFullHeader, pad = compact ? kCompactMargin : kFullMargin;
  // An explicit graphHeight wins. Otherwise a compact panel gives the graph half its height up to
  // 80: 120 high gives 60, 200 high gives 80.
  const float graphH = graphHeight > 0.0f ? graphHeight : compact ? std::min(kCompactGraphMax, (B - T) / 2.0f) : kFullGraph;
  const float radius = compact ? 4.0f : 8.0f;
  if (!compact)
    g.FillRoundRect(rgba(0, 0, 0, 80), IRECT(L + 4.0f, T + 4.0f, R + 4.0f, B + 4.0f), 8.0f);
  g.FillRoundRect(VXStyle::cPanel, mRECT, radius);
  g.DrawRoundRect(VXStyle::cPanelBord, mRECT.GetPadded(-3.0f), radius, nullptr, 2.0f);

  if (compact) {
    closeRect = titleRect = IRECT();
    const IText title(9.5f, rgba(140, 180, 220, 235), kDefaultFontID, EAlign::Near, EVAlign::Middle);
    IRECT measured;
    const float tw = g.MeasureText(title, "TRIPLE FILTER", measured);
    // The chip leaves 10 before the text for the small bar and 8 after it.
    const IRECT chip(L + 16.0f, T + 1.0f, L + 34.0f + tw, T + 15.0f);
    g.FillRoundRect(VXD::chipBg, chip, 3.0f);
    g.FillRoundRect(title.mFGColor, IRECT(chip.L + 2.0f, chip.MH() - 4.0f, chip.L + 5.0f, chip.MH() + 4.0f), 1.5f);
    g.DrawText(title, "TRIPLE FILTER", IRECT(chip.L + 10.0f, chip.T, chip.R, chip.B));
  } else {
    titleRect = IRECT(L, T, R - 30.0f, T + kFullHeader);
    g.FillRoundRect(rgba(28, 28, 38, 255), IRECT(L, T, R, T + kFullHeader), 8.0f);
    // Squares off the header's lower corners, which the rounded fill above leaves curved, so that
    // it meets the body.
    g.FillRect(rgba(28, 28, 38, 255), IRECT(L, T + 12.0f, R, T + kFullHeader));
    g.DrawText(IText(13.0f, rgba(160, 200, 255, 240), kDefaultFontID), "TRIPLE FILTER", IRECT(L, T, R, T + kFullHeader));
    for (float dx : {12.0f, 17.0f, 22.0f}) g.FillCircle(rgba(180, 180, 200, 60), L + dx, T + 14.0f, 1.5f);
    closeRect = IRECT(R - 26.0f, T + 4.0f, R - 4.0f, T + 24.0f);
    g.FillRoundRect(rgba(180, 50, 50, closeHover ? 200 : 100), closeRect, 4.0f);
    g.DrawText(IText(13.0f, rgba(255, 255, 255, 255), kDefaultFontID), "X", closeRect);
    g.DrawLine(rgba(120, 140, 180, 60), L + 6.0f, T + kFullHeader, R - 6.0f, T + kFullHeader, nullptr, 0.8f);
  }

  const float top = T + header + (compact ? 0.0f : pad);
  float left = L + pad, width = (R - L) - 2.0f * pad;
  if (compact) width *= widthFraction;
  float right = left + width;
  // spanLeft and spanRight are absolute x positions, not offsets from the panel. When they are
  // more than kMinSpan apart they replace the width worked out from widthFraction; their defaults
  // of 0 leave it in force.
  const bool span = compact && spanRight > spanLeft + kMinSpan;
  if (span) {
    left = spanLeft;
    right = spanRight;
  }
  graphRect_ = IRECT(left, top, right, top + graphH);
  drawFilterResponse(g, graphRect_);

  // Below this size there is no room for the overlay. The shadow stops 18 above the graph's bottom
  // so that the value row, from 15 to 3 above it, stays clear.
  if (candidates && candidateCount > 0 && graphRect_.W() > 60.0f && graphRect_.H() > 40.0f) {
    vxlive::shadowFrame(g, this, candidates, candidateCount, shadow,
                        IRECT(graphRect_.L + 3.0f, graphRect_.T + 3.0f, graphRect_.R - 3.0f, graphRect_.B - 18.0f), true);
    // The moved and modulated values of the filter, along the graph's foot.
    vxlive::drawRow(g, this, IRECT(graphRect_.L + 2.0f, graphRect_.B - 15.0f, graphRect_.R - 2.0f, graphRect_.B - 3.0f),
                    candidates, candidateCount, liveValues.data());
  }
  if (span) g.DrawRoundRect(rgba(236, 240, 250, 170), graphRect_.GetPadded(2.5f), 5.0f, nullptr, 1.2f);
  if (compact) return;

  // Three columns share the width with four gaps of pad: 332 wide with pad 8 gives columns of 100,
  // starting at 8, 116 and 224.
  const float cw = ((R - L) - 4.0f * pad) / 3.0f;
  const float chipTop = graphRect_.B + pad;
  static constexpr const char* kNames[3] = {"FILTER 1", "FILTER 2", "FILTER 3"};
  static constexpr IColor kChip[3] = {IColor(255, 30, 50, 60), IColor(255, 50, 30, 60), IColor(255, 30, 60, 50)};
  static constexpr IColor kInk[3] = {IColor(220, 100, 220, 255), IColor(220, 200, 140, 255), IColor(180, 255, 220, 255)};
  for (int i = 0; i < 3; ++i) {
    const float cl = L + pad + static_cast<float>(i) * (pad + cw);
    const IRECT chip(cl, chipTop, cl + cw, chipTop + 16.0f);
    g.FillRoundRect(kChip[i], chip, 3.0f);
    g.DrawText(IText(10.0f, kInk[i], kDefaultFontID), kNames[i], chip);
  }
  g.DrawText(IText(9.0f, rgba(160, 180, 200, 140), kDefaultFontID),
             "Serial chain \xc2\xb7 OSC F1/F2/F3 binds on each OSC panel", IRECT(L, B - 14.0f, R, B - 2.0f));
}
