/*
 * Shows the panel in which a wave shape is picked for a parameter: a card of categories beside a
 * scrolling two-column grid of cells. Library entries become cells, the current category selects
 * the visible ones, and their layout gives the rectangles that hit testing and the grid share.
 * Show opens the panel at an anchor rectangle; a click on a cell sends its shape to the parameter
 * and closes the panel. A second control draws the grid, so that it can be redrawn alone, and asks
 * this one whether it needs to. Whenever the category or the cells change, updatePanelH_ has to
 * run before RelayoutVisible, because the card rectangles are derived from the heights it stores.
 */
#include "ui/browsers/VXWaveBrowser.h"

#include <algorithm>
#include <cmath>

#include "app/EditorFace.h"
#include "app/WaveLibrary.h"
#include "app/WtEditorPart.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "ui/browsers/FavoritesFile.h"
#include "ui/widgets/VXGLWaveShape3DShader.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// Both tables are indexed by oscillator, 0 to 2, and must stay in the same order: CommitSelection
// finds the index in the first and uses it in the second.
constexpr int kParamOsc[3] = {1, 60, 67};
constexpr int kParamSource[3] = {1015, 1016, 1017};
constexpr float kCatRowH = 28.0f, kCatPad = 16.0f;
constexpr float kMinGridH = 140.0f, kGridExtra = 28.0f;
constexpr float kCellGap = 8.0f, kGridLeft = 208.0f, kGridTop = 18.0f, kGridSideRoom = 248.0f;
constexpr float kRotateRate = 0.008f, kPitchLimit = 1.2f;
constexpr float kIconZone = 16.0f, kIconBand = 18.0f;

// Left and top edges belong to the rectangle, right and bottom ones do not, so a point on the edge
// shared by two cards hits only one of them.
bool Contains(const IRECT& r, float x, float y) {
  if (r.L == 0 && r.T == 0 && r.R == 0 && r.B == 0) return false;
  return x >= r.L && x < r.R && y >= r.T && y < r.B;
}

// Gives -1 for a parameter that is not in the table; CommitSelection then sends the value and
// leaves the wavetable editor and the source alone.
int OscOfParam(int param) {
  for (int o = 0; o < 3; ++o)
    if (kParamOsc[o] == param) return o;
  return -1;
}

} // namespace

VXWaveBrowser::CellData::CellData() = default;
VXWaveBrowser::CellData::~CellData() = default;
VXWaveBrowser::CellData::CellData(CellData&&) noexcept = default;
VXWaveBrowser::CellData& VXWaveBrowser::CellData::operator=(CellData&&) noexcept = default;

VXWaveBrowser::VXWaveBrowser(const IRECT& bounds)
    : IControl(bounds, kNoParameter), thumbs_(std::make_unique<vxapp::WaveThumbCache>()) {}

// The browser and its grid point at each other and either may be destroyed first, so each
// destructor clears the pointer the other holds. An overlay that is still entered is left here
// too.
VXWaveBrowser::~VXWaveBrowser() {
  if (registered) vxOverlayLeave(overlayGraphics, kOverlayTop);
  if (grid_) grid_->browser_ = nullptr;
}

void VXWaveBrowser::OnAttached() {
  IGraphics* g = GetUI();
  // An existing grid means this has run before; a second one would be drawn twice and lose the
  // back pointer of the first.
  if (!g || grid_) return;
  // Attached now, so it comes right after the browser in the drawing order.
  grid_ = new VXWaveBrowserGrid(*this);
  grid_->SetParent(this);
  g->AttachControl(grid_);
  grid_->Hide(true);
}

