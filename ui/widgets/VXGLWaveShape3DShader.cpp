#include "ui/widgets/VXGLWaveShape3DShader.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "framework/graphics/IGraphics.h"

using namespace iplug::igraphics;

namespace {

// Height of a full-scale sample against the landscape's half-width.
constexpr float kHeight = 0.85f * 0.64705884f;
// The eye's distance from the landscape's centre, in half-widths: farther parts shrink by it.
constexpr float kEyeDistance = 5.5f;
// The landscape's half-width on the shorter side of the picture, at zoom 1.
constexpr float kScale = 0.34f;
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
  // Sample axis -1..1 across the row, frame axis -1..1 from the first frame to
  // the last, height 0.55 per unit of sample value.
  const float xs = 2.0f * sample / kSamples - 1.0f, zf = 2.0f * frame / (kFrames - 1) - 1.0f, hz = height * kHeight;
  // Turn about the height axis, then tilt: pitch 0 looks along the height
  // axis, pi/2 along the frame axis.
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  const float x1 = cy * xs + sy * zf, y1 = cy * zf - sy * xs;
  const float y2 = cp * y1 - sp * hz;
  depth = sp * y1 + cp * hz;
  const float p = depth + kEyeDistance > 0.1f ? kEyeDistance / (depth + kEyeDistance) : 1.0f;
  const float k = kScale * zoom, w = area.W(), h = area.H(), aspect = w / std::max(h, 1.0f);
  float X = 2.0f * k * p * x1, Y = 2.0f * k * p * y2;
  // The shorter side spans the picture; the longer one keeps its proportion.
  if (aspect > 1.0f) X /= aspect;
  else Y *= aspect;
  x = area.MW() + X * w / 2.0f;
  y = area.MH() + Y * h / 2.0f;
}

