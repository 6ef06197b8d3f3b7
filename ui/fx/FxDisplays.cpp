#include "ui/fx/FxDisplays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/EditorFace.h"
#include "app/FxView.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "engine/fx/Distortion.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr float kGrFullScaleDb = 20.0f;
constexpr float kRelease = 0.015f;
constexpr int kHoldDraws = 36;
constexpr float kHoldFall = 0.01f;
constexpr int kPollMs = 33;

double Param(const IControl& c, int p, double fallback) { return vxParamValue(c, p, fallback); }

// Paints one reduction bar: background, outline, the gradient bar and the hold line.
void PaintBar(IGraphics& g, const IRECT& r, float radius, float level, float hold, bool skinned) {
  const IColor bg(255, 14, 15, 19), frame(255, 52, 55, 66);
  g.FillRoundRect(skinned ? vxskin::through(vxskin::kGroupDisplay, bg) : bg, r, radius);
  g.DrawRoundRect(skinned ? vxskin::through(vxskin::kGroupFrame, frame) : frame, r, radius, nullptr, 0.8f);
  if (level > 0.004f) {
    IPattern grad = IPattern::CreateLinearGradient(r.L, r.T, r.L, r.B);
    grad.AddStop(IColor(255, 0, 200, 160), 0.0f);
    grad.AddStop(IColor(255, 0, 200, 160), 0.3f);
    grad.AddStop(IColor(255, 235, 180, 70), 0.62f);
    grad.AddStop(IColor(255, 240, 80, 70), 1.0f);
    g.FillRoundRect(grad, IRECT(r.L + 1, r.T + 1, r.R - 1, r.T + 1 + level * (r.H() - 2)), std::max(0.0f, radius - 1));
  }
  if (hold > 0.01f) {
    const float y = r.T + 1 + hold * (r.H() - 2);
    g.DrawLine(IColor(230, 250, 250, 255), r.L + 1, y, r.R - 1, y, nullptr, 1.4f);
  }
}

bool LiveTick(IControl* c) { return vxUiActive(c) && vxPollBucketFor(c, kPollMs); }

} // namespace

float vxGrNormalise(float db) { return std::clamp(db / kGrFullScaleDb, 0.0f, 1.0f); }

void vxGrBallistics(float n, float& level, float& hold, int& holdCount) {
  level = std::max(level - kRelease, n);
  if (n >= hold) {
    hold = n;
    holdCount = 0;
  } else {
    if (holdCount >= kHoldDraws) hold = std::max(0.0f, hold - kHoldFall);
    ++holdCount;
  }
}

// ---- gain-reduction meters -------------------------------------------------------------------------

VXGRMeter::VXGRMeter(const IRECT& r, Feed f, const char* cap) : IControl(r), feed(std::move(f)), caption(cap ? cap : "") {}

bool VXGRMeter::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  const float reading = feed ? feed() : 0.0f;
  if (reading <= 0.01f && level <= 0.001f && historyMax <= 0.001f && hold <= 0.001f) return false;
  return LiveTick(this);
}

