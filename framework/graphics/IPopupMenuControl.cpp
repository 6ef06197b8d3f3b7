#include "framework/graphics/IPopupMenuControl.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/IGraphics.h"

namespace iplug::igraphics {

namespace {

// Cell height as a multiple of the text size.
constexpr float kCellHeightFactor = 1.6f;
constexpr float kSeparatorThickness = 1.0f;
constexpr float kArrowHalf = 4.0f;
constexpr float kTitleSize = 0.86f;
constexpr float kTitleAlpha = 0.7f;

// An item's text as the menu shows it: a doubled ampersand stands for one,
// as in the native menus ("S&&H" reads "S&H").
std::string ShownText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
  }
  return out;
}

} // namespace

IPopupMenuControl::IPopupMenuControl(int paramIdx, const IText& text, const IRECT& collapsedBounds,
                                     const IRECT& expandedBounds)
    : IControl(collapsedBounds, paramIdx),
      mText(text),
      mExpandedBounds(expandedBounds),
      mColors{IColor(255, 40, 42, 50),    IColor(255, 70, 90, 130),  IColor(255, 200, 205, 215),
              IColor(255, 255, 255, 255), IColor(255, 110, 110, 118), IColor(80, 100, 105, 120)} {}

float IPopupMenuControl::CellHeight() const { return std::round(mText.mSize * kCellHeightFactor); }

void IPopupMenuControl::CreatePopupMenu(IPopupMenu& menu, const IRECT& anchor, IControl* caller, int valIdx) {
  mPanels.clear();
  mCaller = caller;
  mValIdx = valIdx;
  if (mExpandedBounds.Empty() && GetUI()) mExpandedBounds = GetUI()->GetBounds();
  OpenPanel_(menu, anchor, false);
  mState = kExpanded;
  UpdateRect_();
}

void IPopupMenuControl::OpenPanel_(IPopupMenu& menu, const IRECT& anchor, bool submenu) {
  const IRECT& b = mExpandedBounds;
  const float cellH = CellHeight();
  const int n = menu.NItems();
  float textW = 0.0f;
  if (GetUI())
    for (int i = 0; i < n; ++i) {
      IRECT r;
      textW = std::max(textW, GetUI()->MeasureText(mText, ShownText(menu.GetItemText(i)).c_str(), r));
    }
  const float w = std::min(b.W(), std::max(kMinPanelWidth, textW + 2.0f * kCellPadX + kCheckColumn + kArrowColumn));
  // Cells that fit in the window; a longer menu scrolls.
  const int fit = std::max(1, static_cast<int>((b.H() - 2.0f * kPanelPad) / cellH));
  const int cells = std::min(n, fit);
  const float h = static_cast<float>(cells) * cellH + 2.0f * kPanelPad;

  float left = submenu ? anchor.R : anchor.L;
  float top = submenu ? anchor.T - kPanelPad : anchor.B;
  // A submenu that does not fit to the right opens to the left of its panel.
  if (submenu && left + w > b.R) left = anchor.L - w;
  if (!submenu && top + h > b.B) {
    // Above the anchor when it fits there, else pinned to an edge.
    if (anchor.T - h >= b.T)
      top = anchor.T - h;
    else
      top = sDevLegacyNorthClamp ? b.T : b.B - h;
  }
  if (submenu && top + h > b.B) top = b.B - h;
  left = std::clamp(left, b.L, std::max(b.L, b.R - w));
  top = std::max(top, b.T);

  Panel p;
  p.menu = &menu;
  p.rect = IRECT(left, top, left + w, top + h);
  for (int i = 0; i < cells; ++i) {
    const float t = top + kPanelPad + static_cast<float>(i) * cellH;
    p.cells.push_back(IRECT(left, t, left + w, t + cellH));
  }
  mPanels.push_back(std::move(p));
}

