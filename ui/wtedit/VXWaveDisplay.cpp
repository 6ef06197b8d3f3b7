/*
 * Handles the input, parameter access and redraw decisions of the wave view. A mouse press picks
 * one action by testing zones in a fixed order, and may start a marker, pan or rotate drag that
 * later drag events continue and the release ends. Dropped files go to callbacks, or first to a
 * conversion chooser that takes the next press. IsDirty compares cached values and hashes of
 * parameters and live modulation with fresh ones, cheap tests first, so that a quiet view is not
 * redrawn.
 */
#include "ui/wtedit/VXWaveDisplay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "app/EditorFace.h"
#include "engine/library/WavetableBank.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/AsciiText.h"
#include "framework/plugin/IParam.h"
#include "ui/mod/ModParamMap.h"
#include "ui/wtedit/OscUsage.h"
#include "ui/wtedit/WaveDisplayParams.h"

using namespace iplug::igraphics;
using namespace vxwavedisp;

VXWaveDisplay::VXWaveDisplay(const IRECT& r, int waveParam, const IColor& w, const IColor& f, const IColor& b)
    : IControl(r, waveParam), waveColor(w), fillColor(f), bgColor(b) {
  // Its picture follows parameters and renders; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

VXWaveDisplay::~VXWaveDisplay() { dragGestures.endAll(); }

// A row's index is not its shape: row 6 is "Organ" with shape 7. OnPopupMenuSelection therefore
// sends the row's shape field, never the index.
const std::vector<VXWaveDisplay::Entry>& VXWaveDisplay::GetEntries() {
  static const std::vector<Entry> kEntries{{0, "Sine"},      {1, "Triangle"},  {2, "Saw"},   {3, "Square"},
                                           {4, "Pulse 25"},  {5, "Double Sine"}, {7, "Organ"}, {8, "Warm Saw"},
                                           {13, "PWM"},      {20, "Noise"},    {22, "Editor Live"}, {23, "Dual Saw"}};
  return kEntries;
}

void VXWaveDisplay::SetWTSource(int positionParam, std::function<void(float, float*, int)> feed) {
  wtPosParam = positionParam;
  wtSource = std::move(feed);
  if (positionParam >= 0) SetParamIdx(positionParam, 1);
}

// ---- parameters ------------------------------------------------------------------------------------------

bool VXWaveDisplay::read_(int paramIdx, double& out) const {
  // On failure out keeps what it held; value_ relies on this to return its fallback.
  const auto* d = GetDelegate();
  if (!d || paramIdx < 0 || paramIdx >= d->NParams()) return false;
  out = d->GetParam(paramIdx)->Value();
  return true;
}

double VXWaveDisplay::value_(int paramIdx, double fallback) const {
  double v = fallback;
  read_(paramIdx, v);
  return v;
}

void VXWaveDisplay::send_(int paramIdx, double plain) { vxSendPlain(*this, paramIdx, plain); }

int VXWaveDisplay::clampedOsc_() const { return std::clamp(oscIndex, 0, 2); }

bool VXWaveDisplay::sampleSource_() const {
  const int k = static_cast<int>(value_(kSourceParam[clampedOsc_()], 0.0));
  return k == 1 || k == 3 || k == 5;
}

// Never true in the 3-D view, so the wheel and the double click either work on the zoom or on the
// camera, not on both.
bool VXWaveDisplay::regionMode_() const {
  return !view3D && (sampleSource_() || value_(kGranMix[clampedOsc_()], 0.0) >= kGranMixOn);
}

void VXWaveDisplay::readRegion_(float& start, float& end) const {
  start = static_cast<float>(value_(kRegionStart + clampedOsc_(), 0.0));
  end = static_cast<float>(value_(kRegionEnd + clampedOsc_(), 1.0));
}

float VXWaveDisplay::shownPosition_() const {
  if (wtPosParam < 0) return 0.0f;
  const double plain = value_(wtPosParam, 0.0);
  // The slot comes from the bound position parameter, not from oscIndex. Outside 0..2 there is no
  // live position to ask for, and the plain value is shown.
  const int n = wtPosParam - kPosParam[0];
  const auto* plug = vxface::instrument(GetDelegate());
  if (!plug || n < 0 || n > 2) return static_cast<float>(plain);
  return livePosition(*this, n);
}

// Compares 24 points of the cycle at position 0 with those at three later positions. The 72
// differences must sum to more than 0.02, about 0.0003 each on average, so rounding noise does not
// count as movement. A sampled source with more than one stacked sample passes without the probe.
bool VXWaveDisplay::probeMorphable_() const {
  const auto* plug = vxface::instrument(GetDelegate());
  if (sampleSource_() && plug && vxface::oscContent(*plug).stackCount(clampedOsc_()) > 1) return true;
  if (!wtSource) return false;
  constexpr int kProbe = 24;
  float a[kProbe], b[kProbe];
  wtSource(0.0f, a, kProbe);
  float sum = 0.0f;
  for (float at : {0.34f, 0.67f, 1.0f}) {
    wtSource(at, b, kProbe);
    for (int i = 0; i < kProbe; ++i) sum += std::fabs(b[i] - a[i]);
  }
  return sum > 0.02f;
}

bool VXWaveDisplay::isConvertibleAudioDrop_(const char* path) const {
  if (!path || !*path) return false;
  const std::string ext = vxascii::lowered(std::strrchr(path, '.') ? std::strrchr(path, '.') : "");
  if (ext == ".mp3" || ext == ".flac") return true;
  if (ext != ".wav") return false;
  const auto* plug = vxface::instrument(GetDelegate());
  // A .wav the instrument recognises as a wavetable skips the chooser and is loaded directly; with
  // no instrument to ask, each .wav counts as convertible.
  return !(plug && vxface::wavFileIsWavetable(*plug, path));
}

void VXWaveDisplay::stepShape_(int direction) {
  const iplug::IParam* p = GetParam(0);
  if (!p) return;
  const int lo = static_cast<int>(p->GetMin());
  int hi = static_cast<int>(p->GetMax());
  const vxnode::WavetableBank& bank = vxnode::WavetableBank::get();
  const int n = bank.count();
  // The parameter's range may reach past the bank, so the last step stops at the bank's last
  // index.
  if (n > 0 && n - 1 < hi) hi = n - 1;
  if (hi <= lo) return;
  // Indices that no file fills (the reserved slots between the factory's
  // pinned ones) play the fallback table under the fallback title: the arrows
  // pass over them so each step lands on a wave of its own.
  const auto chosen = [&](int i) { return n <= 0 || i >= n || !bank.shapeName(i).empty(); };
  int v = static_cast<int>(p->Value());
  // Wraps at both ends, and the try count equals the number of indices, so the loop ends back at
  // the start value when no other index has a name.
  for (int tries = hi - lo + 1; tries > 0; --tries) {
    v += direction;
    if (v > hi) v = lo;
    if (v < lo) v = hi;
    if (chosen(v)) break;
  }
  send_(GetParamIdx(0), v);
  SetDirty(false);
}

// The right button is asked for only while the chooser is up, where it cancels. Leaving the
// pending state also clears the path.
void VXWaveDisplay::setPending_(bool pending) {
  convertPending = pending;
  SetWantsRightClick(pending);
  if (!pending) pendingPath.clear();
}

// ---- mouse -----------------------------------------------------------------------------------------------

void VXWaveDisplay::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (!GetUI()) return;
  const int o = oscIndex;
  if (onSelectOsc) onSelectOsc(o);
  const Areas a(mRECT, onParam >= 0);
  if (convertPending) {
    // The path is copied before setPending_(false), which clears pendingPath.
    const std::string path = pendingPath;
    setPending_(false);
    SetDirty(false);
    if (mod.R || path.empty()) return;
    // Rows are quarters of the height: in a view 100 high, a press 60 below the top gives row 2
    // and converts with mode 2. The bottom quarter, or a press outside the height, loads the file
    // unconverted.
    const int row = static_cast<int>((y - mRECT.T) / (mRECT.H() * 0.25f));
    if (y < mRECT.T || y > mRECT.B || row > 2) {
      if (onLoadFile) onLoadFile(o, path);
    } else if (onConvertFile) {
      onConvertFile(o, path, row);
    }
    return;
  }
  if (a.view.Contains(x, y)) {
    if (morphable) {
      view3D = !view3D;
      if (view3DParam >= 0) send_(view3DParam, view3D ? 1.0 : 0.0);
    }
    SetDirty(false);
    return;
  }
  if (a.editor.Contains(x, y)) {
    if (onOpenEditor) onOpenEditor(o);
    return;
  }
  if (!mod.R && onParam >= 0 && a.onOff.Contains(x, y)) {
    send_(onParam, value_(onParam, 1.0) > 0.5 ? 0.0 : 1.0);
    SetDirty(false);
    return;
  }
  // A sampled source has no arrows, so a press there falls through to the strip and region tests.
  if (!sampleSource_() && (a.left.Contains(x, y) || a.right.Contains(x, y))) {
    stepShape_(a.left.Contains(x, y) ? -1 : 1);
    return;
  }
  if (onOpenBrowser && a.strip.Contains(x, y)) {
    onOpenBrowser(GetParamIdx(0), mRECT);
    return;
  }
  if (regionMode_() && y > mRECT.T + kTopStrip) {
    float s = 0.0f, e = 1.0f;
    readRegion_(s, e);
    const float w = a.innerW;
    // The inverse of the mapping in OnMouseDrag; the two must change together, or a grabbed marker
    // jumps away from the pointer.
    const auto px = [&](float v) { return mRECT.L + kInset + w * (v - viewOffset) * std::max(1.0f, zoom); };
    const float ds = std::fabs(x - px(s)), de = std::fabs(x - px(e));
    // On a tie the start marker wins. When neither is within reach, a zoomed view pans instead.
    if (ds < kMarkerGrab && ds <= de)
      markerDrag = 1;
    else if (de < kMarkerGrab)
      markerDrag = 2;
    else if (zoom > 1.001f)
      panning = true;
    // Returns even when nothing was grabbed, so a press in the region does not open the browser.
    return;
  }
  if (view3D && y >= mRECT.T + kTopStrip) {
    rotating = true;
    return;
  }
  if (onOpenBrowser) {
    onOpenBrowser(GetParamIdx(0), mRECT);
    return;
  }
  // Reached only when no browser callback is set; the built-in shape menu stands in for it.
  menu.Clear();
  const int current = static_cast<int>(value_(GetParamIdx(0), -1.0));
  for (const Entry& row : GetEntries())
    menu.AddItem(row.label, -1, row.shape == current ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
  GetUI()->CreatePopupMenu(*this, menu, mRECT);
}

void VXWaveDisplay::OnMouseUp(float, float, const IMouseMod&) {
  dragGestures.endAll();
  rotating = false;
  markerDrag = 0;
  panning = false;
}

void VXWaveDisplay::OnMouseDrag(float x, float, float dX, float dY, const IMouseMod&) {
  const float w = Areas(mRECT, onParam >= 0).innerW;
  if (panning) {
    // A drag moves the view by the share of the cycle it covers on screen: 20 px of a 200 px width
    // at zoom 4 shift it by 0.025.
    viewOffset -= dX / w * (zoom < 1.0f ? 1.0f : 1.0f / zoom);
    zoom = std::clamp(zoom, 1.0f, kMaxZoom);
    // The window is 1/zoom wide, so at zoom 4 the offset stops at 0.75 and the view never runs
    // past the end.
    viewOffset = std::clamp(viewOffset, 0.0f, 1.0f - 1.0f / std::max(1.0f, zoom));
    SetDirty(false);
  } else if (markerDrag != 0 && GetDelegate()) {
    const float t = std::clamp((x - (mRECT.L + kInset)) / w, 0.0f, 1.0f);
    const float v = std::clamp(t / std::max(1.0f, zoom) + viewOffset, 0.0f, 1.0f);
    const int o = clampedOsc_();
    const int param = markerDrag == 1 ? kRegionStart + o : kRegionEnd + o;
    // Each marker is held kMarkerGap away from the other's current value, so dragging cannot make
    // start and end cross.
    const double next = markerDrag == 1 ? std::min<double>(v, value_(kRegionEnd + o, 1.0) - kMarkerGap)
                                        : std::max<double>(v, value_(kRegionStart + o, 0.0) + kMarkerGap);
    // dragGestures goes along with each send of the drag; OnMouseUp ends what it holds, and the
    // destructor does so if the display goes away in mid-drag.
    vxSendPlain(*this, param, next, &dragGestures);
    SetDirty(false);
  } else if (rotating && view3D) {
    yaw += dX * kRotatePerPx;
    pitch -= dY * kRotatePerPx;
    SetDirty(false);
  }
}

void VXWaveDisplay::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  // Quick clicks on a shape arrow each step: the second is no double click.
  const Areas a(mRECT, onParam >= 0);
  if (!convertPending && !sampleSource_() && (a.left.Contains(x, y) || a.right.Contains(x, y))) {
    OnMouseDown(x, y, mod);
    return;
  }
  if (view3D) {
    // Zero is the resting view, since the drawing adds kYawRest and kPitchRest to these angles.
    yaw = pitch = 0.0f;
    scale3D = 1.0f;
  } else if (regionMode_()) {
    zoom = 1.0f;
    viewOffset = 0.0f;
  } else {
    return;
  }
  SetDirty(false);
}

