// The preset browser's drawing: title bar, sidebar with banks and style
// chips, the list with its search field, columns and scroll bar, and the
// info pane. Every frame stores the rectangles the mouse handlers test.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "presets/PresetMetaJob.h"
#include "presets/UserStyles.h"
#include "ui/browsers/PresetBrowserPaint.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "ui/widgets/VXDropdown.h"

using namespace iplug::igraphics;
using namespace vxpb;

namespace {

// Only some of the geometry comes from these constants. The list starts at L + 200 and ends at R -
// 288, and sidebar rows end at L + 184, all written out in the code, so a new kSidebarW or kInfoW
// needs those offsets changed too.
constexpr float kTitleH = 30.0f;
constexpr float kSidebarW = 190.0f;
constexpr float kInfoW = 270.0f;
constexpr float kRowPitch = 24.0f;
constexpr float kSideRowPitch = 26.0f;
// A step of 92 with a chip width of 86 leaves a gap of 6 between the two style columns.
constexpr float kChipW = 86.0f, kChipH = 22.0f, kChipStep = 92.0f;
constexpr float kStyleMin = 140.0f;
constexpr float kStyleCapShare = 0.55f;
constexpr std::size_t kStatusMax = 399;
constexpr std::size_t kDateBytes = 10;

// True for the second and later bytes of a multi-byte UTF-8 character, which lets elide_ cut
// between characters and not inside one.
bool isContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

float widthOf(const IGraphics& g, const IText& style, const std::string& s) {
  return g.MeasureTextWidth(style, s.c_str());
}

} // namespace

// Draw paints the whole panel with the alpha of this same colour, so the panel covers what lies
// beneath it only when that alpha is 255.
bool VXPresetBrowser::fillIsOpaque_() { return VXStyle::cBrowseCell.A == 255; }

// While either dialog is open, nothing behind it reports a hover, so the controls underneath do
// not light up as the pointer crosses the dialog.
bool VXPresetBrowser::hover_(const IRECT& r) const {
  return !saveDlg.open && !styleDlg.open && inside(r, pointerX, pointerY);
}

// Shortens from the end, one character per pass, and measures again with the dots added until the
// text fits. Text that already fits comes back unchanged. If nothing fits with dots, the result is
// what remains: a single byte or an empty string, without dots.
std::string VXPresetBrowser::elide_(IGraphics& g, const IText& style, const std::string& s, float maxWidth) {
  if (widthOf(g, style, s) <= maxWidth) return s;
  std::string copy = s;
  while (copy.size() >= 2) {
    // Drop one whole character: trailing continuation bytes and their lead byte.
    bool cont = isContinuation(static_cast<unsigned char>(copy.back()));
    copy.pop_back();
    // For a two-byte character such as C3 A9, the first pop removes A9 with cont true, then this
    // loop removes C3 and stops because C3 is not a continuation byte. A plain ASCII character
    // skips the loop.
    while (cont && !copy.empty()) {
      cont = isContinuation(static_cast<unsigned char>(copy.back()));
      copy.pop_back();
    }
    const std::string candidate = copy + "...";
    if (widthOf(g, style, candidate) <= maxWidth) return candidate;
  }
  return copy;
}

// Greedy word wrap that returns the y below the last line drawn. Text that does not fit the height
// of the box is dropped without a mark. Words are not split, so one that is wider than the box
// gets its own line and runs past the right edge.
float VXPresetBrowser::drawWrapped_(IGraphics& g, const IText& style, const std::string& s, const IRECT& box,
                                    float lineHeight) {
  float y = box.T;
  std::string line;
  // Draws the pending line only if its full height still fits. On false the line is left undrawn
  // and y unchanged, and the caller stops. An empty pending line still advances y, which is how a
  // blank line in the text keeps its height.
  const auto flush = [&]() {
    if (y + lineHeight > box.B) return false;
    g.DrawText(style, line.c_str(), IRECT(box.L, y, box.R, y + lineHeight));
    y += lineHeight;
    line.clear();
    return true;
  };
  std::size_t i = 0;
  // The test is <= so that text ending in a separator gets one more pass. For "a " the second pass
  // starts at i = 2, finds no word and reaches the final flush; with < the pending "a" would be
  // lost.
  while (i <= s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\n' && s[j] != '\r') ++j;
    const std::string word = s.substr(i, j - i);
    if (!word.empty()) {
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (widthOf(g, style, candidate) <= box.W()) {
        line = candidate;
      } else {
        if (y + lineHeight > box.B) return y;
        if (line.empty()) {
          line = word;
        } else {
          if (!flush()) return y;
          line = word;
        }
      }
    }
    if (j >= s.size()) {
      flush();
      break;
    }
    // Only a line feed forces a break. Spaces and carriage returns merely separate words, so CR LF
    // gives one break and not two.
    if (s[j] == '\n' && !flush()) return y;
    i = j + 1;
  }
  return y;
}

