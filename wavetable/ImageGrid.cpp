#include "wavetable/ImageGrid.h"

#include "framework/plugin/ReadFile.h"

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string_view>
#include <cctype>

#include "wavetable/SvgPath.h"
#include "framework/platform/AsciiText.h"

namespace vxwt {

namespace {

constexpr int kMinSide = 2;
constexpr double kDpi = 96.0;

bool endsWithSvg(const std::string& path) { return vxascii::lowered(path).ends_with(".svg"); }

// The points a path of cubic segments holds for path data: its start, and
// three (two control points and the end) for every segment, a line or the
// closing line as much as a curve. An arc counts the quarter turns that can
// draw it: two up to half a turn, four beyond.
std::size_t pathDataPoints(const std::string& d) {
  std::size_t points = 0, pos = 0;
  char cmd = 0;
  bool startsPath = false;
  while (pos < d.size()) {
    const char c = d[pos];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      ++pos;
      cmd = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      startsPath = cmd == 'M';
      if (cmd == 'Z') points += 3;
      continue;
    }
    const int n = svgNumbersOf(cmd);
    float v[7] = {};
    int read = 0;
    while (read < n && svgParseFloat(d, pos, v[read])) ++read;
    if (read < n || n == 0) {
      // No number where one belongs: the character is passed over.
      if (read == 0) ++pos;
      continue;
    }
    if (startsPath) points += 1;
    else if (cmd == 'A') points += v[3] != 0.0f ? 12 : 6;
    else points += 3;
    startsPath = false;
  }
  return points;
}

// The value of an attribute of the tag text [from, to), or none.
std::optional<std::string> attribute(const std::string& text, std::size_t from, std::size_t to, std::string_view name) {
  std::size_t at = from;
  while (at < to) {
    while (at < to && !std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
    const std::size_t nameStart = at;
    while (at < to && text[at] != '=' && !std::isspace(static_cast<unsigned char>(text[at])) && text[at] != '>') ++at;
    const std::string_view key(text.data() + nameStart, at - nameStart);
    while (at < to && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= to || text[at] != '=') continue;
    ++at;
    while (at < to && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= to || (text[at] != '"' && text[at] != '\'')) continue;
    const std::size_t close = text.find(text[at], at + 1);
    if (close == std::string::npos || close > to) return std::nullopt;
    if (key == name) return text.substr(at + 1, close - at - 1);
    at = close + 1;
  }
  return std::nullopt;
}

// Points of every shape of the drawing, each shape drawn as a path of cubic
// segments: a rectangle four sides (and four rounded corners), a circle or
// an ellipse four quarter turns, a polyline its points joined, a polygon
// closed. Counting stops once past the limit.
std::size_t svgPointCount(const std::string& text) {
  std::size_t total = 0, at = 0;
  while (total <= kSvgMaxPathPoints && (at = text.find('<', at)) != std::string::npos) {
    if (text.compare(at, 4, "<!--") == 0) {
      at = text.find("-->", at);
      if (at == std::string::npos) break;
      continue;
    }
    std::size_t nameEnd = ++at;
    while (nameEnd < text.size() && (std::isalnum(static_cast<unsigned char>(text[nameEnd])) || text[nameEnd] == ':'))
      ++nameEnd;
    std::string name = text.substr(at, nameEnd - at);
    if (const std::size_t colon = name.rfind(':'); colon != std::string::npos) name.erase(0, colon + 1);
    // The tag ends at the first '>' outside a quoted value.
    std::size_t end = nameEnd;
    for (char quote = 0; end < text.size() && (quote || text[end] != '>'); ++end)
      if (quote ? text[end] == quote : (text[end] == '"' || text[end] == '\''))
        quote = quote ? 0 : text[end];
    auto numbers = [&](std::string_view key) {
      std::size_t count = 0, pos = 0;
      const std::string v = attribute(text, nameEnd, end, key).value_or("");
      float x = 0.0f;
      while (pos < v.size())
        if (svgParseFloat(v, pos, x)) ++count;
        else ++pos;
      return count;
    };
    if (name == "path") {
      total += pathDataPoints(attribute(text, nameEnd, end, "d").value_or(""));
    } else if (name == "rect") {
      total += attribute(text, nameEnd, end, "rx") || attribute(text, nameEnd, end, "ry") ? 25 : 13;
    } else if (name == "circle" || name == "ellipse") {
      total += 13;
    } else if (name == "line") {
      total += 4;
    } else if (name == "polyline" || name == "polygon") {
      const std::size_t n = numbers("points") / 2;
      if (n >= 2) total += 1 + 3 * (n - 1) + (name == "polygon" ? 3 : 0);
    }
    at = end;
  }
  return total;
}

float bilinear(const std::vector<float>& g, int w, int h, int ch, int c, double x, double y) {
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const double fx = x - x0, fy = y - y0;
  auto p = [&](int px, int py) { return static_cast<double>(g[(static_cast<std::size_t>(py) * w + px) * ch + c]); };
  return static_cast<float>((1 - fy) * (p(x0, y0) + fx * (p(x1, y0) - p(x0, y0))) +
                            fy * (p(x0, y1) + fx * (p(x1, y1) - p(x0, y1))));
}

bool fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// Whether the pixels a header promises can lie in the bytes given: the
// decoder reads past the end of a file as black, so a few bytes claiming
// millions of pixels would cost hundreds of megabytes and seconds before
// they are known to hold nothing. Uncompressed bitmaps, TGA, PNM and PSD
// pictures are held to their own layouts (rows, pixels, planes, run
// packets); other files pass here and are held to the pixels-per-byte bound.
struct Bytes {
  const std::vector<std::uint8_t>& b;
  std::uint32_t le16(std::size_t o) const { return o + 2 <= b.size() ? b[o] | b[o + 1] << 8 : 0; }
  std::uint32_t le32(std::size_t o) const { return le16(o) | le16(o + 2) << 16; }
  std::uint32_t be16(std::size_t o) const { return o + 2 <= b.size() ? b[o] << 8 | b[o + 1] : 0; }
  std::uint32_t be32(std::size_t o) const { return be16(o) << 16 | be16(o + 2); }
  // The bytes from `at` to the end, 0 when `at` lies past it.
  std::int64_t after(std::int64_t at) const { return std::max<std::int64_t>(static_cast<std::int64_t>(b.size()) - at, 0); }
};

bool bitmapRowsInFile(const Bytes& f, std::int64_t w, std::int64_t h) {
  const std::uint32_t offset = f.le32(10), header = f.le32(14);
  std::int64_t bits = 0;
  std::uint32_t compression = 0;
  if (header == 12) {
    bits = f.le16(24);
  } else {
    if (f.b.size() < 34) return false;
    bits = f.le16(28);
    compression = f.le32(30);
  }
  constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
  if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields) return true;
  const std::int64_t rowBytes = (w * bits + 31) / 32 * 4;
  return rowBytes * h <= f.after(offset);
}

// An uncompressed TGA holds its pixels whole after the header, the file's
// note and the palette (after the bytes it says to skip); a run-length one at most 128 pixels in a packet of
// one header byte and one pixel.
bool tgaPixelsInFile(const Bytes& f, std::int64_t pixels) {
  const std::int64_t note = f.b[0], paletteSkip = f.le16(3), paletteEntries = f.le16(5), paletteBits = f.b[7];
  const bool mapped = f.b[1] == 1, runs = f.b[2] >= 8;
  const std::int64_t pixelBytes = (f.b[16] + 7) / 8;
  const std::int64_t palette = mapped ? paletteSkip + paletteEntries * ((paletteBits + 7) / 8) : 0;
  const std::int64_t data = f.after(18 + note + palette);
  if (pixelBytes <= 0) return false;
  return runs ? pixels <= data / (1 + pixelBytes) * 128 : pixels * pixelBytes <= data;
}

// A binary PNM: a header of whitespace- and comment-separated numbers, one
// whitespace byte, then every pixel's channels, two bytes each past 255.
bool pnmPixelsInFile(const Bytes& f, std::int64_t pixels) {
  const std::vector<std::uint8_t>& b = f.b;
  std::size_t at = 2;
  std::int64_t numbers[3] = {0, 0, 0};
  for (std::int64_t& n : numbers) {
    for (;;) {
      while (at < b.size() && (b[at] == ' ' || (b[at] >= '\t' && b[at] <= '\r'))) ++at;
      if (at >= b.size() || b[at] != '#') break;
      while (at < b.size() && b[at] != '\n' && b[at] != '\r') ++at;
    }
    if (at >= b.size() || b[at] < '0' || b[at] > '9') return false;
    while (at < b.size() && b[at] >= '0' && b[at] <= '9' && n < (1 << 24)) n = n * 10 + (b[at++] - '0');
  }
  const std::int64_t channels = b[1] == '6' ? 3 : 1, sampleBytes = numbers[2] > 255 ? 2 : 1;
  return pixels * channels * sampleBytes <= f.after(static_cast<std::int64_t>(at) + 1);
}

// A PSD: the header, three sections that give their lengths, the
// compression word, then up to four planes the decoder reads, raw or in
// PackBits runs (at most 128 bytes from two) after a table of two bytes a
// row for every channel.
bool psdPixelsInFile(const Bytes& f, std::int64_t pixels) {
  std::int64_t at = 26;
  for (int section = 0; section < 3; ++section) at += 4 + static_cast<std::int64_t>(f.be32(static_cast<std::size_t>(at)));
  const std::uint32_t compression = f.be16(static_cast<std::size_t>(at));
  at += 2;
  const std::int64_t channels = f.be16(12), height = f.be32(14), planes = std::min<std::int64_t>(channels, 4);
  const std::int64_t sampleBytes = f.be16(22) == 16 ? 2 : 1;
  if (compression == 0) return pixels * planes * sampleBytes <= f.after(at);
  return pixels * planes <= (f.after(at + 2 * height * channels) / 2) * 128;
}

bool pixelsInFile(const std::vector<std::uint8_t>& b, int width, int height) {
  const Bytes f{b};
  const std::int64_t w = width, h = height, pixels = w * h;
  if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') return bitmapRowsInFile(f, w, h);
  if (b.size() >= 26 && b[0] == '8' && b[1] == 'B' && b[2] == 'P' && b[3] == 'S') return psdPixelsInFile(f, pixels);
  if (b.size() >= 3 && b[0] == 'P' && (b[1] == '5' || b[1] == '6')) return pnmPixelsInFile(f, pixels);
  // No other format the decoder reads has 0 or 1 in its second byte, where a
  // TGA keeps its colour-map type.
  if (b.size() >= 18 && b[1] <= 1) return tgaPixelsInFile(f, pixels);
  return true;
}

// Decodes a picture into a pixel grid of `channels` (1 brightness, 3 colour) values in 0..1.
bool decodePixels(const std::string& path, int channels, std::vector<float>& grid, int& w, int& h, std::string* why) {
  if (path.empty()) return fail(why, "no file named");
  if (endsWithSvg(path)) {
    std::vector<std::uint8_t> px;
    if (!rasterizeSvg(path, w, h, channels, px)) return fail(why, "the drawing cannot be read or has no size");
    grid.resize(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) grid[i] = static_cast<float>(px[i]) / 255.0f;
    return true;
  }
  std::vector<std::uint8_t> bytes;
  if (!readFileAll(path, bytes)) return fail(why, "the file cannot be read, is empty or is larger than 1 GiB");
  int comp = 0;
  const int len = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
  if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp)) return fail(why, "not a picture of a kind this reads");
  const std::int64_t pixels = static_cast<std::int64_t>(w) * h;
  if (w <= 0 || h <= 0) return fail(why, "the picture's size cannot be read");
  if (pixels > kMaxPixels) return fail(why, "the picture has more than 33,554,432 pixels");
  if (pixels > static_cast<std::int64_t>(bytes.size()) * kMaxPixelsPerByte || !pixelsInFile(bytes, w, h))
    return fail(why, "the picture's pixels are not in the file");
  const int want = channels == 1 ? 2 : 4;
  stbi_uc* px = stbi_load_from_memory(bytes.data(), len, &w, &h, &comp, want);
  if (!px) return fail(why, "the picture's data is damaged");
  if (w < kMinSide || h < kMinSide) {
    stbi_image_free(px);
    return fail(why, "the picture is narrower or lower than 2 pixels");
  }
  grid.resize(static_cast<std::size_t>(w) * h * channels);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    const stbi_uc* p = px + i * want;
    const float a = p[want - 1] / 255.0f;
    for (int c = 0; c < channels; ++c) grid[i * channels + c] = a * (p[c] / 255.0f);
  }
  stbi_image_free(px);
  return true;
}

