#pragma once
// The chakra figure: twelve points, one per drone tone, each switching its
// drone on or off; the state callback lights the points.
#include <functional>

#include "framework/graphics/IControl.h"

class VXChakraFigure : public iplug::igraphics::IControl {
public:
  static constexpr int kPoints = 12;
  VXChakraFigure(const iplug::igraphics::IRECT& r, std::function<void(int, bool)> toggle, std::function<bool(int)> state);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  // The point under (x, y), -1 none; the centre of point i.
  int PointAt(float x, float y) const;
  void PointCentre(int i, float& x, float& y) const;
  float Radius() const;

  std::function<void(int, bool)> toggle;
  std::function<bool(int)> state;
};
