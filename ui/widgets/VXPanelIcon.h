#pragma once
// A marker a page keeps beside a card caption: a kind and a colour. It draws
// nothing and nothing marks it, so the frames never ask it.
#include "framework/graphics/IControl.h"

class VXPanelIcon : public iplug::igraphics::IControl {
public:
  VXPanelIcon(const iplug::igraphics::IRECT& r, int kind, const iplug::igraphics::IColor& color)
      : IControl(r), kind(kind), color(color) {
    mIgnoreMouse = true;
  }
  int kind;
  iplug::igraphics::IColor color;
};
