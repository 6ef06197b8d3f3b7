/*
 * Draws two output level meters, a vertical master meter and a horizontal left/right one, from
 * readings pulled through a feed callback. In both, Draw takes one reading, moves the ballistics
 * on by the time since the previous step, and then paints from the updated state, so drawing is
 * what makes the meters move. IsDirty decides how often that happens: it keeps asking for frames
 * while the engine sounds or something is still falling back to rest. A mouse click clears the
 * latched values, and the next Draw builds them up again from fresh readings.
 */
#include "ui/analysers/OutputMeters.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// Time scale of the RMS and correlation smoothing. A 33 ms frame closes 0.033 / 0.3, about 11 %,
// of the remaining distance to the target.
constexpr float kSmoothSeconds = 0.3f;
// Release speed of the gain reduction display: a 6 dB reading takes half a second to reach zero
// once the limiter lets go.
constexpr float kGrFallDbPerS = 12.0f;
constexpr int kPollMs = 33;
// Levels at or below this draw no bar or hold line, and the text read-outs show them as -inf.
constexpr float kShownDb = vxmeter::kEmptyDb;

const IColor kTrack(255, 14, 15, 19);
const IColor kTrackLine(255, 52, 55, 66);
const IColor kGreen(255, 0, 200, 160);
const IColor kAmber(255, 235, 180, 70);
const IColor kRed(255, 240, 80, 70);
const IColor kHoldInk(230, 250, 250, 255);
const IColor kLabel(200, 160, 166, 180);
const IColor kValue(230, 215, 220, 230);
const IColor kTitle(255, 200, 205, 215);

IText text(float size, const IColor& c, EAlign align = EAlign::Near) { return IText(size, c, "Roboto-Regular", align); }

// Redraws at most every 33 ms while something shows or the engine sounds.
bool pollLive(IControl* c, bool showing) { return (showing || vxUiActive(c)) && vxPollBucketFor(c, kPollMs); }

float norm(float db) { return vxmeter::position(db); }

} // namespace

// ---- master meter --------------------------------------------------------------------------------

VXMasterMeter::VXMasterMeter(const IRECT& r, Feed f) : IControl(r), feed(std::move(f)), nowNs(vxSteadyNs) {
  SetTooltip("Output meter: peak bars (with RMS shading) of the signal that goes to your DAW, the master limiter's "
             "gain reduction (GR) and stereo correlation (+1 mono, 0 wide, below 0 out of phase). Click to reset the "
             "peak readout.");
}

// Drops the readout to the floor so that the running maximum in advance() can start over, and
// releases the CLIP latch that hides the readout.
void VXMasterMeter::OnMouseDown(float, float, const IMouseMod&) {
  peakReadoutDb = vxmeter::kFloorDb;
  meter.clip = false;
  SetDirty(false);
}

bool VXMasterMeter::IsDirty() {
  if (IsHidden()) return false;
  // An explicit request, such as the one a click makes, goes through at once and does not wait for
  // the poll bucket.
  if (IControl::IsDirty()) return true;
  // Gain reduction and correlation decay more slowly than the engine stops, so they count as
  // showing until they are too small to see. Without them the display could freeze halfway back to
  // zero.
  const bool showing = meter.lit() || grShownDb > 0.05f || std::fabs(corrShown) >= 0.01f;
  return pollLive(this, showing);
}