IPopupMenuControl::Hit IPopupMenuControl::HitTest_(float x, float y) const {
  Hit hit;
  for (int pi = NPanels() - 1; pi >= 0; --pi) {
    const Panel& p = mPanels[static_cast<std::size_t>(pi)];
    if (!p.rect.Contains(x, y)) continue;
    hit.panel = pi;
    const int e = static_cast<int>(p.cells.size());
    const int d = p.menu->NItems();
    const bool scrolls = e < d;
    const bool up = scrolls && p.scrollOffset >= 1;
    const bool down = scrolls && p.scrollOffset < d - e;
    for (int j = 0; j < e; ++j) {
      if (!p.cells[static_cast<std::size_t>(j)].Contains(x, y)) continue;
      if (up && j == 0)
        hit.arrow = 1;
      else if (down && j == e - 1)
        hit.arrow = 2;
      else if (p.scrollOffset + j < d)
        hit.item = p.scrollOffset + j;
      break;
    }
    return hit;
  }
  return hit;
}

void IPopupMenuControl::Scroll_(Panel& p, int by) {
  const int e = static_cast<int>(p.cells.size());
  const int d = p.menu->NItems();
  p.scrollOffset = std::clamp(p.scrollOffset + by, 0, std::max(0, d - e));
  SetDirty(false);
}

void IPopupMenuControl::UpdateRect_() {
  IRECT r;
  for (const Panel& p : mPanels) r = r.Union(p.rect);
  if (GetUI()) {
    GetUI()->SetRectDirty(mRECT);
    GetUI()->SetRectDirty(r);
  }
  mRECT = mTargetRECT = r;
  SetDirty(false);
}

void IPopupMenuControl::Close_(IPopupMenu* chosen, int valIdx) {
  IControl* caller = mCaller;
  mCaller = nullptr;
  mPanels.clear();
  mState = kCollapsed;
  UpdateRect_();
  if (GetUI()) {
    GetUI()->NoteOverlayClosed();
    GetUI()->OnPopupMenuClosed_(caller, chosen, valIdx);
  }
}

void IPopupMenuControl::Dismiss() {
  if (mState != kCollapsed) Close_(nullptr, -1);
}

void IPopupMenuControl::ForgetCaller_(IControl* control) {
  if (!control || control != mCaller) return;
  mCaller = nullptr;
  mPanels.clear();
  mState = kCollapsed;
  UpdateRect_();
}

void IPopupMenuControl::OnMouseDown(float x, float y, const IMouseMod& /*mod*/) {
  if (mState == kCollapsed) return;
  const Hit hit = HitTest_(x, y);
  if (hit.panel < 0) {
    Dismiss();
    return;
  }
  Panel& p = mPanels[static_cast<std::size_t>(hit.panel)];
  if (hit.arrow != 0) {
    Scroll_(p, hit.arrow == 1 ? -1 : 1);
    return;
  }
  IPopupMenu::Item* item = p.menu->GetItem(hit.item);
  if (!item || !item->GetIsChoosable()) return;
  if (item->GetSubmenu()) {
    OnMouseOver(x, y, IMouseMod());
    return;
  }
  p.menu->SetChosenItemIdx(hit.item);
  Close_(p.menu, mValIdx);
}

void IPopupMenuControl::OnMouseOver(float x, float y, const IMouseMod& /*mod*/) {
  if (mState == kCollapsed) return;
  const Hit hit = HitTest_(x, y);
  if (hit.panel < 0) return;
  Panel& p = mPanels[static_cast<std::size_t>(hit.panel)];
  if (p.hoverItem != hit.item) {
    p.hoverItem = hit.item;
    SetDirty(false);
  }
  if (hit.item < 0) return;
  IPopupMenu::Item* item = p.menu->GetItem(hit.item);
  IPopupMenu* sub = item && item->GetEnabled() ? item->GetSubmenu() : nullptr;
  // Hovering a cell closes the deeper panels, except the submenu it opened.
  const std::size_t next = static_cast<std::size_t>(hit.panel) + 1;
  if (next < mPanels.size() && sub && mPanels[next].menu == sub) return;
  const bool changed = next < mPanels.size();
  mPanels.resize(next);
  if (sub) {
    const int cell = hit.item - p.scrollOffset;
    OpenPanel_(*sub, p.cells[static_cast<std::size_t>(std::clamp(cell, 0, static_cast<int>(p.cells.size()) - 1))],
               true);
  }
  if (sub || changed) UpdateRect_();
}

void IPopupMenuControl::OnMouseWheel(float x, float y, const IMouseMod& /*mod*/, float d) {
  const Hit hit = HitTest_(x, y);
  if (hit.panel < 0) return;
  Scroll_(mPanels[static_cast<std::size_t>(hit.panel)], d > 0.0f ? -1 : 1);
}