namespace {

// A design-unit edge moved outwards (down for a left or top edge, up for a
// right or bottom one) by at most kGridBleed onto a device-pixel boundary
// that survives the framework's own rounding of a redrawn area, so that the
// grid, when it alone is redrawn, covers the whole redrawn area.
constexpr float kGridBleed = 3.0f;

// Example for a low edge: v = 10.3 at scale 1.5 is pixel 15.45, floored to 15, which is 10.0 in
// design units; 10.0 maps back to pixel 15, so 10.0 is returned. A scale that is zero, negative or
// not a number returns v as it is.
float SnapEdge(float v, float scale, bool low) {
  if (!(scale > 0.0f)) return v;
  const auto back = [scale, low](float f) {
    const float px = low ? std::floor(f * scale) : std::ceil(f * scale);
    return static_cast<float>(static_cast<double>(px) / static_cast<double>(scale));
  };
  const int first = static_cast<int>(low ? std::floor(v * scale) : std::ceil(v * scale));
  const int steps = static_cast<int>(std::ceil(kGridBleed * scale));
  // Walks outwards one device pixel at a time; at scale 1.5 the bleed of 3 units allows ceil(4.5)
  // = 5 steps beyond the first pixel.
  for (int i = 0; i <= steps; ++i) {
    const int k = low ? first - i : first + i;
    const float f = static_cast<float>(static_cast<double>(k) / static_cast<double>(scale));
    // Rounding to float can put a candidate slightly inside v, which would uncover a strip of the
    // area, or beyond the bleed; both are passed over.
    if (low ? (f > v || f < v - kGridBleed) : (f < v || f > v + kGridBleed)) continue;
    // The boundary is accepted only if converting it to pixels and back does not push it further
    // out, which would make the redrawn area larger than the grid.
    if (low ? back(f) >= f : back(f) <= f) return f;
  }
  return v;
}

} // namespace

// Keeps the grid control in step with the viewport and with open, so it has to run after either
// changes; RelayoutVisible and Dismiss both end up here.
void VXWaveBrowser::placeGrid_() {
  if (!grid_) return;
  if (!open) {
    grid_->Hide(true);
    return;
  }
  const IGraphics* g = GetUI();
  const float s = g ? g->GetDrawScale() : 1.0f;
  const IRECT r(SnapEdge(viewport.L, s, true), SnapEdge(viewport.T, s, true), SnapEdge(viewport.R, s, false),
                SnapEdge(viewport.B, s, false));
  const IRECT& now = grid_->GetRECT();
  if (now.L != r.L || now.T != r.T || now.R != r.R || now.B != r.B) grid_->SetRECT(r);
  grid_->Hide(false);
}

// Shapes outside the listed ranges, such as 70, 77 or a negative number, fall through to 6. Shape
// 65 gives 2.
int VXWaveBrowser::categoryNumber(int shape) {
  if ((shape >= 0 && shape <= 23) || (shape >= 67 && shape <= 69)) return 1;
  if ((shape >= 24 && shape <= 31) || (shape >= 64 && shape <= 66)) return 2;
  if (shape >= 32 && shape <= 47) return 3;
  if (shape >= 48 && shape <= 63) return 4;
  if (shape >= 71 && shape <= 76) return 5;
  return 6;
}

// categoryNumber yields 1 to 6, so the empty name at index 0 only keeps the numbers and the names
// aligned.
const char* VXWaveBrowser::defaultCategory(int shape) {
  static constexpr const char* kNames[7] = {"", "STANDARD", "SIGNATURE", "CINEMATIC", "ORCHESTRA", "GRANULAR", "USER"};
  return kNames[categoryNumber(shape)];
}

// ---- the model ----------------------------------------------------------------------------

void VXWaveBrowser::RebuildCells() {
  RebuildCellsFrom(vxapp::waveLibraryEntries());
  // Show and IsDirty compare this serial with the scanner's to learn that the cells are out of
  // date.
  builtSerial = vxapp::WaveLibraryScanner::get().changeSerial();
}

