#pragma once
// Stereo peak meters fed through function objects: the mini output meter
// (two thin vertical bars under a clip lamp) and the input meter (two
// horizontal bars with scale ticks and a clip lamp). Both rise at once, fall
// 24 dB per second and hold their peak marks for 1.5 s.
#include <cstdint>
#include <functional>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphicsStructs.h"

namespace vxmeter {
inline constexpr float kFloorDb = -49.0f;
inline constexpr float kEmptyDb = -48.0f;
// Position 0..1 on the meters' scale of a level in dB: -48 dB empty, +6 dB full.
float position(float db);
// dB of a linear level; the floor at 1e-6 and below.
float toDb(float linear);
// The bars' fill: green to 70 %, amber at 86 %, red at the end, from (x1, y1) to (x2, y2).
iplug::igraphics::IPattern levelGradient(float x1, float y1, float x2, float y2);

// Levels, peak marks and the clip flag of two channels.
struct Ballistics {
  float level[2] = {kFloorDb, kFloorDb};
  float peak[2] = {kFloorDb, kFloorDb};
  float hold[2] = {0.0f, 0.0f};
  bool clip = false;
  std::int64_t lastNs = 0;
  bool hasLast = false;
  // One step at time nowNs with the linear peaks of both channels; returns
  // the seconds it covered (0 at first, at most 0.25).
  float step(std::int64_t nowNs, float left, float right);
  bool lit() const;
};
} // namespace vxmeter

class VXMiniMeter : public iplug::igraphics::IControl {
public:
  using Feed = std::function<void(float& left, float& right)>;
  VXMiniMeter(const iplug::igraphics::IRECT& r, Feed feed);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void drawBar_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float level, float peak);

  Feed feed;
  vxmeter::Ballistics meter;
  std::function<std::int64_t()> nowNs;
};

class VXInputMeter : public iplug::igraphics::IControl {
public:
  using Feed = std::function<void(float& left, float& right)>;
  using Peek = std::function<bool(float level)>;
  using Visibility = std::function<void(bool visible)>;
  static constexpr float kPeekLevel = 0.00398f;

  VXInputMeter(const iplug::igraphics::IRECT& r, Feed take, Peek peek, Visibility onVisible);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnResize() override { publish_(); }
  void Hide(bool hide) override;
  void publish_();
  void drawBar_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float level, float peak);

  Feed take;
  Peek peek;
  Visibility onVisible;
  vxmeter::Ballistics meter;
  bool visible = false;
  int lastPublished = -1;
  std::function<std::int64_t()> nowNs;
};
