/*
 * Shows an equaliser's response, live spectrum and draggable band handles, and provides a switch
 * between two stored sets of its parameters. The display reads the instrument through callbacks in
 * feeds: IsDirty hashes them to notice changes, and Draw and the mouse handlers share plot() and
 * handleOf so that a handle is hit where it is painted. Edits go out through the delegate, with
 * drag and solo gestures closed by endAll. The A/B switch keeps its slots in memory owned by the
 * instrument when there is one, and it must save the active slot before restoring the other,
 * because restoring overwrites the parameters.
 */
#include "ui/fx/EqDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/EditorFace.h"
#include "app/EqAbMemory.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/analysers/HeaderScopes.h"

using namespace iplug::igraphics;

namespace {

// log10(20), the left end of a frequency axis that spans three decades, 20 Hz to 20 kHz.
constexpr float kLog20 = 1.30103f;
constexpr int kAutoGainParam = 645;
// Both steps are per Draw call, not per second: a full-height level takes about 56 draws to fall
// to nothing and its peak about 333, so the repaint rate sets the speed.
constexpr float kFallStep = 0.018f;
constexpr float kPeakFallStep = 0.003f;
const IColor kBandClr[8] = {IColor(255, 255, 110, 110), IColor(255, 255, 180, 100), IColor(255, 250, 230, 80),
                            IColor(255, 130, 230, 130), IColor(255, 90, 220, 220),  IColor(255, 130, 160, 250),
                            IColor(255, 200, 130, 230), IColor(255, 250, 130, 200)};

// An FNV-1a style step that mixes in a whole 32-bit word at a time. The result depends on order,
// so callers must feed items in a fixed sequence.
std::uint32_t Fnv(std::uint32_t h, std::uint32_t item) { return (h ^ item) * 16777619u; }
// Copies the bit pattern, so even the smallest change of a float alters the hash, where a cast to
// integer would drop fractions.
std::uint32_t Bits(float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

void FreqText(float hz, char* out, std::size_t n) {
  if (hz < 1000.0f)
    std::snprintf(out, n, "%.0f Hz", hz);
  else
    std::snprintf(out, n, "%.2f kHz", hz / 1000.0f);
}

// Moves a readout box beside a point and keeps it on the plot.
IRECT ReadoutBox(float x, float y, float w, float h, float dx, float dy, float flipX, float flipY,
                 const VXEqBandDisplay::Plot& p) {
  float left = x + dx, top = y + dy;
  // The flip distances put the box on the other side of the point. For the drag box, 84 is its
  // width of 72 plus the gap of 12.
  if (left + w > p.R) left = x - flipX;
  if (top < p.T) top = y + flipY;
  // The inner max keeps the upper limit from dropping below the lower one, which std::clamp
  // requires, when the plot is smaller than the box.
  left = std::clamp(left, p.L, std::max(p.L, p.R - w));
  top = std::clamp(top, p.T, std::max(p.T, p.B - h));
  return IRECT(left, top, left + w, top + h);
}

} // namespace

// The band count is capped at kMaxBands and a negative bin count becomes zero. The two level
// buffers are sized from the argument, not from bins, so they do not depend on the order in which
// members are initialised.
VXEqBandDisplay::VXEqBandDisplay(const IRECT& r, Feeds f, int freqP, int gainP, int qP, int strideIn, int bandsIn, int binsIn)
    : IControl(r),
      feeds(std::move(f)),
      freqParam(freqP),
      gainParam(gainP),
      qParam(qP),
      stride(strideIn),
      bands(std::min(bandsIn, kMaxBands)),
      bins(std::max(0, binsIn)),
      falling(static_cast<std::size_t>(std::max(0, binsIn)), 0.0f),
      peaks(static_cast<std::size_t>(std::max(0, binsIn)), 0.0f) {}

// Needs a frequency above zero. 20 Hz maps to L, 200 Hz to a third of the width and 20 kHz to R;
// values outside that range land outside the plot, and callers clamp where it matters.
float VXEqBandDisplay::Plot::xOf(float hz) const { return L + (R - L) * (std::log10(hz) - kLog20) / 3.0f; }
// Levels beyond kDbRange are held at the plot's edge, and positive gain moves up, towards smaller
// y.
float VXEqBandDisplay::Plot::yOf(float db) const { return midY - std::clamp(db / kDbRange, -1.0f, 1.0f) * half; }

VXEqBandDisplay::Plot VXEqBandDisplay::plot() const {
  const IRECT r = mRECT.GetPadded(-1.0f);
  // The wider left margin holds the dB labels and the bottom one the frequency labels.
  Plot p{r.L + 28, r.T + 4, r.R - 4, r.B - 14, 0.0f, 0.0f};
  p.midY = (p.T + p.B) / 2;
  p.half = (p.B - p.T) / 2;
  return p;
}

// Decides whether a band has a gain to draw and drag. Without a type feed every band counts as
// having one.
bool VXEqBandDisplay::gainType(int band) const {
  if (!feeds.type) return true;
  const int t = feeds.type(band);
  return t == 0 || t == 1 || t == 2 || t == 7;
}

// A band without gain sits on the 0 dB line. The margins match what Draw paints, a halo of 12
// around the selected handle and an outer disc of 6.5 + 1.5 = 8 around the others, so the circles
// stay inside the frame even for extreme settings.
void VXEqBandDisplay::handleOf(int band, float& x, float& y) const {
  const Plot p = plot();
  const IRECT r = mRECT.GetPadded(-1.0f);
  const float f = feeds.freq ? feeds.freq(band) : 1000.0f;
  const float gdb = gainType(band) && feeds.gain ? feeds.gain(band) : 0.0f;
  const float m = band == selected ? 12.0f : 8.0f;
  x = std::clamp(p.xOf(std::max(f, 1.0f)), r.L + m, r.R - m);
  y = std::clamp(p.yOf(gdb), r.T + m, r.B - m);
}

// Returns the nearest enabled band strictly inside kHitRadius, or -1. On equal distances the lower
// index wins, and without an on feed nothing can be hit.
int VXEqBandDisplay::findBand(float x, float y) const {
  if (bands <= 0 || !feeds.on) return -1;
  int best = -1;
  float bestD = kHitRadius;
  for (int b = 0; b < bands; ++b) {
    if (!feeds.on(b)) continue;
    float hx = 0.0f, hy = 0.0f;
    handleOf(b, hx, hy);
    const float d = std::hypot(hx - x, hy - y);
    if (d < bestD) {
      bestD = d;
      best = b;
    }
  }
  return best;
}

// Adding decibels equals multiplying the gains of filters in series. Disabled bands are left out,
// while a missing on feed counts every band in.
float VXEqBandDisplay::curveDbAt(float hz) const {
  float v = 0.0f;
  if (bandMagnitude)
    for (int b = 0; b < bands; ++b)
      if (!feeds.on || feeds.on(b)) v += bandMagnitude(b, hz);
  if (tiltMagnitude) v += tiltMagnitude(hz);
  return v;
}

// Opens a gesture for the parameter and leaves it open, so a drag can send many values within one
// gesture; whoever calls this has to reach mGestures.endAll(). An index outside the delegate's
// parameters is ignored.
void VXEqBandDisplay::set_(int param, double plain) {
  iplug::IEditorDelegate* dlg = GetDelegate();
  if (!dlg || param < 0 || param >= dlg->NParams()) return;
  mGestures.begin(this, param);
  const double v = vxNormalizedOf(*dlg->GetParam(param), plain);
  dlg->SendParameterValueFromUI(param, v);
  vxFollowParam(*this, param, v);
}

void VXEqBandDisplay::OnMouseDown(float x, float y, const IMouseMod& mod) {
  const int d = findBand(x, y);
  // Selection comes before the button tests, so a right click selects a band too, although it
  // never starts a drag.
  if (d >= 0 && d != selected) {
    selected = d;
    if (onSelect) onSelect(d);
  }
  if (mod.R) {
    dragBand = -1;
    SetDirty(false);
    return;
  }
  // Alt-click solos a band, and a second one on it undoes that. With bands 0 and 2 on, soloing 2
  // saves on, off, on and sends off, off, on; the next Alt-click sends the saved states back.
  if (d >= 0 && mod.A && GetDelegate() && onParam >= 0) {
    if (d == solo) {
      for (int i = 0; i < bands; ++i) set_(onParam + stride * i, savedOn[static_cast<std::size_t>(i)] ? 1.0 : 0.0);
      solo = -1;
    } else {
      for (int i = 0; i < bands; ++i) {
        // The state has to be saved before the next line overwrites it.
        savedOn[static_cast<std::size_t>(i)] = feeds.on && feeds.on(i);
        set_(onParam + stride * i, i == d ? 1.0 : 0.0);
      }
      solo = d;
    }
    // No drag follows a solo click, so the gestures set_ opened are closed here.
    mGestures.endAll();
    dragBand = -1;
    SetDirty(false);
    return;
  }
  dragBand = d;
  SetDirty(false);
}

void VXEqBandDisplay::OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) {
  if (dragBand < 0 || !GetDelegate()) return;
  const Plot p = plot();
  const float u = (x - p.L) / std::max(1.0f, p.R - p.L);
  const float t = (p.midY - y) / p.half;
  // Inverts xOf: the middle of the plot gives 10^(1.5 + 1.30103), about 632 Hz. Dragging past
  // either side holds the end of the range instead of extrapolating.
  const float f = u < 0.0f ? 20.0f : u > 1.0f ? 20000.0f : std::pow(10.0f, 3.0f * u + kLog20);
  const float gdb = t < -1.0f ? -kDbRange : t > 1.0f ? kDbRange : kDbRange * t;
  // Holding the C modifier leaves the frequency alone, for a purely vertical move. A band without
  // gain follows only the horizontal one.
  if (!mod.C) set_(freqParam + stride * dragBand, f);
  if (gainType(dragBand)) set_(gainParam + stride * dragBand, gdb);
  SetDirty(false);
}

