/*
 * Shows a set of on/off rows either as a strip of pills or as one button that opens a pop-up check
 * list. No row state is stored here: drawing and counting read the parameter through the delegate
 * each time, and a click in either control goes through vxToggleCheckRow. The button hands a copy
 * of its rows to the pop-up, which covers the whole interface so that it also receives the click
 * outside its panel that closes it.
 */
#include "ui/widgets/VXMultiCheck.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/widgets/VXTips.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";
const IColor kOnInk(255, 10, 14, 18);
const IColor kOffInk(255, 200, 205, 212);

// Capping at 241 before adding 14 keeps each channel within 255: 200 becomes 214 and 250 becomes
// 255. Alpha is kept.
IColor Lighter(const IColor& c) {
  auto up = [](int v) { return std::min(v, 241) + 14; };
  return IColor(c.A, up(c.R), up(c.G), up(c.B));
}
} // namespace

// A row with a negative or out-of-range parameter, or a control without a delegate, reads as off,
// so a row that has just a callback is not shown as on.
bool vxCheckRowOn(const IControl& c, const VXCheckRow& row) {
  const iplug::IEditorDelegate* dlg = c.GetDelegate();
  return row.parameter >= 0 && dlg && row.parameter < dlg->NParams() && dlg->GetParam(row.parameter)->Value() >= 0.5;
}

// Works for the strip and for the pop-up alike; c supplies the delegate and is the control that
// gets redrawn.
void vxToggleCheckRow(IControl& c, const VXCheckRow& row) {
  iplug::IEditorDelegate* dlg = c.GetDelegate();
  if (dlg && row.parameter >= 0 && row.parameter < dlg->NParams()) {
    const double next = dlg->GetParam(row.parameter)->Value() >= 0.5 ? 0.0 : 1.0;
    vxgesture::Set set;
    // The gesture has to be open before the value is sent and closed after it, so that the change
    // lies inside one begin/end pair.
    set.begin(&c, row.parameter);
    dlg->SendParameterValueFromUI(row.parameter, next);
    set.endAll();
    vxFollowParam(c, row.parameter, next);
  }
  // Runs for rows without a valid parameter too, and after the new value has been sent.
  if (row.callback) row.callback();
  c.SetDirty(false);
}

// ---- list and button ------------------------------------------------------------

VXMultiCheck::VXMultiCheck(const IRECT& r, std::vector<VXCheckRow> rows) : IControl(r), rows(std::move(rows)) {}

// Splits the control into equal cells along its layout axis and tests that axis alone; the gaps
// between pills belong to the cells. The count is checked first because it is the divisor below.
int VXMultiCheck::RowAt(float x, float y) const {
  const int n = static_cast<int>(rows.size());
  const IRECT& r = GetRECT();
  if (n <= 0) return -1;
  if (horizontal) {
    if (x < r.L || x > r.R) return -1;
    // The far edge counts as inside, so the clamp is needed: at width 300 with 3 rows, x - r.L =
    // 300 gives 3, which becomes row 2.
    return std::clamp(static_cast<int>((x - r.L) / (r.W() / n)), 0, n - 1);
  }
  if (y < r.T || y > r.B) return -1;
  return std::clamp(static_cast<int>((y - r.T) / (r.H() / n)), 0, n - 1);
}

int VXMultiCheck::OnCount() const {
  int k = 0;
  for (const VXCheckRow& row : rows) k += vxCheckRowOn(*this, row) ? 1 : 0;
  return k;
}

// Text for the button: with one row on, that row's label cut before " (", with more the control's
// label and the count, otherwise the plain label. A label such as "Bus A (wet)" shows as "Bus A";
// without " (" find gives npos and substr keeps it whole.
std::string VXMultiCheck::Summary() const {
  const int k = OnCount();
  if (k == 1)
    for (const VXCheckRow& row : rows)
      if (vxCheckRowOn(*this, row)) return row.label.substr(0, row.label.find(" ("));
  return k >= 2 ? label + " (" + std::to_string(k) + ")" : label;
}

// Appends to out without clearing it, and keeps duplicates.
void VXMultiCheck::collectParamIds(std::vector<int>& out) const {
  for (const VXCheckRow& row : rows)
    if (row.parameter >= 0) out.push_back(row.parameter);
}

void VXMultiCheck::openPopup() {
  IGraphics* g = GetUI();
  if (!g) return;
  // The pop-up takes the rows by value, so later edits of this control's list do not reach an open
  // pop-up, while parameter values stay shared through the delegate.
  g->AttachControl(new VXMultiSelectPopup(g->GetBounds(), GetRECT(), rows, label + "  routing"));
}

