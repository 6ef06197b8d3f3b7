/*
 * Draws closed drop-down boxes, buttons and chips, opens the pop-up list and turns a picked row
 * into parameter values. A click on a closed control attaches a VXDropdownList over the whole
 * window; the list closes itself first and then calls back with the row. VXDropdownPilot passes
 * that row through Select, to a custom callback or to one parameter, while VXTriggerDropdown
 * spreads it over three. Both work out the current row afresh in CurrentIndex and keep the last
 * drawn one in mShown, so that IsDirty can spot a change made elsewhere.
 */
#include "ui/widgets/VXDropdown.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";
constexpr int kKeyEscape = 27;
constexpr int kKeyReturn = 13;
constexpr int kKeyUp = 38;
constexpr int kKeyDown = 40;

// Measures with the same font and alignment that the labels are drawn with, so fitLabel can rely
// on the result. A null string counts as empty, and r is only scratch space for the call.
float TextWidth(IGraphics& g, float size, const char* s) {
  IRECT r;
  return g.MeasureText(IText(size, VXD::textMid, kFont, EAlign::Near, EVAlign::Middle), s ? s : "", r);
}
} // namespace

namespace vxuilang {

// Two strokes meet 12 px left of x1: with x1 = 100 the mark runs from 84 through 88 to 92. Labels
// have to end left of that span.
void chevron(IGraphics& g, float x1, float cy, const IColor& c) {
  g.DrawLine(c, x1 - 16.0f, cy - 2.0f, x1 - 12.0f, cy + 2.0f, nullptr, 1.4f);
  g.DrawLine(c, x1 - 12.0f, cy + 2.0f, x1 - 8.0f, cy - 2.0f, nullptr, 1.4f);
}

void dropdown(IGraphics& g, const IRECT& r, const char* label, bool hover) {
  g.FillRoundRect(hover ? VXD::dropFillHi : VXD::dropFill, r, 4.0f);
  g.DrawRoundRect(VXD::dropEdge, r, 4.0f, nullptr, 1.0f);
  // A null or empty label leaves just the box and chevron, which VXDropdownPilot uses because it
  // fits and draws its own text.
  if (label && *label)
    g.DrawText(IText(10.0f, vxskin::litText(IColor(255, 222, 226, 234)), kFont, EAlign::Near, EVAlign::Middle), label,
               IRECT(r.L + 9.0f, r.T, r.R - 20.0f, r.B));
  chevron(g, r.R, r.MH(), vxskin::through("highlight", IColor(255, 140, 200, 190)));
}

void button(IGraphics& g, const IRECT& r, const char* label, bool hover, float textSize) {
  constexpr float kRadius = 4.0f;
  g.FillRoundRect(vxskin::through(vxskin::kGroupButton, hover ? IColor(255, 62, 62, 62) : IColor(255, 48, 48, 48)), r,
                  kRadius);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(150, 112, 112, 112)), r, kRadius, nullptr, 1.0f);
  if (label && *label)
    g.DrawText(IText(textSize, vxskin::litText(IColor(255, 200, 202, 210)), kFont), label, r);
}

void chip(IGraphics& g, const IRECT& r, const char* label, bool selected, bool hover, const IColor& accent) {
  constexpr float kRadius = 4.0f;
  constexpr float kTextSize = 10.0f;
  // The selected look takes its face from the caller's accent and uses fixed dark ink, bypassing
  // vxskin. It ignores hover, so a selected chip does not change under the mouse.
  if (selected) {
    g.FillRoundRect(accent.WithAlpha(235), r, kRadius);
    g.DrawRoundRect(IColor(120, 15, 18, 24), r, kRadius, nullptr, 1.0f);
    g.DrawText(IText(kTextSize, IColor(255, 14, 17, 22), kFont), label, r);
    g.FillRoundRect(accent, IRECT(r.L + 4.0f, r.B - 2.0f, r.R - 4.0f, r.B - 0.5f), 1.0f);
    return;
  }
  g.FillRoundRect(vxskin::through(vxskin::kGroupButton, hover ? IColor(255, 52, 54, 62) : IColor(255, 34, 36, 42)), r,
                  kRadius);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(hover ? 170 : 90, 96, 100, 116)), r, kRadius, nullptr, 1.0f);
  g.DrawText(IText(kTextSize, vxskin::litText(IColor(hover ? 245 : 205, 186, 190, 202)), kFont), label, r);
}

} // namespace vxuilang

