#include "ui/displays/VoiceDisplays.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"

using namespace iplug::igraphics;

namespace {

constexpr int kCutoff[3] = {22, 304, 333};
constexpr int kRes[3] = {23, 305, 334};
constexpr int kUnison[3] = {37, 64, 71};
constexpr int kDetune[3] = {383, 384, 385};
constexpr int kSpread[3] = {389, 390, 391};
constexpr int kGraphPoints = 80;

double Norm(IControl& c, int p) {
  const auto* d = c.GetDelegate();
  if (!d || p < 0 || p >= d->NParams()) return 0.0;
  return d->GetParam(p)->GetNormalized();
}

double Plain(IControl& c, int p, double fallback) {
  const auto* d = c.GetDelegate();
  if (!d || p < 0 || p >= d->NParams()) return fallback;
  return d->GetParam(p)->Value();
}

} // namespace

VXFilterPopup::VXFilterPopup(const IRECT& r) : IControl(r) {}

void VXFilterPopup::Hide(bool hide) {
  const bool h = hide || !open;
  IControl::Hide(h);
  for (int i = 0; i < hostedCount && i < kMaxHosted; ++i)
    if (hosted[static_cast<std::size_t>(i)]) hosted[static_cast<std::size_t>(i)]->Hide(h);
}

void VXFilterPopup::SetLive(int filter, std::vector<std::pair<int, std::string>> rows) {
  if (filter != shownFilter) shownFilter = filter;
  live = std::move(rows);
}

void VXFilterPopup::OnMouseDown(float, float, const IMouseMod&) {
  if (embedded) return;
  open = false;
  Hide(true);
}

void VXFilterPopup::Draw(IGraphics& g) {
  if (!(mRECT.W() > 8.0f && mRECT.H() > 8.0f)) return;
  g.FillRoundRect(VXStyle::cPanel, mRECT, 9.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, mRECT.GetPadded(-1.0f), 9.0f, nullptr, 1.5f);
  g.DrawText(IText(9.5f, VXStyle::cWhite.WithAlpha(200), kDefaultFontID, EAlign::Near, EVAlign::Top), "FILTERS",
             IRECT(mRECT.L + 10.0f, mRECT.T + 5.0f, mRECT.L + 100.0f, mRECT.T + 20.0f));
  // A low-pass response of the selected filter's cutoff and resonance, in the graph span.
  const int f = std::clamp(shownFilter, 0, 2);
  const float gl = graphR > graphL + 20.0f ? graphL : mRECT.R - 0.3f * mRECT.W();
  const float gr = graphR > graphL + 20.0f ? graphR : mRECT.R - 8.0f;
  const float gh = graphHeight > 0.0f ? graphHeight : std::min(0.5f * mRECT.H(), 80.0f);
  const IRECT graph(gl, mRECT.B - 8.0f - gh, gr, mRECT.B - 8.0f);
  g.FillRoundRect(VXD::bgDeep, graph, 4.0f);
  const double cut = Norm(*this, kCutoff[f]), res = Norm(*this, kRes[f]);
  g.PathClear();
  for (int i = 0; i <= kGraphPoints; ++i) {
    const double x = static_cast<double>(i) / kGraphPoints, d = x - cut;
    const double peak = res * 0.6 * std::exp(-d * d * 400.0);
    const double mag = (d < 0.0 ? 0.0 : -d * 3.0) + peak;
    const float y = graph.B - static_cast<float>(std::clamp(0.55 + 0.4 * mag, 0.0, 1.0)) * graph.H();
    const float px = graph.L + static_cast<float>(x) * graph.W();
    if (i == 0)
      g.PathMoveTo(px, y);
    else
      g.PathLineTo(px, y);
  }
  g.PathStroke(IPattern(VXStyle::glKnobArc), 1.6f);
}

VXUnisonEditor::VXUnisonEditor(const IRECT& r, int o, int modeParam) : IControl(r), osc(o), detuneModeParam(modeParam) {
  mIgnoreMouse = true;
}

void VXUnisonEditor::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  g.FillRoundRect(VXD::bgDeep, mRECT, 4.0f);
  // One line per unison voice at its detune, taller in the middle.
  const int o = std::clamp(osc, 0, 2);
  const int voices = std::max(1, static_cast<int>(Plain(*this, kUnison[o], 1.0)));
  const float det = static_cast<float>(Norm(*this, kDetune[o]));
  for (int v = 0; v < voices; ++v) {
    const float t = voices == 1 ? 0.0f : 2.0f * static_cast<float>(v) / static_cast<float>(voices - 1) - 1.0f;
    const float x = mRECT.MW() + 0.45f * mRECT.W() * t * std::max(det, 0.05f);
    const float h = mRECT.H() * (0.85f - 0.4f * std::fabs(t));
    g.DrawLine(VXStyle::glKnobArc, x, mRECT.B - 3.0f, x, mRECT.B - 3.0f - h, nullptr, 1.5f);
  }
}

void VXUnisonSpreadVis::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  g.FillRoundRect(VXD::bgDeep, mRECT, 4.0f);
  const float spread = static_cast<float>(Norm(*this, kSpread[std::clamp(osc, 0, 2)]));
  const float half = 0.45f * mRECT.W() * spread;
  g.DrawLine(VXStyle::cPanelBord, mRECT.MW(), mRECT.T + 3.0f, mRECT.MW(), mRECT.B - 3.0f);
  g.FillRoundRect(VXStyle::glKnobArc.WithAlpha(90), IRECT(mRECT.MW() - half, mRECT.MH() - 4.0f, mRECT.MW() + half,
                                                          mRECT.MH() + 4.0f), 3.0f);
}
