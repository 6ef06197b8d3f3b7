// The wave display's picture: body, title, the shown cycle with the
// oscillator's phase offset, warp and shaper, the sample region, the shadow,
// badges, the on switch and the conversion chooser.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include <cairo.h>

#include "app/EditorFace.h"
#include "engine/core/SpectralTables.h"
#include "engine/library/WavetableBank.h"
#include "engine/osc/SpectralMorph.h"
#include "engine/osc/WaveWarp.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/ModParamMap.h"
#include "ui/wtedit/OscPreview.h"
#include "ui/wtedit/OscUsage.h"
#include "ui/wtedit/VXWaveDisplay.h"
#include "ui/wtedit/WaveDisplayParams.h"

using namespace iplug::igraphics;

namespace vxwavedisp {

namespace {

// Gives the plain value through value and returns the modulation offset apart from it, so callers
// can scale or clamp the two in their own way. Without an instrument or a valid destination the
// offset is 0 and the plain value alone is shown.
float paramPlus(const IControl& c, int param, float& value) {
  const auto* d = c.GetDelegate();
  value = d && param < d->NParams() ? static_cast<float>(d->GetParam(param)->Value()) : 0.0f;
  const Corvalith* plug = vxapp::instrumentFor(&c);
  const int dest = vxmoddrag::paramToModDest(param);
  if (!plug || dest < 1 || dest > 788) return 0.0f;
  return vxface::modView(*plug).destOffset(dest);
}

} // namespace

float livePosition(const IControl& c, int n) {
  float v = 0.0f;
  const float off = paramPlus(c, kPosParam[n], v);
  // Clamped before the range is applied, so modulation cannot push the position outside the chosen
  // range.
  float pos = std::clamp(v + off, 0.0f, 1.0f);
  const auto* d = c.GetDelegate();
  if (d && kRangeStart + 2 * n + 1 < d->NParams()) {
    const float lo = static_cast<float>(d->GetParam(kRangeStart + 2 * n)->Value());
    const float hi = static_cast<float>(d->GetParam(kRangeStart + 2 * n + 1)->Value());
    // Maps the whole travel into the range: with 0.25 to 0.75, a position of 0.2 is shown at 0.35.
    // The full range is left out, as it would change nothing.
    if (!(lo == 0.0f && hi == 1.0f)) pos = std::clamp(lo + (hi - lo) * pos, 0.0f, 1.0f);
  }
  return pos;
}

LiveOsc liveOsc(const IControl& c, int n) {
  LiveOsc l;
  float v = 0.0f;
  float off = paramPlus(c, kPhaseParam[n], v);
  // The parameter is in degrees and the offset in cycles: 270 degrees with an offset of 0.5 make
  // 1.25, which the next step wraps to 0.25. Taking off the floor also brings negative sums into
  // 0..1, so -0.25 becomes 0.75.
  l.phase = v / 360.0f + off;
  l.phase -= std::floor(l.phase);
  off = paramPlus(c, kShapeAmt[n], v);
  l.shapeAmt = std::clamp(v + off, 0.0f, 1.0f);
  // For the type choices the returned offset is dropped: modulation moves the amounts, not which
  // type is used.
  paramPlus(c, kShapeType[n], v);
  l.shapeType = static_cast<int>(v);
  for (int s = 0; s < 3; ++s) {
    paramPlus(c, kWarpType[n][s], v);
    l.warpType[s] = std::clamp(static_cast<int>(v), 0, 14);
    off = paramPlus(c, kWarpAmt[n][s], v);
    l.warpAmt[s] = std::clamp(v + off, 0.0f, 1.0f);
  }
  paramPlus(c, kMorphType[n], v);
  l.morphType = static_cast<int>(v);
  off = paramPlus(c, kMorphAmt[n], v);
  l.morphAmt = std::clamp(v + off, 0.0f, 1.0f);
  return l;
}

} // namespace vxwavedisp

using namespace vxwavedisp;

