#pragma once
// The equalizer card's curve display (spectrum, summed band response and
// draggable band handles over a log-frequency, +-24 dB plot) and its A/B
// compare switch.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/graphics/IControl.h"
#include "ui/widgets/VXWidgetBase.h"

class VXEqBandDisplay : public iplug::igraphics::IControl {
public:
  static constexpr int kCurvePoints = 192;
  static constexpr int kMaxBands = 8;
  static constexpr float kDbRange = 24.0f;
  static constexpr float kHitRadius = 14.0f;
  static constexpr int kPresetBrowserTag = 12;
  // Spectrum levels drawn at most.
  static constexpr int kShownBins = 256;

  struct Feeds {
    std::function<float(int bin)> spectrum;
    std::function<bool(int band)> on;
    std::function<int(int band)> type;
    std::function<float(int band)> freq, gain, q;
  };

  VXEqBandDisplay(const iplug::igraphics::IRECT& r, Feeds feeds, int freqParam, int gainParam, int qParam, int stride,
                  int bands, int bins);

  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  bool GetWantsRightClick() const { return pointerX >= 0.0f && pointerY >= 0.0f; }

  // The band whose handle lies within 14 px of the point (-1 none).
  int findBand(float x, float y) const;
  // Plot geometry of the current rectangle.
  struct Plot {
    float L, T, R, B, midY, half;
    float xOf(float hz) const;
    float yOf(float db) const;
  };
  Plot plot() const;
  void handleOf(int band, float& x, float& y) const;
  bool gainType(int band) const;
  // The summed curve at a frequency: every band that is on, plus the tilt.
  float curveDbAt(float hz) const;

  Feeds feeds;
  std::function<float(int band, float hz)> bandMagnitude;
  std::function<int(int band)> slope;
  std::function<float(float hz)> tiltMagnitude;
  std::function<void(int band)> onSelect;
  int freqParam, gainParam, qParam, stride, bands, bins;
  int onParam = -1;
  std::uint32_t lastHash = 0xFFFFFFFFu;
  std::vector<float> falling, peaks;
  // The levels as drawn: smoothed across neighbouring bins.
  std::array<float, kShownBins> shownFalling{}, shownPeaks{};
  std::array<float, kCurvePoints> curve{};
  int dragBand = -1;
  int selected = 0;
  int solo = -1;
  std::array<bool, kMaxBands> savedOn{};
  float pointerX = -1.0f, pointerY = -1.0f;

private:
  void set_(int param, double plain);
  bool covered_() const;
  vxgesture::Set mGestures;
};

class VXEqAB : public iplug::igraphics::IControl {
public:
  static constexpr int kCompared = 60;
  explicit VXEqAB(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void snapshot(int slot);
  void restore(int slot);

  std::vector<int> indices;

private:
  // The slot lit at the last draw: an undo, a load or the init patch forget
  // the compare on the instrument, and the pill follows at the next frame.
  int mDrawnActive = -1;
};
