#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "ui/analysers/HeaderScopes.h"
#include "ui/analysers/VXChakraFigure.h"
#include "ui/editor/EditorInstall.h"
#include "ui/editor/QualityMeter.h"

using namespace iplug::igraphics;

namespace {

using Editor = testsupport::OpenEditor;

// A scope frame message of two channels (or one), 256 samples each.
std::vector<unsigned char> Frame(float l, float r, int channels = 2, int bytes = VXScope::kMsgBytes) {
  std::vector<unsigned char> m(static_cast<std::size_t>(bytes), 0);
  const std::int32_t head[3] = {1, channels, 0};
  std::memcpy(m.data(), head, std::min<std::size_t>(12, m.size()));
  for (int i = 0; i < VXScope::kFrame; ++i) {
    const float s = (i % 2 ? -1.0f : 1.0f);
    const std::size_t at0 = 12 + 4 * static_cast<std::size_t>(i), at1 = at0 + 4 * VXScope::kFrame;
    const float a = l * s, b = r * s;
    if (at0 + 4 <= m.size()) std::memcpy(m.data() + at0, &a, 4);
    if (at1 + 4 <= m.size()) std::memcpy(m.data() + at1, &b, 4);
  }
  return m;
}

struct TestScope {
  std::int64_t now = 1'000'000'000;
  int reads = 0;
  VXScope scope{IRECT(1122, 6, 1372, 58), IColor(255, 190, 195, 210), IColor(255, 22, 24, 30)};
  TestScope() {
    scope.nowNs = [this] { return now; };
    scope.engineLive = [] { return true; };
    scope.readSpectrum = [this](float* out) {
      ++reads;
      for (int i = 0; i < VXScope::kBins; ++i) out[i] = 0.5f;
      return true;
    };
  }
  void Send(const std::vector<unsigned char>& m) { scope.OnMsgFromDelegate(0, static_cast<int>(m.size()), m.data()); }
};

} // namespace

TEST(HeaderScope, FirstFrameSetsLevelsAndHeldPeaks) {
  TestScope t;
  t.Send(Frame(0.5f, 0.25f));
  EXPECT_FLOAT_EQ(t.scope.levelL, 0.5f); // a square wave: RMS equals the peak
  EXPECT_FLOAT_EQ(t.scope.levelR, 0.25f);
  EXPECT_FLOAT_EQ(t.scope.peakL, 0.5f);
  EXPECT_FLOAT_EQ(t.scope.peakHoldL, 1.0f);
  EXPECT_TRUE(t.scope.animating);
  // 100 ms later a quieter frame: the level falls by 1 - e^(-0.1/0.3), the peak holds.
  t.now += 100'000'000;
  t.Send(Frame(0.1f, 0.1f));
  EXPECT_NEAR(t.scope.levelL, 0.5f + (1.0f - std::exp(-0.1f / 0.3f)) * (0.1f - 0.5f), 1e-5);
  EXPECT_FLOAT_EQ(t.scope.peakL, 0.5f);
  EXPECT_NEAR(t.scope.peakHoldL, 0.9f, 1e-6);
}

TEST(HeaderScope, SilenceShortMessagesAndOneChannel) {
  struct Case {
    std::vector<unsigned char> msg;
    bool live;
    bool animates;
    float left, right, wave;
  };
  const Case cases[] = {
      {Frame(2e-6f, 2e-6f), true, false, 0.0f, 0.0f, 2e-6f},                        // below the signal floor
      {Frame(0.5f, 0.5f), false, false, 0.0f, 0.0f, 0.5f},                         // engine not live
      {Frame(0.5f, 0.5f, 2, VXScope::kMsgBytes - 1), true, false, 0.0f, 0.0f, 0.0f}, // one byte short: zeros
      {Frame(0.5f, 0.9f, 1), true, true, 0.5f, 0.5f, 0.5f},                        // one channel on both sides
  };
  for (const Case& c : cases) {
    TestScope t;
    t.scope.engineLive = [&] { return c.live; };
    t.Send(c.msg);
    EXPECT_EQ(t.scope.animating, c.animates);
    EXPECT_FLOAT_EQ(t.scope.levelL, c.left);
    EXPECT_FLOAT_EQ(t.scope.levelR, c.right);
    EXPECT_FLOAT_EQ(std::fabs(t.scope.waveR[0]), c.wave);
  }
  // A gap over half a second applies no fall.
  TestScope t;
  t.Send(Frame(0.5f, 0.5f));
  t.now += 600'000'000;
  t.scope.applyTimeDecay_();
  EXPECT_FLOAT_EQ(t.scope.levelL, 0.5f);
}

