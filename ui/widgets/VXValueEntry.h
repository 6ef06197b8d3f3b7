#pragma once
// A field over a knob's value read-out where a value is typed with its unit
// ("250 ms", "2.5k", "-6 dB" or a choice's label): Enter sets it as one
// gesture, Escape or a click elsewhere leaves the value as it was. While it is
// open it owns the computer keyboard, so typed letters play no notes.
#include <string>

#include "framework/graphics/IControl.h"

class VXValueEntry : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 4711;
  static constexpr std::size_t kMaxChars = 32;

  // Opens a field over the rectangle of the window for the control's parameter,
  // starting with its shown text selected; replaces a field already open.
  static VXValueEntry* open(iplug::igraphics::IControl& control, const iplug::igraphics::IRECT& field);

  VXValueEntry(const iplug::igraphics::IRECT& window, const iplug::igraphics::IRECT& field, int param);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  bool OnKeyDown(float x, float y, const iplug::igraphics::IKeyPress& key) override;

  const std::string& text() const { return mText; }
  bool allSelected() const { return mAllSelected; }
  // The typed text as a plain value of the parameter; false when it names none.
  static bool parse(const iplug::IParam& p, const std::string& text, double& plain);

private:
  void close_(bool commit);
  iplug::igraphics::IRECT mField;
  int mParam;
  std::string mText;
  bool mAllSelected = true;
  bool mClosed = false;
};
