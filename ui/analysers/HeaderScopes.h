#pragma once
// The header's analysers: the scope (spectrum, level bars, CLIP box and the
// newest 256 output samples), the vectoroscope (a mid/side trace of the
// newest 1,024 samples) and the nine-point figure.
#include <array>
#include <cstdint>
#include <functional>

#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"

// Gaussian smoothing (sigma 2.5 over +-7 bins) of a spectrum for display.
void vxSmoothSpecBins(const float* in, float* out, int n);

// The spectrum renderer of the analysers: magnitudes as a filled curve from
// green to yellow over the held peaks as a faint violet area, on a log axis of
// 20 Hz to 20 kHz. Drawn into the frame at each draw of its owner.
struct VXGLEqDisplayShader {
  struct Band {
    bool on = false;
    int type = 0;
    float hz = 1000.0f, db = 0.0f, q = 1.0f, slope = 1.0f;
  };
  // Plot rectangle as fractions of the area: left, right, top, bottom.
  struct Plot {
    float l = 0.01f, r = 0.99f, t = 0.05f, b = 0.95f;
  };
  void draw(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& area, const float* mags, const float* peaks,
            int n, const iplug::igraphics::IColor& accent, const Band* bands, int nBands, const Plot& plot,
            bool overlay);
};

class VXScope : public iplug::igraphics::IControl {
public:
  static constexpr int kFrame = 256;
  static constexpr int kBins = 256;
  static constexpr int kMsgBytes = 12 + 2 * kFrame * 4;
  static constexpr int kPollMs = 33;
  static constexpr int kFreshReads = 7;
  static constexpr int kDrawsCap = 1000;

  VXScope(const iplug::igraphics::IRECT& r, const iplug::igraphics::IColor& trace,
          const iplug::igraphics::IColor& bg);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMsgFromDelegate(int msgTag, int dataSize, const void* data) override;

  // Level ballistics for a frame with signal (dt from the steady clock).
  void applyLevelBallistics_(float pkL, float pkR, float rmsL, float rmsR);
  // The fall of levels and peaks with no new frame.
  void applyTimeDecay_();
  // Clock in nanoseconds; tests replace it.
  std::function<std::int64_t()> nowNs;
  // The engine's spectrum source; tests replace it (null: the engine's analyser).
  std::function<bool(float* out)> readSpectrum;
  // Whether the engine is live for this control; tests replace it (null: vxUiActive).
  std::function<bool()> engineLive;

  std::array<float, kFrame> waveL{}, waveR{};
  std::array<float, kBins> specFast{}, specSlow{}, specFastDraw{}, specSlowDraw{};
  float levelL = 0.0f, levelR = 0.0f, peakL = 0.0f, peakR = 0.0f;
  float peakHoldL = 0.0f, peakHoldR = 0.0f;
  std::int64_t lastTickNs = 0;
  bool hasTick = false;
  float waveGain = 1.0f;
  iplug::igraphics::IRECT clipRect;
  bool animating = false;
  bool freshFrame = false;
  int drawsSinceFrame = kDrawsCap;
  iplug::igraphics::IColor trace, bg;
  VXGLEqDisplayShader renderer;

private:
  float StepDt_(bool& valid);
  void HoldPeak_(float& peak, float& hold, float fresh, float dt, float g);
  bool ReadSpectrum_();
  void DecayStep_();
  void DrawLevelBar_(iplug::igraphics::IGraphics& g, float x0, float y0, float x1, float y1, float level, float peak);
};

class VXVectoroscope : public iplug::igraphics::IControl {
public:
  static constexpr int kTraceSamples = 1024;
  static constexpr std::uint64_t kQuietSamples = 12000;
  static constexpr float kFade = 0.88f;
  static constexpr float kMinBrightness = 0.05f;

  VXVectoroscope(const iplug::igraphics::IRECT& r, std::function<void()> click);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;

  // The ring the trace reads; tests replace it (null: the engine's scope ring).
  struct Ring {
    std::function<std::uint64_t()> position, lastLoud;
    std::function<float(std::uint64_t)> left, right;
  };
  Ring ring;

  float traceScale = 0.05f;
  float traceBrightness = 0.0f;
  std::uint32_t lastRingPos = 0;
  int drawsSinceData = 1000;
  bool traceHidden = true;
  std::function<void()> clickAction;

private:
  bool RingReady_();
  bool NewData_(std::uint64_t n, std::uint64_t q) const;
};

class VXCorvalith : public iplug::igraphics::IControl {
public:
  VXCorvalith(const iplug::igraphics::IRECT& r, std::function<void()> click);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  // Point i (0..8) of the figure.
  void Point(int i, float& x, float& y) const;
  std::function<void()> clickAction;

private:
  // The figure only follows its place and size: drawn once, then copied.
  iplug::igraphics::ICachedImage mPicture;
};
