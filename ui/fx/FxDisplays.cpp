/*
 * Draws the effect panels' meters and plots: gain reduction bars, smoothed spectra, a distortion
 * transfer curve and a filter response. Each control decides in IsDirty whether a repaint is due,
 * from a requested paint, a change in hashed settings or the live poll, and Draw then reads the
 * feeds or parameters. Meters and spectra also advance their falling levels inside Draw, so their
 * fall speed follows the number of paints rather than the clock. The parameter plots keep no curve
 * between paints; they compute it from the current values and live modulation offsets.
 */
#include "ui/fx/FxDisplays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/Corvalith.h"
#include "app/EditorFace.h"
#include "app/FxView.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "engine/fx/Distortion.h"
#include "ui/mod/LiveValues.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// A reduction of 20 dB fills the bar. The release and hold figures below count draws: at 0.015 a
// draw, a full bar empties in about 67 draws.
constexpr float kGrFullScaleDb = 20.0f;
constexpr float kRelease = 0.015f;
constexpr int kHoldDraws = 36;
constexpr float kHoldFall = 0.01f;
constexpr int kPollMs = 33;

double Param(const IControl& c, int p, double fallback) { return vxParamValue(c, p, fallback); }

// The well a reduction bar sits in: background and outline.
void PaintWell(IGraphics& g, const IRECT& r, float radius, bool skinned) {
  const IColor bg(255, 14, 15, 19), frame(255, 52, 55, 66);
  g.FillRoundRect(skinned ? vxskin::through(vxskin::kGroupDisplay, bg) : bg, r, radius);
  g.DrawRoundRect(skinned ? vxskin::through(vxskin::kGroupFrame, frame) : frame, r, radius, nullptr, 0.8f);
}

// The gradient bar and the hold line over a well painted first; the gradient
// spans the full height, so only deep reduction reaches amber and red.
void PaintBar(IGraphics& g, const IRECT& r, float radius, float level, float hold) {
  // The bar hangs from the top and grows downward; levels up to 0.004 leave the well empty.
  if (level > 0.004f) {
    IPattern grad = IPattern::CreateLinearGradient(r.L, r.T, r.L, r.B);
    grad.AddStop(IColor(255, 0, 200, 160), 0.0f);
    grad.AddStop(IColor(255, 0, 200, 160), 0.3f);
    grad.AddStop(IColor(255, 235, 180, 70), 0.62f);
    grad.AddStop(IColor(255, 240, 80, 70), 1.0f);
    // The bar is inset by one pixel, so its corner radius shrinks by one as well, but not below
    // zero.
    g.FillRoundRect(grad, IRECT(r.L + 1, r.T + 1, r.R - 1, r.T + 1 + level * (r.H() - 2)), std::max(0.0f, radius - 1));
  }
  if (hold > 0.01f) {
    const float y = r.T + 1 + hold * (r.H() - 2);
    g.DrawLine(IColor(230, 250, 250, 255), r.L + 1, y, r.R - 1, y, nullptr, 1.4f);
  }
}

// The poll bucket is consulted only while vxUiActive holds, because the && stops early.
bool LiveTick(IControl* c) { return vxUiActive(c) && vxPollBucketFor(c, kPollMs); }

} // namespace

// Takes reduction as a positive number of dB: 5 gives 0.25, anything from 20 up gives 1, and
// negative input gives 0.
float vxGrNormalise(float db) { return std::clamp(db / kGrFullScaleDb, 0.0f, 1.0f); }

// Advances one meter by one draw; n must already be normalised. The level jumps up at once and
// falls at most 0.015 a call, so 0.5 followed by silence reads 0.485.
void vxGrBallistics(float n, float& level, float& hold, int& holdCount) {
  level = std::max(level - kRelease, n);
  // An equal reading counts as a new peak too, and restarts the wait.
  if (n >= hold) {
    hold = n;
    holdCount = 0;
  } else {
    // The first 36 calls below the peak leave the line still and the 37th starts its fall. If a
    // fall takes it just under the reading, the next call lifts it back.
    if (holdCount >= kHoldDraws) hold = std::max(0.0f, hold - kHoldFall);
    ++holdCount;
  }
}

// ---- gain-reduction meters -------------------------------------------------------------------------

VXGRMeter::VXGRMeter(const IRECT& r, Feed f, const char* cap) : IControl(r), feed(std::move(f)), caption(cap ? cap : "") {}

