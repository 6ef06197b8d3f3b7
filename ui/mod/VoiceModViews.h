#pragma once
// The modulation views the VOICE page places, in their least form until the
// modulation editors replace them: the envelope editor draws the envelope its
// parameters give, the random panel its generator's kind, the routing rail
// the route count; the source chips start drag-to-modulate. The LFO shape
// editor is its own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/mod/StepSeq.h"
#include "framework/graphics/IControl.h"
#include "ui/mod/LfoShapeEditor.h"

namespace vxnode {
struct StepSeq;
}

class VXEnvEditor : public iplug::igraphics::IControl {
public:
  // Parameter indices of delay, attack, hold, decay, sustain, release, the
  // three curve powers and the mode (-1 where there is none).
  struct Params {
    int delay = -1, attack = -1, hold = -1, decay = -1, sustain = -1, release = -1;
    int atkPow = -1, decPow = -1, relPow = -1, mode = -1;
  };
  VXEnvEditor(const iplug::igraphics::IRECT& r, const Params& params);
  void Draw(iplug::igraphics::IGraphics& g) override;
  // Opens the envelope shape browser (not built yet: it only counts the request).
  void openShapeBrowser() { ++shapeBrowserRequests; }

  Params params;
  int syncParam = -1, loopParam = -1, loopAmtParam = -1;
  int shapeBrowserRequests = 0;
};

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
