// The preset browser's mouse, keys and its two pop-up menus (the row menu
// and the user-style menu).
#include <algorithm>
#include <cmath>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "presets/PresetPaths.h"
#include "presets/UserStyles.h"
#include "ui/browsers/PresetBrowserPaint.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "framework/platform/AsciiText.h"

using namespace iplug::igraphics;
using namespace vxpb;

namespace {

// Below this many visible rows the Page keys stop using the row count and move a single row.
constexpr int kPageMin = 3;
// Home and End pass this as the step to SelectByDelta_, where the arrows pass 1 and the Page keys
// a screenful.
constexpr int kFarStep = 1000000;
constexpr int kWheelListRows = 3;


// A control that is not laid out has an empty rectangle. The mouse handlers ask this before
// hit-testing parts that are not always shown, such as the load button or the new-style chip.
bool hasWidth(const IRECT& r) { return r.R > r.L; }

// The scroll position of a sidebar bar for a pointer at y.
int barScroll(const IRECT& bar, float y, int max) {
  // Maps the pointer linearly onto 0..max. On a bar 200 high with max 10, a pointer 60 below the
  // top gives 60 / 200 * 10 = 3. The clamp holds a drag that runs past either end, and the early
  // return avoids dividing by a collapsed bar.
  const float h = bar.B - bar.T;
  if (h <= 1.0f || max < 1) return 0;
  return std::clamp(static_cast<int>(std::lround((y - bar.T) / h * static_cast<float>(max))), 0, max);
}

} // namespace

// The thumb's top can only travel the track height minus the thumb length, so that is the divisor,
// kept at 1 or more for a thumb that fills the track. With a track of 300, a thumb of 60 and t 120
// below the top, f is 120 / 240 = 0.5, and a maxListScroll of 40 gives 20. Adding 0.5 before the
// cast rounds to the nearest row.
void VXPresetBrowser::setScrollFromThumbTop_(float t) {
  const float f = (t - listTrack.T) / std::max(listTrack.H() - thumbLen, 1.0f);
  listScroll = static_cast<int>(std::clamp(f, 0.0f, 1.0f) * static_cast<float>(maxListScroll) + 0.5f);
}