// Replaces all cells, so indices into cells held from before no longer name the same wave. The old
// renderers are moved to retired first and thus outlive their cells.
void VXWaveBrowser::RebuildCellsFrom(const std::vector<vxapp::WaveEntry>& entries) {
  for (CellData& c : cells)
    if (c.renderer) retired.push_back(std::move(c.renderer));
  cells.clear();
  thumbs_->clear();
  for (const vxapp::WaveEntry& e : entries) {
    if (e.name.empty() || e.shape == vxapp::kEditorLiveShape || e.missing) continue;
    CellData c;
    c.shape = e.shape;
    c.catNum = categoryNumber(e.shape);
    c.category = e.category.empty() ? defaultCategory(e.shape) : e.category;
    c.name = e.name;
    // Favourites are stored and matched by this key. An entry without one gets a key made from its
    // name: "Sine" becomes "builtin/Sine".
    c.key = e.key.empty() ? "builtin/" + e.name : e.key;
    cells.push_back(std::move(c));
  }
  // inCategory_ relies on these two standing at index 0 and 1; the categories found in the library
  // follow from index 2, in order of first appearance.
  categories = {"All", "Favorites"};
  for (const CellData& c : cells)
    if (std::find(categories.begin() + 2, categories.end(), c.category) == categories.end())
      categories.push_back(c.category);
  applyFavs_();
  // The selection is kept as an index; one that lies beyond the new list falls back to "All".
  if (curCat < 0 || curCat >= static_cast<int>(categories.size())) curCat = 0;
  RelayoutVisible();
}

bool VXWaveBrowser::inCategory_(const CellData& c, int category) const {
  if (category == 0) return true;
  if (category == 1) return c.favorite;
  if (category >= 2 && category < static_cast<int>(categories.size())) return c.category == categories[static_cast<std::size_t>(category)];
  return false;
}

int VXWaveBrowser::countIn_(int category) const {
  int n = 0;
  for (const CellData& c : cells) n += inCategory_(c, category) ? 1 : 0;
  return n;
}

// Eight categories make a category card of 8 * 28 + 16 = 240. The grid card grows with its rows,
// an odd last cell counting as a full row, from at least 140 up to the larger of the category card
// and kPanelH; what does not fit is scrolled.
void VXWaveBrowser::updatePanelH_() {
  catCardH = static_cast<float>(categories.size()) * kCatRowH + kCatPad;
  const int n = countIn_(curCat);
  const float wanted = std::ceil(static_cast<float>(n) / 2.0f) * kRowPitch + kGridExtra;
  const float cap = catCardH > kPanelH ? catCardH : kPanelH;
  gridCardH = wanted < kMinGridH ? kMinGridH : std::min(cap, wanted);
  panelH = std::max(catCardH, gridCardH);
}

// The panel hangs below the anchor and flips above it when it would pass the bottom. With bounds
// from 0 to 600, an anchor from 400 to 420 and a height of 240, 660 is too low, so the top becomes
// 160. It is also shifted left to stay within the right edge, and the top and left limits win when
// there is no room.
IRECT VXWaveBrowser::catCardRect() const {
  const IRECT& b = GetRECT();
  const float h = std::min(b.H(), panelH);
  float top = anchor.B;
  if (top + h > b.B) top = anchor.T - h;
  top = std::max(b.T, top);
  const float w = std::min(b.W(), kPanelW);
  float left = anchor.L;
  if (anchor.L + w > b.R) left = b.R - w;
  left = std::max(b.L, left);
  return {left, top, left + kCatW, top + std::min(h, catCardH)};
}

// Derived from the category card, so both cards flip and shift together.
IRECT VXWaveBrowser::gridCardRect() const {
  const IRECT cat = catCardRect();
  const float w = std::min(GetRECT().W(), kPanelW);
  const float h = std::min(GetRECT().H(), panelH);
  return {cat.L + kCatW, cat.T, cat.L + w, cat.T + std::min(h, gridCardH)};
}