void VXEqBandDisplay::OnMouseUp(float, float, const IMouseMod&) {
  dragBand = -1;
  mGestures.endAll();
}

void VXEqBandDisplay::OnMouseWheel(float x, float y, const IMouseMod&, float d) {
  const int b = findBand(x, y);
  iplug::IEditorDelegate* dlg = GetDelegate();
  // With no band hit this index is meaningless, so b is tested before param is used.
  const int param = qParam + stride * b;
  if (b < 0 || !dlg || param >= dlg->NParams()) return;
  // The step is proportional: one notch up takes a Q of 1.0 to 1.1, one notch down to 0.9. The
  // clamp also catches a large negative delta, which would make the factor zero or negative.
  const double q = std::clamp((1.0 + 0.1 * d) * dlg->GetParam(param)->Value(), 0.1, 16.0);
  vxSendPlain(*this, param, q);
  SetDirty(false);
}

void VXEqBandDisplay::OnMouseOver(float x, float y, const IMouseMod&) {
  pointerX = x;
  pointerY = y;
  SetDirty(false);
}

void VXEqBandDisplay::OnMouseOut() {
  // A position of -1 lies left of the plot, so Draw stops showing the hover readout.
  pointerX = pointerY = -1.0f;
  SetDirty(false);
}

bool VXEqBandDisplay::covered_() const {
  const IGraphics* g = GetUI();
  const IControl* browser = g ? g->GetControlWithTag(kPresetBrowserTag) : nullptr;
  return browser && !browser->IsHidden();
}