// Lets an idle meter stop repainting. A requested paint passes at once; otherwise the poll is
// asked only while there is a signal or something still has to fall.
bool VXGRMeter::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  const float reading = feed ? feed() : 0.0f;
  // The reading is in dB, the other three are normalised. A spike in the history keeps the meter
  // awake until the ring has overwritten it, even if bar and hold line have long settled.
  if (reading <= 0.01f && level <= 0.001f && historyMax <= 0.001f && hold <= 0.001f) return false;
  return LiveTick(this);
}

// Every call takes one reading and stores one history entry, so a paint requested from elsewhere
// also moves the meter on by a step.
void VXGRMeter::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  float top = r.T;
  if (!caption.empty()) {
    // The caption takes 22 % of the height, at most 11 pixels: 8.8 on a 40 pixel meter.
    const float h = std::min(11.0f, 0.22f * r.H());
    g.DrawText(IText(9.0f, IColor(255, 200, 205, 215), "Roboto-Regular"), caption.c_str(), IRECT(r.L, r.T, r.R, r.T + h));
    top = r.T + h;
  }
  const float n = vxGrNormalise(feed ? feed() : 0.0f);
  history[static_cast<std::size_t>(writeIndex)] = n;
  // After this step writeIndex points at the oldest entry, which the trace below relies on to run
  // from oldest at the left to newest at the right.
  writeIndex = (writeIndex + 1) % kHistory;
  // The whole ring is scanned again because the entry just overwritten may have been the maximum.
  historyMax = std::max(0.0f, *std::max_element(history.begin(), history.end()));
  const IRECT bar(r.L, top, r.R, r.B);
  const float radius = std::min(10.0f, r.W()) * 0.5f;
  float holdBefore = hold;
  int countBefore = holdCount;
  float lvl = level;
  vxGrBallistics(n, lvl, holdBefore, countBefore);
  level = lvl;
  // The history trace lies between the well and the bar, so a spike stays
  // readable after the bar has fallen.
  PaintWell(g, bar, radius, false);
  if (historyMax > 0.003f) {
    g.PathClear();
    for (int i = 0; i < kHistory; ++i) {
      // Dividing by kHistory - 1 puts the first entry on the left edge and the last on the right
      // edge of the inset area.
      const float x = r.L + 2 + (r.W() - 4) * static_cast<float>(i) / (kHistory - 1);
      // Reduction is plotted downward, the same way the bar grows.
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
  PaintBar(g, bar, radius, level, hold);
  // Tick marks at 0.3, 0.6 and 1.0 of the scale stand for 6, 12 and 20 dB.
  for (float f : {0.3f, 0.6f, 1.0f}) {
    const float y = top + 2 + (r.B - top - 4) * f;
    g.DrawLine(IColor(200, 180, 185, 200), r.R - 3, y, r.R - 1, y, nullptr, 0.8f);
  }
}

VXGRMeter3Band::VXGRMeter3Band(const IRECT& r, Feed low, Feed mid, Feed high) : IControl(r), feeds{low, mid, high} {}

// Has no settled state, unlike the single meter: while visible it follows the poll even when there
// is no reduction.
bool VXGRMeter3Band::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  return LiveTick(this);
}

// The caller's level, hold and count are updated in place, so each band falls and holds
// independently.
void VXGRMeter3Band::drawColumn(IGraphics& g, const IRECT& r, float db, float& lvl, float& hld, int& count) {
  vxGrBallistics(vxGrNormalise(db), lvl, hld, count);
  const float radius = std::min(10.0f, r.W()) * 0.5f;
  PaintWell(g, r, radius, true);
  PaintBar(g, r, radius, lvl, hld);
}

