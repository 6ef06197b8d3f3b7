/*
 * Runs a scrolling list of modulation routes: its layout, hit tests, mouse edits, menus and preset
 * files. The rows come in two runs, first the oscillator-to-filter switches that are on, then the
 * instrument's extra slots. Handlers find a row with hitRow and read it afresh with readRow,
 * because the instrument holds the data and row numbers shift when a switch or slot comes or goes.
 * Edits of a slot go through vxface, while a switch is changed as a host parameter. A menu's
 * choice comes back in OnPopupMenuSelection, which relies on the row stored when the menu was
 * opened.
 */
#include "ui/mod/ModMatrixList.h"
#include "ui/widgets/VXSaveFailure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "engine/core/ModIds.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr int kButtons = 4;
// Left and right edges measured from the list's left side, in the order OnMouseDown handles them:
// add, save, load, clear.
constexpr float kButtonX[kButtons][2] = {{6, 130}, {136, 232}, {238, 334}, {340, 436}};
// Depth change per pixel dragged: 100 pixels move it by 0.75, or by 0.15 with Shift held.
constexpr float kDepthStep = 0.0075f, kDepthStepFine = 0.0015f;
constexpr float kWheelStep = 72.0f;
// Tags of the depth menu: 1000 is no source, 1000 + s is source s, and 2000 + i is entry i of
// kDepthAmounts. The selection handler tells them apart by range, so the source ids must stay
// below 1000.
constexpr int kDepthModBase = 1000, kDepthAmountBase = 2000;
constexpr int kDepthAmounts[] = {-100, -50, -25, 25, 50, 75, 100};
constexpr int kNumDepthAmounts = 7;
// The stored value for a slot without a curve; readRow turns it into -1.
constexpr std::uint8_t kNoRemap = 255;
constexpr int kRemapCurves = 16;

// Polarity switches of the sources that have one: LFO and random sources
// are bipolar at 0 ("Bi"), envelopes at anything but 0 ("Bipolar").
struct PolaritySwitch {
  int source, param;
  bool bipolarAtZero;
};
constexpr PolaritySwitch kPolarity[] = {
    {1, 1093, true},   {2, 1094, true},   {9, 1095, true},   {10, 1096, true},  {52, 1224, true},
    {53, 1238, true},  {54, 1252, true},  {55, 1266, true},  {33, 1080, true},  {34, 1081, true},
    {35, 1172, true},  {36, 1173, true},  {11, 936, false},  {3, 937, false},   {4, 938, false},
    {37, 939, false},  {38, 940, false},  {39, 941, false}};

// Oscillators whose destinations read the wavetable: phase, feedback,
// spectral morph and the three spectral warps; source and granular mix.
struct WtReads {
  int dests[6];
  int sourceParam, granMixParam;
};
constexpr WtReads kWtReads[3] = {{{27, 394, 528, 531, 532, 533}, 1015, 27},
                                 {{28, 441, 529, 534, 535, 536}, 1016, 18},
                                 {{29, 448, 530, 537, 538, 539}, 1017, 19}};

bool IsFilterEnv(int s) { return s == vxnode::modsrc::kF1Env || s == vxnode::modsrc::kF2Env || s == vxnode::modsrc::kF3Env; }

} // namespace

namespace vxoscread {

// Finds the oscillator that owns the destination and judges by its source kind and granular mix.
// Destination 394 belongs to the first entry, so parameters 1015 and 27 decide: kind 3 gives true
// at any mix, kind 0 only from a mix of 0.9999. An unlisted destination or a missing parameter
// gives false.
bool routeDeadNoWtRead(const Corvalith* plug, int dest) {
  if (!plug || dest <= 0) return false;
  for (const WtReads& o : kWtReads) {
    if (std::find(std::begin(o.dests), std::end(o.dests), dest) == std::end(o.dests)) continue;
    const iplug::IParam* src = vxface::param(*plug, o.sourceParam);
    const iplug::IParam* mix = vxface::param(*plug, o.granMixParam);
    if (!src || !mix) return false;
    const int kind = static_cast<int>(src->Value());
    return kind == 1 || kind == 3 || kind == 5 || static_cast<float>(mix->Value()) >= 0.9999f;
  }
  return false;
}

} // namespace vxoscread

