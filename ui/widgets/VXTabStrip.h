#pragma once
// A row of equal tabs selecting an index the page owns, with colour and
// activity dots, dimmed tabs, a per-tab menu, a sprung underline, and tabs
// that stand for modulation sources can be dragged onto a control.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

class VXTabStrip : public iplug::igraphics::IControl {
public:
  static constexpr float kSpringRate = 22.0f;
  static constexpr float kSpringDamping = 0.7f;
  static constexpr float kDragStartSq = 36.0f;

  static constexpr float kDropDepth = 0.5f;

  VXTabStrip(const iplug::igraphics::IRECT& r, std::vector<std::string> captions, int* selected,
             std::function<void(int)> onSelect, std::vector<iplug::igraphics::IColor> colors = {},
             std::vector<std::uint8_t> sources = {});
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  void SetContextMenu(std::function<void(int, iplug::igraphics::IPopupMenu&)> builder,
                      std::function<void(int, int)> handler);
  int TabAt(float x) const;
  int N() const { return static_cast<int>(captions.size()); }
  // The control a drop at (x, y) lands on: the topmost visible, enabled control with a parameter.
  // One step of the underline spring over dt seconds.
  void StepSpring(float dt);

  std::vector<std::string> captions;
  std::function<std::string()> suffixProvider;
  std::string suffix;
  int* selected;
  std::function<void(int)> onSelect;
  std::vector<iplug::igraphics::IColor> colors;
  std::vector<std::uint8_t> sources;
  int dimmedMask = 0;
  std::function<int()> dimmedProvider;
  std::function<int()> activeProvider;
  int activeMask = 0;
  int pressedTab = -1;
  float pressX = 0.0f, pressY = 0.0f;
  bool dragging = false;
  int hoverTab = -1;
  float underline = 0.0f, velocity = 0.0f;
  std::int64_t lastFrameNs = 0;
  bool hasFrame = false;
  std::function<std::int64_t()> nowNs;
  iplug::igraphics::IPopupMenu& Menu() { return mMenu; }

private:
  std::function<void(int, iplug::igraphics::IPopupMenu&)> mBuilder;
  std::function<void(int, int)> mHandler;
  iplug::igraphics::IPopupMenu mMenu;
  int mMenuTab = -1;
  iplug::igraphics::ICachedImage mPicture;
};
