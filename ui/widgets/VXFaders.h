#pragma once
// Parameter faders: the horizontal level fader (caption left, value right)
// and the small vertical fader (caption above, value below), optionally
// bipolar. A left drag moves the value (Shift fine), a double-click returns
// to the default.
#include <functional>

#include "framework/graphics/IControls.h"
#include "ui/widgets/ModMenuSlot.h"

// What both faders share: caption, hover and drag state, the modulation
// menu on a right-click, and the double-click back to the default.
class VXFaderBase : public iplug::igraphics::ISliderControlBase {
public:
  VXFaderBase(const iplug::igraphics::IRECT& r, int paramIdx, const char* caption,
              iplug::igraphics::EDirection dir);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  // Redraws while the engine plays so the live modulation stays current.
  bool IsDirty() override;
  virtual void writeValue_(double normalized) = 0;

  const char* caption;
  bool hover = false;
  bool dragging = false;
private:
  vxmoddrag::ModMenuSlot mModMenu;
};

class VXLevelFader : public VXFaderBase {
public:
  static constexpr float kTrackLeft = 54.0f;
  static constexpr float kTrackRight = 58.0f;

  VXLevelFader(const iplug::igraphics::IRECT& r, int paramIdx, const char* caption);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnResize() override;
  void writeValue_(double normalized) override;
  float TrackWidth() const;

  // When set it takes over the wheel.
  std::function<void(float d)> wheelHandler;
};

class VXMiniVFader : public VXFaderBase {
public:
  static constexpr float kTravelPx = 150.0f;
  static constexpr double kFine = 0.25;

  VXMiniVFader(const iplug::igraphics::IRECT& r, int paramIdx, const char* caption, bool bipolar);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnResize() override;
  void writeValue_(double normalized) override;

  bool bipolar;
};
