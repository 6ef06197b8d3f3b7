/*
 * Draws two stereo level meters whose bars move only when they are painted: Draw reads linear
 * peaks from a function object, hands them with the clock to Ballistics::step and paints bars,
 * peak marks and clip lamp from the result. IsDirty therefore has to keep asking for frames while
 * anything is still falling. The input meter also reports changes of its visibility through a
 * callback and can be woken from rest by its peek function. Both meters share one dB-to-position
 * curve and one gradient.
 */
#include "ui/widgets/VXMeters.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/IGraphics.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr float kFallDbPerSecond = 24.0f;
constexpr float kPeakFallDbPerSecond = 20.0f;
constexpr float kPeakHoldSeconds = 1.5f;
// Longest time in seconds that one step may cover. After a long pause between draws a bar drops by
// at most 0.25 * 24 = 6 dB in the first frame.
constexpr float kMaxStep = 0.25f;
constexpr int kPollMs = 33;
const IColor kTrack(255, 14, 15, 19);
const IColor kTrackEdge(255, 52, 55, 66);
const IColor kPeakMark(230, 250, 250, 255);
const IColor kClipOn(255, 240, 80, 70);

} // namespace

namespace vxmeter {

// Callers pass the ends of the whole bar, not of its filled part, so a given height keeps its
// colour while the level moves.
IPattern levelGradient(float x1, float y1, float x2, float y2) {
  IPattern p = IPattern::CreateLinearGradient(x1, y1, x2, y2);
  p.AddStop(IColor(255, 0, 200, 160), 0.0f)
      .AddStop(IColor(255, 0, 200, 160), 0.7f)
      .AddStop(IColor(255, 235, 180, 70), 0.86f)
      .AddStop(IColor(255, 240, 80, 70), 1.0f);
  return p;
}

// The 1.6 power squeezes the quiet end: -24 dB gives (24 / 54)^1.6 = 0.273 and 0 dB gives (48 /
// 54)^1.6 = 0.828. The ticks in VXInputMeter::Draw are results of this curve written out, so the
// two must change together.
float position(float db) { return std::pow(std::clamp((db + 48.0f) / 54.0f, 0.0f, 1.0f), 1.6f); }

float toDb(float linear) { return linear > 0.000001f ? 20.0f * std::log10(linear) : kFloorDb; }

float Ballistics::step(std::int64_t nowNs, float left, float right) {
  // The difference is taken in 64-bit integers before the conversion, because a float could not
  // hold large nanosecond counts exactly. A clock that steps back counts as 0 seconds.
  const float dt = hasLast ? std::clamp(static_cast<float>(static_cast<double>(nowNs - lastNs) / 1e9), 0.0f, kMaxStep) : 0.0f;
  lastNs = nowNs;
  hasLast = true;
  const float lin[2] = {left, right};
  for (int c = 0; c < 2; ++c) {
    const float db = toDb(lin[c]);
    // The bar jumps up to a louder reading but sinks at the fixed rate: a 33 ms step lowers it by
    // about 0.8 dB.
    level[c] = std::max(level[c] - kFallDbPerSecond * dt, db);
    if (db >= peak[c]) {
      peak[c] = db;
      hold[c] = 0.0f;
    } else {
      hold[c] += dt;
      // hold keeps counting after the limit, so the mark sinks in every later step until a reading
      // reaches it and resets hold. It sinks slower than the bar, so the bar does not overtake it.
      if (hold[c] > kPeakHoldSeconds) peak[c] = std::max(peak[c] - kPeakFallDbPerSecond * dt, kFloorDb);
    }
    // A sample of exactly 1.0 does not set the flag. It stays set until a click clears it.
    if (lin[c] > 1.0f) clip = true;
  }
  return dt;
}

// The resting value kFloorDb lies 1 dB under kEmptyDb, so a meter that has sunk fully reads as
// unlit and polling can stop.
bool Ballistics::lit() const {
  return level[0] > kEmptyDb || level[1] > kEmptyDb || peak[0] > kEmptyDb || peak[1] > kEmptyDb;
}

} // namespace vxmeter