// The cell rectangles are stored without the scroll offset; code that compares them with the
// pointer subtracts scroll itself. Scrolling therefore needs no new layout.
void VXWaveBrowser::RelayoutVisible() {
  visible.clear();
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (inCategory_(cells[i], curCat)) visible.push_back(static_cast<int>(i));
  const IRECT cat = catCardRect();
  const float w = std::min(GetRECT().W(), kPanelW);
  // The side room of 248 is the 208 left of the grid, the gap of 8 and the 32 at the right, so the
  // second column ends exactly at the viewport's right edge. A panel 640 wide gives cells 196 wide
  // and 129.36 high.
  const float cw = (w - kGridSideRoom) / 2.0f;
  const float ch = std::min(150.0f, 0.66f * cw);
  for (std::size_t k = 0; k < visible.size(); ++k) {
    const float left = cat.L + kGridLeft + (cw + kCellGap) * static_cast<float>(k % 2);
    const float top = cat.T + kGridTop + (ch + kCellGap) * static_cast<float>(k / 2);
    cells[static_cast<std::size_t>(visible[k])].rect = IRECT(left, top, left + cw, top + ch);
  }
  const int rows = static_cast<int>((visible.size() + 1) / 2);
  // The last row has no gap below it: five cells make three rows and 3 * (ch + 8) - 8.
  contentH = visible.empty() ? 0.0f : (ch + kCellGap) * static_cast<float>(rows) - kCellGap;
  viewport = gridCardRect().GetPadded(18.0f, 18.0f, -32.0f, -18.0f);
  placeGrid_();
}

// Returns an index into cells, not into visible. The viewport is tested first, so the part of a
// row that is scrolled out of sight cannot be hit.
int VXWaveBrowser::HitTestCell(float x, float y) const {
  if (!Contains(viewport, x, y)) return -1;
  for (int i : visible) {
    const IRECT r = cells[static_cast<std::size_t>(i)].rect.GetTranslated(0.0f, -scroll);
    if (Contains(r, x, y)) return i;
  }
  return -1;
}

// Returns 1 for the favourite icon, 2 for the audition icon and 0 for neither. They share a strip
// 18 high at the cell's bottom left: from L + 2 to L + 18 is the first, from there to L + 34 the
// second. A cell of -1, the miss of HitTestCell, is accepted.
int VXWaveBrowser::iconAt_(int cell, float x, float y) const {
  if (cell < 0 || cell >= static_cast<int>(cells.size())) return 0;
  const IRECT& r = cells[static_cast<std::size_t>(cell)].rect;
  const float L = r.L, B = r.B - scroll;
  if (y < B - kIconBand || y >= B) return 0;
  if (x >= L + 2.0f && x < L + 2.0f + kIconZone) return 1;
  if (x >= L + 2.0f + kIconZone && x < L + 2.0f + 2.0f * kIconZone) return 2;
  return 0;
}

// ---- opening and closing -------------------------------------------------------------------

void VXWaveBrowser::Show(int param, const IRECT& at) {
  waveParam = param;
  anchor = at;
  // The rescan runs on the scanner's worker, and only when a library folder
  // changed; its result comes back through IsDirty.
  vxapp::WaveLibraryScanner& scanner = vxapp::WaveLibraryScanner::get();
  scanner.request();
  if (cells.empty() || builtSerial != scanner.changeSerial()) RebuildCells();
  // Read again at each opening, since another editor may have written the file in the meantime.
  loadFavs_();
  applyFavs_();
  if (const IGEditorDelegate* d = GetDelegate(); d && param >= 0 && param < d->NParams()) {
    const int shape = static_cast<int>(d->GetParam(param)->Value());
    std::string cat = vxapp::waveShapeCategory(shape);
    if (cat.empty()) cat = defaultCategory(shape);
    // Opens on the category of the parameter's current wave, and on "All" when no cell has that
    // category. Without a valid parameter the last category stays.
    curCat = 0;
    for (std::size_t i = 2; i < categories.size(); ++i)
      if (categories[i] == cat) {
        curCat = static_cast<int>(i);
        break;
      }
  }
  scroll = 0.0f;
  open = true;
  // Show can be called while the panel is open; the flag keeps one enter for one leave.
  if (!registered) {
    overlayGraphics = GetUI();
    if (overlayGraphics) vxOverlayEnter(overlayGraphics, kOverlayTop);
    registered = true;
  }
  hoverCell = -1;
  updatePanelH_();
  RelayoutVisible();
  SetDirty(false);
}