TEST(HeaderScope, ReadsTheSpectrumOnTheFreshDrawAndSevenMoreThenDecays) {
  Editor e;
  auto* s = new VXScope(IRECT(1122, 70, 1372, 122), IColor(255, 190, 195, 210), IColor(255, 22, 24, 30));
  e.g->AttachControl(s);
  int reads = 0;
  s->engineLive = [] { return true; };
  s->readSpectrum = [&](float* out) {
    ++reads;
    for (int i = 0; i < VXScope::kBins; ++i) out[i] = 1.0f;
    return true;
  };
  const auto m = Frame(0.5f, 0.5f);
  s->OnMsgFromDelegate(0, static_cast<int>(m.size()), m.data());
  for (int i = 0; i < 20; ++i) {
    s->SetDirty(false);
    e.g->Draw();
  }
  EXPECT_EQ(reads, 8);
  EXPECT_FLOAT_EQ(s->specFast[10], 1.0f - 12 * 0.018f);
  // Hidden, the scope takes no frames.
  s->Hide(true);
  const auto loud = Frame(0.9f, 0.9f);
  s->OnMsgFromDelegate(0, static_cast<int>(loud.size()), loud.data());
  EXPECT_FALSE(s->IsDirty());
  EXPECT_LT(s->levelL, 0.9f);
}

// The waveform draws the left-right mean; its display gain follows 0.55 over
// the loudest mean sample, kept between 1 and 10.
TEST(HeaderScope, WaveformGainFollowsTheLoudestMeanSample) {
  struct Case {
    float left, right, gain;
    bool tall; // the drawn trace spans most of the wave area's height
  };
  const Case cases[] = {
      {0.0005f, 0.0005f, 10.0f, false}, // quiet: the gain tends to its top, the trace stays flat
      {0.8f, 0.8f, 1.0f, true},         // 0.55 / 0.8 is below 1: the gain stays 1
      {0.8f, -0.8f, 10.0f, false},      // opposite sides cancel in the mean
  };
  for (const Case& c : cases) {
    Editor e;
    auto* s = new VXScope(IRECT(1122, 70, 1372, 122), IColor(255, 190, 195, 210), IColor(255, 22, 24, 30));
    e.g->AttachControl(s);
    s->engineLive = [] { return true; };
    s->readSpectrum = [](float* out) {
      std::fill_n(out, VXScope::kBins, 0.0f);
      return true;
    };
    const auto m = Frame(c.left, c.right);
    for (int i = 0; i < 150; ++i) {
      s->OnMsgFromDelegate(0, static_cast<int>(m.size()), m.data());
      e.g->Draw();
    }
    EXPECT_NEAR(s->waveGain, c.gain, 1e-3f) << c.left << " " << c.right;
    // Rows of one column of the wave area (y 95..119) the white core crosses.
    int lit = 0;
    for (int y = 95; y < 119; ++y) {
      const std::uint32_t w = testsupport::FramePixel(*e.g, 1300, y);
      lit += ((w >> 16) & 0xffu) > 200 && ((w >> 8) & 0xffu) > 200 && (w & 0xffu) > 200 ? 1 : 0;
    }
    EXPECT_EQ(lit > 8, c.tall) << c.left << " " << c.right << ": " << lit << " rows";
  }
}

