#pragma once
// The MIDI export button of the arpeggiator section: a click asks where to
// save the last played phrase as a Standard MIDI File and writes it there; a
// press that moves away is a drag out, which writes it into the export
// folder and hands it to the system's drag (which the window layer here
// cannot start, so the banner names the file instead).
#include <string>

#include "framework/graphics/IControl.h"

class Corvalith;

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
  // "Corvalith_" and the local date and time ("%04d%02d%02d_%02d%02d%02d") + ".mid".
  static std::string fileName();
  bool hover = false;

private:
  void saveDialog_();
  void startDrag_();
  // Writes the phrase; a failure says why in a message box.
  static bool export_(Corvalith& plug, const std::string& path);
  bool pressed_ = false, dragStarted_ = false;
  float pressX_ = 0.0f, pressY_ = 0.0f;
};