// Hit-tests in a fixed order, and the first match wins: an open dialog takes every press, then
// come the sidebar bars, the right-button menus, the buttons and chips, and last the rows.
// Branches that change what is drawn fall through to the final SetDirty; those that return early
// have called something else or redrawn already.
void VXPresetBrowser::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (!mOpen) return;
  // Any press ends a pending select-all, so the next typed key adds to the text instead of
  // replacing it.
  allSelected = nullptr;
  pointerX = x;
  pointerY = y;
  if (saveDlg.open) {
    dialogMouseDown_(x, y);
    SetDirty(false);
    return;
  }
  if (styleDlg.open) {
    styleDlgMouseDown_(x, y);
    SetDirty(false);
    return;
  }
  if (mod.L && !mod.R) {
    // The bars are thin, so the grab area is a few units larger than the drawn bar. It is tested
    // before the categories and chips, so a press in that margin scrolls and selects nothing.
    const IRECT wideBank(bankBar.L - 5, bankBar.T - 2, bankBar.R + 1, bankBar.B + 2);
    const IRECT wideStyle(styleBar.L - 5, styleBar.T - 2, styleBar.R + 1, styleBar.B + 2);
    if (maxBankScroll > 0 && hasWidth(bankBar) && inside(wideBank, x, y)) {
      // 1 stands for the bank bar and 2 for the style bar; OnMouseDrag reads the value and
      // OnMouseUp resets it to 0.
      scrollBarDrag = 1;
      bankScroll = barScroll(bankBar, y, maxBankScroll);
      SetDirty(false);
      return;
    }
    if (maxStyleScroll > 0 && hasWidth(styleBar) && inside(wideStyle, x, y)) {
      scrollBarDrag = 2;
      styleScroll = barScroll(styleBar, y, maxStyleScroll);
      SetDirty(false);
      return;
    }
  }
  // A right press is finished inside this block even when it hits nothing, so it can never trigger
  // the left-button actions below.
  if (mod.R) {
    for (const CatRect& c : catRects)
      if (inside(c.rect, x, y)) {
        if (c.bank == kBankFavorites) removeMissingFavorites_();
        return;
      }
    for (const StyleRect& s : styleRects)
      if (inside(s.rect, x, y)) {
        // Only styles held in the user store get a menu. The chip with the empty name and the
        // built-in styles are passed over.
        if (!s.name.empty() && vxuserstyles::store().hasStyle(s.name)) openStyleMenu_(s.name, x, y);
        return;
      }
    for (const RowRect& r : rowRects)
      if (inside(r.row, x, y)) {
        if (r.index >= 0 && r.index < static_cast<int>(displayed.size())) {
          const PresetEntry& row = displayed[static_cast<std::size_t>(r.index)];
          // The menu needs a preset file to act on, so the kind 1 row and rows without a path have
          // none.
          if (row.kind == 0 && !row.path.empty()) openRowMenu_(row, x, y);
        }
        return;
      }
    return;
  }
  if (inside(closeBtn, x, y)) {
    Dismiss();
    return;
  }
  if (inside(saveBtn, x, y)) {
    openSaveDialog_();
  } else if (inside(exportBtn, x, y)) {
    exportBank_();
  } else if (inside(importBtn, x, y)) {
    importBank_();
  } else if (inside(surpriseBtn, x, y)) {
    surprise_();
    return;
  } else if (inside(previewBtn, x, y)) {
    preview = !preview;
    vxprefs::setPresetPreview(preview);
    // Turning preview off also stops a preview that may still be sounding.
    if (!preview)
      if (Corvalith* plug = vxface::instrument(GetDelegate())) vxface::stopPresetPreview(*plug);
  } else if (hasWidth(listTrack) && inside(listTrack, x, y)) {
    // Pressing the thumb starts a drag; pressing elsewhere on the track jumps so that the thumb is
    // centred on the pointer, without starting one.
    if (y >= thumbTop && y <= thumbTop + thumbLen)
      thumbDrag = true;
    else
      setScrollFromThumbTop_(y - thumbLen / 2);
  } else if (const auto cat = std::find_if(catRects.begin(), catRects.end(), [&](const CatRect& c) { return inside(c.rect, x, y); });
             cat != catRects.end()) {
    bankSel = cat->bank;
    listScroll = 0;
    ApplyFilter();
  } else if (hasWidth(newStyleChip) && inside(newStyleChip, x, y)) {
    openStyleDlg_(1, "");
    return;
  } else if (const auto chip =
                 std::find_if(styleRects.begin(), styleRects.end(), [&](const StyleRect& s) { return inside(s.rect, x, y); });
             chip != styleRects.end()) {
    // The chip with the empty name clears the whole style choice. The others toggle: erase returns
    // 0 when the name was not selected, and only then is it inserted.
    if (chip->name.empty())
      selectedStyles.clear();
    else if (!selectedStyles.erase(chip->name))
      selectedStyles.insert(chip->name);
    listScroll = 0;
    ApplyFilter();
  } else if (const auto col = std::find_if(std::begin(colCells), std::end(colCells), [&](const IRECT& r) { return inside(r, x, y); });
             col != std::end(colCells)) {
    const int c = static_cast<int>(col - std::begin(colCells));
    if (c == sortColumn) {
      sortAscending = !sortAscending;
    } else {
      sortColumn = c;
      // Pressing the current column reverses it. A newly chosen column starts ascending, except
      // the date column, which starts descending.
      sortAscending = c != kSortDate;
    }
    ApplyFilter();
  } else if (!searchText.empty() && inside(clearSearchBtn, x, y)) {
    searchText.clear();
    listScroll = 0;
    ApplyFilter();
  } else if (inside(searchField, x, y)) {
    setSearchActive_(true);
  } else {
    // Reached when no control above was hit, so a press on a row or on empty space ends typing in
    // the search field, while pressing a category, chip or column header leaves it active.
    setSearchActive_(false);
    if (hasWidth(loadBtn) && inside(loadBtn, x, y)) {
      const int idx = infoIdx_();
      if (idx >= 0) LoadPreset(displayed[static_cast<std::size_t>(idx)], true);
      return;
    }
    for (const RowRect& r : rowRects) {
      // ApplyFilter rebuilds displayed without touching rowRects, so an index is checked against
      // the current list before use.
      if (r.index < 0 || r.index >= static_cast<int>(displayed.size())) continue;
      // The play and star areas can lie within the row, so they are tested before it.
      if (inside(r.play, x, y)) {
        audition_(r.index, true);
        return;
      }
      if (inside(r.star, x, y)) {
        const std::string key = entryKey(displayed[static_cast<std::size_t>(r.index)]);
        // A key is kept in at most one of the two sets: removing a favourite records it in
        // removedFavorites, and adding it again takes that record away.
        if (favorites.erase(key)) {
          removedFavorites.insert(key);
        } else {
          favorites.insert(key);
          removedFavorites.erase(key);
        }
        SaveFavorites();
        // Only the favourites view depends on this set, so only there must the row appear or
        // vanish at once.
        if (bankSel == kBankFavorites) ApplyFilter();
        SetDirty(false);
        return;
      }
      if (inside(r.row, x, y)) {
        audition_(r.index, false);
        return;
      }
    }
    return;
  }
  SetDirty(false);
}