void VXWaveDisplay::OnMouseWheel(float x, float, const IMouseMod&, float d) {
  if (view3D) {
    scale3D = std::clamp(std::pow(1.1f, d) * scale3D, 0.4f, 4.0f);
  } else if (regionMode_()) {
    const float t = std::clamp((x - (mRECT.L + kInset)) / Areas(mRECT, onParam >= 0).innerW, 0.0f, 1.0f);
    // Finds the place under the pointer before the zoom changes, so the new offset can keep it
    // there. From zoom 1 with the pointer at 0.5, one step gives zoom 1.2 and offset 0.5 - 0.5 /
    // 1.2 = 0.083. The clamp gives way at the edges and returns the offset to 0 at zoom 1.
    const float at = t / std::max(1.0f, zoom) + viewOffset;
    const float z = std::clamp(std::pow(1.2f, d) * zoom, 1.0f, kMaxZoom);
    zoom = z;
    viewOffset = std::clamp(at - t / z, 0.0f, 1.0f - 1.0f / z);
  } else {
    return;
  }
  SetDirty(false);
}

void VXWaveDisplay::OnMouseOver(float, float y, const IMouseMod&) {
  if (!convertPending) return;
  // The clamp to 3 matters at the very bottom edge, where the division gives 4.
  const int row = (y < mRECT.T || y > mRECT.B) ? -1 : std::clamp(static_cast<int>((y - mRECT.T) / (mRECT.H() * 0.25f)), 0, 3);
  if (row != hoverRow) {
    hoverRow = row;
    SetDirty(false);
  }
}