void VXGRMeter3Band::Draw(IGraphics& g) {
  const IRECT& R = mRECT;
  // The 12 pixels kept free at the bottom hold the column labels.
  const float l1 = R.L + 1, t1 = R.T + 1, r1 = R.R - 1, b1 = R.B - 12;
  // If the parameter can't be read, the fallback of 1.0 selects three columns. A single column
  // shows the first feed, and the other two bands' levels stand still meanwhile.
  const int n = Param(*this, 480, 1.0) != 0.0 ? 3 : 1;
  // Columns are 3 pixels apart: 96 pixels give three columns of 30, while a single column gets the
  // full width.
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

// ---- spectrum curves ----------------------------------------------------------------------------------

namespace {

std::uint32_t FloatBits(float v) {
  std::uint32_t u = 0;
  // Copying the bytes is the defined way to see a float's bits; a pointer cast would break the
  // aliasing rules.
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// How one spectrum display inks its curve.
struct SpectrumInk {
  IPattern area;
  IColor peak, glow, core;
  float glowWidth, coreWidth;
};

// Reads every bin (-60..0 dB to 0..1): the level falls 0.02 and the peak
// 0.0035 per draw, both rising at once.
void UpdateBins(const std::function<float(int)>& feed, int n, std::vector<float>& smoothed, std::vector<float>& peak) {
  // A change in bin count restarts both curves from zero, and keeps them the same length as
  // DrawSpectrum needs.
  if (smoothed.size() != static_cast<std::size_t>(n)) smoothed.assign(static_cast<std::size_t>(n), 0.0f);
  if (peak.size() != static_cast<std::size_t>(n)) peak.assign(static_cast<std::size_t>(n), 0.0f);
  for (int i = 0; i < n; ++i) {
    const float m = feed ? feed(i) : 0.0f;
    // The 0.0001 floor keeps the logarithm finite for silent bins. A magnitude of 0.1 is -20 dB
    // and lands at 0.667.
    const float v = std::clamp((20.0f * std::log10(std::max(0.0001f, m)) + 60.0f) / 60.0f, 0.0f, 1.0f);
    auto& sm = smoothed[static_cast<std::size_t>(i)];
    auto& pk = peak[static_cast<std::size_t>(i)];
    // From full height the level takes 50 draws to reach the bottom, the peak about 286.
    sm = std::max(sm - 0.02f, v);
    pk = std::max(pk - 0.0035f, v);
  }
}

// The filled area, the peak line and the glowing curve over the plot; each
// point is its bin weighted 2:1 with its neighbours (the edges repeated).
void DrawSpectrum(IGraphics& g, float x0, float y0, float x1, float y1, const std::vector<float>& smoothed,
                  const std::vector<float>& peak, const SpectrumInk& ink) {
  // The count comes from smoothed alone and indexes peak as well, so peak must be at least as
  // long.
  const int n = static_cast<int>(smoothed.size());
  if (n <= 0) return;
  const float W = x1 - x0, H = y1 - y0;
  const auto at = [n](const std::vector<float>& v, int i) { return v[static_cast<std::size_t>(std::clamp(i, 0, n - 1))]; };
  // Points sit in the middle of their bins: four bins across 400 pixels fall at 50, 150, 250 and
  // 350.
  const auto xOf = [&](int i) { return x0 + (static_cast<float>(i) + 0.5f) * W / static_cast<float>(n); };
  const auto yOf = [&](const std::vector<float>& v, int i) {
    // A lone bin at 1 between two zeros is drawn at half height, which takes the jitter out of the
    // curve.
    return y1 - (at(v, i - 1) + 2.0f * at(v, i) + at(v, i + 1)) * 0.25f * H;
  };
  const auto trace = [&](const std::vector<float>& v) {
    g.PathClear();
    for (int i = 0; i < n; ++i) {
      if (i == 0)
        g.PathMoveTo(xOf(i), yOf(v, i));
      else
        g.PathLineTo(xOf(i), yOf(v, i));
    }
  };
  g.PathClear();
  // The outline starts and ends on the baseline corners, so the fill reaches the full plot width
  // although the outer bins are centred half a bin inside.
  g.PathMoveTo(x0, y1);
  for (int i = 0; i < n; ++i) g.PathLineTo(xOf(i), yOf(smoothed, i));
  g.PathLineTo(x1, y1);
  g.PathClose();
  g.PathFill(ink.area);
  trace(peak);
  g.PathStroke(IPattern(ink.peak), 0.9f);
  // The curve is traced again for each stroke: first the wide, faint glow, then the narrow core on
  // top of it.
  trace(smoothed);
  g.PathStroke(IPattern(ink.glow), ink.glowWidth);
  trace(smoothed);
  g.PathStroke(IPattern(ink.core), ink.coreWidth);
}

// The analyser panels' frame and their grid at 100 Hz, 1 kHz and 10 kHz of a
// 60 Hz to 18 kHz axis.
void DrawSpectrumFrame(IGraphics& g, const IRECT& r, float x0, float y0, float x1, float y1) {
  g.FillRoundRect(VXStyle::glDispBgHi2, r, 3.0f);
  g.DrawRoundRect(VXStyle::glVizBord, r, 3.0f, nullptr, 1.0f);
  // Each position is log10(f / 60) / log10(300); 1 kHz gives 1.2218 / 2.4771 = 0.4933.
  for (float f : {0.0895591f, 0.493254f, 0.896948f})
    g.DrawLine(IColor(60, 60, 62, 70), x0 + f * (x1 - x0), y0, x0 + f * (x1 - x0), y1, nullptr, 0.5f);
}

// A modulation offset as the settings hashes see it: in steps of 1/steps.
float Quantised(float offset, float steps) { return std::round(offset * steps) / steps; }

// A negative parameter number means none, and 0 stands for no modulation destination.
int ModDest(int param) { return param >= 0 ? vxmoddrag::paramToModDest(param) : 0; }

float LiveOffset(const IControl& c, int param) {
  const int dest = ModDest(param);
  return dest > 0 ? vxlive::destOffset(vxapp::instrumentFor(&c), dest) : 0.0f;
}

// Gives null without a delegate or for a number outside its parameters, so callers must test the
// result.
const iplug::IParam* ParamOf(const IControl& c, int p) {
  const iplug::IEditorDelegate* d = c.GetDelegate();
  return d && p >= 0 && p < d->NParams() ? d->GetParam(p) : nullptr;
}

} // namespace

// The value after live modulation. The offset is added on the normalised scale, so the parameter's
// own curve applies: on a linear 0 to 200 range, 50 with an offset of 0.25 becomes 100.
float vxFxEffVal(const IControl& c, int param) {
  const iplug::IParam* p = ParamOf(c, param);
  if (!p) return 0.0f;
  const float off = LiveOffset(c, param);
  // Without modulation the stored value is returned as it is, sparing it the rounding of a trip
  // through the normalised scale.
  if (off == 0.0f) return static_cast<float>(p->Value());
  const double n = std::clamp(std::clamp(p->ToNormalized(p->Constrain(p->Value())), 0.0, 1.0) + off, 0.0, 1.0);
  return static_cast<float>(p->Constrain(p->FromNormalized(n)));
}

// ---- compressor spectrum ----------------------------------------------------------------------------

VXCompSpectrumDisplay::VXCompSpectrumDisplay(const IRECT& r, Feeds f, int n)
    : IControl(r), feeds(std::move(f)), binCount(std::max(1, n)), smoothed(static_cast<std::size_t>(binCount), 0.0f),
      peak(static_cast<std::size_t>(binCount), 0.0f) {}

// Folds the thresholds, crossovers and mode into an FNV-1a style hash. A missing feed folds in as
// 0, so each value keeps its place, and since raw float bits are used even a tiny edit alters the
// input.
std::uint32_t VXCompSpectrumDisplay::overlayHash_() const {
  std::uint32_t h = 2166136261u;
  const auto fold = [&h](std::uint32_t bits) { h = (h ^ bits) * 16777619u; };
  for (int band = 0; band < 3; ++band) fold(feeds.bandThreshold ? FloatBits(feeds.bandThreshold(band)) : 0u);
  fold(feeds.xoverLow ? FloatBits(feeds.xoverLow()) : 0u);
  fold(feeds.xoverHigh ? FloatBits(feeds.xoverHigh()) : 0u);
  fold(feeds.mode ? FloatBits(static_cast<float>(feeds.mode())) : 0u);
  return h;
}

bool VXCompSpectrumDisplay::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  // A threshold or crossover edit shows at once, even in silence.
  const std::uint32_t h = overlayHash_();
  if (h != overlayHash) {
    overlayHash = h;
    return true;
  }
  // Polling goes on in silence too, as the curves fall only when drawn.
  return LiveTick(this);
}

void VXCompSpectrumDisplay::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  const float x0 = r.L + 2, y0 = r.T + 2, x1 = r.R - 2, y1 = r.B - 2, W = x1 - x0, H = y1 - y0;
  DrawSpectrumFrame(g, r, x0, y0, x1, y1);
  UpdateBins(feeds.bin, binCount, smoothed, peak);
  SpectrumInk ink{IPattern::CreateLinearGradient(x0, y0, x0, y1), IColor(70, 255, 150, 60), IColor(60, 255, 150, 60),
                  IColor(235, 255, 150, 60), 4.6f, 1.5f};
  ink.area.AddStop(IColor(150, 255, 150, 60), 0.0f);
  ink.area.AddStop(IColor(8, 255, 150, 60), 1.0f);
  DrawSpectrum(g, x0, y0, x1, y1, smoothed, peak, ink);
  const auto thresholdY = [&](int band) {
    // The threshold uses the same -60 to 0 dB scale as the bins, so the line can be read against
    // the curve; the -18 dB fallback sits at 0.7 of the height.
    const float t = feeds.bandThreshold ? feeds.bandThreshold(band) : -18.0f;
    return y1 - H * std::clamp((t + 60.0f) / 60.0f, 0.0f, 1.0f);
  };
  // In any mode other than 1 a single line shows the first band's threshold, and no crossovers are
  // drawn.
  if (!feeds.mode || feeds.mode() != 1) {
    const float y = thresholdY(0);
    g.DrawLine(IColor(220, 250, 200, 60), x0 + 1, y, x1 - 1, y, nullptr, 1.4f);
    return;
  }
  const auto freqX = [&](float hz) {
    // The same logarithmic axis as the grid, with 300 being 18 kHz over 60 Hz: 250 Hz falls at
    // 0.25 of the width. The small floor keeps the logarithm finite for zero or negative input.
    const float x = x0 + W * (std::log10(std::max(hz, 1e-6f)) - std::log10(60.0f)) / std::log10(300.0f);
    return x < x0 ? x0 : std::min(x, x1);
  };
  const float xa = freqX(feeds.xoverLow ? feeds.xoverLow() : 250.0f);
  const float xb = freqX(feeds.xoverHigh ? feeds.xoverHigh() : 2500.0f);
  g.DrawLine(IColor(200, 250, 200, 60), xa, y0, xa, y1, nullptr, 1.0f);
  g.DrawLine(IColor(200, 250, 200, 60), xb, y0, xb, y1, nullptr, 1.0f);
  const IColor bandInk[3] = {IColor(220, 80, 230, 140), IColor(220, 250, 200, 60), IColor(220, 245, 80, 60)};
  const float from[3] = {x0 + 1, xa + 1, xb + 1}, to[3] = {xa - 1, xb - 1, x1 - 1};
  for (int band = 0; band < 3; ++band) {
    // The ends are pulled in by a pixel beside each crossover. Where crossovers meet or cross, a
    // band has no width left and its line is skipped.
    if (to[band] <= from[band]) continue;
    const float y = thresholdY(band);
    g.DrawLine(bandInk[band], from[band], y, to[band], y, nullptr, 1.6f);
  }
}