namespace {

// Shared by every display: drawing runs on the UI thread only.
std::array<float, VXWaveDisplay::kFeedPoints> gCycle{};
constexpr int kMorphLength = vxspec::kFrameLength;
constexpr float kMorphBinHz = 21.533203125f;
// Work areas of the 2-D trace's morph. The landscape has its own set, so building one does not
// overwrite the other's cycle.
std::array<float, kMorphLength> gMorphCyc{}, gMorphScr{};
vxspec::Spectrum gMorphX{}, gMorphY{};
// The 3-D landscape: every frame of the table at 128 points, and its morph work areas.
constexpr int k3DFrames = VXGLWaveShape3DShader::kFrames, k3DPoints = VXGLWaveShape3DShader::kSamples;
std::array<float, static_cast<std::size_t>(k3DFrames) * k3DPoints> gLandscape{};
std::array<float, kMorphLength> gMorphCyc3{}, gMorphScr3{};
vxspec::Spectrum gMorphX3{}, gMorphY3{};

// The n points include both ends of the cycle, hence the n - 1: with 512 points, p = 0.5 falls on
// 255.5 and blends points 255 and 256. The last point is returned as it is, because there is no
// neighbour after it to blend with.
float cycleAt(const float* cyc, int n, float p) {
  const float x = p * static_cast<float>(n - 1);
  const int i = std::clamp(static_cast<int>(x), 0, n - 1);
  if (i >= n - 1) return cyc[n - 1];
  return cyc[i] + (x - static_cast<float>(i)) * (cyc[i + 1] - cyc[i]);
}

// Warp types whose amount leaves the wave unbent at 0.5 rather than at 0.
bool neutralAtHalf(int type) { return type == 11 || type == 13 || type == 14; }

IText text(float size, const IColor& c, EAlign h = EAlign::Center, EVAlign v = EVAlign::Middle) {
  return IText(size, c, kDefaultFontID, h, v);
}

} // namespace

void VXWaveDisplay::Draw(IGraphics& g) {
  // The 2-D view draws its badges, usage and switch itself, as one kept picture.
  if (!drawBody_(g)) {
    drawUsage_(g);
    drawOnOff_(g);
  }
  if (!status.empty())
    g.DrawText(text(10.0f, IColor(255, 255, 150, 130), EAlign::Near, EVAlign::Bottom), status.c_str(), mRECT.GetPadded(-6.0f));
}