// ---- pop-up list ------------------------------------------------------------

VXDropdownList::VXDropdownList(const IRECT& bounds, const IRECT& anchor, std::vector<const char*> items, int selected,
                               IconPainter icons, std::function<void(int)> pick)
    : IControl(bounds), mAnchor(anchor), mItems(std::move(items)), mSelected(selected), mIcons(std::move(icons)),
      mPick(std::move(pick)) {
  // The panel is sized from the row count: 5 items give 26 * 5 + 12 = 142 px, the extra 12
  // covering the insets above and below the rows. It opens 2 px under the anchor and flips above
  // it when the bottom edge would be passed.
  const float n = static_cast<float>(mItems.size());
  const float w = std::max(anchor.W(), kMinWidth) + (mIcons ? kIconColumn : 0.0f);
  const float h = kRowH * n + kPanelExtra;
  float y = anchor.B + 2.0f;
  if (y + h > bounds.B - kEdge) y = anchor.T - 2.0f - h;
  float x = anchor.L;
  if (x + w > bounds.R - kEdge) x = bounds.R - kEdge - w;
  // The left and top limits are applied last and therefore win. A list taller than the window
  // starts at the top edge and runs past the bottom, and OnMouseWheel brings those rows into view.
  x = std::max(x, bounds.L + kEdge);
  y = std::max(y, bounds.T + kEdge);
  mPanel = IRECT(x, y, x + w, y + h);
}

IRECT VXDropdownList::RowRect(int row) const {
  const float top = mPanel.T + kTopInset + kRowH * static_cast<float>(row) - mScroll;
  return IRECT(mPanel.L + 4.0f, top, mPanel.R - 4.0f, top + kRowH);
}

// Inverse of RowRect. With the panel top at 100 and no scroll, y = 140 gives d = 34 and 34 / 26
// truncates to row 1.
int VXDropdownList::RowAt(float x, float y) const {
  if (!mPanel.Contains(x, y)) return -1;
  const float d = y + mScroll - (mPanel.T + kTopInset);
  // Has to come before the cast: truncation goes towards zero, so a point just above the first row
  // would otherwise count as row 0.
  if (d < 0.0f) return -1;
  const int i = static_cast<int>(d / kRowH);
  return i < static_cast<int>(mItems.size()) ? i : -1;
}

bool VXDropdownList::rowCenterOf(const char* label, float& x, float& y) const {
  if (mItems.empty() || !label) return false;
  const std::size_t len = std::strlen(label);
  for (std::size_t i = 0; i < mItems.size(); ++i) {
    const char* it = mItems[i];
    // Null entries are skipped, and equal lengths are required first so that memcmp stays inside
    // both strings.
    if (!it || std::strlen(it) != len || std::memcmp(it, label, len) != 0) continue;
    x = 0.5f * (mPanel.L + mPanel.R);
    y = mPanel.T + kTopInset + (static_cast<float>(i) + 0.5f) * kRowH;
    return true;
  }
  return false;
}

// Can be called repeatedly; mClosed lets only the first call remove the list. After RemoveControl
// just the local g is used, because the removal may end this object's life.
void VXDropdownList::Close_() {
  if (mClosed) return;
  mClosed = true;
  if (IGraphics* g = GetUI()) {
    g->NoteOverlayClosed();
    g->RemoveControl(this);
    g->SetAllControlsDirty();
  }
}

// A press outside the panel closes the list without a pick. A press on an inset or a disabled row
// does nothing and leaves the list open.
void VXDropdownList::OnMouseDown(float x, float y, const IMouseMod&) {
  if (mClosed) return;
  if (!mPanel.Contains(x, y)) {
    Close_();
    return;
  }
  const int row = RowAt(x, y);
  if (row < 0 || (rowDisabled && rowDisabled(row))) return;
  // The callback is copied to a local before Close_, since the members may be gone afterwards.
  // Closing first also means the callback runs with the list already dismissed and may open
  // another overlay.
  auto pick = mPick;
  Close_();
  if (pick) pick(row);
}

void VXDropdownList::OnMouseOver(float x, float y, const IMouseMod&) {
  const int row = RowAt(x, y);
  if (row != mHover) {
    mHover = row;
    SetDirty(false);
  }
}

void VXDropdownList::OnMouseOut() {
  if (mHover != -1) {
    mHover = -1;
    SetDirty(false);
  }
}