void VXPresetBrowser::OnMouseUp(float, float, const IMouseMod&) {
  if (scrollBarDrag != 0) {
    scrollBarDrag = 0;
    SetDirty(false);
  }
  if (thumbDrag) {
    thumbDrag = false;
    SetDirty(false);
  }
}

void VXPresetBrowser::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  if (!mOpen) return;
  if (scrollBarDrag == 1 || scrollBarDrag == 2) {
    pointerX = x;
    pointerY = y;
    if (scrollBarDrag == 1)
      bankScroll = barScroll(bankBar, y, maxBankScroll);
    else
      styleScroll = barScroll(styleBar, y, maxStyleScroll);
    SetDirty(false);
  } else if (thumbDrag) {
    pointerX = x;
    pointerY = y;
    // Keeps the thumb centred under the pointer, using the same offset as a press on the track.
    setScrollFromThumbTop_(y - thumbLen / 2);
    SetDirty(false);
  }
}

void VXPresetBrowser::OnMouseDblClick(float x, float y, const IMouseMod&) {
  if (!mOpen || saveDlg.open || styleDlg.open) return;
  for (const RowRect& r : rowRects) {
    if (!inside(r.row, x, y)) continue;
    if (inside(r.star, x, y) || inside(r.play, x, y)) return;
    if (r.index < 0 || r.index >= static_cast<int>(displayed.size())) return;
    const PresetEntry& row = displayed[static_cast<std::size_t>(r.index)];
    // A double click on the selected row closes the browser; on any other it loads the row. Star
    // and play were ruled out above, so fast clicks on them do neither.
    if (entryKey(row) == selectedKey)
      Dismiss();
    else
      LoadPreset(row, true);
    return;
  }
}

void VXPresetBrowser::OnMouseWheel(float x, float y, const IMouseMod&, float d) {
  if (!mOpen || saveDlg.open || styleDlg.open) return;
  const int step = static_cast<int>(d);
  // Banks and styles move one row per wheel step, the list kWheelListRows. With d = 1 a listScroll
  // of 8 becomes 5.
  if (inside(banksRegion, x, y))
    bankScroll = std::max(0, bankScroll - step);
  else if (inside(styleArea, x, y))
    styleScroll = std::max(0, styleScroll - step);
  else
    listScroll = std::max(0, listScroll - kWheelListRows * step);
  SetDirty(false);
}