void IPopupMenuControl::MoveHover_(int dir) {
  if (mPanels.empty()) return;
  Panel& p = mPanels.back();
  const int n = p.menu->NItems();
  // Nothing hovered yet: Down comes to the first item, Up to the last.
  int i = p.hoverItem >= 0 ? p.hoverItem : dir > 0 ? -1 : n;
  for (int step = 0; step < n; ++step) {
    i = (i + dir + n) % n;
    const IPopupMenu::Item* it = p.menu->GetItem(i);
    if (it && it->GetIsChoosable()) break;
  }
  p.hoverItem = i;
  const int e = static_cast<int>(p.cells.size());
  if (i < p.scrollOffset) p.scrollOffset = i;
  if (i >= p.scrollOffset + e) p.scrollOffset = i - e + 1;
  SetDirty(false);
}

bool IPopupMenuControl::OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& key) {
  if (mState == kCollapsed) return false;
  switch (key.VK) {
    case kVK_ESCAPE: Dismiss(); return true;
    case kVK_UP: MoveHover_(-1); return true;
    case kVK_DOWN: MoveHover_(1); return true;
    case kVK_LEFT:
      if (mPanels.size() > 1) {
        mPanels.pop_back();
        UpdateRect_();
      }
      return true;
    case kVK_RIGHT:
    case kVK_RETURN: {
      Panel& p = mPanels.back();
      IPopupMenu::Item* item = p.menu->GetItem(p.hoverItem);
      if (!item || !item->GetIsChoosable()) return true;
      if (IPopupMenu* sub = item->GetSubmenu()) {
        const int cell = std::clamp(p.hoverItem - p.scrollOffset, 0, static_cast<int>(p.cells.size()) - 1);
        OpenPanel_(*sub, p.cells[static_cast<std::size_t>(cell)], true);
        UpdateRect_();
      } else if (key.VK == kVK_RETURN) {
        p.menu->SetChosenItemIdx(p.hoverItem);
        Close_(p.menu, mValIdx);
      }
      return true;
    }
    default: return true;
  }
}

void IPopupMenuControl::DevVisibleCells(std::vector<DevCell>& out) const {
  out.clear();
  for (int pi = 0; pi < NPanels(); ++pi) {
    const Panel& p = mPanels[static_cast<std::size_t>(pi)];
    const int d = p.menu->NItems();
    const int e = static_cast<int>(p.cells.size());
    const int f = p.scrollOffset;
    const bool scroller = e < d;
    int last = e - 1;
    bool up = false;
    auto add = [&](int cell, int item, const std::string& text, int kind, bool checked) {
      DevCell c;
      c.panel = pi;
      c.rect = p.cells[static_cast<std::size_t>(cell)];
      c.item = item;
      c.text = text;
      c.kind = kind;
      c.scroller = scroller;
      c.scrollOffset = f;
      c.itemCount = d;
      c.checked = checked;
      out.push_back(std::move(c));
    };
    if (scroller) {
      if (f >= 1) {
        add(0, -1, "^", 1, false);
        up = true;
      }
      if (f < d - e) {
        add(last, -1, "v", 2, false);
        last = e - 2;
      }
    }
    for (int j = up ? 1 : 0; j <= last; ++j) {
      const int idx = f + j;
      const IPopupMenu::Item* it = p.menu->GetItem(idx);
      if (idx < 0 || !it) break;
      add(j, idx, ShownText(it->GetText()), it->GetIsSeparator() ? 3 : 0, it->GetChecked());
      out.back().enabled = it->GetEnabled();
      out.back().tooltip = it->GetTooltip();
    }
  }
}

void IPopupMenuControl::DrawTitle_(IGraphics& g, const DevCell& c) {
  // A heading, not a choice: smaller and dimmer than the items, flush with
  // the panel's edge rather than the items' text, and ruled off below.
  const IRECT& r = c.rect;
  IColor tc = GetColor(kItemColor);
  tc.A = static_cast<int>(tc.A * kTitleAlpha);
  const IText t = mText.WithFGColor(tc).WithAlign(EAlign::Near).WithSize(mText.mSize * kTitleSize);
  g.DrawText(t, c.text.c_str(), IRECT(r.L + kCellPadX, r.T, r.R - kCellPadX, r.B));
  g.DrawLine(GetColor(kSepColor), r.L + kCellPadX, r.B - 1.0f, r.R - kCellPadX, r.B - 1.0f, nullptr, kSeparatorThickness);
}