// ---- drops and the menu ----------------------------------------------------------------------------------

void VXWaveDisplay::OnDrop(const char* path) {
  if (!path) return;
  const char* dot = std::strrchr(path, '.');
  const std::string ext = vxascii::lowered(dot ? dot + 1 : "");
  if (ext == "vxwp" || ext == "scl" || ext == "tun") {
    setPending_(false);
    if (auto* plug = vxface::instrument(GetDelegate())) vxface::handleDroppedPresetOrTuning(*plug, path);
    return;
  }
  if (isConvertibleAudioDrop_(path)) {
    pendingPath = path;
    setPending_(true);
    // Row 1 is lit until the pointer first moves over the chooser.
    hoverRow = 1;
    SetDirty(false);
    return;
  }
  setPending_(false);
  if (onLoadFile) onLoadFile(oscIndex, path);
}

void VXWaveDisplay::OnDropMultiple(const std::vector<const char*>& paths) {
  if (paths.empty()) return;
  // A single convertible file takes the chooser's path. A group is never offered conversion: it
  // goes to onLoadFiles whole, or without that callback only its first file is loaded.
  if (paths.size() == 1 && isConvertibleAudioDrop_(paths[0])) return OnDrop(paths[0]);
  setPending_(false);
  if (onLoadFiles) {
    std::vector<std::string> list;
    for (const char* p : paths)
      if (p) list.emplace_back(p);
    onLoadFiles(oscIndex, list);
  } else if (onLoadFile && paths[0]) {
    onLoadFile(oscIndex, paths[0]);
  }
}