VXModMatrixList::VXModMatrixList(const IRECT& bounds, Corvalith* plug) : IControl(bounds), mPlug(plug) {}

// The list owns the last picker that showPicker made for it.
VXModMatrixList::~VXModMatrixList() { delete mPicker; }

// Oscillators count from 0 but filters from 1, so (1, 3) gives 343. Values out of range are
// clamped to the nearest valid one.
int VXModMatrixList::bindParam(int osc, int filter) {
  static constexpr int kBind[3][3] = {{327, 330, 342}, {328, 331, 343}, {329, 332, 344}};
  return kBind[std::clamp(osc, 0, 2)][std::clamp(filter, 1, 3) - 1];
}

// Decides whether a click on the stereo cell does anything: OnMouseDown ignores it for other
// destinations.
bool VXModMatrixList::stereoCapableDest(int dest) {
  return dest == vxnode::moddst::kFilter1Cutoff || dest == 4 || dest == 32 || dest == 36;
}

const char* VXModMatrixList::srcLabel(int source) { return vxModSrcLabel(source); }

const char* VXModMatrixList::dstLongLabel(int dest) {
  return vxnode::modDestLabel(std::clamp(dest, 0, vxnode::kNumModDests - 1));
}

// True when the source already swings both ways by itself, either by its nature or because its
// polarity switch says so. Source 1 is bipolar while parameter 1093 is 0, whereas source 11 is
// bipolar while parameter 936 is not 0. Sources without a switch, and switches that cannot be
// read, count as unipolar.
bool VXModMatrixList::srcInertBipolarFor(const Corvalith* plug, int source) {
  if (vxnode::isBipolarModSource(source)) return true;
  if (!plug || source > 69) return false;
  for (const PolaritySwitch& p : kPolarity) {
    if (p.source != source) continue;
    const iplug::IParam* param = vxface::param(*plug, p.param);
    if (!param) return false;
    const int v = static_cast<int>(param->Value());
    return p.bipolarAtZero ? v == 0 : v != 0;
  }
  return false;
}

bool VXModMatrixList::routeDead(const Corvalith* plug, int source, int dest, float depth, int depthModSource) {
  const bool perVoice = vxnode::isPerVoiceMappableDest(dest);
  if (IsFilterEnv(source) && !perVoice) return true;
  // A filter envelope as depth source rules the route out only when the fixed depth is exactly 0;
  // with a depth of 0.3 this test lets the route through.
  if (IsFilterEnv(depthModSource) && depth == 0.0f && !perVoice) return true;
  return vxoscread::routeDeadNoWtRead(plug, dest);
}

// The order, by oscillator and then by filter, is also the order of the first rows in the list.
void VXModMatrixList::bindsOf(const iplug::IEditorDelegate* dlg, std::vector<FiltBind>& out) {
  out.clear();
  if (!dlg) return;
  for (int osc = 0; osc < 3; ++osc)
    for (int f = 1; f <= 3; ++f) {
      const int p = bindParam(osc, f);
      // The count is checked first, so a delegate with fewer parameters simply yields no row.
      const iplug::IParam* param = p < dlg->NParams() ? dlg->GetParam(p) : nullptr;
      if (param && param->GetNormalized() >= 0.5) out.push_back({osc, f, p});
    }
}

// Refills mBinds on every call and returns a reference to it. rowCount and readRow call this too,
// so a reference held across them sees the new contents.
const std::vector<VXModMatrixList::FiltBind>& VXModMatrixList::activeBinds() {
  bindsOf(GetDelegate(), mBinds);
  return mBinds;
}

int VXModMatrixList::rowCount() {
  return static_cast<int>(activeBinds().size()) + (mPlug ? vxface::extraModSlotCount(*mPlug) : 0);
}