void IPopupMenuControl::Draw(IGraphics& g) {
  std::vector<DevCell> cells;
  DevVisibleCells(cells);
  for (const Panel& p : mPanels) {
    g.FillRoundRect(GetColor(kPanelColor), p.rect, kCornerRadius);
    g.DrawRoundRect(GetColor(kSepColor), p.rect, kCornerRadius);
  }
  for (const DevCell& c : cells) {
    const Panel& p = mPanels[static_cast<std::size_t>(c.panel)];
    const IRECT& r = c.rect;
    if (c.kind == 1 || c.kind == 2) {
      const float cx = r.MW(), cy = r.MH();
      if (c.kind == 1)
        g.FillTriangle(GetColor(kItemColor), cx - kArrowHalf, cy + kArrowHalf / 2, cx + kArrowHalf,
                       cy + kArrowHalf / 2, cx, cy - kArrowHalf / 2);
      else
        g.FillTriangle(GetColor(kItemColor), cx - kArrowHalf, cy - kArrowHalf / 2, cx + kArrowHalf,
                       cy - kArrowHalf / 2, cx, cy + kArrowHalf / 2);
      continue;
    }
    if (c.kind == 3) {
      g.DrawLine(GetColor(kSepColor), r.L + kCellPadX, r.MH(), r.R - kCellPadX, r.MH(), nullptr,
                 kSeparatorThickness);
      continue;
    }
    const IPopupMenu::Item* it = p.menu->GetItem(c.item);
    if (it && it->GetIsTitle()) {
      DrawTitle_(g, c);
      continue;
    }
    const bool enabled = it && it->GetIsChoosable();
    const bool hover = enabled && c.item == p.hoverItem;
    if (hover) g.FillRect(GetColor(kCellBackColor), r.GetPadded(-2.0f, 0.0f, -2.0f, 0.0f));
    const IColor& tc = !enabled ? GetColor(kDisabledItemColor) : (hover ? GetColor(kSelectedItemColor) : GetColor(kItemColor));
    if (c.checked) {
      const float x = r.L + kCellPadX, y = r.MH();
      g.DrawLine(tc, x, y, x + 3.0f, y + 3.5f, nullptr, 1.5f);
      g.DrawLine(tc, x + 3.0f, y + 3.5f, x + 9.0f, y - 4.0f, nullptr, 1.5f);
    }
    const IRECT textR(r.L + kCellPadX + kCheckColumn, r.T, r.R - kArrowColumn, r.B);
    g.DrawText(mText.WithFGColor(tc).WithAlign(EAlign::Near), c.text.c_str(), textR);
    if (it && it->GetSubmenu()) {
      const float x = r.R - kArrowColumn + 2.0f, y = r.MH();
      g.FillTriangle(tc, x, y - kArrowHalf, x, y + kArrowHalf, x + kArrowHalf, y);
    }
  }
  // The tip of the item under the pointer, below its cell, kept inside the window.
  for (const DevCell& c : cells) {
    const Panel& p = mPanels[static_cast<std::size_t>(c.panel)];
    const IPopupMenu::Item* it = c.kind == 0 ? p.menu->GetItem(c.item) : nullptr;
    if (!it || c.item != p.hoverItem || it->GetTooltip().empty()) continue;
    IRECT box;
    g.MeasureText(mText, it->GetTooltip().c_str(), box);
    const float w = box.W() + 2.0f * kCellPadX, h = c.rect.H();
    const float l = std::clamp(c.rect.L + kCheckColumn, 0.0f, std::max(0.0f, static_cast<float>(g.Width()) - w));
    const float t = std::min(c.rect.B + 2.0f, static_cast<float>(g.Height()) - h);
    const IRECT tip(l, t, l + w, t + h);
    g.FillRoundRect(GetColor(kPanelColor), tip, kCornerRadius);
    g.DrawRoundRect(GetColor(kSepColor), tip, kCornerRadius);
    g.DrawText(mText.WithFGColor(GetColor(kItemColor)), it->GetTooltip().c_str(), tip);
  }
}

} // namespace iplug::igraphics
