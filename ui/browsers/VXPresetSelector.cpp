/*
 * Draws the preset name box with its list icon and turns mouse input into preset load requests or
 * browser toggles. The wheel and the category menu both work on one scanned list, mEntries, where
 * position 0 stands for Init, and both end in request_, which hands the load to the instrument.
 * Positions in that list hold only until the next scan, so the current and target positions are
 * computed after scanning. The preset browser is reached through two callbacks, and its open state
 * is polled so the icon follows it.
 */
#include "ui/browsers/VXPresetSelector.h"

#include <chrono>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/UiClock.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"

using namespace iplug::igraphics;

namespace {

constexpr float kRadius = 3.0f;
constexpr float kIconInset = 3.0f;
constexpr float kIconMinSide = 10.0f;
constexpr float kIconShrink = 6.0f;
constexpr int kAlphaOpen = 210;
constexpr int kOutlineHi = 220, kOutlineLo = 150;
constexpr int kLinesHover = 255, kLinesIdle = 220;
constexpr float kLineRows[] = {0.3f, 0.5f, 0.7f};
constexpr const char* kTip =
    "List icon or right-click: open the preset browser. Click the name: presets by category. Mouse wheel: previous / "
    "next preset.";

double steadyMs() {
  return vxplatform::uiNowMs();
}

IColor skinned(int group, const IColor& c) { return vxskin::through(group, c); }

} // namespace

VXPresetSelector::VXPresetSelector(const IRECT& bounds, const IText& text) : IControl(bounds), mTextStyle(text) {
  SetTooltip(kTip);
  // The browser opens and closes through the editor's input; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

// May return null when no instrument stands behind the control; each caller here tests the result
// before using it.
Corvalith* VXPresetSelector::plug_() const {
  return vxface::instrument(const_cast<VXPresetSelector*>(this)->GetDelegate());
}

// The square follows the box height and is centred vertically. A box 30 high gives a side of 24,
// while one 12 high gives 10 because of the minimum.
IRECT VXPresetSelector::iconRect_() const {
  const float s = std::max(kIconMinSide, mRECT.H() - kIconShrink);
  const float l = mRECT.L + kIconInset;
  const float t = mRECT.MH() - 0.5f * s;
  return IRECT(l, t, l + s, t + s);
}

bool VXPresetSelector::browserOpen_() const {
  return plug_() && mBrowser.isOpen && mBrowser.isOpen();
}

// A null name keeps the present one, which is still passed to the instrument and redrawn.
void VXPresetSelector::SetPresetName(const char* name) {
  if (name) mName = name;
  if (Corvalith* plug = plug_()) vxface::setPresetName(*plug, mName);
  SetDirty(false);
}

void VXPresetSelector::RescanLib() {
  mEntries = vxpresets::scanLibrary(mRoot.empty() ? vxprefs::dirGet_("presets") : mRoot);
}

// Finds the current preset by path first, then by name, and falls back to 0. A load still pending
// takes precedence over the loaded preset, so several quick wheel steps count from the last one
// requested and do not repeat the same target.
int VXPresetSelector::IndexOfCurrent() const {
  std::string path;
  if (const Corvalith* plug = plug_()) {
    if (vxface::pendingPresetKind(*plug) != vxface::kPresetKindNone) {
      if (vxface::pendingPresetKind(*plug) == vxface::kPresetKindInit || vxface::pendingPresetPath(*plug).empty()) return 0;
      path = vxface::pendingPresetPath(*plug);
    } else {
      path = vxface::presetPath(*plug);
    }
  }
  const int n = static_cast<int>(mEntries.size());
  if (!path.empty())
    for (int i = 0; i < n; ++i)
      if (mEntries[static_cast<std::size_t>(i)].path == path) return i;
  // Reached with no path, or with a path that is not in the list. Among entries of the same name
  // the first one wins.
  for (int i = 0; i < n; ++i)
    if (mEntries[static_cast<std::size_t>(i)].name == mName) return i;
  return 0;
}

void VXPresetSelector::request_(int index) {
  Corvalith* plug = plug_();
  if (!plug || index < 0 || index >= static_cast<int>(mEntries.size())) return;
  const Entry& e = mEntries[static_cast<std::size_t>(index)];
  if (!e.path.empty())
    vxface::requestPresetLoad(*plug, vxface::kPresetKindFile, e.path.c_str(), e.name.c_str());
  else
    vxface::requestPresetLoad(*plug, vxface::kPresetKindInit, "", e.name.c_str());
}

void VXPresetSelector::Navigate(int step) {
  const double now = steadyMs();
  // The first call scans because the list is empty. Later calls reuse a recent list, so fast wheel
  // turns do not read the disk at each step.
  if (mEntries.empty() || now - mLastScanMs > kRescanMs) {
    RescanLib();
    mLastScanMs = now;
  }
  const int n = static_cast<int>(mEntries.size());
  if (n == 0) return;
  // Adding n before the second remainder handles negative steps: with n = 5, -1 becomes 4, 5
  // becomes 0 and -7 becomes 3.
  const auto wrap = [n](int i) { return (n + i % n) % n; };
  int target = wrap(IndexOfCurrent() + step);
  if (const Corvalith* plug = plug_()) {
    // Steps over files that already failed to load, in the direction of travel. An entry without a
    // path stops the search. After n failures the target is back where it started and is requested
    // anyway, so the loop cannot run on.
    for (int tries = 0; tries < n; ++tries) {
      const std::string& p = mEntries[static_cast<std::size_t>(target)].path;
      if (p.empty() || !vxface::presetFailed(*plug, p)) break;
      target = wrap(target + step);
    }
  }
  request_(target);
}

void VXPresetSelector::ShowCategoryMenu() {
  RescanLib();
  mMenu = std::make_unique<IPopupMenu>("Presets");
  const int current = IndexOfCurrent();
  mMenu->AddItem("Init", 0)->SetChecked(current == 0);
  const int n = static_cast<int>(mEntries.size());
  // Entry 0 is the Init item added above. Each run of neighbours with the same category becomes
  // one submenu, so a category split over two runs would appear twice. The inner loop takes at
  // least entry i, which is what moves the outer loop on.
  for (int i = 1; i < n;) {
    const std::string& category = mEntries[static_cast<std::size_t>(i)].category;
    auto* sub = new IPopupMenu(category.c_str());
    bool holdsCurrent = false;
    for (; i < n && mEntries[static_cast<std::size_t>(i)].category == category; ++i) {
      sub->AddItem(mEntries[static_cast<std::size_t>(i)].name.c_str(), i)->SetChecked(i == current);
      holdsCurrent = holdsCurrent || i == current;
    }
    // The tag -1 keeps a submenu title from counting as a preset in OnPopupMenuSelection, where
    // the other tags are positions in mEntries.
    mMenu->AddItem(category.c_str(), sub, -1)->SetChecked(holdsCurrent);
  }
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, *mMenu, mRECT);
}