void VXMultiCheck::OnMouseDown(float x, float y, const IMouseMod&) {
  if (button) {
    openPopup();
    return;
  }
  const int i = RowAt(x, y);
  if (i >= 0) vxToggleCheckRow(*this, rows[static_cast<std::size_t>(i)]);
}

void VXMultiCheck::OnMouseOver(float x, float y, const IMouseMod&) {
  // The button is one target and uses index 0, which drawButton tests. Redraw is asked for only
  // when the index changes, not on every mouse move.
  const int h = button ? 0 : RowAt(x, y);
  if (h != hover) {
    hover = h;
    SetDirty(false);
  }
}

void VXMultiCheck::OnMouseOut() {
  if (hover != -1) {
    hover = -1;
    SetDirty(false);
  }
}

void VXMultiCheck::drawButton(IGraphics& g) {
  const int k = OnCount();
  const IRECT r = GetRECT().GetPadded(-1.0f);
  const float radius = std::min(r.H() / 2.0f - 1.0f, 8.0f);
  IColor fill = k == 0 ? vxskin::through(vxskin::kGroupButton, IColor(255, 20, 22, 26)) : VXStyle::glPillOn;
  const IColor border = k == 0 ? vxskin::through(vxskin::kGroupFrame, IColor(255, 70, 75, 82)) : VXStyle::glPillOnBord;
  const IColor ink = k == 0 ? vxskin::litText(kOffInk) : kOnInk;
  if (hover == 0) fill = Lighter(fill);
  g.FillRoundRect(fill, r, radius);
  g.DrawRoundRect(border, r, radius, nullptr, 1.0f);
  const float xc = r.R - 7.0f, yc = r.MH();
  g.DrawLine(ink, xc - 3.5f, yc - 1.5f, xc, yc + 1.8f, nullptr, 1.3f);
  g.DrawLine(ink, xc, yc + 1.8f, xc + 3.5f, yc - 1.5f, nullptr, 1.3f);
  // The text box ends 3 units left of the arrow, whose left tip is at xc - 3.5, so a long summary
  // does not run into it.
  g.DrawText(IText(std::min(textSize + 1.0f, r.H() / 2.0f), ink, kFont), Summary().c_str(),
             IRECT(r.L + 4.0f, r.T, xc - 3.5f - 3.0f, r.B));
}

void VXMultiCheck::Draw(IGraphics& g) {
  if (button) {
    drawButton(g);
    return;
  }
  const int n = static_cast<int>(rows.size());
  if (n < 1) return;
  const IRECT& r = GetRECT();
  // gap is the half on each side of a pill: a cell of 20 gives 1, and from a cell of 30 on it
  // stays at 1.5. The padding below takes 1 more unit from every side.
  const float cell = horizontal ? r.W() / n : r.H() / n, gap = std::min(0.1f * cell, 3.0f) * 0.5f;
  for (int i = 0; i < n; ++i) {
    const IRECT item = (horizontal ? IRECT(r.L + cell * i + gap, r.T, r.L + cell * (i + 1) - gap, r.B)
                                   : IRECT(r.L, r.T + cell * i + gap, r.R, r.T + cell * (i + 1) - gap))
                           .GetPadded(-1.0f);
    const float H = item.H(), radius = std::min(H / 2.0f - 1.0f, 8.0f);
    const bool on = vxCheckRowOn(*this, rows[static_cast<std::size_t>(i)]);
    IColor fill = on ? VXStyle::glPillOn : VXD::chipBg;
    const IColor border = on ? VXStyle::glPillOnBord : VXD::chipBord;
    const IColor ink = on ? kOnInk : vxskin::litText(kOffInk);
    if (i == hover) fill = Lighter(fill);
    g.FillRoundRect(fill, item, radius);
    g.DrawRoundRect(border, item, radius, nullptr, 1.0f);
    const char* text = rows[static_cast<std::size_t>(i)].label.c_str();
    if (horizontal) {
      g.DrawText(IText(std::min(textSize, 0.55f * H), ink, kFont), text, item);
      continue;
    }
    const float cx = item.L + 0.55f * H, cy = item.MH(), rp = 0.28f * H;
    vxDrawPowerSymbol(g, cx, cy, rp, ink);
    const IRECT t(cx + rp + 5.0f, item.T, item.R - 4.0f, item.B);
    // On a narrow control the symbol can use up the width; the label is then left out.
    if (t.L < t.R) g.DrawText(IText(std::min(textSize, 0.45f * H), ink, kFont, EAlign::Near, EVAlign::Middle), text, t);
  }
}

// ---- pop-up check list --------------------------------------------------------------