void VXDropdownList::OnMouseWheel(float, float, const IMouseMod&, float d) {
  // Lists taller than the window scroll.
  const IRECT b = GetRECT();
  // The overflow is how far the panel reaches past the usable bottom. For a panel bottom of 796 in
  // a 600 px window it is 796 - 596 = 200, so the scroll stays within 0 to 200; a panel that fits
  // gives 0 and cannot scroll.
  const float overflow = std::max(0.0f, mPanel.B - (b.B - kEdge));
  mScroll = std::clamp(mScroll - d * kRowH, 0.0f, overflow);
  SetDirty(false);
}

bool VXDropdownList::OnKeyDown(float, float, const IKeyPress& key) {
  const int n = static_cast<int>(mItems.size());
  if (key.VK == kKeyEscape) {
    Close_();
    return true;
  }
  if (key.VK == kKeyUp || key.VK == kKeyDown) {
    // With no hovered row the arrows start from the selected one: selection 2 and key down give
    // row 3. The clamp stops at both ends instead of wrapping, and also turns a missing selection
    // (-1) into row 0.
    if (n > 0) mHover = std::clamp((mHover < 0 ? mSelected : mHover) + (key.VK == kKeyDown ? 1 : -1), 0, n - 1);
    SetDirty(false);
    return true;
  }
  // Return on a disabled row is not consumed and falls through to false.
  if (key.VK == kKeyReturn && mHover >= 0 && !(rowDisabled && rowDisabled(mHover))) {
    auto pick = mPick;
    const int row = mHover;
    Close_();
    if (pick) pick(row);
    return true;
  }
  return false;
}

void VXDropdownList::Draw(IGraphics& g) {
  g.FillRect(IColor(70, 0, 0, 0), GetRECT());
  g.FillRoundRect(IColor(120, 0, 0, 0), IRECT(mPanel.L - 2.0f, mPanel.T + 2.0f, mPanel.R + 2.0f, mPanel.B + 6.0f), 6.0f);
  g.FillRoundRect(VXD::dropFill, mPanel, 6.0f);
  g.DrawRoundRect(VXD::dropEdge, mPanel, 6.0f, nullptr, 1.0f);
  // Scrolled rows can lie partly or wholly outside the panel, so the clip keeps them off the rest
  // of the window.
  g.PushClip(mPanel, 6.0f);
  const IText text(kTextSize, VXD::textMid, kFont, EAlign::Near, EVAlign::Middle);
  for (int i = 0; i < static_cast<int>(mItems.size()); ++i) {
    const IRECT row = RowRect(i);
    const bool disabled = rowDisabled && rowDisabled(i);
    if (i == mHover && !disabled) g.FillRoundRect(VXD::dropRowHi, row.GetPadded(-1.0f), 4.0f);
    if (i == mSelected) g.FillRoundRect(VXD::accentMain, IRECT(row.L + 1.0f, row.T + 6.0f, row.L + 3.5f, row.B - 6.0f), 1.0f);
    float left = row.L + 10.0f;
    if (mIcons) {
      mIcons(g, IRECT(left, row.MH() - 7.0f, left + 14.0f, row.MH() + 7.0f), i == mSelected, i);
      left += kIconColumn;
    }
    const IColor ink = disabled ? VXD::textMute : (i == mSelected ? VXD::textHi : VXD::textMid);
    g.DrawText(text.WithFGColor(ink), mItems[static_cast<std::size_t>(i)] ? mItems[static_cast<std::size_t>(i)] : "",
               IRECT(left, row.T, row.R - 8.0f, row.B));
  }
  g.PopClip();
}

// ---- parameter drop-down ----------------------------------------------------

VXDropdownPilot::VXDropdownPilot(const IRECT& r, int paramIdx, std::vector<const char*> items, float labelSize)
    : IControl(r, paramIdx), labelSize(labelSize), items(std::move(items)) {
  SetPollsOnChange(true);
}

// The provider is asked last, after the cheaper tests and only when mWatch reports a change.
// SetDirty(false) requests the redraw without sending a parameter value.
bool VXDropdownPilot::IsDirty() {
  if (IControl::IsDirty()) return true;
  if (!indexProvider || IsHidden() || !mWatch.Changed(*this) || CurrentIndex() == mShown) return false;
  SetDirty(false);
  return true;
}