void VXWaveDisplay::OnPopupMenuSelection(IPopupMenu* chosen, int) {
  if (!chosen) return;
  const int idx = chosen->GetChosenItemIdx();
  const auto& rows = GetEntries();
  if (idx < 0 || idx >= static_cast<int>(rows.size())) return;
  send_(GetParamIdx(0), rows[static_cast<std::size_t>(idx)].shape);
  SetDirty(false);
}

// ---- redraw polling --------------------------------------------------------------------------------------

namespace {

struct Hash {
  std::uint32_t h = 0;
  // Values are cut to whole steps of 1/scale: at scale 1000, 0.5004 and 0.5009 both add 500 and
  // look unchanged. The detour through a signed 64-bit integer keeps negative values defined, and
  // the sum wraps freely.
  void add(double v, double scale) { h = h * kHashMul + static_cast<std::uint32_t>(static_cast<std::int64_t>(v * scale)); }
};

} // namespace

int VXWaveDisplay::paramHash_() const {
  const int o = clampedOsc_();
  Hash h;
  double v = 0.0;
  const auto add = [&](int idx, double scale) {
    if (read_(idx, v)) h.add(v, scale);
  };
  add(kShapeAmt[o], 1000.0);
  add(kShapeType[o], 1.0);
  add(kMorphAmt[o], 1000.0);
  add(kMorphType[o], 1.0);
  for (int s = 0; s < 3; ++s) {
    add(kWarpAmt[o][s], 1000.0);
    if (read_(kWarpType[o][s], v)) h.add(static_cast<int>(v), 1.0);
  }
  add(kPhaseParam[o], 1000.0);
  for (int p : kCrossInputs[o]) add(p, 1000.0);
  // Only the other oscillators' switches enter here; the display's own switch is compared by
  // itself in IsDirty.
  for (int k = 0; k < 3; ++k)
    if (k != o && read_(kOnParam[k], v)) h.add(static_cast<int>(v), 1.0);
  if (wtPosParam >= 0) {
    add(wtPosParam, 1000.0);
    const int n = wtPosParam - kPosParam[0];
    if (n >= 0 && n <= 2) {
      add(kRangeStart + 2 * n, 1000.0);
      add(kRangeStart + 2 * n + 1, 1000.0);
    }
  }
  int count = 0;
  const vxlive::Cand* cands = vxlive::oscCands(o, count);
  for (int i = 0; i < count; ++i) add(cands[i].param, 1000.0);
  return static_cast<int>(h.h);
}

