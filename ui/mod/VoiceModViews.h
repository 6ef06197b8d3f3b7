#pragma once
// The modulation views the VOICE page places, in their least form until the
// modulation editors replace them: the random panel its generator's kind, the
// routing rail the route count; the source chips start drag-to-modulate. The
// envelope and LFO shape editors are their own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/mod/StepSeq.h"
#include "framework/graphics/IControl.h"
#include "ui/mod/EnvEditor.h"
#include "ui/mod/LfoShapeEditor.h"

namespace vxnode {
struct StepSeq;
}

class VXRandPanel : public iplug::igraphics::IControl {
public:
  VXRandPanel(const iplug::igraphics::IRECT& r, int generator);
  void Draw(iplug::igraphics::IGraphics& g) override;
  int generator;
};

class VXRoutingRail : public iplug::igraphics::IControl {
public:
  explicit VXRoutingRail(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
};

namespace vxlive {
// The moved and modulated values of one oscillator (drawn by the modulation editors once they land).
class VXLiveValueStrip : public iplug::igraphics::IControl {
public:
  VXLiveValueStrip(const iplug::igraphics::IRECT& r, int osc) : IControl(r), osc(osc) { mIgnoreMouse = true; }
  void Draw(iplug::igraphics::IGraphics&) override {}
  int osc;
};
} // namespace vxlive

namespace vxmoddrag {
// A modulation-source chip: dragged onto a control it adds a route from its source.
class VXModSource : public iplug::igraphics::IControl {
public:
  static constexpr float kDragStartSq = 36.0f;
  static constexpr float kDropDepth = 0.5f;
  explicit VXModSource(const iplug::igraphics::IRECT& r) : IControl(r) {}
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;

  std::uint8_t sourceId = 0;
  const char* label = "";
  iplug::igraphics::IColor color;
  std::function<void()> clearRoutes;
  bool ready = false;

private:
  float mPressX = 0, mPressY = 0;
  bool mPressed = false, mDragging = false;
};
} // namespace vxmoddrag
