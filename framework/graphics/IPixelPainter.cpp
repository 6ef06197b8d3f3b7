#include "framework/graphics/IPixelPainter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <utility>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "framework/graphics/FontCache.h"
#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/TextPlace.h"

namespace iplug::igraphics {

namespace {

constexpr int kFixedOne = 256; // Cairo keeps path coordinates in 24.8 fixed point
constexpr double kWholePixelSlack = 1e-6;

std::int64_t ToFixed(double v) { return static_cast<std::int64_t>(std::llround(v * kFixedOne)); }

// x * a / 255 per channel, rounded as the compositor rounds.
inline std::uint32_t MulUn8x4(std::uint32_t x, std::uint32_t a) {
  std::uint32_t lo = (x & 0x00FF00FFu) * a + 0x00800080u;
  lo = ((lo + ((lo >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t hi = ((x >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  hi = (hi + ((hi >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return hi | lo;
}

// A premultiplied source over the pixel.
inline void Over(std::uint32_t& d, std::uint32_t s) { d = s + MulUn8x4(d, 255u - (s >> 24)); }

#if defined(__AVX2__)
// x * y / 255 on 16-bit lanes, rounded as the compositor rounds.
inline __m256i MulUn16(__m256i x, __m256i y) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(0x80));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// Up to four pixels (n of them) each under its own coverage of a premultiplied colour.
inline void OverCoverage4(std::uint32_t* d, const std::uint8_t* coverage, int n, std::uint32_t s) {
  std::uint32_t cover = 0;
  std::memcpy(&cover, coverage, static_cast<std::size_t>(n));
  if (cover == 0) return;
  // Each pixel's coverage beside each of its four channels.
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  const __m256i m = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(cover)), spread));
  const __m256i src = MulUn16(_mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(s))), m);
  // The source's alpha beside each channel of its pixel.
  const __m256i alphas = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6,
                                          7, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(src, alphas));
  const __m128i lanes = _mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_setr_epi32(0, 1, 2, 3));
  auto* p = reinterpret_cast<int*>(d);
  const __m256i dst = _mm256_cvtepu8_epi16(_mm_maskload_epi32(p, lanes));
  const __m256i out = _mm256_add_epi16(MulUn16(dst, keep), src);
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(out, out), 0x08);
  _mm_maskstore_epi32(p, lanes, _mm256_castsi256_si128(packed));
}
#endif

// One premultiplied source over a run of pixels.
void OverRun(std::uint32_t* d, int n, std::uint32_t s) {
  const std::uint32_t keep = 255u - (s >> 24);
  if (keep == 0) {
    std::fill(d, d + n, s);
    return;
  }
  int i = 0;
#if defined(__AVX2__)
  // Eight pixels at a time, the same arithmetic on 16-bit lanes.
  const __m256i zero = _mm256_setzero_si256(), k = _mm256_set1_epi16(static_cast<short>(keep));
  const __m256i src = _mm256_set1_epi32(static_cast<int>(s));
  const auto over8 = [&](__m256i px) {
    const __m256i lo = MulUn16(_mm256_unpacklo_epi8(px, zero), k), hi = MulUn16(_mm256_unpackhi_epi8(px, zero), k);
    return _mm256_add_epi8(_mm256_packus_epi16(lo, hi), src);
  };
  for (; i + 8 <= n; i += 8) {
    auto* p = reinterpret_cast<__m256i*>(d + i);
    _mm256_storeu_si256(p, over8(_mm256_loadu_si256(p)));
  }
  if (i < n) {
    // The last few pixels through a mask of the lanes that are there.
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    auto* p = reinterpret_cast<int*>(d + i);
    _mm256_maskstore_epi32(p, lanes, over8(_mm256_maskload_epi32(p, lanes)));
    i = n;
  }
#endif
  for (; i < n; ++i) d[i] = s + MulUn8x4(d[i], keep);
}

// The colour as the compositor sees a solid source: channels through 16 bits, premultiplied.
std::uint32_t Premultiplied(const IColor& c) {
  const double a = std::clamp(c.A, 0, 255) / 255.0;
  const auto chan = [&](int v, double alpha) {
    const auto s = static_cast<std::uint32_t>(std::clamp(v, 0, 255) / 255.0 * alpha * 65535.0 + 0.5);
    return s >> 8;
  };
  return chan(c.A, 1.0) << 24 | chan(c.R, a) << 16 | chan(c.G, a) << 8 | chan(c.B, a);
}

// Covered 1/256ths of pixel p along one axis by the span [lo, hi).
inline int Cover(std::int64_t lo, std::int64_t hi, int p) {
  const std::int64_t a = std::max<std::int64_t>(lo, static_cast<std::int64_t>(p) * kFixedOne);
  const std::int64_t b = std::min<std::int64_t>(hi, static_cast<std::int64_t>(p + 1) * kFixedOne);
  return b > a ? static_cast<int>(b - a) : 0;
}

int FloorPixel(std::int64_t f) { return static_cast<int>(f >= 0 ? f / kFixedOne : -((-f + kFixedOne - 1) / kFixedOne)); }
int CeilPixel(std::int64_t f) { return -FloorPixel(-f); }

bool Whole(double v) { return std::fabs(v - std::round(v)) < kWholePixelSlack; }

// A character of a text as Cairo draws it: the face that has it (the
// text's own or the fallback), its advance, and its glyph's coverage, an
// 8-bit mask whose pixel (ox, oy) is the glyph's origin, trimmed to its ink.
struct GlyphMask {
  cairo_font_face_t* face = nullptr;
  double advance = 0.0;
  int w = 0, h = 0, ox = 0, oy = 0;
  std::vector<std::uint8_t> alpha;
};

// Characters by font, size, scale and code point, made once each by Cairo:
// the glyph drawn into an 8-bit image at a whole pixel. UI thread only.
class GlyphMasks {
public:
  static GlyphMasks& Instance() {
    static GlyphMasks masks;
    return masks;
  }
  // bytes: the character's UTF-8 sequence.
  const GlyphMask& Of(const std::string& font, cairo_font_face_t* primary, float size, double scaleX, double scaleY,
                      std::uint32_t cp, std::string_view bytes) {
    // Dropped whole when full: a long session through many scales keeps no more.
    if (mMasks.size() >= kMaxMasks) mMasks.clear();
    auto [it, added] = mMasks.try_emplace(Key{primary, size, scaleX, scaleY, cp});
    if (added) Make_(it->second, font, size, scaleX, scaleY, bytes);
    return it->second;
  }

private:
  static constexpr std::size_t kMaxMasks = 16384;
  struct Key {
    cairo_font_face_t* face;
    float size;
    double scaleX, scaleY;
    std::uint32_t cp;
    bool operator==(const Key& o) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = kCacheKeySeed;
      h = CacheKey(h, k.face);
      h = CacheKey(h, k.size);
      h = CacheKey(h, k.scaleX);
      h = CacheKey(h, k.scaleY);
      return static_cast<std::size_t>(CacheKey(h, k.cp));
    }
  };
  static void Make_(GlyphMask& m, const std::string& fontId, float size, double scaleX, double scaleY,
                    std::string_view bytes) {
    FontCache& fonts = FontCache::Instance();
    cairo_scaled_font_t* font = nullptr;
    cairo_glyph_t g{0, 0.0, 0.0};
    bool found = false;
    fonts.ForEachRun(fontId, std::string(bytes).c_str(), [&](cairo_font_face_t* face, const std::string& run) {
      font = fonts.ScaledFont(face, size, scaleX, scaleY);
      cairo_glyph_t* out = &g;
      int n = 1;
      found = font && cairo_scaled_font_text_to_glyphs(font, 0.0, 0.0, run.c_str(), static_cast<int>(run.size()), &out,
                                                       &n, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
              n == 1;
      if (out != &g) cairo_glyph_free(out);
      m.face = face;
    });
    if (!found) return;
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(font, &g, 1, &e);
    m.advance = e.x_advance;
    constexpr int kMargin = 3; // hinting may move ink a little outside the glyph's extents
    const int left = static_cast<int>(std::floor(e.x_bearing * scaleX)) - kMargin;
    const int top = static_cast<int>(std::floor(e.y_bearing * scaleY)) - kMargin;
    const int w = static_cast<int>(std::ceil(e.width * scaleX)) + 2 * kMargin + 1;
    const int h = static_cast<int>(std::ceil(e.height * scaleY)) + 2 * kMargin + 1;
    if (w <= 2 * kMargin + 1 || h <= 2 * kMargin + 1) return; // a space
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_scaled_font(cr, font);
    g.x = -left / scaleX;
    g.y = -top / scaleY;
    cairo_show_glyphs(cr, &g, 1);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const unsigned char* px = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (px[y * stride + x]) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
    if (x1 >= 0) {
      m.w = x1 - x0 + 1;
      m.h = y1 - y0 + 1;
      m.ox = -left - x0;
      m.oy = -top - y0;
      m.alpha.resize(static_cast<std::size_t>(m.w) * static_cast<std::size_t>(m.h));
      for (int y = 0; y < m.h; ++y)
        std::copy_n(px + (y0 + y) * stride + x0, m.w, m.alpha.begin() + static_cast<std::ptrdiff_t>(y) * m.w);
    }
    cairo_surface_destroy(s);
  }
  std::unordered_map<Key, GlyphMask, KeyHash> mMasks;
};

} // namespace

IPixelPainter::IPixelPainter(IGraphics& g) : mG(g) {
  cairo_t* cr = g.GetDrawContext();
  if (!cr || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE) return;
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
    return;
  double scaleX = 1.0, scaleY = 1.0, offX = 0.0, offY = 0.0;
  cairo_surface_get_device_scale(target, &scaleX, &scaleY);
  cairo_surface_get_device_offset(target, &offX, &offY);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (scaleX != 1.0 || scaleY != 1.0 || m.xy != 0.0 || m.yx != 0.0 || !(m.xx > 0.0) || !(m.yy > 0.0)) return;
  mSx = m.xx;
  mSy = m.yy;
  mTx = m.x0 + offX;
  mTy = m.y0 + offY;
  // Only a clip of one rectangle on whole pixels cuts boxes the way Cairo does.
  cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
  const bool one = clips && clips->status == CAIRO_STATUS_SUCCESS && clips->num_rectangles == 1;
  double l = 0.0, t = 0.0, r = 0.0, b = 0.0;
  if (one) {
    const cairo_rectangle_t& c = clips->rectangles[0];
    l = c.x * mSx + mTx;
    t = c.y * mSy + mTy;
    r = (c.x + c.width) * mSx + mTx;
    b = (c.y + c.height) * mSy + mTy;
  }
  cairo_rectangle_list_destroy(clips);
  if (!one || !Whole(l) || !Whole(t) || !Whole(r) || !Whole(b)) return;
  const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
  mCx0 = std::clamp(static_cast<int>(std::lround(l)), 0, w);
  mCy0 = std::clamp(static_cast<int>(std::lround(t)), 0, h);
  mCx1 = std::clamp(static_cast<int>(std::lround(r)), mCx0, w);
  mCy1 = std::clamp(static_cast<int>(std::lround(b)), mCy0, h);
  cairo_surface_flush(target);
  mPixels = cairo_image_surface_get_data(target);
  mStride = cairo_image_surface_get_stride(target);
  if (!mPixels) return;
  mSurface = target;
  // Below design size text is filled from its outlines, not from glyph images.
  mText = g.GetDrawScale() >= 1.0f;
  mOffX = static_cast<int>(std::lround(offX));
  mOffY = static_cast<int>(std::lround(offY));
  mDirty[0] = mCx1;
  mDirty[1] = mCy1;
}

IPixelPainter::~IPixelPainter() {
  if (!mSurface || mDirty[2] <= mDirty[0] || mDirty[3] <= mDirty[1]) return;
  // The surface's own coordinates are the pixels less its device offset.
  cairo_surface_t* s = static_cast<cairo_surface_t*>(mSurface);
  cairo_surface_mark_dirty_rectangle(s, mDirty[0] - mOffX, mDirty[1] - mOffY, mDirty[2] - mDirty[0],
                                     mDirty[3] - mDirty[1]);
}

IPixelPainter::Fixed IPixelPainter::ToFixed_(float l, float t, float r, float b) const {
  Fixed f;
  f.x0 = ToFixed(l * mSx + mTx);
  f.y0 = ToFixed(t * mSy + mTy);
  f.x1 = ToFixed(r * mSx + mTx);
  f.y1 = ToFixed(b * mSy + mTy);
  return f;
}

void IPixelPainter::Fill(const IColor& c, const IRECT& r) {
  if (!mPixels) {
    mG.FillRect(c, r);
    return;
  }
  if (r.Empty()) return;
  Paint_(c, ToFixed_(r.L, r.T, r.R, r.B), nullptr);
}

void IPixelPainter::Outline(const IColor& c, const IRECT& r, float thickness) {
  if (!mPixels) {
    mG.DrawRect(c, r, nullptr, thickness);
    return;
  }
  if (r.Empty() || !(thickness > 0.0f)) return;
  const float h = 0.5f * thickness;
  const Fixed outer = ToFixed_(r.L - h, r.T - h, r.R + h, r.B + h);
  const Fixed inner = ToFixed_(r.L + h, r.T + h, r.R - h, r.B - h);
  const bool hole = inner.x1 > inner.x0 && inner.y1 > inner.y0;
  Paint_(c, outer, hole ? &inner : nullptr);
}

void IPixelPainter::Text(const IText& text, const char* str, const IRECT& bounds) {
  if (!mPixels || !mText) {
    ++gVxLargeUiTextOff;
    // A box as wide as the text: DrawText neither grows nor shrinks it.
    FontCache& fonts = FontCache::Instance();
    const float w = str ? fonts.Measure(text.mFont, text.mSize, str) : 0.0f;
    IRECT box = bounds;
    if (w > bounds.W()) {
      const float grow = 0.5f * (w - bounds.W()) + 1.0f;
      if (text.mAlign == EAlign::Near) box.R += 2.0f * grow;
      else if (text.mAlign == EAlign::Far) box.L -= 2.0f * grow;
      else box = box.GetPadded(grow, 0.0f, grow, 0.0f);
    }
    mG.DrawText(text, str, box);
    --gVxLargeUiTextOff;
    return;
  }
  if (!str || !*str || text.mFGColor.A <= 0) return;
  FontCache& fonts = FontCache::Instance();
  const float size = text.mSize;
  const TextPlace place = PlaceText(text, size, str, bounds);
  const float x = place.x, baseline = place.baseline;
  const std::uint32_t src = Premultiplied(text.mFGColor);
  if (src != mTextSrc) {
    // The colour at every coverage, once per colour.
    mTextSrc = src;
    for (std::uint32_t c = 0; c < 256; ++c) mTextOver[c] = c >= 255 ? src : MulUn8x4(src, c);
  }
  GlyphMasks& masks = GlyphMasks::Instance();
  cairo_font_face_t* primary = fonts.CairoFace(text.mFont);
  if (!primary) return;
  // Cairo keeps the pen where each run of one face starts as a path point, in 1/256 of a pixel.
  const auto onGrid = [](double user, double scale, double offset) {
    return (std::nearbyint((user * scale + offset) * kFixedOne) / kFixedOne - offset) / scale;
  };
  const double y = onGrid(baseline, mSy, mTy);
  double pen = x;
  cairo_font_face_t* runFace = nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(str);
  while (*p) {
    std::uint32_t cp = 0;
    const int len = FontCache::DecodeUtf8(p, cp);
    const GlyphMask& m =
        masks.Of(text.mFont, primary, size, mSx, mSy, cp, std::string_view(reinterpret_cast<const char*>(p), len));
    p += len;
    if (!m.face) continue;
    if (m.face != runFace) {
      pen = onGrid(pen, mSx, mTx);
      runFace = m.face;
    }
    const double at = pen;
    pen += m.advance;
    if (m.alpha.empty()) continue;
    // The glyph's origin on the whole pixel nearest its place, as the compositor rounds it.
    const int gx = static_cast<int>(std::floor(at * mSx + mTx + 0.5)) - m.ox;
    const int gy = static_cast<int>(std::floor(y * mSy + mTy + 0.5)) - m.oy;
    const int x0 = std::max(gx, mCx0), x1 = std::min(gx + m.w, mCx1);
    const int y0 = std::max(gy, mCy0), y1 = std::min(gy + m.h, mCy1);
    if (x1 <= x0 || y1 <= y0) continue;
    MarkWritten_(x0, y0, x1, y1);
    for (int yy = y0; yy < y1; ++yy) {
      auto* row = reinterpret_cast<std::uint32_t*>(mPixels + static_cast<std::ptrdiff_t>(yy) * mStride);
      const std::uint8_t* a = m.alpha.data() + static_cast<std::ptrdiff_t>(yy - gy) * m.w - gx;
      int px = x0;
#if defined(__AVX2__)
      for (; px < x1; px += 4) OverCoverage4(row + px, a + px, std::min(4, x1 - px), src);
#endif
      for (; px < x1; ++px)
        if (const std::uint32_t c = a[px]) {
          const std::uint32_t s = mTextOver[c];
          row[px] = s + MulUn8x4(row[px], 255u - (s >> 24));
        }
    }
  }
}

void IPixelPainter::MarkWritten_(int x0, int y0, int x1, int y1) {
  if (mDirty[2] <= mDirty[0]) {
    // Before the first write: the surface forgets it was clear (a cleared
    // surface would be skipped as a source) and any copy it keeps of itself.
    cairo_surface_mark_dirty_rectangle(static_cast<cairo_surface_t*>(mSurface), x0 - mOffX, y0 - mOffY, x1 - x0,
                                       y1 - y0);
  }
  mDirty[0] = std::min(mDirty[0], x0);
  mDirty[1] = std::min(mDirty[1], y0);
  mDirty[2] = std::max(mDirty[2], x1);
  mDirty[3] = std::max(mDirty[3], y1);
}

void IPixelPainter::Paint_(const IColor& c, const Fixed& o, const Fixed* in) {
  if (c.A <= 0 || o.x1 <= o.x0 || o.y1 <= o.y0) return;
  const int px0 = std::max(mCx0, FloorPixel(o.x0)), px1 = std::min(mCx1, CeilPixel(o.x1));
  const int py0 = std::max(mCy0, FloorPixel(o.y0)), py1 = std::min(mCy1, CeilPixel(o.y1));
  if (px1 <= px0 || py1 <= py0) return;
  MarkWritten_(px0, py0, px1, py1);
  const std::uint32_t src = Premultiplied(c);
  // Along a row the coverage is the same over runs of whole pixels: where
  // the box covers the whole column and the hole none of it (run A), and
  // where both cover the whole column (run B, the hole's inside). Only the
  // columns of the edges between them are worked out pixel by pixel.
  const auto clampX = [&](int x) { return std::clamp(x, px0, px1); };
  const int fullX0 = clampX(CeilPixel(o.x0)), fullX1 = std::max(fullX0, clampX(FloorPixel(o.x1)));
  int aEnd = fullX1, holeX0 = fullX1, holeX1 = fullX1, bEnd = fullX1;
  if (in) {
    aEnd = std::clamp(FloorPixel(in->x0), fullX0, fullX1);
    holeX0 = std::clamp(CeilPixel(in->x0), aEnd, fullX1);
    holeX1 = std::clamp(FloorPixel(in->x1), holeX0, fullX1);
    bEnd = std::clamp(CeilPixel(in->x1), holeX1, fullX1);
  }
  // The edge columns (at most one per edge) and how much of each the box and the hole cover.
  struct Edge {
    int x, outer, inner;
  };
  Edge edgeCols[8];
  int nEdges = 0;
  for (const auto& [from, to] : {std::pair{px0, fullX0}, std::pair{aEnd, holeX0}, std::pair{holeX1, bEnd}, std::pair{fullX1, px1}})
    for (int x = from; x < to && nEdges < 8; ++x)
      edgeCols[nEdges++] = Edge{x, Cover(o.x0, o.x1, x), in ? Cover(in->x0, in->x1, x) : 0};
  for (int y = py0; y < py1; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(mPixels + static_cast<std::ptrdiff_t>(y) * mStride);
    const int coverY = Cover(o.y0, o.y1, y);
    const int innerY = in ? Cover(in->y0, in->y1, y) : 0;
    for (int e = 0; e < nEdges; ++e) {
      const int cov = edgeCols[e].outer * coverY - edgeCols[e].inner * innerY;
      const auto m = static_cast<std::uint32_t>((cov * 255 + 32768) >> 16);
      if (m > 0) Over(row[edgeCols[e].x], m >= 255 ? src : MulUn8x4(src, m));
    }
    const auto run = [&](int from, int to, int cov) {
      if (to <= from) return;
      const auto m = static_cast<std::uint32_t>((cov * 255 + 32768) >> 16);
      if (m == 0) return;
      OverRun(row + from, to - from, m >= 255 ? src : MulUn8x4(src, m));
    };
    run(fullX0, aEnd, coverY * kFixedOne);
    run(holeX0, holeX1, (coverY - innerY) * kFixedOne);
    run(bEnd, fullX1, coverY * kFixedOne);
  }
}

} // namespace iplug::igraphics