// ---- mini output meter --------------------------------------------------------

VXMiniMeter::VXMiniMeter(const IRECT& r, Feed feed) : IControl(r), feed(std::move(feed)), nowNs(vxSteadyNs) {
  SetTooltip("Output peak meter (left / right): the signal that goes to your DAW. Red at the top = it went over 0 "
             "dBFS; click to clear. The FX tab's MASTER card shows the full output meter.");
}

void VXMiniMeter::OnMouseDown(float, float, const IMouseMod&) {
  meter.clip = false;
  SetDirty(false);
}

bool VXMiniMeter::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  // The feed is read in Draw alone, so an unlit meter notices new sound only if something else
  // still causes frames; vxUiActive covers that case.
  if (meter.lit() || vxUiActive(this)) return vxPollBucketFor(this, kPollMs);
  return false;
}

void VXMiniMeter::drawBar_(IGraphics& g, const IRECT& r, float level, float peak) {
  const float radius = std::min(r.W() / 2.0f, 2.0f);
  g.FillRoundRect(kTrack, r, radius);
  g.DrawRoundRect(kTrackEdge, r, radius, nullptr, 0.8f);
  const float len = r.H() - 2.0f;
  if (level > vxmeter::kEmptyDb) {
    // y counts upwards from 1 unit above the bottom: with a bar 60 high, 0 dB ends 0.828 * 58 = 48
    // units up.
    const float y = (r.B - 1.0f) - vxmeter::position(level) * len;
    g.FillRoundRect(vxmeter::levelGradient(0, r.B, 0, r.T), IRECT(r.L + 0.5f, y, r.R - 0.5f, r.B - 0.5f),
                    std::max(radius - 0.5f, 0.0f));
  }
  if (peak > vxmeter::kEmptyDb) {
    const float y = (r.B - 1.0f) - vxmeter::position(peak) * len;
    g.DrawLine(kPeakMark, r.L + 0.5f, y, r.R - 0.5f, y, nullptr, 1.0f);
  }
}

void VXMiniMeter::Draw(IGraphics& g) {
  float l = 0.0f, r = 0.0f;
  if (feed) feed(l, r);
  meter.step(nowNs(), l, r);
  const IRECT& b = GetRECT();
  // Leaves 1 unit between the bars: a width of 9 gives two bars of 4. Each bar keeps at least 2
  // units.
  const float hw = std::max((b.W() - 1.0f) / 2.0f, 2.0f);
  drawBar_(g, IRECT(b.L, b.T + 4.0f, b.L + hw, b.B), meter.level[0], meter.peak[0]);
  drawBar_(g, IRECT(b.R - hw, b.T + 4.0f, b.R, b.B), meter.level[1], meter.peak[1]);
  g.FillRoundRect(meter.clip ? kClipOn : IColor(255, 30, 32, 38), IRECT(b.L, b.T, b.R, b.T + 3.0f), 1.0f);
}

// ---- input meter --------------------------------------------------------------

VXInputMeter::VXInputMeter(const IRECT& r, Feed take, Peek peek, Visibility onVisible)
    : IControl(r), take(std::move(take)), peek(std::move(peek)), onVisible(std::move(onVisible)), nowNs(vxSteadyNs) {
  SetTooltip("Input meter (left / right): the audio coming INTO Corvalith (your microphone / line input in the "
             "standalone app, the plugin's input in a DAW), measured before the Level knob. Same scale as the output "
             "meters (marks: -24, -12, -6 and 0 dB). The red cap at the right end lights up when the input went over 0 "
             "dBFS; click to clear it.");
}