void VXPresetBrowser::OnMouseOver(float x, float y, const IMouseMod&) {
  if (!mOpen) return;
  pointerX = x;
  pointerY = y;
  // Cleared first, so leaving the rows or opening a dialog makes infoIdx_ fall back to the
  // selected row.
  hoverRow = -1;
  if (!saveDlg.open && !styleDlg.open)
    for (const RowRect& r : rowRects)
      if (inside(r.row, x, y)) {
        hoverRow = r.index;
        break;
      }
  SetDirty(false);
}

void VXPresetBrowser::OnMouseOut() {
  if (!mOpen) return;
  pointerX = pointerY = -1.0f;
  hoverRow = -1;
  SetDirty(false);
}

// Returns true when the key was used. Dialogs come first, then select-all handling, then the
// navigation keys, and whatever is left is offered to the search text.
bool VXPresetBrowser::OnKeyDown(float, float, const IKeyPress& key) {
  if (!mOpen) return false;
  if (saveDlg.open) return dialogKey_(key);
  if (styleDlg.open) return styleDlgKey_(key);
  // False does not mean nothing happened: the selected text may just have been cleared, and the
  // same key then goes on below, so a typed letter replaces the old text.
  if (searchTyping && selectAllKey_(searchText, key)) {
    listScroll = 0;
    ApplyFilter();
    SetDirty(false);
    return true;
  }
  const int sel = FilteredIdxOfSelected();
  switch (key.VK) {
    case kVK_RETURN:
      if (sel < 0) break;
      // The first Return loads the selected row; another, with that row still selected and loaded,
      // closes the browser.
      if (!lastLoadedKey.empty() && lastLoadedKey == selectedKey)
        Dismiss();
      else
        LoadPreset(displayed[static_cast<std::size_t>(sel)], true);
      return true;
    case kVK_ESCAPE:
      // Escape works in two stages: it empties the search first and closes only when there is
      // nothing to empty.
      if (searchText.empty()) {
        Dismiss();
      } else {
        searchText.clear();
        listScroll = 0;
        ApplyFilter();
        SetDirty(false);
      }
      return true;
    case kVK_UP:
    case kVK_DOWN:
      SelectByDelta_(key.VK == kVK_UP ? -1 : 1);
      auditionSelected_();
      return true;
    case kVK_PRIOR:
    case kVK_NEXT: {
      // A page moves one row less than is visible, so one row stays in view as a landmark: 10 rows
      // give a step of 9. With fewer than kPageMin rows p is 2, a step of 1.
      const int p = visibleRows < kPageMin ? 2 : visibleRows;
      SelectByDelta_(key.VK == kVK_PRIOR ? 1 - p : p - 1);
      auditionSelected_();
      return true;
    }
    case kVK_HOME:
    case kVK_END:
      if (searchTyping) break;
      SelectByDelta_(key.VK == kVK_HOME ? -kFarStep : kFarStep);
      auditionSelected_();
      return true;
    case kVK_LEFT:
    case kVK_RIGHT: stepBank_(key.VK == kVK_LEFT ? -1 : 1); return true;
    case kVK_BACK:
      if (!searchTyping) break;
      popUtf8_(searchText);
      listScroll = 0;
      ApplyFilter();
      SetDirty(false);
      return true;
    default: break;
  }
  if (!searchTyping) return false;
  // A paste is claimed even when the clipboard gives no text. It must be tested before appendKey_,
  // which refuses plain Ctrl combinations.
  if (isPaste_(key)) {
    std::string clip;
    if (IGraphics* g = GetUI(); g && g->GetTextFromClipboard(clip) && !clip.empty()) {
      appendPrintable_(searchText, clip, kSearchLimit, false);
      ApplyFilter();
    }
    return true;
  }
  if (!appendKey_(searchText, key, kSearchLimit)) return false;
  listScroll = 0;
  ApplyFilter();
  SetDirty(false);
  return true;
}