// A control taller than the box height gets a centred box: a 40 px control starting at 100 yields
// 109 to 131, or 110 to 130 after the 1 px inset. A shorter control is filled whole.
IRECT VXDropdownPilot::Box() const {
  const IRECT& r = GetRECT();
  const float h = boxHeight > 0.0f ? boxHeight : kBoxH;
  if (r.H() <= h) return r.GetPadded(-1.0f);
  return IRECT(r.L, r.MH() - 0.5f * h, r.R, r.MH() + 0.5f * h).GetPadded(-1.0f);
}

// Tries the full size with normal margins, then with tighter ones, and only then shrinks the text.
// For a box from 0 to 100 the room grows from 66 to 77 px; a 96 px text without prefix then starts
// at 10 * 77 / 96, about 8.0.
VXDropdownPilot::Fit VXDropdownPilot::fitLabel(IGraphics& g, const IRECT& box, const char* text) const {
  if (!text) text = "";
  Fit f;
  const float s0 = std::min(kMaxLabelSize, labelSize);
  f.textLeft = box.L + 8.0f;
  f.textRight = box.R - 26.0f;
  auto prefixW = [&](float s) { return prefixText.empty() ? 0.0f : TextWidth(g, s - 1.0f, prefixText.c_str()) + 6.0f; };
  f.prefixWidth = prefixW(s0);
  float total = f.prefixWidth + TextWidth(g, s0, text);
  float avail = f.textRight - f.textLeft;
  f.size = s0;
  if (avail >= total) return f;
  f.textLeft = box.L + 4.0f;
  f.textRight = box.R - 19.0f;
  avail = f.textRight - f.textLeft;
  if (avail >= total) return f;
  float wi = total - f.prefixWidth;
  float s = wi > 1.0f ? s0 * (avail - f.prefixWidth) / wi : s0;
  s = s < kMinLabelSize ? kMinLabelSize : std::min(s0, s);
  // Refreshes f.prefixWidth along with the total, so the returned prefix width belongs to the size
  // finally chosen.
  auto measure = [&](float size) {
    f.prefixWidth = prefixW(size);
    total = f.prefixWidth + TextWidth(g, size, text);
    return avail + 0.5f >= total;
  };
  bool fits = measure(s);
  // Text width need not scale exactly with font size, so the estimate is corrected in up to six
  // passes. Each aims 2 % low and drops at least 0.1 until the minimum size is reached; text still
  // too wide there is cut by the clip in Draw.
  for (int pass = 0; pass < 6 && !fits && s > kMinLabelSize; ++pass) {
    wi = total - f.prefixWidth;
    const float candidate = wi > 1.0f ? s * (avail - f.prefixWidth) / wi * 0.98f : s - 0.25f;
    const float c = std::min(s - 0.1f, candidate);
    s = c < kMinLabelSize ? kMinLabelSize : std::min(s0, c);
    fits = measure(s);
  }
  f.size = s;
  return f;
}

int VXDropdownPilot::CurrentIndex() const {
  if (indexProvider) return indexProvider();
  const int n = static_cast<int>(items.size());
  if (n < 1) return -1;
  const iplug::IParam* p = GetParam();
  // With a value table the plain parameter value is looked up, and a value not listed shows no
  // item. Without one the items divide the normalized range evenly: 4 items at 0.66 give 1.98,
  // rounded to row 2.
  if (!values.empty() && p) {
    const long plain = std::lround(p->FromNormalized(GetValue()));
    for (int i = 0; i < static_cast<int>(values.size()); ++i)
      if (values[static_cast<std::size_t>(i)] == plain) return i;
    return -1;
  }
  return std::clamp(static_cast<int>(std::lround(GetValue() * (n - 1))), 0, n - 1);
}