// Returns a snapshot that does not follow later edits. With two switches on, row 3 is extra slot
// 1. A negative row gives a default Row, but a row past the last slot still comes back with
// isExtra set, which is why the write methods compare extraIdx with the slot count again.
VXModMatrixList::Row VXModMatrixList::readRow(int row) {
  Row r;
  const int binds = static_cast<int>(activeBinds().size());
  if (row < binds) {
    if (row < 0) return r;
    const FiltBind& b = mBinds[static_cast<std::size_t>(row)];
    r.isBind = true;
    r.bindOsc = b.osc;
    r.bindFilter = b.filter;
    r.bindParam = b.param;
    // A switch has no depth of its own, so it reads as full depth.
    r.depth = 1.0f;
    return r;
  }
  if (!mPlug) return r;
  r.isExtra = true;
  r.extraIdx = row - binds;
  if (r.extraIdx >= vxface::extraModSlotCount(*mPlug)) return r;
  const vxnode::ExtraSlot s = vxface::extraModSlot(*mPlug, r.extraIdx);
  r.src = s.source;
  r.dst = s.dest;
  r.depth = s.depth;
  r.bipolar = s.polarity != 0;
  r.curve = s.curve;
  r.stereo = s.stereo != 0;
  r.remap = s.remap == kNoRemap ? -1 : s.remap;
  r.bypass = s.bypass != 0;
  r.depthModAmt = s.depthModAmount;
  r.depthModSrc = s.depthModSource;
  return r;
}

// The buttons hang from the top of the list and do not move with mScroll.
IRECT VXModMatrixList::buttonRect(const IRECT& b, int button) {
  return IRECT(b.L + kButtonX[button][0], b.T + 2.0f, b.L + kButtonX[button][1], b.T + 24.0f);
}

// The result may lie under the header or below the visible area, since nothing is clipped here.
IRECT VXModMatrixList::rowRect(int row) const {
  const float top = mRECT.T + kRowsTop + kRowPitch * static_cast<float>(row) - mScroll;
  return IRECT(mRECT.L + 4.0f, top, mRECT.R - 4.0f, top + kRowH);
}

// Fixed cells and gaps take 166 pixels; the rest is shared as 37% source, 37% destination and 26%
// depth. A row 600 wide has 434 to share, so the depth cell runs from about 455 to 568 and the
// delete cell starts at 576. The shared part never drops below 180.
IRECT VXModMatrixList::cellRect(const IRECT& r, int zone) {
  const float base = std::max(180.0f, r.W() - 166.0f);
  const float colW = 0.37f * base, depthW = 0.26f * base;
  const float tall0 = r.T + 2.0f, tall1 = r.B - 2.0f, low0 = r.T + 4.0f, low1 = r.B - 4.0f;
  auto at = [&](float x, float w, bool tall) { return IRECT(r.L + x, tall ? tall0 : low0, r.L + x + w, tall ? tall1 : low1); };
  switch (zone) {
    case kZoneBypass: return at(2.0f, 18.0f, true);
    case kZoneSrc: return at(22.0f, colW, true);
    case kZoneDst: return at(26.0f + colW, colW, true);
    case kZoneBipolar: return at(30.0f + 2.0f * colW, 24.0f, false);
    case kZoneStereo: return at(58.0f + 2.0f * colW, 24.0f, false);
    case kZoneRemap: return at(86.0f + 2.0f * colW, 44.0f, false);
    case kZoneDepth: return at(134.0f + 2.0f * colW, depthW, false);
    case kZoneDelete: return IRECT(r.R - 24.0f, tall0, r.R - 4.0f, tall1);
    default: return IRECT();
  }
}

// Returns the row even when the point lies between its cells; zone is then kZoneNone, so callers
// must look at both.
int VXModMatrixList::hitRow(float x, float y, int& zone) {
  zone = kZoneNone;
  // Scrolled rows pass under the header, and without this test a click there would reach a row
  // that is out of view.
  if (y < mRECT.T + kHeaderH) return -1;
  // Truncated toward zero: the strip between the header and the first row
  // belongs to that row, as the gap under every row belongs to it.
  const int row = static_cast<int>((mScroll + y - (mRECT.T + kRowsTop)) / kRowPitch);
  if (row < 0 || row >= rowCount()) return -1;
  const IRECT r = rowRect(row);
  for (int z : {kZoneBypass, kZoneSrc, kZoneDst, kZoneBipolar, kZoneStereo, kZoneRemap, kZoneDepth, kZoneDelete})
    if (cellRect(r, z).Contains(x, y)) {
      zone = z;
      break;
    }
  return row;
}