// Works from the back to the front: frame and title, trace, region, grains, shadow, then the
// badges. Returning false leaves the usage and the switch to Draw, which happens when the area is
// too small, in the 3-D view and while the chooser is up.
bool VXWaveDisplay::drawBody_(IGraphics& g) {
  const IRECT& r = mRECT;
  const int o = clampedOsc_();
  const int s = static_cast<int>(value_(GetParamIdx(0), 0.0));
  // With a bound parameter the view mode follows it at each draw; otherwise the member that the
  // mouse toggles stands.
  if (view3DParam >= 0) view3D = value_(view3DParam, 0.0) >= 0.5;
  // Probed at each draw, since the feed's table may have changed; both the 3-D branch and the
  // press on the view badge rely on the result.
  morphable = probeMorphable_();
  if (onMorphState) onMorphState(!morphable);
  const float position = shownPosition_();

  const auto* plug = vxface::instrument(GetDelegate());
  const bool sampled = sampleSource_();
  std::string name;
  LiveOsc live;
  if (plug && sampled) {
    const int c = vxface::oscContent(*plug).stackCount(o);
    if (c >= 2) {
      // The position picks the nearest sample of the stack: with 4 samples, 0.5 gives 1.5, rounds
      // to 2 and reads "Sample 3 / 4".
      const int j = static_cast<int>(std::lround(std::clamp(position, 0.0f, 1.0f) * static_cast<float>(c - 1)));
      const int k = j < 0 ? 1 : std::min(c, j + 1);
      char buf[48];
      std::snprintf(buf, sizeof(buf), "Sample %d / %d", k, c);
      name = buf;
    } else {
      name = vxface::oscContent(*plug).sampleName(o);
    }
  }
  if (plug && wtPosParam >= 0 && !sampled) live = liveOsc(*this, o);
  if (plug && wtPosParam >= 0 && sampled) {
    // A sampled source takes over only the shaper's settings; phase, warp and morph keep the
    // defaults of LiveOsc.
    const LiveOsc l = liveOsc(*this, o);
    live.shapeAmt = l.shapeAmt;
    live.shapeType = l.shapeType;
  }
  if (name.empty()) {
    const auto& bank = vxnode::WavetableBank::get();
    // The index is clamped because the parameter's value is not checked against the bank here.
    name = bank.shapeName(std::clamp(s, 0, vxnode::WavetableBank::kEntries - 1));
    if (s == vxnode::WavetableBank::kEditorLive && plug) {
      labelCache = vxface::oscContent(*plug).importedWtName(o);
      if (!labelCache.empty()) name = labelCache;
    }
  }
  if (name.empty()) name = "Sine";
  // What lies under the trace changes with the name, the source kind and the
  // look, not with the position: it is kept as a picture.
  const IColor body = vxskin::litDisplay(bgColor), edge = vxskin::through(vxskin::kGroupFrame, IColor(120, 120, 120, 120));
  // Whatever the picture under the trace depends on must enter this key, or an old picture stays
  // on screen. The source kind is part of it because drawNavArrows_ draws nothing for a sampled
  // source.
  std::uint64_t key = CacheKey(vxLookKey(), body);
  key = CacheKey(key, edge);
  key = CacheKey(key, sampled);
  key = CacheKeyText(key, name);
  if (g.BeginCached(underPicture_, r.GetPadded(1.0f), key)) {
    g.FillRoundRect(body, r, 8.0f);
    g.DrawRoundRect(edge, r, 8.0f, nullptr, 1.0f);
    g.DrawText(text(12.0f, IColor(200, 220, 230, 255)), name.c_str(), IRECT(r.L, r.T + 2, r.R, r.T + 18));
    drawNavArrows_(g);
    g.EndCached(underPicture_);
  }

  const IRECT w(r.L + kInset, r.T + kTopStrip, r.R - kInset, r.B - 6);
  // Too little room for a trace, but Draw still adds the usage and the switch.
  if (w.W() < 4.0f || w.H() < 4.0f) return false;
  if (wtSource) wtSource(position, gCycle.data(), kFeedPoints);
  // The spectral morph reshapes the whole cycle once; the trace then reads the result.
  const bool morphed = !sampled && live.morphType >= 1;
  if (morphed) {
    for (int k = 0; k < kMorphLength; ++k) {
      // Divides by the length, not by the length less one: the frame is treated as periodic, so
      // its last point must not repeat the first.
      const float p = static_cast<float>(k) / kMorphLength;
      float y;
      if (wtSource)
        y = cycleAt(gCycle.data(), kFeedPoints, p);
      else if (position > 0.001f && s <= 19)
        y = SampleWave(s + 1, p) * position + SampleWave(s, p) * (1.0f - position);
      else
        y = SampleWave(s, p);
      gMorphCyc[static_cast<std::size_t>(k)] = y;
    }
    // Analysis, morph and synthesis run in this order, and the result overwrites gMorphCyc, which
    // the trace loop reads below.
    vxspec::analyseFrame(gMorphCyc.data(), gMorphScr.data(), gMorphX);
    vxspec::morph(live.morphType, live.morphAmt, gMorphX, gMorphY, kMorphLength / 2, vxspec::calibrateFullScaleAmp(), 0.0f,
                  kMorphBinHz);
    vxspec::synthesiseFrame(gMorphY, gMorphCyc.data());
  }

  if (view3D && morphable) {
    draw3D_(g, s, position, morphed, live);
    return false;
  }

  vxnode::WaveWarp warp;
  bool warpOn = false, warpGain = false;
  for (int k = 0; k < 3; ++k) {
    warp.stage[k].type = live.warpType[k];
    warp.stage[k].amount = live.warpAmt[k];
    const float neutral = neutralAtHalf(live.warpType[k]) ? 0.5f : 0.0f;
    // A stage at its neutral amount does not count, so type 11 at 0.5 alone leaves the warp calls
    // out of the loop. Type 9 counts at any amount.
    if (live.warpType[k] > 0 && (live.warpType[k] == 9 || std::fabs(live.warpAmt[k] - neutral) > 0.000001f)) warpOn = true;
    if (live.warpType[k] == 9 || (live.warpType[k] == 12 && std::fabs(live.warpAmt[k]) > 0.000001f)) warpGain = true;
  }
  warp.version = 1;

  const bool zoomed = regionMode_();
  std::array<float, kPoints> pts{};
  for (int i = 0; i < kPoints; ++i) {
    float x = static_cast<float>(i) / static_cast<float>(kPoints - 1);
    // Narrows the trace to the visible window: at zoom 4 and offset 0.25 it runs from 0.25 to 0.5.
    if (zoomed) x = x / std::max(1.0f, zoom) + viewOffset;
    // The phase offset comes before the warp, so the warp bends the shifted cycle. The wrap sends
    // the last point, at 1 with no offset, back to the start of the cycle.
    float p = x + live.phase;
    p -= std::floor(p);
    float gain = 1.0f;
    if (warpOn) {
      // Must be read before the next step, which replaces p with the warped phase.
      if (warpGain) gain = warp.gainAt(p, 1.0f);
      p = warp.warpAt(p, 1.0f);
      p -= std::floor(p);
    }
    float y;
    if (morphed) {
      // The morphed frame is periodic, so the point after its last is its first, unlike in
      // cycleAt.
      const float x = p * kMorphLength;
      const int k0 = static_cast<int>(x) % kMorphLength;
      const float f = x - std::floor(x);
      y = gMorphCyc[static_cast<std::size_t>(k0)] + f * (gMorphCyc[static_cast<std::size_t>((k0 + 1) % kMorphLength)] -
                                                       gMorphCyc[static_cast<std::size_t>(k0)]);
    } else if (wtSource)
      y = cycleAt(gCycle.data(), kFeedPoints, p);
    else if (position > 0.001f && s <= 19)
      y = SampleWave(s + 1, p) * position + SampleWave(s, p) * (1.0f - position);
    else
      y = SampleWave(s, p);
    // The gain is applied before the shaper, so a louder cycle is also shaped harder.
    y = vxpreview::shape(y * gain, live.shapeType, live.shapeAmt, false);
    // A value that is not finite is drawn as 0, as the clamp would let a NaN through into the
    // path.
    pts[static_cast<std::size_t>(i)] = std::isfinite(y) ? std::clamp(y, -1.0f, 1.0f) : 0.0f;
  }
  // One cycle as a line; the body behind it stays plain. The line is kept
  // as a picture while its points, its place and its colour stay.
  const float mid = w.MH(), amp = 0.48f * w.H();
  // Hashing the finished points covers all that shaped them, so a new setting upstream needs no
  // entry of its own in this key.
  std::uint64_t traceKey = CacheKeyBytes(kCacheKeySeed, pts.data(), sizeof(pts));
  for (float v : {w.L, w.T, w.R, w.B}) traceKey = CacheKey(traceKey, v);
  traceKey = CacheKey(traceKey, waveColor);
  if (g.BeginCached(tracePicture_, w.GetPadded(2.0f), traceKey)) {
    g.PathClear();
    for (int i = 0; i < kPoints; ++i) {
      const float px = w.L + w.W() * static_cast<float>(i) / (kPoints - 1), py = mid - amp * pts[static_cast<std::size_t>(i)];
      if (i == 0)
        g.PathMoveTo(px, py);
      else
        g.PathLineTo(px, py);
    }
    // Long polylines: the quicker anti-aliasing keeps a live redraw cheap.
    cairo_t* cr = g.GetDrawContext();
    if (cr) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    g.PathStroke(IPattern(waveColor), 1.6f);
    // The context is shared with later drawing, so the default has to be put back.
    if (cr) cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    g.EndCached(tracePicture_);
  }

  if (zoomed) {
    float start = 0.0f, end = 1.0f;
    readRegion_(start, end);
    const float z = std::max(1.0f, zoom);
    // From a place in the sample to a pixel: at zoom 2 and offset 0.25, the place 0.5 falls in the
    // middle of the view.
    const auto X = [&](float v) { return r.L + kInset + (r.W() - 16.0f) * (v - viewOffset) * z; };
    // Both shades are cut to the visible area. A start scrolled off to the left puts the right
    // edge before the left one, and the test below then draws nothing.
    const IRECT shadeL(r.L + kInset, r.T + kTopStrip, std::min(X(start), r.R - kInset), r.B - 2);
    if (shadeL.R > r.L + 9) g.FillRect(IColor(185, 0, 0, 0), shadeL);
    const IRECT shadeR(std::max(X(end), r.L + kInset), r.T + kTopStrip, r.R - kInset, r.B - 2);
    if (shadeR.L < r.R - 9) g.FillRect(IColor(185, 0, 0, 0), shadeR);
    const IColor marker(255, 90, 220, 210);
    for (float v : {start, end}) {
      const float xm = X(v);
      // Markers outside the visible window are left out rather than held at its edge.
      if (xm < r.L + 7 || xm > r.R - 7) continue;
      g.DrawLine(marker, xm, r.T + kTopStrip, xm, r.B - 2, nullptr, 1.6f);
      g.FillRoundRect(marker, IRECT(xm - 4, r.T + kTopStrip, xm + 4, r.T + 30), 2.0f);
    }
    if (zoom > 1.001f) {
      char buf[16];
      std::snprintf(buf, sizeof(buf), "%.1fx", static_cast<double>(zoom));
      g.DrawText(text(10.0f, IColor(200, 210, 255, 235), EAlign::Far, EVAlign::Top), buf, IRECT(r.R - 68, r.T + 21, r.R - 34, r.T + 33));
    }
  }

  // Grains and shadow move by themselves, so they are drawn directly between the kept pictures and
  // not into one.
  drawGrains_(g);
  int count = 0;
  const vxlive::Cand* cands = vxlive::oscCands(o, count);
  vxlive::shadowFrame(g, this, cands, count, shadow, IRECT(r.L + 8, r.T + 20, r.R - 8, r.B - 32), true);
  if (convertPending) {
    drawBadges2D_(g);
    drawConvertOverlay_(g);
    return false;
  }
  // Badges, usage and the on switch over the trace: one picture while the
  // range, the usage, the switch and the look stay.
  const vxoscuse::Usage u = vxoscuse::compute(this);
  // Clamped only to keep the key's reads on a real range; drawRangeBadge_ itself draws nothing
  // when the slot lies outside 0..2.
  const int rangeOsc = std::clamp(wtPosParam - kPosParam[0], 0, 2);
  std::uint64_t overKey = CacheKey(vxLookKey(), morphable);
  overKey = CacheKey(overKey, value_(kRangeStart + 2 * rangeOsc, 0.0));
  overKey = CacheKey(overKey, value_(kRangeStart + 2 * rangeOsc + 1, 1.0));
  // The frame count enters the key because the range badge turns its limits into frame numbers.
  overKey = CacheKey(overKey, frameCount ? frameCount() : 0);
  overKey = CacheKey(overKey, onParam);
  overKey = CacheKey(overKey, onParam >= 0 && value_(onParam, 1.0) > 0.5);
  overKey = CacheKey(overKey, vxoscuse::key(u));
  overKey = CacheKeyText(overKey, vxoscuse::badge(u, o));
  // Notes the usage just drawn, so IsDirty does not ask for another redraw of the same state.
  cachedUsage = vxoscuse::key(u);
  if (g.BeginCached(overPicture_, r.GetPadded(1.0f), overKey)) {
    drawBadges2D_(g);
    drawUsage_(g);
    drawOnOff_(g);
    g.EndCached(overPicture_);
  }
  return true;
}

