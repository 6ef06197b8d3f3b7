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

// The compressor's spectrum as a glowing curve with a falling peak line,
// 60 Hz to 18 kHz, -60 to 0 dB, under its threshold line (or, in three
// bands, its three thresholds between the crossover lines).
class VXCompSpectrumDisplay : public iplug::igraphics::IControl {
public:
  static constexpr int kBins = 32;
  struct Feeds {
    std::function<float(int bin)> bin;              // linear magnitude
    std::function<float(int band)> bandThreshold;   // dB; band 0 also the single threshold
    std::function<float()> xoverLow, xoverHigh;     // Hz
    std::function<int()> mode;                      // 1: three bands
  };
  VXCompSpectrumDisplay(const iplug::igraphics::IRECT& r, Feeds feeds, int binCount = kBins);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // The hash of the threshold overlay's inputs: a change redraws at once.
  std::uint32_t overlayHash_() const;

  Feeds feeds;
  int binCount;
  std::uint32_t overlayHash = 0xFFFFFFFFu;
  std::vector<float> smoothed, peak;
};

// The distortion's static transfer curve for its type (or sacred mode),
// drive and bias over the identity diagonal; while the distortion sounds,
// the stretch the signal reaches is lit and its ends marked.
class VXDistCurveDisplay : public iplug::igraphics::IControl {
public:
  VXDistCurveDisplay(const iplug::igraphics::IRECT& r, int typeParam, int driveParam, int biasParam, int slot = 1);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // The settings the curve is drawn from: type, gain, bias and the output at zero input.
  struct Shape {
    int type = 0;
    float gain = 1.0f, bias = 0.0f, f0 = 0.0f;
    float at(float x) const;  // the plotted output at input x, -1..1
  };
  Shape shape() const;

  int typeParam, driveParam, biasParam, slot;
  float activity = 0.0f;
  std::uint64_t lastHash = ~0ull;
};

// The distortion's tone filter response: -24 to +12 dB over 20 Hz to 20 kHz.
class VXDistFilterDisplay : public iplug::igraphics::IControl {
public:
  VXDistFilterDisplay(const iplug::igraphics::IRECT& r, int filterParam, int cutoffParam, int resParam, int blendParam);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // Response in dB at a frequency for the current settings and a sample rate.
  float responseDb(float hz, double sampleRate) const;

  int filterParam, cutoffParam, resParam, blendParam;
  std::uint32_t lastHash = 0;
};

// The distortion's spectrum, drawn as the compressor's without thresholds.
class VXDistSpectrumDisplay : public iplug::igraphics::IControl {
public:
  static constexpr int kBins = 32;
  VXDistSpectrumDisplay(const iplug::igraphics::IRECT& r, std::function<float(int bin)> feed, int binCount = kBins);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  std::function<float(int bin)> feed;
  int binCount;
  std::vector<float> smoothed, peak;
};

// The effective value of a parameter in its own units: its value moved by
// its live modulation (0 without the parameter).
float vxFxEffVal(const iplug::igraphics::IControl& c, int param);

// The animated mini panels and previews of the time, modulation and lo-fi
// effects: each pictures its effect from its settings (with their live
// modulation), dimmer while the effect is idle, and animates while it sounds.
class VXFxMini : public iplug::igraphics::IControl {
public:
  enum Kind { kReverb, kDelay, kChorus, kFlanger, kPhaser, kRotary, kBitcrush, kRingMod, kGranular };
  VXFxMini(const iplug::igraphics::IRECT& r, Kind kind, std::vector<int> params, const iplug::igraphics::IColor& color,
           int slot, std::vector<int> watched = {}, float phase = 0.0f);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  // The effect's largest slot level over the chains (0 without an engine).
  float slotLevel() const;
  // 0..1: how hard the effect works, from the decaying activity.
  float brightness() const;

  Kind kind;
  std::vector<int> params, watched;
  iplug::igraphics::IColor color;
  int slot;
  float activity = 0.0f;
  double phase = 0.0, lastTime = 0.0;
  std::array<double, 3> bandPhase{0.0, 0.25, 0.5}, bandTime{};
  std::uint64_t hash = 0;
  bool forced = true;

private:
  float eff_(int i) const;
  float plain_(int param, float fallback) const;
  bool settingsChanged_();
  // Moves a phase by the time since its last draw (at most 0.1 s) at a speed.
  void advance_(double& ph, double& last, double speed, bool moving) const;
  float syncedRate_(int rateParam, int syncParam) const;
  void drawReverb_(iplug::igraphics::IGraphics& g);
  void drawDelay_(iplug::igraphics::IGraphics& g);
  void drawChorus_(iplug::igraphics::IGraphics& g);
  void drawCombs_(iplug::igraphics::IGraphics& g, bool phaser);
  void drawRotary_(iplug::igraphics::IGraphics& g);
  void drawBitcrush_(iplug::igraphics::IGraphics& g);
  void drawRingMod_(iplug::igraphics::IGraphics& g);
  void drawGranular_(iplug::igraphics::IGraphics& g);
};

class VXReverbMini : public VXFxMini {
public:
  VXReverbMini(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kReverb, std::move(p), c, 5, {246, 447, 664, 655, 656, 657, 658, 466, 467}) {}
};
class VXDelayMini : public VXFxMini {
public:
  VXDelayMini(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kDelay, std::move(p), c, 4, {350, 448, 191}) {}
};
class VXChorusMini : public VXFxMini {
public:
  VXChorusMini(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kChorus, std::move(p), c, 3, {263}, 0.12f) {}
};
class VXFlangerMini : public VXFxMini {
public:
  VXFlangerMini(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kFlanger, std::move(p), c, 7, {264}, 0.25f) {}
};
class VXPhaserMini : public VXFxMini {
public:
  VXPhaserMini(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kPhaser, std::move(p), c, 8, {197, 702}, 0.18f) {}
};
// Mix, crossovers and width, then each band's shape, rate, depth and level.
class VXRotaryMini : public VXFxMini {
public:
  VXRotaryMini(const iplug::igraphics::IRECT& r, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kRotary, {1452, 1453, 1454, 1455}, c, 8,
                 {1457, 1458, 1459, 1460, 1461, 1462, 1463, 1464, 1465, 1469, 1470, 1471}) {}
};
// Rate, bits, and the sacred mode.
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
// Mix, density, size, pitch, spread, position and jitter.
class VXGranularDisplay : public VXFxMini {
public:
  VXGranularDisplay(const iplug::igraphics::IRECT& r, std::vector<int> p, const iplug::igraphics::IColor& c)
      : VXFxMini(r, kGranular, std::move(p), c, 12) {}
};

