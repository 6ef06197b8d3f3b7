#pragma once
// The FX tab page: a tab page whose registered children scroll vertically
// inside a viewport under a fixed header band, with a scroll bar to the
// right of the viewport. The relayout registers each child's home rectangle
// (its place at scroll offset 0); the rack moves, clips or parks them.
#include <array>
#include <functional>
#include <vector>

#include "framework/graphics/IControls.h"

namespace vxfx {

// Child positions of a card's panel, title label and icon marker (-1 none).
struct CardRefs {
  int panel = -1;
  int title = -1;
  int icon = -1;
};

// What the build records for the relayout: per chain slot (and the master
// card at index kMasterCard) where its frame controls are.
inline constexpr int kMasterCard = 19;
inline constexpr int kArpCard = 20;
struct PageRefs {
  std::array<CardRefs, 21> cards{};
  // Controls that are built but never shown on the page.
  std::vector<int> parked;
};

} // namespace vxfx

class VXFXRack : public iplug::igraphics::IVTabPage {
public:
  static constexpr float kInitialHeaderInset = 74.0f;
  // Children up to this height appear only whole; taller ones may be clipped.
  static constexpr float kSmallChild = 110.0f;
  static constexpr float kWheelStep = 40.0f;
  static constexpr float kButtonStep = 120.0f;
  static constexpr float kBarWidth = 24.0f;
  static constexpr float kMinThumb = 48.0f;
  inline static const iplug::igraphics::IRECT kParkedRect{-100000.0f, -100000.0f, -90000.0f, -90000.0f};

  VXFXRack(iplug::igraphics::IVTabPageBuildFunc build, ResizeFunc resize);

  void OnAttached() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  void Hide(bool hide) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;

  // Re-places every managed child for the current scroll offset.
  void ApplyScroll();
  // Scrolls so that the child's home top sits margin px below the viewport
  // top (a negative margin: header inset + 4); nothing for an unregistered child.
  void ScrollToChild(const iplug::igraphics::IControl* child, float margin);
  // Moves to an offset (clamped); a changed offset re-places and redraws everything.
  void ScrollTo(float offset);
  // Registers child i at a home rectangle (an empty one parks it for good).
  void Register(int index, const iplug::igraphics::IRECT& home);
  int IndexOf(const iplug::igraphics::IControl* child) const;

  std::vector<iplug::igraphics::IRECT> homes;
  std::vector<bool> managed;
  iplug::igraphics::IRECT viewport;
  float headerInset = kInitialHeaderInset;
  float contentHeight = 0.0f;
  float scroll = 0.0f;
  float maxScroll = 0.0f;
  bool dragging = false;
  float grab = 0.0f;
  iplug::igraphics::IRECT upButton, downButton, track, thumb;
  // Where the build put the cards' frame controls.
  vxfx::PageRefs refs;
  // A control (by tag) to bring into view after the next relayout, -1 none.
  int scrollToTag = -1;
  // Whether the engine holds a custom impulse response (set by the page build).
  std::function<bool()> irLoaded;

private:
  void ComputeBar_();
};
