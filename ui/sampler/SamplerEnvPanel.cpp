#include "ui/sampler/SamplerEnvPanel.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/EnvEditor.h"

using namespace iplug::igraphics;

namespace {
constexpr float kButtonW = 42.0f;
const IColor kInk(255, 200, 210, 230);
} // namespace

VXSamplerEnvPanel::VXSamplerEnvPanel(const IRECT& r, int source, const std::array<EnvParams, kEnvs>& envs, Factory factory,
                                     Action save, Action load)
    : IContainerBase(r), sourceParam(source), mEnvs(envs), mFactory(std::move(factory)), mSave(std::move(save)),
      mLoad(std::move(load)) {
  mIgnoreMouse = false;
}

IRECT VXSamplerEnvPanel::StripRect() const { return GetRECT().GetFromTop(kStripH); }

IRECT VXSamplerEnvPanel::TabRect(int env) const {
  const IRECT s = StripRect();
  const float w = std::max(0.0f, s.W() - 2 * kButtonW) / kEnvs;
  return IRECT(s.L + w * static_cast<float>(env), s.T, s.L + w * static_cast<float>(env + 1), s.B).GetPadded(-1.0f);
}

IRECT VXSamplerEnvPanel::SaveRect() const {
  const IRECT s = StripRect();
  return IRECT(s.R - 2 * kButtonW, s.T, s.R - kButtonW, s.B).GetPadded(-1.0f);
}

IRECT VXSamplerEnvPanel::LoadRect() const {
  const IRECT s = StripRect();
  return IRECT(s.R - kButtonW, s.T, s.R, s.B).GetPadded(-1.0f);
}

void VXSamplerEnvPanel::OnAttached() {
  IContainerBase::OnAttached();
  // The envelope the sampler follows comes first; "SFZ" shows ENV 1.
  const iplug::IParam* p = GetDelegate() ? GetDelegate()->GetParam(sourceParam) : nullptr;
  const int source = p ? static_cast<int>(std::lround(p->Value())) : 0;
  ShowEnv(std::clamp(source - 1, 0, kEnvs - 1));
}

void VXSamplerEnvPanel::ShowEnv(int env) {
  env = std::clamp(env, 0, kEnvs - 1);
  if (env == mShown && mEditor) return;
  mShown = env;
  if (!mFactory || !GetUI()) return;
  if (mEditor) {
    RemoveChildControl(mEditor);
    mEditor = nullptr;
  }
  mEditor = mFactory(env);
  if (!mEditor) return;
  AddChildControl(mEditor);
  mEditor->Hide(IsHidden());
  OnResize();
  SetDirty(false);
}

void VXSamplerEnvPanel::OnResize() {
  if (mEditor) {
    IRECT body = GetRECT().GetReducedFromTop(kStripH + 2.0f);
    mEditor->SetTargetAndDrawRECTs(body);
    mEditor->OnResize();
  }
}

void VXSamplerEnvPanel::Draw(IGraphics& g) {
  if (GetRECT().W() <= 0.0f) return;
  static const char* const kNames[kEnvs] = {"ENV 1", "ENV 2", "ENV 3", "ENV 4", "ENV 5", "ENV 6"};
  for (int e = 0; e < kEnvs; ++e) {
    const IRECT t = TabRect(e);
    const bool sel = e == mShown;
    g.FillRoundRect(sel ? VXStyle::cMagenta.WithAlpha(60) : IColor(255, 26, 28, 36), t, 4.0f);
    g.DrawRoundRect(sel ? VXStyle::cMagenta : IColor(255, 84, 90, 116), t, 4.0f, nullptr, 1.0f);
    g.DrawText(IText(10.0f, sel ? VXStyle::cWhite : kInk, "Roboto-Regular"), kNames[e], t);
  }
  for (const auto& [r, label] : {std::pair{SaveRect(), "SAVE"}, std::pair{LoadRect(), "LOAD"}}) {
    g.FillRoundRect(IColor(255, 30, 28, 34), r, 4.0f);
    g.DrawRoundRect(IColor(255, 110, 105, 120), r, 4.0f, nullptr, 1.0f);
    g.DrawText(IText(9.0f, kInk, "Roboto-Regular"), label, r);
  }
}

void VXSamplerEnvPanel::OnMouseDown(float x, float y, const IMouseMod&) {
  if (SaveRect().Contains(x, y)) {
    if (mSave) mSave(mShown);
    return;
  }
  if (LoadRect().Contains(x, y)) {
    if (mLoad) mLoad(mShown);
    return;
  }
  for (int e = 0; e < kEnvs; ++e)
    if (TabRect(e).Contains(x, y)) {
      ShowEnv(e);
      return;
    }
}