// librsvg, and the GLib, Pango and ICU it brings (some thirty libraries), is
// loaded at the first drawing read instead of with the program: linked, the
// dynamic linker mapped and relocated all of it at every start, for an
// import that most sessions never make.
struct Rsvg {
  decltype(&rsvg_handle_new_from_data) newFromData = nullptr;
  decltype(&rsvg_handle_set_dpi) setDpi = nullptr;
  decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsicSize = nullptr;
  decltype(&rsvg_handle_get_intrinsic_dimensions) intrinsicDimensions = nullptr;
  decltype(&rsvg_handle_get_geometry_for_layer) layerGeometry = nullptr;
  decltype(&rsvg_handle_render_document) renderDocument = nullptr;
  decltype(&g_object_unref) unref = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  bool loaded = false;
};

template <typename F>
bool bind(void* lib, const char* name, F& to) {
  to = reinterpret_cast<F>(dlsym(lib, name));
  return to != nullptr;
}

const Rsvg& rsvg() {
  static const Rsvg api = [] {
    Rsvg a;
    // Kept open for the rest of the run: GLib's types cannot be unloaded.
    void* lib = dlopen(CORVALITH_RSVG_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return a;
    a.loaded = bind(lib, "rsvg_handle_new_from_data", a.newFromData) && bind(lib, "rsvg_handle_set_dpi", a.setDpi) &&
               bind(lib, "rsvg_handle_get_intrinsic_size_in_pixels", a.intrinsicSize) &&
               bind(lib, "rsvg_handle_get_intrinsic_dimensions", a.intrinsicDimensions) &&
               bind(lib, "rsvg_handle_get_geometry_for_layer", a.layerGeometry) &&
               bind(lib, "rsvg_handle_render_document", a.renderDocument) && bind(lib, "g_object_unref", a.unref) &&
               bind(lib, "g_error_free", a.errorFree);
    return a;
  }();
  return api;
}

// A length in pixels at 96 dots per inch; 0 for percentages and font units,
// which have nothing to be measured against here.
double absolutePx(const RsvgLength& l) {
  switch (l.unit) {
  case RSVG_UNIT_PX: return l.length;
  case RSVG_UNIT_IN: return l.length * kDpi;
  case RSVG_UNIT_CM: return l.length * kDpi / 2.54;
  case RSVG_UNIT_MM: return l.length * kDpi / 25.4;
  case RSVG_UNIT_PT: return l.length * kDpi / 72.0;
  case RSVG_UNIT_PC: return l.length * kDpi / 6.0;
  default: return 0.0;
  }
}

} // namespace