// ---- menus ------------------------------------------------------------------------------------

void VXPresetBrowser::openRowMenu_(const PresetEntry& row, float x, float y) {
  IGraphics* g = GetUI();
  if (!g) return;
  mMenu.Clear();
  mStyleSubmenu = nullptr;
  mMenuKind = 2;
  // Key and path are copied because the answer arrives later in OnPopupMenuSelection, when the row
  // passed in may have been replaced by a new filter pass.
  mMenuKey = vxuserstyles::keyFor(usRoot_(), row.path);
  mMenuPath = row.path;
  mMenu.AddItem("Show in Folder");
  const vxuserstyles::Store& us = vxuserstyles::store();
  std::string assigned;
  // Three states are told apart: no assignment, an assignment with an empty name (explicitly no
  // style), and a named style. Exactly the first two map to the fixed items at the top.
  const bool hasAssign = us.assignmentOf(mMenuKey, assigned);
  auto* sub = new IPopupMenu;
  sub->AddItem("Preset's Own Style")->SetChecked(!hasAssign);
  sub->AddItem("No Style")->SetChecked(hasAssign && assigned.empty());
  const auto ticked = [&](const std::string& s) { return hasAssign && vxascii::equalsIgnoreCase(s, assigned); };
  const std::vector<std::string> users = userStylesSorted_();
  if (!users.empty()) {
    sub->AddSeparator();
    for (const std::string& s : users) sub->AddItem(s.c_str())->SetChecked(ticked(s));
  }
  sub->AddSeparator();
  for (const std::string& s : builtinStyles_()) sub->AddItem(s.c_str())->SetChecked(ticked(s));
  mMenu.AddItem("Style", sub);
  // Kept so that OnPopupMenuSelection can tell a choice in the submenu from one in mMenu, since
  // both count their items from 0.
  mStyleSubmenu = sub;
  g->CreatePopupMenu(*this, mMenu, x, y);
}

void VXPresetBrowser::openStyleMenu_(const std::string& style, float x, float y) {
  IGraphics* g = GetUI();
  if (!g) return;
  mMenu.Clear();
  mStyleSubmenu = nullptr;
  mMenuKind = 1;
  mMenuStyle = style;
  mMenu.AddItem("Rename Style...");
  mMenu.AddItem("Remove Style");
  g->CreatePopupMenu(*this, mMenu, x, y);
}

void VXPresetBrowser::OnPopupMenuSelection(IPopupMenu* menu, int) {
  // The kind is taken and reset at once, so each opened menu is answered at most once and a
  // cancelled one leaves nothing behind.
  const int kind = mMenuKind;
  mMenuKind = 0;
  if (!menu) return;
  const int index = menu->GetChosenItemIdx();
  if (index < 0 || index >= menu->NItems()) return;
  vxuserstyles::Store& us = vxuserstyles::store();
  if (kind == 1 && menu == &mMenu) {
    if (index == 0) {
      openStyleDlg_(2, mMenuStyle);
    } else if (index == 1 && us.remove(mMenuStyle)) {
      us.save();
      // The removed name must leave the selection before the filter runs, or the list would still
      // be narrowed by it.
      selectedStyles.erase(mMenuStyle);
      ApplyFilter();
    }
  } else if (kind == 2 && menu == &mMenu) {
    if (index == 0 && revealFunction()) revealFunction()(mMenuPath);
  } else if (kind == 2 && menu == mStyleSubmenu) {
    // The item numbers follow the order in openRowMenu_. Both fixed items pass an empty name, and
    // only the last argument separates the preset's own style (true) from no style (false).
    if (index == 0)
      us.setAssign(mMenuKey, "", true);
    else if (index == 1)
      us.setAssign(mMenuKey, "", false);
    else
      us.setAssign(mMenuKey, menu->GetItemText(index), false);
    us.save();
    ApplyFilter();
  } else {
    return;
  }
  SetDirty(false);
}