// Brings all displayed values forward by one frame. The step from meter.step() drives every other
// decay here, so it has to run first and once per frame.
void VXMasterMeter::advance(const VXMeterFrame& f, std::int64_t now) {
  const float dt = meter.step(now, f.peakL, f.peakR);
  // The cap at 1 makes a long pause between draws land exactly on the target; a larger factor
  // would overshoot it.
  const float a = std::min(dt / kSmoothSeconds, 1.0f);
  const float peaks[2] = {f.peakL, f.peakR}, rmss[2] = {f.rmsL, f.rmsR};
  for (int c = 0; c < 2; ++c) {
    // Smoothing works on decibels, not on linear amplitude, so rises and falls look even on the
    // meter's scale.
    rmsDb[c] += a * (vxmeter::toDb(rmss[c]) - rmsDb[c]);
    peakReadoutDb = std::max(peakReadoutDb, vxmeter::toDb(peaks[c]));
  }
  // Rises at once and falls at a fixed rate. With 6 dB shown and a 33 ms step the fall gives about
  // 5.6 dB, unless the limiter currently reports more than that.
  grShownDb = std::max(grShownDb - kGrFallDbPerS * dt, f.limiterGr);
  // Without a signal the target is 0, so the marker glides back to the centre and does not hold
  // the last reading.
  const float target = f.signal ? std::clamp(f.correlation, -1.0f, 1.0f) : 0.0f;
  corrShown += a * (target - corrShown);
}

// Paints one vertical channel: track, level bar, RMS line, then hold line, so that the thin lines
// stay visible over the bar.
void VXMasterMeter::drawBar_(IGraphics& g, const IRECT& r, float bar, float rms, float hold) {
  const float w = r.W() / 2.0f;
  g.FillRoundRect(kTrack, r, w);
  g.DrawRoundRect(kTrackLine, r, w, nullptr, 0.8f);
  const float inner = r.B - r.T - 2.0f;
  // Maps the scale into the track less one pixel at each end: position 0 lies at r.B - 1 and
  // position 1 at r.T + 1.
  auto yOf = [&](float db) { return (r.B - 1.0f) - norm(db) * inner; };
  if (bar > kShownDb) {
    // The gradient spans the whole track, not the filled part, so a given level keeps its colour
    // however tall the bar is.
    g.FillRoundRect(vxmeter::levelGradient(r.L, r.B, r.L, r.T), IRECT(r.L + 1, yOf(bar), r.R - 1, r.B - 1),
                    std::max(w - 1.0f, 0.0f));
  }
  if (rms > kShownDb) g.DrawLine(IColor(200, 10, 40, 40), r.L + 1, yOf(rms), r.R - 1, yOf(rms), nullptr, 1.6f);
  if (hold > kShownDb) g.DrawLine(kHoldInk, r.L + 1, yOf(hold), r.R - 1, yOf(hold), nullptr, 1.4f);
}

