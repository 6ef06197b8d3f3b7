// Pictures to wavetable grids: row and ring scans, shrinking, transparency,
// colour grids, SVG rasterising and refusals.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "wavetable/ImageGrid.h"

namespace {

// Writes a PNG whose pixel (x, y) is grey g(x, y) with alpha a(x, y).
template <class G, class A>
std::string png(const testsupport::TempDir& dir, const char* name, int w, int h, G grey, A alpha) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  unsigned char* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned a = alpha(x, y), g = grey(x, y) * a / 255; // premultiplied
      *reinterpret_cast<std::uint32_t*>(d + y * stride + 4 * x) = a << 24 | g << 16 | g << 8 | g;
    }
  cairo_surface_mark_dirty(s);
  const std::string path = dir.path() + "/" + name;
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

// Shrinking averages each output cell's box of source pixels, per channel.
TEST(ImageGrid, ShrinkingAveragesEachBoxPerChannel) {
  int w = 4, h = 6;
  std::vector<float> grid(static_cast<std::size_t>(w * h * 2));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      grid[static_cast<std::size_t>((y * w + x) * 2)] = 0.5f;
      grid[static_cast<std::size_t>((y * w + x) * 2 + 1)] = static_cast<float>(y * w + x);
    }
  vxwt::areaResizeInPlace(grid, w, h, 2, 2, 2);
  ASSERT_EQ(w, 2);
  ASSERT_EQ(h, 2);
  ASSERT_EQ(grid.size(), 8u);
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(grid[static_cast<std::size_t>(2 * c)], 0.5f) << "a flat picture stays flat";
  // Top left: rows 0..2, columns 0..1 hold 0 1 4 5 8 9.
  EXPECT_FLOAT_EQ(grid[1], 4.5f);
  EXPECT_FLOAT_EQ(grid[7], 18.5f);
  std::vector<float> small(6, 0.25f);
  int sw = 3, sh = 2;
  vxwt::areaResizeInPlace(small, sw, sh, 10, 10, 1);
  EXPECT_EQ(sw, 3) << "a picture within the bounds keeps its size";
  EXPECT_EQ(small.size(), 6u);
}

TEST(ImageGrid, RowScanReadsBottomRowFirst) {
  testsupport::TempDir dir;
  const std::string path = png(dir, "line.png", 2048, 256, [](int, int y) { return y == 255 ? 255u : 0u; },
                               [](int, int) { return 255u; });
  std::vector<float> grid;
  ASSERT_TRUE(vxwt::decodeImageToWtGrid(path, grid, false));
  ASSERT_EQ(grid.size(), vxwt::kGridSize);
  for (int j = 0; j < 2048; j += 97) EXPECT_FLOAT_EQ(grid[static_cast<std::size_t>(j)], 1.0f);
  for (int f = 1; f < 256; f += 17) EXPECT_FLOAT_EQ(grid[static_cast<std::size_t>(f) * 2048 + 5], 0.0f) << f;
}

TEST(ImageGrid, AHorizontalLineRingScanGivesASineLikeFrame) {
  // A bright upper half: on each ring the samples are bright above the centre
  // (angles pi..2pi as the picture is seen) and dark below, one cycle per frame.
  testsupport::TempDir dir;
  const std::string path = png(dir, "half.png", 256, 256, [](int, int y) { return y < 128 ? 255u : 0u; },
                               [](int, int) { return 255u; });
  std::vector<float> grid;
  ASSERT_TRUE(vxwt::decodeImageToWtGrid(path, grid, true));
  const float* frame = grid.data() + 200 * 2048;
  double re = 0, im = 0, dc = 0;
  for (int j = 0; j < 2048; ++j) {
    dc += frame[j];
    re += frame[j] * std::cos(2 * M_PI * j / 2048);
    im += frame[j] * std::sin(2 * M_PI * j / 2048);
  }
  const double fundamental = 2 * std::hypot(re, im) / 2048;
  EXPECT_NEAR(dc / 2048, 0.5, 0.02);
  EXPECT_GT(fundamental, 0.55) << "a square-ish cycle: its first harmonic near 2/pi";
  EXPECT_LT(im, 0.0) << "bright above the centre, where the sine of the angle is negative";
}