// Paints back to front: panel and title bar, then the three panes, then an open dialog over
// everything. When the browser is closed it returns early, and the stored rectangles keep the
// values of the last drawn frame.
void VXPresetBrowser::Draw(IGraphics& g) {
  if (!mOpen) return;
  const IRECT b = mRECT;
  const float L = b.L, T = b.T, R = b.R;
  const IColor cell = VXStyle::cBrowseCell;
  // The panel is a shade darker than the cell colour but keeps its alpha, which fillIsOpaque_
  // relies on. The max calls stop dark themes from giving negative channels.
  g.FillRect(IColor(cell.A, std::max(0, cell.R - 2), std::max(0, cell.G - 3), std::max(0, cell.B - 3)), b);
  g.FillRect(VXStyle::cBrowseTitle, IRECT(L, T, R, T + kTitleH));
  g.DrawLine(skin("frame", 200, 96, 104, 124), L, T + kTitleH, R, T + kTitleH);
  g.FillRoundRect(accent().WithAlpha(225), IRECT(L + 12, T + 10, L + 15, T + 20), 1.5f);
  g.DrawText(text(12.0f, accent().WithAlpha(225)), "PRESET BROWSER", IRECT(L + 24, T, R - 24, T + kTitleH));

  // The buttons are laid out from the right edge leftwards, each placed from the one before it, so
  // moving or widening one shifts all that follow. With these sizes previewBtn starts at R - 598.
  closeBtn = IRECT(R - 25, T + 5, R - 5, T + 25);
  saveBtn = IRECT(R - 150, T + 4, R - 44, T + 26);
  exportBtn = IRECT(saveBtn.L - 112, T + 4, saveBtn.L - 8, T + 26);
  importBtn = IRECT(exportBtn.L - 112, T + 4, exportBtn.L - 8, T + 26);
  surpriseBtn = IRECT(importBtn.L - 124, T + 4, importBtn.L - 20, T + 26);
  previewBtn = IRECT(surpriseBtn.L - 100, T + 4, surpriseBtn.L - 8, T + 26);

  if (metaJob && metaJob->queued() > 0) {
    // The right limit R - 614 stays 16 clear of previewBtn. The bar needs more than 120 of width,
    // so the progress display is left out when the browser is 894 wide or less.
    const float x0 = L + 160, x1 = std::min(L + 500, R - 614);
    if (x1 - x0 > 120) {
      const int queued = metaJob->queued();
      // Capping the count at the queue length keeps the text and the bar from passing 100 percent.
      const int done = std::min(metaJob->finishedCount(), queued);
      char buf[96];
      std::snprintf(buf, sizeof(buf), "Reading preset info...  %u / %u", static_cast<unsigned>(done),
                    static_cast<unsigned>(queued));
      g.DrawText(text(10.5f, skin("text", 255, 200, 206, 220)), buf, IRECT(x0, T + 3, x1, T + 21));
      g.FillRoundRect(skin("frame", 255, 62, 68, 86), IRECT(x0, T + 21, x1, T + 26), 2.5f);
      const float w = (x1 - x0) * static_cast<float>(done) / static_cast<float>(queued);
      if (w > 1.0f) g.FillRoundRect(accent(), IRECT(x0, T + 21, x0 + w, T + 26), 2.0f);
    }
  }
  vxuilang::button(g, surpriseBtn, "Surprise me", hover_(surpriseBtn), 11.0f);
  vxuilang::button(g, importBtn, "Import Bank", hover_(importBtn), 11.0f);
  vxuilang::button(g, exportBtn, "Export Bank", hover_(exportBtn), 11.0f);
  vxuilang::button(g, saveBtn, "Save Preset", hover_(saveBtn), 11.0f);

  const IRECT& pv = previewBtn;
  if (preview) {
    g.FillRoundRect(accent().WithAlpha(hover_(pv) ? 90 : 60), pv, 4.0f);
    g.DrawRoundRect(accent(), pv, 4.0f, nullptr, 1.2f);
  } else {
    // The label is empty because the triangle and the text are drawn below for both states.
    vxuilang::button(g, pv, "", hover_(pv), 11.0f);
  }
  const float px = pv.L + 14, pcy = pv.MH();
  g.FillTriangle(preview ? accent() : skin("text", 150, 170, 174, 186), px - 4, pcy - 5, px - 4, pcy + 5, px + 5, pcy);
  g.DrawText(text(11.0f, preview ? VXStyle::cWhite : skin("text", 255, 200, 202, 210), EAlign::Center),
             preview ? "Preview On" : "Preview Off", IRECT(pv.L + 20, pv.T, pv.R - 4, pv.B));
  g.DrawText(text(16.0f, hover_(closeBtn) ? skin("highlight", 255, 150, 220, 255) : skin("text", 200, 186, 190, 202),
                  EAlign::Center),
             "\u00d7", closeBtn);

  drawSidebar_(g, b);
  drawList_(g, b);
  drawInfo_(g, b);
  if (saveDlg.open) drawDialog_(g);
  if (styleDlg.open) drawStyleDlg_(g);
}

