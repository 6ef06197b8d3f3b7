/*
 * Declares three controls that show a two-way choice or its state: the first edits a bound
 * parameter, the second keeps its own selection and calls back, and the third just displays.
 */
#pragma once
// Selectors of the oscillator section: the wavetable / sample source switch
// and the X-morph 1 | 2 selector with the frame lit while a crossfader is on.
#include <functional>

#include "framework/graphics/IControl.h"

class VXOscSrcSwitch : public iplug::igraphics::IControl {
public:
  VXOscSrcSwitch(const iplug::igraphics::IRECT& r, int paramIdx, bool compact);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  // Values 1, 3 and 5 play the sample.
  static bool SampleSide(int v) { return v == 1 || v == 3 || v == 5; }
  iplug::igraphics::IRECT Box() const;
  bool hover = false;
  // Makes the whole control one SAMPLE toggle instead of two halves.
  bool compact;
};

class VXXMorphSel : public iplug::igraphics::IControl {
public:
  // Parameters whose value of at least 0.5 marks cell 1 or 2 as on; VXXMorphFrame reads them too.
  static constexpr int kOn1 = 1372;
  static constexpr int kOn2 = 1442;
  VXXMorphSel(const iplug::igraphics::IRECT& r, std::function<void(int)> onSelect);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  // The exact middle belongs to the right cell.
  int Cell(float x) const { return x >= GetRECT().MW() ? 1 : 0; }
  std::function<void(int)> onSelect;
  // Cell 0 or 1. Writing it directly neither calls onSelect nor redraws.
  int selected = 0;
  // The cell under the pointer, or -1 for none.
  int hover = -1;
};

class VXXMorphFrame : public iplug::igraphics::IControl {
public:
  explicit VXXMorphFrame(const iplug::igraphics::IRECT& r) : IControl(r) { mIgnoreMouse = true; }
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool Lit() const;
};
