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

// Rounded half away from zero, as llround rounds, without its call.
std::int64_t ToFixed(double v) {
  const double a = std::fabs(v * kFixedOne);
  double r = std::floor(a + 0.5);
  if (r - a > 0.5) r -= 1.0; // a + 0.5 rounded up just below a half
  return static_cast<std::int64_t>(v < 0.0 ? -r : r);
}

// x * a / 255 per channel, rounded as the compositor rounds.
inline std::uint32_t MulUn8x4(std::uint32_t x, std::uint32_t a) {
  std::uint32_t lo = (x & 0x00FF00FFu) * a + 0x00800080u;
  lo = ((lo + ((lo >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t hi = ((x >> 8) & 0x00FF00FFu) * a + 0x00800080u;
  hi = (hi + ((hi >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return hi | lo;
}

#if !defined(__AVX2__)
// A premultiplied source over the pixel (the eight-lane path does this in registers).
inline void Over(std::uint32_t& d, std::uint32_t s) { d = s + MulUn8x4(d, 255u - (s >> 24)); }
#endif

#if defined(__AVX2__)
// x * y / 255 on 16-bit lanes, rounded as the compositor rounds.
inline __m256i MulUn16(__m256i x, __m256i y) {
  // (t + (t >> 8)) >> 8 is (t * 257) >> 16 for every t below 2^16.
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(0x80));
  return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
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

// Columns are worked in groups of eight pixels.
constexpr int kGroup = 8;
// A frame whose hole is this many pixels wide or more is written by its sides and bands.
constexpr int kWideOutline = 64;

#if defined(__AVX2__)
// Four values on 16-bit lanes, for a group: a source and what it keeps of
// the pixel below, for its first four pixels, then for its last four.
struct Lanes {
  __m256i v;
};

// A premultiplied colour (its channels on 16-bit lanes, four pixels' worth)
// under eight masks 0..255 (32-bit lanes), as out[0..3].
inline void SourceLanes(__m256i colour, __m256i masks, Lanes* out) {
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  const __m256i alphas = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6, 7,
                                          14, 15, 14, 15, 14, 15, 14, 15);
  // The eight masks as bytes: pixels 0..3 in the low half, 4..7 in the high.
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(masks, masks), _mm256_setzero_si256());
  for (int half = 0; half < 2; ++half) {
    const __m128i mb = half ? _mm256_extracti128_si256(bytes, 1) : _mm256_castsi256_si128(bytes);
    const __m256i sm = MulUn16(colour, _mm256_cvtepu8_epi16(_mm_shuffle_epi8(mb, spread)));
    out[2 * half].v = sm;
    out[2 * half + 1].v = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(sm, alphas));
  }
}

// The lanes' sources over n (1..8) pixels.
inline void OverLanes(std::uint32_t* d, int n, const Lanes* v) {
  auto* p = reinterpret_cast<int*>(d);
  const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i px = n == kGroup ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)) : _mm256_maskload_epi32(p, lanes);
  const __m256i lo = _mm256_add_epi16(MulUn16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(px)), v[1].v), v[0].v);
  const __m256i hi = _mm256_add_epi16(MulUn16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(px, 1)), v[3].v), v[2].v);
  const __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
  if (n == kGroup)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
  else
    _mm256_maskstore_epi32(p, lanes, out);
}
#endif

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
#if defined(__AVX2__)
  // The glyph in one colour (premultiplied paintedSrc), per row and group
  // of columns: the source and what it keeps below.
  std::uint32_t paintedSrc = 0;
  std::vector<Lanes> painted;
#endif
};