// Draws a scroll bar; drawSidebar_, which differs only in one capital letter, draws the whole left
// pane. The thumb length follows the share of visible items and its position follows first /
// overflow. With a height of 200, 10 of 25 items visible and first = 5, the length is 80 and the
// offset is 120 * 5 / 15 = 40.
void VXPresetBrowser::drawSideBar_(IGraphics& g, const IRECT& track, int first, int overflow, int visible, int total,
                                   bool dragging) {
  g.FillRoundRect(skin("frame", 90, 70, 74, 86), track, 2.0f);
  const float h = track.H();
  const float len = std::max(14.0f, h * static_cast<float>(visible) / static_cast<float>(std::max(1, total)));
  const float top = track.T + (h - len) * static_cast<float>(first) / static_cast<float>(std::max(1, overflow));
  // The zone that brightens the thumb reaches 6 beyond the track on both sides, because the bars
  // passed in are only 4 wide.
  const bool near = inside(IRECT(track.L - 6, track.T, track.R + 6, track.B), pointerX, pointerY);
  g.FillRoundRect(accent().WithAlpha(dragging || near ? 255 : 190), IRECT(track.L, top, track.R, top + len), 2.0f);
}

// Lays out downwards with the cursor y, which the header and row lambdas share and advance. The
// style block is sized first and takes its height from the bottom; the banks get what remains and
// scroll if that is too little.
void VXPresetBrowser::drawSidebar_(IGraphics& g, const IRECT& b) {
  const float L = b.L, T = b.T, B = b.B;
  catRects.clear();
  styleRects.clear();
  g.FillRect(VXStyle::cBrowseSide, IRECT(L, T + kTitleH, L + kSidebarW, B));
  g.DrawLine(skin("frame", 160, 16, 18, 22), L + kSidebarW, T + kTitleH, L + kSidebarW, B);
  float y = T + 38;
  const auto header = [&](const char* label) {
    g.DrawText(text(10.0f, skin("highlight", 200, 120, 200, 255)), label, IRECT(L + 12, y, L + 182, y + 16));
    y += 18;
  };
  // Draws one entry and records its hit rectangle with a code: kBankAll, kBankFavorites or an
  // index into bankNames. The same code is compared with bankSel, so the order of the drawn rows
  // does not matter.
  const auto row = [&](const std::string& label, const std::string& count, bool selected, int code) {
    const IRECT r(L + 6, y, L + 184, y + 24);
    catRects.push_back({r, code});
    const bool hov = hover_(r);
    if (selected)
      g.FillRoundRect(accent().WithAlpha(235), r, 4.0f);
    else if (hov)
      g.FillRoundRect(skin("button", 255, 52, 54, 62), r, 4.0f);
    // The count is measured first, and the label is elided to what is left of the 162 between L +
    // 14 and L + 176, so a long bank name cannot run into its number.
    float room = 0.0f;
    if (!count.empty()) {
      const IText ct = text(10.0f, selected ? IColor(255, 30, 34, 40) : skin("text", 160, 150, 156, 172), EAlign::Far);
      room = widthOf(g, ct, count) + 6.0f;
      g.DrawText(ct, count.c_str(), IRECT(L + 14, y, L + 176, y + 24));
    }
    const IText lt = text(11.5f, selected ? IColor(255, 14, 17, 22) : skin("text", hov ? 245 : 205, 186, 190, 202));
    g.DrawText(lt, elide_(g, lt, label, 162.0f - room).c_str(), IRECT(L + 14, y, L + 176 - room, y + 24));
    y += kSideRowPitch;
  };

  header("BANKS");
  // The kInitKey favourite is counted on its own because the loop below matches only entries of
  // kind 0, by their path. Favourites listed in missingFavorites are shown as a separate number.
  int favCount = favorites.count(kInitKey) ? 1 : 0;
  for (const PresetEntry& r : allRows)
    if (r.kind == 0 && favorites.count(r.path)) ++favCount;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%d", static_cast<int>(allRows.size()));
  row("All Presets", buf, bankSel == kBankAll, kBankAll);
  if (missingFavorites.empty())
    std::snprintf(buf, sizeof(buf), "%d", favCount);
  else
    std::snprintf(buf, sizeof(buf), "%d (%d missing)", favCount, static_cast<int>(missingFavorites.size()));
  row("Favorites", buf, bankSel == kBankFavorites, kBankFavorites);
  const float bankTop = y;

  const int nStyles = static_cast<int>(styleList.size());
  // There are nStyles + 2 chips, counting "All" and "+ New", in two columns, rounded up. Five
  // styles make 7 chips and (5 + 3) / 2 = 4 rows.
  const int styleRows = (nStyles + 3) / 2;
  // The 56 covers the divider, the header and the margins. Four rows need 26 * 4 + 56 = 160, and
  // the row count computed further down is then (160 - 34) / 26, cut to 4, so all rows fit without
  // scrolling.
  const float need = kSideRowPitch * static_cast<float>(styleRows) + 56.0f;
  // The style block takes at most 55 percent of the height below the title bar, but not less than
  // kStyleMin. In a browser 600 high the cap is 0.55 * 570 = 313.5, so 30 styles, which need 472,
  // have to scroll.
  const float cap = std::max(kStyleMin, kStyleCapShare * (B - (T + kTitleH)));
  const float styleHeight = need < kStyleMin ? kStyleMin : std::min(need, cap);
  const float bankBottom = B - styleHeight - 10.0f;
  banksRegion = IRECT(L, T + kTitleH, L + kSidebarW, bankBottom);

  const int nBanks = static_cast<int>(bankNames.size());
  const int vb = std::max(1, static_cast<int>((bankBottom - bankTop) / kSideRowPitch));
  const int overflow = nBanks - vb;
  maxBankScroll = std::max(0, overflow);
  // Clamped on every frame, after the new maximum is known, because the window height or the
  // number of banks may have changed since the last scroll.
  bankScroll = std::clamp(bankScroll, 0, maxBankScroll);
  const int lastBank = std::min(bankScroll + vb, nBanks);
  for (int i = bankScroll; i < lastBank; ++i) {
    const std::size_t bi = static_cast<std::size_t>(i);
    // bankCounts may be shorter than bankNames; a bank without a count shows 0.
    std::snprintf(buf, sizeof(buf), "%d", bi < bankCounts.size() ? bankCounts[bi] : 0);
    row(bankNames[bi], buf, bankSel == i, i);
  }
  // Reset first, so that a bar from an earlier frame does not stay behind when all banks fit.
  bankBar = IRECT();
  if (overflow > 0) {
    const float yb = bankTop + kSideRowPitch * static_cast<float>(vb);
    std::snprintf(buf, sizeof(buf), "%d above / %d below", bankScroll, nBanks - lastBank);
    g.DrawText(text(9.5f, skin("text", 160, 186, 190, 202), EAlign::Center), buf, IRECT(L, yb, L + kSidebarW, yb + 14));
    bankBar = IRECT(L + 185, bankTop, L + 189, yb - 2);
    // scrollBarDrag tells which bar is held: 1 is the bank bar, 2 the style bar.
    drawSideBar_(g, bankBar, bankScroll, overflow, vb, nBanks, scrollBarDrag == 1);
  }

  // The cursor jumps to a fixed place under the bank area, so the style block stays put however
  // few banks were drawn.
  y = bankBottom + 6;
  g.DrawLine(skin("frame", 90, 96, 104, 124), L + 12, y, L + 178, y);
  y += 6;
  header("STYLE");
  const float stylesTop = y;
  styleArea = IRECT(L, stylesTop, L + kSidebarW, B);
  // The 14 kept free at the bottom is the height of the "rows above / below" line.
  const int vs = std::max(1, static_cast<int>((B - 14 - stylesTop) / kSideRowPitch));
  maxStyleScroll = std::max(0, styleRows - vs);
  styleScroll = std::clamp(styleScroll, 0, maxStyleScroll);
  newStyleChip = IRECT();
  styleBar = IRECT();
  const vxuserstyles::Store& us = vxuserstyles::store();
  const int nChips = nStyles + 2;
  for (int k = 0; k < nChips; ++k) {
    // Chips fill the grid row by row. With styleScroll = 1, chip k = 5 lands in visible row 5 / 2
    // - 1 = 1, column 1, and shows styleList[3]. Chips outside the visible rows are skipped and so
    // get no hit rectangle.
    const int rowIdx = k / 2 - styleScroll;
    if (rowIdx < 0 || rowIdx >= vs) continue;
    const int col = k % 2;
    const float x0 = L + 6 + kChipStep * static_cast<float>(col);
    const float y0 = stylesTop + kSideRowPitch * static_cast<float>(rowIdx);
    const IRECT r(x0, y0, x0 + kChipW, y0 + kChipH);
    std::string name;
    bool selected = false;
    if (k == 0) {
      // "All" is not a stored choice: it lights up when no style is selected. Its entry in
      // styleRects carries an empty name, while "+ New" is kept apart in newStyleChip.
      selected = selectedStyles.empty();
    } else if (k >= 2) {
      name = styleList[static_cast<std::size_t>(k - 2)];
      selected = selectedStyles.count(name) != 0;
    }
    const std::string label = k == 0 ? "All" : k == 1 ? "+ New" : name;
    const IText ct = text(10.0f, COLOR_WHITE);
    vxuilang::chip(g, r, elide_(g, ct, label, 78.0f).c_str(), selected, hover_(r), accent());
    // A thin bar marks styles found in the user's store. It is drawn in the accent colour and only
    // on chips that are not selected.
    if (k >= 2 && !selected && us.hasStyle(name)) g.FillRoundRect(accent(), IRECT(x0 + 3, y0 + 5, x0 + 5, r.B - 5), 1.0f);
    if (k == 1)
      newStyleChip = r;
    else
      styleRects.push_back({r, name});
  }
  if (styleRows > vs) {
    const float ys = stylesTop + kSideRowPitch * static_cast<float>(vs);
    std::snprintf(buf, sizeof(buf), "%d rows above / %d below", styleScroll, styleRows - vs - styleScroll);
    g.DrawText(text(9.5f, skin("text", 160, 186, 190, 202), EAlign::Center), buf, IRECT(L, ys, L + kSidebarW, ys + 14));
    styleBar = IRECT(L + 185, stylesTop, L + 189, ys - 4);
    drawSideBar_(g, styleBar, styleScroll, styleRows - vs, vs, styleRows, scrollBarDrag == 2);
  }
}

