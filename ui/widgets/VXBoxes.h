/*
 * Declares three controls that keep just their interaction state and leave the value itself to a
 * plugin parameter. Two of them take their layout from VXBoxGeometry, recomputed from the
 * control's rectangle at each use, so a resize needs no update here. A key range box also reads
 * the parameter of its partner, the other end of the range, to limit its own key.
 */
#pragma once
// Small boxes of an oscillator's section: octave steps of its semitone
// parameter, the sub oscillator's waveform, and the low and high keys of
// its key range.
#include <string>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

// The box and caption rectangles shared by the octave and sub-wave boxes.
struct VXBoxGeometry {
  iplug::igraphics::IRECT box, caption;
  explicit VXBoxGeometry(const iplug::igraphics::IRECT& r);
};

class VXOctaveBox : public iplug::igraphics::IControl {
public:
  static constexpr int kOctave = 12;
  VXOctaveBox(const iplug::igraphics::IRECT& r, int paramIdx, int osc);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  // Pass 1 for an octave up or -1 for one down; the result is clamped to the parameter's range.
  void step_(int direction);
  int Value() const;
  // "+%d" from +1 octave, else "%d", of whole octaves toward zero.
  static std::string OctaveText(int semitones);

  int param;
  int osc;
  // 1 while the mouse is on the upper half, -1 on the lower, 0 on neither.
  int hoveredHalf = 0;
  // Starts far outside the pitch range, so the first comparison in IsDirty reports a change.
  int lastShown = -100000;

private:
  int Half_(float y) const;
  void Limits_(int& lo, int& hi) const;
};

class VXSubWaveBox : public iplug::igraphics::IControl {
public:
  static constexpr int kWaves = 4;
  VXSubWaveBox(const iplug::igraphics::IRECT& r, int paramIdx);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  // Wraps around at both ends; a direction below -kWaves would give a negative wave.
  void step_(int direction);
  int Shown() const;
  // The picture's curve at t in 0..1 of waveform w (Sine, Triangle, Saw, Square).
  static float Shape(int w, float t);
  bool hover = false;
};

class VXKeyRangeBox : public iplug::igraphics::IControl {
public:
  static constexpr int kTopKey = 127;
  // Vertical travel from which a press counts as a drag and no longer opens the menu.
  static constexpr float kDragTravel = 3.0f;
  static constexpr float kPxPerKey = 6.0f;
  static constexpr float kPxPerKeyFine = 18.0f;

  VXKeyRangeBox(const iplug::igraphics::IRECT& r, int paramIdx, int partnerParam, bool isHigh, int osc);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  static std::string noteName_(int key);
  // Clamps to the allowed keys and skips an unchanged one; it makes no begin or end call to the
  // host itself.
  void write_(int key);
  void openMenu_(float x, float y);
  int Current() const;
  void Allowed(int& lo, int& hi) const;
  iplug::igraphics::IPopupMenu& Menu() { return mMenu; }
  const std::vector<iplug::igraphics::IPopupMenu*>& OctaveMenus() const { return mOctaves; }

  int partner;
  bool isHigh;
  int osc;
  bool hover = false, pressed = false, dragged = false;
  // Keys moved since the press, with fraction, and the total distance travelled regardless of
  // direction.
  float dragAcc = 0.0f, dragTravel = 0.0f;
  int startKey = 0;

private:
  // Wraps write_ in the host's begin and end calls, for menu picks and wheel steps.
  void Gestured_(int key);
  iplug::igraphics::IPopupMenu mMenu;
  // Pointers to submenus held by mMenu, lowest octave first; they are valid only until the menu is
  // next cleared.
  std::vector<iplug::igraphics::IPopupMenu*> mOctaves;
};