#if defined(__AVX2__)
// The glyph's rows in a colour, as lanes for each group of columns.
void PaintGlyph(GlyphMask& m, std::uint32_t src) {
  const int groups = (m.w + kGroup - 1) / kGroup;
  m.painted.resize(static_cast<std::size_t>(m.h * groups) * 4);
  const __m256i colour = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(src)));
  for (int y = 0; y < m.h; ++y)
    for (int g = 0; g < groups; ++g) {
      std::uint64_t cover = 0;
      std::memcpy(&cover, m.alpha.data() + static_cast<std::ptrdiff_t>(y) * m.w + g * kGroup,
                  static_cast<std::size_t>(std::min(kGroup, m.w - g * kGroup)));
      const __m256i masks = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(cover)));
      SourceLanes(colour, masks, &m.painted[static_cast<std::size_t>(y * groups + g) * 4]);
    }
  m.paintedSrc = src;
}
#endif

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
    if (mMasks.size() >= kMaxMasks) {
      mMasks.clear();
      ++mGeneration;
    }
    auto [it, added] = mMasks.try_emplace(Key{primary, size, scaleX, scaleY, cp});
    if (added) Make_(it->second, font, size, scaleX, scaleY, bytes);
    return it->second;
  }

  // Moves on whenever masks are dropped: what pointed at them is stale.
  std::uint64_t Generation() const { return mGeneration; }

private:
  static constexpr std::size_t kMaxMasks = 16384;
  std::uint64_t mGeneration = 0;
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

// A text as the painter writes it, for a face, size and scale: its width,
// ascent and descent as the editor places text by, and its characters'
// masks in order, each marked where a run of one face starts. Kept per
// text: a zone map writes the same few hundred labels on every frame.
struct LaidOut {
  std::uint64_t generation = 0;
  TextPlace measured;
  struct Glyph {
    const GlyphMask* mask;
    bool runStart;
  };
  std::vector<Glyph> glyphs;
};

class LaidOutTexts {
public:
  static LaidOutTexts& Instance() {
    static LaidOutTexts texts;
    return texts;
  }
  const LaidOut& Of(const IText& text, cairo_font_face_t* primary, double scaleX, double scaleY, const char* str) {
    mKey.clear();
    const float size = text.mSize;
    mKey.append(reinterpret_cast<const char*>(&primary), sizeof(primary));
    mKey.append(reinterpret_cast<const char*>(&size), sizeof(size));
    mKey.append(reinterpret_cast<const char*>(&scaleX), sizeof(scaleX));
    mKey.append(reinterpret_cast<const char*>(&scaleY), sizeof(scaleY));
    mKey.append(text.mFont);
    mKey.push_back('\0');
    mKey.append(str);
    GlyphMasks& masks = GlyphMasks::Instance();
    if (mTexts.size() >= kMaxTexts) mTexts.clear();
    auto [it, added] = mTexts.try_emplace(mKey);
    LaidOut& t = it->second;
    if (!added && t.generation == masks.Generation()) return t;
    // Measured as every text of the editor is placed.
    t.measured = PlaceText(text, size, str, IRECT());
    const auto layOut = [&] {
      t.glyphs.clear();
      const auto* p = reinterpret_cast<const unsigned char*>(str);
      cairo_font_face_t* runFace = nullptr;
      while (*p) {
        std::uint32_t cp = 0;
        const int len = FontCache::DecodeUtf8(p, cp);
        const GlyphMask& m = masks.Of(text.mFont, primary, size, scaleX, scaleY, cp,
                                      std::string_view(reinterpret_cast<const char*>(p), len));
        p += len;
        if (!m.face) continue;
        t.glyphs.push_back({&m, m.face != runFace});
        runFace = m.face;
      }
    };
    const std::uint64_t before = masks.Generation();
    layOut();
    // Masks dropped while laying out leave the first glyphs pointing at
    // nothing; once more, with room for all.
    if (masks.Generation() != before) layOut();
    t.generation = masks.Generation();
    return t;
  }

private:
  static constexpr std::size_t kMaxTexts = 8192;
  std::unordered_map<std::string, LaidOut> mTexts;
  std::string mKey;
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
  if (r.Empty() || c.A <= 0) return;
  Layer fill;
  fill.src = Premultiplied(c);
  fill.outer = ToFixed_(r.L, r.T, r.R, r.B);
  const Fixed& o = fill.outer;
  const auto whole = [](std::int64_t v) { return v % kFixedOne == 0; };
  if (c.A >= 255 && whole(o.x0) && whole(o.y0) && whole(o.x1) && whole(o.y1)) {
    // An opaque box on whole pixels (a background): each pixel it covers is its colour.
    const int x0 = std::max(mCx0, FloorPixel(o.x0)), x1 = std::min(mCx1, FloorPixel(o.x1));
    const int y0 = std::max(mCy0, FloorPixel(o.y0)), y1 = std::min(mCy1, FloorPixel(o.y1));
    if (x1 <= x0 || y1 <= y0) return;
    MarkWritten_(x0, y0, x1, y1);
    for (int y = y0; y < y1; ++y)
      std::fill_n(reinterpret_cast<std::uint32_t*>(mPixels + static_cast<std::ptrdiff_t>(y) * mStride) + x0, x1 - x0,
                  fill.src);
    return;
  }
  Paint_(&fill, 1);
}