void VXInputMeter::publish_() {
  const IRECT& r = GetRECT();
  visible = !IsHiddenWithParents() && r.W() >= 2.0f && r.H() >= 2.0f && r.R > 0.0f && r.B > 0.0f;
  // lastPublished starts at -1, so the first call reports either state; later calls report changes
  // only. It is stored before the callback runs, so a nested call with the same state returns
  // here.
  if ((visible ? 1 : 0) == lastPublished) return;
  lastPublished = visible ? 1 : 0;
  if (onVisible) onVisible(visible);
}

void VXInputMeter::Hide(bool hide) {
  // The base class must store the hidden state first, since publish_ reads it back.
  IControl::Hide(hide);
  publish_();
}

void VXInputMeter::OnMouseDown(float, float, const IMouseMod&) {
  meter.clip = false;
  SetDirty(false);
}

bool VXInputMeter::IsDirty() {
  // Checked on each poll as well, because hiding a parent changes the result without a call to
  // this control's Hide.
  publish_();
  if (!visible) return false;
  if (IControl::IsDirty()) return true;
  if (meter.lit()) return vxPollBucketFor(this, kPollMs);
  // kPeekLevel is about -48 dB, the empty end of the scale, so a quieter input does not wake the
  // meter.
  if (peek && peek(kPeekLevel)) return vxPollBucketFor(this, kPollMs);
  return false;
}

void VXInputMeter::drawBar_(IGraphics& g, const IRECT& r, float level, float peak) {
  g.FillRoundRect(kTrack, r, 2.0f);
  g.DrawRoundRect(kTrackEdge, r, 2.0f, nullptr, 0.8f);
  const float len = r.W() - 2.0f;
  if (level > vxmeter::kEmptyDb)
    g.FillRoundRect(vxmeter::levelGradient(r.L, r.MH(), r.R, r.MH()),
                    IRECT(r.L + 0.5f, r.T + 0.5f, r.L + 1.0f + vxmeter::position(level) * len, r.B - 0.5f), 1.5f);
  if (peak > vxmeter::kEmptyDb) {
    const float x = r.L + 1.0f + vxmeter::position(peak) * len;
    g.DrawLine(kPeakMark, x, r.T + 0.5f, x, r.B - 0.5f, nullptr, 1.0f);
  }
}

void VXInputMeter::Draw(IGraphics& g) {
  float l = 0.0f, r = 0.0f;
  if (take) take(l, r);
  meter.step(nowNs(), l, r);
  const IRECT& b = GetRECT();
  const float cy = b.MH();
  const IText text(7.5f, IColor(200, 160, 166, 180), "Roboto-Regular");
  g.DrawText(text, "L", IRECT(b.L, cy - 8.0f, b.L + 9.0f, cy));
  drawBar_(g, IRECT(b.L + 11.0f, cy - 6.5f, b.R - 12.0f, cy - 1.5f), meter.level[0], meter.peak[0]);
  g.DrawText(text, "R", IRECT(b.L, cy, b.L + 9.0f, cy + 8.0f));
  drawBar_(g, IRECT(b.L + 11.0f, cy + 1.5f, b.R - 12.0f, cy + 6.5f), meter.level[1], meter.peak[1]);
  const float ticks[4] = {0.27321717f, 0.5227018f, 0.6689118f, 0.82823956f};
  for (int i = 0; i < 4; ++i) {
    // Same mapping as in drawBar_: the bar starts at b.L + 11 and is b.W() - 23 wide, which less
    // its 1 unit insets gives an origin of 12 and a length of b.W() - 25.
    const float x = b.L + 12.0f + (b.W() - 25.0f) * ticks[i];
    g.DrawLine(i == 3 ? IColor(230, 220, 222, 232) : IColor(150, 140, 146, 160), x, cy - 1.5f, x, cy + 1.5f, nullptr,
               1.0f);
  }
  g.FillRoundRect(meter.clip ? kClipOn : IColor(255, 44, 46, 54), IRECT(b.R - 9.0f, cy - 6.5f, b.R - 3.0f, cy + 6.5f),
                  1.5f);
}