// ---- distortion displays ----------------------------------------------------------------------------

namespace {
// These parameter numbers are fixed here, while the main type, drive and bias numbers come in
// through the constructor.
constexpr int kDistSacred = 348, kDistMbMode = 670, kDistLoType = 681, kDistLoDrive = 673;
constexpr int kCurvePoints = 96;
} // namespace

VXDistCurveDisplay::VXDistCurveDisplay(const IRECT& r, int t, int d, int b, int s)
    : IControl(r), typeParam(t), driveParam(d), biasParam(b), slot(s) {}

float VXDistCurveDisplay::Shape::at(float x) const {
  // Subtracting f0, the output at zero input, keeps the curve through the centre whatever the
  // bias.
  return std::clamp(vxnode::Distortion::staticShape(type, x * gain + bias, 4096.0f) - f0, -1.0f, 1.0f);
}

// Gathers the settings once, so that all points of a paint come from the same curve.
VXDistCurveDisplay::Shape VXDistCurveDisplay::shape() const {
  Shape s;
  s.type = static_cast<int>(Param(*this, typeParam, 0.0));
  // A sacred mode fixes the type and the bias.
  const int sacred = static_cast<int>(Param(*this, kDistSacred, 0.0));
  static constexpr int kSacredType[5] = {0, 9, 4, 6, 7};
  static constexpr float kSacredBias[5] = {0.0f, 0.13f, 0.0f, 0.1618f, 0.09f};
  // Guards the table lookups: a value outside 1 to 4 leaves the type and bias to their own
  // parameters.
  const bool fixed = sacred >= 1 && sacred <= 4;
  if (fixed) s.type = kSacredType[sacred];
  float drive = 0.0f;
  // In three bands the curve is the low band's.
  if (static_cast<int>(Param(*this, kDistMbMode, 0.0)) == 1) {
    const int lowType = static_cast<int>(Param(*this, kDistLoType, 0.0));
    // The low band's type counts from one, with 0 keeping the type chosen so far: 5 selects type
    // 4, even over a fixed one.
    if (lowType > 0) s.type = lowType - 1;
    drive = vxFxEffVal(*this, kDistLoDrive);
  } else {
    drive = vxFxEffVal(*this, driveParam);
  }
  // A fixed bias ignores the knob and its modulation; the drive stays adjustable either way.
  s.bias = fixed ? kSacredBias[sacred] : vxFxEffVal(*this, biasParam);
  // 10^(1.5 drive): +-30 dB over the Drive knob's range.
  s.gain = std::exp(3.4538777f * std::clamp(drive, -1.0f, 1.0f));
  // Has to come last, since it needs the final type and bias.
  s.f0 = vxnode::Distortion::staticShape(s.type, s.bias, 4096.0f);
  return s;
}