// The order matters. An explicit request passes first, and a covered display returns before
// hashing, which leaves lastHash as it was so that changes made meanwhile are noticed once the
// browser closes.
bool VXEqBandDisplay::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  if (covered_()) return false;
  std::uint32_t h = 2166136261u;
  for (int b = 0; b < bands; ++b) {
    if (feeds.on) h = Fnv(h, feeds.on(b) ? 1u : 0u);
    if (feeds.type) h = Fnv(h, static_cast<std::uint32_t>(feeds.type(b)));
    if (slope) h = Fnv(h, static_cast<std::uint32_t>(slope(b)));
    if (feeds.freq) h = Fnv(h, Bits(feeds.freq(b)));
    if (feeds.gain) h = Fnv(h, Bits(feeds.gain(b)));
    if (feeds.q) h = Fnv(h, Bits(feeds.q(b)));
  }
  if (tiltMagnitude) {
    // Two samples stand in for the whole tilt curve in the hash.
    h = Fnv(h, Bits(tiltMagnitude(100.0f)));
    h = Fnv(h, Bits(tiltMagnitude(5000.0f)));
  }
  if (h != lastHash) {
    lastHash = h;
    return true;
  }
  // The spectrum is not part of the hash, and its levels fall only when Draw runs, so an unchanged
  // hash must still allow repaints now and then.
  return vxUiActive(this) && vxPollBucketFor(this, 33);
}