bool readFileAll(const std::string& path, std::vector<std::uint8_t>& bytes) {
  return iplug::ReadWholeFile(path, kMaxFileBytes, bytes) == iplug::ReadStatus::kOk;
}

bool rasterizeSvg(const std::string& path, int& width, int& height, int channels, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> bytes;
  if (!readFileAll(path, bytes)) return false;
  const std::string text(bytes.begin(), bytes.end());
  if (svgPointCount(text) > kSvgMaxPathPoints) return false;
  const Rsvg& api = rsvg();
  if (!api.loaded) return false;
  GError* err = nullptr;
  RsvgHandle* handle = api.newFromData(bytes.data(), bytes.size(), &err);
  if (!handle) {
    if (err) api.errorFree(err);
    return false;
  }
  api.setDpi(handle, kDpi);
  // A drawing sized in absolute units is drawn at that size. A side given
  // in percent, in font units or not at all takes the viewBox's; without a
  // viewBox the drawing is the extent of its shapes, moved to the corner.
  double dw = 0, dh = 0, ox = 0, oy = 0;
  bool fromShapes = false;
  if (!api.intrinsicSize(handle, &dw, &dh)) {
    gboolean hasW = FALSE, hasH = FALSE, hasViewBox = FALSE;
    RsvgLength lw{}, lh{};
    RsvgRectangle viewBox{};
    api.intrinsicDimensions(handle, &hasW, &lw, &hasH, &lh, &hasViewBox, &viewBox);
    dw = hasW ? absolutePx(lw) : 0.0;
    dh = hasH ? absolutePx(lh) : 0.0;
    if (hasViewBox) {
      if (dw <= 0.0) dw = viewBox.width;
      if (dh <= 0.0) dh = viewBox.height;
    } else {
      const RsvgRectangle probe{0.0, 0.0, static_cast<double>(kSvgRasterSide), static_cast<double>(kSvgRasterSide)};
      RsvgRectangle ink{}, logical{};
      if (api.layerGeometry(handle, nullptr, &probe, &ink, &logical, nullptr)) {
        ox = logical.x;
        oy = logical.y;
        dw = logical.width;
        dh = logical.height;
        fromShapes = true;
      }
    }
  }
  if (!(dw >= 1.0) || !(dh >= 1.0)) {
    api.unref(handle);
    return false;
  }
  const double scale = kSvgRasterSide / std::max(dw, dh);
  width = std::max(kMinSide, static_cast<int>(dw * scale + 0.5));
  height = std::max(kMinSide, static_cast<int>(dh * scale + 0.5));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0.0, 0.0, dw * scale, dh * scale};
  if (fromShapes) {
    // Shapes keep their own units: the scale and the move are the context's,
    // and a percentage measures against the drawing's own extent.
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -ox, -oy);
    viewport = RsvgRectangle{0.0, 0.0, dw, dh};
  }
  const bool drawn = api.renderDocument(handle, cr, &viewport, nullptr);
  cairo_destroy(cr);
  api.unref(handle);
  if (!drawn) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  out.resize(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Cairo's pixels are premultiplied: that is the drawing composited over black.
      const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride + 4 * x);
      const double r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
      const std::size_t o = (static_cast<std::size_t>(y) * width + x) * channels;
      if (channels == 1) {
        out[o] = static_cast<std::uint8_t>(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
      } else {
        out[o] = static_cast<std::uint8_t>(r);
        out[o + 1] = static_cast<std::uint8_t>(g);
        out[o + 2] = static_cast<std::uint8_t>(b);
      }
    }
  cairo_surface_destroy(surface);
  return true;
}