void VXWaveDisplay::drawBadges2D_(IGraphics& g) {
  drawRangeBadge_(g);
  const Areas a(mRECT, onParam >= 0);
  g.FillRoundRect(IColor(235, 0, 0, 0), a.view, 3.0f);
  // Dimmed when the table does not morph, as a press on the badge then leaves the view as it is.
  const IColor viewInk = morphable ? IColor(200, 180, 180, 180) : IColor(120, 130, 130, 130);
  g.DrawText(text(11.0f, viewInk), "2D", a.view);
  drawEditBadge(g);
  g.DrawText(text(8.5f, IColor(150, 165, 180, 205), EAlign::Center, EVAlign::Bottom), "Drop WAV \xE2\x80\xA2 click: library", a.strip);
}

// The whole table as a landscape: each frame read from the feed (or the
// built-in shape), morphed and shaped like the 2-D trace, then the camera's
// picture with the shadow, the badges and the arrows over it.
void VXWaveDisplay::draw3D_(IGraphics& g, int shape, float position, bool morphed, const vxwavedisp::LiveOsc& live) {
  const IRECT& r = mRECT;
  const IRECT w(r.L + kInset, r.T + kTopStrip, r.R - kInset, r.B - 6);
  // The frames as the feed gives them; the morph and the shaper, which cost
  // most, run again only when these or their settings change.
  constexpr std::size_t kLandscapeSize = static_cast<std::size_t>(k3DFrames) * k3DPoints;
  float* raw = gLandscape.data();
  for (int f = 0; f < k3DFrames; ++f) {
    float* row = raw + static_cast<std::size_t>(f) * k3DPoints;
    if (wtSource) {
      // Divides by the frames less one, so the first row lies at position 0 and the last at
      // exactly 1.
      wtSource(static_cast<float>(f) / (k3DFrames - 1), row, k3DPoints);
    } else {
      for (int k = 0; k < k3DPoints; ++k) row[k] = SampleWave(shape, static_cast<float>(k) / (k3DPoints - 1));
    }
  }
  // Without a morph both settings are held at 0, so turning an idle morph amount does not rebuild
  // the landscape.
  const int morphType = morphed ? live.morphType : 0;
  const float morphAmt = morphed ? live.morphAmt : 0.0f;
  // The size is tested first: on the first draw the kept frames are empty, and comparing against
  // them would read past their end.
  const bool same = landscapeRaw_.size() == kLandscapeSize && std::equal(raw, raw + kLandscapeSize, landscapeRaw_.begin()) &&
                    landscapeMorph_ == morphType && landscapeMorphAmt_ == morphAmt && landscapeShape_ == live.shapeType &&
                    landscapeShapeAmt_ == live.shapeAmt;
  if (!same) {
    // The unprocessed frames are kept beside the finished ones, because morph and shaper overwrite
    // landscape_ and the next draw has to compare with what the feed gave.
    landscapeRaw_.assign(raw, raw + kLandscapeSize);
    landscape_.assign(raw, raw + kLandscapeSize);
    landscapeMorph_ = morphType;
    landscapeMorphAmt_ = morphAmt;
    landscapeShape_ = live.shapeType;
    landscapeShapeAmt_ = live.shapeAmt;
    for (int f = 0; f < k3DFrames; ++f) {
      float* row = landscape_.data() + static_cast<std::size_t>(f) * k3DPoints;
      if (morphed) {
        for (int k = 0; k < kMorphLength; ++k) {
          // Stretches the row to the morph's frame length by linear blending; the modulo joins the
          // last point to the first.
          const float x = static_cast<float>(k) * k3DPoints / kMorphLength;
          const int i = static_cast<int>(x);
          const float a = row[i % k3DPoints], b = row[(i + 1) % k3DPoints];
          gMorphCyc3[static_cast<std::size_t>(k)] = a + (x - static_cast<float>(i)) * (b - a);
        }
        vxspec::analyseFrame(gMorphCyc3.data(), gMorphScr3.data(), gMorphX3);
        vxspec::morph(live.morphType, live.morphAmt, gMorphX3, gMorphY3, kMorphLength / 2, vxspec::calibrateFullScaleAmp(),
                      0.0f, kMorphBinHz);
        vxspec::synthesiseFrame(gMorphY3, gMorphCyc3.data());
        // Takes every (kMorphLength / k3DPoints)th point back. The quotient is a whole number, so
        // the row covers the full cycle only while kMorphLength is a multiple of k3DPoints.
        for (int k = 0; k < k3DPoints; ++k) row[k] = gMorphCyc3[static_cast<std::size_t>(k) * (kMorphLength / k3DPoints)];
      }
      for (int k = 0; k < k3DPoints; ++k) {
        const float y = vxpreview::shape(row[k], live.shapeType, live.shapeAmt, false);
        row[k] = std::isfinite(y) ? std::clamp(y, -1.0f, 1.0f) : 0.0f;
      }
    }
  }
  // The rest angles are added only here, so yaw and pitch hold just what the mouse has turned. The
  // position is passed apart from the frames, so moving it alone does not rebuild them.
  shape3D.draw(g, w, landscape_.data(), waveColor, yaw + kYawRest, pitch + kPitchRest, scale3D,
               std::clamp(position, 0.0f, 1.0f));
  int count = 0;
  const vxlive::Cand* cands = vxlive::oscCands(clampedOsc_(), count);
  vxlive::shadowFrame(g, this, cands, count, shadow, IRECT(r.L + 8, r.T + 20, r.R - 8, r.B - 32), true);
  drawRangeBadge_(g);
  const Areas a(r, onParam >= 0);
  g.FillRoundRect(IColor(235, 0, 0, 0), a.view, 3.0f);
  g.DrawText(text(11.0f, IColor(255, 235, 235, 235)), "3D", a.view);
  drawFrameBadge(g, position);
  drawEditBadge(g);
  drawNavArrows_(g);
  g.DrawText(text(8.5f, IColor(150, 165, 180, 205), EAlign::Center, EVAlign::Bottom), "Drop WAV \xE2\x80\xA2 click: library", a.strip);
  if (convertPending) drawConvertOverlay_(g);
}