void VXGRMeter::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  float top = r.T;
  if (!caption.empty()) {
    const float h = std::min(11.0f, 0.22f * r.H());
    g.DrawText(IText(9.0f, IColor(255, 200, 205, 215), "Roboto-Regular"), caption.c_str(), IRECT(r.L, r.T, r.R, r.T + h));
    top = r.T + h;
  }
  const float n = vxGrNormalise(feed ? feed() : 0.0f);
  history[static_cast<std::size_t>(writeIndex)] = n;
  writeIndex = (writeIndex + 1) % kHistory;
  historyMax = std::max(0.0f, *std::max_element(history.begin(), history.end()));
  const IRECT bar(r.L, top, r.R, r.B);
  const float radius = std::min(10.0f, r.W()) * 0.5f;
  float holdBefore = hold;
  int countBefore = holdCount;
  float lvl = level;
  vxGrBallistics(n, lvl, holdBefore, countBefore);
  level = lvl;
  PaintBar(g, bar, radius, 0.0f, 0.0f, false);
  if (historyMax > 0.003f) {
    g.PathClear();
    for (int i = 0; i < kHistory; ++i) {
      const float x = r.L + 2 + (r.W() - 4) * static_cast<float>(i) / (kHistory - 1);
      const float y = top + 2 + (r.B - top - 4) * history[static_cast<std::size_t>((writeIndex + i) % kHistory)];
      if (i == 0)
        g.PathMoveTo(x, y);
      else
        g.PathLineTo(x, y);
    }
    g.PathStroke(IPattern(IColor(70, 160, 220, 255)), 1.0f);
  }
  hold = holdBefore;
  holdCount = countBefore;
  PaintBar(g, bar, radius, level, hold, false);
  for (float f : {0.3f, 0.6f, 1.0f}) {
    const float y = top + 2 + (r.B - top - 4) * f;
    g.DrawLine(IColor(200, 180, 185, 200), r.R - 3, y, r.R - 1, y, nullptr, 0.8f);
  }
}

VXGRMeter3Band::VXGRMeter3Band(const IRECT& r, Feed low, Feed mid, Feed high) : IControl(r), feeds{low, mid, high} {}

bool VXGRMeter3Band::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  return LiveTick(this);
}

void VXGRMeter3Band::drawColumn(IGraphics& g, const IRECT& r, float db, float& lvl, float& hld, int& count) {
  vxGrBallistics(vxGrNormalise(db), lvl, hld, count);
  PaintBar(g, r, std::min(10.0f, r.W()) * 0.5f, lvl, hld, true);
}

void VXGRMeter3Band::Draw(IGraphics& g) {
  const IRECT& R = mRECT;
  const float l1 = R.L + 1, t1 = R.T + 1, r1 = R.R - 1, b1 = R.B - 12;
  const int n = Param(*this, 480, 1.0) != 0.0 ? 3 : 1;
  const float w = ((r1 - l1) - 3.0f * static_cast<float>(n - 1)) / static_cast<float>(n);
  static const char* const kLabels[3] = {"LO", "MID", "HI"};
  const IText label(9.0f, vxskin::through(vxskin::kGroupText, IColor(220, 200, 205, 215)), "Roboto-Regular");
  for (int i = 0; i < n; ++i) {
    const float x = l1 + static_cast<float>(i) * (w + 3.0f);
    const IRECT col(x, t1, x + w, b1);
    const auto k = static_cast<std::size_t>(i);
    drawColumn(g, col, feeds[k] ? feeds[k]() : 0.0f, level[k], hold[k], holdCount[k]);
    g.DrawText(label, n == 1 ? "GR" : kLabels[i], IRECT(col.L, b1 + 1, col.R, b1 + 11));
  }
}

// ---- compressor spectrum ----------------------------------------------------------------------------

VXCompSpectrumDisplay::VXCompSpectrumDisplay(const IRECT& r, Feeds f) : IControl(r), feeds(std::move(f)) {}

bool VXCompSpectrumDisplay::IsDirty() {
  if (IsHidden()) return false;
  return IControl::IsDirty() || LiveTick(this);
}

