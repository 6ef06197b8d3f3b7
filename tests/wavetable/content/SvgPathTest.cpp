// Drawn single cycles: path data read as the outline of one cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "wavetable/SvgPath.h"

namespace {

std::string svg(const std::string& d) { return "<svg><path fill=\"none\" d=\"" + d + "\"/></svg>"; }

std::vector<float> frameOf(const std::string& d) {
  std::vector<float> out(512, 99.0f);
  if (!vxwt::svgTextToFrame(svg(d), out.data())) return {};
  return out;
}

TEST(SvgPath, APolylineBecomesASteppedRamp) {
  for (const char* d : {"M0 0 L100 -50 L200 0", "m0,0 l100,-50 100,50"}) {
    SCOPED_TRACE(d);
    const std::vector<float> f = frameOf(d);
    ASSERT_EQ(f.size(), 512u);
    for (int i = 0; i < 128; ++i) EXPECT_FLOAT_EQ(f[static_cast<std::size_t>(i)], -1.0f) << i;
    EXPECT_NEAR(f[128], 0.0f, 0.02f);
    EXPECT_NEAR(f[255], 1.0f, 0.02f);
    for (int i = 128; i < 255; ++i) EXPECT_LT(f[static_cast<std::size_t>(i)], f[static_cast<std::size_t>(i + 1)]) << i;
    for (int i = 256; i < 384; ++i) EXPECT_FLOAT_EQ(f[static_cast<std::size_t>(i)], 1.0f) << i;
    for (int i = 384; i < 512; ++i) EXPECT_FLOAT_EQ(f[static_cast<std::size_t>(i)], -1.0f) << i;
  }
}

TEST(SvgPath, CurvesAreFlattenedByTheirWidth) {
  std::vector<float> xs, ys;
  vxwt::svgPathPoints("M0 0 C10 0 10 100 20 100 S30 0 40 0", xs, ys);
  EXPECT_EQ(xs.size(), 21u);
  vxwt::svgPathPoints("M0 0 C0 1 3 1 3 0", xs, ys);
  EXPECT_EQ(xs.size(), 5u) << "at least 4 steps";
  vxwt::svgPathPoints("M0 0 Q500 10 1000 0", xs, ys);
  EXPECT_EQ(xs.size(), 257u) << "at most 256 steps";
  // S reflects the last control point only after C or S.
  vxwt::svgPathPoints("M0 0 C1 2 3 4 5 6 S5 6 5 6", xs, ys);
  const std::size_t afterC = xs.size();
  std::vector<float> xs2, ys2;
  vxwt::svgPathPoints("M0 0 L5 6 S5 6 5 6", xs2, ys2);
  EXPECT_NE(xs[afterC - 4], xs2[xs2.size() - 4]) << "(7, 8) after C, the current point after L";
}

// A smooth curve mirrors the last control point only right after a curve of
// its kind; after a close (or any other command) its first control point is
// the current point, so the drawing bends as it would after a line.
TEST(SvgPath, ASmoothCurveAfterACloseStartsFromTheCurrentPoint) {
  const struct {
    const char* smooth;
    const char* spelledOut;
  } kCases[] = {
      {"M0 0 C10 0 10 100 20 100 Z S30 0 40 0", "M0 0 C10 0 10 100 20 100 C20 100 30 0 40 0"},
      {"M0 0 C10 0 10 100 20 100 z s10 -100 20 -100", "M0 0 C10 0 10 100 20 100 C20 100 30 0 40 0"},
      {"M0 0 Q10 100 20 0 Z T40 0", "M0 0 Q10 100 20 0 Q20 0 40 0"},
  };
  for (const auto& c : kCases) {
    const std::vector<float> smooth = frameOf(c.smooth), spelled = frameOf(c.spelledOut);
    ASSERT_EQ(smooth.size(), 512u) << c.smooth;
    ASSERT_EQ(spelled.size(), 512u) << c.spelledOut;
    for (std::size_t i = 0; i < 512; ++i) ASSERT_NEAR(smooth[i], spelled[i], 1e-4f) << c.smooth << " at " << i;
  }
}

// A relative command draws what its absolute form draws from the current
// point, for every kind of segment.
TEST(SvgPath, RelativeCommandsDrawTheirAbsoluteForms) {
  const struct {
    const char* relative;
    const char* absolute;
  } kCases[] = {
      {"M10 10 l20 5 h10 v-15", "M10 10 L30 15 H40 V0"},
      {"M10 10 c10 0 10 100 20 100 s10 -100 20 -100", "M10 10 C20 10 20 110 30 110 S40 10 50 10"},
      {"M10 10 q20 40 40 0 t40 0", "M10 10 Q30 50 50 10 T90 10"},
      {"m5 5 l10 10 m20 0 l5 -5", "M5 5 L15 15 M35 15 L40 10"},
  };
  for (const auto& c : kCases) {
    std::vector<float> rx, ry, ax, ay;
    vxwt::svgPathPoints(c.relative, rx, ry);
    vxwt::svgPathPoints(c.absolute, ax, ay);
    ASSERT_EQ(rx.size(), ax.size()) << c.relative;
    for (std::size_t i = 0; i < rx.size(); ++i) {
      EXPECT_NEAR(rx[i], ax[i], 1e-3f) << c.relative << " point " << i;
      EXPECT_NEAR(ry[i], ay[i], 1e-3f) << c.relative << " point " << i;
    }
  }
}

TEST(SvgPath, UnreadableNumbersAndUnknownCommands) {
  std::vector<float> xs, ys;
  vxwt::svgPathPoints("M0 0 C1 2 # 3 4 5 6 7 8", xs, ys);
  EXPECT_EQ(xs.size(), 1u) << "the C adds nothing and what follows is passed over";
  vxwt::svgPathPoints("M0 0 L1 # 2 3", xs, ys);
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_EQ(xs[1], 2.0f);
  EXPECT_EQ(ys[1], 3.0f);
  vxwt::svgPathPoints("M0 0 0.5.5 1-2", xs, ys);
  ASSERT_EQ(xs.size(), 3u) << "implicit L pairs: (0.5, .5) and (1, -2)";
  EXPECT_EQ(ys[2], -2.0f);
  vxwt::svgPathPoints("M0 0 A5 5 0 0 1 10 10 L20 0", xs, ys);
  EXPECT_GE(xs.size(), 2u);
  EXPECT_EQ(xs.back(), 20.0f);
}

// Where the drawing stands and how its data ends do not change the cycle.
TEST(SvgPath, TheCycleIgnoresWhereThePathStandsAndTrailingSeparators) {
  const std::vector<float> at0 = frameOf("M0 0 L100 -50 L200 0");
  ASSERT_EQ(at0.size(), 512u);
  for (const char* d : {"M-50 0 L50 -50 L150 0", "M-100 10 L0 -40 L100 10", "M0 0 L100 -50 L200 0 , ",
                        "M0 0 L100 -50 L200 0\n\t"}) {
    const std::vector<float> f = frameOf(d);
    ASSERT_EQ(f.size(), 512u) << d;
    for (std::size_t i = 0; i < 512; ++i) ASSERT_NEAR(f[i], at0[i], 1e-4f) << d << " at " << i;
  }
  // A plus sign, before the number or its exponent, is the sign it says.
  for (const char* d : {"M0 0 L+100 -50 L+200 +0", "M+0,+0 l+100-50 +1e+2+5e+1", "M0 0 L+1e2 -.5e2 L+.2e3 0"}) {
    const std::vector<float> f = frameOf(d);
    ASSERT_EQ(f.size(), 512u) << d;
    for (std::size_t i = 0; i < 512; ++i) ASSERT_NEAR(f[i], at0[i], 1e-4f) << d << " at " << i;
  }
  // A number too large for a float is not taken as a coordinate.
  std::vector<float> xs, ys;
  vxwt::svgPathPoints("M0 0 L1e99 3 L5 1e99", xs, ys);
  for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_TRUE(std::isfinite(xs[i]) && std::isfinite(ys[i])) << i;
}

TEST(SvgPath, RefusalsLeaveTheOutputAloneAndSayWhy) {
  float out[512];
  std::fill(out, out + 512, 7.0f);
  const struct {
    std::string text;
    const char* why;
  } kCases[] = {{svg("M5 5"), "fewer than two points"},
                {svg("M0 0 L100 0"), "flat"},
                {"<svg>", "no path"},
                {"<svg><rect/></svg>", "no path"},
                {"<path\td=\"M0 0 L1 1\"/>", "no path"},
                {"<path d=\"M0 0 L1 1/>", "no path"}};
  for (const auto& c : kCases) {
    std::string why;
    EXPECT_FALSE(vxwt::svgTextToFrame(c.text, out, &why)) << c.text;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    EXPECT_EQ(out[0], 7.0f);
  }
  // A path without d followed by one with it: the later attribute is taken.
  EXPECT_TRUE(vxwt::svgTextToFrame("<path id=\"a\"/><g d=\"M0 0 L10 10 L20 0\"/>", out));
}

TEST(SvgPath, FolderListingIsSortedByBytes) {
  testsupport::TempDir dir;
  for (const char* name : {"b.svg", "A.SVG", "c.txt"}) std::ofstream(dir.path() + "/" + name) << svg("M0 0 L1 1");
  std::filesystem::create_directory(dir.path() + "/d.svg");
  const std::vector<std::string> list = vxwt::listSvgFolder(dir.path());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], dir.path() + "/A.SVG");
  EXPECT_EQ(list[1], dir.path() + "/b.svg");
  EXPECT_TRUE(vxwt::listSvgFolder(dir.path() + "/none").empty());
}

} // namespace
