/*
 * Turns a font id and UTF-8 text into measured or drawn Cairo text. Measure, Show and ForEachRun
 * all go through ForRuns_, which resolves the id with FaceFor_, decodes characters with Utf8At and
 * hands out stretches that share one face. FaceFor_ loads a missing face on demand and otherwise
 * settles for the fallback opened in the constructor. Widths, extents and scaled fonts are kept in
 * maps. Measuring sets font and size on one shared scratch context, so calls must not overlap.
 */
#include "framework/graphics/FontCache.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>

namespace iplug::igraphics {

namespace {

// Cairo identifies user data by the address of this object, so its contents do not matter.
const cairo_user_data_key_t kFaceKey{};

// Unhinted metrics: cairo's default on image surfaces rounds every glyph
// advance to a whole device pixel, which spaces small text unevenly and makes
// a width measured at one scale differ from the one drawn at another.
const cairo_font_options_t* TextOptions() {
  // Made on first use and kept for the life of the process. Measuring, drawing and scaled fonts
  // share it so that their widths agree.
  static cairo_font_options_t* const options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    return o;
  }();
  return options;
}

void DoneFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

std::string FontPath(const std::string& fileName) {
  if (!fileName.empty() && fileName[0] == '/') return fileName;
  return std::string(CORVALITH_RESOURCES_DIR) + "/fonts/" + fileName;
}

constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// One character; a malformed sequence (a stray continuation byte, a cut or
// overlong sequence, a surrogate, past U+10FFFF) reads as U+FFFD.
int Utf8At(const unsigned char* s, std::uint32_t& cp) {
  const unsigned char c = s[0];
  int len = 1;
  // The smallest code point that needs this many bytes; a lower result means an overlong form. C0
  // 80 decodes to 0, below 0x80, and so becomes U+FFFD.
  std::uint32_t least = 0;
  if (c >= 0xF8) {
    cp = kReplacement;
    return 1;
  } else if (c >= 0xF0) {
    len = 4;
    cp = c & 0x07u;
    least = 0x10000;
  } else if (c >= 0xE0) {
    len = 3;
    cp = c & 0x0Fu;
    least = 0x800;
  } else if (c >= 0xC0) {
    len = 2;
    cp = c & 0x1Fu;
    least = 0x80;
  } else {
    cp = c < 0x80 ? c : kReplacement;
    return 1;
  }
  for (int i = 1; i < len; ++i) {
    // The terminating NUL fails this test too, so a sequence cut off by the end of the text is not
    // read past it. Returning i leaves the offending byte to start the next character.
    if ((s[i] & 0xC0u) != 0x80u) {
      cp = kReplacement;
      return i;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (s[i] & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  return len;
}

} // namespace

FontCache& FontCache::Instance() {
  static FontCache cache;
  return cache;
}

FontCache::FontCache() {
  FT_Library lib = nullptr;
  // If FreeType fails to start, mLibrary stays null, LoadFace_ returns false and texts measure 0.
  if (FT_Init_FreeType(&lib) == 0) mLibrary = lib;
  LoadFace_(FontPath(kFallbackFontFile), mFallback);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  mScratch = cairo_create(s);
  cairo_surface_destroy(s);
  cairo_set_font_options(mScratch, TextOptions());
}

bool FontCache::LoadFace_(const std::string& path, Face& out) {
  if (!mLibrary) return false;
  FT_Face face = nullptr;
  if (FT_New_Face(static_cast<FT_Library>(mLibrary), path.c_str(), 0, &face) != 0) return false;
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  // Ties the FreeType face's life to the Cairo face: DoneFace runs when Cairo frees the latter. If
  // the tie fails both are released here, the Cairo face first because it still refers to the
  // other.
  if (cairo_font_face_set_user_data(cf, &kFaceKey, face, DoneFace) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cf);
    FT_Done_Face(face);
    return false;
  }
  out.ft = face;
  out.cairo = cf;
  return true;
}

bool FontCache::Load(const std::string& id, const std::string& fileName) {
  // An id keeps its first file; a later call with another name changes nothing.
  if (Has(id)) return true;
  Face f;
  if (!LoadFace_(FontPath(fileName), f)) return false;
  mFaces[id] = f;
  // A text measured before its face was loaded was measured in the fallback.
  mWidths.clear();
  mExtents.clear();
  return true;
}

// The returned pointer survives later loads because std::map does not move its elements. Null only
// when neither the id nor the fallback has a face.
const FontCache::Face* FontCache::FaceFor_(const std::string& id) {
  auto it = mFaces.find(id);
  if (it == mFaces.end() && Load(id, id + ".ttf")) it = mFaces.find(id);
  if (it != mFaces.end()) return &it->second;
  return mFallback.cairo ? &mFallback : nullptr;
}

template <class Fn>
void FontCache::ForRuns_(const std::string& id, const char* utf8, Fn&& fn) {
  const Face* primary = FaceFor_(id);
  if (!primary || !utf8) return;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  std::string run;
  const Face* runFace = nullptr;
  while (*s) {
    std::uint32_t cp = 0;
    int len = Utf8At(s, cp);
    const Face* face = primary;
    // Switches only when the fallback really has the glyph; a character both faces lack stays with
    // the primary one. A letter, an arrow the primary lacks and another letter give three runs.
    if (primary != &mFallback && mFallback.cairo &&
        FT_Get_Char_Index(static_cast<FT_Face>(primary->ft), cp) == 0 &&
        FT_Get_Char_Index(static_cast<FT_Face>(mFallback.ft), cp) != 0)
      face = &mFallback;
    if (face != runFace && !run.empty()) {
      fn(*runFace, run);
      run.clear();
    }
    runFace = face;
    // Cairo puts its context in error on a malformed string, which ends all later drawing on it.
    if (cp == kReplacement) run.append(kReplacementUtf8);
    else run.append(reinterpret_cast<const char*>(s), static_cast<std::size_t>(len));
    s += len;
  }
  if (!run.empty()) fn(*runFace, run);
}

float FontCache::Measure(const std::string& id, float size, const char* utf8) {
  if (!utf8) return 0.0f;
  // The key is the id, a NUL, the raw bytes of the size, then the text. The NUL keeps the id apart
  // from the size, and reusing the member string saves building a new one per lookup.
  mWidthKey.assign(id);
  mWidthKey.push_back('\0');
  mWidthKey.append(reinterpret_cast<const char*>(&size), sizeof(size));
  mWidthKey.append(utf8);
  if (auto it = mWidths.find(mWidthKey); it != mWidths.end()) return it->second;
  double width = 0.0;
  ForRuns_(id, utf8, [&](const Face& f, const std::string& run) {
    cairo_set_font_face(mScratch, f.cairo);
    cairo_set_font_size(mScratch, size);
    cairo_text_extents_t e;
    cairo_text_extents(mScratch, run.c_str(), &e);
    width += e.x_advance;
  });
  // Emptied before the insert, so the map never holds more than kMaxKeptWidths.
  if (mWidths.size() >= kMaxKeptWidths) mWidths.clear();
  mWidths.emplace(mWidthKey, static_cast<float>(width));
  return static_cast<float>(width);
}

void FontCache::Extents(const std::string& id, float size, float& ascent, float& descent) {
  ascent = descent = 0.0f;
  const auto key = std::make_pair(id, size);
  if (auto it = mExtents.find(key); it != mExtents.end()) {
    ascent = it->second.first;
    descent = it->second.second;
    return;
  }
  const Face* f = FaceFor_(id);
  if (!f) return;
  cairo_set_font_face(mScratch, f->cairo);
  cairo_set_font_size(mScratch, size);
  cairo_font_extents_t e;
  cairo_font_extents(mScratch, &e);
  ascent = static_cast<float>(e.ascent);
  descent = static_cast<float>(e.descent);
  mExtents.emplace(key, std::make_pair(ascent, descent));
}

void FontCache::Show(cairo_t* cr, const std::string& id, float size, float x, float y, const char* utf8,
                     bool outlines) {
  double pen = x;
  cairo_set_font_options(cr, TextOptions());
  ForRuns_(id, utf8, [&](const Face& f, const std::string& run) {
    cairo_set_font_face(cr, f.cairo);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, pen, y);
    if (outlines) {
      cairo_text_path(cr, run.c_str());
    } else {
      cairo_show_text(cr, run.c_str());
    }
    double nx = 0.0, ny = 0.0;
    // The pen is read before cairo_fill, which clears the path and with it the current point. The
    // next run starts where this one's advance ended.
    cairo_get_current_point(cr, &nx, &ny);
    pen = nx;
    if (outlines) cairo_fill(cr);
  });
}

int FontCache::DecodeUtf8(const unsigned char* s, std::uint32_t& cp) { return Utf8At(s, cp); }

void FontCache::ForEachRun(const std::string& id, const char* utf8,
                           const std::function<void(cairo_font_face_t* face, const std::string& run)>& fn) {
  ForRuns_(id, utf8, [&](const Face& f, const std::string& run) { fn(f.cairo, run); });
}

cairo_scaled_font_t* FontCache::ScaledFont(cairo_font_face_t* face, float size, double scaleX, double scaleY) {
  const auto key = std::make_tuple(face, size, scaleX, scaleY);
  if (auto it = mScaled.find(key); it != mScaled.end()) return it->second;
  // Destroying the fonts here ends the pointers handed out earlier, unless a caller took a
  // reference of its own.
  if (mScaled.size() >= kMaxScaledFonts) {
    for (auto& [k, font] : mScaled) cairo_scaled_font_destroy(font);
    mScaled.clear();
  }
  cairo_matrix_t font, ctm;
  cairo_matrix_init_scale(&font, size, size);
  cairo_matrix_init_scale(&ctm, scaleX, scaleY);
  cairo_scaled_font_t* sf = cairo_scaled_font_create(face, &font, &ctm, TextOptions());
  if (cairo_scaled_font_status(sf) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(sf);
    return nullptr;
  }
  mScaled.emplace(key, sf);
  return sf;
}

} // namespace iplug::igraphics