// While closed, the control lets the mouse through to whatever lies under its bounds.
bool VXWaveBrowser::IsHit(float x, float y) const { return open && IControl::IsHit(x, y); }

void VXWaveBrowser::Dismiss() {
  if (IGraphics* g = GetUI()) g->NoteOverlayClosed();
  if (auto* plug = vxface::instrument(GetDelegate()); plug && vxface::wavePreviewShape(*plug) >= 0) vxface::wavePreviewStop(*plug);
  if (registered) {
    vxOverlayLeave(overlayGraphics, kOverlayTop);
    overlayGraphics = nullptr;
    registered = false;
  }
  // Has to be cleared before placeGrid_, which hides the grid only when the panel is closed.
  open = false;
  paintedArea_ = IRECT();
  placeGrid_();
  hoverCell = -1;
  rotating = -1;
  thumbDrag = false;
  SetDirty(false);
  // The panel covered other controls, so all of them are redrawn where it stood.
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

// The tag is the oscillator, clamped to 0 to 2, so a tag of 7 opens the panel for parameter 67.
// The data is taken as the anchor only if it has exactly the size of a rectangle; otherwise a
// fixed one is used.
void VXWaveBrowser::OnMsgFromDelegate(int msgTag, int dataSize, const void* data) {
  const int osc = std::clamp(msgTag, 0, 2);
  IRECT at(20, 120, 320, 212);
  if (data && dataSize == static_cast<int>(sizeof(IRECT))) at = *static_cast<const IRECT*>(data);
  Show(kParamOsc[osc], at);
}

// Sends the shape and, for an oscillator, drops its edited table, so the chosen wave is not left
// beside an old edit. The parameter changes share one gesture set, which is ended once at the end.
void VXWaveBrowser::CommitSelection(int shape) {
  auto* plug = vxface::instrument(GetDelegate());
  if (!plug || waveParam < 0 || waveParam >= vxface::paramCount(*plug)) return;
  vxgesture::Set set;
  vxSendPlain(*this, waveParam, shape, &set);
  const int osc = OscOfParam(waveParam);
  if (osc >= 0) {
    vxwtl::EditStore& store = vxface::wtEditor(*plug).store();
    {
      // The table and its committed flag change under one lock, so no other holder of the mutex
      // sees one without the other. The lock is released before the source is sent.
      std::lock_guard<std::mutex> lock(store.mutex);
      store.table[static_cast<std::size_t>(osc)].clear();
      store.committed[static_cast<std::size_t>(osc)] = false;
    }
    const int source = static_cast<int>(vxface::param(*plug, kParamSource[osc])->Value());
    // A sample source becomes its wavetable counterpart, so the chosen wave sounds.
    if (source == 1 || source == 3 || source == 5) vxSendPlain(*this, kParamSource[osc], source - 1, &set);
  }
  set.endAll();
}

// ---- audition and favourites ---------------------------------------------------------------

int VXWaveBrowser::auditionShape_() const {
  const auto* plug = vxface::instrument(GetDelegate());
  return plug ? vxface::wavePreviewShape(*plug) : -1;
}

// A second click on the shape being auditioned stops it; a click on another cell starts that one
// without a stop in between.
void VXWaveBrowser::togglePreview_(int cell) {
  auto* plug = vxface::instrument(GetDelegate());
  if (!plug || cell < 0 || cell >= static_cast<int>(cells.size())) return;
  const int shape = cells[static_cast<std::size_t>(cell)].shape;
  if (vxface::wavePreviewShape(*plug) == shape)
    vxface::wavePreviewStop(*plug);
  else
    vxface::wavePreviewStart(*plug, shape);
  SetDirty(false);
}

std::string VXWaveBrowser::favPath_() const { return vxprefs::joinRoot(kFavFile); }

// A shape that has no cell gets its key from the library instead.
std::string VXWaveBrowser::favKeyOf_(int shape) const {
  for (const CellData& c : cells)
    if (c.shape == shape) return c.key;
  return vxapp::waveShapeKey(shape);
}

void VXWaveBrowser::loadFavs_() { favKeys = vxfav::readList(favPath_()); }

// The favorite flag of a cell is a copy of what favKeys says, so this must follow each change of
// the cells or of the keys.
void VXWaveBrowser::applyFavs_() {
  for (CellData& c : cells)
    c.favorite = std::find(favKeys.begin(), favKeys.end(), c.key) != favKeys.end();
}

bool VXWaveBrowser::saveFavs_() const { return vxfav::writeList(favPath_(), favKeys); }

void VXWaveBrowser::toggleFav_(int cell) {
  if (cell < 0 || cell >= static_cast<int>(cells.size())) return;
  // The file is read again first, so what other editors wrote meanwhile stays.
  vxfav::toggle(favPath_(), favKeyOf_(cells[static_cast<std::size_t>(cell)].shape), favKeys);
  applyFavs_();
  // In the favourites view the cell may have to disappear, which moves the others: the panel is
  // sized and laid out again, and the hover is taken from the last pointer position.
  if (curCat == 1) {
    updatePanelH_();
    RelayoutVisible();
    rehover_();
  }
  SetDirty(false);
}

// ---- input ---------------------------------------------------------------------------------

void VXWaveBrowser::rehover_() { hoverCell = HitTestCell(lastX, lastY); }

// Centres the thumb on y. With a track from 100 to 300, a thumb of 40 and 200 to scroll, y = 200
// gives (200 - 20 - 100) / 160 = 0.5 and a scroll of 100. The lower limit of 1 prevents a division
// by zero when the thumb fills the track.
void VXWaveBrowser::jumpScroll_(float y) {
  const float range = std::max(0.0f, contentH - viewport.H());
  scroll = range * std::clamp((y - thumbH / 2.0f - track.T) / std::max(1.0f, track.H() - thumbH), 0.0f, 1.0f);
}

void VXWaveBrowser::OnMouseOver(float x, float y, const IMouseMod&) {
  if (!open) return;
  lastX = x;
  lastY = y;
  const int cell = HitTestCell(x, y);
  const int icon = iconAt_(cell, x, y);
  if (cell != hoverCell || icon != hoverIcon) {
    hoverCell = cell;
    hoverIcon = icon;
    SetDirty(false);
  }
}

void VXWaveBrowser::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (!open) return;
  if (mod.R) {
    const int cell = HitTestCell(x, y);
    // Only a cell with at least two frames can be turned; pollThumb_ sets the count when the
    // thumbnail arrives.
    if (cell >= 0 && cells[static_cast<std::size_t>(cell)].frames >= 2) {
      rotating = cell;
      lastX = x;
      lastY = y;
    }
    return;
  }
  if (Contains(track, x, y)) {
    // A press on the thumb leaves the scroll position until the first drag; a press elsewhere on
    // the track jumps there at once.
    if (y >= thumbTop && y <= thumbTop + thumbH) {
      thumbDrag = true;
    } else {
      jumpScroll_(y);
      rehover_();
    }
    SetDirty(false);
    return;
  }
  for (std::size_t i = 0; i < catRects.size(); ++i)
    if (Contains(catRects[i], x, y)) {
      if (static_cast<int>(i) != curCat) {
        curCat = static_cast<int>(i);
        scroll = 0.0f;
        updatePanelH_();
        RelayoutVisible();
        SetDirty(false);
      }
      return;
    }
  const int cell = HitTestCell(x, y);
  if (cell >= 0) {
    const int icon = iconAt_(cell, x, y);
    if (icon == 2) {
      togglePreview_(cell);
    } else if (icon == 1) {
      toggleFav_(cell);
    } else {
      CommitSelection(cells[static_cast<std::size_t>(cell)].shape);
      Dismiss();
    }
    return;
  }
  // A click on an empty part of either card keeps the panel open; one outside both closes it.
  if (Contains(catCardRect(), x, y) || Contains(gridCardRect(), x, y)) return;
  Dismiss();
}

