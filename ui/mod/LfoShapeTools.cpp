// The LFO shape editor's menus and whole-shape tools, its step sequencer and
// its SVG shape browser.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/EditorFace.h"
#include "app/TablePublish.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/ModEditCommon.h"

using namespace iplug::igraphics;

namespace {

// Menu choices are recognised by a piece of their label, so rewording an item can disconnect it
// from its action.
bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

} // namespace

// Serves all the editor's menus; menuKind, set when a menu is opened, tells which one answered.
// The shape menu goes by item position, the others by item text.
void VXLFODisplay::OnPopupMenuSelection(IPopupMenu* chosen, int) {
  if (!chosen || chosen->GetChosenItemIdx() < 0) return;
  const int idx = chosen->GetChosenItemIdx();
  const std::string text = chosen->GetItemText(idx);
  if (menuKind == kShapeMenu) {
    // The item index is sent as the shape id, so the shape menu must list its items in ShapeId
    // order.
    if (shapeParam >= 0 && GetDelegate()) sendShape(idx);
    SetDirty(false);
    return;
  }
  if (menuKind == kNodeMenu) {
    if (!nodes.empty()) {
      // The clamp keeps an outdated node index inside the current list.
      const int t = std::clamp(contextNode, 0, static_cast<int>(nodes.size()) - 1);
      Node& n = nodes[static_cast<std::size_t>(t)];
      // A type governs the segment that ends at its node, so the change shows to the left of the
      // node.
      if (has(text, "Smooth"))
        n.type = vxlfo::kSmooth;
      else if (has(text, "Linear"))
        n.type = vxlfo::kLinear;
      else if (has(text, "Hold"))
        n.type = vxlfo::kHold;
      else if (has(text, "Delete") && nodes.size() >= 3) {
        // At least two nodes must remain, since baking does nothing with fewer. The rebuild below
        // pins whichever nodes are now the ends to phase 0 and 1.
        nodes.erase(nodes.begin() + t);
        // Erasing shifts the later indices, so a remembered node or segment would point at the
        // wrong one.
        dragNode = curveSeg = -1;
      }
    }
    rebuildWaveFromNodes();
    notifyWaveChanged();
    SetDirty(false);
    // When the mouse press left an undo pending and the hash still matches, the choice changed
    // nothing and no undo step is added.
    if (!(undoPending && editHash_() == hashAtDown)) pushUndo_();
    undoPending = false;
    return;
  }
  if (menuKind == kStepMenu) {
    stepMenuChoice_(text);
    return;
  }
  if (has(text, "Smooth")) {
    guardedTool_(&VXLFODisplay::doSmooth);
  } else if (has(text, "Normalize")) {
    guardedTool_(&VXLFODisplay::doNormalize);
  } else if (has(text, "Invert")) {
    guardedTool_(&VXLFODisplay::doInvert);
  } else if (has(text, "Reset Zoom")) {
    zoom = 1.0f;
    viewStart = 0.0f;
    SetDirty(false);
  } else if (has(text, "Paint Mode")) {
    paintMode = !paintMode;
    SetDirty(false);
  } else if (has(text, "Grid Snap")) {
    gridSliderOpen = true;
    SetDirty(false);
  } else if (has(text, "Repeat as Pattern") || has(text, "Quantize to Steps")) {
    // Both labels share this branch, and the word "Repeat" picks the tool.
    guardedTool_(has(text, "Repeat") ? &VXLFODisplay::repeatAsPattern : &VXLFODisplay::quantizeToSteps);
  } else if (has(text, "Randomize")) {
    // Randomize and Paste bypass guardedTool_: they replace the whole wave, so there is no current
    // shape to convert first.
    randomizeShape();
  } else if (has(text, "Copy Shape")) {
    // The clipboard holds its own copy, so later edits to this wave don't change it.
    sClipboard = customWave;
    sClipboardHas = true;
  } else if (has(text, "Paste Shape")) {
    pasteShape();
  } else if (has(text, "Polarity")) {
    togglePolarity();
  }
}

// ---- whole-shape tools -----------------------------------------------------------------------------

void VXLFODisplay::guardedTool_(void (VXLFODisplay::*tool)()) {
  if (GetDelegate() && shapeParam >= 0) {
    const int s = currentShape();
    if (s == vxlfo::kSampleHold || s == vxlfo::kRandomLp) return;
  }
  {
    // Lives until the end of the block, so it spans the conversion, the shape change and the tool
    // itself.
    vxmodedit::AuxGesture step(plug_());
    if (shapeParam >= 0 && GetDelegate()) {
      const int s = currentShape();
      if (s != vxlfo::kCustom) {
        // An unreadable shape comes back as -1 and is treated as 0, Sine.
        convertToCustom_(std::clamp(s, 0, 8));
        sendShape(vxlfo::kCustom);
      }
    }
    (this->*tool)();
  }
}