void VXEqBandDisplay::Draw(IGraphics& g) {
  if (covered_()) return;
  const IRECT r = mRECT.GetPadded(-1.0f);
  const Plot p = plot();
  for (int i = 0; i < bins; ++i) {
    const float v = feeds.spectrum ? feeds.spectrum(i) : 0.0f;
    // Maps -60 dB to 0 and full scale to 1, so a bin of 0.1 (-20 dB) gives about 0.67. The floor
    // of 0.0001 keeps the logarithm away from zero.
    const float u = std::clamp((20.0f * std::log10(std::max(v, 0.0001f)) + 60.0f) / 60.0f, 0.0f, 1.0f);
    auto& fall = falling[static_cast<std::size_t>(i)];
    auto& peak = peaks[static_cast<std::size_t>(i)];
    // A louder bin takes effect at once; a quieter one is approached by one step per draw. The
    // peak does the same more slowly, so it lingers above the fill.
    fall = std::max(fall - kFallStep, u);
    peak = std::max(peak - kPeakFallStep, u);
  }
  // A lone loud bin reads as a hump, as in the header's analyser, not as a
  // spike a pixel wide.
  const int shown = std::min(bins, kShownBins);
  // Smoothing writes to separate buffers. Done in place, it would feed back into the falling
  // levels and spread them further on every draw.
  vxSmoothSpecBins(falling.data(), shownFalling.data(), shown);
  vxSmoothSpecBins(peaks.data(), shownPeaks.data(), shown);
  g.FillRoundRect(vxskin::litDisplay(IColor(255, 16, 18, 24)), r, 4.0f);
  // Spectrum: the falling level as a filled shape, the peak hold as a line.
  if (shown > 1) {
    const IColor acc = VXD::accentMain;
    g.PathClear();
    // Starting and ending on the bottom edge makes the closed path fill down to the baseline.
    g.PathMoveTo(p.L, p.B);
    for (int i = 0; i < shown; ++i) {
      // Bins are spaced evenly by index rather than through xOf. The guard on shown above also
      // keeps this divisor from being zero.
      const float x = p.L + (p.R - p.L) * static_cast<float>(i) / static_cast<float>(shown - 1);
      g.PathLineTo(x, p.B - (p.B - p.T) * shownFalling[static_cast<std::size_t>(i)]);
    }
    g.PathLineTo(p.R, p.B);
    g.PathClose();
    g.PathFill(IPattern(acc.WithAlpha(60)));
    g.PathClear();
    for (int i = 0; i < shown; ++i) {
      const float x = p.L + (p.R - p.L) * static_cast<float>(i) / static_cast<float>(shown - 1);
      const float y = p.B - (p.B - p.T) * shownPeaks[static_cast<std::size_t>(i)];
      if (i == 0)
        g.PathMoveTo(x, y);
      else
        g.PathLineTo(x, y);
    }
    g.PathStroke(IPattern(acc.WithAlpha(110)), 0.8f);
  }
  g.DrawRoundRect(IColor(255, 70, 72, 82), r, 4.0f, nullptr, 1.0f);
  for (int db : {-18, -12, -6, 6, 12, 18})
    g.DrawLine(IColor(180, 36, 40, 50), p.L, p.yOf(static_cast<float>(db)), p.R, p.yOf(static_cast<float>(db)), nullptr, 0.4f);
  g.DrawLine(IColor(255, 50, 54, 64), p.L, p.midY, p.R, p.midY, nullptr, 0.9f);
  for (float hz : {30.0f, 50.0f, 200.0f, 500.0f, 2000.0f, 5000.0f, 20000.0f})
    g.DrawLine(IColor(180, 36, 40, 50), p.xOf(hz), p.T, p.xOf(hz), p.B, nullptr, 0.4f);
  for (float hz : {100.0f, 1000.0f, 10000.0f}) g.DrawLine(IColor(180, 36, 40, 50), p.xOf(hz), p.T, p.xOf(hz), p.B, nullptr, 0.7f);
  const IText label(8.5f, IColor(180, 130, 140, 150), "Roboto-Regular");
  static const struct {
    float hz;
    const char* text;
  } kFreqLabels[] = {{50, "50"}, {100, "100"}, {300, "300"}, {500, "500"}, {1000, "1k"},
                     {2000, "2k"}, {5000, "5k"}, {10000, "10k"}, {20000, "20k"}};
  for (const auto& l : kFreqLabels) {
    const float x = p.xOf(l.hz);
    g.DrawText(label, l.text, IRECT(x - 14, p.B + 1, x + 14, p.B + 14));
  }
  static const struct {
    int db;
    const char* text;
  } kDbLabels[] = {{-12, "-12"}, {-6, "-6"}, {0, "0"}, {6, "+6"}, {12, "+12"}};
  const IText dbText(8.5f, IColor(180, 130, 140, 150), "Roboto-Regular", EAlign::Far);
  for (const auto& l : kDbLabels) {
    const float y = p.yOf(static_cast<float>(l.db));
    g.DrawText(dbText, l.text, IRECT(r.L + 2, y - 6, p.L - 3, y + 6));
  }
  // The summed response.
  if (bandMagnitude) {
    g.PathClear();
    for (int j = 0; j < kCurvePoints; ++j) {
      // The points are spaced evenly in log frequency, from 20 Hz at the first to 20 kHz at the
      // last, which gives equal steps in x. The stored value keeps its full range; only yOf limits
      // what is drawn.
      const float hz = std::pow(10.0f, 3.0f * static_cast<float>(j) / (kCurvePoints - 1) + kLog20);
      curve[static_cast<std::size_t>(j)] = curveDbAt(hz);
      const float x = p.xOf(hz), y = p.yOf(curve[static_cast<std::size_t>(j)]);
      if (j == 0)
        g.PathMoveTo(x, y);
      else
        g.PathLineTo(x, y);
    }
    g.PathStroke(IPattern(VXD::accentMain), 1.8f);
  }
  if (bands > 0 && feeds.on) {
    for (int b = 0; b < bands; ++b) {
      if (!feeds.on(b)) continue;
      float hx = 0.0f, hy = 0.0f;
      handleOf(b, hx, hy);
      const IColor c = kBandClr[b % 8];
      // The stem shows the distance from 0 dB, so a band without gain has none.
      if (gainType(b)) g.DrawLine(c.WithAlpha(150), hx, p.midY, hx, hy, nullptr, 1.4f);
      const bool sel = b == selected;
      if (sel) g.FillCircle(c.WithAlpha(90), hx, hy, 12.0f);
      const float rad = sel ? 8.0f : 6.5f;
      g.FillCircle(IColor(235, 245, 245, 245), hx, hy, rad + 1.5f);
      g.FillCircle(c, hx, hy, rad);
      char num[12];
      std::snprintf(num, sizeof(num), "%d", b + 1);
      g.DrawText(IText(sel ? 9.0f : 8.0f, IColor(255, 20, 20, 24), "Roboto-Regular"), num,
                 IRECT(hx - rad, hy - rad, hx + rad, hy + rad));
    }
  }
  char top[32], bottom[32];
  // While a band is dragged its readout replaces the hover one. The box follows the clamped
  // handle, but the text shows the values from the feeds.
  if (dragBand >= 0) {
    float hx = 0.0f, hy = 0.0f;
    handleOf(dragBand, hx, hy);
    const IRECT box = ReadoutBox(hx, hy, 72, 26, 12, -34, 84, 12, p);
    g.FillRoundRect(IColor(230, 28, 30, 36), box, 3.0f);
    g.DrawRoundRect(kBandClr[dragBand % 8].WithAlpha(200), box, 3.0f, nullptr, 0.9f);
    FreqText(feeds.freq ? feeds.freq(dragBand) : 1000.0f, top, sizeof(top));
    const IText t(8.5f, IColor(255, 240, 245, 250), "Roboto-Regular");
    if (gainType(dragBand)) {
      std::snprintf(bottom, sizeof(bottom), "%+.1f dB", feeds.gain ? feeds.gain(dragBand) : 0.0f);
      g.DrawText(t, top, IRECT(box.L, box.T, box.R, box.T + 13));
      g.DrawText(t, bottom, IRECT(box.L, box.B - 13, box.R, box.B));
    } else {
      g.DrawText(t, top, box);
    }
  } else if (pointerX >= p.L && pointerX <= p.R && pointerY >= p.T && pointerY <= p.B) {
    // Undoes xOf and yOf for the pointer, so the readout gives the position under the mouse, not
    // the level of the curve there.
    const float hz = std::pow(10.0f, 3.0f * (pointerX - p.L) / std::max(1.0f, p.R - p.L) + kLog20);
    const float lvl = std::clamp(kDbRange * (p.midY - pointerY) / std::max(1.0f, p.half), -kDbRange, kDbRange);
    const IRECT box = ReadoutBox(pointerX, pointerY, 64, 26, 10, -32, 74, 10, p);
    g.FillRoundRect(IColor(220, 28, 30, 36), box, 3.0f);
    g.DrawRoundRect(IColor(255, 90, 100, 130), box, 3.0f, nullptr, 0.7f);
    FreqText(hz, top, sizeof(top));
    std::snprintf(bottom, sizeof(bottom), "%+.1f dB", lvl);
    const IText t(8.5f, IColor(255, 230, 235, 240), "Roboto-Regular");
    g.DrawText(t, top, IRECT(box.L, box.T, box.R, box.T + 13));
    g.DrawText(t, bottom, IRECT(box.L, box.B - 13, box.R, box.B));
  }
  const iplug::IEditorDelegate* dlg = GetDelegate();
  if (dlg && kAutoGainParam < dlg->NParams() && static_cast<int>(dlg->GetParam(kAutoGainParam)->Value()) == 1) {
    const IRECT badge(p.R - 32, p.T + 2, p.R - 4, p.T + 13);
    g.FillRoundRect(IColor(200, 50, 200, 80), badge, 2.0f);
    g.DrawRoundRect(IColor(255, 120, 240, 140), badge, 2.0f, nullptr, 0.8f);
    g.DrawText(IText(8.0f, IColor(255, 240, 255, 245), "Roboto-Regular"), "AG", badge);
  }
}