float VXModMatrixList::contentH_() { return kRowPitch * static_cast<float>(rowCount()); }

// The thumb's share of the track equals the visible share of the content, but it is at least 28
// pixels high. With 300 visible of 1200 it is 75 high, and a scroll of 450 puts it 112.5 below the
// track's top. When everything fits, the result is false and both rectangles stay untouched; that
// test also keeps c - v above zero for the division.
bool VXModMatrixList::scrollBarGeom_(IRECT& track, IRECT& thumb) {
  const float v = visibleH_(), c = contentH_();
  if (!(v > 0.0f && c > v)) return false;
  track = IRECT(mRECT.R - 10.0f, mRECT.T + kRowsTop, mRECT.R - 2.0f, mRECT.T + kRowsTop + v);
  const float h = std::max(28.0f, v * v / c);
  const float top = track.T + (v - h) * mScroll / (c - v);
  thumb = IRECT(track.L, top, track.R, top + h);
  return true;
}

void VXModMatrixList::scrollBarDragTo_(float y) {
  IRECT track, thumb;
  if (!scrollBarGeom_(track, thumb)) return;
  const float v = visibleH_(), maxScroll = std::max(0.0f, contentH_() - v);
  // The reverse of scrollBarGeom_: in its example, a thumb top at 112.5 of 225 free pixels gives
  // 0.5 and a scroll of 450. The lower bound on the divisor covers a view no taller than the
  // thumb.
  const float f = std::clamp((y - mGrab - track.T) / std::max(0.001f, v - thumb.H()), 0.0f, 1.0f);
  mScroll = std::clamp(maxScroll * f, 0.0f, maxScroll);
  SetDirty(false);
}

void VXModMatrixList::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IRECT track, thumb;
  // The scroll bar must be tested before the rows, because its track overlaps the right-hand two
  // pixels of the delete cells; a grab there would otherwise remove a route.
  if (scrollBarGeom_(track, thumb) && track.Contains(x, y)) {
    mScrollDrag = true;
    // Pressing the thumb keeps it at the same place under the pointer, while pressing the bare
    // track centres the thumb on the pointer.
    mGrab = thumb.Contains(x, y) ? y - thumb.T : thumb.H() * 0.5f;
    scrollBarDragTo_(y);
    return;
  }
  for (int b = 0; b < kButtons; ++b) {
    if (!buttonRect(mRECT, b).Contains(x, y)) continue;
    switch (b) {
      case 0:
        // A new slot starts with source and destination 0, the "Off" entry of the pickers, and no
        // depth.
        if (mPlug) vxface::addExtraModSlot(*mPlug, 0, 0, 0.0f);
        break;
      case 1: saveMatrix_(); break;
      case 2: loadMatrix_(); break;
      default:
        // Clears the extra slots only; rows that stand for switches stay, since those are
        // parameters.
        if (mPlug) vxface::clearExtraModSlots(*mPlug);
        break;
    }
    SetDirty(false);
    return;
  }
  int zone = kZoneNone;
  const int row = hitRow(x, y, zone);
  if (row < 0) return;
  // Handled before the isExtra test because delete is the one edit that a switch row accepts.
  if (zone == kZoneDelete) {
    deleteRow(row);
    SetDirty(false);
    return;
  }
  const Row r = readRow(row);
  if (!r.isExtra || !mPlug) return;
  switch (zone) {
    case kZoneBypass:
      vxface::setExtraModBypass(*mPlug, r.extraIdx, r.bypass ? 0 : 1);
      SetDirty(false);
      break;
    case kZoneSrc:
    case kZoneDst: openPicker(row, zone == kZoneSrc ? 0 : 1); break;
    case kZoneDepth:
      if (mod.R) {
        openDepthMenu_(row, r);
      } else {
        // Only the row is remembered; OnMouseDrag reads the current depth again at every move.
        mDragRow = row;
        mDragKind = kZoneDepth;
        mMoved = false;
      }
      break;
    case kZoneBipolar:
      // A source that is bipolar by itself leaves nothing for the row's own flag to switch.
      if (srcInertBipolarFor(mPlug, r.src)) break;
      writeBipolar(row, !r.bipolar);
      SetDirty(false);
      break;
    case kZoneStereo:
      if (!stereoCapableDest(r.dst)) break;
      writeStereo(row, !r.stereo);
      SetDirty(false);
      break;
    case kZoneRemap:
      cycleRemap(row);
      SetDirty(false);
      break;
    default: break;
  }
}