// Shared ending of the wave tools. Nodes are derived before anything is handed over, and the undo
// step comes last, once wave and nodes agree.
void VXLFODisplay::toolFinish_() {
  syncNodesFromWave();
  notifyWaveChanged();
  SetDirty(false);
  pushUndo_();
}

// Three passes of a five-sample average. The window shrinks at the ends instead of wrapping, so
// sample 0 averages samples 0 to 2.
void VXLFODisplay::doSmooth() {
  std::array<float, kWave> out{};
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < kWave; ++i) {
      float sum = 0.0f;
      int n = 0;
      for (int j = std::max(0, i - 2); j <= std::min(kWave - 1, i + 2); ++j, ++n) sum += customWave[static_cast<std::size_t>(j)];
      out[static_cast<std::size_t>(i)] = sum / static_cast<float>(n);
    }
    // Copied back only after a full pass, so a pass never averages its own results.
    customWave = out;
  }
  toolFinish_();
}

void VXLFODisplay::doNormalize() {
  float peak = 0.0f;
  for (float v : customWave) peak = std::max(peak, std::fabs(v));
  // A peak of 0.25 scales the wave by 4. A nearly silent wave is left as it is, which avoids
  // dividing by zero.
  if (peak > 0.001f)
    for (float& v : customWave) v *= 1.0f / peak;
  toolFinish_();
}

void VXLFODisplay::doInvert() {
  for (float& v : customWave) v = -v;
  toolFinish_();
}

// Tiles the first 1/n of the cycle over the whole cycle, without squeezing the full shape into
// each part. With 4 parts the period is 128 samples, so sample 130 takes the value of sample 2.
void VXLFODisplay::repeatAsPattern() {
  const int n = gridSteps > 0 ? gridSteps : 4;
  const float period = static_cast<float>(kWave) / static_cast<float>(n);
  // Reads must come from a copy: with 3 parts the period is 170.67 samples, and blending near its
  // end needs sample 171, which has been overwritten by then.
  const std::array<float, kWave> c = customWave;
  for (int i = 0; i < kWave; ++i) {
    const float p = period * (std::fmod(static_cast<float>(i), period) / period);
    const int f = static_cast<int>(std::floor(p));
    const int i0 = std::min(f, kWave - 1), i1 = std::min(f, kWave - 2) + 1;
    customWave[static_cast<std::size_t>(i)] =
        c[static_cast<std::size_t>(i0)] + (p - static_cast<float>(i0)) * (c[static_cast<std::size_t>(i1)] - c[static_cast<std::size_t>(i0)]);
  }
  toolFinish_();
}

// Holds the middle sample of each step across that step. With 8 steps, samples 0 to 63 all take
// the value of sample 32.
void VXLFODisplay::quantizeToSteps() {
  const int n = gridSteps > 0 ? gridSteps : 8;
  const double len = static_cast<double>(kWave) / n;
  for (int s = 0; s < n; ++s) {
    const int a = static_cast<int>(std::floor(len * s));
    const int b = std::min(static_cast<int>(std::floor(len * (s + 1))), kWave);
    // With more steps than samples, some steps cover no sample at all.
    if (a >= b) continue;
    const float v = customWave[static_cast<std::size_t>(std::min((a + b) / 2, kWave - 1))];
    std::fill(customWave.begin() + a, customWave.begin() + b, v);
  }
  toolFinish_();
}

// Expects customWave to be filled already. The nodes are derived from it, the shape switches to
// Custom, and then the wave goes out before the node list.
void VXLFODisplay::takeWaveAsCustom_() {
  vxmodedit::AuxGesture step(plug_());
  syncNodesFromWave();
  sendShape(vxlfo::kCustom);
  curveStamp = -2;
  if (onWaveChanged && slot >= 0) onWaveChanged(slot, customWave.data(), kWave);
  notifyNodesChanged_();
  SetDirty(false);
}