int VXWaveDisplay::liveHash_() const {
  const int o = clampedOsc_();
  Hash h;
  // Without an instrument only this shape and, in 3-D, the camera make up the hash.
  h.add(static_cast<int>(value_(GetParamIdx(0), 0.0)), 1.0);
  if (const Corvalith* plug = vxapp::instrumentFor(this)) {
    h.add(shownPosition_(), 4096.0);
    const LiveOsc live = liveOsc(*this, o);
    h.add(live.phase, 4096.0);
    h.add(live.shapeAmt, 4096.0);
    h.add(live.shapeType, 1.0);
    for (int s = 0; s < 3; ++s) {
      h.add(live.warpType[s], 1.0);
      h.add(live.warpAmt[s], 1024.0);
    }
    int count = 0;
    const vxlive::Cand* cands = vxlive::oscCands(o, count);
    const vxapp::ModView mod = vxface::modView(*plug);
    for (int i = 0; i < count; ++i) {
      const int dest = vxmoddrag::paramToModDest(cands[i].param);
      if (dest < 1 || dest > 788) continue;
      h.add(mod.destOffset(dest), 512.0);
      h.add(mod.destAbs(dest), 512.0);
    }
    // The preview bends this wave by the other oscillators' cycles, each
    // taken at its modulated position.
    for (const int pos : kPosParam)
      if (pos != kPosParam[o]) h.add(mod.destOffset(vxmoddrag::paramToModDest(pos)), 512.0);
  }
  if (view3D) {
    h.add(yaw, 512.0);
    h.add(pitch, 512.0);
    h.add(scale3D, 512.0);
  }
  return static_cast<int>(h.h);
}

