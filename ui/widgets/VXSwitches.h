#pragma once
// Switches and small editors of the pages: the power pill, the number
// stepper, the grid switch, the left-button action button and the XY pad.
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IControls.h"
#include "ui/widgets/ModMenuSlot.h"
#include "ui/widgets/VXWidgetBase.h"

class VXPowerPill : public iplug::igraphics::IControl {
public:
  VXPowerPill(const iplug::igraphics::IRECT& r, int paramIdx, const char* onText, const char* offText,
              const iplug::igraphics::IColor& onColor);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  bool IsHit(float x, float y) const override;

  void SetBitMode(std::function<bool(int)> test, std::function<int(int, bool)> set);
  void SetDisabledX(bool d);
  bool BitMode() const { return static_cast<bool>(bitTest); }
  bool IsOn() const;

  const char* onText;
  const char* offText;
  iplug::igraphics::IColor onColor;
  bool dimmed = false;
  std::function<bool(int)> bitTest;
  std::function<int(int, bool)> bitSet;
private:
  vxmoddrag::ModMenuSlot mModMenu;
  iplug::igraphics::ICachedImage mPicture;
};

// Draws the power symbol of pills and check rows: an arc open at the top and a stem.
void vxDrawPowerSymbol(iplug::igraphics::IGraphics& g, float cx, float cy, float radius,
                       const iplug::igraphics::IColor& ink);

class VXNumStepper : public iplug::igraphics::IControl {
public:
  static constexpr float kArrowColumn = 16.0f;
  static constexpr float kArrowZone = 19.0f;
  static constexpr float kBoxH = 22.0f;
  static constexpr float kDragStep = 6.0f;
  static constexpr float kDragStepFine = 12.0f;
  static constexpr std::int64_t kFirstRepeatNs = 400'000'000;
  static constexpr std::int64_t kRepeatNs = 60'000'000;

  VXNumStepper(const iplug::igraphics::IRECT& r, int paramIdx, const char* caption);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  void setInt(int n);
  int Value() const;
  iplug::igraphics::IRECT Box() const;
  // Steady-clock source, replaceable by tests.
  std::function<std::int64_t()> nowNs;

  std::string caption;
  bool hover = false;
  bool dragging = false;
  float dragAcc = 0.0f;
  int heldArrow = 0;
  std::int64_t nextRepeatNs = 0;

private:
  int Direction_(float y) const;
  void Limits_(int& lo, int& hi) const;
};

class VXGridSwitch : public iplug::igraphics::IControl {
public:
  static constexpr float kDefaultCellLimit = 45.0f;
  static constexpr float kMinLabelSize = 7.5f;

  VXGridSwitch(const iplug::igraphics::IRECT& r, int paramIdx, std::vector<const char*> labels, int columns, int rows,
               float labelSize);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  int CellAt(float x, float y) const;
  int Selected() const;
  iplug::igraphics::IRECT ButtonRect(int i) const;
  // The label size that fits a label in a button.
  float LabelSizeFor(const char* label, const iplug::igraphics::IRECT& button) const;

  std::vector<const char*> labels;
  int columns;
  int rows;
  float labelSize;
  int hovered = -1;
  float cellLimit = 0.0f;
private:
  vxmoddrag::ModMenuSlot mModMenu;
};

// The framework's vector button taking only the left mouse button.
class VXActionBtn : public iplug::igraphics::IVButtonControl {
public:
  using IVButtonControl::IVButtonControl;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
};

// A square pad moving two parameters at once (X right, Y up); with "return
// to centre" on, releasing it springs both back to 0.5; "pad on" off dims it.
// A right-click offers routes from its X and Y modulation sources.
class VXXYPad : public iplug::igraphics::IControl {
public:
  static constexpr float kDotRadius = 6.0f;
  static constexpr float kInset = 6.0f;

  VXXYPad(const iplug::igraphics::IRECT& r, int xParam, int yParam, int onParam, int centreParam);
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  // The modulation sources its axes stand for (0: the pad offers no routes).
  void SetModSources(std::uint8_t x, std::uint8_t y) {
    mSourceX = x;
    mSourceY = y;
  }
  std::uint8_t ModSourceX() const { return mSourceX; }
  std::uint8_t ModSourceY() const { return mSourceY; }
  iplug::igraphics::IPopupMenu* ModMenu() const { return mModMenu.menu(); }

  iplug::igraphics::IRECT Area() const { return GetRECT().GetPadded(-kInset); }
  bool PadOn() const;
  bool ReturnsToCentre() const;

private:
  void SetFromPoint_(float x, float y);
  int mOnParam;
  int mCentreParam;
  vxgesture::Set mGestures;
  bool mDragging = false;
  std::uint8_t mSourceX = 0, mSourceY = 0;
  vxmoddrag::ModMenuSlot mModMenu;
};