// Fills the space between the two side panes. It settles visibleRows, maxListScroll and listScroll
// before drawing rows, since both the row loop and the scroll bar depend on them.
void VXPresetBrowser::drawList_(IGraphics& g, const IRECT& b) {
  const float L = b.L, T = b.T, R = b.R, B = b.B;
  rowRects.clear();
  searchField = IRECT(L + 200, T + 38, R - 280, T + 64);
  g.FillRoundRect(VXD::dropFill, searchField, 4.0f);
  if (searchTyping)
    g.DrawRoundRect(accent(), searchField, 4.0f, nullptr, 1.4f);
  else if (hover_(searchField))
    g.DrawRoundRect(skin("frame", 170, 96, 100, 116), searchField, 4.0f, nullptr, 1.0f);
  else
    g.DrawRoundRect(VXD::dropEdge, searchField, 4.0f, nullptr, 1.0f);
  const IRECT textRect(searchField.L + 10, searchField.T, searchField.R - 10, searchField.B);
  // Drawn before the text so that the highlight lies beneath the letters.
  if (searchTyping) drawAllSelected_(g, text(12.5f, VXStyle::cWhite), searchText, textRect);
  if (!searchText.empty() || searchTyping)
    g.DrawText(text(12.5f, VXStyle::cWhite), (searchText + (searchTyping ? "_" : "")).c_str(), textRect);
  else
    g.DrawText(text(12.5f, skin("text", 120, 140, 145, 160)),
               "Search name, author, tags, description...  (click, then type)", textRect);
  clearSearchBtn = IRECT();
  if (!searchText.empty()) {
    clearSearchBtn = IRECT(R - 306, T + 40, R - 284, T + 62);
    g.DrawText(text(16.0f, hover_(clearSearchBtn) ? VXStyle::cWhite : skin("text", 200, 160, 166, 182), EAlign::Center),
               "\u00d7", clearSearchBtn);
  }

  const float s = L + 200, e = R - 288, w = e - s;
  // The first 42 of each row belong to the star and the play triangle; the other columns start at
  // shares of the full width. With s = 200 and w = 400 the columns start at 242, 384, 456 and 536.
  colStarts[0] = s + 42;
  colStarts[1] = s + 0.46f * w;
  colStarts[2] = s + 0.64f * w;
  colStarts[3] = s + 0.84f * w;
  static const char* const kCols[] = {"NAME", "STYLE", "AUTHOR", "DATE"};
  for (int c = 0; c < 4; ++c) {
    const float end = c < 3 ? colStarts[c + 1] : e;
    colCells[c] = IRECT(colStarts[c], T + 72, end, T + 94);
    const IRECT in(colCells[c].L + 6, colCells[c].T, colCells[c].R - 6, colCells[c].B);
    const IText ht = text(10.0f, c == sortColumn ? accent() : skin("text", hover_(colCells[c]) ? 235 : 170, 170, 176, 192));
    g.DrawText(ht, kCols[c], in);
    if (c == sortColumn) {
      const float x = colCells[c].L + 6 + widthOf(g, ht, kCols[c]) + 8, cy = colCells[c].MH();
      if (sortAscending)
        g.FillTriangle(accent(), x - 4, cy + 2.5f, x + 4, cy + 2.5f, x, cy - 3);
      else
        g.FillTriangle(accent(), x - 4, cy - 2.5f, x + 4, cy - 2.5f, x, cy + 3);
    }
  }
  g.DrawLine(skin("frame", 120, 96, 104, 124), s, T + 94, e, T + 94);

  const float rowsTop = T + 96, rowsBottom = B - 28;
  const int n = static_cast<int>(displayed.size());
  // Only whole rows count. With T = 0 and B = 600 the space is 572 - 96 = 476, and 476 / 24 gives
  // 19 rows. The minimum of 1 keeps a very low window from having none.
  visibleRows = std::max(1, static_cast<int>((rowsBottom - rowsTop) / kRowPitch));
  maxListScroll = std::max(0, n - visibleRows);
  // A new search or filter can shorten the list, so the old position is pulled back into range
  // before it is used as an index.
  listScroll = std::clamp(listScroll, 0, maxListScroll);
  const IText nameSel = text(12.5f, VXStyle::cWhite), nameRest = text(12.5f, skin("text", 255, 205, 212, 228));
  const IText small = text(11.0f, skin("text", 200, 160, 166, 184));
  const std::string current = currentKey_();
  for (int j = 0; j < visibleRows && listScroll + j < n; ++j) {
    // j is the row on screen and i the index into displayed. Both hoverRow and the entries in
    // rowRects use i, so they need no correction for scrolling.
    const int i = listScroll + j;
    const PresetEntry& row = displayed[static_cast<std::size_t>(i)];
    const float y0 = rowsTop + kRowPitch * static_cast<float>(j);
    const IRECT r(s, y0, e, y0 + kRowPitch - 1);
    const IRECT star(r.L + 2, r.T, r.L + 22, r.B);
    // Only entries of kind 0 have a play triangle; others store an empty rectangle.
    const IRECT play = row.kind == 0 ? IRECT(r.L + 22, r.T, r.L + 40, r.B) : IRECT();
    const std::string key = entryKey(row);
    const bool selected = key == selectedKey;
    const bool hovered = i == hoverRow;
    if (selected) {
      g.FillRoundRect(accent().WithAlpha(46), r, 3.0f);
      g.DrawRoundRect(accent(), r, 3.0f, nullptr, 1.2f);
    } else if (hovered) {
      g.FillRoundRect(skin("button", 255, 44, 46, 54), r, 3.0f);
    } else if (j % 2 == 1) {
      // Striping follows the screen row j, so the stripes stand still while the list scrolls.
      g.FillRect(skin("background", 255, 18, 20, 25), r);
    }
    // The preset the instrument plays now: a bar in the gap left of its row.
    if (key == current) g.FillRoundRect(accent(), IRECT(r.L - 6, r.T + 4, r.L - 3, r.B - 4), 1.5f);
    g.DrawText(text(14.0f, favorites.count(key) ? VXStyle::cGold : skin("text", 110, 120, 125, 140), EAlign::Center), "*",
               star);
    if (row.kind == 0) {
      const float cx = r.L + 31, cy = r.MH();
      const IColor pc = selected ? accent()
                        : inside(play, pointerX, pointerY) && !saveDlg.open && !styleDlg.open
                            ? skin("text", 255, 220, 226, 240)
                            : skin("text", hovered ? 170 : 90, 150, 156, 172);
      g.FillTriangle(pc, cx - 3.5f, cy - 5, cx - 3.5f, cy + 5, cx + 5, cy);
    }
    const IRECT nameCell(colStarts[0] + 6, r.T, colStarts[1] - 6, r.B);
    const IRECT styleCell(colStarts[1] + 6, r.T, colStarts[2] - 6, r.B);
    const IRECT authorCell(colStarts[2] + 6, r.T, colStarts[3] - 6, r.B);
    const IRECT dateCell(colStarts[3] + 6, r.T, e - 4, r.B);
    const IText& nt = selected ? nameSel : nameRest;
    g.DrawText(nt, elide_(g, nt, row.name, nameCell.W()).c_str(), nameCell);
    g.DrawText(small, elide_(g, small, styleOf_(row), styleCell.W()).c_str(), styleCell);
    g.DrawText(small, elide_(g, small, row.author, authorCell.W()).c_str(), authorCell);
    // The modification date wins, with the creation date as fallback. Only the first ten bytes are
    // shown; substr from 0 also accepts shorter or empty strings.
    g.DrawText(small, (row.modified.empty() ? row.created : row.modified).substr(0, kDateBytes).c_str(), dateCell);
    rowRects.push_back({r, star, i, play});
  }
  if (n == 0) {
    const std::string why = !searchText.empty() ? "No presets match \"" + searchText + "\""
                                                : "No presets in this bank or style";
    const IText nt = text(12.5f, skin("text", 200, 170, 176, 192), EAlign::Center);
    // The message contains the search text, which can be of any length, hence the elision.
    g.DrawText(nt, elide_(g, nt, why, e - s - 20).c_str(), IRECT(s, rowsTop + 24, e, rowsTop + 48));
    if (!searchText.empty())
      g.DrawText(text(10.5f, skin("text", 150, 150, 156, 172), EAlign::Center), "Esc clears the search",
                 IRECT(s, rowsTop + 48, e, rowsTop + 66));
  }
  if (visibleRows < n) {
    listTrack = IRECT(e + 6, rowsTop, e + 12, rowsBottom);
    g.FillRoundRect(vxskin::through("panel", VXD::surf(IColor(255, 22, 24, 30))), listTrack, 3.0f);
    const float h = listTrack.H();
    thumbLen = std::max(20.0f, h * static_cast<float>(visibleRows) / static_cast<float>(n));
    // The divisor is at least 1 because this branch requires visibleRows < n. With 19 of 100 rows
    // and a height of 476 the thumb is 90.4 long, and at listScroll = 81 it sits 385.6 down,
    // exactly at the end of the track.
    thumbTop = rowsTop + (h - thumbLen) * static_cast<float>(listScroll) / static_cast<float>(n - visibleRows);
    const bool hot = thumbDrag || inside(listTrack, pointerX, pointerY);
    g.FillRoundRect(accent().WithAlpha(hot ? 255 : 190), IRECT(listTrack.L, thumbTop, listTrack.R, thumbTop + thumbLen),
                    3.0f);
  } else {
    listTrack = IRECT();
    // With the track gone there is nothing left to drag, so a drag in progress ends here.
    thumbDrag = false;
    maxListScroll = 0;
  }
  std::string status = std::to_string(n) +
                       " presets   |   click / Up / Down: listen   |   triangle: play   |   double-click / Enter: load + "
                       "close   |   *: favorite   |   right-click: open folder";
  if (!statusText.empty()) status += "   |   " + statusText;
  // The limit counts bytes. The fixed help text is well below it, so what gets cut is the end of
  // statusText.
  if (status.size() > kStatusMax) status.resize(kStatusMax);
  g.DrawText(text(10.5f, skin("text", 130, 130, 140, 160)), status.c_str(), IRECT(L + 202, B - 22, R - 278, B - 4));
}