// Settings are checked before the signal, so an edit shows without waiting for the poll.
bool VXDistCurveDisplay::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) {
    // Flipping the stored hash makes the next comparison fail, so a requested paint is followed by
    // one more.
    lastHash = ~lastHash;
    return true;
  }
  if (!GetDelegate()) return false;
  std::uint64_t h = 0;
  const auto fold = [&h](float v) { h = h * 0x9E3779B97F4A7C15ull + 0xD1B54A32D192ED03ull + FloatBits(v); };
  for (int p : {typeParam, driveParam, biasParam, kDistSacred, kDistMbMode, kDistLoType, kDistLoDrive})
    if (const iplug::IParam* q = ParamOf(*this, p)) fold(static_cast<float>(q->Value()));
  // Offsets count in steps of 1/24, so slow modulation doesn't repaint at every check: 0.01 rounds
  // to 0, while 0.03 rounds to one step.
  for (int p : {driveParam, biasParam})
    if (ModDest(p) > 0) fold(Quantised(LiveOffset(*this, p), 24.0f));
  if (h != lastHash) {
    lastHash = h;
    return true;
  }
  // A negative slot means there is no signal to follow, and only the settings cause repaints.
  if (slot < 0) return false;
  const Corvalith* plug = vxapp::instrumentFor(this);
  // The fall of a tenth happens at each check that gets this far, not at each paint; a louder slot
  // level takes over at once.
  activity = std::max(activity * 0.9f, plug ? vxapp::FxView(*plug).slotLevel(slot) : 0.0f);
  if (activity < 0.0001f) {
    activity = 0.0f;
    return false;
  }
  // Draw drops the highlight below an activity of about 0.0092, so this lower limit lets repaints
  // run on past that point before they stop.
  return activity > 0.0025f && LiveTick(this);
}