// The live grains as soft dots over the region: across where each reads,
// up and down by its spread, larger and brighter at its envelope's peak.
void VXWaveDisplay::drawGrains_(IGraphics& g) {
  if (!grainsShown_()) return;
  static std::array<Grain, kMaxGrains> grains;
  // The outer limit keeps the loop inside the array even if the feed reports more grains than it
  // was asked for.
  const int n = std::min(grainFeed(clampedOsc_(), grains.data(), kMaxGrains), kMaxGrains);
  if (n < 1) return;
  const IRECT& r = mRECT;
  float start = 0.0f, end = 1.0f;
  readRegion_(start, end);
  const float z = std::max(1.0f, zoom);
  g.PushClip(r);
  for (int i = 0; i < n; ++i) {
    const Grain& gr = grains[static_cast<std::size_t>(i)];
    // Half a sine over the grain's life: an envelope phase of 0.5 gives 1 and a base radius of
    // 8.5, while both ends give 0 and 2.5.
    const float e = std::sin(3.14159265f * std::clamp(gr.env, 0.0f, 1.0f));
    const float x = start + (end - start) * std::clamp(gr.read, 0.0f, 1.0f);
    const float X = r.L + kInset + (r.W() - 16.0f) * (x - viewOffset) * z;
    // Comparisons with NaN are false, so the edge test below would let such a grain through.
    if (std::isnan(X)) continue;
    const float rad = 2.5f + 6.0f * e;
    // Tested with the radius of the outer dot, so a grain disappears only when its glow has left
    // the view too.
    if (X + 2.2f * rad < r.L || X - 2.2f * rad > r.R) continue;
    const float Y = 0.5f * (r.T + r.B) + 0.3f * r.H() * gr.spread;
    // Two discs make the soft edge: a wide faint one with alpha 16 to 42 and a small core with
    // alpha 90 to 220.
    g.FillCircle(waveColor.WithAlpha(static_cast<int>(16.0f + 26.0f * e)), X, Y, 2.2f * rad);
    g.FillCircle(waveColor.WithAlpha(static_cast<int>(90.0f + 130.0f * e)), X, Y, 0.7f * rad);
  }
  g.PopClip();
}