const VXWaveDisplay::ParamReads& VXWaveDisplay::paramReads_() {
  ParamReads& r = paramReads;
  const int o = clampedOsc_();
  const bool same = r.osc == o && r.wtPosParam == wtPosParam && r.onParam == onParam && r.hasGrainFeed == static_cast<bool>(grainFeed);
  // Changed stands first in the test, so the watch is asked on each call, even when the display
  // was just pointed at other parameters.
  if (!paramWatch.Changed(*this) && same) return r;
  r.osc = o;
  r.wtPosParam = wtPosParam;
  r.onParam = onParam;
  r.hasGrainFeed = static_cast<bool>(grainFeed);
  r.on = onParam >= 0 && value_(onParam, 1.0) > 0.5 ? 1 : 0;
  double v = 0.0;
  // Start and end are packed as thousandths into separate bits: a start of 0.25 adds 250 << 2 =
  // 1000 and an end of 1 adds 1000 << 12.
  int key = read_(kSourceParam[o], v) ? static_cast<int>(v) : 0;
  if (read_(kRegionStart + o, v)) key ^= static_cast<int>(1000.0 * v) << 2;
  if (read_(kRegionEnd + o, v)) key ^= static_cast<int>(1000.0 * v) << 12;
  r.sourceKey = key;
  r.grainsShown = grainsShown_();
  r.paramHash = paramHash_();
  r.usage = vxoscuse::readParams(this);
  return r;
}

// Each comparison stores the new value before it returns true, so one change asks for one redraw;
// further differences wait for later polls. A hidden or covered display stores nothing and catches
// up when it is seen again.
bool VXWaveDisplay::IsDirty() {
  if (IsHidden() || vxOverlayCovers(this)) return false;
  if (IControl::IsDirty()) return true;
  const int o = clampedOsc_();
  // A load that read no file on the loader thread says why here, as a drop refused at once does.
  if (const Corvalith* plug = vxmodedit::plugOf(*this, plugCache)) {
    const int refused = vxface::oscContent(*plug).refusedLoads(o);
    // The first look only notes the count, so refusals from before this display was polled raise
    // no message.
    if (cachedRefused < 0) {
      cachedRefused = refused;
    } else if (refused != cachedRefused) {
      cachedRefused = refused;
      status = vxface::oscContent(*plug).refusedLoadWhy(o);
      return true;
    }
  }
  // Refused loads are checked before this gate, so their message does not wait for it.
  if (!changeGate_.due(*this)) return false;
  const ParamReads& reads = paramReads_();
  if (onParam >= 0) {
    if (reads.on != cachedOn) {
      cachedOn = reads.on;
      return true;
    }
    const int usage = vxoscuse::key(vxoscuse::compute(this, reads.usage));
    if (usage != cachedUsage) {
      cachedUsage = usage;
      return true;
    }
  }
  if (reads.sourceKey != cachedSource) {
    cachedSource = reads.sourceKey;
    return true;
  }
  if (reads.grainsShown) {
    // A new grain count redraws at the live pace, and once more after it settles.
    const int n = grainFeed(o, nullptr, 0);
    if (n != cachedGrains) {
      cachedGrains = n;
      grainsChanged = true;
      // The new count is stored even when the pace holds this redraw back; grainsChanged stays
      // set, so a last redraw still follows once the count rests.
      return vxPollBucketFor(this, kLivePeriodMs);
    }
    if (grainsChanged) {
      grainsChanged = false;
      return true;
    }
  }
  if (reads.paramHash != cachedParamHash) {
    cachedParamHash = reads.paramHash;
    return true;
  }
  const Corvalith* plug = vxmodedit::plugOf(*this, plugCache);
  // Counting the voices walks them all: first the cheap test that the engine renders at all.
  if (!plug || !vxface::playView(*plug).soundingForUI() || vxface::playView(*plug).soundingVoices() < 1) return false;
  const int lh = liveHash_();
  // The hash is stored only when the redraw is due. A change between two beats therefore still
  // differs at the next one and is not lost.
  if (lh != cachedLiveHash && vxPollBucketFor(this, kLivePeriodMs)) {
    cachedLiveHash = lh;
    return true;
  }
  return false;
}

bool VXWaveDisplay::grainsShown_() const {
  const int o = clampedOsc_();
  double source = 0.0;
  // The source's value is not used here; the read only makes sure that the parameter exists.
  return grainFeed && value_(kLevelParam[o], 1.0) > 0.0001 && read_(kSourceParam[o], source) &&
         value_(kGranMix[o], 0.0) >= kGranMixOn;
}