void VXWaveBrowser::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  if (!open) return;
  if (rotating >= 0 && rotating < static_cast<int>(cells.size())) {
    CellData& c = cells[static_cast<std::size_t>(rotating)];
    // The movement is measured from lastX and lastY, which OnMouseDown set. 100 units to the right
    // add 0.8 to the yaw, which has no limit; the pitch stops at 1.2 either way, 150 units from
    // level.
    c.yaw += (x - lastX) * kRotateRate;
    c.pitch = std::clamp(c.pitch - (y - lastY) * kRotateRate, -kPitchLimit, kPitchLimit);
    lastX = x;
    lastY = y;
    SetDirty(false);
  } else if (thumbDrag) {
    jumpScroll_(y);
    lastX = x;
    lastY = y;
    rehover_();
    SetDirty(false);
  }
}

void VXWaveBrowser::OnMouseUp(float, float, const IMouseMod&) {
  if (rotating >= 0) {
    rotating = -1;
    SetDirty(false);
  }
  if (thumbDrag) {
    thumbDrag = false;
    SetDirty(false);
  }
}

void VXWaveBrowser::OnMouseWheel(float x, float y, const IMouseMod&, float d) {
  // Content that fits is not scrolled; it would also give the clamp below an upper limit under its
  // lower one, which std::clamp does not allow.
  if (!open || !(contentH > viewport.H())) return;
  scroll = std::clamp(scroll - kWheelStep * d, 0.0f, contentH - viewport.H());
  hoverCell = HitTestCell(x, y);
  SetDirty(false);
}