void VXPresetSelector::OnPopupMenuSelection(IPopupMenu* menu, int) {
  if (!mMenu || !menu) return;
  const IPopupMenu::Item* chosen = menu->GetChosenItem();
  if (!chosen) return;
  const int tag = chosen->GetTag();
  if (tag >= 0 && tag < static_cast<int>(mEntries.size())) request_(tag);
}

void VXPresetSelector::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (mod.L && iconRect_().Contains(x, y)) {
    if (plug_() && mBrowser.setOpen) mBrowser.setOpen(!browserOpen_());
    SetDirty(false);
    return;
  }
  // The right button only opens the browser; a left click on the icon toggles it.
  if (mod.R) {
    if (plug_() && mBrowser.setOpen) mBrowser.setOpen(true);
    return;
  }
  ShowCategoryMenu();
}

void VXPresetSelector::OnMouseWheel(float, float, const IMouseMod&, float d) {
  if (d == 0.0f) return;
  Navigate(d > 0.0f ? -1 : 1);
}

void VXPresetSelector::OnMouseOver(float x, float y, const IMouseMod& mod) {
  const bool hover = iconRect_().Contains(x, y);
  if (hover != mIconHover) {
    mIconHover = hover;
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

void VXPresetSelector::OnMouseOut() {
  if (mIconHover) {
    mIconHover = false;
    SetDirty(false);
  }
  IControl::OnMouseOut();
}

// Compares the browser's state with the one last drawn, so the icon is repainted even when the
// browser was closed from elsewhere.
bool VXPresetSelector::IsDirty() { return IControl::IsDirty() || browserOpen_() != mBrowserDrawnOpen; }

void VXPresetSelector::Draw(IGraphics& g) {
  // Under a skin whose header is near black the faint default box vanished
  // into it: a skin's own panel face and frame edge keep the name box a box.
  const IColor* skinFace = vxskin::skinColor(vxskin::kGroupPanel);
  const IColor* skinEdge = vxskin::skinColor(vxskin::kGroupFrame);
  g.FillRoundRect(skinFace ? *skinFace : skinned(vxskin::kGroupButton, IColor(60, 20, 24, 35)), mRECT, kRadius);
  g.DrawRoundRect(skinEdge ? *skinEdge : IColor(80, 60, 70, 100), mRECT, kRadius);
  const IRECT icon = iconRect_();
  // Records the state this draw shows. Without it IsDirty would keep reporting a difference and
  // the control would repaint without end.
  mBrowserDrawnOpen = browserOpen_();
  const bool open = mBrowserDrawnOpen;
  g.FillRoundRect(open ? VXD::accentMain.WithAlpha(kAlphaOpen) : skinned(vxskin::kGroupButton, IColor(255, 26, 32, 48)),
                  icon, kRadius);
  g.DrawRoundRect(skinned(vxskin::kGroupFrame, IColor(open || mIconHover ? kOutlineHi : kOutlineLo, 120, 150, 200)), icon,
                  kRadius);
  const float w = icon.W();
  const IColor lines = open ? IColor(255, 12, 16, 26)
                            : skinned(vxskin::kGroupText, IColor(mIconHover ? kLinesHover : kLinesIdle, 180, 240, 220));
  for (const float row : kLineRows) {
    const float y = icon.T + row * icon.H();
    g.FillRect(lines, IRECT(icon.L + 0.22f * w, y - 1.0f, icon.L + 0.32f * w, y + 1.0f));
    g.FillRect(lines, IRECT(icon.L + 0.4f * w, y - 1.0f, icon.R - 0.22f * w, y + 1.0f));
  }
  g.DrawText(mTextStyle, mName.c_str(), IRECT(icon.R + 2.0f, mRECT.T + 2.0f, mRECT.R, mRECT.B - 2.0f));
}
