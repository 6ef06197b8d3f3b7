// The wave browser's developer report: its state, categories and the cells
// wholly in view, for the script runner's WAVEBR.
#include <cstdio>

#include "app/EditorFace.h"
#include "framework/plugin/IParam.h"
#include "ui/browsers/VXWaveBrowser.h"

namespace {
// Size of the one buffer reused for each line; snprintf cuts a longer line instead of overrunning
// it.
constexpr std::size_t kLineBytes = 640;
constexpr int kMaxCellLines = 24;
} // namespace

// Reads what the last draws left in catRects, viewport and scroll, so the rectangles describe the
// browser as last painted. Closed, it returns the state line alone. Fields are separated by tabs,
// since names may contain spaces.
std::vector<std::string> VXWaveBrowser::DevReport() {
  std::vector<std::string> out;
  char buf[kLineBytes];
  const bool validCat = curCat >= 0 && curCat < static_cast<int>(categories.size());
  std::snprintf(buf, sizeof buf, "WAVEBR vis=%d\tcat=%d %s\tn=%d\tprev=%d\tfavs=%d", open ? 1 : 0, curCat,
                validCat ? categories[static_cast<std::size_t>(curCat)].c_str() : "?", static_cast<int>(visible.size()),
                auditionShape_(), static_cast<int>(favKeys.size()));
  out.emplace_back(buf);
  if (!open) return out;
  // Bounded by both lists, because catRects is filled by Draw and can be shorter than categories
  // until the next one.
  for (std::size_t i = 0; i < categories.size() && i < catRects.size(); ++i) {
    const iplug::igraphics::IRECT& r = catRects[i];
    std::snprintf(buf, sizeof buf, "WBCAT\ti=%d\tcount=%d\trect=%.1f,%.1f,%.1f,%.1f\tname=%s", static_cast<int>(i),
                  countIn_(static_cast<int>(i)), r.L, r.T, r.R, r.B, categories[i].c_str());
    out.emplace_back(buf);
  }
  int cur = -1;
  if (const iplug::igraphics::IGEditorDelegate* d = GetDelegate(); d && waveParam >= 0 && waveParam < d->NParams())
    cur = static_cast<int>(d->GetParam(waveParam)->Value());
  int lines = 0;
  for (int i : visible) {
    if (lines >= kMaxCellLines) break;
    const CellData& c = cells[static_cast<std::size_t>(i)];
    const float T = c.rect.T - scroll, B = c.rect.B - scroll;
    // A cell cut by either edge is left out and does not count towards the 24 lines. DrawGrid, in
    // contrast, paints partly visible cells.
    if (T < viewport.T || B > viewport.B) continue;
    // Here i is the index into cells, not the position in visible, and the rectangle is given with
    // the scroll already applied.
    std::snprintf(buf, sizeof buf,
                  "WBCELL\ti=%d\tshape=%d\tfav=%d\tcur=%d\tframes=%d\trect=%.1f,%.1f,%.1f,%.1f\tstar=%.1f,%.1f\t"
                  "play=%.1f,%.1f\tkey=%s\tname=%s",
                  i, c.shape, c.favorite ? 1 : 0, c.shape == cur ? 1 : 0, c.frames, c.rect.L, T, c.rect.R, B,
                  c.rect.L + 10.0f, B - 9.0f, c.rect.L + 26.0f, B - 9.0f, favKeyOf_(c.shape).c_str(), c.name.c_str());
    out.emplace_back(buf);
    ++lines;
  }
  return out;
}