void VXGLWaveShape3DShader::draw(IGraphics& g, const IRECT& area, const float* values, const IColor& tint, float yaw,
                                 float pitch, float zoom, float focus, const IRECT* clip) {
  if (area.Empty()) return;
  std::uint64_t key = kCacheKeySeed;
  for (float v : {area.W(), area.H(), yaw, pitch, zoom, focus}) key = CacheKey(key, v);
  key = CacheKey(key, tint);
  key = CacheKey(key, revision);
  key = CacheKey(key, frameStep);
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

namespace {

// The landscape's own raster: premultiplied ARGB pixels, ribbons filled
// without smoothing and their tops drawn as smoothed lines. Far cheaper than
// the general path filler and stroker for 65 ribbons of 65 points each.
struct Raster {
  std::uint32_t* px;
  int w, h;

  static std::uint32_t premul(const IColor& c, int alpha) {
    const auto m = [alpha](int v) { return static_cast<std::uint32_t>((v * alpha + 127) / 255); };
    return static_cast<std::uint32_t>(alpha) << 24 | m(c.R) << 16 | m(c.G) << 8 | m(c.B);
  }
  // dst = src + dst * (255 - src alpha) / 255, two channels a multiply.
  static std::uint32_t over(std::uint32_t d, std::uint32_t s) {
    const std::uint32_t ia = 255u - (s >> 24);
    std::uint32_t rb = (d & 0x00FF00FFu) * ia;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    std::uint32_t ag = ((d >> 8) & 0x00FF00FFu) * ia;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return s + rb + ag;
  }
  void blend(int x, int y, const IColor& c, float alpha) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const int a = static_cast<int>(alpha * 255.0f + 0.5f);
    if (a <= 0) return;
    std::uint32_t& d = px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    d = over(d, premul(c, std::min(a, 255)));
  }

  // Non-zero winding over pixel centres.
  void fill(const float* xs, const float* ys, int n, std::uint32_t colour) {
    float top = ys[0], bottom = ys[0];
    for (int i = 1; i < n; ++i) {
      top = std::min(top, ys[i]);
      bottom = std::max(bottom, ys[i]);
    }
    const int r0 = std::max(0, static_cast<int>(std::ceil(top - 0.5f))), r1 = std::min(h - 1, static_cast<int>(std::ceil(bottom - 0.5f)) - 1);
    struct Cross {
      float x;
      int dir;
    };
    Cross cross[96];
    for (int r = r0; r <= r1; ++r) {
      const float yc = static_cast<float>(r) + 0.5f;
      int k = 0;
      for (int i = 0, j = n - 1; i < n && k < 96; j = i++) {
        const float y0 = ys[j], y1 = ys[i];
        if ((y0 <= yc) == (y1 <= yc)) continue;
        const float x = xs[j] + (yc - y0) * (xs[i] - xs[j]) / (y1 - y0);
        Cross c{x, y1 > y0 ? 1 : -1};
        int at = k++;
        while (at > 0 && cross[at - 1].x > x) {
          cross[at] = cross[at - 1];
          --at;
        }
        cross[at] = c;
      }
      std::uint32_t* row = px + static_cast<std::size_t>(r) * static_cast<std::size_t>(w);
      int wind = 0;
      for (int i = 0; i + 1 < k; ++i) {
        wind += cross[i].dir;
        if (wind == 0) continue;
        const int c0 = std::max(0, static_cast<int>(std::ceil(cross[i].x - 0.5f)));
        const int c1 = std::min(w, static_cast<int>(std::ceil(cross[i + 1].x - 0.5f)));
        for (int c = c0; c < c1; ++c) row[c] = over(row[c], colour);
      }
    }
  }

  // A smoothed polyline of the given width: each segment covers the pixels
  // of its main axis once (half-open), each by its overlap with the line.
  void line(const float* xs, const float* ys, int n, const IColor& c, float alpha, float width) {
    for (int i = 0; i + 1 < n; ++i) {
      const float x0 = xs[i], y0 = ys[i], x1 = xs[i + 1], y1 = ys[i + 1];
      const float dx = x1 - x0, dy = y1 - y0;
      const bool flat = std::fabs(dx) >= std::fabs(dy);
      if (dx == 0.0f && dy == 0.0f) continue;
      const float a0 = flat ? x0 : y0, a1 = flat ? x1 : y1, b0 = flat ? y0 : x0, slope = flat ? dy / dx : dx / dy;
      const float half = 0.5f * width * std::sqrt(1.0f + slope * slope);
      const float lo = std::min(a0, a1), hi = std::max(a0, a1);
      for (int m = static_cast<int>(std::ceil(lo - 0.5f)); static_cast<float>(m) + 0.5f < hi; ++m) {
        const float b = b0 + (static_cast<float>(m) + 0.5f - a0) * slope;
        const float e0 = b - half, e1 = b + half;
        for (int q = static_cast<int>(std::floor(e0)); q < static_cast<int>(std::ceil(e1)); ++q) {
          const float cov = std::min(e1, static_cast<float>(q + 1)) - std::max(e0, static_cast<float>(q));
          if (cov <= 0.0f) continue;
          if (flat) blend(m, q, c, alpha * std::min(cov, 1.0f));
          else blend(q, m, c, alpha * std::min(cov, 1.0f));
        }
      }
    }
  }
};

} // namespace