void areaResizeInPlace(std::vector<float>& grid, int& width, int& height, int maxW, int maxH, int channels) {
  const int nw = std::min(width, maxW), nh = std::min(height, maxH);
  if (nw == width && nh == height) return;
  std::vector<float> out(static_cast<std::size_t>(nw) * nh * channels);
  for (int Y = 0; Y < nh; ++Y) {
    const int y0 = static_cast<int>(static_cast<std::int64_t>(Y) * height / nh);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(Y + 1) * height / nh));
    for (int X = 0; X < nw; ++X) {
      const int x0 = static_cast<int>(static_cast<std::int64_t>(X) * width / nw);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<std::int64_t>(X + 1) * width / nw));
      for (int c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) sum += grid[(static_cast<std::size_t>(y) * width + x) * channels + c];
        out[(static_cast<std::size_t>(Y) * nw + X) * channels + c] =
            static_cast<float>(sum / (static_cast<double>(y1 - y0) * (x1 - x0)));
      }
    }
  }
  grid.swap(out);
  width = nw;
  height = nh;
}

void scanGrid(std::vector<float> grid, int w, int h, int channels, bool polar, std::vector<float>* const* outs) {
  if (polar) {
    const double s = std::min({static_cast<double>(kGridMaxHeight) / std::max(h, 1), static_cast<double>(kGridMaxWidth) / std::max(w, 1), 1.0});
    areaResizeInPlace(grid, w, h, std::max(kMinSide, static_cast<int>(s * w)), std::max(kMinSide, static_cast<int>(s * h)), channels);
  } else {
    areaResizeInPlace(grid, w, h, kGridMaxWidth, kGridMaxHeight, channels);
  }
  for (int c = 0; c < channels; ++c) outs[c]->resize(kGridSize);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  const double R = std::max(1.0, std::min(w, h) / 2.0 - 1.0);
  for (int i = 0; i < kGridFrames; ++i)
    for (int j = 0; j < kGridSamples; ++j) {
      double x, y;
      if (polar) {
        const double r = (i + 1) / 256.0 * R;
        const double theta = j * 2.0 * std::numbers::pi / 2048.0;
        x = std::clamp(cx + r * std::cos(theta), 0.0, static_cast<double>(w - 1));
        y = std::clamp(cy + r * std::sin(theta), 0.0, static_cast<double>(h - 1));
      } else {
        y = (h - 1) * (1.0 - i / 255.0);
        x = (w - 1) * static_cast<double>(j) / 2047.0;
      }
      for (int c = 0; c < channels; ++c)
        (*outs[c])[static_cast<std::size_t>(i) * kGridSamples + j] = bilinear(grid, w, h, channels, c, x, y);
    }
}

bool decodeImageToWtGrid(const std::string& path, std::vector<float>& out, bool polarScan, std::string* why) {
  std::vector<float> grid;
  int w = 0, h = 0;
  if (!decodePixels(path, 1, grid, w, h, why)) return false;
  std::vector<float>* outs[1] = {&out};
  scanGrid(std::move(grid), w, h, 1, polarScan, outs);
  return true;
}

bool decodeImageToWtGridRGB(const std::string& path, std::vector<float>& red, std::vector<float>& green,
                            std::vector<float>& blue, bool polarScan, std::string* why) {
  std::vector<float> grid;
  int w = 0, h = 0;
  if (!decodePixels(path, 3, grid, w, h, why)) return false;
  std::vector<float>* outs[3] = {&red, &green, &blue};
  scanGrid(std::move(grid), w, h, 3, polarScan, outs);
  return true;
}

} // namespace vxwt