VXMultiSelectPopup::VXMultiSelectPopup(const IRECT& bounds, const IRECT& anchor, std::vector<VXCheckRow> rows,
                                       std::string title)
    : IControl(bounds), rows(std::move(rows)), title(std::move(title)), mAnchor(anchor) {
  // The parameters have been moved from by now, so the members must be read through this->, here
  // and for the row count below.
  mTitleH = this->title.empty() ? 0.0f : kTitleH;
  const float hp = mTitleH + 8.0f + kRowH * static_cast<float>(this->rows.size());
  const float wp = std::max(anchor.W(), kMinW);
  float y = anchor.B + 2.0f;
  // Opens above the anchor when there is no room below: with bounds.B = 600, an anchor from 530 to
  // 550 and hp = 100, y = 552 would end at 652, past 596, so y becomes 428.
  if (y + hp > bounds.B - 4.0f) y = anchor.T - 2.0f - hp;
  float x = anchor.L;
  if (x + wp > bounds.R - 4.0f) x = bounds.R - 4.0f - wp;
  // The left and top limits come last and win, so a panel too large for the bounds still shows its
  // title and first rows.
  x = std::max(x, bounds.L + 4.0f);
  y = std::max(y, bounds.T + 4.0f);
  mPanel = IRECT(x, y, x + wp, y + hp);
}

int VXMultiSelectPopup::RowAt(float x, float y) const {
  if (!mPanel.Contains(x, y)) return -1;
  const float d = y - (mPanel.T + kMargin + mTitleH);
  // Has to come before the cast, which truncates towards zero and would turn a point just above
  // the first row into row 0.
  if (d < 0.0f) return -1;
  const int i = static_cast<int>(d / kRowH);
  // The margin below the last row lies inside the panel but gives an index past the end.
  return i < static_cast<int>(rows.size()) ? i : -1;
}

void VXMultiSelectPopup::OnMouseDown(float x, float y, const IMouseMod&) {
  if (mClosed) return;
  if (!mPanel.Contains(x, y)) {
    // Set before the removal so that a further click does nothing. RemoveControl may end this
    // object's life, so after it only the local g is used.
    mClosed = true;
    if (IGraphics* g = GetUI()) {
      g->NoteOverlayClosed();
      g->RemoveControl(this);
      g->SetAllControlsDirty();
    }
    return;
  }
  // Clicks inside the panel leave it open, so several rows can be switched in one visit; the title
  // and margins give -1 and do nothing.
  const int i = RowAt(x, y);
  if (i >= 0) vxToggleCheckRow(*this, rows[static_cast<std::size_t>(i)]);
}

void VXMultiSelectPopup::OnMouseOver(float x, float y, const IMouseMod&) {
  const int i = RowAt(x, y);
  if (i != hoverRow) {
    hoverRow = i;
    SetDirty(false);
  }
}

void VXMultiSelectPopup::OnMouseOut() {
  if (hoverRow != -1) {
    hoverRow = -1;
    SetDirty(false);
  }
}

