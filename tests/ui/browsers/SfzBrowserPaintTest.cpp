// The instrument browser's drawing helpers: the hot button face and the
// fitting of a text line to its measured width.
#include <gtest/gtest.h>

#include <string>

#include "framework/graphics/IGraphics.h"
#include "support/OpenEditor.h"
#include "ui/browsers/SfzBrowserPaint.h"

using namespace iplug::igraphics;

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

float Width(IGraphics& g, const IText& style, const std::string& s) {
  IRECT bounds;
  return g.MeasureText(style, s.c_str(), bounds);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(SfzBrowserPaint, AHotFaceIsRaisedAndOpaqueHeldAtWhite) {
  const struct {
    IColor face, hot;
  } kCases[] = {
      {IColor(200, 240, 240, 240), IColor(255, 255, 255, 255)},
      {IColor(255, 10, 10, 10), IColor(255, 34, 30, 38)},
      {IColor(0, 232, 0, 227), IColor(255, 255, 20, 255)},
  };
  for (const auto& c : kCases) EXPECT_EQ(vxsfzpaint::hotFace(c.face), c.hot) << c.face.R;
}

// Shortened by measured width, never cutting a character in two: the start
// kept for a placeholder, the end for a typed query; "…" alone when even one
// character is too wide; no limit leaves the text whole.
TEST(SfzBrowserPaint, TextIsFittedByItsMeasuredWidthKeepingTheAskedEnd) {
  testsupport::OpenEditor ed;
  IGraphics& g = *ed.g;
  const IText style(11.0f, COLOR_WHITE, "Roboto-Regular");
  const std::string placeholder = "Search Orchestral Strings";
  const float whole = Width(g, style, placeholder);

  std::string t = placeholder;
  vxsfzpaint::fitText(g, style, t, whole * 0.6f, true);
  EXPECT_EQ(t.rfind("Search", 0), 0u) << t;
  EXPECT_TRUE(EndsWith(t, kEllipsis)) << t;
  EXPECT_LE(Width(g, style, t), whole * 0.6f);
  // The longest such text: one more character would not fit.
  const std::string kept = t.substr(0, t.size() - 3);
  EXPECT_GT(Width(g, style, placeholder.substr(0, kept.size() + 1) + kEllipsis), whole * 0.6f) << t;

  const std::string typed = "ca\xC3\xB1on strings ensemble sustain";
  std::string query = typed;
  const float qWidth = Width(g, style, query);
  vxsfzpaint::fitText(g, style, query, qWidth * 0.5f, false);
  ASSERT_EQ(query.rfind(kEllipsis, 0), 0u) << query;
  const std::string tail = query.substr(std::string(kEllipsis).size());
  EXPECT_TRUE(EndsWith(typed, tail) && tail.size() > 8) << query;
  EXPECT_LE(Width(g, style, query), qWidth * 0.5f);
  EXPECT_GT(Width(g, style, kEllipsis + typed.substr(typed.size() - tail.size() - 1)), qWidth * 0.5f) << query;

  // Cutting through a two-byte character removes it whole.
  std::string accented = "\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1";
  vxsfzpaint::fitText(g, style, accented, Width(g, style, std::string("\xC3\xB1\xC3\xB1") + kEllipsis), true);
  EXPECT_EQ(accented, std::string("\xC3\xB1\xC3\xB1") + kEllipsis);

  std::string wide = "W";
  vxsfzpaint::fitText(g, style, wide, 1.0f, true);
  EXPECT_EQ(wide, kEllipsis);
  for (float limit : {0.0f, -5.0f}) {
    std::string same = placeholder;
    vxsfzpaint::fitText(g, style, same, limit, true);
    EXPECT_EQ(same, placeholder);
  }
}
