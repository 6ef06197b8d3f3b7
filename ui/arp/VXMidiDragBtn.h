#pragma once
// The MIDI export button of the arpeggiator section: a click asks where to
// save the last played phrase as a Standard MIDI File and writes it there; a
// press that moves away is a drag out, which the window layer cannot start.
#include <string>

#include "framework/graphics/IControl.h"

class VXMidiDragBtn : public iplug::igraphics::IControl {
public:
  explicit VXMidiDragBtn(const iplug::igraphics::IRECT& r);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // The path as saved: ".mid" added unless it already ends in ".mid" or ".MID".
  static std::string savedName(std::string path);
  bool hover = false;

private:
  void saveDialog_();
  bool pressed_ = false, dragStarted_ = false;
  float pressX_ = 0.0f, pressY_ = 0.0f;
};
