/*
 * Shows one envelope at a time out of six, using a separate editor for each but a single set of
 * knobs and switches that is pointed at other parameters. Attaching creates the children, then
 * layout_ places them and retarget_ binds them, in that order. From then on IsDirty compares the
 * source and mode parameters with the cached mSource, mSelected and mCachedMode, and calls
 * retarget_ when they differ. The title and the three buttons are drawn by the panel itself, and
 * button clicks act on the selected envelope.
 */
#include "ui/sampler/SamplerEnvPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/EnvEditor.h"
#include "ui/voice/VoiceSync.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

namespace {

constexpr float kKnobRowH = 66.0f;
constexpr float kColumnW = 86.0f;
constexpr float kItemH = 30.0f;
constexpr float kSmallDial = 34.0f;
// Index of Sustain in the captions and in KnobParam; it must move with them, as retarget_ uses it
// to leave that knob out of tempo sync.
constexpr int kSustainKnob = 4;
constexpr const char* kKnobCaptions[VXSamplerEnvPanel::kKnobs] = {"Delay", "Attack", "Hold",   "Decay",
                                                                   "Sustain", "Release", "KeyTrk", "LpAmt"};

// The order must match kKnobCaptions, with the six stage knobs first, because retarget_ disables
// knobs by index. The index is not checked: callers pass 0 to kKnobs - 1.
int KnobParam(const VXSamplerEnvPanel::EnvParams& e, int i) {
  const int params[VXSamplerEnvPanel::kKnobs] = {e.delay, e.attack, e.hold, e.decay, e.sustain, e.release, e.keyTrack, e.loopAmount};
  return params[i];
}

} // namespace

VXSamplerEnvPanel::VXSamplerEnvPanel(const IRECT& r, int source, const std::array<EnvParams, kEnvs>& envs, Factory factory,
                                     Action save, Action load)
    : IContainerBase(r), sourceParam(source), mEnvs(envs), mFactory(std::move(factory)), mSave(std::move(save)),
      mLoad(std::move(load)) {
  mIgnoreMouse = false;
}

IRECT VXSamplerEnvPanel::TitleStrip() const {
  const IRECT& r = GetRECT();
  // IsHit accepts the mouse only in this strip, so the button rectangles, 4 to 18 below the top,
  // have to stay inside its 22.
  return IRECT(r.L, r.T, r.R, r.T + 22.0f);
}

IRECT VXSamplerEnvPanel::ButtonRect(int button) const {
  switch (button) {
    case kShapes: return mShapes;
    case kSave: return mSaveR;
    case kLoad: return mLoadR;
    default: return IRECT();
  }
}

int VXSamplerEnvPanel::ButtonAt(float x, float y) const {
  for (int b = kShapes; b <= kLoad; ++b)
    if (ButtonRect(b).Contains(x, y)) return b;
  // The 4-unit gaps between buttons land here too.
  return kNone;
}

void VXSamplerEnvPanel::OnAttached() {
  IContainerBase::OnAttached();
  if (mFactory)
    for (int e = 0; e < kEnvs; ++e)
      if (VXEnvEditor* ed = mFactory(e)) {
        AddChildControl(ed);
        // Editors start hidden; retarget_ reveals the selected one through Hide. A slot whose
        // factory call gave null stays null, which the later loops check for.
        ed->Hide(true);
        mEditors[static_cast<std::size_t>(e)] = ed;
      }
  const EnvParams& first = mEnvs[0];
  for (int i = 0; i < kKnobs; ++i) {
    // The empty rectangle is a placeholder until layout_ runs below.
    auto* k = new VXGLKnob3DShader(IRECT(), KnobParam(first, i), kKnobCaptions[i]);
    k->bodyDiameter = kSmallDial;
    k->rerender = true;
    AddChildControl(k);
    mKnobs[static_cast<std::size_t>(i)] = k;
  }
  mLoop = new VXPowerPill(IRECT(), first.loop, "LOOP", "LOOP", VXStyle::glPillOn);
  // The second of two quick clicks then reaches the pill as an ordinary click.
  mLoop->SetDblAsSingleClick(true);
  AddChildControl(mLoop);
  mRetrig = new VXDropdownPilot(IRECT(), first.retrigger, {"Retrig", "Legato"}, 9.0f);
  AddChildControl(mRetrig);
  mSync = new VXDropdownPilot(IRECT(), first.sync, vxsync::envLabels(), 9.0f);
  mSync->values = vxsync::order();
  AddChildControl(mSync);
  mMode = new VXDropdownPilot(IRECT(), first.mode, {"ADSR", "MP"}, 9.0f);
  AddChildControl(mMode);
  // No envelope has index -1, so no editor counts as selected until retarget_ has run.
  mSelected = -1;
  layout_();
  retarget_(true);
}