void VXModMatrixList::OnMouseDrag(float, float y, float dX, float, const IMouseMod& mod) {
  if (mScrollDrag) {
    scrollBarDragTo_(y);
    return;
  }
  if (mDragKind != kZoneDepth || !mPlug) return;
  const float d = readRow(mDragRow).depth;
  // Undo is held off from the first move until OnMouseUp, so the many small writes end up as one
  // step.
  vxface::setUndoSuppressed(*mPlug, true);
  writeDepth(mDragRow, d + dX * (mod.S ? kDepthStepFine : kDepthStep));
  // The depth is read back because writeDepth clamps it: dragging right at a depth of 1 changes
  // nothing, and mMoved stays false.
  if (std::fabs(readRow(mDragRow).depth - d) > 0.000001f) mMoved = true;
  SetDirty(false);
}

void VXModMatrixList::OnMouseUp(float, float, const IMouseMod&) {
  mScrollDrag = false;
  if (mDragKind == kZoneDepth && mPlug) {
    // The hold ends on every release of a depth drag, but a step is recorded only if the depth
    // really changed at some point.
    vxface::setUndoSuppressed(*mPlug, false);
    if (mMoved) vxface::pushAuxUndo(*mPlug, true);
  }
  mDragRow = -1;
  mDragKind = -1;
  mMoved = false;
}

// Puts a cell back to its neutral value: depth to 0, remap to no curve. Other cells and switch
// rows ignore it.
void VXModMatrixList::OnMouseDblClick(float x, float y, const IMouseMod&) {
  int zone = kZoneNone;
  const int row = hitRow(x, y, zone);
  if (row < 0) return;
  const Row r = readRow(row);
  if (!r.isExtra || !mPlug) return;
  if (zone == kZoneDepth) {
    writeDepth(row, 0.0f);
    SetDirty(false);
  } else if (zone == kZoneRemap && r.extraIdx < vxface::extraModSlotCount(*mPlug)) {
    vxface::setExtraModRemap(*mPlug, r.extraIdx, kNoRemap);
    SetDirty(false);
  }
}

void VXModMatrixList::OnMouseWheel(float, float, const IMouseMod&, float d) {
  const float c = contentH_(), v = visibleH_();
  if (c <= v) {
    // Rows may have gone since the last scroll, so an offset left over is reset once everything
    // fits.
    if (mScroll != 0.0f) {
      mScroll = 0.0f;
      SetDirty(false);
    }
    return;
  }
  // A positive d moves towards the top, by 72 pixels for each whole unit.
  mScroll = std::clamp(mScroll - kWheelStep * d, 0.0f, c - v);
  SetDirty(false);
}

void VXModMatrixList::OnMouseOver(float x, float y, const IMouseMod&) {
  for (int b = 0; b < kButtons; ++b) mHoverBtn[b] = buttonRect(mRECT, b).Contains(x, y);
  // hitRow writes the zone straight into mHoverZone, so both hover fields describe the same point.
  mHoverRow = hitRow(x, y, mHoverZone);
  SetDirty(false);
}

void VXModMatrixList::OnMouseOut() {
  for (bool& h : mHoverBtn) h = false;
  mHoverRow = -1;
  mHoverZone = -1;
  SetDirty(false);
}

// Replaces the caller's previous menu, so menu must be null or an object made with new. The caller
// keeps it afterwards, because the choice is read from it later. Without graphics the old menu is
// left alone.
bool VXModMatrixList::showPicker(IControl& owner, IPopupMenu*& menu, int kind, const IRECT& anchor) {
  IGraphics* g = owner.GetUI();
  if (!g) return false;
  delete menu;
  menu = new IPopupMenu(kind == 0 ? "Source" : "Destination");
  buildPickerMenuInto(*menu, kind);
  g->CreatePopupMenu(owner, *menu, anchor);
  return true;
}