void VXGLWaveShape3DShader::paint_(IGraphics& g, const IRECT& area, const float* values, const IColor& tint, float yaw,
                                   float pitch, float zoom, float focus) {
  ++mRenders;
  cairo_t* cr = g.GetDrawContext();
  if (!cr) return;
  const int focusFrame = std::clamp(static_cast<int>(std::lround(std::clamp(focus, 0.0f, 1.0f) * (kFrames - 1))), 0, kFrames - 1);
  // Farther frames first, so that nearer ribbons cover them.
  float x0, y0, dFront, dBack;
  project(area, yaw, pitch, zoom, 0.0f, 0.5f * kSamples, 0.0f, x0, y0, dFront);
  project(area, yaw, pitch, zoom, kFrames - 1, 0.5f * kSamples, 0.0f, x0, y0, dBack);
  const bool backFirst = dBack >= dFront;
  const float dMin = std::min(dFront, dBack), dSpan = std::max(std::fabs(dBack - dFront), 1e-6f);

  // The picture is laid on whole device pixels of the current context.
  double l = area.L, t = area.T, r = area.R, b = area.B;
  cairo_user_to_device(cr, &l, &t);
  cairo_user_to_device(cr, &r, &b);
  const int ox = static_cast<int>(std::floor(std::fmin(l, r))), oy = static_cast<int>(std::floor(std::fmin(t, b)));
  const int w = static_cast<int>(std::ceil(std::fmax(l, r))) - ox, h = static_cast<int>(std::ceil(std::fmax(t, b))) - oy;
  if (w < 1 || h < 1) return;
  const float sx = static_cast<float>((r - l) / area.W()), sy = static_cast<float>((b - t) / area.H());
  const float offX = static_cast<float>(l) - static_cast<float>(ox), offY = static_cast<float>(t) - static_cast<float>(oy);
  if (!mPixels.IsValid() || mPixels.W() != w || mPixels.H() != h) mPixels = IBitmap::Create(w, h);
  if (!mPixels.IsValid() || mPixels.Stride() != 4 * w) return;
  std::fill_n(reinterpret_cast<std::uint32_t*>(mPixels.Pixels()), static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0u);
  Raster ras{reinterpret_cast<std::uint32_t*>(mPixels.Pixels()), w, h};

  constexpr int kTop = kSamples / kSampleStep + 1;
  float xs[kTop + 2], ys[kTop + 2];
  float focusXs[kTop + 2], focusYs[kTop + 2];
  int focusPoints = 0;
  const auto at = [&](int f, float sample, float height, float& x, float& y, float& d) {
    project(area, yaw, pitch, zoom, static_cast<float>(f), sample, height, x, y, d);
    x = (x - area.L) * sx + offX;
    y = (y - area.T) * sy + offY;
  };
  // The landscape is solid on the side away from the eye: below it when the
  // eye looks down on it, above it when the eye looks up at it.
  const float floor = std::cos(pitch) > 0.0f ? 1.0f : -1.0f;
  auto ribbon = [&](int f) {
    float d = 0.0f;
    int n = 0;
    for (int k = 0; k < kSamples; k += kSampleStep, ++n) at(f, static_cast<float>(k), valueAt(values, f, k), xs[n], ys[n], d);
    // The row's end: the last value carried to the far edge of the sample axis.
    at(f, static_cast<float>(kSamples), valueAt(values, f, kSamples - 1), xs[n], ys[n], d);
    ++n;
    // To the far side from the eye and back, so the ribbon hides what lies behind it and never its own row.
    at(f, static_cast<float>(kSamples), floor, xs[n], ys[n], d);
    at(f, 0.0f, floor, xs[n + 1], ys[n + 1], d);
    float cx, cy, dc;
    project(area, yaw, pitch, zoom, static_cast<float>(f), 0.5f * kSamples, 0.0f, cx, cy, dc);
    const float nearness = 1.0f - std::clamp((dc - dMin) / dSpan, 0.0f, 1.0f);
    ras.fill(xs, ys, n + 2, Raster::premul(scaled(tint, 0.10f + 0.08f * nearness, 255), 225));
    if (f == focusFrame) {
      // Its line is drawn over the whole landscape below; the ribbon itself
      // keeps its place in depth, hidden by the nearer ones like any other.
      std::copy_n(xs, n, focusXs);
      std::copy_n(ys, n, focusYs);
      focusPoints = n;
    } else {
      ras.line(xs, ys, n, scaled(tint, 0.55f + 0.45f * nearness, 255), (110.0f + 145.0f * nearness) / 255.0f, 0.9f * sx);
    }
  };
  const int step = std::clamp(frameStep, 1, kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const int f = backFirst ? kFrames - 1 - i : i;
    if (i % step == 0 || f == focusFrame) ribbon(f);
  }
  ras.line(focusXs, focusYs, focusPoints, IColor(255, 245, 248, 255), 1.0f, 1.6f * sx);
  mPixels.MarkDirty();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, mPixels.Surface(), ox, oy);
  cairo_paint(cr);
  cairo_restore(cr);
}
