#pragma once
// Faces for the editor's text, loaded once per process through FreeType and
// drawn with Cairo. Every text is split into runs by which face holds its
// glyphs: the requested face first, DejaVu Sans for what it lacks (arrows,
// triangles, notes). Used on the UI thread only.
#include <map>
#include <string>
#include <unordered_map>

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;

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

  void* mLibrary = nullptr; // FT_Library
  std::map<std::string, Face> mFaces;
  Face mFallback;
  cairo_t* mScratch = nullptr;
};

} // namespace iplug::igraphics