void VXLFODisplay::randomizeShape() {
  // The seed comes from the node count and the view position, so the same state gives the same
  // shape.
  const std::uint32_t seed = static_cast<std::uint32_t>(nodes.size()) * 0x85EBCA77u +
                             static_cast<std::uint32_t>(static_cast<int>(viewStart * 9973.0f)) + 0x01234567u;
  float v[9];
  for (int c = 0; c < 8; ++c) {
    std::uint32_t h = (seed ^ static_cast<std::uint32_t>(7 + 131 * c)) * 0x9E3779B1u;
    h ^= 0x9E3779B9u;
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    // Multiplying by 2 to the power -31 maps the signed hash to -1..1; 0x40000000 becomes 0.5.
    v[c] = static_cast<float>(static_cast<std::int32_t>(h)) * 4.656612873077393e-10f;
  }
  // The ninth point repeats the first, so the cycle loops without a jump.
  v[8] = v[0];
  for (int i = 0; i < kWave; ++i) {
    const float t = static_cast<float>(i) / (kWave - 1) * 8.0f;
    // The last sample gives t = 8. Capping the cell at 7 makes f = 1, which lands on v[8] and
    // stays inside the array.
    const int c = std::min(static_cast<int>(t), 7);
    const float f = t - static_cast<float>(c), s = f * f * (3.0f - 2.0f * f);
    customWave[static_cast<std::size_t>(i)] = std::clamp(v[c] + s * (v[c + 1] - v[c]), -1.0f, 1.0f);
  }
  takeWaveAsCustom_();
}

void VXLFODisplay::pasteShape() {
  if (!sClipboardHas) return;
  customWave = sClipboard;
  takeWaveAsCustom_();
}

void VXLFODisplay::togglePolarity() {
  const int pol = polarityParam(shapeParam);
  const iplug::IEditorDelegate* dlg = GetDelegate();
  const iplug::IParam* p = dlg && pol >= 0 ? dlg->GetParam(pol) : nullptr;
  if (!p) return;
  const double plain = static_cast<int>(p->Value()) == 0 ? 1.0 : 0.0;
  // A gesture set of its own, closed by endAll below, brackets this single change.
  vxgesture::Set local;
  vxmodedit::sendNormalized(*this, local, pol, vxNormalizedOf(*p, plain));
  SetDirty(false);
  local.endAll();
}

// ---- step mode -------------------------------------------------------------------------------------

bool VXLFODisplay::inStepCountBox_(float x, float y) const {
  // The same left offset is used in stepCountMouseDown_, so the two must move together.
  const float x0 = mRECT.L + 62.0f;
  return x >= x0 && x < x0 + 98.0f && y >= mRECT.T + 2.0f && y < mRECT.T + std::max(headerH - 1.0f, 12.0f);
}

int VXLFODisplay::stepAt_(float x) const {
  const int n = std::clamp(static_cast<int>(steps.count), 1, vxnode::StepSeq::kMaxSteps);
  const float w = plotR() - plotL();
  if (w < 1.0f) return 0;
  // Zoom and pan are undone before counting steps: zoom 2, view start 0.5 and 16 steps put the
  // middle of the plot at 0.75 of the cycle, step 12.
  const int i = static_cast<int>((viewStart + (x - plotL()) / w * (1.0f / zoom)) * static_cast<float>(n));
  return std::clamp(i, 0, n - 1);
}

void VXLFODisplay::stepMouseDown(float x, float y, const IMouseMod& mod) {
  const int i = stepAt_(x);
  // Remembered for stepMenuChoice_, which applies Glide and Ratchet to this step.
  menuStep = i;
  if (mod.R) {
    openStepMenu_(x, y);
    return;
  }
  // The lowest 14 pixels of the band toggle the gate; anywhere higher sets the value and begins a
  // drag on that step.
  if (y >= bandBottom() - 14.0f) {
    steps.gate[i] = steps.gate[i] ? 0 : 1;
    dragStep = -1;
  } else {
    steps.values[i] = screenToNodeY(y);
    dragStep = i;
  }
  pushStep();
}

void VXLFODisplay::stepCountMouseDown_(float x, float y, const IMouseMod& mod) {
  if (!mod.L) return;
  const float x0 = mRECT.L + 62.0f;
  int n = steps.count;
  // From x0, pixels 36 to 52 lower the count, 82 to 98 raise it, and 54 to 80 start a vertical
  // drag. The buttons keep the count within 2..32.
  if (x >= x0 + 36.0f && x < x0 + 52.0f) {
    n = steps.count < 3 ? 2 : std::min(steps.count - 1, 32);
  } else if (x >= x0 + 82.0f && x < x0 + 98.0f) {
    n = steps.count <= 0 ? 2 : std::min(steps.count + 1, 32);
  } else if (x >= x0 + 54.0f && x < x0 + 80.0f) {
    countDrag = true;
    countDragY = y;
    countDragStart = steps.count;
    return;
  }
  // At a limit the count stays the same, so nothing is sent and no undo step is added.
  if (n != steps.count) {
    steps.count = n;
    pushStep();
    pushUndo_();
  }
}

