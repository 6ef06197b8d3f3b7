#pragma once
// Faces for the editor's text, loaded once per process through FreeType and
// drawn with Cairo. Every text is split into runs by which face holds its
// glyphs: the requested face first, DejaVu Sans for what it lacks (arrows,
// triangles, notes). Used on the UI thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace iplug::igraphics {

class FontCache {
public:
  static constexpr const char* kFallbackFontFile = "DejaVuSans.ttf";

  static FontCache& Instance();

  // Loads a face from resources/fonts (or an absolute path) under an id;
  // true when it is (or already was) loaded.
  bool Load(const std::string& id, const std::string& fileName);
  bool Has(const std::string& id) const { return mFaces.count(id) != 0; }
  // Advance width of the text at the size. Widths are kept: the pages
  // measure the same few hundred labels on every frame.
  float Measure(const std::string& id, float size, const char* utf8);
  // Ascent and descent (positive) of the face at the size.
  void Extents(const std::string& id, float size, float& ascent, float& descent);
  // Draws the text with its baseline starting at (x, y); with outlines it fills the glyphs' exact
  // outlines instead of hinted glyph images, which keeps small text
  // evenly spaced when the surface is drawn below design size.
  void Show(cairo_t* cr, const std::string& id, float size, float x, float y, const char* utf8, bool outlines = false);
  // Decodes one UTF-8 sequence; returns its length (at least 1) and the
  // code point (U+FFFD for a broken sequence).
  static int DecodeUtf8(const unsigned char* s, std::uint32_t& cp);
  // The text's runs by face, as Show draws them: fn(face, run) for each.
  void ForEachRun(const std::string& id, const char* utf8,
                  const std::function<void(cairo_font_face_t* face, const std::string& run)>& fn);
  // The face loaded under the id (the fallback face when there is none).
  cairo_font_face_t* CairoFace(const std::string& id) {
    const Face* f = FaceFor_(id);
    return f ? f->cairo : nullptr;
  }
  // The face at the size under a device scale, with the options Show draws
  // with; kept by the cache until the next call (not to be destroyed by the caller).
  cairo_scaled_font_t* ScaledFont(cairo_font_face_t* face, float size, double scaleX, double scaleY);

private:
  struct Face {
    void* ft = nullptr; // FT_Face
    cairo_font_face_t* cairo = nullptr;
  };
  FontCache();
  ~FontCache() = default;
  const Face* FaceFor_(const std::string& id);
  bool LoadFace_(const std::string& path, Face& out);
  // Calls fn(face, run text) for each run of the text.
  template <class Fn>
  void ForRuns_(const std::string& id, const char* utf8, Fn&& fn);

  // Kept widths by font, size and text; dropped whole when full.
  static constexpr std::size_t kMaxKeptWidths = 8192;
  std::unordered_map<std::string, float> mWidths;
  std::string mWidthKey;
  // Kept ascent and descent by font and size.
  std::map<std::pair<std::string, float>, std::pair<float, float>> mExtents;

  // Scaled fonts by face, size and device scale; dropped whole when full.
  static constexpr std::size_t kMaxScaledFonts = 256;
  std::map<std::tuple<cairo_font_face_t*, float, double, double>, cairo_scaled_font_t*> mScaled;

  void* mLibrary = nullptr; // FT_Library
  std::map<std::string, Face> mFaces;
  Face mFallback;
  cairo_t* mScratch = nullptr;
};

} // namespace iplug::igraphics