// ---- A/B ----------------------------------------------------------------------------------------------

namespace {

// Without an instrument, all switches share one static fallback. snapshot and restore return early
// in that case, so a click there only changes which side is active.
vxapp::EqAbMemory& Memory(IControl& c) {
  static vxapp::EqAbMemory fallback;
  auto* plug = vxface::instrument(c.GetDelegate());
  return plug ? vxface::eqAbMemory(*plug) : fallback;
}

} // namespace

// Builds the stored set: 8 bands of 7 parameters, 589 to 644, followed by 645 to 648, 60 in all. A
// slot holds values by position in this list, so changing its order or length changes what stored
// slots mean.
VXEqAB::VXEqAB(const IRECT& r) : IControl(r) {
  for (int b = 0; b < 8; ++b)
    for (int k = 0; k < 7; ++k) indices.push_back(589 + 7 * b + k);
  for (int p : {645, 646, 647, 648}) indices.push_back(p);
}

void VXEqAB::snapshot(int slot) {
  auto* plug = vxface::instrument(GetDelegate());
  if (!plug || !GetUI()) return;
  vxapp::EqAbMemory& m = vxface::eqAbMemory(*plug);
  auto& values = m.slots[static_cast<std::size_t>(slot)];
  values.resize(indices.size(), 0.0f);
  // Plain values are stored, and restore normalises them when it sends them. An index the
  // instrument does not have keeps what the slot held.
  for (std::size_t i = 0; i < indices.size(); ++i)
    if (indices[i] < vxface::paramCount(*plug)) values[i] = static_cast<float>(vxface::param(*plug, indices[i])->Value());
  m.filled[static_cast<std::size_t>(slot)] = true;
}