int VXSamplerEnvPanel::ReadSource_() const {
  const iplug::IEditorDelegate* d = GetDelegate();
  const iplug::IParam* p = d && sourceParam >= 0 ? d->GetParam(sourceParam) : nullptr;
  // The parameter runs from 0 to kEnvs, one more choice than there are envelopes. If it can't be
  // read, the last known source is kept, so IsDirty sees no change.
  return p ? std::clamp(static_cast<int>(p->Value()), 0, kEnvs) : mSource;
}

int VXSamplerEnvPanel::ReadMode_(int env) const {
  const iplug::IEditorDelegate* d = GetDelegate();
  const iplug::IParam* p = d ? d->GetParam(mEnvs[static_cast<std::size_t>(env)].mode) : nullptr;
  // 1 means multi-point, the second entry of the mode drop-down; an unreadable parameter counts as
  // 0.
  return p ? static_cast<int>(p->Value()) : 0;
}

void VXSamplerEnvPanel::Bind_(IControl* c, int param) const {
  if (!c) return;
  c->SetParamIdx(param);
  const iplug::IParam* p = GetDelegate() ? GetDelegate()->GetParam(param) : nullptr;
  if (!p) return;
  double v = p->Value();
  // Snaps a stepped value to its grid before normalizing: with step 1, 2.6 becomes 3.
  if (p->GetStepped() && p->GetStep() > 0.0) v = std::round(v / p->GetStep()) * p->GetStep();
  c->SetValueFromDelegate(std::clamp(p->ToNormalized(v), 0.0, 1.0));
  // False requests a redraw without running the control's action, so binding doesn't write back to
  // the parameter as a user's edit would.
  c->SetDirty(false);
}