void VXMasterMeter::Draw(IGraphics& g) {
  if (IsHidden()) return;
  // An empty feed counts as a default frame.
  advance(feed ? feed() : VXMeterFrame{}, nowNs());
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  // Height of the bars, which run from T + 14 to B - 16. The scale lines and the gain reduction
  // fill depend on it, so a change to those insets must be made here too.
  const float H = B - T - 30.0f;
  char buf[48];
  // Title row: OUTPUT, then CLIP or the peak readout.
  g.DrawText(text(8.5f, kTitle), "OUTPUT", IRECT(L + 1, T + 1, R - 1, T + 12));
  if (meter.clip) {
    g.DrawText(text(8.5f, IColor(255, 255, 90, 80), EAlign::Far), "CLIP", IRECT(L + 1, T + 1, R - 1, T + 12));
  } else {
    if (peakReadoutDb <= kShownDb)
      std::snprintf(buf, sizeof(buf), "peak  -inf");
    else
      std::snprintf(buf, sizeof(buf), "peak  %.1f dB", static_cast<double>(peakReadoutDb));
    g.DrawText(text(8.5f, kTitle, EAlign::Far), buf, IRECT(L + 1, T + 1, R - 1, T + 12));
  }
  drawBar_(g, IRECT(L + 1, T + 14, L + 9, B - 16), meter.level[0], rmsDb[0], meter.peak[0]);
  drawBar_(g, IRECT(L + 12, T + 14, L + 20, B - 16), meter.level[1], rmsDb[1], meter.peak[1]);
  // Scale: lines at 0, -6, -12, -24 and -48 dB; -6 has no label.
  for (float db : {0.0f, -6.0f, -12.0f, -24.0f, -48.0f}) {
    // Same mapping as yOf in drawBar_, with the bar's bottom at B - 16 and its inner height H - 2,
    // so the lines meet the bar at the right levels.
    const float y = (B - 17.0f) - norm(db) * (H - 2.0f);
    g.DrawLine(IColor(160, 120, 126, 140), L + 1, y, L + 20, y, nullptr, 0.5f);
    if (db == -6.0f) continue;
    std::snprintf(buf, sizeof(buf), "%.0f", static_cast<double>(db));
    g.DrawText(text(7.5f, kLabel), buf, IRECT(L + 23, y - 5, L + 41, y + 5));
  }
  // Gain reduction, growing down from the top on a 20 dB scale.
  const IRECT gr(L + 43, T + 14, L + 51, B - 16);
  g.FillRoundRect(kTrack, gr, 4.0f);
  g.DrawRoundRect(kTrackLine, gr, 4.0f, nullptr, 0.8f);
  // 5 dB of reduction fills a quarter of the column, and 20 dB or more fills it all.
  const float gFill = std::clamp(grShownDb / 20.0f, 0.0f, 1.0f);
  if (gFill > 0.004f) g.FillRoundRect(IColor(255, 240, 150, 60), IRECT(L + 44, T + 15, L + 50, T + 15 + gFill * (H - 2)), 3.0f);
  // RMS and limiter rows.
  const float h = std::min(0.25f * H, 11.0f);
  const IText label = text(7.5f, kLabel), value = text(7.5f, kValue, EAlign::Far);
  // One figure serves both channels, so it reports the louder one.
  const float rmsTop = std::max(rmsDb[0], rmsDb[1]);
  if (rmsTop <= kShownDb)
    std::snprintf(buf, sizeof(buf), "-inf");
  else
    std::snprintf(buf, sizeof(buf), "%.1f dB", static_cast<double>(rmsTop));
  g.DrawText(label, "RMS", IRECT(L + 57, T + 14, R - 1, T + 14 + h));
  g.DrawText(value, buf, IRECT(L + 57, T + 14, R - 1, T + 14 + h));
  // Uses the same 0.05 dB limit as IsDirty, so the text already reads 0.0 dB when this value stops
  // asking for redraws.
  if (grShownDb > 0.05f)
    std::snprintf(buf, sizeof(buf), "-%.1f dB", static_cast<double>(grShownDb));
  else
    std::snprintf(buf, sizeof(buf), "0.0 dB");
  g.DrawText(label, "Limiter GR", IRECT(L + 57, T + 14 + h, R - 1, T + 14 + 2 * h));
  g.DrawText(value, buf, IRECT(L + 57, T + 14 + h, R - 1, T + 14 + 2 * h));
  // Correlation.
  g.DrawText(label, "CORR", IRECT(L + 1, B - 13, L + 31, B - 1));
  std::snprintf(buf, sizeof(buf), "%+.2f", static_cast<double>(corrShown));
  g.DrawText(value, buf, IRECT(R - 31, B - 13, R - 1, B - 1));
  const IRECT c(L + 31, B - 10, R - 35, B - 4);
  g.FillRoundRect(kTrack, c, 3.0f);
  g.DrawRoundRect(kTrackLine, c, 3.0f, nullptr, 0.8f);
  g.DrawLine(IColor(160, 150, 156, 170), c.MW(), c.T - 1, c.MW(), c.B + 1, nullptr, 0.8f);
  const IColor ink = corrShown < 0.0f ? kRed : corrShown < 0.3f ? kAmber : kGreen;
  // Maps -1 to the left end, 0 to the middle and +1 to the right end; a correlation of 0.5 sits at
  // three quarters of the width.
  const float x = c.L + (corrShown + 1.0f) / 2.0f * c.W();
  // The fill runs from the centre to the marker. Ordering the two x values keeps the rectangle the
  // right way round for negative correlation.
  g.FillRoundRect(ink, IRECT(std::min(c.MW(), x), c.T + 1, std::max(c.MW(), x), c.B - 1), 2.0f);
  g.FillCircle(ink, x, c.MH(), 3.0f);
}