bool VXWaveBrowser::IsDirty() {
  // While closed, a finished rescan is left for the next Show to pick up.
  if (!open) return false;
  // A rescan that finished with changes: the cells follow on this thread.
  if (builtSerial != vxapp::WaveLibraryScanner::get().changeSerial()) {
    RebuildCells();
    // RebuildCells has already laid out the cells, but with the old panel heights, so the size is
    // updated and the layout repeated.
    updatePanelH_();
    RelayoutVisible();
    return true;
  }
  return IControl::IsDirty();
}

// Covers what changes in the grid alone: the auditioned shape, paints still waiting, and
// thumbnails that arrived. Arrivals are taken only while placeholders are shown.
bool VXWaveBrowser::GridDirty() {
  if (!open) return false;
  if (auditionShape_() != lastAudition) return true;
  if (paintsWaiting > 0) return true;
  return placeholders > 0 && thumbs_->takeArrivals();
}

VXWaveBrowserGrid::VXWaveBrowserGrid(VXWaveBrowser& browser) : IControl(IRECT(), kNoParameter), browser_(&browser) {
  // The grid lies over the browser; ignoring the mouse lets the browser handle clicks on the
  // cells.
  SetIgnoreMouse(true);
}

VXWaveBrowserGrid::~VXWaveBrowserGrid() {
  if (browser_) browser_->grid_ = nullptr;
}

bool VXWaveBrowserGrid::IsDirty() {
  // Read before the browser is asked, so the base class's check runs even when GridDirty answers
  // true.
  const bool own = IControl::IsDirty();
  return (browser_ && browser_->GridDirty()) || own;
}

void VXWaveBrowserGrid::Draw(IGraphics& g) {
  if (browser_) browser_->DrawGrid(g);
}

// Returns false until the cache has the thumbnail; after that the cell keeps it and the cache is
// not asked again. Copying the frame count is what makes the cell turnable.
bool VXWaveBrowser::pollThumb_(CellData& cell) {
  if (cell.thumb) return true;
  cell.thumb = thumbs_->find(cell.shape);
  if (!cell.thumb) return false;
  cell.frames = cell.thumb->frames;
  return true;
}