void VXDistCurveDisplay::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  IPattern bg = IPattern::CreateLinearGradient(r.L, r.T, r.L, r.B);
  bg.AddStop(VXStyle::glDispBgHi, 0.0f);
  bg.AddStop(VXStyle::glDispBgLo, 1.0f);
  g.FillRoundRect(bg, r, 3.0f);
  g.DrawRoundRect(VXStyle::glVizBord, r, 3.0f, nullptr, 1.0f);
  if (!GetDelegate()) return;
  const float x0 = r.L + 2, y0 = r.T + 2, x1 = r.R - 2, y1 = r.B - 2;
  const float cx = r.MW(), cy = r.MH(), hw = (r.W() - 4) / 2, hh = (r.H() - 4) / 2;
  g.DrawLine(IColor(180, 60, 62, 70), x0, cy, x1, cy, nullptr, 0.7f);
  g.DrawLine(IColor(180, 60, 62, 70), cx, y0, cx, y1, nullptr, 0.7f);
  // The diagonal marks output equal to input, as a reference for the curve.
  g.DrawLine(IColor(80, 120, 130, 150), x0, y1, x1, y0, nullptr, 0.6f);
  const Shape s = shape();
  // Strokes the part of the curve between lo and hi. The 96 samples skip zero itself; the nearest
  // lie at about -0.0105 and 0.0105.
  const auto stretch = [&](const IColor& c, float width, float lo, float hi) {
    g.PathClear();
    bool any = false;
    for (int k = 0; k < kCurvePoints; ++k) {
      const float x = 2.0f * static_cast<float>(k) / (kCurvePoints - 1) - 1.0f;
      if (x < lo || x > hi) continue;
      const float px = cx + x * hw, py = cy - s.at(x) * hh;
      if (!any)
        g.PathMoveTo(px, py);
      else
        g.PathLineTo(px, py);
      any = true;
    }
    if (any) g.PathStroke(IPattern(c), width);
  };
  stretch(IColor(60, 255, 130, 60), 4.4f, -1.0f, 1.0f);
  stretch(IColor(255, 255, 130, 60), 1.6f, -1.0f, 1.0f);
  // The stretch the signal reaches now, brighter the harder it is driven.
  const float a = std::clamp(1.0f - std::exp(-2.2f * activity), 0.0f, 1.0f);
  // An activity of 0.1 gives a = 0.20 and 1 gives 0.89. Past this limit the range holds at least
  // the two samples around zero, so there is a line to stroke.
  if (a <= 0.02f) return;
  stretch(IColor(static_cast<int>(90 * a), 255, 210, 140), 5.2f, -a, a);
  stretch(IColor(static_cast<int>(235 * a), 255, 210, 140), 1.8f, -a, a);
  // The dots sit exactly at a and -a, while the highlighted line ends at the last sample inside
  // them.
  for (float x : {a, -a}) {
    const float px = cx + x * hw, py = cy - s.at(x) * hh;
    g.FillCircle(IColor(static_cast<int>(80 * a), 255, 255, 255), px, py, 3.6f);
    g.FillCircle(IColor(static_cast<int>(235 * a), 255, 210, 140), px, py, 1.9f);
  }
}