// ---- horizontal peak meter -----------------------------------------------------------------------

VXHPeakMeter::VXHPeakMeter(const IRECT& r, Feed f) : IControl(r), feed(std::move(f)), nowNs(vxSteadyNs) {
  SetTooltip("Output peak meter (left / right) of the signal that goes to your DAW, on the same scale as the MASTER "
             "card meter (marks: -24, -12, -6 and 0 dB). The red cap at the right end lights up when the output went "
             "over 0 dBFS; click to clear it.");
}

void VXHPeakMeter::OnMouseDown(float, float, const IMouseMod&) {
  meter.clip = false;
  SetDirty(false);
}

bool VXHPeakMeter::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  // Once the engine is idle, polling goes on just while the ballistics still report something lit.
  return pollLive(this, meter.lit());
}

// Horizontal counterpart of the master bar, without an RMS line. The gradient again covers the
// full track, so colour follows level and not bar length.
void VXHPeakMeter::drawBar_(IGraphics& g, const IRECT& r, float bar, float hold) {
  g.FillRoundRect(vxskin::through("display", kTrack), r, 2.0f);
  g.DrawRoundRect(vxskin::through("frame", kTrackLine), r, 2.0f, nullptr, 0.8f);
  const float span = r.R - r.L - 2.0f;
  if (bar > kShownDb) {
    g.FillRoundRect(vxmeter::levelGradient(r.L, r.T, r.R, r.T), IRECT(r.L + 0.5f, r.T + 0.5f, r.L + 1 + norm(bar) * span, r.B - 0.5f), 1.5f);
  }
  if (hold > kShownDb) {
    const float x = r.L + 1 + norm(hold) * span;
    g.DrawLine(kHoldInk, x, r.T + 0.5f, x, r.B - 0.5f, nullptr, 1.0f);
  }
}

void VXHPeakMeter::Draw(IGraphics& g) {
  if (IsHidden()) return;
  // These zeros stand when there is no feed, which lets the bars fall to rest.
  float pk[2] = {0.0f, 0.0f};
  if (feed) feed(pk[0], pk[1]);
  meter.step(nowNs(), pk[0], pk[1]);
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const IRECT panel = mRECT.GetPadded(-0.5f);
  g.FillRoundRect(vxskin::through("panel", IColor(255, 30, 28, 34)), panel, 3.0f);
  g.DrawRoundRect(vxskin::through("frame", IColor(255, 110, 105, 120)), panel, 3.0f, nullptr, 1.1f);
  const float m = (T + B) / 2.0f;
  const IText label(7.5f, VXD::textLow, "Roboto-Regular", EAlign::Center);
  drawBar_(g, IRECT(L + 16, m - 7, R - 14, m - 1), meter.level[0], meter.peak[0]);
  g.DrawText(label, "L", IRECT(L + 3.5f, m - 8, L + 14, m));
  drawBar_(g, IRECT(L + 16, m + 1, R - 14, m + 7), meter.level[1], meter.peak[1]);
  g.DrawText(label, "R", IRECT(L + 3.5f, m, L + 14, m + 8));
  for (float db : {-24.0f, -12.0f, -6.0f, 0.0f}) {
    // Follows the bar mapping: the track starts at L + 16 with a one pixel inset, and its span is
    // (R - 14) - (L + 16) - 2 = R - L - 32. Changing the bar rectangles means changing this too.
    const float x = (L + 17) + norm(db) * (R - L - 32);
    const IColor ink = db == 0.0f ? IColor(230, 220, 222, 232) : IColor(150, 140, 146, 160);
    // The marks fill the two pixel gap between the left and right bars, so they never cover a
    // level.
    g.DrawLine(vxskin::through("text", ink), x, m - 1, x, m + 1, nullptr, 1.0f);
  }
  // The lit cap bypasses the skin lookup, while the unlit one goes through it.
  g.FillRoundRect(meter.clip ? kRed : vxskin::through("button", IColor(255, 44, 46, 54)),
                  IRECT(R - 11, m - 7, R - 5, m + 7), 1.5f);
}
