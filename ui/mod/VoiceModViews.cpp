#include "ui/mod/VoiceModViews.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr int kCurvePoints = 96;

// The parameter's position 0..1 on its own travel (0 without it).
double Norm(const IControl& c, int p) {
  const auto* d = const_cast<IControl&>(c).GetDelegate();
  if (!d || p < 0 || p >= d->NParams()) return 0.0;
  return d->GetParam(p)->GetNormalized();
}

void Backdrop(IGraphics& g, const IRECT& r) {
  g.FillRoundRect(VXD::bgDeep, r, 5.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, r.GetPadded(-0.5f), 5.0f, nullptr, 1.0f);
}

} // namespace

VXEnvEditor::VXEnvEditor(const IRECT& r, const Params& p) : IControl(r), params(p) { mIgnoreMouse = true; }

void VXEnvEditor::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  Backdrop(g, mRECT);
  const IRECT a = mRECT.GetPadded(-6.0f);
  // Stage lengths on the knobs' own travel, so the drawing follows every knob.
  const float stages[4] = {static_cast<float>(Norm(*this, params.delay)), static_cast<float>(Norm(*this, params.attack)),
                           static_cast<float>(Norm(*this, params.hold)), static_cast<float>(Norm(*this, params.decay))};
  const float release = static_cast<float>(Norm(*this, params.release));
  const float sustain = static_cast<float>(Norm(*this, params.sustain));
  const float total = stages[0] + stages[1] + stages[2] + stages[3] + release + 0.25f + 1e-3f;
  const float unit = a.W() / total;
  float x = a.L;
  const float base = a.B, top = a.T;
  g.PathClear();
  g.PathMoveTo(x, base);
  x += stages[0] * unit;
  g.PathLineTo(x, base);
  x += stages[1] * unit;
  g.PathLineTo(x, top);
  x += stages[2] * unit;
  g.PathLineTo(x, top);
  x += stages[3] * unit;
  const float sy = base - sustain * (base - top);
  g.PathLineTo(x, sy);
  x += 0.25f * unit;
  g.PathLineTo(x, sy);
  x += release * unit;
  g.PathLineTo(x, base);
  g.PathStroke(IPattern(VXStyle::glKnobArc), 1.6f);
}

VXLFODisplay::VXLFODisplay(const IRECT& r, int shape, const IColor& lineColor, const IColor& fillColor, const char* n,
                           int s, int rate, int depth)
    : IControl(r, shape), shapeParam(shape), slot(s), rateParam(rate), depthParam(depth), name(n ? n : ""),
      line(lineColor), fill(fillColor) {}

float VXLFODisplay::ShapeAt(int shape, float t) {
  t -= std::floor(t);
  switch (shape) {
    case 1: return 2.0f * t - 1.0f;
    case 2: return t < 0.5f ? 1.0f : -1.0f;
    case 3: return t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t;
    case 4: return std::sin(std::floor(t * 8.0f) * 2.3f);
    case 6: return std::floor(t * 8.0f) / 3.5f - 1.0f;
    case 7: return 1.0f - 2.0f * t;
    case 8: return 0.6f * std::sin(kTwoPi * t) + 0.3f * std::sin(3.0f * kTwoPi * t + 1.0f);
    default: return std::sin(kTwoPi * t);
  }
}

void VXLFODisplay::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  Backdrop(g, mRECT);
  const auto* d = GetDelegate();
  const int shape = d && shapeParam < d->NParams() ? static_cast<int>(d->GetParam(shapeParam)->Value()) : 0;
  const IRECT a = mRECT.GetPadded(-6.0f).GetReducedFromTop(buttonRowH);
  const float depth = static_cast<float>(std::max(0.15, Norm(*this, depthParam)));
  g.PathClear();
  for (int i = 0; i <= kCurvePoints; ++i) {
    const float t = static_cast<float>(i) / kCurvePoints;
    const float y = a.MH() - 0.5f * a.H() * depth * ShapeAt(shape, t);
    if (i == 0)
      g.PathMoveTo(a.L, y);
    else
      g.PathLineTo(a.L + t * a.W(), y);
  }
  g.PathStroke(IPattern(line), 1.6f);
  g.DrawText(IText(10.0f, line.WithAlpha(200), kDefaultFontID, EAlign::Near, EVAlign::Top), name.c_str(),
             IRECT(mRECT.L + 6.0f, mRECT.T + 3.0f, mRECT.R, mRECT.T + 16.0f));
}

bool VXLFODisplay::IsHit(float x, float y) const {
  const IRECT out(keepOut[0], keepOut[1], keepOut[2], keepOut[3]);
  if (out.W() > 0.0f && out.H() > 0.0f && out.Contains(x, y)) return false;
  return IControl::IsHit(x, y);
}

void VXLFODisplay::scanFolder(const std::string& folder) {
  browserFiles.clear();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".vxlfo") browserFiles.push_back(e.path().filename().string());
  std::sort(browserFiles.begin(), browserFiles.end());
}
