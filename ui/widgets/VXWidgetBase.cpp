/*
 * Carries a control's edits to its parameters and answers what custom controls ask while they
 * draw. An edit goes through vxSendPlain, which rounds the value, opens a gesture in a Set, sends
 * it through the delegate and then brings the bound controls into line. The overlay functions
 * share two records, the top edges kept with a window and the total gOverlaysOpen, which must
 * change together. vxPollBucketFor builds on them and refuses a covered display before its time
 * slot is used up.
 */
#include "ui/widgets/VXWidgetBase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/EditorFace.h"
#include "engine/mod/Lfo.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/widgets/EditorWindow.h"
#include "framework/platform/UiClock.h"

using namespace iplug::igraphics;

namespace vxgesture {

void openAdd_(iplug::IEditorDelegate* key, int n) {
  if (key) key->AddOpenGestures(n);
}

int openCount(const iplug::IEditorDelegate* key) { return key ? key->OpenGestures() : 0; }

std::uint64_t openSerial(const iplug::IEditorDelegate* key) { return key ? key->OpenGestureSerial() : 0; }

bool Set::contains(int paramIdx) const {
  return std::find(mParams.begin(), mParams.end(), paramIdx) != mParams.end();
}

void Set::begin(IControl* control, int paramIdx) {
  // A parameter already in the set is left alone, so repeated calls during a drag still give the
  // host one begin for one end.
  if (!control || paramIdx < 0 || contains(paramIdx)) return;
  iplug::IEditorDelegate* dlg = control->GetDelegate();
  if (!dlg) return;
  // A set serves one editor; a control never moves between instances.
  if (mDelegate && mDelegate != dlg) endAll();
  dlg->BeginInformHostOfParamChangeFromUI(paramIdx);
  mDelegate = dlg;
  mParams.push_back(paramIdx);
  openAdd_(dlg, 1);
}

void Set::endAll() {
  if (!mDelegate || mParams.empty()) {
    mParams.clear();
    return;
  }
  // The delegate's count falls by the number of gestures ended here, paying back the ones added in
  // begin. A second call finds mParams empty and does nothing.
  for (int p : mParams) mDelegate->EndInformHostOfParamChangeFromUI(p);
  openAdd_(mDelegate, -static_cast<int>(mParams.size()));
  mParams.clear();
}

} // namespace vxgesture

double vxNormalizedOf(const iplug::IParam& p, double plain) {
  if (p.GetStepped() && p.GetStep() > 0.0) {
    // Steps count from the minimum, and the clamp follows because rounding can pass the top: with
    // range 0 to 10 and step 4, 10 is 2.5 steps, rounds to 3, gives 12 and is clamped to 10.
    const double steps = (plain - p.GetMin()) / p.GetStep();
    plain = p.GetMin() + std::round(steps) * p.GetStep();
  }
  plain = std::clamp(plain, p.GetMin(), p.GetMax());
  return std::clamp(p.ToNormalized(plain), 0.0, 1.0);
}

double vxParamValue(const IControl& control, int paramIdx, double fallback) {
  const iplug::IEditorDelegate* dlg = control.GetDelegate();
  const iplug::IParam* p = dlg && paramIdx >= 0 ? dlg->GetParam(paramIdx) : nullptr;
  return p ? p->Value() : fallback;
}

std::string vxDisplayWithLabel(const iplug::IParam* p) {
  if (!p) return {};
  std::string s;
  p->GetDisplay(s, true);
  if (*p->GetLabel() && !p->NDisplayTexts()) s += std::string(" ") + p->GetLabel();
  return s;
}

std::int64_t vxSteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void vxFollowParam(IControl& control, int paramIdx, double normalized) {
  if (IGraphics* g = control.GetUI())
    g->ForControlWithParam(paramIdx, [&](IControl& c) {
      // A control can hold several parameters, so the value goes to the slot bound to this one; a
      // negative answer falls back to slot 0.
      const int slot = c.LinkedToParam(paramIdx);
      c.SetValueFromDelegate(normalized, slot < 0 ? 0 : slot);
    });
}

bool vxSendPlain(IControl& control, int paramIdx, double plain, vxgesture::Set* set) {
  iplug::IEditorDelegate* dlg = control.GetDelegate();
  const iplug::IParam* p = dlg && paramIdx >= 0 ? dlg->GetParam(paramIdx) : nullptr;
  if (!p) return false;
  const double v = vxNormalizedOf(*p, plain);
  vxgesture::Set local;
  // With the caller's set the gesture stays open after the return, so one drag can send many
  // values; the local set is ended below.
  vxgesture::Set& s = set ? *set : local;
  s.begin(&control, paramIdx);
  dlg->SendParameterValueFromUI(paramIdx, v);
  vxFollowParam(control, paramIdx, v);
  if (!set) local.endAll();
  return true;
}

namespace {
constexpr std::size_t kMaxPollEntries = 4096;

double nowMs() {
  return vxplatform::uiNowMs();
}
} // namespace

bool vxPollBucketFor(const IControl* control, int periodMs) {
  if (!control || periodMs <= 0) return false;
  if (vxOverlayCovers(control)) return false;
  thread_local std::unordered_map<const IControl*, std::int64_t> buckets;
  // Clearing bounds the map when controls come and go; its cost is that each control passes once
  // more on its next poll.
  if (buckets.size() > kMaxPollEntries) buckets.clear();
  // Time is cut into fixed slots: with a period of 40 ms, 79 ms is slot 1 and 80 ms is slot 2. A
  // control passes on its first poll in a new slot, or when the map does not hold it yet.
  const auto bucket = static_cast<std::int64_t>(nowMs() / periodMs);
  auto [it, inserted] = buckets.try_emplace(control, bucket);
  if (inserted) return true;
  if (it->second == bucket) return false;
  it->second = bucket;
  return true;
}