void VXDropdownPilot::Select(int row) {
  const int n = static_cast<int>(items.size());
  if (row < 0 || row >= n) return;
  // A custom callback replaces the parameter write entirely; the control just redraws and reports
  // the change.
  if (customSelect) {
    customSelect(row);
    SetDirty(false);
    if (afterChange) afterChange();
    return;
  }
  double v = 0.0;
  if (row < static_cast<int>(values.size())) {
    const iplug::IParam* p = GetParam();
    const double lo = p ? p->GetMin() : 0.0, hi = p ? p->GetMax() : static_cast<double>(n - 1);
    // A listed value is placed linearly in the parameter's range: 2 in 0 to 8 becomes 0.25. The
    // divisor falls back to 1 for an empty range to avoid dividing by zero.
    v = (values[static_cast<std::size_t>(row)] - lo) / (lo >= hi ? 1.0 : hi - lo);
  } else if (n >= 2) {
    v = static_cast<double>(row) / static_cast<double>(n - 1);
  }
  iplug::IEditorDelegate* dlg = GetDelegate();
  const bool gesture = dlg && GetParamIdx() >= 0;
  // SetDirty(true) is what sends the value on, so it has to stay between the begin and end calls
  // for the host to see one complete gesture.
  if (gesture) dlg->BeginInformHostOfParamChangeFromUI(GetParamIdx());
  SetValue(v);
  SetDirty(true);
  if (gesture) dlg->EndInformHostOfParamChangeFromUI(GetParamIdx());
  if (afterChange) afterChange();
}

void VXDropdownPilot::OnPopupMenuSelection(IPopupMenu* menu, int) { mModMenu.take(this, menu); }

void VXDropdownPilot::OnMouseDown(float, float, const IMouseMod& mod) {
  if (dimmed) return;
  if (mod.R) {
    mModMenu.open(this);
    return;
  }
  IGraphics* g = GetUI();
  if (!g) return;
  // The list gets the full window as its bounds, so it also receives the clicks outside its panel
  // that dismiss it. Its callback holds this control's pointer, which must stay valid while the
  // list is open.
  auto* list = new VXDropdownList(g->GetBounds(), GetRECT(), popupItems.size() == items.size() ? popupItems : items,
                                  CurrentIndex(), icons,
                                  [this](int row) { Select(row); });
  list->rowDisabled = rowDisabled;
  g->AttachControl(list);
}

void VXDropdownPilot::OnMouseWheel(float, float, const IMouseMod&, float d) {
  if (dimmed || d == 0.0f || items.empty()) return;
  // With no item shown, stepping starts from row 0. Wheel up goes to the previous item, and at
  // either end nothing is selected, so no gesture is sent.
  const int cur = std::max(CurrentIndex(), 0);
  const int next = std::clamp(cur + (d > 0.0f ? -1 : 1), 0, static_cast<int>(items.size()) - 1);
  if (next != cur) Select(next);
}

void VXDropdownPilot::OnMouseOver(float, float, const IMouseMod&) {
  if (!hover) {
    hover = true;
    SetDirty(false);
  }
}

void VXDropdownPilot::OnMouseOut() {
  if (hover) {
    hover = false;
    SetDirty(false);
  }
}

void VXDropdownPilot::Draw(IGraphics& g) {
  const IRECT box = Box();
  const int idx = CurrentIndex();
  // Recorded before the cache test, because IsDirty needs the current row even when the stored
  // picture is reused.
  mShown = idx;
  const char* text = idx >= 0 && idx < static_cast<int>(items.size()) && items[static_cast<std::size_t>(idx)]
                         ? items[static_cast<std::size_t>(idx)]
                         : "";
  // Kept as a picture until the shown item, the hover, the dimming or the look change.
  std::uint64_t key = vxLookKey();
  key = CacheKeyText(key, text);
  key = CacheKeyText(key, prefixText);
  key = CacheKey(key, labelSize);
  key = CacheKey(key, hover);
  key = CacheKey(key, dimmed);
  // Whatever affects the drawing below must be part of the key, or a stale picture stays on
  // screen. EndCached is reached only when BeginCached asked for a new picture.
  if (!g.BeginCached(mPicture, box.GetPadded(1.0f), key)) return;
  vxuilang::dropdown(g, box, nullptr, hover);
  const Fit f = fitLabel(g, box, text);
  const IRECT span(f.textLeft, box.T + 8.0f, f.textRight, box.B - 8.0f);
  g.PushClip(IRECT(span.L, box.T, span.R, box.B));
  if (!prefixText.empty())
    g.DrawText(IText(f.size - 1.0f, VXD::textLow, kFont, EAlign::Near, EVAlign::Middle), prefixText.c_str(), span);
  g.DrawText(IText(f.size, VXD::textMid, kFont, EAlign::Near, EVAlign::Middle), text,
             IRECT(span.L + f.prefixWidth, span.T, span.R, span.B));
  g.PopClip();
  if (dimmed) g.FillRoundRect(kVxDimVeil, box, kDimRadius);
  g.EndCached(mPicture);
}