// Draws the hovered row's tip beside the panel, as part of this control's own drawing. Rows
// without a parameter or with an empty tip text show none.
void VXMultiSelectPopup::drawRowTip_(IGraphics& g) {
  if (hoverRow < 0 || hoverRow >= static_cast<int>(rows.size()) || !vxprefs::tooltipsOn()) return;
  const VXCheckRow& row = rows[static_cast<std::size_t>(hoverRow)];
  const VXTip* tip = row.parameter >= 0 ? vxTipFor(row.parameter) : nullptr;
  if (!tip || !tip->text || !*tip->text) return;
  const IText body(10.5f, vxskin::litText(IColor(238, 214, 220, 228)), kFont, EAlign::Near, EVAlign::Top);
  const IColor c = vxTipGroupColor(tip->group);
  std::vector<std::string> lines;
  std::string line, word;
  std::istringstream words(tip->text);
  // Greedy word wrap: a word that would push the line past kWrapW starts the next one. A single
  // word wider than that stays whole on its own line, and line breaks in the text count as spaces.
  while (words >> word) {
    const std::string candidate = line.empty() ? word : line + " " + word;
    if (!line.empty() && g.MeasureTextWidth(body, candidate.c_str()) > kWrapW) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
  }
  if (!line.empty()) lines.push_back(line);
  // 25 units above the text for the title, 13 per line and 10 below: three lines give 74. The line
  // offsets at the end of this method use the same numbers.
  const float boxH = 13.0f * static_cast<float>(lines.size()) + 35.0f;
  const IRECT& b = GetRECT();
  float x = mPanel.R + 8.0f;
  if (mPanel.R + 8.0f + kTipW > b.R - 4.0f) x = mPanel.L - 8.0f - kTipW;
  float y = mPanel.T + 4.0f + mTitleH + kRowH * static_cast<float>(hoverRow) - 4.0f;
  // If the box is larger than the space, hi falls below lo and the result is lo; std::clamp is
  // undefined for such a range.
  auto place = [](float v, float lo, float hi) { return v < lo ? lo : std::min(v, std::max(hi, lo)); };
  x = place(x, b.L + 4.0f, b.R - 4.0f - kTipW);
  y = place(y, b.T + 4.0f, b.B - 4.0f - boxH);
  const IRECT box(x, y, x + kTipW, y + boxH);
  g.FillRoundRect(IColor(90, 0, 0, 0), box.GetTranslated(3.0f, 3.0f), 6.0f);
  g.FillRoundRect(vxskin::litPanel(IColor(248, 22, 23, 30)), box, 6.0f);
  g.DrawRoundRect(c.WithAlpha(150), box, 6.0f, nullptr, 1.0f);
  g.FillRoundRect(c.WithAlpha(235), IRECT(box.L, box.T + 5.0f, box.L + 3.0f, box.B - 5.0f), 1.5f);
  g.DrawText(IText(11.0f, c.WithAlpha(255), kFont, EAlign::Near, EVAlign::Top), tip->title,
             IRECT(box.L + 9.0f, box.T + 7.0f, box.R - 9.0f, box.T + 24.0f));
  for (std::size_t k = 0; k < lines.size(); ++k)
    g.DrawText(body, lines[k].c_str(),
               IRECT(box.L + 9.0f, box.T + 25.0f + 13.0f * k, box.R - 9.0f, box.T + 38.0f + 13.0f * k));
}

// Painted from back to front: the dimmed interface, the shadow, the panel, the rows and last the
// tip, which must lie on top.
void VXMultiSelectPopup::Draw(IGraphics& g) {
  const IRECT& P = mPanel;
  g.FillRect(IColor(70, 0, 0, 0), GetRECT());
  g.FillRoundRect(IColor(120, 0, 0, 0), IRECT(P.L - 2.0f, P.T + 2.0f, P.R + 2.0f, P.B + 6.0f), 6.0f);
  g.FillRoundRect(VXD::dropFill, P, 6.0f);
  g.DrawRoundRect(VXD::dropEdge, P, 6.0f, nullptr, 1.0f);
  g.DrawRoundRect(IColor(80, 255, 255, 255), P.GetPadded(-1.0f), 5.0f, nullptr, 1.0f);
  if (mTitleH > 0.0f)
    g.DrawText(IText(12.0f, vxskin::litText(IColor(255, 150, 160, 170)), kFont, EAlign::Near, EVAlign::Middle),
               title.c_str(), IRECT(P.L + 8.0f, P.T + 3.0f, P.R - 8.0f, P.T + mTitleH));
  const float x0 = P.L + 4.0f, right = P.R - 4.0f;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    // Must match the row layout in RowAt, or the highlight and the clicks would land on a
    // different row than the one seen.
    const float top = P.T + kMargin + mTitleH + kRowH * i, bottom = top + kRowH, cy = 0.5f * (top + bottom);
    if (i == hoverRow) g.FillRoundRect(VXD::dropRowHi, IRECT(x0 + 1.0f, top + 1.0f, right - 1.0f, bottom - 1.0f), 4.0f);
    const IRECT check(x0 + 7.0f, cy - 5.5f, x0 + 18.0f, cy + 5.5f);
    g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(255, 90, 95, 102)), check, 3.0f, nullptr, 1.2f);
    const bool on = vxCheckRowOn(*this, rows[static_cast<std::size_t>(i)]);
    if (on) {
      // The box is 11 units square, so the inset of 2.5 leaves a 6 unit fill for the tick.
      g.FillRoundRect(VXStyle::glPillOn, check.GetPadded(-2.5f), 2.0f);
      const float cx = check.MW();
      g.DrawLine(kOnInk, cx - 3.0f, cy, cx - 0.5f, cy + 2.5f, nullptr, 1.6f);
      g.DrawLine(kOnInk, cx - 0.5f, cy + 2.5f, cx + 3.5f, cy - 2.5f, nullptr, 1.6f);
    }
    g.DrawText(IText(12.0f, vxskin::litText(on ? IColor(255, 235, 240, 245) : kOffInk), kFont, EAlign::Near,
                     EVAlign::Middle),
               rows[static_cast<std::size_t>(i)].label.c_str(), IRECT(x0 + 25.0f, top, right - 8.0f, bottom));
  }
  drawRowTip_(g);
}