void VXWaveDisplay::drawNavArrows_(IGraphics& g) {
  if (sampleSource_()) return;
  const Areas a(mRECT, onParam >= 0);
  const IColor ink(230, 220, 230, 240);
  for (int side = 0; side < 2; ++side) {
    const IRECT& b = side == 0 ? a.left : a.right;
    g.FillRoundRect(IColor(140, 0, 0, 0), b, 4.0f);
    // d mirrors the triangle: 1 puts its tip on the left, -1 on the right.
    const float cx = b.MW(), cy = b.MH(), d = side == 0 ? 1.0f : -1.0f;
    g.FillTriangle(ink, cx + 3.6f * d, cy - 5.0f, cx - 3.6f * d, cy, cx + 3.6f * d, cy + 5.0f);
  }
}

void VXWaveDisplay::drawFrameBadge(IGraphics& g, float position) {
  // With no count, or one below 2, the badge counts over 256 frames.
  int n = frameCount ? frameCount() : 256;
  if (n < 2) n = 256;
  const IRECT b(mRECT.R - 50, mRECT.B - 18, mRECT.R - 4, mRECT.B - 4);
  g.FillRoundRect(IColor(235, 0, 0, 0), b, 3.0f);
  const int j = static_cast<int>(std::lround(static_cast<float>(n - 1) * position));
  // Frames are counted from 1: with 256 of them, position 0.5 gives 127.5, rounds to 128 and reads
  // "129 / 256", and position 1 reads "256 / 256".
  const int k = j < 0 ? 1 : std::min(n - 1, j) + 1;
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%d / %d", k, n);
  g.DrawText(text(10.0f, IColor(255, 220, 230, 240)), buf, b);
}