// A picture whose red grows to the right and green downwards shows, on every
// sample of both scans, where it was read: rows from the bottom row up,
// left edge to right edge; rings from radius R/256 around the centre out to
// R = 255, starting right of the centre and turning clockwise.
TEST(ImageGrid, EverySampleReadsItsPlaceOnThePicture) {
  struct Case {
    bool polar;
    int w, h;
  } cases[] = {{false, 300, 100}, {true, 512, 512}};
  for (const Case& c : cases) {
    std::vector<float> grid(static_cast<std::size_t>(c.w) * c.h * 3);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        float* p = &grid[(static_cast<std::size_t>(y) * c.w + x) * 3];
        p[0] = static_cast<float>(x) / static_cast<float>(c.w - 1);
        p[1] = static_cast<float>(y) / static_cast<float>(c.h - 1);
        p[2] = 0.25f;
      }
    std::vector<float> red, green, blue;
    std::vector<float>* outs[3] = {&red, &green, &blue};
    vxwt::scanGrid(grid, c.w, c.h, 3, c.polar, outs);
    ASSERT_EQ(red.size(), vxwt::kGridSize);
    const double cx = (c.w - 1) / 2.0, cy = (c.h - 1) / 2.0, radius = 255.0;
    double worst = 0.0;
    for (int i = 0; i < 256; ++i)
      for (int j = 0; j < 2048; ++j) {
        double x = (c.w - 1) * j / 2047.0, y = (c.h - 1) * (1.0 - i / 255.0);
        if (c.polar) {
          const double r = (i + 1) / 256.0 * radius, theta = j * 2.0 * M_PI / 2048.0;
          x = cx + r * std::cos(theta);
          y = cy + r * std::sin(theta);
        }
        const std::size_t k = static_cast<std::size_t>(i) * 2048 + static_cast<std::size_t>(j);
        worst = std::max({worst, std::abs(red[k] * (c.w - 1) - x), std::abs(green[k] * (c.h - 1) - y),
                          std::abs(blue[k] - 0.25)});
      }
    EXPECT_LT(worst, 1e-3) << (c.polar ? "ring" : "row") << " scan: the pixel distance from where it should read";
    if (c.polar) {
      EXPECT_NEAR(red[0] * 511.0, 255.5 + 255.0 / 256.0, 1e-3) << "frame 0: the innermost ring, right of the centre";
      EXPECT_NEAR(green[255 * 2048 + 512] * 511.0, 510.5, 1e-3) << "sample 512 of the outer ring lies below the centre";
      EXPECT_NEAR(red[255 * 2048 + 1024] * 511.0, 0.5, 1e-3) << "sample 1024: left of the centre";
    }
  }
}

TEST(ImageGrid, TransparencyDarkensAndGreyGivesThreeEqualColours) {
  testsupport::TempDir dir;
  const std::string clear = png(dir, "clear.png", 8, 8, [](int, int) { return 255u; }, [](int, int) { return 0u; });
  std::vector<float> grid(3, 5.0f);
  ASSERT_TRUE(vxwt::decodeImageToWtGrid(clear, grid, false));
  EXPECT_EQ(grid.size(), vxwt::kGridSize);
  for (std::size_t i = 0; i < grid.size(); i += 4099) EXPECT_EQ(grid[i], 0.0f);
  const std::string grey = png(dir, "grey.png", 16, 9, [](int x, int y) { return static_cast<unsigned>(x * 13 + y * 7); },
                               [](int, int) { return 255u; });
  std::vector<float> r, g, b;
  ASSERT_TRUE(vxwt::decodeImageToWtGridRGB(grey, r, g, b, false));
  EXPECT_EQ(r, g);
  EXPECT_EQ(g, b);
}