void VXCompSpectrumDisplay::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  g.FillRoundRect(vxskin::litDisplay(IColor(255, 14, 15, 19)), r, 4.0f);
  g.DrawRoundRect(IColor(255, 52, 55, 66), r, 4.0f, nullptr, 0.8f);
  const float bw = r.W() / kBins;
  for (int i = 0; i < kBins; ++i) {
    const float v = feeds.bin ? feeds.bin(i) : 0.0f;
    const float u = std::clamp((20.0f * std::log10(std::max(v, 1e-5f)) + 60.0f) / 60.0f, 0.0f, 1.0f);
    auto& l = levels[static_cast<std::size_t>(i)];
    l = std::max(l - 0.02f, u);
    const float x = r.L + bw * static_cast<float>(i);
    if (l > 0.002f) g.FillRect(IColor(170, 255, 140, 60), IRECT(x + 0.5f, r.B - l * r.H(), x + bw - 0.5f, r.B));
  }
  // Threshold lines on a -60..0 dB scale and the crossover marks on a 20 Hz..20 kHz log axis.
  const auto yOf = [&](float db) { return r.T + r.H() * std::clamp(-db / 60.0f, 0.0f, 1.0f); };
  const auto xOf = [&](float hz) { return r.L + r.W() * std::clamp((std::log10(std::max(hz, 20.0f)) - 1.30103f) / 3.0f, 0.0f, 1.0f); };
  const bool multi = feeds.multiband && feeds.multiband() != 0;
  if (!multi) {
    const float y = yOf(feeds.threshold ? feeds.threshold() : 0.0f);
    g.DrawLine(IColor(230, 255, 220, 120), r.L, y, r.R, y, nullptr, 1.0f);
    return;
  }
  const float xl = xOf(feeds.xoverLow ? feeds.xoverLow() : 200.0f), xh = xOf(feeds.xoverHigh ? feeds.xoverHigh() : 2000.0f);
  g.DrawLine(IColor(160, 200, 205, 215), xl, r.T, xl, r.B, nullptr, 0.8f);
  g.DrawLine(IColor(160, 200, 205, 215), xh, r.T, xh, r.B, nullptr, 0.8f);
  const float edges[4] = {r.L, xl, xh, r.R};
  for (int b = 0; b < 3; ++b) {
    const float y = yOf(feeds.bandThreshold ? feeds.bandThreshold(b) : 0.0f);
    g.DrawLine(IColor(230, 255, 220, 120), edges[b], y, edges[b + 1], y, nullptr, 1.0f);
  }
}

// ---- distortion displays ----------------------------------------------------------------------------

VXDistCurveDisplay::VXDistCurveDisplay(const IRECT& r, int t, int d, int b) : IControl(r), typeParam(t), driveParam(d), biasParam(b) {}

float VXDistCurveDisplay::shapeAt(float x) const {
  const int type = static_cast<int>(Param(*this, typeParam, 0.0));
  const float drive = static_cast<float>(Param(*this, driveParam, 0.0));
  const float bias = static_cast<float>(Param(*this, biasParam, 0.0));
  // Drive scales the input up to 20 times; bias shifts the operating point.
  const float gain = 1.0f + 19.0f * std::clamp(drive, 0.0f, 1.0f);
  const float b = 0.5f * std::clamp(bias, -1.0f, 1.0f);
  return vxnode::Distortion::staticShape(type, gain * x + b, 16.0f) - vxnode::Distortion::staticShape(type, b, 16.0f);
}

bool VXDistCurveDisplay::IsDirty() {
  if (IsHidden()) return false;
  const std::uint64_t h = static_cast<std::uint64_t>(Param(*this, typeParam, 0.0) * 1000.0) * 1000003ull +
                          static_cast<std::uint64_t>((Param(*this, driveParam, 0.0) + 2.0) * 100000.0) * 7919ull +
                          static_cast<std::uint64_t>((Param(*this, biasParam, 0.0) + 2.0) * 100000.0);
  if (h != lastHash) {
    lastHash = h;
    return true;
  }
  return IControl::IsDirty();
}

void VXDistCurveDisplay::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  g.FillRoundRect(vxskin::litDisplay(IColor(255, 14, 15, 19)), r, 4.0f);
  g.DrawRoundRect(IColor(255, 52, 55, 66), r, 4.0f, nullptr, 0.8f);
  g.DrawLine(IColor(120, 60, 64, 76), r.L, r.MH(), r.R, r.MH(), nullptr, 0.6f);
  g.DrawLine(IColor(120, 60, 64, 76), r.MW(), r.T, r.MW(), r.B, nullptr, 0.6f);
  constexpr int kPoints = 64;
  g.PathClear();
  for (int i = 0; i < kPoints; ++i) {
    const float x = -1.0f + 2.0f * static_cast<float>(i) / (kPoints - 1);
    const float y = std::clamp(shapeAt(x), -1.2f, 1.2f);
    const float px = r.L + (x + 1.0f) * 0.5f * r.W(), py = r.MH() - y / 1.2f * r.H() * 0.5f;
    if (i == 0)
      g.PathMoveTo(px, py);
    else
      g.PathLineTo(px, py);
  }
  g.PathStroke(IPattern(IColor(255, 255, 130, 60)), 1.5f);
}