VXDistFilterDisplay::VXDistFilterDisplay(const IRECT& r, int f, int c, int q, int b)
    : IControl(r), filterParam(f), cutoffParam(c), resParam(q), blendParam(b) {}

// The filter's gain in dB at one frequency, including live modulation; type 0 or less is flat at 0
// dB.
float VXDistFilterDisplay::responseDb(float hz, double sr) const {
  const int type = static_cast<int>(Param(*this, filterParam, 0.0));
  if (type <= 0) return 0.0f;
  const double cutoff = ParamOf(*this, cutoffParam) ? vxFxEffVal(*this, cutoffParam) : 1000.0;
  // Resonance and blend are taken as 0 to 1 values, so their offsets are added directly without a
  // trip through the normalised scale.
  const double res = std::clamp(Param(*this, resParam, 0.0) + LiveOffset(*this, resParam), 0.0, 1.0);
  const double blend = std::clamp(Param(*this, blendParam, 1.0) + LiveOffset(*this, blendParam), 0.0, 1.0);
  // The analogue second-order response on the bilinear-warped axis.
  const double pi = 3.14159265358979323846;
  // Staying under half the sample rate keeps the tangent finite and positive; the plotted
  // frequency is capped at 0.49 for the same reason.
  const double fc = std::max(0.001, std::min(0.45 * sr, cutoff));
  const double g0 = std::max(0.000001, std::tan(pi * fc / sr));
  // Q runs from 0.7071 to about 20, rising with the square of the resonance: 0.5 gives 5.53.
  const double q = res * res * 19.3 + 0.7071;
  // The frequency relative to the cutoff after warping, so u is 1 at the cutoff, where d becomes 1
  // / q.
  const double u = std::tan(pi * std::min(0.49 * sr, static_cast<double>(hz)) / sr) / g0;
  const double d = std::max(0.000001, std::sqrt((1.0 - u * u) * (1.0 - u * u) + (u / q) * (u / q)));
  // Type 1 is low pass, 2 high pass, the rest band pass. At the cutoff the first two give q, which
  // is -3 dB without resonance, and the band pass gives 1.
  const double mag = type == 1 ? 1.0 / d : type == 2 ? u * u / d : (u / q) / d;
  // Blend mixes magnitudes only, without phase: a fully cut frequency at half blend shows -6 dB.
  // The floor limits the result to -80 dB.
  return static_cast<float>(20.0 * std::log10(std::max(0.0001, mag * blend + (1.0 - blend))));
}

// Repaints only for a requested paint or a changed setting; there is no live signal to poll.
bool VXDistFilterDisplay::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  std::uint32_t h = 0;
  if (GetDelegate()) {
    h = static_cast<std::uint32_t>(static_cast<int>(Param(*this, filterParam, 0.0)));
    const auto fold = [&h](std::int64_t v) { h = h * 16777619u + static_cast<std::uint32_t>(v); };
    // Truncation sets how fine a change counts: whole units for the cutoff, 1/4096 for resonance
    // and blend, and 1/64 for modulation offsets.
    if (const iplug::IParam* p = ParamOf(*this, cutoffParam)) fold(static_cast<std::int64_t>(p->Value()));
    if (const iplug::IParam* p = ParamOf(*this, resParam)) fold(static_cast<std::int64_t>(p->Value() * 4096.0));
    if (const iplug::IParam* p = ParamOf(*this, blendParam)) fold(static_cast<std::int64_t>(p->Value() * 4096.0));
    for (int p : {cutoffParam, resParam, blendParam})
      if (ModDest(p) > 0) fold(static_cast<std::int64_t>(std::round(64.0f * LiveOffset(*this, p))));
  }
  if (h == lastHash) return false;
  lastHash = h;
  return true;
}