TEST(ImageGrid, SizesAreBoundedAndTinyPicturesRefused) {
  std::vector<float> g(4097 * 2, 1.0f);
  int w = 4097, h = 2;
  vxwt::areaResizeInPlace(g, w, h, 4096, 512, 1);
  EXPECT_EQ(w, 4096);
  EXPECT_EQ(h, 2);
  std::vector<float> same(4096 * 512, 0.5f);
  w = 4096;
  h = 512;
  vxwt::areaResizeInPlace(same, w, h, 4096, 512, 1);
  EXPECT_EQ(same.size(), 4096u * 512u);

  testsupport::TempDir dir;
  std::vector<float> out(3, 5.0f);
  const std::string thin = png(dir, "thin.png", 1, 100, [](int, int) { return 9u; }, [](int, int) { return 255u; });
  EXPECT_FALSE(vxwt::decodeImageToWtGrid(thin, out, false));
  EXPECT_EQ(out.size(), 3u) << "nothing changes on failure";
  const std::string tiny = png(dir, "tiny.png", 2, 2, [](int, int) { return 9u; }, [](int, int) { return 255u; });
  EXPECT_TRUE(vxwt::decodeImageToWtGrid(tiny, out, false));
  std::ofstream(dir.path() + "/junk.png") << "not a picture";
  EXPECT_FALSE(vxwt::decodeImageToWtGrid(dir.path() + "/junk.png", out, false));
  EXPECT_FALSE(vxwt::decodeImageToWtGrid(dir.path() + "/absent.png", out, false));
}