// ---- LFO trigger drop-down --------------------------------------------------

const char* const VXTriggerDropdown::lbl[kNumItems] = {"Free", "Retrig", "Envelope", "Transport"};

VXTriggerDropdown::VXTriggerDropdown(const IRECT& r, int retrigParam, int modeParam, int transportParam)
    : IControl(r), retrigParam(retrigParam), modeParam(modeParam), transportParam(transportParam) {
  SetPollsOnChange(true);
}

bool VXTriggerDropdown::IsDirty() {
  if (IControl::IsDirty()) return true;
  if (IsHidden() || !mWatch.Changed(*this) || CurrentIndex() == mShown) return false;
  SetDirty(false);
  return true;
}

int VXTriggerDropdown::CurrentIndex() const {
  if (!GetDelegate()) return 0;
  // Envelope sets both the retrig and the mode parameter, so mode is tested before retrig; the
  // other order would report it as Retrig. Transport overrides both.
  auto on = [this](int p) { return static_cast<int>(vxParamValue(*this, p, 0.0)) != 0; };
  if (on(transportParam)) return 3;
  if (on(modeParam)) return 2;
  if (on(retrigParam)) return 1;
  return 0;
}

void VXTriggerDropdown::applyIdx(int i) {
  if (!GetDelegate()) return;
  // Each row is one mode in the order of lbl, and its columns follow the params array below.
  // Envelope, row 2, writes 1, 1, 0; an index out of range writes the Free row.
  static constexpr double kValues[kNumItems][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}};
  const double* v = (i >= 1 && i < kNumItems) ? kValues[i] : kValues[0];
  vxgesture::Set set;
  const int params[3] = {retrigParam, modeParam, transportParam};
  for (int k = 0; k < 3; ++k) vxSendPlain(*this, params[k], v[k], &set);
  set.endAll();
}

void VXTriggerDropdown::OnMouseDown(float, float, const IMouseMod&) {
  IGraphics* g = GetUI();
  if (!g) return;
  g->AttachControl(new VXDropdownList(
      g->GetBounds(), GetRECT(), std::vector<const char*>(lbl, lbl + kNumItems), CurrentIndex(),
      [](IGraphics&, const IRECT&, bool, int) {},
      [this](int i) {
        if (i < 0 || i >= kNumItems) return;
        applyIdx(i);
        SetDirty(true);
      }));
}

void VXTriggerDropdown::OnMouseWheel(float, float, const IMouseMod&, float d) {
  // Wheel up moves to the next mode, the reverse of VXDropdownPilot, and stops at the first and
  // last.
  applyIdx(std::clamp(CurrentIndex() + (d > 0.0f ? 1 : -1), 0, kNumItems - 1));
  SetDirty(true);
}

void VXTriggerDropdown::OnMouseOver(float, float, const IMouseMod&) {
  if (!hover) {
    hover = true;
    SetDirty(false);
  }
}

void VXTriggerDropdown::OnMouseOut() {
  if (hover) {
    hover = false;
    SetDirty(false);
  }
}

void VXTriggerDropdown::Draw(IGraphics& g) {
  const IRECT& r = GetRECT();
  const float cy = r.MH();
  const IRECT box = (r.H() > 22.0f ? IRECT(r.L, cy - 11.0f, r.R, cy + 11.0f) : r).GetPadded(-1.0f);
  g.FillRoundRect(hover ? VXD::dropFillHi : VXD::dropFill, box, 4.0f);
  g.DrawRoundRect(VXD::dropEdge, box, 4.0f, nullptr, 1.0f);
  // CurrentIndex yields 0 to 3 here, so it can index lbl directly.
  mShown = CurrentIndex();
  g.DrawText(IText(9.0f, VXD::textMid, kFont, EAlign::Near, EVAlign::Middle), lbl[mShown],
             IRECT(box.L + 8.0f, box.T + 8.0f, box.R - 26.0f, box.B - 8.0f));
  const float x0 = box.R - 12.0f, y0 = box.MH() - 2.0f;
  g.DrawLine(VXD::dropChev, x0 - 4.0f, y0, x0, y0 + 4.0f, nullptr, 1.4f);
  g.DrawLine(VXD::dropChev, x0, y0 + 4.0f, x0 + 4.0f, y0, nullptr, 1.4f);
}
