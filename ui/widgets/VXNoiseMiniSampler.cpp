/*
 * Shows the loaded noise sample as a waveform and turns mouse, drop and menu input into load
 * requests and region edits. A load goes through Load_, which starts the background load and then
 * switches the noise type; the waveform arrives later, when IsDirty sees a new generation and Draw
 * calls refreshPeaks_. An empty mPeaks stands for no sample, and decides both the hint Draw shows
 * and whether a press asks for a file or grabs a region bar. A grab runs from OnMouseDown through
 * OnMouseDrag to OnMouseUp, which closes the parameter gestures.
 */
#include "ui/widgets/VXNoiseMiniSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/AsciiText.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";
constexpr float kRadius = 4.0f;
constexpr float kEmptyTextSize = 10.0f;
constexpr float kNameSize = 8.5f;
constexpr float kBarTriangle = 4.0f;
constexpr float kBarTriangleH = 6.0f;

Corvalith* PlugOf(IControl& c) { return vxface::instrument(c.GetDelegate()); }
} // namespace

VXNoiseMiniSampler::VXNoiseMiniSampler(const IRECT& bounds) : IControl(bounds) {
  SetTooltip("Noise mini sampler \u2014 drop a WAV, FLAC or MP3 here (click to load when empty, double-click to "
             "replace). Drag the bars to set the play region; right-click: load / clear.");
  // Its region follows parameters (a finished load shows within a few
  // frames); a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

bool VXNoiseMiniSampler::decodable_(const char* path) {
  if (!path) return false;
  // The last dot counts even when it lies in a folder name: "kits.wav/snare" yields ".wav/snare",
  // which matches none of the three extensions.
  const char* dot = std::strrchr(path, '.');
  if (!dot) return false;
  const std::string ext = vxascii::lowered(dot);
  return ext == ".wav" || ext == ".mp3" || ext == ".flac";
}

IRECT VXNoiseMiniSampler::Inner_() const {
  const IRECT& b = GetRECT();
  return IRECT(b.L + 1.0f, b.T + 1.0f, b.R - 1.0f, b.B - 1.0f);
}

float VXNoiseMiniSampler::BarX(double v) const {
  const IRECT r = Inner_();
  return r.L + static_cast<float>(v) * (r.R - r.L);
}

// Stays at 8 or more, since a width below 11 gives the fixed narrow count; refreshPeaks_ divides
// by it. A width of 200 gives 198 columns, one per pixel inside the margin Inner_ removes.
int VXNoiseMiniSampler::Columns() const {
  const int w = static_cast<int>(GetRECT().R - GetRECT().L);
  return w < kNarrowWidth ? kNarrowColumns : w - 2;
}

int VXNoiseMiniSampler::Generation_() const {
  const Corvalith* plug = vxapp::instrumentFor(static_cast<const IControl*>(this));
  return plug ? vxface::playView(*plug).noiseSampleVersion() : 0;
}

bool VXNoiseMiniSampler::Holds_(int paramIdx) const {
  const iplug::igraphics::IGEditorDelegate* d = GetDelegate();
  return d && paramIdx >= 0 && paramIdx < d->NParams() && d->GetParam(paramIdx);
}

double VXNoiseMiniSampler::Value_(int paramIdx, double fallback) const {
  return Holds_(paramIdx) ? GetDelegate()->GetParam(paramIdx)->Value() : fallback;
}

void VXNoiseMiniSampler::Load_(const std::string& path) {
  Corvalith* plug = PlugOf(*this);
  if (!plug) return;
  vxface::loadNoiseSampleAsync(*plug, path.c_str());
  if (!Holds_(kParamNoiseType)) return;
  // The instrument returns to this type when the background load fails.
  vxface::setNoiseReturnType(*plug, static_cast<int>(Value_(kParamNoiseType, 0.0)));
  // The return type has to be recorded before this switch: afterwards Value_ would read 11, and
  // the type in use before the load would be lost. This gesture is local and ends at once, while
  // mGestures belongs to a bar drag.
  vxgesture::Set set;
  set.begin(this, kParamNoiseType);
  vxface::delegate(*plug).SendParameterValueFromUI(kParamNoiseType, vxNormalizedOf(*vxface::param(*plug, kParamNoiseType), kSampleNoiseType));
  set.endAll();
}

void VXNoiseMiniSampler::promptLoad_() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file, dir = vxprefs::samplerDir();
  g->PromptForFile(file, dir, EFileAction::Open, "wav mp3 flac", "Load Noise Sample");
  if (!file.empty()) Load_(file);
}

