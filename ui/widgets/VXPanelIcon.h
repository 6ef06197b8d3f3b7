#pragma once
// A marker a page keeps beside a card caption: a kind and a colour. It draws
// nothing and is never dirty.
#include "framework/graphics/IControl.h"

class VXPanelIcon : public iplug::igraphics::IControl {
public:
  VXPanelIcon(const iplug::igraphics::IRECT& r, int kind, const iplug::igraphics::IColor& color)
      : IControl(r), kind(kind), color(color) {
    mIgnoreMouse = true;
  }
  bool IsDirty() override { return false; }
  int kind;
  iplug::igraphics::IColor color;
};
