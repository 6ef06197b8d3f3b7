#include "ui/widgets/VXGLWaveShape3DShader.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "framework/graphics/IGraphics.h"

using namespace iplug::igraphics;

namespace {

constexpr float kPi = 3.14159265358979f;
// Height of a full-scale sample against the landscape's half-width.
constexpr float kHeight = 0.38f;
// How strongly farther parts shrink.
constexpr float kPerspective = 0.18f;
// Every fourth frame is drawn as a ribbon; the focus frame on top of them.
constexpr int kFrameStep = 4;
constexpr int kSampleStep = 2;

float valueAt(const float* values, int frame, int sample) {
  if (!values) return 0.0f;
  const float v = values[static_cast<std::size_t>(frame) * VXGLWaveShape3DShader::kSamples + static_cast<std::size_t>(sample)];
  return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
}

IColor scaled(const IColor& c, float k, int alpha) {
  auto ch = [k](int v) { return std::clamp(static_cast<int>(std::lround(static_cast<float>(v) * k)), 0, 255); };
  return IColor(alpha, ch(c.R), ch(c.G), ch(c.B));
}

} // namespace

void VXGLWaveShape3DShader::project(const IRECT& area, float yaw, float pitch, float zoom, float frame, float sample,
                                    float height, float& x, float& y, float& depth) {
  const float u = sample / (kSamples - 1) * 2.0f - 1.0f, v = frame / (kFrames - 1) * 2.0f - 1.0f, h = height * kHeight;
  // Turn about the vertical axis, then tilt: the elevation is pitch's distance from straight below.
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  const float xr = u * cy - v * sy, zr = u * sy + v * cy;
  const float e = kPi - pitch, ce = std::cos(e), se = std::sin(e);
  const float up = h * ce + zr * se;
  depth = zr * ce - h * se;
  const float f = 1.0f / std::max(0.2f, 1.0f + kPerspective * depth);
  const float s = std::max(zoom, 0.01f) * std::min(area.W() / 2.9f, area.H() / 2.5f);
  x = area.MW() + s * xr * f;
  y = area.MH() - s * up * f;
}

void VXGLWaveShape3DShader::draw(IGraphics& g, const IRECT& area, const float* values, const IColor& tint, float yaw,
                                 float pitch, float zoom, float focus, const IRECT* clip) {
  if (area.Empty()) return;
  std::uint64_t key = kCacheKeySeed;
  for (float v : {area.W(), area.H(), yaw, pitch, zoom, focus}) key = CacheKey(key, v);
  key = CacheKey(key, tint);
  key = CacheKey(key, revision);
  key = CacheKey(key, values);
  if (values) {
    // The whole table, folded word by word: a changed frame always shows.
    std::uint64_t h = key;
    const auto* w = reinterpret_cast<const std::uint32_t*>(values);
    for (int i = 0; i < kFrames * kSamples; ++i) h = (h ^ w[i]) * 1099511628211ull;
    key = h;
  }
  if (clip) g.PushClip(*clip);
  if (g.BeginCached(mPicture, area, key)) {
    g.PushClip(area);
    paint_(g, area, values, tint, yaw, pitch, zoom, focus);
    g.PopClip();
    g.EndCached(mPicture);
  }
  if (clip) g.PopClip();
}

void VXGLWaveShape3DShader::paint_(IGraphics& g, const IRECT& area, const float* values, const IColor& tint, float yaw,
                                   float pitch, float zoom, float focus) {
  ++mRenders;
  const int focusFrame = std::clamp(static_cast<int>(std::lround(std::clamp(focus, 0.0f, 1.0f) * (kFrames - 1))), 0, kFrames - 1);
  // Farther frames first, so that nearer ribbons cover them.
  float x0, y0, dFront, dBack;
  project(area, yaw, pitch, zoom, 0.0f, 0.5f * (kSamples - 1), 0.0f, x0, y0, dFront);
  project(area, yaw, pitch, zoom, kFrames - 1, 0.5f * (kSamples - 1), 0.0f, x0, y0, dBack);
  const bool backFirst = dBack >= dFront;
  const float dMin = std::min(dFront, dBack), dSpan = std::max(std::fabs(dBack - dFront), 1e-6f);

  // Most of the raster's cost: the ribbons' dark fills need no smooth edges
  // (their tops are stroked, their sides and floors lie on a dark ground and
  // under nearer ribbons), and the thin strokes take the faster smoothing.
  cairo_t* cr = g.GetDrawContext();
  const cairo_antialias_t aa = cr ? cairo_get_antialias(cr) : CAIRO_ANTIALIAS_DEFAULT;
  auto ribbon = [&](int f, bool isFocus) {
    float d = 0.0f;
    g.PathClear();
    for (int k = 0; k < kSamples; k += kSampleStep) {
      float x, y;
      project(area, yaw, pitch, zoom, static_cast<float>(f), static_cast<float>(k), valueAt(values, f, k), x, y, d);
      if (k == 0)
        g.PathMoveTo(x, y);
      else
        g.PathLineTo(x, y);
    }
    float x, y;
    project(area, yaw, pitch, zoom, static_cast<float>(f), kSamples - 1.0f, valueAt(values, f, kSamples - 1), x, y, d);
    g.PathLineTo(x, y);
    // Down to the floor and back, so the ribbon hides what lies behind it.
    project(area, yaw, pitch, zoom, static_cast<float>(f), kSamples - 1.0f, -1.0f, x, y, d);
    g.PathLineTo(x, y);
    project(area, yaw, pitch, zoom, static_cast<float>(f), 0.0f, -1.0f, x, y, d);
    g.PathLineTo(x, y);
    g.PathClose();
    float dc;
    project(area, yaw, pitch, zoom, static_cast<float>(f), 0.5f * (kSamples - 1), 0.0f, x, y, dc);
    const float nearness = 1.0f - std::clamp((dc - dMin) / dSpan, 0.0f, 1.0f);
    if (cr) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    g.PathFill(IPattern(scaled(tint, 0.10f + 0.08f * nearness, 225)));
    for (int k = 0; k < kSamples; k += kSampleStep) {
      project(area, yaw, pitch, zoom, static_cast<float>(f), static_cast<float>(k), valueAt(values, f, k), x, y, d);
      if (k == 0)
        g.PathMoveTo(x, y);
      else
        g.PathLineTo(x, y);
    }
    project(area, yaw, pitch, zoom, static_cast<float>(f), kSamples - 1.0f, valueAt(values, f, kSamples - 1), x, y, d);
    g.PathLineTo(x, y);
    if (cr) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    if (isFocus)
      g.PathStroke(IPattern(IColor(255, 245, 248, 255)), 1.6f);
    else
      g.PathStroke(IPattern(scaled(tint, 0.55f + 0.45f * nearness, static_cast<int>(110.0f + 145.0f * nearness))), 0.9f);
  };
  for (int i = 0; i < kFrames; i += kFrameStep) {
    const int f = backFirst ? kFrames - 1 - i : i;
    ribbon(f, false);
  }
  ribbon(focusFrame, true);
  if (cr) cairo_set_antialias(cr, aa);
}