void VXDistFilterDisplay::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  g.FillRoundRect(VXStyle::glDispBgHi2, r, 3.0f);
  g.DrawRoundRect(VXStyle::glVizBord, r, 3.0f, nullptr, 1.0f);
  if (!GetDelegate()) return;
  const float x0 = r.L + 2, y0 = r.T + 2, x1 = r.R - 2, y1 = r.B - 2, W = x1 - x0, H = y1 - y0;
  // The middle line is at -6 dB on this scale; 0 dB lies two thirds of the way up.
  g.DrawLine(IColor(180, 60, 62, 70), x0, r.MH(), x1, r.MH(), nullptr, 0.7f);
  // Grid lines at 100 Hz, 1 kHz and 10 kHz of a 20 Hz to 20 kHz axis: log10(100 / 20) / 3 = 0.233.
  for (float f : {0.23299f, 0.566323f, 0.899657f}) g.DrawLine(IColor(60, 60, 62, 70), x0 + f * W, y0, x0 + f * W, y1, nullptr, 0.5f);
  const int type = static_cast<int>(Param(*this, filterParam, 0.0));
  const Corvalith* plug = vxapp::instrumentFor(this);
  // Without an instrument, or with a rate of 100 or less, 48 kHz stands in so that the warping has
  // a usable rate.
  const double sr = plug && plug->GetSampleRate() > 100.0 ? plug->GetSampleRate() : 48000.0;
  // -24 dB at the bottom, +12 dB at the top.
  const auto yOf = [&](float db) { return y1 - H * std::clamp((db + 24.0f) / 36.0f, 0.0f, 1.0f); };
  g.PathClear();
  for (int k = 0; k < kCurvePoints; ++k) {
    const float t = static_cast<float>(k) / (kCurvePoints - 1);
    // Equal steps in t are equal ratios in frequency: t = 0.5 gives about 632 Hz.
    const float hz = 20.0f * std::pow(10.0f, 3.0f * t);
    const float y = yOf(type <= 0 ? 0.0f : responseDb(hz, sr));
    if (k == 0)
      g.PathMoveTo(x0 + t * W, y);
    else
      g.PathLineTo(x0 + t * W, y);
  }
  // A grey line marks the filter as off, an orange one as active.
  g.PathStroke(IPattern(type <= 0 ? IColor(160, 120, 130, 150) : IColor(255, 255, 130, 60)), 1.6f);
}

VXDistSpectrumDisplay::VXDistSpectrumDisplay(const IRECT& r, std::function<float(int)> f, int n)
    : IControl(r), feed(std::move(f)), binCount(std::max(1, n)), smoothed(static_cast<std::size_t>(binCount), 0.0f),
      peak(static_cast<std::size_t>(binCount), 0.0f) {}

bool VXDistSpectrumDisplay::IsDirty() {
  if (IsHidden()) return false;
  return IControl::IsDirty() || LiveTick(this);
}

void VXDistSpectrumDisplay::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-1.0f);
  const float x0 = r.L + 2, y0 = r.T + 2, x1 = r.R - 2, y1 = r.B - 2;
  DrawSpectrumFrame(g, r, x0, y0, x1, y1);
  // Half height corresponds to -30 dB.
  g.DrawLine(IColor(60, 60, 62, 70), x0, (y0 + y1) / 2, x1, (y0 + y1) / 2, nullptr, 0.4f);
  UpdateBins(feed, binCount, smoothed, peak);
  // The gradient runs from left to right, so the fill colour follows frequency, not level.
  SpectrumInk ink{IPattern::CreateLinearGradient(x0, y0, x1, y0), IColor(70, 230, 230, 240), IColor(60, 250, 220, 160),
                  IColor(230, 250, 230, 190), 3.4f, 1.2f};
  ink.area.AddStop(IColor(120, 80, 230, 140), 0.0f);
  ink.area.AddStop(IColor(120, 250, 200, 60), 0.5f);
  ink.area.AddStop(IColor(120, 230, 100, 220), 1.0f);
  DrawSpectrum(g, x0, y0, x1, y1, smoothed, peak, ink);
}