VXDistFilterDisplay::VXDistFilterDisplay(const IRECT& r, int f, int c, int q, int b)
    : IControl(r), filterParam(f), cutoffParam(c), resParam(q), blendParam(b) {}

float VXDistFilterDisplay::responseDb(float hz) const {
  const int type = static_cast<int>(Param(*this, filterParam, 0.0));
  if (type <= 0) return 0.0f;
  const double fc = std::max(20.0, Param(*this, cutoffParam, 1000.0));
  const double res = std::clamp(Param(*this, resParam, 0.0), 0.0, 1.0);
  const double blend = std::clamp(Param(*this, blendParam, 1.0), 0.0, 1.0);
  // A two-pole state-variable response: low, high or band pass, Q from 0.5 to 10.
  const double q = 0.5 + 9.5 * res;
  const double w = hz / fc;
  const double re = 1.0 - w * w, im = w / q;
  const double den = std::sqrt(re * re + im * im);
  double mag = type == 1 ? 1.0 / den : type == 2 ? w * w / den : (w / q) / den;
  mag = (1.0 - blend) + blend * mag;
  return static_cast<float>(20.0 * std::log10(std::max(mag, 1e-6)));
}

bool VXDistFilterDisplay::IsDirty() {
  if (IsHidden()) return false;
  std::uint64_t h = 1469598103934665603ull;
  for (int p : {filterParam, cutoffParam, resParam, blendParam})
    h = (h ^ static_cast<std::uint64_t>(std::llround(Param(*this, p, 0.0) * 1000.0))) * 1099511628211ull;
  if (h != lastHash) {
    lastHash = h;
    return true;
  }
  return IControl::IsDirty();
}

void VXDistFilterDisplay::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  g.FillRoundRect(vxskin::litDisplay(IColor(255, 14, 15, 19)), r, 4.0f);
  g.DrawRoundRect(IColor(255, 52, 55, 66), r, 4.0f, nullptr, 0.8f);
  constexpr int kPoints = 64;
  g.PathClear();
  for (int i = 0; i < kPoints; ++i) {
    const float u = static_cast<float>(i) / (kPoints - 1);
    const float hz = std::pow(10.0f, 1.30103f + 3.0f * u);
    const float db = std::clamp(responseDb(hz), -24.0f, 24.0f);
    const float x = r.L + u * r.W(), y = r.MH() - db / 24.0f * r.H() * 0.5f;
    if (i == 0)
      g.PathMoveTo(x, y);
    else
      g.PathLineTo(x, y);
  }
  g.PathStroke(IPattern(IColor(255, 255, 170, 90)), 1.3f);
}

VXDistSpectrumDisplay::VXDistSpectrumDisplay(const IRECT& r, std::function<float(int)> f) : IControl(r), feed(std::move(f)) {}

bool VXDistSpectrumDisplay::IsDirty() {
  if (IsHidden()) return false;
  return IControl::IsDirty() || LiveTick(this);
}

void VXDistSpectrumDisplay::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  g.FillRoundRect(vxskin::litDisplay(IColor(255, 14, 15, 19)), r, 4.0f);
  g.DrawRoundRect(IColor(255, 52, 55, 66), r, 4.0f, nullptr, 0.8f);
  const float bw = r.W() / kBins;
  for (int i = 0; i < kBins; ++i) {
    auto& l = levels[static_cast<std::size_t>(i)];
    l = std::max(l - 0.02f, std::clamp(feed ? feed(i) : 0.0f, 0.0f, 1.0f));
    const float x = r.L + bw * static_cast<float>(i);
    if (l > 0.002f) g.FillRect(IColor(190, 255, 130, 60), IRECT(x + 0.5f, r.B - l * r.H(), x + bw - 0.5f, r.B));
  }
}

