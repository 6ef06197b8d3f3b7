#pragma once
// One random generator's activity on the VOICE page: its last 16 values as
// bars, the newest as a dot, and whether a live route uses it.
#include <cstdint>

#include "framework/graphics/IControl.h"

class Corvalith;

class VXRandPanel : public iplug::igraphics::IControl {
public:
  static constexpr int kHistory = 16;
  VXRandPanel(const iplug::igraphics::IRECT& r, int generator);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  // Whether a route that is on and reaches a destination takes the generator
  // (0..3) as its source with some depth, or as its depth source with some amount.
  static bool generatorActive(const Corvalith& plug, int generator);
  // Whether the engine runs the generator unipolar (its copy of the polarity switch).
  static bool generatorUnipolar(const Corvalith* plug, int generator);

  int generator;

private:
  bool mLastActive = false;
  int mLastPos = 0;
};
