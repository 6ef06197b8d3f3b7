#pragma once
// The parameter slider: vertical with optional range brackets bound to two
// more parameters, a horizontal crossfade from colour A to colour B, or a
// horizontal plain slider with a caption row.
#include "framework/graphics/IControls.h"
#include "ui/widgets/ModMenuSlot.h"
#include "ui/widgets/VXWidgetBase.h"

class VXGLSlider : public iplug::igraphics::ISliderControlBase {
public:
  enum EDragMode { kNone = 0, kStartBracket = 1, kEndBracket = 2, kInRange = 3 };

  VXGLSlider(const iplug::igraphics::IRECT& r, int paramIdx, const char* caption, const iplug::igraphics::IColor& accent,
             iplug::igraphics::EDirection dir);

  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override;

  // Which bracket a y position grabs: 0 none, 1 start, 2 end.
  int rgHit_(float y, bool nearest) const;
  // Sets the slider's own parameter so that its mapped position lands at y.
  void rgPinFromY_(float y);
  void rgSend_(int paramIdx, double normalized);
  void SetDisabledX(bool d);

  // Vertical geometry: track top and bottom, handle and bracket positions.
  float TrackTop() const;
  float TrackBottom() const;
  bool HasBrackets() const { return rangeStart >= 0 && rangeEnd >= 0 && mDirection == iplug::igraphics::EDirection::Vertical; }
  void Brackets(float& a, float& b) const;
  // The mapped position u of the value between the brackets.
  double Mapped() const;
  // A value's place on the track: inside the brackets when they narrow it.
  double MapIntoRange(double v) const;
  float ShownMod() const;
  float HandleY() const;

  iplug::igraphics::IColor accent;
  const char* caption;
  bool hover = false;
  bool dragging = false;
  bool compact = false;
  bool dimmed = false;
  bool crossfade = false;
  iplug::igraphics::IColor colorA{255, 255, 175, 90};
  iplug::igraphics::IColor colorB{255, 120, 200, 255};
  iplug::igraphics::IColor modColor{255, 100, 180, 255};
  int rangeStart = -1;
  int rangeEnd = -1;
  int dragMode = kNone;
  float lastSignature = -1.0f;
  float lastHoverY = 0.0f;
  vxgesture::Set gestures;

private:
  void drawVertical(iplug::igraphics::IGraphics& g);
  void drawCrossfade(iplug::igraphics::IGraphics& g);
  void drawPlain(iplug::igraphics::IGraphics& g);
  float Signature_() const;
  vxmoddrag::ModMenuSlot mModMenu;
};