// The spectrum renderer over an opaque black ground, with flat magnitudes
// and flat held peaks.
class SpectrumProbe : public IControl {
public:
  SpectrumProbe(const IRECT& r, float mag, float peak) : IControl(r) {
    mags.fill(mag);
    peaks.fill(peak);
  }
  void Draw(IGraphics& g) override {
    g.FillRect(IColor(255, 0, 0, 0), mRECT);
    VXGLEqDisplayShader::Band bands[8];
    renderer.draw(g, mRECT, mags.data(), peaks.data(), VXScope::kBins, IColor(255, 120, 200, 255), bands, 8,
                  VXGLEqDisplayShader::Plot{}, false);
  }
  std::array<float, VXScope::kBins> mags{}, peaks{};
  VXGLEqDisplayShader renderer;
};

// The held peaks fill a faint violet area behind the magnitudes: between the
// two curves the ground shows violet, inside the magnitudes the green-to-yellow
// fill lies on top, above the peaks the ground stays black.
TEST(HeaderScope, HeldPeaksFillAFaintVioletAreaBehindTheMagnitudes) {
  Editor e;
  // Plot rows: bottom 290, magnitude top 254 (0.2), peak top 146 (0.8).
  e.g->AttachControl(new SpectrumProbe(IRECT(100, 100, 400, 300), 0.2f, 0.8f));
  const auto rgb = [&](int y) {
    const std::uint32_t w = testsupport::FramePixel(*e.g, 250, y);
    return std::array<int, 3>{static_cast<int>((w >> 16) & 0xffu), static_cast<int>((w >> 8) & 0xffu),
                              static_cast<int>(w & 0xffu)};
  };
  const auto between = rgb(200), above = rgb(125), inside = rgb(275);
  // Faint violet: blue leads, red above green, well below full strength.
  EXPECT_GT(between[2], 40) << between[0] << "," << between[1] << "," << between[2];
  EXPECT_LT(between[2], 160);
  EXPECT_GT(between[2], between[1] + 20);
  EXPECT_GT(between[0], between[1]);
  EXPECT_EQ(above[0] + above[1] + above[2], 0);
  EXPECT_GT(inside[1], inside[2] + 20) << inside[0] << "," << inside[1] << "," << inside[2];
}

TEST(HeaderScope, ClickOnTheClipBoxClearsTheIndicator) {
  Editor e;
  auto* s = dynamic_cast<VXScope*>(e.g->GetControlWithTag(1));
  ASSERT_NE(s, nullptr);
  vxnode::DspCoreRuntime* dsp = &e.plug->dsp();
  ASSERT_NE(dsp, nullptr);
  e.g->Draw();
  EXPECT_TRUE(s->clipRect.Empty());
  e.g->OnMouseDown({IMouseInfo{1300, 20, 0, 0, IMouseMod(true)}}); // nothing drawn: nothing to clear
  dsp->feedClipFlag(true, 64);
  s->SetDirty(false);
  e.g->Draw();
  ASSERT_FALSE(s->clipRect.Empty());
  const IRECT box = s->clipRect;
  EXPECT_FLOAT_EQ(box.R, 1368.0f);
  s->OnMouseDown(box.R, box.MH(), IMouseMod(true)); // the right edge is outside
  EXPECT_TRUE(dsp->clipFlag());
  s->OnMouseDown(box.MW(), box.MH(), IMouseMod(true));
  EXPECT_FALSE(dsp->clipFlag());
}