void VXModMatrixList::openPicker(int row, int kind) {
  const IRECT r = rowRect(row), cell = cellRect(r, kind == 0 ? kZoneSrc : kZoneDst);
  if (!showPicker(*this, mPicker, kind, IRECT(cell.L, r.T + 2.0f, cell.R, r.T + 32.0f))) return;
  // The choice carries only an id, so the row and kind stored here tell OnPopupMenuSelection where
  // to write it.
  mPickerRow = row;
  mPickerKind = kind;
}

void VXModMatrixList::openDepthMenu_(int row, const Row& snapshot) {
  mDepthMenuRow = row;
  mDepthMenu.Clear();
  mDepthMenu.AddItem("Depth Mod: None", kDepthModBase)->SetChecked(snapshot.depthModSrc == 0);
  for (int s = 1; s < vxnode::kNumModSources; ++s)
    mDepthMenu.AddItem(srcLabel(s), kDepthModBase + s)->SetChecked(s == snapshot.depthModSrc);
  mDepthMenu.AddSeparator();
  for (int i = 0; i < kNumDepthAmounts; ++i) {
    char text[32];
    std::snprintf(text, sizeof(text), "Depth Amount %+d%%", kDepthAmounts[i]);
    // Ticks the entry less than 12 points from the current amount. Neighbouring entries are at
    // least 25 apart, so no two are ticked at once: 0.3 ticks +25%, and 0 ticks none.
    const bool near = std::fabs(100.0f * snapshot.depthModAmt - static_cast<float>(kDepthAmounts[i])) < 12.0f;
    mDepthMenu.AddItem(text, kDepthAmountBase + i)->SetChecked(near);
  }
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, mDepthMenu, mRECT);
}

void VXModMatrixList::OnPopupMenuSelection(IPopupMenu* menu, int) {
  const IPopupMenu::Item* item = menu ? menu->GetChosenItem() : nullptr;
  if (!item) return;
  const int tag = item->GetTag();
  // The menu's address tells the depth menu from the source and destination picker.
  if (menu == &mDepthMenu) {
    if (mDepthMenuRow < 0) return;
    const int row = mDepthMenuRow;
    // The stored row is used up by the first choice, so a second one without a new menu does
    // nothing.
    mDepthMenuRow = -1;
    const Row r = readRow(row);
    if (!mPlug || !r.isExtra || tag < kDepthModBase) {
      SetDirty(false);
      return;
    }
    int source = r.depthModSrc;
    float amount = r.depthModAmt;
    if (tag == kDepthModBase) {
      source = 0;
      amount = 0.0f;
    } else if (tag < kDepthAmountBase) {
      source = tag - kDepthModBase;
      // A newly chosen source keeps an amount already set; one near 0 becomes 0.5, as the source
      // would otherwise have no effect.
      amount = std::fabs(r.depthModAmt) > 0.001f ? r.depthModAmt : 0.5f;
    } else {
      // An amount without a source would do nothing, so source 1 is filled in.
      if (source == 0) source = 1;
      // Tag 2003 is index 3, which is 25 and gives an amount of 0.25. A tag past the end takes the
      // last entry.
      amount = static_cast<float>(kDepthAmounts[std::min(tag - kDepthAmountBase, kNumDepthAmounts - 1)]) / 100.0f;
    }
    vxface::setExtraModDepth(*mPlug, r.extraIdx, static_cast<std::uint8_t>(source), amount);
    SetDirty(false);
    return;
  }
  // Tag 0 is a valid choice here, since it stands for "Off".
  if (tag < 0 || mPickerRow < 0) return;
  const int row = mPickerRow;
  mPickerRow = -1;
  if (mPickerKind == 1)
    writeDst(row, tag);
  else
    writeSrc(row, tag);
  SetDirty(false);
}