// A 24-bit bitmap of w x h grey pixels, its rows cut to `keep` bytes of the
// file (all of them when negative).
std::string bmp(const testsupport::TempDir& dir, const char* name, std::int32_t w, std::int32_t h, long keep = -1) {
  const std::int64_t row = (static_cast<std::int64_t>(w) * 24 + 31) / 32 * 4;
  std::string b(54, '\0');
  const auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<std::uint32_t>(54 + row * h), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(w), 4);
  put(22, static_cast<std::uint32_t>(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  if (keep < 0) b.append(static_cast<std::size_t>(row * h), '\x80');
  else b.append(static_cast<std::size_t>(keep), '\x80');
  const std::string path = dir.path() + "/" + name;
  std::ofstream(path, std::ios::binary) << b;
  return path;
}

// A picture whose header promises pixels the file does not hold is refused
// before it is decoded (a 61-byte bitmap claiming 16 million x 2 pixels took
// half a gigabyte), with the reason, and changes nothing; a whole bitmap loads.
TEST(ImageGrid, PixelsThatAreNotInTheFileAreRefusedWithTheReason) {
  testsupport::TempDir dir;
  std::vector<float> out(3, 5.0f), r, g, b;
  std::string why;
  const std::string whole = bmp(dir, "whole.bmp", 40, 30);
  EXPECT_TRUE(vxwt::decodeImageToWtGrid(whole, out, false, &why)) << why;
  EXPECT_NEAR(out[1000], 128.0f / 255.0f, 1e-3f);
  const struct {
    const char* name;
    std::int32_t w, h;
    long keep;
  } kCases[] = {{"header.bmp", 16318637, 2, 7}, {"short.bmp", 40, 30, 40 * 30 * 3 - 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<float> kept(3, 5.0f);
    why.clear();
    EXPECT_FALSE(vxwt::decodeImageToWtGrid(bmp(dir, c.name, c.w, c.h, c.keep), kept, false, &why));
    EXPECT_EQ(why, "the picture's pixels are not in the file");
    EXPECT_EQ(kept, std::vector<float>(3, 5.0f)) << "a refused picture changes nothing";
    EXPECT_FALSE(vxwt::decodeImageToWtGridRGB(dir.path() + "/" + c.name, r, g, b, true, &why));
    EXPECT_TRUE(r.empty());
  }
  std::ofstream(dir.path() + "/junk.png") << "not a picture";
  EXPECT_FALSE(vxwt::decodeImageToWtGrid(dir.path() + "/junk.png", out, false, &why));
  EXPECT_EQ(why, "not a picture of a kind this reads");
}

// TGA, PNM and PSD pictures of w x h grey (or three-plane) pixels at 0x80,
// whole or with headers that promise pixels the bytes cannot hold: the
// decoder picks these by content, so a header of a few bytes named .png
// would otherwise claim 33 million pixels (600 MB, seconds) and pass.
std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string be16(int v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string be32(std::uint32_t v) { return be16(static_cast<int>(v >> 16)) + be16(static_cast<int>(v & 0xFFFF)); }
// `pixels` false: the header alone.
std::string tga(int w, int h, bool runs, bool pixels = true) {
  std::string b = std::string("\0\0", 2) + static_cast<char>(runs ? 11 : 3) + std::string(9, '\0') + le16(w) + le16(h) + "\x08\x20";
  if (!pixels) return b;
  if (!runs) return b + std::string(static_cast<std::size_t>(w) * h, '\x80');
  for (long left = static_cast<long>(w) * h; left > 0; left -= 128)
    b += std::string{static_cast<char>(0x80 | (std::min(left, 128L) - 1)), '\x80'};
  return b;
}
std::string pnm(char kind, int w, int h, long dataBytes) {
  return std::string("P") + kind + "\n# a comment\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         std::string(static_cast<std::size_t>(dataBytes), '\x80');
}
std::string psd(int w, int h, bool runs, bool pixels = true) {
  std::string b = "8BPS" + be16(1) + std::string(6, '\0') + be16(3) + be32(static_cast<std::uint32_t>(h)) +
                  be32(static_cast<std::uint32_t>(w)) + be16(8) + be16(3) + be32(0) + be32(0) + be32(0) + be16(runs ? 1 : 0);
  if (!pixels) return b;
  if (!runs) return b + std::string(static_cast<std::size_t>(w) * h * 3, '\x80');
  // One run a row (w <= 128), its byte count in the table first.
  for (int i = 0; i < 3 * h; ++i) b += be16(2);
  for (int i = 0; i < 3 * h; ++i) b += std::string{static_cast<char>(257 - w), '\x80'};
  return b;
}
std::string fitted(std::string b, std::size_t size) {
  b.resize(size, '\0');
  return b;
}

TEST(ImageGrid, TgaPnmAndPsdHeadersPromisingMorePixelsThanTheBytesHoldAreRefused) {
  testsupport::TempDir dir;
  constexpr int kSide = 5792; // 33.5 million pixels, within the pixel limit
  const struct {
    const char* name;
    std::string bytes;
    bool loads;
  } kCases[] = {
      {"whole.tga", tga(40, 30, false), true},
      {"runs.tga", tga(40, 30, true), true},
      {"short.tga", fitted(tga(40, 30, false), 18 + 40 * 30 - 1), false},
      {"header.tga", fitted(tga(kSide, kSide, false, false), 2048), false},
      {"runs-header.tga", fitted(tga(kSide, kSide, true, false), 2048), false},
      {"whole.pgm", pnm('5', 40, 30, 40 * 30), true},
      {"whole.ppm", pnm('6', 40, 30, 40 * 30 * 3), true},
      {"short.ppm", pnm('6', 40, 30, 40 * 30 * 3 - 1), false},
      {"header.pgm", fitted(pnm('5', kSide, kSide, 0), 2048), false},
      {"whole.psd", psd(40, 30, false), true},
      {"runs.psd", psd(40, 30, true), true},
      {"short.psd", fitted(psd(40, 30, false), psd(40, 30, false).size() - 1), false},
      {"header.psd", fitted(psd(kSide, kSide, false, false), 2048), false},
      {"runs-header.psd", fitted(psd(kSide, kSide, true, false), 2048), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Named .png, as a picture passes the editor's filter whatever its content.
    const std::string path = dir.path() + "/" + c.name + ".png";
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::vector<float> out(3, 5.0f);
    std::string why;
    EXPECT_EQ(vxwt::decodeImageToWtGrid(path, out, false, &why), c.loads) << why;
    if (c.loads) {
      ASSERT_EQ(out.size(), vxwt::kGridSize);
      EXPECT_NEAR(out[1000], 128.0f / 255.0f, 1e-3f);
    } else {
      EXPECT_EQ(why, "the picture's pixels are not in the file");
      EXPECT_EQ(out, std::vector<float>(3, 5.0f)) << "a refused picture changes nothing";
    }
  }
}

// A drawing with more path points than the limit is refused before it is
// drawn, counted over every path, an empty one among them, and over every
// shape. A path holds its start and three points for each segment, so a
// drawing of many short curves (traced artwork, lettering) is not refused
// for the points a flattened outline of it would have.
TEST(ImageGrid, SvgDrawingsOverThePointLimitAreRefused) {
  testsupport::TempDir dir;
  std::string many = "M0 0";
  for (std::size_t i = 1; i <= vxwt::kSvgMaxPathPoints; ++i) many += " L" + std::to_string(i % 1000) + " 1";
  // A path of n lines holds 1 + 3n points, drawn with "L" or as the pairs
  // that follow a move.
  auto lines = [](int segments, const char* each) {
    std::string d = "M0 0";
    for (int i = 1; i <= segments; ++i) d += each + std::to_string(i % 90) + " 5";
    return d;
  };
  // 25 + 13 + 4 + 4 points, the last element's name with or without its prefix.
  auto shapes = [](const char* polyline) {
    return std::string("<rect width='9' height='9' rx='2'/><circle r='3'/><line x2='5' y2='5'/><") + polyline +
           " points='0,0 5,5'/>";
  };
  std::string curves = "M0 20";
  for (int i = 0; i < 6000; ++i) curves += i % 2 ? " c30 5 60 5 90 0" : " c-30 -5 -60 -5 -90 0";
  std::string polygon;
  for (int i = 0; i < 20000; ++i) polygon += std::to_string(i % 100) + "," + std::to_string(i % 7) + " ";
  struct Case {
    const char* name;
    std::string paths;
    bool drawn;
  } cases[] = {{"over.svg", "<path d='" + many + "'/>", false},
               {"empty-first.svg", "<path d=\"\"/><path d=\"" + many + "\"/>", false},
               {"under.svg", "<path d='M0 0 L10 10 L20 0'/><path d=''/>", true},
               {"at-limit.svg", "<path\td='" + lines(16651, " L") + "'/>" + shapes("polyline"), true},
               {"past-limit.svg",
                "<!-- a note --><path\nid='a' d = '" + lines(8000, " ") + "'/><path d='" + lines(8651, " L") + "'/>" +
                    shapes("svg:polyline"),
                false},
               {"commented-out.svg", "<!-- <path d='" + many + "'/> --><path d='M0 0 L9 9'/>", true},
               {"curves.svg", "<path fill='none' stroke='white' d='" + curves + "'/>", true},
               {"polygon.svg", "<polygon fill='white' points='" + polygon + "'/>", false},
               {"shapes.svg", "<rect width='9' height='9'/><circle r='3'/><polyline points='0,0 5,5'/>", true}};
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/" + c.name;
    std::ofstream(path) << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:svg=\"http://www.w3.org/2000/svg\" "
                           "width=\"100\" height=\"50\">"
                        << c.paths << "</svg>";
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    EXPECT_EQ(vxwt::rasterizeSvg(path, w, h, 1, px), c.drawn) << c.name;
  }
}

TEST(ImageGrid, SvgDrawingsAreRasterisedAt1024OnTheLongerSide) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/wide.SVG";
  std::ofstream(path) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"500\">"
                         "<rect x=\"0\" y=\"250\" width=\"2000\" height=\"250\" fill=\"white\"/></svg>";
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;
  ASSERT_TRUE(vxwt::rasterizeSvg(path, w, h, 1, px));
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 256);
  std::vector<float> grid;
  ASSERT_TRUE(vxwt::decodeImageToWtGrid(path, grid, false));
  EXPECT_NEAR(grid[100], 1.0f, 1e-3f) << "bottom half white: frame 0";
  EXPECT_NEAR(grid[255 * 2048 + 100], 0.0f, 1e-3f) << "top row black";
  const std::string bad = dir.path() + "/bad.svg";
  std::ofstream(bad) << "<svg width=\"0\" height=\"0\"></svg>";
  EXPECT_FALSE(vxwt::decodeImageToWtGrid(bad, grid, false));
}

// Most drawings give no size in absolute units: icons carry a viewBox only,
// or percentages, and some nothing at all. Each is drawn at its viewBox's
// size, else at the extent of its shapes moved to the corner, and its white
// lands where the drawing puts it.
TEST(ImageGrid, SvgDrawingsWithoutAnAbsoluteSizeTakeTheirViewBoxOrTheirShapes) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    const char* svg;
    int width, height;
    float blackX, whiteX; // fractions across the middle row
  } cases[] = {
      {"viewbox.svg", "viewBox='0 0 200 100'><rect x='100' width='100' height='100' fill='white'/>", 1024, 512, 0.25f,
       0.75f},
      {"percent.svg", "width='100%' height='100%' viewBox='0 0 300 100'><rect width='150' height='100' fill='white'/>",
       1024, 341, 0.75f, 0.25f},
      {"width-only.svg", "width='400' viewBox='0 0 200 100'><rect x='100' width='100' height='100' fill='white'/>", 1024,
       256, 0.45f, 0.6f},
      {"shapes-only.svg", "><rect x='40' y='20' width='10' height='30' fill='white'/><rect x='40' y='20' width='5' "
                          "height='30' fill='black'/>",
       341, 1024, 0.25f, 0.75f},
      {"millimetres.svg", "width='100mm' height='50mm'><rect width='50' height='200' fill='white'/>", 1024, 512, 0.75f,
       0.1f},
      {"left-of-origin.svg", "><rect x='-20' y='-40' width='10' height='30' fill='white'/><rect x='-20' y='-40' "
                             "width='5' height='30' fill='black'/>",
       341, 1024, 0.25f, 0.75f},
      // One side in absolute units, 384 px each, the other from the viewBox.
      {"inches.svg", "width='4in' viewBox='0 0 100 100'><rect width='100' height='100' fill='white'/>", 1024, 267, 0.1f,
       0.5f},
      {"centimetres.svg", "width='10.16cm' viewBox='0 0 100 100'><rect width='100' height='100' fill='white'/>", 1024,
       267, 0.1f, 0.5f},
      {"one-side-mm.svg", "width='101.6mm' viewBox='0 0 100 100'><rect width='100' height='100' fill='white'/>", 1024,
       267, 0.1f, 0.5f},
      {"points.svg", "width='288pt' viewBox='0 0 100 100'><rect width='100' height='100' fill='white'/>", 1024, 267,
       0.1f, 0.5f},
      {"picas.svg", "height='24pc' viewBox='0 0 100 100'><rect width='50' height='100' fill='white'/>", 267, 1024, 0.75f,
       0.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/" + c.name;
    std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' " << c.svg << "</svg>";
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    ASSERT_TRUE(vxwt::rasterizeSvg(path, w, h, 1, px));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    const auto at = [&](float fx) { return px[static_cast<std::size_t>(h / 2) * w + static_cast<std::size_t>(fx * w)]; };
    EXPECT_EQ(at(c.blackX), 0);
    EXPECT_EQ(at(c.whiteX), 255);
    std::vector<float> grid;
    EXPECT_TRUE(vxwt::decodeImageToWtGrid(path, grid, false));
  }
}

} // namespace