namespace {
// A ring the vectoroscope reads: a function of the sample index.
struct FakeRing {
  std::uint64_t pos = 0, loud = 0;
  std::function<float(std::uint64_t)> l = [](std::uint64_t) { return 0.0f; };
  std::function<float(std::uint64_t)> r = [](std::uint64_t) { return 0.0f; };
  void Into(VXVectoroscope& v) {
    v.ring.position = [this] { return pos; };
    v.ring.lastLoud = [this] { return loud; };
    v.ring.left = [this](std::uint64_t i) { return l(i); };
    v.ring.right = [this](std::uint64_t i) { return r(i); };
  }
};

// A vectoroscope with R = 57 / 2 - 2 = 26.5 about (303.5, 98.5) on an open
// editor, reading a ring at 50,000 with its range settled at 0.5; pixels are
// read from the centre's pixel.
struct TracedScope {
  Editor e;
  VXVectoroscope* v = new VXVectoroscope(IRECT(275, 70, 332, 127), [] {});
  FakeRing ring;
  TracedScope(std::function<float(std::uint64_t)> l, std::function<float(std::uint64_t)> r) {
    e.g->AttachControl(v);
    ring.Into(*v);
    ring.l = std::move(l);
    ring.r = std::move(r);
    ring.pos = ring.loud = 50000;
    v->traceScale = 0.5f;
  }
  std::uint32_t Pixel(int dx, int dy) { return testsupport::FramePixel(*e.g, 303 + dx, 98 + dy); }
};
} // namespace

TEST(Vectoroscope, AutoRangeFadeAndRest) {
  Editor e;
  int clicks = 0;
  auto* v = new VXVectoroscope(IRECT(275, 70, 331, 126), [&] { ++clicks; });
  e.g->AttachControl(v);
  EXPECT_STREQ(v->GetTooltip(), "Vectoroscope (goniometer) \xE2\x80\x94 click to open the Lissajous popup");
  FakeRing ring;
  ring.Into(*v);
  ring.l = ring.r = [](std::uint64_t i) { return (i % 64) < 32 ? 1.0f : -1.0f; };
  ring.pos = ring.loud = 50000;
  v->SetDirty(false);
  e.g->Draw();
  EXPECT_NEAR(v->traceScale, 0.3825f, 1e-6);
  EXPECT_FALSE(v->traceHidden);
  // Signal drops to 0.1: the range falls by 3 % of the difference per draw.
  ring.l = ring.r = [](std::uint64_t) { return 0.1f; };
  ring.pos = ring.loud = 51024;
  v->SetDirty(false);
  e.g->Draw();
  EXPECT_NEAR(v->traceScale, 0.3825f + 0.03f * (0.1f - 0.3825f), 1e-6);
  // The output stops: full brightness for three draws, then 0.88 per draw; hidden at the 24th fading draw.
  int draws = 0;
  while (!v->traceHidden && draws < 40) {
    v->SetDirty(false);
    e.g->Draw();
    ++draws;
  }
  EXPECT_EQ(draws, 3 + 24);
  EXPECT_FALSE(v->IsDirty());
  // Output below the loud level for 12,000 samples is no data.
  ring.pos = 51024 + 12000;
  EXPECT_FALSE(v->IsDirty());
  ring.pos = 51024 + 11999;
  EXPECT_TRUE(v->IsDirty());
  // Hidden, it waits for the new data.
  v->Hide(true);
  EXPECT_FALSE(v->IsDirty());
  v->Hide(false);
  e.g->OnMouseDown({IMouseInfo{303, 98, 0, 0, IMouseMod(true)}});
  EXPECT_EQ(clicks, 1);
  VXVectoroscope silent(IRECT(0, 0, 56, 56), nullptr);
  EXPECT_TRUE(silent.GetIgnoreMouse());
  // Outside an instrument there is no ring: the empty scope, at rest.
  silent.Draw(*e.g);
  silent.SetClean();
  EXPECT_TRUE(silent.traceHidden);
  EXPECT_FALSE(silent.IsDirty());
}