IPixelPainter::Layer IPixelPainter::OutlineLayer_(const IColor& c, const IRECT& r, float thickness) const {
  const float h = 0.5f * thickness;
  Layer line;
  line.src = Premultiplied(c);
  line.outer = ToFixed_(r.L - h, r.T - h, r.R + h, r.B + h);
  line.inner = ToFixed_(r.L + h, r.T + h, r.R - h, r.B - h);
  line.hole = line.inner.x1 > line.inner.x0 && line.inner.y1 > line.inner.y0;
  return line;
}

void IPixelPainter::Outline(const IColor& c, const IRECT& r, float thickness) {
  if (!mPixels) {
    mG.DrawRect(c, r, nullptr, thickness);
    return;
  }
  if (r.Empty() || !(thickness > 0.0f) || c.A <= 0) return;
  const Layer line = OutlineLayer_(c, r, thickness);
  const Fixed& in = line.inner;
  const int hx0 = CeilPixel(in.x0), hx1 = FloorPixel(in.x1), hy0 = CeilPixel(in.y0), hy1 = FloorPixel(in.y1);
  if (!line.hole || hx1 - hx0 < kWideOutline || hy1 <= hy0) {
    Paint_(&line, 1);
    return;
  }
  // A wide frame: the pixels wholly inside its hole take nothing, so it is
  // written as its left and right sides and, between them, its top and
  // bottom bands, each pixel once, as one pass over the box writes it.
  const int clip[4] = {mCx0, mCy0, mCx1, mCy1};
  const auto part = [&](int x0, int y0, int x1, int y1) {
    mCx0 = std::max(clip[0], x0);
    mCy0 = std::max(clip[1], y0);
    mCx1 = std::min(clip[2], x1);
    mCy1 = std::min(clip[3], y1);
    if (mCx1 > mCx0 && mCy1 > mCy0) Paint_(&line, 1);
  };
  constexpr int kAll = 1 << 30;
  part(-kAll, -kAll, hx0, kAll);
  part(hx1, -kAll, kAll, kAll);
  part(hx0, -kAll, hx1, hy0);
  part(hx0, hy1, hx1, kAll);
  mCx0 = clip[0];
  mCy0 = clip[1];
  mCx1 = clip[2];
  mCy1 = clip[3];
}