// ---- mini panels and previews -----------------------------------------------------------------------

VXFxMini::VXFxMini(const IRECT& r, Kind k, std::vector<int> p, const IColor& c, int s)
    : IControl(r), kind(k), params(std::move(p)), color(c), slot(s) {}

float VXFxMini::Param_(int i, float fallback) const {
  return i < static_cast<int>(params.size()) ? static_cast<float>(Param(*this, params[static_cast<std::size_t>(i)], fallback))
                                             : fallback;
}

float VXFxMini::activity() const {
  const Corvalith* plug = vxapp::instrumentFor(this);
  return plug ? vxapp::FxView(*plug).slotLevel(slot) : 0.0f;
}

bool VXFxMini::IsDirty() {
  if (IsHidden()) return false;
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < params.size(); ++i)
    h = (h ^ static_cast<std::uint64_t>(std::llround(Param_(static_cast<int>(i), 0.0f) * 1024.0f))) * 1099511628211ull;
  if (h != lastHash) {
    lastHash = h;
    return true;
  }
  if (IControl::IsDirty()) return true;
  return activity() > 0.0025f && LiveTick(this);
}

void VXFxMini::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  const std::int64_t now = vxSteadyNs();
  const double dt = lastNs ? std::min(0.1, static_cast<double>(now - lastNs) * 1e-9) : 0.0;
  lastNs = now;
  const float act = std::clamp(activity() * 4.0f, 0.0f, 1.0f);
  phase += dt * (0.5 + 1.5 * act);
  IPattern bg = IPattern::CreateLinearGradient(r.L, r.T, r.L, r.B);
  bg.AddStop(VXD::surf(VXStyle::glDispBgHi), 0.0f);
  bg.AddStop(VXD::surf(VXStyle::glDispBgLo), 1.0f);
  g.FillRoundRect(bg, r, 5.0f);
  g.DrawRoundRect(VXStyle::glVizBord, r, 5.0f, nullptr, 1.0f);
  g.PushClip(r, 5.0f);
  drawBody_(g, r.GetPadded(-4.0f), act);
  g.PopClip();
}

