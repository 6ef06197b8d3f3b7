// The 3-D wave landscape's camera: where a table point lands on the screen
// for a yaw, a pitch and a zoom, that the drawn picture puts the focus
// frame's line there, and that the focus frame hides no nearer frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/graphics/IControl.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "ui/widgets/VXGLWaveShape3DShader.h"

using namespace iplug::igraphics;

namespace {

constexpr float kHalfPi = 1.5707964f;

// The camera written out: yaw turns the table about its height axis, pitch
// tilts it from a view along that axis (0) to one from the first frame's
// side (pi/2); the eye sits 5.5 half-widths away and the half-width is
// 0.34 x zoom of the shorter side.
void expected(const IRECT& v, float yaw, float pitch, float zoom, float xs, float zf, float hz, float& x, float& y, float& d) {
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  const float x1 = cy * xs + sy * zf, y1 = cy * zf - sy * xs, y2 = cp * y1 - sp * hz;
  d = sp * y1 + cp * hz;
  const float P = d + 5.5f > 0.1f ? 5.5f / (d + 5.5f) : 1.0f, k = 0.34f * zoom;
  const float a = v.W() / std::max(v.H(), 1.0f);
  float X = 2 * k * P * x1, Y = 2 * k * P * y2;
  if (a > 1) X /= a;
  else Y *= a;
  x = v.MW() + X * v.W() / 2;
  y = v.MH() + Y * v.H() / 2;
}

TEST(WaveShape3D, TheProjectionIsTheCamerasAtEveryPitch) {
  struct Case {
    IRECT v;
    float yaw, pitch, zoom;
  } cases[] = {{IRECT(10, 114, 902, 601), 0.0f, 0.0f, 1.0f},          {IRECT(10, 114, 902, 601), 0.0f, 0.7853982f, 1.0f},
               {IRECT(10, 114, 902, 601), 0.0f, kHalfPi, 1.0f},       {IRECT(10, 114, 902, 601), 0.62f, 0.52f, 2.6f},
               {IRECT(40, 20, 240, 420), -1.2f, 0.7853982f, 0.45f}, {IRECT(0, 0, 300, 120), 0.6f, 2.2415929f, 1.0f}};
  struct Point {
    float frame, sample, value;
  } points[] = {{0, 0, 0}, {255, 128, 0}, {127.5f, 64, 1}, {40, 20, -0.7f}, {200, 100, 0.3f}};
  for (const Case& c : cases)
    for (const Point& p : points) {
      float x, y, d, ex, ey, ed;
      VXGLWaveShape3DShader::project(c.v, c.yaw, c.pitch, c.zoom, p.frame, p.sample, p.value, x, y, d);
      expected(c.v, c.yaw, c.pitch, c.zoom, p.sample / 64 - 1, p.frame / 127.5f - 1, 0.55f * p.value, ex, ey, ed);
      EXPECT_NEAR(x, ex, 1e-3f) << c.pitch << " frame " << p.frame;
      EXPECT_NEAR(y, ey, 1e-3f) << c.pitch << " frame " << p.frame;
      EXPECT_NEAR(d, ed, 1e-5f) << c.pitch << " frame " << p.frame;
    }
  // Landmarks on a wide view: from straight along the height axis the last
  // frame lies 0.34 of the height below the centre and a height only draws a
  // point towards the centre; from the front a height lifts the point.
  const IRECT v(0, 0, 800, 400);
  float x, y, d;
  VXGLWaveShape3DShader::project(v, 0, 0, 1, 255, 64, 0, x, y, d);
  EXPECT_NEAR(x, 400.0f, 1e-3f);
  EXPECT_NEAR(y, 200.0f + 0.34f * 400.0f, 1e-3f);
  VXGLWaveShape3DShader::project(v, 0, 0, 1, 255, 64, 1, x, y, d);
  EXPECT_NEAR(y, 200.0f + 0.34f * 400.0f * 5.5f / 6.05f, 1e-3f);
  VXGLWaveShape3DShader::project(v, 0, 0, 1, 0, 128, 0, x, y, d);
  EXPECT_NEAR(x, 400.0f + 0.34f * 400.0f, 1e-3f); // the sample axis scaled as the frame axis
  EXPECT_NEAR(y, 200.0f - 0.34f * 400.0f, 1e-3f);
  VXGLWaveShape3DShader::project(v, 0, kHalfPi, 1, 0, 64, 1, x, y, d);
  EXPECT_NEAR(d, -1.0f, 1e-5f);
  EXPECT_NEAR(y, 200.0f - 0.34f * 400.0f * 0.55f * 5.5f / 4.5f, 1e-2f);
}

// A landscape control over the editor: a flat table with frame 100 in focus.
class Landscape : public IControl {
public:
  Landscape(const IRECT& r, float yaw, float pitch) : IControl(r), yaw_(yaw), pitch_(pitch) {}
  void Draw(IGraphics& g) override {
    g.FillRect(IColor(255, 0, 0, 0), mRECT);
    shader_.draw(g, mRECT, values_.data(), IColor(255, 120, 180, 255), yaw_, pitch_, 1.0f, 100.0f / 255.0f);
  }

private:
  VXGLWaveShape3DShader shader_;
  std::vector<float> values_ = std::vector<float>(VXGLWaveShape3DShader::kFrames * VXGLWaveShape3DShader::kSamples, 0.0f);
  float yaw_, pitch_;
};

TEST(WaveShape3D, TheFocusLineIsDrawnWhereTheCameraPutsIt) {
  testsupport::OpenEditor e;
  const IRECT r(100, 100, 500, 400);
  // At the editor's scale 1 and larger, where a logical point spans more pixels.
  for (float scale : {1.0f, 1.5f}) {
    e.g->Resize(e.g->Width(), e.g->Height(), scale, false);
    ASSERT_FLOAT_EQ(e.g->GetDrawScale(), scale);
    for (float pitch : {0.52f, 2.2415929f, -0.9f}) {
      auto* land = new Landscape(r, 0.62f, pitch);
      e.g->AttachControl(land);
      e.g->SetAllControlsDirty();
      for (float sample : {20.0f, 64.0f, 110.0f, 127.0f}) { // 127: the row's last step, to its far edge
        float x, y, d;
        VXGLWaveShape3DShader::project(r, 0.62f, pitch, 1.0f, 100.0f, sample, 0.0f, x, y, d);
        const std::uint32_t px = testsupport::FramePixel(*e.g, static_cast<int>(x * scale), static_cast<int>(y * scale));
        // The line is near white; the flat ribbons around it are dark and blue.
        EXPECT_GT(px >> 16 & 0xFF, 150u) << scale << " " << pitch << " sample " << sample << std::hex << " " << px;
      }
      e.g->RemoveControl(land);
    }
  }
}

// A table of waves whose rows rise and fall, with a focus frame of its own.
class WavyLandscape : public IControl {
public:
  WavyLandscape(const IRECT& r, float yaw, float pitch, int focus) : IControl(r), yaw_(yaw), pitch_(pitch), focus_(focus) {
    for (int f = 0; f < VXGLWaveShape3DShader::kFrames; ++f)
      for (int k = 0; k < VXGLWaveShape3DShader::kSamples; ++k)
        values_[static_cast<std::size_t>(f) * VXGLWaveShape3DShader::kSamples + k] =
            std::sin(6.2831853f * k / VXGLWaveShape3DShader::kSamples + 0.05f * f);
  }
  void Draw(IGraphics& g) override {
    g.FillRect(IColor(255, 0, 0, 0), mRECT);
    shader_.draw(g, mRECT, values_.data(), IColor(255, 120, 180, 255), yaw_, pitch_, 1.0f, focus_ / 255.0f);
  }
  float valueAt(int frame, int sample) const {
    return values_[static_cast<std::size_t>(frame) * VXGLWaveShape3DShader::kSamples +
                   std::min(sample, VXGLWaveShape3DShader::kSamples - 1)];
  }

private:
  VXGLWaveShape3DShader shader_;
  std::vector<float> values_ = std::vector<float>(VXGLWaveShape3DShader::kFrames * VXGLWaveShape3DShader::kSamples, 0.0f);
  float yaw_, pitch_;
  int focus_;
};

// How far (pixels) a point lies from the drawn line of a frame.
float DistanceToFrameLine(const WavyLandscape& land, const IRECT& r, float yaw, float pitch, int frame, float px, float py) {
  float best = 1e9f, lx = 0, ly = 0;
  for (int k = 0; k <= VXGLWaveShape3DShader::kSamples; k += 2) {
    float x, y, d;
    VXGLWaveShape3DShader::project(r, yaw, pitch, 1.0f, static_cast<float>(frame), static_cast<float>(k),
                                   land.valueAt(frame, k), x, y, d);
    if (k > 0) {
      const float dx = x - lx, dy = y - ly, len2 = dx * dx + dy * dy;
      const float t = len2 > 0 ? std::clamp(((px - lx) * dx + (py - ly) * dy) / len2, 0.0f, 1.0f) : 0.0f;
      best = std::min(best, std::hypot(px - (lx + t * dx), py - (ly + t * dy)));
    }
    lx = x;
    ly = y;
  }
  return best;
}

TEST(WaveShape3D, TheFocusFrameCoversNoNearerFrame) {
  // Two pictures that differ only in the frame in focus (both among the
  // frames drawn anyway) differ only along the two focus lines: the focus
  // ribbon keeps its place in depth, and only its line is drawn on top.
  testsupport::OpenEditor e;
  const IRECT r(100, 100, 500, 400);
  constexpr int kFocusA = 99, kFocusB = 155;
  for (float pitch : {0.52f, 1.42f}) {
    SCOPED_TRACE(pitch);
    std::vector<std::uint32_t> pictures[2];
    WavyLandscape* lands[2] = {};
    for (int k = 0; k < 2; ++k) {
      lands[k] = new WavyLandscape(r, 0.62f, pitch, k == 0 ? kFocusA : kFocusB);
      e.g->AttachControl(lands[k]);
      e.g->SetAllControlsDirty();
      e.g->Draw();
      pictures[k] = testsupport::FrameArea(*e.g, r);
      e.g->RemoveControl(lands[k]);
      lands[k] = nullptr;
    }
    const WavyLandscape probe(r, 0.62f, pitch, 0);
    int away = 0, line = 0;
    for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y)
      for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x) {
        const std::size_t i = static_cast<std::size_t>(y - static_cast<int>(r.T)) * static_cast<std::size_t>(r.W()) +
                              static_cast<std::size_t>(x - static_cast<int>(r.L));
        if (pictures[0][i] == pictures[1][i]) continue;
        const float px = x + 0.5f, py = y + 0.5f;
        const bool nearLine = DistanceToFrameLine(probe, r, 0.62f, pitch, kFocusA, px, py) < 3.0f ||
                              DistanceToFrameLine(probe, r, 0.62f, pitch, kFocusB, px, py) < 3.0f;
        ++(nearLine ? line : away);
      }
    EXPECT_GT(line, 100) << "the focus lines are drawn";
    EXPECT_LT(away, 20) << "pixels away from the focus lines that the focus changed";
  }
}

} // namespace