void VXNoiseMiniSampler::OnDrop(const char* path) {
  if (path && decodable_(path) && PlugOf(*this)) Load_(path);
}

void VXNoiseMiniSampler::refreshPeaks_() {
  const int g = Generation_();
  const int n = Columns();
  // Two floats are kept per column, so a resize shows up as a size mismatch. Without a sample
  // mPeaks is empty and this test fails, which costs just the early return below.
  if (g == mSeenGeneration && mPeaks.size() == 2u * static_cast<std::size_t>(n)) return;
  std::shared_ptr<const vxnode::TestParams::NoiseSampleBuf> buf;
  if (const Corvalith* plug = vxapp::instrumentFor(static_cast<const IControl*>(this))) buf = vxface::playView(*plug).noiseSample();
  mSeenGeneration = g;
  mPeaks.clear();
  mName.clear();
  if (!buf || buf->left.empty()) return;
  const std::size_t frames = buf->left.size();
  const bool both = buf->right.size() == frames;
  mPeaks.resize(2u * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto j0 = static_cast<std::size_t>(static_cast<double>(i) / n * static_cast<double>(frames));
    // Every column covers at least one frame, so a sample shorter than the strip repeats frames:
    // with 4 frames in 8 columns, columns 0 and 1 both span frame 0. For 100 frames, column 1
    // spans 12 up to but not including 25.
    std::size_t j1 = std::max(static_cast<std::size_t>(static_cast<double>(i + 1) / n * static_cast<double>(frames)),
                              j0 + 1);
    j1 = std::min(j1, frames);
    // Starting from zero keeps the centre line in the range: frames between 0.2 and 0.6 give a
    // column from 0 to 0.6.
    float lo = 0.0f, hi = 0.0f;
    for (std::size_t j = j0; j < j1; ++j) {
      const float v = both ? 0.5f * (buf->left[j] + buf->right[j]) : buf->left[j];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    mPeaks[2u * static_cast<std::size_t>(i)] = std::clamp(lo, -1.0f, 1.0f);
    mPeaks[2u * static_cast<std::size_t>(i) + 1u] = std::clamp(hi, -1.0f, 1.0f);
  }
  const std::size_t slash = buf->path.find_last_of("/\\");
  mName = slash == std::string::npos ? buf->path : buf->path.substr(slash + 1);
}

void VXNoiseMiniSampler::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (mod.R) {
    openMenu_();
    return;
  }
  if (mPeaks.empty()) {
    promptLoad_();
    return;
  }
  const double s = Value_(kParamStart, 0.0), e = Value_(kParamEnd, 1.0);
  // A tie, such as two bars at the same x, grabs the start bar. The drag call that follows moves
  // the grabbed bar to the pointer at once.
  mGrabbed = std::fabs(x - BarX(e)) < std::fabs(x - BarX(s)) ? 1 : 0;
  OnMouseDrag(x, y, 0.0f, 0.0f, mod);
}

void VXNoiseMiniSampler::OnMouseDrag(float x, float /*y*/, float /*dX*/, float /*dY*/, const IMouseMod& /*mod*/) {
  iplug::IEditorDelegate* dlg = GetDelegate();
  if (mGrabbed < 0 || !dlg) return;
  const IRECT r = Inner_();
  const double v = std::clamp(static_cast<double>(x - r.L) / std::max(r.R - r.L, 1.0f), 0.0, 1.0);
  double s = Value_(kParamStart, 0.0), e = Value_(kParamEnd, 1.0);
  // The moving bar is held off by the other: with the start at 0.4, dragging the end to 0.3 gives
  // 0.41, and the start stays as it is.
  if (mGrabbed == 1)
    e = std::max(s + kMinRegion, v);
  else
    s = std::min(e - kMinRegion, v);
  // Both parameters are sent on every step, though one bar moves, so both gestures are open;
  // OnMouseUp closes them together. The values go out as normalized without conversion, which
  // relies on a 0..1 range for both parameters.
  mGestures.begin(this, kParamStart);
  mGestures.begin(this, kParamEnd);
  if (Holds_(kParamStart)) dlg->SendParameterValueFromUI(kParamStart, std::clamp(s, 0.0, 1.0));
  if (Holds_(kParamEnd)) dlg->SendParameterValueFromUI(kParamEnd, std::clamp(e, 0.0, 1.0));
  SetDirty(false);
}

void VXNoiseMiniSampler::OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {
  mGestures.endAll();
  mGrabbed = -1;
  SetDirty(false);
}

void VXNoiseMiniSampler::OnMouseDblClick(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) { promptLoad_(); }