void VXEqAB::restore(int slot) {
  auto* plug = vxface::instrument(GetDelegate());
  IGraphics* g = GetUI();
  if (!plug || !g) return;
  vxapp::EqAbMemory& m = vxface::eqAbMemory(*plug);
  auto& values = m.slots[static_cast<std::size_t>(slot)];
  values.resize(indices.size(), 0.0f);
  // The whole flip is one undo step, recorded when the scope closes.
  struct AuxGesture_ {
    Corvalith& plug;
    // Undo recording is suppressed while the parameters change, as each would otherwise be able to
    // add a step of its own. The destructor lifts the suppression before it pushes the single
    // step, and runs on leaving restore.
    explicit AuxGesture_(Corvalith& p) : plug(p) { vxface::setUndoSuppressed(plug, true); }
    ~AuxGesture_() {
      vxface::setUndoSuppressed(plug, false);
      vxface::pushAuxUndo(plug, true);
    }
  } scope(*plug);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const int p = indices[i];
    if (p >= vxface::paramCount(*plug)) continue;
    const double v = vxNormalizedOf(*vxface::param(*plug, p), values[i]);
    vxface::delegate(*plug).BeginInformHostOfParamChangeFromUI(p);
    vxface::delegate(*plug).SendParameterValueFromUI(p, v);
    vxface::delegate(*plug).EndInformHostOfParamChangeFromUI(p);
    // Controls bound to the parameter are given the same normalised value, so knobs elsewhere in
    // the editor follow the flip.
    g->ForControlWithParam(p, [v](IControl& c) { c.SetValueFromDelegate(v); });
  }
  for (int i = 0; i < g->NControls(); ++i)
    if (auto* d = dynamic_cast<VXEqBandDisplay*>(g->GetControl(i))) d->SetDirty(false);
}

