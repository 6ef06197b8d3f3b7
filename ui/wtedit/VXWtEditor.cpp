/*
 * Runs the open and close cycle of the wavetable editor overlay, its layout arithmetic and its
 * status text, while the table data stays in a model reached through the plug-in. Opening picks an
 * oscillator, seeds the model and enters the overlay; closing finishes or drops whatever was in
 * progress before the model is marked closed. Between the two, a polled key over the model's state
 * decides when to redraw, and the idle tick hands back keys and shows pending messages. The
 * rectangles are recomputed from the control's bounds on each call, so nothing has to be refreshed
 * after a resize. The model may be destroyed before this control, so the destructor checks for
 * that before touching it.
 */
#include "ui/wtedit/VXWtEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/EditorFace.h"
#include "app/WtEditorPart.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// Parameter indices by oscillator; curOsc indexes this and the next table directly, so it has to
// stay within 0 to 2, which Show() ensures by clamping.
constexpr int kWaveParam[3] = {1, 60, 67};
constexpr int kSourceParam[3] = {1015, 1016, 1017};
// The wave value at which liveMismatch() accepts that the oscillator is set to the editor's table.
constexpr int kEditorLiveSlot = 22;
} // namespace

// ---------------------------------------------------------------------------
// Construction, opening and closing

VXWtEditor::VXWtEditor(const IRECT& bounds, Corvalith& plug) : IControl(bounds), plug_(plug) {
  Hide(true);
  // A weak copy of the model's life token, so the destructor can tell whether the model is still
  // there without calling into it.
  modelAlive_ = model().alive;
  // The hook captures this control, so it must be cleared before the control goes; the destructor
  // does that.
  model().layUiHook = [this] { return layoutReport(); };
}

VXWtEditor::~VXWtEditor() {
  if (keysHeld_ && GetUI()) GetUI()->SetTextEntryOpen(false);
  // Leaves with the stored graphics and top, the same pair that was entered, even if the control's
  // rectangle has changed since.
  if (overlayEntered_) vxOverlayLeave(overlayGraphics_, overlayTop_);
  // From here on model() would reach through the plug-in into a destroyed object, so only the
  // clean-up above, which doesn't need it, runs in that case.
  if (modelAlive_.expired()) return;
  model().layUiHook = nullptr;
  model().isOpen = false;
}

vxwted::EditorModel& VXWtEditor::model() { return vxface::wtEditor(plug_).model(); }
const vxwted::EditorModel& VXWtEditor::model() const { return vxface::wtEditor(plug_).model(); }
bool VXWtEditor::isOpen() const { return model().isOpen; }
// Open, the editor fills its whole rectangle with its opaque background first.
bool VXWtEditor::IsOpaque() const { return model().isOpen; }

// Also serves while the editor is already open, to switch oscillators. An index out of range is
// clamped: -1 opens oscillator 0 and 7 opens oscillator 2.
void VXWtEditor::Show(int osc) {
  vxwted::EditorModel& m = model();
  m.curOsc = std::clamp(osc, 0, 2);
  m.reseedIfUntouched(m.curOsc);
  m.lazySeed();
  m.isOpen = true;
  Hide(false);
  hoverZone = 0;
  hoverIndex = -1;
  brushHoverView_ = -1; // the cursor waits for the pointer to come back over a view
  // Entered once per opening: a second Show() without a HideEditor() between them must not enter
  // again, because only one leave will follow.
  if (!overlayEntered_) {
    overlayEntered_ = true;
    overlayGraphics_ = GetUI();
    overlayTop_ = mRECT.T;
    vxOverlayEnter(overlayGraphics_, overlayTop_);
  }
  SetDirty(false);
}

