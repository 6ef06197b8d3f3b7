#pragma once
// Parameter faders: the horizontal level fader (caption left, value right)
// and the small vertical fader (caption above, value below), optionally
// bipolar. A left drag moves the value (Shift fine), a double-click returns
// to the default.
#include <functional>

#include "framework/graphics/IControls.h"
#include "ui/mod/ModMenu.h"

class VXLevelFader : public iplug::igraphics::ISliderControlBase {
public:
  static constexpr float kTrackLeft = 54.0f;
  static constexpr float kTrackRight = 58.0f;

  VXLevelFader(const iplug::igraphics::IRECT& r, int paramIdx, const char* caption);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override;
  void writeValue_(double normalized);
  float TrackWidth() const;

  const char* caption;
  bool hover = false;
  bool dragging = false;
  // When set it takes over the wheel.
  std::function<void(float d)> wheelHandler;
private:
  vxmoddrag::ModMenuSlot mModMenu;
};

class VXMiniVFader : public iplug::igraphics::ISliderControlBase {
public:
  static constexpr float kTravelPx = 150.0f;
  static constexpr double kFine = 0.25;

  VXMiniVFader(const iplug::igraphics::IRECT& r, int paramIdx, const char* caption, bool bipolar);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override;
  void writeValue_(double normalized);

  const char* caption;
  bool bipolar;
  bool hover = false;
  bool dragging = false;
private:
  vxmoddrag::ModMenuSlot mModMenu;
};