void IPixelPainter::FillAndOutline(const IColor& fill, const IColor& line, const IRECT& r, float thickness) {
  if (!mPixels) {
    mG.FillRect(fill, r);
    mG.DrawRect(line, r, nullptr, thickness);
    return;
  }
  if (r.Empty()) return;
  Layer layers[2];
  int n = 0;
  if (fill.A > 0) {
    layers[n].src = Premultiplied(fill);
    layers[n++].outer = ToFixed_(r.L, r.T, r.R, r.B);
  }
  if (line.A > 0 && thickness > 0.0f) layers[n++] = OutlineLayer_(line, r, thickness);
  Paint_(layers, n);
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
  cairo_font_face_t* primary = fonts.CairoFace(text.mFont);
  if (!primary) return;
  const LaidOut& laid = LaidOutTexts::Instance().Of(text, primary, mSx, mSy, str);
  const TextPlace place = PlaceMeasured(text, laid.measured, bounds);
  const float x = place.x, baseline = place.baseline;
  const std::uint32_t src = Premultiplied(text.mFGColor);
  if (src != mTextSrc) {
    // The colour at every coverage, once per colour.
    mTextSrc = src;
    for (std::uint32_t c = 0; c < 256; ++c) mTextOver[c] = c >= 255 ? src : MulUn8x4(src, c);
  }
  // Cairo keeps the pen where each run of one face starts as a path point, in 1/256 of a pixel.
  const auto onGrid = [](double user, double scale, double offset) {
    return (std::nearbyint((user * scale + offset) * kFixedOne) / kFixedOne - offset) / scale;
  };
  const double y = onGrid(baseline, mSy, mTy);
  double pen = x;
  for (const LaidOut::Glyph& glyph : laid.glyphs) {
    GlyphMask& m = const_cast<GlyphMask&>(*glyph.mask);
    if (glyph.runStart) pen = onGrid(pen, mSx, mTx);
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
#if defined(__AVX2__)
    if (x0 == gx && x1 == gx + m.w) {
      // The whole width inside the clip: each row in groups of eight
      // pixels, the glyph in this colour made once.
      const int groups = (m.w + kGroup - 1) / kGroup;
      if (m.painted.empty() || m.paintedSrc != src) PaintGlyph(m, src);
      for (int yy = y0; yy < y1; ++yy) {
        auto* row = reinterpret_cast<std::uint32_t*>(mPixels + static_cast<std::ptrdiff_t>(yy) * mStride) + gx;
        const Lanes* v = &m.painted[static_cast<std::size_t>((yy - gy) * groups) * 4];
        for (int g = 0; g < groups; ++g, v += 4) OverLanes(row + g * kGroup, std::min(kGroup, m.w - g * kGroup), v);
      }
      continue;
    }
#endif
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

namespace {

constexpr int kMaxLayers = 2;

// Each column's covered 1/256ths, along x, of a layer's box and its hole:
// none outside, all between the edge columns, the edge columns worked out.
void ColumnCover(std::int32_t* out, int x0, int n, std::int64_t lo, std::int64_t hi) {
  std::fill(out, out + n, 0);
  if (hi <= lo) return;
  const int first = std::clamp(FloorPixel(lo) - x0, 0, n), last = std::clamp(CeilPixel(hi) - x0, first, n);
  const int full0 = std::clamp(CeilPixel(lo) - x0, first, last), full1 = std::clamp(FloorPixel(hi) - x0, full0, last);
  std::fill(out + full0, out + full1, kFixedOne);
  for (int x = first; x < full0; ++x) out[x] = Cover(lo, hi, x0 + x);
  for (int x = full1; x < last; ++x) out[x] = Cover(lo, hi, x0 + x);
}

// What the rows of one kind do to each group of columns.
// A layer over a group: covers none of it, blends over it, or covers all of it opaque.
enum : std::uint8_t { kUnused = 0, kBlend = 1, kReplace = 2 };

struct PaintScratch {
  // Per layer: the box's and the hole's column cover.
  std::vector<std::int32_t> outer[kMaxLayers], inner[kMaxLayers];
#if defined(__AVX2__)
  // Per layer and group: the source and what it keeps of the pixel below.
  std::vector<Lanes> src[kMaxLayers];
#else
  std::vector<std::uint32_t> src[kMaxLayers];
#endif
  std::vector<std::uint8_t> use[kMaxLayers];
};

PaintScratch& Scratch() {
  thread_local PaintScratch scratch;
  return scratch;
}

} // namespace

void IPixelPainter::Paint_(const Layer* given, int n) {
  // The layers that reach a pixel of the clip, and the pixels they reach together.
  Layer layers[kMaxLayers];
  int count = 0;
  int x0 = mCx1, y0 = mCy1, x1 = mCx0, y1 = mCy0;
  for (int i = 0; i < n && count < kMaxLayers; ++i) {
    const Fixed& o = given[i].outer;
    if (o.x1 <= o.x0 || o.y1 <= o.y0) continue;
    const int px0 = std::max(mCx0, FloorPixel(o.x0)), px1 = std::min(mCx1, CeilPixel(o.x1));
    const int py0 = std::max(mCy0, FloorPixel(o.y0)), py1 = std::min(mCy1, CeilPixel(o.y1));
    if (px1 <= px0 || py1 <= py0) continue;
    layers[count++] = given[i];
    x0 = std::min(x0, px0);
    x1 = std::max(x1, px1);
    y0 = std::min(y0, py0);
    y1 = std::max(y1, py1);
  }
  if (count == 0) return;
  MarkWritten_(x0, y0, x1, y1);
  const int w = x1 - x0, groups = (w + kGroup - 1) / kGroup, padded = groups * kGroup;
  PaintScratch& s = Scratch();
  const std::int64_t right = std::int64_t{x1} * kFixedOne;
  for (int l = 0; l < count; ++l) {
    const Layer& layer = layers[l];
    s.outer[l].resize(static_cast<std::size_t>(padded));
    s.inner[l].resize(static_cast<std::size_t>(padded));
    ColumnCover(s.outer[l].data(), x0, padded, layer.outer.x0, std::min(layer.outer.x1, right));
    ColumnCover(s.inner[l].data(), x0, padded, layer.hole ? layer.inner.x0 : 0,
                layer.hole ? std::min(layer.inner.x1, right) : 0);
    s.use[l].resize(static_cast<std::size_t>(groups));
#if defined(__AVX2__)
    s.src[l].resize(static_cast<std::size_t>(groups) * 4);
#else
    s.src[l].resize(static_cast<std::size_t>(padded));
#endif
  }
  // A pixel's cover is the box's less the hole's, the product of the
  // column's and the row's. Between the rows where an edge of a box or a
  // hole lies the rows are of one kind (the same cover along y in every
  // layer) and share what they do per column.
  int cuts[2 + 8 * kMaxLayers];
  int nCuts = 0;
  cuts[nCuts++] = y0;
  cuts[nCuts++] = y1;
  for (int l = 0; l < count; ++l)
    for (const Fixed* f : {&layers[l].outer, layers[l].hole ? &layers[l].inner : nullptr}) {
      if (!f) continue;
      for (const int c : {FloorPixel(f->y0), CeilPixel(f->y0), FloorPixel(f->y1), CeilPixel(f->y1)})
        if (c > y0 && c < y1) cuts[nCuts++] = c;
    }
  // A handful: sorted by insertion.
  for (int i = 1; i < nCuts; ++i)
    for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) std::swap(cuts[j - 1], cuts[j]);
  nCuts = static_cast<int>(std::unique(cuts, cuts + nCuts) - cuts);
#if defined(__AVX2__)
  const int left = w - (groups - 1) * kGroup;
  const __m256i lastLanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
#endif
  // Each layer's row cover its groups were last worked out for.
  int made[kMaxLayers][2] = {{-1, -1}, {-1, -1}};
  for (int k = 0; k + 1 < nCuts; ++k) {
    const int from = cuts[k], to = cuts[k + 1];
    for (int l = 0; l < count; ++l) {
      const std::int32_t* co = s.outer[l].data();
      const std::int32_t* ci = s.inner[l].data();
      const int cyO = Cover(layers[l].outer.y0, layers[l].outer.y1, from);
      const int cyI = layers[l].hole ? Cover(layers[l].inner.y0, layers[l].inner.y1, from) : 0;
      if (made[l][0] == cyO && made[l][1] == cyI) continue;
      made[l][0] = cyO;
      made[l][1] = cyI;
      std::uint8_t* use = s.use[l].data();
      if (cyO == 0) {
        // Rows above or below the layer.
        std::fill(use, use + groups, kUnused);
        continue;
      }
#if defined(__AVX2__)
      const __m256i yo = _mm256_set1_epi32(cyO), yi = _mm256_set1_epi32(cyI);
      const __m256i src = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(layers[l].src)));
      const bool opaque = (layers[l].src >> 24) == 255u;
      const __m256i all = _mm256_set1_epi32(255);
      for (int g = 0; g < groups; ++g) {
        const __m256i cov =
            _mm256_sub_epi32(_mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(co + g * kGroup)), yo),
                             _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ci + g * kGroup)), yi));
        // (cover * 255 + 2^15) >> 16: the share of 255, as the compositor rounds a mask.
        const __m256i m = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(cov, _mm256_set1_epi32(255)), _mm256_set1_epi32(32768)), 16);
        if (_mm256_testz_si256(m, m)) {
          use[g] = kUnused;
          continue;
        }
        use[g] = opaque && _mm256_movemask_epi8(_mm256_cmpeq_epi32(m, all)) == -1 ? kReplace : kBlend;
        SourceLanes(src, m, &s.src[l][static_cast<std::size_t>(g) * 4]);
      }
