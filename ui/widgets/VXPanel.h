#pragma once
// A card background: a filled rounded rectangle with an optional frame and a
// small caption in its top-left corner.
#include <functional>
#include <string>

#include "framework/graphics/IControl.h"

namespace iplug::igraphics {
class IGraphics;
}

class VXPanel : public iplug::igraphics::IControl {
public:
  static constexpr float kCaptionSize = 9.5f;
  static constexpr int kCaptionAlpha = 235;
  static constexpr int kCaptionAlphaOff = 140;
  static constexpr float kCaptionMinW = 40.0f;
  static constexpr float kCaptionMinH = 12.0f;

  VXPanel(const iplug::igraphics::IRECT& r, const iplug::igraphics::IColor& fill,
          const iplug::igraphics::IColor& frame, float radius = 9.0f, float frameWidth = 2.0f, const char* caption = "");

  void Draw(iplug::igraphics::IGraphics& g) override;
  // A panel with a power source redraws as soon as the source turns, whatever
  // switched it (the page-wide switch, the chain strip, a preset).
  bool IsDirty() override;
  void DrawFrame(iplug::igraphics::IGraphics& g);
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;

  iplug::igraphics::IColor fill;
  iplug::igraphics::IColor frame;
  float radius;
  float frameWidth;
  bool noFrame = false;
  // A frame control draws this card's frame elsewhere.
  bool frameElsewhere = false;
  std::string caption;
  iplug::igraphics::IColor captionColor{235, 200, 205, 215};
  // Off: the caption gets "  ·  OFF" and dims.
  std::function<bool()> powerSource;
  std::function<void(float d)> onWheel;

private:
  // The power state last drawn or marked for drawing: -1 before the first draw.
  int shownOn_ = -1;
};