void VXLFODisplay::bakeSteps_() { vxnode::bakeStepSeq(steps, customWave.data()); }

// Call after any change to the step record: it rebakes the wave first, so the display and the
// receiver of the steps work from the same record.
void VXLFODisplay::pushStep() {
  bakeSteps_();
  curveStamp = -2;
  // LFO slots start at 3, so slot 5 reports as LFO 2.
  if (onStepsChanged && slot >= kFirstSlot) onStepsChanged(slot - kFirstSlot, steps);
  SetDirty(false);
}

void VXLFODisplay::openStepMenu_(float x, float y) {
  IGraphics* g = GetUI();
  if (!g) return;
  menu.Clear();
  for (const char* t : {"Glide (toggle)", "Ratchet x1", "Ratchet x2", "Ratchet x3", "Ratchet x4"}) menu.AddItem(t);
  menu.AddSeparator();
  for (const char* t : {"Steps: 8", "Steps: 16", "Steps: 32"}) menu.AddItem(t);
  menu.AddSeparator();
  menu.AddItem("Clear");
  menu.AddItem("Randomize");
  const int pol = polarityParam(shapeParam);
  if (pol >= 0 && GetDelegate() && GetDelegate()->GetParam(pol)) {
    menu.AddSeparator();
    // The label shows the present polarity, and the choice is still found by the word "Polarity".
    menu.AddItem(vxParamValue(*this, pol, 0.0) != 0.0 ? "Polarity  [Unipolar]" : "Polarity  [Bipolar]");
  }
  menuKind = kStepMenu;
  g->CreatePopupMenu(*this, menu, IRECT(x, y, x + 1.0f, y + 1.0f));
}

void VXLFODisplay::stepMenuChoice_(const std::string& text) {
  const int t = std::clamp(menuStep, 0, vxnode::StepSeq::kMaxSteps - 1);
  if (has(text, "Glide")) {
    steps.glide[t] = steps.glide[t] ? 0 : 1;
  } else if (has(text, "Ratchet x")) {
    for (int r = 4; r >= 1; --r)
      if (has(text, ("Ratchet x" + std::to_string(r)).c_str())) {
        steps.ratchet[t] = static_cast<std::uint8_t>(r);
        break;
      }
  } else if (has(text, "Steps: 8")) {
    steps.count = 8;
  } else if (has(text, "Steps: 16")) {
    steps.count = 16;
  } else if (has(text, "Steps: 32")) {
    steps.count = 32;
  } else if (has(text, "Clear")) {
    // Resets all steps, including those beyond the current count, so raising the count later
    // brings back no old values. The count itself stays.
    for (int i = 0; i < vxnode::StepSeq::kMaxSteps; ++i) {
      steps.values[i] = 0.0f;
      steps.gate[i] = 1;
      steps.glide[i] = 0;
      steps.ratchet[i] = 1;
    }
  } else if (has(text, "Randomize")) {
    // A xorshift generator whose state is kept in stepRand, so repeated choices continue the
    // sequence. The state must never be zero, or it would stay zero.
    std::uint32_t x = stepRand;
    for (int s = 0; s < steps.count && s < vxnode::StepSeq::kMaxSteps; ++s) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // The low 16 bits map to -1 up to just below 1; 0x8000 gives 0.
      steps.values[s] = static_cast<float>(x & 0xFFFFu) * (1.0f / 32768.0f) - 1.0f;
    }
    stepRand = x;
  } else if (has(text, "Polarity")) {
    togglePolarity();
    // Polarity is a parameter and not part of the step record, so there is nothing to push.
    return;
  }
  pushStep();
  pushUndo_();
}

// ---- shape browser ---------------------------------------------------------------------------------

std::string VXLFODisplay::shapeDisplayName(const std::string& path, bool dropProductPrefix) {
  std::string n = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  if (const auto dot = n.find_last_of('.'); dot != std::string::npos) n.resize(dot);
  if (dropProductPrefix && n.rfind("Corvalith_", 0) == 0) n.erase(0, 10);
  // Runs after the prefix is gone, because it tests the start of the name: "03_Soft_Saw" becomes
  // "Soft_Saw". The length check keeps the name from ending up empty.
  if (n.size() > 3 && std::isdigit(static_cast<unsigned char>(n[0])) && std::isdigit(static_cast<unsigned char>(n[1])) &&
      n[2] == '_')
    n.erase(0, 3);
  std::replace(n.begin(), n.end(), '_', ' ');
  return n;
}