// Both channels at the level the range follows reach 1.3 of the radius: the
// trace runs on past the rim to the edge of the control, along the vertical
// axis for a mono signal and the horizontal one for opposite channels.
TEST(Vectoroscope, TheTraceRunsPastTheRimToTheControlsEdge) {
  struct Case {
    const char* name;
    float rightSign;
    int dx, dy; // from the centre's pixel to the pixel between the rim and the edge
  };
  // The rim's stroke ends at 27 from the centre, the control at 28.5.
  const Case cases[] = {{"mono", 1.0f, 0, 28}, {"opposite", -1.0f, 28, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every eighth sample, where the trace's points lie, swings between +0.5 and -0.5.
    TracedScope s([](std::uint64_t i) { return (i / 8) % 2 ? 0.5f : -0.5f; },
                  [&c](std::uint64_t i) { return c.rightSign * ((i / 8) % 2 ? 0.5f : -0.5f); });
    const std::uint32_t w = s.Pixel(c.dx, c.dy);
    const std::array<int, 3> past{static_cast<int>((w >> 16) & 0xffu), static_cast<int>((w >> 8) & 0xffu),
                                  static_cast<int>(w & 0xffu)};
    EXPECT_NEAR(s.v->traceScale, 0.5f, 1e-6);
    // The bright yellow end of the trace.
    EXPECT_GT(past[0], 200) << past[0] << "," << past[1] << "," << past[2];
    EXPECT_GT(past[1], 150);
    EXPECT_LT(past[2], 120);
  }
}

// A channel that only swings positive draws one ray from the centre: the left
// channel towards the upper left, the right towards the upper right, both
// together straight up and opposite channels to the left; the mirrored rays
// stay dark.
TEST(Vectoroscope, EachChannelDrawsItsOwnRay) {
  struct Case {
    const char* name;
    float leftShare, rightShare;
    int onX, onY;             // a pixel of the ray, from the centre's pixel
    std::array<int, 4> offXY; // two pixels where a mirrored trace would lie
  };
  const Case cases[] = {
      {"left only", 1.0f, 0.0f, -10, -10, {10, -10, 10, 10}},
      {"right only", 0.0f, 1.0f, 10, -10, {-10, -10, -10, 10}},
      {"both", 1.0f, 1.0f, 0, -10, {0, 10, 10, 0}},
      {"opposite", 1.0f, -1.0f, -10, 0, {10, 0, 0, -10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto swing = [](std::uint64_t i) { return (i / 8) % 2 ? 0.5f : 0.0f; };
    TracedScope s([&c, swing](std::uint64_t i) { return c.leftShare * swing(i); },
                  [&c, swing](std::uint64_t i) { return c.rightShare * swing(i); });
    const auto red = [&s](int dx, int dy) { return static_cast<int>((s.Pixel(dx, dy) >> 16) & 0xffu); };
    EXPECT_GT(red(c.onX, c.onY), 200);
    EXPECT_LT(red(c.offXY[0], c.offXY[1]), 100);
    EXPECT_LT(red(c.offXY[2], c.offXY[3]), 100);
  }
}

TEST(Vectoroscope, NinePointFigureGeometry) {
  VXCorvalith fig(IRECT(4, 4, 60, 60), nullptr);
  float x, y;
  fig.Point(3, x, y);
  EXPECT_NEAR(x - 32.0f, 20.37f, 0.01f);
  EXPECT_NEAR(y - 32.0f, 11.76f, 0.01f);
  fig.Point(6, x, y);
  EXPECT_NEAR(x - 32.0f, -20.37f, 0.01f);
  EXPECT_STREQ(fig.GetTooltip(), "");
  VXCorvalith withClick(IRECT(4, 4, 60, 60), [] {});
  EXPECT_STRNE(withClick.GetTooltip(), "");
}

// The header's figure (56 x 56 about (32, 32)) on its black disc: the
// triangle's base, a side of the six-point figure and the centre dot in
// white, the disc between them black, the faint halo just outside the circle.
TEST(Vectoroscope, TheNinePointFigureDrawsItsLinesDotsAndHalo) {
  Editor e;
  const auto rgb = [&](int x, int y) {
    const std::uint32_t w = testsupport::FramePixel(*e.g, x, y);
    return std::array<int, 3>{static_cast<int>((w >> 16) & 0xffu), static_cast<int>((w >> 8) & 0xffu),
                              static_cast<int>(w & 0xffu)};
  };
  const struct {
    const char* what;
    int x, y;
    bool white;
  } cases[] = {{"triangle base", 32, 43, true}, {"six-point side", 11, 32, true}, {"centre dot", 31, 31, true},
               {"disc", 26, 30, false}};
  for (const auto& c : cases)
    for (int channel : rgb(c.x, c.y)) {
      if (c.white)
        EXPECT_GT(channel, 200) << c.what;
      else
        EXPECT_LT(channel, 30) << c.what;
    }
  // 25.5 px from the centre lies in the halo (alpha 55), 27.5 px beyond it.
  EXPECT_GT(rgb(57, 31)[1], rgb(59, 31)[1] + 20);
}

TEST(QualityMeter, BarsLimitsColoursAndMenu) {
  Editor e;
  VXQualityMeter* q = nullptr;
  for (int i = 0; i < e.g->NControls() && !q; ++i) q = dynamic_cast<VXQualityMeter*>(e.g->GetControl(i));
  ASSERT_NE(q, nullptr);
  int factor = 8, voices = 3;
  float load = 0.0f;
  q->effectiveOversampling = [&] { return factor; };
  q->soundingVoices = [&] { return voices; };
  q->loadPercent = [&] { return load; };
  e.plug->GetParam(216)->Set(4); // Auto
  EXPECT_EQ(q->LitBars(), 4);
  factor = 1;
  EXPECT_EQ(q->LitBars(), 1);
  e.plug->GetParam(216)->Set(2);
  EXPECT_EQ(q->LitBars(), 3);

  vxprefs::setEngineQuality(vxprefs::kQualityEco);
  e.plug->GetParam(217)->Set(32);
  EXPECT_EQ(q->VoiceLimit(), 8);
  EXPECT_EQ(q->VoiceColor(), IColor(255, 255, 200, 90));
  EXPECT_EQ(q->ModeLabel(), "ECO 4x");
  vxprefs::setEngineQuality(vxprefs::kQualityHigh);
  e.plug->GetParam(217)->Set(12);
  EXPECT_EQ(q->VoiceLimit(), 12);
  EXPECT_EQ(q->VoiceColor(), q->accent);
  voices = 0;
  EXPECT_EQ(q->VoiceColor(), IColor(255, 255, 245, 220));
  EXPECT_EQ(q->ModeLabel(), "4x");

  for (auto [l, colour] : {std::pair{79.4f, IColor(255, 255, 200, 90)}, std::pair{79.5f, IColor(255, 255, 110, 100)},
                           std::pair{49.4f, q->accent}, std::pair{49.5f, IColor(255, 255, 200, 90)}}) {
    load = l;
    EXPECT_EQ(q->LoadColor(), colour) << l;
  }
  // The signature follows what is shown.
  const std::uint64_t a = q->Signature();
  voices = 5;
  EXPECT_NE(q->Signature(), a);

  e.g->OnMouseDown({IMouseInfo{1050, 30, 0, 0, IMouseMod(true)}});
  ASSERT_EQ(q->Menu().NItems(), 10);
  EXPECT_TRUE(q->Menu().GetItem(0)->GetIsTitle());
  EXPECT_TRUE(q->Menu().GetItem(1)->GetChecked());
  EXPECT_FALSE(q->Menu().GetItem(7)->GetEnabled());
  // The framework hands the control's value slot (0); the choice is the menu's own.
  q->Menu().SetChosenItemIdx(3);
  q->OnPopupMenuSelection(&q->Menu(), 0);
  EXPECT_EQ(vxprefs::engineQuality(), vxprefs::kQualityEco);
  q->Menu().SetChosenItemIdx(1);
  q->OnPopupMenuSelection(nullptr, 0);
  EXPECT_EQ(vxprefs::engineQuality(), vxprefs::kQualityEco);
  q->Menu().SetChosenItemIdx(5);
  q->OnPopupMenuSelection(&q->Menu(), 0);
  EXPECT_EQ(vxprefs::engineQuality(), vxprefs::kQualityEco);
}

// The twelve points stand on the figure's centre line, tone 0 at the foot;
// a click within the unit plus 4 of a point switches its tone, the lower
// tone where points crowd.
TEST(ChakraFigure, PointsStandOnTheCentreLineAndAClickSwitchesTheToneUnderIt) {
  std::vector<std::pair<int, bool>> sent;
  bool on[12] = {};
  VXChakraFigure f(IRECT(0, 0, 100, 300), [&](int i, bool v) { sent.push_back({i, v}); }, [&](int i) { return on[i]; });
  EXPECT_FLOAT_EQ(f.Unit(), 5.5f);
  const float ys[12] = {285.9f, 261.6f, 240.0f, 218.4f, 196.8f, 175.2f, 153.6f, 132.0f, 110.4f, 83.4f, 56.4f, 32.1f};
  for (int i = 0; i < 12; ++i) {
    float x = 0, y = 0;
    f.PointCentre(i, x, y);
    EXPECT_FLOAT_EQ(x, 50.0f) << i;
    EXPECT_NEAR(y, ys[i], 1e-3f) << i;
  }
  struct Case {
    float x, y;
    bool wasOn;
    int tone;
    bool sentOn;
  } cases[] = {{59.5f, 218.4f, false, 3, true}, {59.6f, 218.4f, false, -1, false}, {50, 240, true, 2, false}, {50, 10, false, -1, false}};
  for (const Case& c : cases) {
    sent.clear();
    for (bool& b : on) b = false;
    if (c.tone >= 0) on[c.tone] = c.wasOn;
    f.OnMouseDown(c.x, c.y, {});
    if (c.tone < 0) {
      EXPECT_TRUE(sent.empty()) << c.x << "," << c.y;
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], std::make_pair(c.tone, c.sentOn));
    }
  }
  // Without a state callback every click asks for on; a short control's crowded points give the lower tone.
  VXChakraFigure bare(IRECT(0, 0, 40, 60), [&](int i, bool v) { sent.push_back({i, v}); }, nullptr);
  float x = 0, y = 0;
  bare.PointCentre(5, x, y);
  sent.clear();
  bare.OnMouseDown(x, y, {});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].second);
  EXPECT_LT(sent[0].first, 5);
  EXPECT_EQ(bare.PointAt(x, y), sent[0].first);
  EXPECT_FLOAT_EQ(bare.Unit(), 3.2f);
}

