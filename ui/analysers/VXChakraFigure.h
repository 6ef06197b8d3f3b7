#pragma once
// The chakra figure: a seated silhouette with a column of twelve points over
// it, one per drone tone from 147 Hz at the foot to 963 Hz over the head.
// A click switches that drone on or off; the points that sound glow and pulse
// while the engine plays, and the hovered point's tone is named at the top.
#include <functional>

#include "framework/graphics/IControl.h"

class VXChakraFigure : public iplug::igraphics::IControl {
public:
  static constexpr int kPoints = 12;
  VXChakraFigure(const iplug::igraphics::IRECT& r, std::function<void(int, bool)> toggle, std::function<bool(int)> state);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  bool IsDirty() override;
  // The point under (x, y), -1 none (the lower tone where points crowd); the centre of point i.
  int PointAt(float x, float y) const;
  void PointCentre(int i, float& x, float& y) const;
  // The layout's unit: the points' radius scale and, plus 4, their hit radius.
  float Unit() const;
  int hoverIndex() const { return hover_; }
  float pulsePhase() const { return phase_; }

  std::function<void(int, bool)> toggle;
  std::function<bool(int)> state;

private:
  void drawFigure_(iplug::igraphics::IGraphics& g) const;
  int hover_ = -1;
  float phase_ = 0.0f;
};
