#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "support/AllowSoftwareGL.h"
#include "support/FramePixels.h"
#include "support/RefPicture.h"
#include "support/OpenEditor.h"
#include "framework/graphics/IControls.h"
#include "ui/voice/VoiceRules.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXKnobShader.h"

using namespace iplug::igraphics;

namespace {

constexpr int kVolume = 2;

IColor Mix(const IColor& a, const IColor& b, float t) {
  auto ch = [t](int x, int y) { return static_cast<int>(std::lround(x + t * (y - x))); };
  return IColor(255, ch(a.R, b.R), ch(a.G, b.G), ch(a.B, b.B));
}

// Every channel of the frame's pixel within `tol` levels of the colour.
::testing::AssertionResult Near(std::uint32_t px, const IColor& c, int tol) {
  const int got[3] = {static_cast<int>((px >> 16) & 0xff), static_cast<int>((px >> 8) & 0xff),
                      static_cast<int>(px & 0xff)};
  const int want[3] = {c.R, c.G, c.B};
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tol)
      return ::testing::AssertionFailure() << std::hex << px << " vs " << c.R << "," << c.G << "," << c.B;
  return ::testing::AssertionSuccess();
}

// One knob of the volume at its minimum, alone in the frame (the VOICE
// page's own knobs out of the way).
VXGLKnob3DShader* KnobAtMinimum(testsupport::OpenEditor& e) {
  vxlayout::voicePage(*e.g)->Hide(true);
  auto* a = new VXGLKnob3DShader(IRECT(200, 200, 260, 270), kVolume, "A");
  e.g->AttachControl(a);
  e.plug->GetParam(kVolume)->Set(e.plug->GetParam(kVolume)->GetMin());
  a->SetValueFromDelegate(0.0);
  return a;
}

} // namespace

TEST(KnobShader, DrawsTheBodyOnceForEveryKnobOfALook) {
  if (!vxknobgl::available()) GTEST_SKIP() << "no off-screen GL here; the knob draws with Cairo";
  testsupport::OpenEditor e;
  // Only the two knobs below draw: the VOICE page's own knobs are out of the way.
  vxlayout::voicePage(*e.g)->Hide(true);
  vxknobgl::clearCache();
  const int before = vxknobgl::renders();
  // Two knobs of the same size share one rendered image.
  auto* a = new VXGLKnob3DShader(IRECT(200, 200, 260, 270), kVolume, "A");
  auto* b = new VXGLKnob3DShader(IRECT(300, 200, 360, 270), kVolume, "B");
  e.g->AttachControl(a);
  e.g->AttachControl(b);
  e.plug->GetParam(kVolume)->Set(e.plug->GetParam(kVolume)->GetMin());
  a->SetValueFromDelegate(0.0);
  b->SetValueFromDelegate(0.0);
  e.g->SetAllControlsDirty();
  e.g->Draw();
  EXPECT_EQ(vxknobgl::renders(), before + 1);
  e.g->SetAllControlsDirty();
  e.g->Draw();
  EXPECT_EQ(vxknobgl::renders(), before + 1);

  // The body's centre: the radial ramp lit from the upper left, 0.356 of the way out.
  float cx, cy, r;
  a->BodyCircle(cx, cy, r);
  const float t = std::hypot(0.35f, 0.45f) / 1.6f;
  const IColor centre = Mix(VXStyle::glKnobBodyHi, VXStyle::glKnobBodyMid, t / 0.45f);
  EXPECT_TRUE(Near(testsupport::FramePixel(*e.g, static_cast<int>(cx), static_cast<int>(cy)), centre, 3));
  // The travel track on the left, with no value arc at the minimum.
  const float track = r + VXGLKnob3DShader::kRingWidth * 0.5f;
  EXPECT_TRUE(Near(testsupport::FramePixel(*e.g, static_cast<int>(cx - track), static_cast<int>(cy)),
                   VXStyle::glKnobBgLo, 3));
  // Beyond the ring: the page background.
  EXPECT_TRUE(Near(testsupport::FramePixel(*e.g, static_cast<int>(cx + r + 8.0f), static_cast<int>(cy)),
                   VXStyle::cBG, 1));

  // Another theme is another look: rendered anew.
  VXStyle::applyTheme(2);
  e.g->SetAllControlsDirty();
  e.g->Draw();
  EXPECT_EQ(vxknobgl::renders(), before + 2);
  VXStyle::applyTheme(0);
}

// Where the only GL is a software rasteriser the knobs draw their ring and
// body with Cairo: that picture is the shader's within a few levels, apart
// from at most a few pixels of the edges' smoothing.
TEST(KnobShader, TheCairoFallbackLooksLikeTheShader) {
  if (!vxknobgl::available()) GTEST_SKIP() << "no off-screen GL here; the knob draws with Cairo";
  testsupport::OpenEditor e;
  VXGLKnob3DShader* a = KnobAtMinimum(e);
  const IRECT area = a->GetRECT();
  const auto picture = [&](bool cairo) {
    vxknobgl::drawWithCairo(cairo);
    e.g->SetAllControlsDirty();
    e.g->Draw();
    return testsupport::FrameArea(*e.g, area);
  };
  const std::vector<std::uint32_t> shader = picture(false), cairo = picture(true);
  vxknobgl::drawWithCairo(false);
  ASSERT_EQ(shader.size(), cairo.size());
  int worst = 0, differing = 0;
  for (std::size_t i = 0; i < shader.size(); ++i) {
    int d = 0;
    for (int shift : {0, 8, 16})
      d = std::max(d, std::abs(static_cast<int>((shader[i] >> shift) & 0xff) - static_cast<int>((cairo[i] >> shift) & 0xff)));
    worst = std::max(worst, d);
    if (d > testsupport::kRefChannelSlack) ++differing;
  }
  EXPECT_GT(worst, 0) << "both pictures came from one renderer";
  EXPECT_LE(differing, static_cast<int>(shader.size() / 100)) << "of " << shader.size() << ", worst " << worst;
}

// A skin's knob groups recolour the knob: "knobBody" its body, "knobRing"
// its track, and the knob draws afresh when the skin changes.
TEST(KnobShader, TheSkinsKnobBodyAndRingGroupsRecolourTheKnob) {
  testsupport::OpenEditor e;
  VXGLKnob3DShader* a = KnobAtMinimum(e);
  float cx, cy, r;
  a->BodyCircle(cx, cy, r);
  const float track = r + VXGLKnob3DShader::kRingWidth * 0.5f;
  const auto body = [&] {
    e.g->SetAllControlsDirty();
    return testsupport::FramePixel(*e.g, static_cast<int>(cx), static_cast<int>(cy));
  };
  const auto ring = [&] { return testsupport::FramePixel(*e.g, static_cast<int>(cx - track), static_cast<int>(cy)); };
  const auto red = [](std::uint32_t px) { return static_cast<int>((px >> 16) & 0xff) - static_cast<int>(px & 0xff); };
  const std::uint32_t plainBody = body(), plainRing = ring();
  vxskin::apply(vxskin::parse("knobBody=C02020"));
  const std::uint32_t redBody = body();
  EXPECT_GT(red(redBody), red(plainBody) + 40);
  EXPECT_EQ(ring(), plainRing);
  vxskin::apply(vxskin::parse("knobRing=20C020"));
  EXPECT_EQ(body(), plainBody);
  EXPECT_NE(ring(), plainRing);
  vxskin::clear();
  EXPECT_EQ(body(), plainBody);
  EXPECT_EQ(ring(), plainRing);
}