void VXFxMini::drawBody_(IGraphics& g, const IRECT& r, float act) {
  const IColor ink = color.WithAlpha(static_cast<int>(140 + 100 * act));
  const IColor soft = color.WithAlpha(60);
  const float ph = static_cast<float>(phase);
  const float p0 = Param_(0, 0.5f), p1 = Param_(1, 0.5f), p2 = Param_(2, 0.5f), p3 = Param_(3, 0.5f);
  switch (kind) {
  case kReverb: {
    // A decaying tail: more size, a longer tail; damping dims the later reflections.
    const int taps = 24;
    for (int i = 0; i < taps; ++i) {
      const float t = static_cast<float>(i) / taps;
      const float len = 0.15f + 0.85f * std::clamp(p0, 0.0f, 1.0f);
      const float a = std::exp(-t / std::max(0.05f, len)) * (1.0f - 0.6f * std::clamp(p1, 0.0f, 1.0f) * t);
      const float x = r.L + r.W() * (0.08f + 0.9f * t);
      g.DrawLine(i == 0 ? ink : soft.WithAlpha(static_cast<int>(40 + 160 * a)), x, r.B, x, r.B - r.H() * a * (0.6f + 0.4f * p3), nullptr, 1.4f);
    }
    break;
  }
  case kDelay: {
    // Echoes at the delay time, each lower by the feedback.
    const float fb = std::clamp(p1, 0.0f, 0.98f);
    float a = 1.0f;
    for (int i = 0; i < 8 && a > 0.03f; ++i) {
      const float x = r.L + r.W() * (0.06f + 0.12f * static_cast<float>(i));
      const bool right = p3 >= 0.5f && (i % 2) == 1;
      const float y0 = right ? r.MH() : r.B;
      g.DrawLine(ink.WithAlpha(static_cast<int>(60 + 180 * a)), x, y0, x, y0 - r.H() * 0.45f * a, nullptr, 2.0f);
      a *= fb;
    }
    break;
  }
  case kChorus:
  case kFlanger:
  case kPhaser:
  case kRotary: {
    // Voices or sweeps drifting around the centre line.
    const int voices = kind == kChorus ? std::clamp(static_cast<int>(p3), 1, 6) : kind == kRotary ? 3 : 1;
    for (int v = 0; v < voices; ++v) {
      g.PathClear();
      for (int i = 0; i <= 40; ++i) {
        const float u = static_cast<float>(i) / 40.0f;
        const float off = static_cast<float>(v) * 2.1f;
        const float y = r.MH() + r.H() * 0.35f * std::clamp(p1 + 0.2f, 0.0f, 1.0f) *
                                     std::sin(6.2831853f * (u * (1.0f + 2.0f * std::clamp(p0, 0.0f, 1.0f)) + ph * 0.3f) + off);
        const float x = r.L + u * r.W();
        if (i == 0)
          g.PathMoveTo(x, y);
        else
          g.PathLineTo(x, y);
      }
      g.PathStroke(IPattern(v == 0 ? ink : soft), 1.3f);
    }
    break;
  }
  case kBitcrush: {
    // A sine through the rate and depth reduction.
    const float steps = 2.0f + 30.0f * (1.0f - std::clamp(p1, 0.0f, 1.0f));
    const int hold = 1 + static_cast<int>(12.0f * std::clamp(p0, 0.0f, 1.0f));
    g.PathClear();
    float held = 0.0f;
    for (int i = 0; i <= 64; ++i) {
      if (i % hold == 0) held = std::round(std::sin(6.2831853f * (static_cast<float>(i) / 64.0f + ph * 0.1f)) * steps) / steps;
      const float x = r.L + r.W() * static_cast<float>(i) / 64.0f, y = r.MH() - held * r.H() * 0.4f;
      if (i == 0)
        g.PathMoveTo(x, y);
      else
        g.PathLineTo(x, y);
    }
    g.PathStroke(IPattern(ink), 1.3f);
    break;
  }
  case kRingMod: {
    // The carrier times a slow signal.
    const float f = 2.0f + 10.0f * std::clamp(p0 / 2000.0f, 0.0f, 1.0f);
    g.PathClear();
    for (int i = 0; i <= 96; ++i) {
      const float u = static_cast<float>(i) / 96.0f;
      const float y = std::sin(6.2831853f * (u + ph * 0.1f)) * std::sin(6.2831853f * f * u);
      const float x = r.L + u * r.W(), py = r.MH() - y * r.H() * 0.4f;
      if (i == 0)
        g.PathMoveTo(x, py);
      else
        g.PathLineTo(x, py);
    }
    g.PathStroke(IPattern(ink), 1.2f);
    break;
  }
  case kGranular: {
    // The live grains of the first granular instance over the buffer.
    const Corvalith* plug = vxapp::instrumentFor(this);
    g.DrawLine(soft, r.L, r.MH(), r.R, r.MH(), nullptr, 1.0f);
    if (!plug) break;
    const vxapp::FxView fx(*plug);
    for (int i = 0; i < vxapp::FxView::kGrains; ++i) {
      const auto gr = fx.grain(i);
      if (!gr.active) continue;
      const float x = r.L + r.W() * gr.pos;
      const float y = r.MH() + r.H() * 0.4f * gr.spread;
      g.FillCircle(ink.WithAlpha(static_cast<int>(80 + 160 * (1.0f - gr.progress))), x, y, 2.5f);
    }
    (void)p2;
    break;
  }
  }
}