void VXWaveDisplay::drawRangeBadge_(IGraphics& g) {
  const int n = wtPosParam - kPosParam[0];
  if (n < 0 || n > 2 || !GetDelegate()) return;
  const double lo = value_(kRangeStart + 2 * n, 0.0), hi = value_(kRangeStart + 2 * n + 1, 1.0);
  // The full range is the normal state and gets no badge.
  if (lo == 0.0 && hi == 1.0) return;
  const int frames = frameCount ? frameCount() : 0;
  const int h = frames >= 2 ? frames - 1 : 255;
  // Turns a limit into a frame number from 1 and holds it inside the table: with h = 255, a range
  // of 0.25 to 0.75 reads "Frm 65-192".
  const auto shown = [h](double v) {
    const long x = std::lround(v * h);
    return x < 0 ? 1 : static_cast<int>(std::min<long>(h, x)) + 1;
  };
  const IRECT b(mRECT.R - 122, mRECT.B - 18, mRECT.R - 54, mRECT.B - 4);
  g.FillRoundRect(IColor(235, 0, 0, 0), b, 3.0f);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "Frm %d-%d", shown(lo), shown(hi));
  g.DrawText(text(10.0f, IColor(255, 255, 190, 90)), buf, b);
}

void VXWaveDisplay::drawEditBadge(IGraphics& g) {
  const IRECT e(mRECT.R - 22, mRECT.T + 2, mRECT.R - 4, mRECT.T + 18);
  g.FillRoundRect(IColor(140, 0, 0, 0), e, 4.0f);
  const float x0 = e.L + 4, y0 = e.B - 4, x1 = e.R - 4, y1 = e.T + 4;
  const float len = std::hypot(x1 - x0, y1 - y0);
  // (ux, uy) is the unit vector along the pencil and (nx, ny) stands at right angles to it, 2.2
  // long, so the band keeps its width whatever the badge's proportions.
  const float ux = (x1 - x0) / len, uy = (y1 - y0) / len, nx = -uy * 2.2f, ny = ux * 2.2f;
  // A band of half-width 2.2 along the pencil's axis from (ax, ay) to its upper end.
  const auto band = [&](float ax, float ay, const IColor& c) {
    g.PathClear();
    g.PathMoveTo(ax + nx, ay + ny);
    g.PathLineTo(x1 + nx, y1 + ny);
    g.PathLineTo(x1 - nx, y1 - ny);
    g.PathLineTo(ax - nx, ay - ny);
    g.PathClose();
    g.PathFill(IPattern(c));
  };
  band(x0, y0, IColor(220, 220, 230, 240));
  g.FillCircle(IColor(255, 255, 230, 120), x0, y0, 1.5f);
  // Drawn last, over the final 3 px of the shaft, to set its upper end apart.
  band(x1 - 3.0f * ux, y1 - 3.0f * uy, IColor(180, 160, 160, 160));
}