void VXModMatrixList::deleteRow(int row) {
  const Row r = readRow(row);
  if (r.isBind) {
    vxgesture::Set gestures;
    // The gesture around the send lets the host see a switch being turned off as one complete
    // edit. The row vanishes at the next read, because bindsOf lists only switches at 0.5 or
    // above.
    gestures.begin(this, r.bindParam);
    if (iplug::IEditorDelegate* dlg = GetDelegate()) dlg->SendParameterValueFromUI(r.bindParam, 0.0);
    gestures.endAll();
    return;
  }
  if (r.isExtra && mPlug && r.extraIdx < vxface::extraModSlotCount(*mPlug)) vxface::removeExtraModSlot(*mPlug, r.extraIdx);
}

void VXModMatrixList::writeSrc(int row, int source) {
  const Row r = readRow(row);
  if (!r.isExtra || !mPlug || r.extraIdx >= vxface::extraModSlotCount(*mPlug)) return;
  writeRouteSource(*mPlug, r.extraIdx, source);
}

// Swaps the source while keeping destination and depth. The polarity flag is cleared if the new
// source is bipolar by itself, because OnMouseDown would then refuse to switch it off; curve and
// stereo are passed back as they were.
void VXModMatrixList::writeRouteSource(Corvalith& plug, int index, int source) {
  const vxnode::ExtraSlot s = vxface::extraModSlot(plug, index);
  vxface::setExtraModSlot(plug, index, static_cast<std::uint8_t>(source), s.dest, s.depth);
  if (s.polarity != 0 && srcInertBipolarFor(&plug, source)) vxface::setExtraModShaping(plug, index, 0, s.curve, s.stereo);
}

void VXModMatrixList::writeDst(int row, int dest) {
  const Row r = readRow(row);
  if (!r.isExtra || !mPlug || r.extraIdx >= vxface::extraModSlotCount(*mPlug)) return;
  // The setter takes source, destination and depth together, so the two that do not change are
  // passed back from the row just read.
  vxface::setExtraModSlot(*mPlug, r.extraIdx, static_cast<std::uint8_t>(r.src), static_cast<std::uint16_t>(dest), r.depth);
}

void VXModMatrixList::writeDepth(int row, float v) {
  const Row r = readRow(row);
  if (!r.isExtra || !mPlug || r.extraIdx >= vxface::extraModSlotCount(*mPlug)) return;
  vxface::setExtraModSlot(*mPlug, r.extraIdx, static_cast<std::uint8_t>(r.src), static_cast<std::uint16_t>(r.dst),
                         std::clamp(v, -1.0f, 1.0f));
}

void VXModMatrixList::writeBipolar(int row, bool on) {
  const Row r = readRow(row);
  if (!r.isExtra || !mPlug || r.extraIdx >= vxface::extraModSlotCount(*mPlug)) return;
  // Polarity, curve and stereo are also written as one group, so the other two must be handed back
  // or they would be lost.
  vxface::setExtraModShaping(*mPlug, r.extraIdx, on ? 1 : 0, r.curve, r.stereo ? 1 : 0);
}

void VXModMatrixList::writeStereo(int row, bool on) {
  const Row r = readRow(row);
  if (!r.isExtra || !mPlug || r.extraIdx >= vxface::extraModSlotCount(*mPlug)) return;
  vxface::setExtraModShaping(*mPlug, r.extraIdx, r.bipolar ? 1 : 0, r.curve, on ? 1 : 0);
}

void VXModMatrixList::cycleRemap(int row) {
  const Row r = readRow(row);
  if (!r.isExtra || !mPlug || r.extraIdx >= vxface::extraModSlotCount(*mPlug)) return;
  // None, A, B, ... P, none.
  const int next = r.remap < 0 ? 0 : r.remap < kRemapCurves - 1 ? r.remap + 1 : kNoRemap;
  vxface::setExtraModRemap(*mPlug, r.extraIdx, static_cast<std::uint8_t>(next));
}

void VXModMatrixList::saveMatrix_() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file = "Matrix.vxmx", dir = vxprefs::matrixPresetsDir();
  g->PromptForFile(file, dir, EFileAction::Save, "vxmx", "Save Matrix Preset");
  // The prompt writes its result into file, and an empty name means that there is nothing to save.
  if (file.empty() || !mPlug) return;
  std::string why;
  if (!vxface::saveMatrixFile(*mPlug, file.c_str(), &why))
    g->ShowMessageBox(vxui::saveFailedText("Unable to save the matrix file.", why).c_str(), "Corvalith", kMB_OK);
}