VxLiveMod vxLiveMod(const IControl& control) {
  VxLiveMod m;
  const int dest = gVxModDestOf ? gVxModDestOf(control.GetParamIdx()) : 0;
  const Corvalith* plug = dest > 0 ? vxapp::instrumentFor(&control) : nullptr;
  if (!plug) return m;
  const vxapp::ModView view = vxface::modView(*plug);
  m.routed = true;
  m.offset = view.destOffset(dest);
  m.depth = view.destAbs(dest);
  if (!std::isfinite(m.offset)) m.offset = 0.0f;
  if (!std::isfinite(m.depth)) m.depth = 0.0f;
  return m;
}

float vxEnvSyncFactor(const IControl& control, int syncParam) {
  const iplug::IEditorDelegate* dlg = control.GetDelegate();
  const iplug::IParam* p = dlg && syncParam >= 0 ? dlg->GetParam(syncParam) : nullptr;
  const int d = p ? static_cast<int>(p->Value()) : 0;
  if (d <= 0) return 1.0f;
  const Corvalith* plug = vxapp::instrumentFor(&control);
  const float bpm = plug ? vxface::modView(*plug).tempo() : 120.0f, bar = plug ? vxface::modView(*plug).beatsPerBar() : 4.0f;
  // 60 / bpm is the length of a beat in seconds: at 120 bpm it is 0.5, so a division of 4 beats
  // gives 2. The floor of 0.1 keeps a zero tempo from dividing by zero.
  return 60.0f / std::max(bpm, 0.1f) * vxnode::syncBeatsInBar(std::min(d, 31), bar);
}

bool vxUiActive(const IControl* control) {
  const Corvalith* plug = vxapp::instrumentFor(control);
  return plug && vxface::playView(*plug).soundingForUI();
}

int vxMacroNameRevision(const IControl& control) {
  const Corvalith* plug = vxapp::instrumentFor(&control);
  return plug ? vxface::modView(*plug).macroNameVersion() : -1;
}

std::string vxMacroName(const IControl& control, int macro) {
  const Corvalith* plug = vxapp::instrumentFor(&control);
  return plug ? vxface::modView(*plug).macroName(macro) : std::string();
}

namespace {
// The overlays open on all windows (UI thread only): with none, the many
// controls that ask every frame whether one covers them find no window.
int gOverlaysOpen = 0;

// The top edges of the overlays open on one editor window, kept by the
// window; a window that goes takes its count with it.
struct OverlayTops {
  std::vector<float> tops;
  OverlayTops() = default;
  // Copying is barred because the destructor subtracts its tops from the total, and a copy would
  // subtract them twice.
  OverlayTops(const OverlayTops&) = delete;
  OverlayTops& operator=(const OverlayTops&) = delete;
  ~OverlayTops() { gOverlaysOpen -= static_cast<int>(tops.size()); }
};

std::vector<float>* overlayTops(const IGraphics* g) {
  vxui::EditorWindow* window = vxui::EditorWindow::find(g);
  OverlayTops* open = window ? window->peek<OverlayTops>() : nullptr;
  return open ? &open->tops : nullptr;
}
} // namespace

void vxOverlayEnter(const IGraphics* g, float top) {
  if (!g) return;
  vxui::EditorWindow::of(g).get<OverlayTops>().tops.push_back(top);
  ++gOverlaysOpen;
}

void vxOverlayLeave(const IGraphics* g, float top) {
  std::vector<float>* tops = overlayTops(g);
  // A leave without a registration returns before the decrement, so the total keeps matching the
  // lists.
  if (!tops || tops->empty()) return;
  // One registration goes: the one with this top edge, else the latest.
  auto one = std::find(tops->begin(), tops->end(), top);
  tops->erase(one != tops->end() ? one : tops->end() - 1);
  --gOverlaysOpen;
}

bool vxOverlayUp(const IGraphics* g) {
  if (gOverlaysOpen == 0) return false;
  const std::vector<float>* tops = overlayTops(g);
  return tops && !tops->empty();
}

bool vxOverlayCovers(const IControl* control) {
  if (!control || gOverlaysOpen == 0) return false;
  const std::vector<float>* tops = overlayTops(control->GetUI());
  if (!tops || tops->empty()) return false;
  // y grows downwards, so the smallest top is the highest edge: with overlays at 0 and 60, 0
  // decides.
  const float top = *std::min_element(tops->begin(), tops->end());
  // A control level with the overlay's edge (within half a pixel) stays in view.
  return control->GetRECT().T > top + 0.5f;
}

void vxOverlayForget(const IGraphics* g) {
  if (vxui::EditorWindow* window = vxui::EditorWindow::find(g)) window->drop<OverlayTops>();
}

std::map<std::string, std::int64_t>& vxDevDraws() {
  static std::map<std::string, std::int64_t> m;
  return m;
}

std::string vxNoteName(int key) {
  static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  char buf[16];
  // Key 61 leaves remainder 1, "C#", and 61 / 12 - 1 is 4, giving "C#4". The added 12 keeps the
  // index inside the table for negative keys.
  std::snprintf(buf, sizeof(buf), "%s%d", kNames[((key % 12) + 12) % 12], key / 12 - 1);
  return buf;
}

std::uint64_t vxLookKey() {
  using namespace iplug::igraphics;
  std::uint64_t key = CacheKey(kCacheKeySeed, vxtheme::paletteSerial_);
  key = CacheKey(key, gVxLargeUiText);
  return CacheKey(key, gVxLargeUiTextOff);
}