#else
      for (int g = 0; g < groups; ++g) {
        bool any = false;
        for (int x = g * kGroup; x < (g + 1) * kGroup; ++x) {
          const auto m = static_cast<std::uint32_t>(((co[x] * cyO - ci[x] * cyI) * 255 + 32768) >> 16);
          s.src[l][static_cast<std::size_t>(x)] = m == 0 ? 0u : m >= 255 ? layers[l].src : MulUn8x4(layers[l].src, m);
          any = any || m > 0;
        }
        use[g] = any ? kBlend : kUnused;
      }
#endif
    }
    const std::uint8_t* use0 = s.use[0].data();
    const std::uint8_t* use1 = count > 1 ? s.use[1].data() : nullptr;
#if defined(__AVX2__)
    const Lanes* src0 = s.src[0].data();
    const Lanes* src1 = count > 1 ? s.src[1].data() : nullptr;
#endif
    for (int y = from; y < to; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(mPixels + static_cast<std::ptrdiff_t>(y) * mStride) + x0;
      for (int g = 0; g < groups; ++g) {
        const std::uint8_t a = use0[g], b = use1 ? use1[g] : std::uint8_t{kUnused};
        if ((a | b) == kUnused) continue;
        std::uint32_t* d = row + g * kGroup;
#if defined(__AVX2__)
        const bool last = g == groups - 1 && left < kGroup;
        auto* p = reinterpret_cast<int*>(d);
        const Lanes* v0 = src0 + 4 * g;
        __m256i lo, hi;
        // Under an opaque layer that covers the whole group the pixels are
        // its colour, whatever was there.
        if (b == kReplace || a == kReplace) {
          const Lanes* v = b == kReplace ? src1 + 4 * g : v0;
          lo = v[0].v;
          hi = v[2].v;
        } else {
          const __m256i px = last ? _mm256_maskload_epi32(p, lastLanes) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
          lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(px));
          hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(px, 1));
          if (a == kBlend) {
            lo = _mm256_add_epi16(MulUn16(lo, v0[1].v), v0[0].v);
            hi = _mm256_add_epi16(MulUn16(hi, v0[3].v), v0[2].v);
          }
        }
        if (b == kBlend) {
          const Lanes* v1 = src1 + 4 * g;
          lo = _mm256_add_epi16(MulUn16(lo, v1[1].v), v1[0].v);
          hi = _mm256_add_epi16(MulUn16(hi, v1[3].v), v1[2].v);
        }
        const __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        if (last)
          _mm256_maskstore_epi32(p, lastLanes, out);
        else
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
#else
        const int lanes = std::min(kGroup, w - g * kGroup);
        for (int l = 0; l < count; ++l)
          for (int x = 0; x < lanes; ++x)
            if (const std::uint32_t sx = s.src[l][static_cast<std::size_t>(g * kGroup + x)]) Over(d[x], sx);
#endif
      }
    }
  }
}

} // namespace iplug::igraphics