void VXModMatrixList::loadMatrix_() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file, dir = vxprefs::matrixPresetsDir();
  g->PromptForFile(file, dir, EFileAction::Open, "vxmx", "Load Matrix Preset");
  if (file.empty() || !mPlug) return;
  std::string why;
  if (!vxface::loadMatrixFile(*mPlug, file.c_str(), &why))
    g->ShowMessageBox(vxui::loadFailedText(why, "Unable to load: corrupted or incompatible file.").c_str(), "Corvalith",
                      kMB_OK);
}

// ---- pickers ------------------------------------------------------------------------------------------

namespace {

struct SrcCat {
  const char* name;
  std::vector<int> ids;
};

// Built on the first call and shared by later ones. The ids become menu tags, and from there the
// source number that writeSrc stores.
const std::vector<SrcCat>& SourceCategories() {
  static const std::vector<SrcCat> cats = {
      {"LFO", {1, 2, 9, 10, 52, 53, 54, 55}},
      {"Envelope", {11, 3, 4, 37, 38, 39}},
      {"Macro", {12, 13, 14, 15}},
      {"XMorph", {58, 59, 60, 61}},
      {"Arp", {62, 63, 64, 65, 66, 67, 68, 69}},
      {"Performance", {5, 6, 7, 8, 16, 17, 18, 19, 50, 51, 49}},
      {"MPE", {23, 24}},
      {"Random", {33, 34, 35, 36, 29}},
      {"Per-Note", {30, 31, 56, 57, 32}},
      {"Audio In", {20, 21, 22, 40, 41, 42, 43, 44, 45, 46, 47, 48}},
      {"Filter Env", {25, 26, 27}},
      {"Chaos", {28}},
  };
  return cats;
}

// Categories whose name starts with a prefix sit inside that group's submenu.
struct DstGroup {
  const char* prefix;
  const char* title;
};
// The space at the end of some prefixes is part of the match: "LFO 1" would go under LFO, while
// "LFOs" would stay at the top level.
constexpr DstGroup kDstGroups[] = {{"FX ", "FX"},       {"Sampler", "Sampler"}, {"Filter", "Filters"},
                                   {"Env ", "Envelopes"}, {"LFO ", "LFO"},      {"Arp ", "Arp"}};

} // namespace

// Fills the menu with submenus whose item tags are the source or destination ids themselves, so
// the handler can write a tag without a lookup. A value of 0 lists sources, anything else
// destinations.
void VXModMatrixList::buildPickerMenuInto(IPopupMenu& menu, int destinations) {
  menu.AddItem("Off", 0);
  if (destinations == 0) {
    for (const SrcCat& cat : SourceCategories()) {
      auto* sub = new IPopupMenu(cat.name);
      for (int id : cat.ids) sub->AddItem(vxModSrcLongLabel(id), id);
      menu.AddItem(cat.name, sub);
    }
    return;
  }
  // A group's submenu is made when its first category turns up, so no group is empty and each one
  // stands where that category would have been.
  IPopupMenu* groups[std::size(kDstGroups)] = {};
  for (const vxmodcat::DCat& cat : vxmodcat::destCategories()) {
    auto* sub = new IPopupMenu(cat.name);
    for (int id : cat.ids) sub->AddItem(dstLongLabel(id), id);
    const std::string_view name(cat.name);
    // The array size stands for "no group"; the loop ends at the first prefix that matches, so the
    // order of kDstGroups decides between overlapping ones.
    std::size_t group = std::size(kDstGroups);
    for (std::size_t i = 0; i < std::size(kDstGroups) && group == std::size(kDstGroups); ++i)
      if (name.starts_with(kDstGroups[i].prefix)) group = i;
    if (group == std::size(kDstGroups)) {
      menu.AddItem(cat.name, sub);
      continue;
    }
    if (!groups[group]) {
      groups[group] = new IPopupMenu(kDstGroups[group].title);
      menu.AddItem(kDstGroups[group].title, groups[group]);
    }
    groups[group]->AddItem(cat.name, sub);
  }
}
