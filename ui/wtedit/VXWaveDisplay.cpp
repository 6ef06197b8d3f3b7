#include "ui/wtedit/VXWaveDisplay.h"

#include <algorithm>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"

using namespace iplug::igraphics;

VXWaveDisplay::VXWaveDisplay(const IRECT& r, int waveParam, const IColor& w, const IColor& f, const IColor& a)
    : IControl(r, waveParam), wave(w), fill(f), accent(a) {}

void VXWaveDisplay::SetWTSource(int positionParam, std::function<void(float, float*, int)> feed) {
  mFeed = std::move(feed);
  mPosParam = positionParam;
  SetParamIdx(positionParam, 1);
}

void VXWaveDisplay::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  g.FillRoundRect(VXD::bgDeep, mRECT, 4.0f);
  const auto* d = GetDelegate();
  const bool on = onParam < 0 || !d || onParam >= d->NParams() || d->GetParam(onParam)->Value() >= 0.5;
  const float pos = d && mPosParam >= 0 && mPosParam < d->NParams() ? static_cast<float>(d->GetParam(mPosParam)->Value()) : 0.0f;
  if (morphFeedback) morphFeedback(frameCount ? frameCount() <= 1 : false);
  if (!mFeed) return;
  mBuf.assign(kPoints, 0.0f);
  mFeed(pos, mBuf.data(), kPoints);
  const IRECT a = mRECT.GetPadded(-4.0f);
  const IColor ink = on ? wave : wave.WithAlpha(90);
  g.PathClear();
  g.PathMoveTo(a.L, a.MH());
  for (int i = 0; i < kPoints; ++i)
    g.PathLineTo(a.L + a.W() * static_cast<float>(i) / (kPoints - 1), a.MH() - 0.48f * a.H() * std::clamp(mBuf[i], -1.0f, 1.0f));
  g.PathLineTo(a.R, a.MH());
  g.PathClose();
  g.PathFill(IPattern(fill), nullptr, true);
  g.PathStroke(IPattern(ink), 1.4f);
  if (!status.empty())
    g.DrawText(IText(10.0f, IColor(255, 255, 150, 130), kDefaultFontID, EAlign::Near, EVAlign::Bottom), status.c_str(),
               mRECT.GetPadded(-6.0f));
}

void VXWaveDisplay::OnMouseDown(float, float, const IMouseMod&) {
  if (focus) focus(osc);
}

void VXWaveDisplay::OnDrop(const char* path) {
  if (path && *path && loadFile) loadFile(osc, path);
}

void VXWaveDisplay::OnDropMultiple(const std::vector<const char*>& paths) {
  if (paths.size() == 1) return OnDrop(paths[0]);
  std::vector<std::string> list;
  for (const char* p : paths)
    if (p) list.emplace_back(p);
  if (loadFiles) loadFiles(osc, list);
}
