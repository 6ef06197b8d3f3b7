#pragma once
// The FX cards' live displays: gain-reduction meters, the compressor
// spectrum, the distortion curve, tone and spectrum, the animated mini
// panels and previews, the granular grain view and the master meters. Each
// reads what it shows through function objects or its instance's
// parameters; none writes anything.
#include "app/MeterFrame.h"
#include "ui/analysers/OutputMeters.h"
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/graphics/IControl.h"

// One bar with an optional caption, a history trace and scale ticks; 0 dB
// of reduction at the top, 20 dB at the bottom.
class VXGRMeter : public iplug::igraphics::IControl {
public:
  using Feed = std::function<float()>;
  static constexpr int kHistory = 128;
  VXGRMeter(const iplug::igraphics::IRECT& r, Feed feed, const char* caption);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  Feed feed;
  std::string caption;
  float level = 0.0f, hold = 0.0f;
  int holdCount = 0;
  std::array<float, kHistory> history{};
  int writeIndex = 0;
  float historyMax = 0.0f;
};

// One or three bars (low, mid, high) with labels under them.
class VXGRMeter3Band : public iplug::igraphics::IControl {
public:
  using Feed = std::function<float()>;
  VXGRMeter3Band(const iplug::igraphics::IRECT& r, Feed low, Feed mid, Feed high);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void drawColumn(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float db, float& lvl, float& hld,
                  int& count);

  std::array<Feed, 3> feeds;
  std::array<float, 3> level{}, hold{};
  std::array<int, 3> holdCount{};
};

// A reading in dB to the meters' 0..1 scale (20 dB full).
float vxGrNormalise(float db);
// One ballistics step of a bar: instant attack, 0.015 release per draw, a
// hold that stays 36 draws and then falls 0.01 per draw.
void vxGrBallistics(float n, float& level, float& hold, int& holdCount);

// The compressor's input spectrum with its threshold lines and crossover marks.
class VXCompSpectrumDisplay : public iplug::igraphics::IControl {
public:
  static constexpr int kBins = 32;
  struct Feeds {
    std::function<float(int bin)> bin;
    std::function<float()> threshold;
    std::function<int()> multiband;
    std::function<float()> xoverLow, xoverHigh;
    std::function<float(int band)> bandThreshold;
  };
  VXCompSpectrumDisplay(const iplug::igraphics::IRECT& r, Feeds feeds);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  Feeds feeds;
  std::array<float, kBins> levels{};
};

// The distortion's static transfer curve for its type, drive and bias.
class VXDistCurveDisplay : public iplug::igraphics::IControl {
public:
  VXDistCurveDisplay(const iplug::igraphics::IRECT& r, int typeParam, int driveParam, int biasParam);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // The curve drawn at input x (-1..1 on the plot) for the current settings.
  float shapeAt(float x) const;

  int typeParam, driveParam, biasParam;
  std::uint64_t lastHash = ~0ull;
};

// The distortion's tone filter response.
class VXDistFilterDisplay : public iplug::igraphics::IControl {
public:
  VXDistFilterDisplay(const iplug::igraphics::IRECT& r, int filterParam, int cutoffParam, int resParam, int blendParam);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // Response in dB at a frequency for the current settings.
  float responseDb(float hz) const;

  int filterParam, cutoffParam, resParam, blendParam;
  std::uint64_t lastHash = ~0ull;
};

// The distortion's output spectrum (32 bands, 0..1).
class VXDistSpectrumDisplay : public iplug::igraphics::IControl {
public:
  static constexpr int kBins = 32;
  VXDistSpectrumDisplay(const iplug::igraphics::IRECT& r, std::function<float(int bin)> feed);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  std::function<float(int bin)> feed;
  std::array<float, kBins> levels{};
};

// The animated mini panels and previews of the time, modulation and lo-fi
// effects: each draws a small picture of its effect from four parameters
// and animates while the effect sounds.
class VXFxMini : public iplug::igraphics::IControl {
public:
  enum Kind { kReverb, kDelay, kChorus, kFlanger, kPhaser, kRotary, kBitcrush, kRingMod, kGranular };
  VXFxMini(const iplug::igraphics::IRECT& r, Kind kind, std::vector<int> params, const iplug::igraphics::IColor& color,
           int slot);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // The effect's largest slot level over the chains (0 without an engine).
  float activity() const;

  Kind kind;
  std::vector<int> params;
  iplug::igraphics::IColor color;
  int slot;
  double phase = 0.0;
  std::int64_t lastNs = 0;
  std::uint64_t lastHash = ~0ull;

private:
  float Param_(int i, float fallback) const;
  void drawBody_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float act);
};

class VXReverbMini : public VXFxMini {
public:
  VXReverbMini(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kReverb, std::move(p), c, 5) {}
};
class VXDelayMini : public VXFxMini {
public:
  VXDelayMini(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kDelay, std::move(p), c, 4) {}
};
class VXChorusMini : public VXFxMini {
public:
  VXChorusMini(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kChorus, std::move(p), c, 3) {}
};
class VXFlangerMini : public VXFxMini {
public:
  VXFlangerMini(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kFlanger, std::move(p), c, 7) {}
};
class VXPhaserMini : public VXFxMini {
public:
  VXPhaserMini(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kPhaser, std::move(p), c, 8) {}
};
class VXRotaryMini : public VXFxMini {
public:
  VXRotaryMini(const iplug::igraphics::IRECT& r, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kRotary, {1452, 1460, 1461, 1462}, c, 8) {}
};
class VXBitcrushPreview : public VXFxMini {
public:
  VXBitcrushPreview(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kBitcrush, std::move(p), c, 10) {}
};
class VXRingModPreview : public VXFxMini {
public:
  VXRingModPreview(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kRingMod, std::move(p), c, 11) {}
};
class VXGranularDisplay : public VXFxMini {
public:
  VXGranularDisplay(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kGranular, std::move(p), c, 12) {}
};