// The seated figure with two tones sounding and a third under the pointer,
// whose name and frequency stand at the top, in two themes.
TEST(ChakraFigure, TheFigureMatchesItsReferenceInTwoThemes) {
  for (int theme : {0, 1}) {
    Editor ed(false);
    vxprefs::setTheme(theme);
    vxprefs::setShowChakra(true);
    ed.Open();
    VXChakraFigure* fig = nullptr;
    for (int i = 0; i < ed.g->NControls() && !fig; ++i) fig = dynamic_cast<VXChakraFigure*>(ed.g->GetControl(i));
    ASSERT_NE(fig, nullptr);
    ASSERT_GT(fig->GetRECT().W(), 10.0f);
    ed.plug->toggleChakra(2, true);
    ed.plug->toggleChakra(7, true);
    float x = 0, y = 0;
    fig->PointCentre(3, x, y);
    fig->OnMouseOver(x, y, {});
    EXPECT_EQ(fig->hoverIndex(), 3);
    for (int i = 0; i < 3; ++i) ed.g->Draw();
    testsupport::ExpectMatchesReference(*ed.g, fig->GetRECT(), "analysers", "chakra_theme" + std::to_string(theme) + ".png");
    fig->OnMouseOut();
    EXPECT_EQ(fig->hoverIndex(), -1);
  }
}