void VXWaveDisplay::drawConvertOverlay_(IGraphics& g) {
  const IRECT& r = mRECT;
  g.FillRoundRect(IColor(205, 10, 12, 20), r, 8.0f);
  g.DrawRoundRect(waveColor, r, 8.0f, nullptr, 1.2f);
  // The order is tied to OnMouseDown: rows 0 to 2 are handed to onConvertFile as the mode, and row
  // 3 loads the file as it is. The row height has to match the quarters used there and in
  // OnMouseOver.
  const char* labels[4] = {"WAVETABLE", "VOCODE", "PITCH SPLICE", "NORMAL"};
  const float rowH = r.H() * 0.25f;
  for (int i = 0; i < 4; ++i) {
    const IRECT row(r.L, r.T + rowH * static_cast<float>(i), r.R, r.T + rowH * static_cast<float>(i + 1));
    if (i == hoverRow) {
      const float pw = std::clamp(r.W() - 14.0f, 1.0f, 230.0f), ph = 0.74f * rowH;
      const IRECT pill(row.MW() - 0.5f * pw, row.MH() - 0.5f * ph, row.MW() + 0.5f * pw, row.MH() + 0.5f * ph);
      g.FillRoundRect(waveColor.WithAlpha(55), pill, 5.0f);
      g.DrawRoundRect(waveColor, pill, 5.0f, nullptr, 1.0f);
      g.DrawText(text(20.0f, IColor(255, 255, 255, 255)), labels[i], row);
    } else {
      g.DrawText(text(14.0f, IColor(200, 205, 210, 210)), labels[i], row);
    }
  }
}

void VXWaveDisplay::drawUsage_(IGraphics& g) {
  // A switched-off oscillator is left to drawOnOff_, so the two veils never lie on each other.
  if (onParam < kOnParam[0] || onParam > kOnParam[2] || value_(onParam, 1.0) <= 0.5) return;
  // Works as an index only while the three switch parameters are numbered in a row.
  const int o = onParam - kOnParam[0];
  const vxoscuse::Usage u = vxoscuse::compute(this);
  cachedUsage = vxoscuse::key(u);
  const IRECT& r = mRECT;
  // Dims an oscillator that is switched on but neither heard nor used by another one.
  if (!u.used[o]) g.FillRoundRect(IColor(185, 6, 8, 12), IRECT(r.L + 1, r.T + 19, r.R - 1, r.B - 1), 4.0f);
  const std::string t = vxoscuse::badge(u, o);
  if (t.empty()) return;
  const IText style = text(9.5f, IColor(255, 120, 238, 205));
  IRECT box;
  const float tw = g.MeasureText(style, t.c_str(), box);
  // The box grows to the left from a fixed right edge: the measured text width plus 12 px of
  // margin.
  const IRECT b(r.R - 19 - tw, r.T + 24, r.R - 7, r.T + 39);
  g.FillRoundRect(IColor(210, 8, 12, 16), b, 4.0f);
  g.DrawRoundRect(IColor(160, 120, 238, 205), b, 4.0f, nullptr, 1.0f);
  g.DrawText(style, t.c_str(), b);
}

void VXWaveDisplay::drawOnOff_(IGraphics& g) {
  if (onParam < 0) return;
  const IRECT& r = mRECT;
  const bool on = value_(onParam, 1.0) > 0.5;
  if (!on) {
    const IRECT veil(r.L + 1, r.T + 19, r.R - 1, r.B - 1);
    g.FillRoundRect(IColor(205, 6, 8, 12), veil, 4.0f);
    g.DrawText(text(13.0f, IColor(190, 170, 176, 190)), "OFF", veil);
  }
  const IRECT sw = Areas(r, true).onOff;
  g.FillRoundRect(IColor(140, 0, 0, 0), sw, 4.0f);
  const float cx = sw.MW(), cy = sw.MH() + 0.5f, rad = 0.27f * sw.H();
  const IColor ink = on ? IColor(255, 120, 238, 205) : IColor(210, 150, 150, 160);
  // The arc leaves 60 degrees open, and the line drawn next stands in that gap to complete the
  // power sign.
  g.DrawArc(ink, cx, cy, rad, 30.0f, 330.0f, nullptr, 1.6f);
  g.DrawLine(ink, cx, cy - 0.3f * rad, cx, cy - 1.195f * rad, nullptr, 1.6f);
}