void VXEqAB::OnMouseDown(float x, float, const IMouseMod& mod) {
  // The left half is slot 0, drawn as A, and the right half slot 1, drawn as B.
  const int s = x < mRECT.L + mRECT.W() / 2 ? 0 : 1;
  vxapp::EqAbMemory& m = Memory(*this);
  // A right click empties a slot without touching the sound or the active side. The next switch to
  // it then starts from a copy of the current settings.
  if (mod.R) {
    auto& values = m.slots[static_cast<std::size_t>(s)];
    values.assign(indices.size(), 0.0f);
    m.filled[static_cast<std::size_t>(s)] = false;
    SetDirty(false);
    return;
  }
  if (s == m.active) return;
  // The side being left is saved first, so edits made since the last flip survive. An empty target
  // is filled with the same settings, which means the first flip changes nothing audible.
  snapshot(m.active);
  if (m.filled[static_cast<std::size_t>(s)])
    restore(s);
  else
    snapshot(s);
  m.active = s;
  SetDirty(false);
}

// Comparing with the side last drawn catches a change of the shared memory that did not come from
// a click on this control.
bool VXEqAB::IsDirty() { return !IsHidden() && (IControl::IsDirty() || Memory(*this).active != mDrawnActive); }

void VXEqAB::Draw(IGraphics& g) {
  const int active = Memory(*this).active;
  mDrawnActive = active;
  const float mid = mRECT.L + mRECT.W() / 2;
  for (int s = 0; s < 2; ++s) {
    const IRECT half = s == 0 ? IRECT(mRECT.L, mRECT.T, mid, mRECT.B) : IRECT(mid, mRECT.T, mRECT.R, mRECT.B);
    const bool lit = s == active;
    const IRECT in = half.GetPadded(-1.0f);
    g.FillRoundRect(lit ? IColor(255, 80, 180, 230) : IColor(255, 30, 40, 55), in, 3.0f);
    g.DrawRoundRect(lit ? IColor(255, 140, 220, 255) : IColor(255, 70, 90, 130), in, 3.0f, nullptr, 0.8f);
    g.DrawText(IText(11.0f, lit ? IColor(255, 255, 255, 255) : IColor(255, 180, 195, 215), "Roboto-Regular"), s == 0 ? "A" : "B",
               half);
  }
}