// Fills from both ends: name, author, style, tags and description run down from the top, while the
// facts and the Load button are pinned to the bottom. The description box ends above the facts, so
// long text is cut and does not overlap them.
void VXPresetBrowser::drawInfo_(IGraphics& g, const IRECT& b) {
  const float T = b.T, R = b.R, B = b.B;
  g.FillRect(VXStyle::cBrowseSide, IRECT(R - kInfoW, T + kTitleH, R, B));
  g.DrawLine(skin("frame", 160, 16, 18, 22), R - kInfoW, T + kTitleH, R - kInfoW, B);
  const IRECT inner(R - 256, T + 44, R - 14, B - 14);
  // Cleared before the early return, so no Load button remains to be hit when no preset is shown.
  loadBtn = IRECT();
  const int idx = infoIdx_();
  if (idx < 0) {
    g.DrawText(text(11.0f, skin("text", 140, 150, 156, 172), EAlign::Center), "Hover or select a preset", inner);
    return;
  }
  const PresetEntry& row = displayed[static_cast<std::size_t>(idx)];
  const float iw = inner.W();
  const IText nameT = text(16.0f, VXStyle::cWhite, EAlign::Near, EVAlign::Top);
  g.DrawText(nameT, elide_(g, nameT, row.name, iw).c_str(), IRECT(inner.L, inner.T, inner.R, inner.T + 22));
  const IText byT = text(11.0f, skin("text", 210, 170, 176, 192), EAlign::Near, EVAlign::Top);
  const std::string by = row.author.empty() ? std::string("Author unknown") : "by " + row.author;
  g.DrawText(byT, elide_(g, byT, by, iw).c_str(), IRECT(inner.L, inner.T + 24, inner.R, inner.T + 40));
  float y = inner.T + 46;
  const std::string style = styleOf_(row);
  if (!style.empty()) {
    const IText st = text(10.0f, IColor(255, 14, 17, 22), EAlign::Center);
    const float w = std::min(widthOf(g, st, style) + 20.0f, iw);
    const IRECT chipR(inner.L, y, inner.L + w, y + 20);
    g.FillRoundRect(accent().WithAlpha(235), chipR, 4.0f);
    g.DrawRoundRect(IColor(120, 15, 18, 24), chipR, 4.0f, nullptr, 1.0f);
    g.DrawText(st, style.c_str(), chipR);
    g.FillRoundRect(accent(), IRECT(chipR.L + 4, chipR.B - 2, chipR.R - 4, chipR.B - 0.5f), 1.0f);
    y += 28;
  }
  // Splits the comma-separated tags into pills that wrap over at most three lines; tags beyond
  // that are left out.
  if (!row.tags.empty()) {
    const IText tt = text(9.5f, skin("text", 230, 196, 202, 218), EAlign::Center);
    float x = inner.L;
    int lines = 1;
    std::size_t start = 0;
    bool stop = false;
    while (!stop) {
      const std::size_t comma = row.tags.find(',', start);
      std::string piece = row.tags.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const std::size_t a = piece.find_first_not_of(' ');
      // Trims spaces only: " warm pad " gives a = 1 and a last position of 8, so 8 characters,
      // "warm pad". Pieces that are empty, as between two adjacent commas, are skipped.
      piece = a == std::string::npos ? std::string() : piece.substr(a, piece.find_last_not_of(' ') - a + 1);
      if (!piece.empty()) {
        // Capping the width at iw lets even the longest tag fit on a fresh line. Only such capped
        // pills can have their text shortened below, since the others leave 14 for padding and
        // need 8.
        const float w = std::min(widthOf(g, tt, piece) + 14.0f, iw);
        if (x + w > inner.R) {
          y += 22;
          if (lines >= 3) {
            stop = true;
            continue;
          }
          ++lines;
          x = inner.L;
        }
        const IRECT pill(x, y, x + w, y + 18);
        g.FillRoundRect(skin("button", 255, 40, 44, 54), pill, 9.0f);
        g.DrawText(tt, elide_(g, tt, piece, w - 8).c_str(), pill);
        x += w + 5;
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    y += 28;
  }
  if (!row.desc.empty()) {
    drawWrapped_(g, text(11.0f, skin("text", 235, 200, 206, 220), EAlign::Near, EVAlign::Top), row.desc,
                 IRECT(inner.L, y, inner.R, inner.B - 96), 15.0f);
  } else if (row.kind == 0 && !row.hasMeta) {
    g.DrawText(text(10.0f, skin("text", 140, 150, 156, 172), EAlign::Near, EVAlign::Top),
               "No preset info (saved before preset metadata).", IRECT(inner.L, y, inner.R, y + 16));
  }
  float fy = inner.B - 92;
  const IText ft = text(9.5f, skin("text", 170, 150, 156, 172), EAlign::Near, EVAlign::Top);
  // An empty value takes no line, so the facts after it move up. Three lines of 15 from inner.B -
  // 92 end at inner.B - 47, clear of the Load button at inner.B - 30.
  const auto fact = [&](const char* label, const std::string& value) {
    if (value.empty()) return;
    g.DrawText(ft, elide_(g, ft, label + value, iw).c_str(), IRECT(inner.L, fy, inner.R, fy + 14));
    fy += 15;
  };
  fact("Created  ", row.created.substr(0, kDateBytes));
  fact("Modified ", row.modified.substr(0, kDateBytes));
  fact("Bank     ", row.kind == 1 ? std::string("(built-in)") : row.bank);
  loadBtn = IRECT(inner.L, inner.B - 30, inner.R, inner.B);
  vxuilang::button(g, loadBtn, "Load", hover_(loadBtn), 12.0f);
}

// Compares addresses, not contents: allSelected points at the text field that is wholly selected.
// Callers must pass the member itself, as drawList_ does with searchText; a copy with equal text
// would get no highlight.
void VXPresetBrowser::drawAllSelected_(IGraphics& g, const IText& style, const std::string& field, const IRECT& textBox) const {
  if (allSelected != &field || field.empty()) return;
  IRECT ink;
  // The highlight stops at the width of the box when the text is longer.
  const float w = std::min(g.MeasureText(style, field.c_str(), ink), textBox.W());
  const float h = std::min(textBox.H(), style.mSize + 6.0f);
  g.FillRect(accent().WithAlpha(110), IRECT(textBox.L - 1, textBox.MH() - h / 2, textBox.L + w + 1, textBox.MH() + h / 2));
}

// Gives the key that drawList_ compares with entryKey to mark the playing preset. A loaded file is
// known by its path; with no path, the name "Init" maps to kInitKey. An empty result means that
// the current sound cannot be tied to an entry.
std::string VXPresetBrowser::currentKey_() {
  Corvalith* plug = plug_();
  if (!plug) return {};
  const std::string path = vxface::presetPath(*plug);
  if (!path.empty()) return path;
  return vxface::presetName(*plug) == "Init" ? std::string(kInitKey) : std::string();
}