void VXSamplerEnvPanel::retarget_(bool force) {
  if (!GetDelegate()) return;
  mSource = ReadSource_();
  // Sources 0 and 1 both give envelope 0, and source 4 gives 3. A move from 0 to 1 therefore
  // changes the title but rebinds nothing.
  const int e = mSource == 0 ? 0 : mSource - 1;
  mCachedMode = ReadMode_(e);
  if (force || e != mSelected) {
    mSelected = e;
    const EnvParams& row = mEnvs[static_cast<std::size_t>(e)];
    for (int i = 0; i < kKnobs; ++i) {
      VXGLKnob3DShader* k = mKnobs[static_cast<std::size_t>(i)];
      // Delay, attack, hold, decay and release follow the envelope's sync.
      if (k) k->tempoSyncParam = i < kStageKnobs && i != kSustainKnob ? row.sync : -1;
      Bind_(k, KnobParam(row, i));
    }
    Bind_(mLoop, row.loop);
    Bind_(mRetrig, row.retrigger);
    Bind_(mSync, row.sync);
    Bind_(mMode, row.mode);
    // Reapplies the current visibility so the editors swap; mSelected must already hold the new
    // envelope.
    Hide(IsHidden());
  }
  // A multi-point envelope takes its stages from its points, not from these knobs.
  for (int i = 0; i < kStageKnobs; ++i)
    if (VXGLKnob3DShader* k = mKnobs[static_cast<std::size_t>(i)]; k && k->IsDisabled() != (mCachedMode == 1)) {
      // This loop runs even when the envelope is unchanged, since the mode can change alone.
      // KeyTrk and LpAmt lie beyond kStageKnobs and stay enabled.
      k->SetDisabled(mCachedMode == 1);
      k->SetDirty(false);
    }
  SetDirty(false);
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

bool VXSamplerEnvPanel::IsDirty() {
  // While hidden nothing is compared; a change made meanwhile is picked up by the first call after
  // the panel is shown.
  if (IsHidden()) return false;
  if (GetDelegate() && sourceParam >= 0) {
    const int source = ReadSource_();
    const int e = source == 0 ? 0 : source - 1;
    if (source != mSource || e != mSelected || ReadMode_(e) != mCachedMode) {
      mSource = source;
      // Refreshes the cached values, so the next call finds no difference and doesn't rebind
      // again.
      retarget_(false);
      return true;
    }
  }
  return IContainerBase::IsDirty();
}

void VXSamplerEnvPanel::Hide(bool hide) {
  // Children are then set one by one, because showing them all alike would stack six editors in
  // the same rectangle.
  IControl::Hide(hide);
  for (int e = 0; e < kEnvs; ++e)
    if (VXEnvEditor* ed = mEditors[static_cast<std::size_t>(e)]) ed->Hide(hide || e != mSelected);
  for (VXGLKnob3DShader* k : mKnobs)
    if (k) k->Hide(hide);
  for (IControl* c : {static_cast<IControl*>(mLoop), static_cast<IControl*>(mRetrig), static_cast<IControl*>(mSync),
                      static_cast<IControl*>(mMode)})
    if (c) c->Hide(hide);
}

void VXSamplerEnvPanel::layout_() {
  const IRECT& r = GetRECT();
  const float L = r.L, T = r.T, R = r.R, B = r.B;
  mTitle = IRECT(L + 4.0f, T + 2.0f, R - 140.0f, T + 20.0f);
  mShapes = IRECT(R - 136.0f, T + 4.0f, R - 92.0f, T + 18.0f);
  mSaveR = IRECT(R - 88.0f, T + 4.0f, R - 48.0f, T + 18.0f);
  mLoadR = IRECT(R - 44.0f, T + 4.0f, R - 4.0f, T + 18.0f);
  for (VXEnvEditor* ed : mEditors)
    if (ed) ed->SetTargetAndDrawRECTs(IRECT(L + 2.0f, T + 24.0f, R - 2.0f, B - 136.0f));
  // Four knob columns fill what the switch column leaves: with L at 0 and R at 400, cw is 77, the
  // knobs end at 310 and the column starts at 312.
  const float cw = (R - kColumnW - 2.0f - L - 4.0f) / 4.0f;
  for (int i = 0; i < kKnobs; ++i)
    if (VXGLKnob3DShader* k = mKnobs[static_cast<std::size_t>(i)]) {
      // Knob 5 falls in column 1 of the second row, at B - 66. Two rows of 66 end exactly at the
      // bottom edge.
      const float x = L + 2.0f + static_cast<float>(i % 4) * cw, y = B - 132.0f + static_cast<float>(i / 4) * kKnobRowH;
      k->SetTargetAndDrawRECTs(IRECT(x, y, x + cw, y + kKnobRowH));
    }
  const float cl = R - kColumnW - 2.0f, cr = R - 2.0f;
  // Tops are 34 apart and items 30 high, leaving gaps of 4; the last one ends at B.
  const std::pair<IControl*, float> column[] = {{mLoop, B - 132.0f}, {mRetrig, B - 98.0f}, {mSync, B - 64.0f}, {mMode, B - 30.0f}};
  for (const auto& [c, top] : column)
    if (c) c->SetTargetAndDrawRECTs(IRECT(cl, top, cr, top + kItemH));
}

std::string VXSamplerEnvPanel::Title() const {
  // Source 0 has its own title because mSelected is 0 for source 1 as well.
  if (mSource == 0) return "ENV 1  \xC2\xB7  SFZ zones use their own envelope";
  char text[16];
  std::snprintf(text, sizeof text, "ENV %d", mSelected + 1);
  return text;
}

void VXSamplerEnvPanel::Draw(IGraphics& g) {
  if (GetRECT().W() <= 0.0f) return;
  g.DrawText(IText(10.0f, VXD::textMid, "Roboto-Regular", EAlign::Near, EVAlign::Middle), Title().c_str(), mTitle);
  // Indexed by Button, so the empty first entry stands for kNone.
  static const char* const kCaptions[4] = {"", "Shapes", "Save", "Load"};
  for (int b = kShapes; b <= kLoad; ++b) {
    const IRECT r = ButtonRect(b);
    g.FillRoundRect(b == hovered ? VXD::dropFillHi : VXD::dropFill, r, 3.0f);
    g.DrawRoundRect(VXD::chipBord, r, 3.0f, nullptr, 1.0f);
    g.DrawText(IText(9.0f, VXD::textMid, "Roboto-Regular", EAlign::Center, EVAlign::Middle), kCaptions[b], r);
  }
}

void VXSamplerEnvPanel::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (!mod.L) return;
  switch (ButtonAt(x, y)) {
    case kShapes:
      // Editor returns null for an index out of range or an empty slot, and the click then does
      // nothing.
      if (VXEnvEditor* ed = Editor(mSelected)) ed->openShapeBrowser();
      break;
    case kSave:
      if (mSave) mSave(mSelected);
      break;
    case kLoad:
      if (mLoad) mLoad(mSelected);
      break;
    default: break;
  }
}

void VXSamplerEnvPanel::OnMouseUp(float, float, const IMouseMod&) { SetDirty(false); }

void VXSamplerEnvPanel::OnMouseOver(float x, float y, const IMouseMod&) {
  const int h = ButtonAt(x, y);
  // Redraws only when the pointer enters another button or leaves one, not on every move.
  if (h == hovered) return;
  hovered = h;
  SetDirty(false);
}

void VXSamplerEnvPanel::OnMouseOut() {
  if (hovered == kNone) return;
  hovered = kNone;
  SetDirty(false);
}