void VXLFODisplay::scanFolder(const std::string& folder) {
  browserPaths.clear();
  browserNames.clear();
  browserThumbs.clear();
  browserScroll = 0.0f;
  if (!plug_()) return;
  for (const std::string& path : vxface::listSvgFolder(folder.c_str())) {
    std::array<float, kWave> frame{};
    // Skipped before anything is stored, so paths, names and thumbnails keep matching indices.
    if (!vxface::svgFileToFrame(path.c_str(), frame.data())) continue;
    browserPaths.push_back(path);
    browserNames.push_back(shapeDisplayName(path));
    browserThumbs.push_back(frame);
  }
}

void VXLFODisplay::openBrowser() {
  // The folder is shared by all LFO editors, and the stored preference is read only while none has
  // been set.
  if (sLfoShapeFolder.empty()) sLfoShapeFolder = vxprefs::dirGet_("lfoShapes");
  scanFolder(sLfoShapeFolder);
  browserOpen = true;
  browserHover = -1;
  browserScroll = 0.0f;
  SetDirty(false);
}

void VXLFODisplay::pickFolder() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file, dir = vxprefs::dirGet_("lfoShapes");
  g->PromptForFile(file, dir, EFileAction::Open, "svg", "Load LFO Shape Picture");
  // Cancelling leaves the folder and the list as they were.
  if (file.empty()) return;
  const auto cut = file.find_last_of("/\\");
  // A file is picked, but its folder is what counts: the browser then lists everything readable
  // there.
  sLfoShapeFolder = cut == std::string::npos ? file : file.substr(0, cut);
  scanFolder(sLfoShapeFolder);
}

int VXLFODisplay::browseCellAt(float x, float y) const {
  const float l = mRECT.L + 3.0f, t = mRECT.T + 16.0f, r = mRECT.R - 3.0f, b = mRECT.B - 3.0f;
  // Cells scrolled out of the panel can't be hit.
  if (!(x >= l && x < r && y >= t && y < b)) return -1;
  const float w = (r - l) / 6.0f;
  for (int i = 0; i < static_cast<int>(browserThumbs.size()); ++i) {
    // Six columns with rows 40 pixels apart: cell 8 sits in column 2, row 1. The 1.5 pixel margins
    // make a click between cells return -1.
    const float cl = l + static_cast<float>(i % 6) * w + 1.5f, cr = l + static_cast<float>(i % 6 + 1) * w - 1.5f;
    const float ct = t + static_cast<float>(i / 6) * 40.0f - browserScroll + 1.5f, cb = ct + 37.0f;
    if (x >= cl && x < cr && y >= ct && y < cb) return i;
  }
  return -1;
}

// Each path returns true, so the open browser consumes the click whatever it lands on.
bool VXLFODisplay::browserMouseDown_(float x, float y, const IMouseMod& mod) {
  const float l = mRECT.L, t = mRECT.T, r = mRECT.R;
  if (mod.R) {
    browserOpen = false;
    return true;
  }
  if (x >= r - 17.0f && x < r - 3.0f && y >= t + headerH + 1.0f && y < t + headerH + 15.0f) {
    browserOpen = false;
    return true;
  }
  if (x >= r - 80.0f && x < r - 20.0f && y >= t + headerH + 1.0f && y < t + headerH + 15.0f) {
    pickFolder();
    return true;
  }
  (void)l;
  const int i = browseCellAt(x, y);
  if (i < 0 || i >= static_cast<int>(browserPaths.size())) return true;
  Corvalith* plug = plug_();
  // A failed load closes the browser and leaves the drawn wave untouched.
  if (!plug || slot < 0 || !vxface::loadSvgAsWT(*plug, slot, browserPaths[static_cast<std::size_t>(i)].c_str())) {
    browserOpen = false;
    return true;
  }
  for (int k = 0; k < kWave; ++k) customWave[static_cast<std::size_t>(k)] = vxface::getWTSample(*plug, slot, 0, k);
  // The store may hold the write back for a moment; the thumbnail is the same frame.
  if (vxface::modView(*plug).customWaves().pending(slot)) customWave = browserThumbs[static_cast<std::size_t>(i)];
  // Nodes are derived after the choice between stored wave and thumbnail, so they match the wave
  // that was kept.
  syncNodesFromWave();
  curveStamp = -2;
  sendShape(vxlfo::kCustom);
  browserOpen = false;
  return true;
}