// The rename, the note, a running layer slider and pending edits are settled while isOpen is still
// true; only then is the model marked closed and the control hidden.
void VXWtEditor::HideEditor() {
  vxwted::EditorModel& m = model();
  endRename(false); // a rename in progress is dropped
  m.noteCode = 0;
  // Has to come before sliderDrag_ is reset below, since layerSliderDrag_() reads that field (10
  // to 14) to know that a layer slider is held.
  if (layerSliderDrag_()) m.layerSliderEnd();
  m.finalizePending();
  m.isOpen = false;
  Hide(true);
  dragView_ = sliderDrag_ = brushHoverView_ = -1;
  orbitDrag_ = frameSelectDrag_ = frontPanDrag_ = false;
  // Clearing the flag keeps the destructor from leaving the same overlay a second time.
  if (overlayEntered_) {
    overlayEntered_ = false;
    vxOverlayLeave(overlayGraphics_, overlayTop_);
    overlayGraphics_ = nullptr;
  }
  if (IGraphics* g = GetUI()) g->NoteOverlayClosed();
  SetDirty(false);
}

// The message tag itself is the oscillator index; the data is ignored.
void VXWtEditor::OnMsgFromDelegate(int msgTag, int, const void*) { Show(msgTag); }

// Besides the control's own flag, compares a key built from model state with the last one seen.
// The busy term is 0 when idle and 1 plus the progress during a job, so a job at progress 0
// already differs from no job.
bool VXWtEditor::IsDirty() {
  const vxwted::EditorModel& m = model();
  // Model edits (jobs finishing, reloads) show without a pointer event.
  const int busy = m.busy() ? 1 + m.jobProgress() : 0;
  // Settings that a script or a job may change without a pointer event.
  std::uint64_t key = 1469598103934665603ull;
  // Xor then multiply makes the position of a value count: undo 3 with redo 2 gives another key
  // than undo 2 with redo 3. A setting that can change without a pointer event has to be listed
  // here, or its change shows only when something else causes a redraw.
  for (long v : {static_cast<long>(m.curOsc), static_cast<long>(m.page), static_cast<long>(m.frontView),
                 static_cast<long>(m.selFrame), static_cast<long>(m.noteCode), static_cast<long>(m.layerCount()),
                 static_cast<long>(m.selLayer()), static_cast<long>(m.rangeMode), static_cast<long>(m.rangeStart),
                 static_cast<long>(m.rangeEnd), static_cast<long>(m.undoCount(m.curOsc)), static_cast<long>(m.redoCount(m.curOsc)),
                 static_cast<long>(busy), static_cast<long>(m.brushMode), static_cast<long>(m.gen.kind), static_cast<long>(m.genApply)})
    key = (key ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
  // A changed key is stored here and so reported once. The shape revision is only compared, so it
  // keeps the control dirty until drawnRev_ matches it. A closed editor skips both tests.
  if (m.isOpen && (m.shape3DRev != drawnRev_ || key != drawnKey_)) {
    drawnKey_ = key;
    return true;
  }
  return IControl::IsDirty();
}

void VXWtEditor::OnGUIIdle() {
  // A reload of the table ended a rename under the editor: give the keys back.
  if (keysHeld_ && !model().renameActive) {
    releaseKeys_();
    SetDirty(false);
  }
  if (isOpen() && !model().message.empty() && GetUI()) {
    // Text and caption are copied and the message cleared before the box opens, so an idle call
    // arriving while the box is up finds nothing to show again.
    const std::string text = model().message, caption = model().messageCaption;
    model().message.clear();
    GetUI()->ShowMessageBox(text.c_str(), caption.c_str(), EMsgBoxType::kMB_OK);
  }
}

// ---------------------------------------------------------------------------
// Layout

IRECT VXWtEditor::vpRect(int v) const {
  const IRECT& r = mRECT;
  // The area left for the four views: it ends 8 short of the tool panel on the right and 6 above
  // the ribbon.
  const float La = r.L + 10, Ta = r.T + 50, Ra = r.R - 318, Ba = r.B - 78;
  // S is the side of the two square views on the right, limited by 45% of the width and by half
  // the height less a gap of 6. For bounds (0, 64)-(1590, 906), W is 1262 and H is 714, so S =
  // min(567.9, 354) = 354; view 0 is then 902 wide and view 2 takes the lowest 30%, 214.2 high.
  const float W = Ra - La, H = Ba - Ta, S = std::min(0.45f * W, (H - 6) / 2);
  switch (v) {
    case 0: return IRECT(La, Ta, La + W - S - 6, Ba - 0.3f * H - 6);
    case 1: return IRECT(Ra - S, Ta, Ra, Ta + S);
    case 2: return IRECT(La, Ba - 0.3f * H, La + W - S - 6, Ba);
    default: return IRECT(Ra - S, Ba - S, Ra, Ba);
  }
}
// Negative padding shrinks the view by 12 on each side.
IRECT VXWtEditor::frontPlot() const { return vpRect(2).GetPadded(-12); }
IRECT VXWtEditor::specArea() const {
  const IRECT f = vpRect(2);
  return IRECT(f.L + 12, f.T + 30, f.R - 12, f.B - 26);
}
IRECT VXWtEditor::oscChipRect(int k) const { return IRECT(mRECT.L + 170 + 62 * k, mRECT.T + 8, mRECT.L + 226 + 62 * k, mRECT.T + 32); }
IRECT VXWtEditor::seamChipRect() const { return IRECT(mRECT.L + 364, mRECT.T + 8, mRECT.L + 446, mRECT.T + 32); }
IRECT VXWtEditor::alignChipRect() const { return IRECT(mRECT.L + 452, mRECT.T + 8, mRECT.L + 552, mRECT.T + 32); }
IRECT VXWtEditor::loadOscRect() const { return IRECT(mRECT.L + 560, mRECT.T + 8, mRECT.L + 668, mRECT.T + 32); }
IRECT VXWtEditor::loadWtRect() const { return IRECT(mRECT.R - 386, mRECT.T + 8, mRECT.R - 256, mRECT.T + 32); }
IRECT VXWtEditor::saveWtRect() const { return IRECT(mRECT.R - 248, mRECT.T + 8, mRECT.R - 118, mRECT.T + 32); }
IRECT VXWtEditor::undoRect() const { return IRECT(mRECT.R - 108, mRECT.T + 8, mRECT.R - 84, mRECT.T + 32); }
IRECT VXWtEditor::redoRect() const { return IRECT(mRECT.R - 78, mRECT.T + 8, mRECT.R - 54, mRECT.T + 32); }
IRECT VXWtEditor::closeRect() const { return IRECT(mRECT.R - 36, mRECT.T + 8, mRECT.R - 12, mRECT.T + 32); }
IRECT VXWtEditor::resetRect() const { return IRECT(mRECT.R - 300, mRECT.B - 44, mRECT.R - 20, mRECT.B - 20); }
IRECT VXWtEditor::toolPanel() const { return IRECT(mRECT.R - 310, mRECT.T + 50, mRECT.R - 10, mRECT.B - 10); }

// Three tabs above two, both rows 284 wide in total: 3 x 92 plus two gaps of 4, or 2 x 140 plus
// one gap. Tab 4 is row 1, column 1, and starts at R - 158.
IRECT VXWtEditor::pageTabRect(int i) const {
  const int row = i < 3 ? 0 : 1, col = i < 3 ? i : i - 3;
  const float width = row == 0 ? (300.0f - 16 - 8) / 3 : (300.0f - 16 - 4) / 2;
  const float left = mRECT.R - 302 + col * (width + 4), top = mRECT.T + 58 + 26 * row;
  return IRECT(left, top, left + width, top + 22);
}

// Splits the 280 wide tool column (R - 300 to R - 20) into k equal cells with gaps of 4. With k =
// 4 a cell is (280 - 12) / 4 = 67 wide and cell 1 starts at R - 229. k must be at least 1.
IRECT VXWtEditor::colCell(int k, int c, float top, float bottom) const {
  const float w = (280.0f - 4.0f * static_cast<float>(k - 1)) / static_cast<float>(k);
  const float left = mRECT.R - 300 + static_cast<float>(c) * (w + 4);
  return IRECT(left, top, left + w, bottom);
}

// This group down to the range slider hangs from toolsTop, so changing that one field moves them
// together.
IRECT VXWtEditor::utilBtnRect(int i) const { return colCell(3, i, mRECT.T + toolsTop + 62, mRECT.T + toolsTop + 84); }
IRECT VXWtEditor::copyBtnRect() const { return colCell(3, 0, mRECT.T + toolsTop + 90, mRECT.T + toolsTop + 112); }
IRECT VXWtEditor::pasteBtnRect() const { return colCell(3, 1, mRECT.T + toolsTop + 90, mRECT.T + toolsTop + 112); }
IRECT VXWtEditor::smoothFrmBtnRect() const { return colCell(3, 2, mRECT.T + toolsTop + 90, mRECT.T + toolsTop + 112); }
// Indices 0 to 2 fill the first row and 3 to 5 the second, so index 4 is the middle cell at offset
// 146.
IRECT VXWtEditor::tblOpRect(int i) const {
  const float t = i < 3 ? 118.0f : 146.0f;
  return colCell(3, i % 3, mRECT.T + toolsTop + t, mRECT.T + toolsTop + t + 22);
}
IRECT VXWtEditor::rangeDdRect() const { return colCell(2, 0, mRECT.T + toolsTop + 194, mRECT.T + toolsTop + 218); }
IRECT VXWtEditor::rangeSliderRect() const { return IRECT(mRECT.R - 154, mRECT.T + toolsTop + 200, mRECT.R - 20, mRECT.T + toolsTop + 212); }
IRECT VXWtEditor::modeChipRect(int i) const { return colCell(6, i, mRECT.T + 130, mRECT.T + 154); }
IRECT VXWtEditor::brushSliderRect(int i) const { return IRECT(mRECT.R - 300, mRECT.T + 188 + 52 * i, mRECT.R - 20, mRECT.T + 206 + 52 * i); }
IRECT VXWtEditor::waveDdRect() const { return IRECT(mRECT.R - 300, mRECT.T + 322, mRECT.R - 146, mRECT.T + 346); }
IRECT VXWtEditor::multDdRect() const { return IRECT(mRECT.R - 126.4f, mRECT.T + 322, mRECT.R - 20, mRECT.T + 346); }
IRECT VXWtEditor::waveAddRect() const { return colCell(2, 0, mRECT.T + 354, mRECT.T + 378); }
IRECT VXWtEditor::waveCombineRect() const { return colCell(2, 1, mRECT.T + 354, mRECT.T + 378); }
IRECT VXWtEditor::harmChipRect(int i) const { return colCell(4, i, mRECT.T + 130, mRECT.T + 154); }
IRECT VXWtEditor::harmBarsRect() const { return IRECT(mRECT.R - 300, mRECT.T + 190, mRECT.R - 20, mRECT.T + 334); }
IRECT VXWtEditor::harmApplyRect() const { return IRECT(mRECT.R - 300, mRECT.T + 342, mRECT.R - 160, mRECT.T + 366); }
IRECT VXWtEditor::imgLoadRect() const { return IRECT(mRECT.R - 300, mRECT.T + 130, mRECT.R - 20, mRECT.T + 216); }
IRECT VXWtEditor::colorChipRect(int i) const { return colCell(2, i, mRECT.T + 224, mRECT.T + 248); }
IRECT VXWtEditor::scanChipRect() const { return colCell(2, 0, mRECT.T + 254, mRECT.T + 278); }
IRECT VXWtEditor::imgSpecChipRect() const { return colCell(2, 1, mRECT.T + 254, mRECT.T + 278); }
IRECT VXWtEditor::imgPhaseChipRect(int i) const { return colCell(3, i, mRECT.T + 284, mRECT.T + 304); }
IRECT VXWtEditor::imgApplyRect() const { return IRECT(mRECT.R - 300, mRECT.T + 334, mRECT.R - 20, mRECT.T + 358); }
IRECT VXWtEditor::genChipRect(int i) const {
  const float top = mRECT.T + 130 + 28 * static_cast<float>(i / 3);
  return colCell(3, i % 3, top, top + 24);
}
IRECT VXWtEditor::genElemChipRect(int i) const { return colCell(4, i, mRECT.T + 190, mRECT.T + 208); }
IRECT VXWtEditor::meshSrcChipRect(int i) const { return colCell(2, i, mRECT.T + 190, mRECT.T + 208); }
IRECT VXWtEditor::meshMorphChipRect() const { return colCell(2, 0, mRECT.T + 210, mRECT.T + 228); }
IRECT VXWtEditor::meshBDdRect() const { return colCell(2, 1, mRECT.T + 210, mRECT.T + 228); }
// Two columns, filled left to right. Generator kind 4 has extra chips reaching down to T + 228, so
// its rows start lower and sit closer: parameter 3 is at T + 274 there and at T + 266 for the
// other kinds.
IRECT VXWtEditor::genParamRect(int i) const {
  const bool mesh = model().gen.kind == 4;
  const float top = mRECT.T + (mesh ? 244.0f + 30.0f * static_cast<float>(i / 2) : 234.0f + 32.0f * static_cast<float>(i / 2));
  return (i % 2 == 0) ? IRECT(mRECT.R - 300, top, mRECT.R - 166, top + 16) : IRECT(mRECT.R - 154, top, mRECT.R - 20, top + 16);
}
// Follows the parameter rows: in both layouts the chips start 2 below the end of the third row, so
// a change to the row spacing above must be carried over here.
IRECT VXWtEditor::genMapChipRect(int i) const {
  const float top = mRECT.T + (model().gen.kind == 4 ? 322.0f : 316.0f);
  return IRECT(mRECT.R - 300 + 70 * i, top, mRECT.R - 236 + 70 * i, top + 18);
}
IRECT VXWtEditor::genApplyChipRect(int i) const { return IRECT(mRECT.R - 300 + 62 * i, mRECT.T + 396, mRECT.R - 244 + 62 * i, mRECT.T + 414); }
IRECT VXWtEditor::genButtonRect(int i) const {
  switch (i) {
    case 0: return IRECT(mRECT.R - 300, mRECT.T + 364, mRECT.R - 222, mRECT.T + 388);
    case 1: return IRECT(mRECT.R - 214, mRECT.T + 364, mRECT.R - 136, mRECT.T + 388);
    case 2: return IRECT(mRECT.R - 128, mRECT.T + 364, mRECT.R - 20, mRECT.T + 388);
    default: return IRECT(mRECT.R - 112, mRECT.T + 396, mRECT.R - 20, mRECT.T + 414);
  }
}
// Rows are 17 high at a pitch of 18. Eight of them end at T + 299, just above the layer tools at T
// + 308; a ninth would overlap those.
IRECT VXWtEditor::layRowRect(int row) const { return IRECT(mRECT.R - 300, mRECT.T + 156 + 18 * row, mRECT.R - 20, mRECT.T + 173 + 18 * row); }
// This box and the lock box lie inside the row's own rectangle, so a hit test has to try them
// before the row.
IRECT VXWtEditor::layVisRect(int row) const { return IRECT(mRECT.R - 297, mRECT.T + 159 + 18 * row, mRECT.R - 282, mRECT.T + 170 + 18 * row); }
IRECT VXWtEditor::layLockRect(int row) const { return IRECT(mRECT.R - 279, mRECT.T + 157 + 18 * row, mRECT.R - 265, mRECT.T + 172 + 18 * row); }
// The widths differ, so the left edge is summed from the tools before it. The five widths and four
// gaps fill the 280 column exactly; i must be 0 to 4.
IRECT VXWtEditor::layToolRect(int i) const {
  static constexpr float kW[5] = {72, 30, 30, 80, 52};
  float left = mRECT.R - 300;
  for (int k = 0; k < i; ++k) left += kW[k] + 4;
  return IRECT(left, mRECT.T + 308, left + kW[i], mRECT.T + 330);
}
// Index 4 is the opacity slider, placed up beside the blend box; 0 to 3 are stacked 20 apart
// further down.
IRECT VXWtEditor::laySliderRect(int i) const {
  if (i == 4) return IRECT(mRECT.R - 132, mRECT.T + 132, mRECT.R - 50, mRECT.T + 148);
  return IRECT(mRECT.R - 232, mRECT.T + 362 + 20 * i, mRECT.R - 20, mRECT.T + 378 + 20 * i);
}
IRECT VXWtEditor::layBlendRect() const { return IRECT(mRECT.R - 300, mRECT.T + 130, mRECT.R - 188, mRECT.T + 150); }
IRECT VXWtEditor::layMaskBtnRect(int i) const { return colCell(3, i, mRECT.T + 470, mRECT.T + 492); }
IRECT VXWtEditor::layBtnRect(int i) const { return IRECT(mRECT.R - 300 + 96 * i, mRECT.T + 524, mRECT.R - 212 + 96 * i, mRECT.T + 548); }
IRECT VXWtEditor::peakChipRect(int i) const { return IRECT(mRECT.R - 300 + 44 * i, mRECT.B - 74, mRECT.R - 260 + 44 * i, mRECT.B - 52); }
IRECT VXWtEditor::peakLayerChipRect() const { return IRECT(mRECT.R - 80, mRECT.B - 74, mRECT.R - 20, mRECT.B - 52); }
IRECT VXWtEditor::ribbonCellRect(int i) const {
  // The 380 taken off the width leaves room for the tool column and both arrows, with 4 clear
  // between an arrow and the cells. At a width of 1590 a cell's pitch is 1210 / 13, about 93.
  const float x0 = mRECT.L + 36, c = (mRECT.R - mRECT.L - 380) / kRibbonCells;
  return IRECT(x0 + c * i + 2, mRECT.B - 68, x0 + c * (i + 1) - 2, mRECT.B - 14);
}
IRECT VXWtEditor::ribbonRect() const { return IRECT(mRECT.L + 10, mRECT.B - 72, mRECT.R - 318, mRECT.B - 10); }
IRECT VXWtEditor::ribbonArrowRect(int i) const {
  const IRECT r = ribbonRect();
  return i == 0 ? IRECT(r.L, r.T, r.L + 22, r.B) : IRECT(r.R - 22, r.T, r.R, r.B);
}
// Builds one line of name=numbers pairs. Positions are given for controls of all pages whichever
// page is showing, and for all layer rows, filled or not.
std::string VXWtEditor::layoutReport() const {
  // Each control by the centre of the very rectangle its press zone uses, so a script clicks where a user would.
  std::string out = "WTOP layui ok";
  char buf[96];
  const auto point = [&](const char* name, const IRECT& r) {
    std::snprintf(buf, sizeof buf, " %s=%.1f,%.1f", name, r.MW(), r.MH());
    out += buf;
  };
  // A slider is given by its left end, right end and middle height instead of a centre.
  const auto slider = [&](const char* name, const IRECT& r) {
    std::snprintf(buf, sizeof buf, " %s=%.1f,%.1f,%.1f", name, r.L, r.R, r.MH());
    out += buf;
  };
  // Returns a string of its own because point() and slider() format into the same buf; a name
  // still lying in buf would be overwritten while being read.
  const auto numbered = [&](const char* stem, int i) {
    std::snprintf(buf, sizeof buf, "%s%d", stem, i);
    return std::string(buf);
  };
  for (int row = 0; row < vxwtl::kMaxLayers; ++row) {
    point(numbered("row", row).c_str(), layRowRect(row));
    point(numbered("vis", row).c_str(), layVisRect(row));
    point(numbered("lock", row).c_str(), layLockRect(row));
  }
  static const char* const kTools[5] = {"dup", "up", "down", "merge", "del"};
  for (int i = 0; i < 5; ++i) point(kTools[i], layToolRect(i));
  static const char* const kMask[3] = {"mrange", "minv", "mclear"};
  for (int i = 0; i < 3; ++i) point(kMask[i], layMaskBtnRect(i));
  static const char* const kStack[3] = {"mergevis", "flatten", "clearall"};
  for (int i = 0; i < 3; ++i) point(kStack[i], layBtnRect(i));
  point("blend", layBlendRect());
  slider("opacity", laySliderRect(4));
  for (int i = 0; i < 4; ++i) slider(numbered("tr", i).c_str(), laySliderRect(i));
  point("copy", copyBtnRect());
  point("paste", pasteBtnRect());
  point("loadosc", loadOscRect());
  point("addlayer", peakLayerChipRect());
  for (int i = 0; i < 5; ++i) point(numbered("peak", i).c_str(), peakChipRect(i));
  for (int i = 0; i < 5; ++i) point(numbered("tab", i).c_str(), pageTabRect(i));
  point("undo", undoRect());
  point("redo", redoRect());
  const IRECT f = frontPlot();
  std::snprintf(buf, sizeof buf, " front=%.1f,%.1f,%.1f,%.1f", f.L, f.T, f.R, f.B);
  return out + buf;
}

// Keeps the selected frame in the seventh cell where possible: frame 100 starts the ribbon at 94.
// The clamp holds it at 0 for frame 3 and at 243 for frame 250, so the 13 cells stay within frames
// 0 to 255.
int VXWtEditor::ribbonStart() const { return std::clamp(model().selFrame - 6, 0, 256 - kRibbonCells); }
// The list shows the topmost layer first: with 4 layers, row 0 is layer 3 and row 3 is layer 0. A
// row past the last layer gives a negative index, which callers must reject.
int VXWtEditor::layerOfRow(int row) const { return model().layerCount() - 1 - row; }
// The same reversal, looked up by id, which still finds a layer after its index has changed; -1
// when no layer has that id.
int VXWtEditor::rowOfLayerId(std::uint32_t id) const {
  const auto& ls = model().layersR();
  for (int i = 0; i < static_cast<int>(ls.size()); ++i)
    if (ls[static_cast<std::size_t>(i)].id == id) return static_cast<int>(ls.size()) - 1 - i;
  return -1;
}

std::string VXWtEditor::wavetablesDir() const { return vxprefs::dirGet_("wavetables"); }

// ---------------------------------------------------------------------------
// Status line

bool VXWtEditor::liveMismatch() const {
  // The oscillator counts as playing the editor's table only if its wave value rounds to the
  // editor's slot, its source isn't 1, 3 or 5 (the sample sources) and its content reports its own
  // table.
  const int o = model().curOsc;
  const iplug::IParam* wave = vxface::param(plug_, kWaveParam[o]);
  const int source = static_cast<int>(vxface::param(plug_, kSourceParam[o])->Value());
  if (static_cast<int>(std::lround(wave->Value())) != kEditorLiveSlot) return true;
  const bool sample = source == 1 || source == 3 || source == 5;
  return !vxface::oscContent(plug_).playsOwnTable(o) || sample;
}

// The test for a selected layer also guards statusText(), which uses selLayer() as an index once
// this returns true.
bool VXWtEditor::statusNamesLayer() const { return model().strokeActive && model().selLayer() >= 0; }

// The first case that applies wins: the layer being stroked, then a layer note, then the warning
// that the table isn't what the oscillator plays, else an empty string.
std::string VXWtEditor::statusText() const {
  const vxwted::EditorModel& m = model();
  if (statusNamesLayer()) {
    // The fixed words take 15 of the 63 usable bytes, so snprintf cuts a layer name after 48.
    char buf[64];
    std::snprintf(buf, sizeof buf, "EDITING LAYER: %s",
                  vxwtl::layerDisplayName(m.layersR()[static_cast<std::size_t>(m.selLayer())]).c_str());
    return buf;
  }
  if (m.noteCode != 0) return m.layerNoteText();
  bool committed = false;
  {
    // The lock covers only the copy of the flag and is released before the parameters are read and
    // the text is built.
    std::lock_guard<std::mutex> lock(vxface::wtEditor(plug_).store().mutex);
    committed = vxface::wtEditor(plug_).store().committed[static_cast<std::size_t>(m.curOsc)];
  }
  // An oscillator with nothing committed gets no warning, whatever it is set to.
  if (committed && liveMismatch()) {
    const int o = m.curOsc;
    const int source = static_cast<int>(vxface::param(plug_, kSourceParam[o])->Value());
    char buf[220];
    // The source is checked again only to choose the wording; otherwise the current wave is named
    // by its display text. Oscillators count from 0 inside and from 1 on screen, hence o + 1.
    if (source == 1 || source == 3 || source == 5) {
      std::snprintf(buf, sizeof buf, "Not playing: OSC %d plays a sample. Edit to play this table, or Load from OSC.", o + 1);
    } else {
      std::string shown;
      const iplug::IParam* wave = vxface::param(plug_, kWaveParam[o]);
      wave->GetDisplay(shown);
      std::snprintf(buf, sizeof buf, "Not playing: OSC %d is set to %s. Edit to play this table, or Load from OSC.", o + 1,
                    shown.c_str());
    }
    return buf;
  }
  return {};
}