void VXNoiseMiniSampler::openMenu_() {
  mMenu.Clear();
  mMenu.AddItem("Load Sample\u2026", kMenuLoad);
  mMenu.AddItem("Clear Sample", kMenuClear);
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, mMenu, GetRECT());
}

void VXNoiseMiniSampler::OnPopupMenuSelection(IPopupMenu* menu, int /*valIdx*/) {
  const IPopupMenu::Item* item = menu ? menu->GetChosenItem() : nullptr;
  if (!item) return;
  if (item->GetTag() == kMenuClear) {
    if (Corvalith* plug = PlugOf(*this)) vxface::clearNoiseSample(*plug);
    SetDirty(false);
  } else if (item->GetTag() == kMenuLoad) {
    promptLoad_();
  }
}

bool VXNoiseMiniSampler::IsDirty() {
  if (IsHidden() || vxOverlayCovers(this)) return false;
  if (IControl::IsDirty()) return true;
  auto term = [this](int idx, double scale) {
    return Holds_(idx) ? static_cast<std::uint32_t>(std::lround(scale * Value_(idx, 0.0))) : 0u;
  };
  // Packs the drawn state into one number: start and end in thousandths take ten bits each from
  // bits 8 and 18, and the type four bits from bit 28. A start of 0.25 contributes 250 << 8; a
  // move too small to change the rounded thousandth asks for no redraw.
  const std::uint32_t sig = static_cast<std::uint32_t>(Generation_()) ^ (term(kParamStart, 1000.0) << 8) ^
                            (term(kParamEnd, 1000.0) << 18) ^ (term(kParamNoiseType, 1.0) << 28);
  if (static_cast<int>(sig) == mSignature) return false;
  mSignature = static_cast<int>(sig);
  return true;
}

void VXNoiseMiniSampler::Draw(IGraphics& g) {
  const IRECT r = Inner_();
  IPattern bg = IPattern::CreateLinearGradient(r.L, r.T, r.L, r.B);
  bg.AddStop(vxskin::litDisplay(IColor(255, 14, 18, 30)), 0.0f);
  bg.AddStop(vxskin::litDisplay(IColor(255, 7, 9, 16)), 1.0f);
  g.FillRoundRect(bg, r, kRadius);
  // Has to run before the test below, as it is what fills or empties mPeaks; OnMouseDown then
  // relies on the result of the last draw.
  refreshPeaks_();
  if (mPeaks.empty()) {
    g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(120, 70, 80, 100)), r, kRadius);
    g.DrawText(IText(kEmptyTextSize, vxskin::litText(IColor(180, 150, 160, 185)), kFont, EAlign::Center,
                     EVAlign::Middle),
               "Drop WAV \u2022 click to load", r);
    return;
  }
  const double s = Value_(kParamStart, 0.0), e = Value_(kParamEnd, 1.0);
  const float xlo = BarX(std::min(s, e)), xhi = BarX(std::max(s, e));
  const float cy = 0.5f * (r.T + r.B), hh = 0.5f * (r.B - r.T) - 2.0f;
  const IColor inside(255, 150, 220, 255), outside(130, 70, 86, 104);
  const int n = static_cast<int>(mPeaks.size() / 2);
  for (int i = 0; i < n; ++i) {
    const float x = r.L + static_cast<float>(i) + 0.5f;
    const float lo = mPeaks[2u * static_cast<std::size_t>(i)], hi = mPeaks[2u * static_cast<std::size_t>(i) + 1u];
    // Screen y grows downwards, so hi is subtracted to reach the top: a peak of 1 ends 2 pixels
    // inside the strip.
    g.DrawLine(x >= xlo && x <= xhi ? inside : outside, x, cy - hh * hi, x, cy - hh * lo);
  }
  for (int bar = 0; bar < 2; ++bar) {
    const float x = bar == 0 ? xlo : xhi;
    const bool grabbed = bar == mGrabbed;
    const IColor c = grabbed ? IColor(255, 255, 220, 130) : IColor(230, 220, 190, 120);
    g.DrawLine(c, x, r.T + 1.0f, x, r.B - 1.0f, nullptr, grabbed ? 2.0f : 1.4f);
    g.FillTriangle(c, x - kBarTriangle, r.T + 1.0f, x + kBarTriangle, r.T + 1.0f, x, r.T + 1.0f + kBarTriangleH);
  }
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(160, 90, 120, 150)), r, kRadius);
  if (!mName.empty())
    g.DrawText(IText(kNameSize, vxskin::litText(IColor(210, 190, 205, 225)), kFont, EAlign::Near, EVAlign::Bottom),
               mName.c_str(), r.GetPadded(-3.0f));
}
